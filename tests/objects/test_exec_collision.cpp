// The collision passes: gates, pass selection, eligibility, and the
// candidate filter against the full scan.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/collision_broad_phase.h"
#include "Src/objects/damage.h"
#include "shared/system_info.h"
#include "tests/objects/game_host_fake.h"

using object_fakes::GameHost;
using object_fakes::placeCircle;

namespace {

// Runs whole collision passes over small scenes and checks which objects they affect, then checks
// that filtering out pairs beforehand changes nothing. make() puts a circle of a given kind into
// one of the manager's lists, Scene adds the host and a player, and execCollision() applies the
// hits, which the tests read from flags, vitals and host variables. Large repeatable random scenes
// are then run with the candidate filter off and on, and the resulting states must be equal. The
// last test holds the filter's boxes and windows against isHit() directly.
BulletObject* make(IntBulletObjectManager& list, uint8_t kind, float x, float y, float r) {
    BulletObject* o = list.createObject();
    o->objectKind_ = kind;
    placeCircle(*o, x, y, r);
    return o;
}

// The player sits at (500, 300) with radius 4, so a test hits it by placing something there and
// spares it by staying away. A tension of 3.0 lets it take one hit and go on with 3 - 2 = 1.
struct Scene {
    GameHost host;
    BulletObjectManager manager;
    BulletObject* player = nullptr;

    Scene() {
        player = make(*manager.plainobjectmgr_, 1, 500, 300, 4);
        manager.player_ = player;
        host.vars["tension"] = 3.0;
    }
};

}  // namespace

TEST(Collision, GatesSkipEveryPassEvenTheMissCheck) {
    struct Gate {
        const char* name;
        // The setters below capture nothing, so a plain function pointer can hold them.
        void (*set)(GameHost&);
    };
    const Gate gates[] = {
        {"ignorecollision", [](GameHost& h) { h.intVars["ignorecollision"] = 1; }},
        {"pause", [](GameHost& h) { h.paused = true; }},
        {"cut-in 2", [](GameHost& h) { h.cutin = 2; }},
        {"interrupt icons", [](GameHost& h) { h.interruptIcon = 1; }},
    };
    for (const Gate& gate : gates) {
        SCOPED_TRACE(gate.name);
        Scene s;
        gate.set(s.host);
        // Negative tension would end the game in the miss check, and the bullet below lies on the
        // player, so either pass would leave a trace if it ran.
        s.host.vars["tension"] = -1.0;
        BulletObject* bullet = make(*s.manager.bulletmgr_, 3, 500, 300, 4);
        s.manager.execCollision();
        EXPECT_FALSE(s.host.gameOverFlag);
        EXPECT_EQ(s.player->flags_, 0u);
        EXPECT_EQ(bullet->flags_, 0u);
    }
}

TEST(Collision, WithoutBattleFlagOnlyMissBlocksAndPushBackRun) {
    Scene s;
    // Turns off the player's hit pass, while stopping bullets at blocks, the push-back and the
    // miss check must go on.
    s.host.battle = false;
    BulletObject* block = make(*s.manager.blockmgr_, 0, 100, 100, 20);
    block->blockType_ = 1;
    // An M shape of the same size as the first shape; the member below gets one too, for the
    // push-back.
    block->setMCollision(kShapeCircle, 0, 0, 20, 0);
    BulletObject* stopped = make(*s.manager.bulletmgr_, 3, 100, 100, 4);
    stopped->setSpeed(3.0f);
    make(*s.manager.bulletmgr_, 3, 500, 300, 4);  // on the player
    BulletObject* member = make(*s.manager.partymgr_, 1, 110, 100, 4);
    member->setMCollision(kShapeCircle, 0, 0, 4, 0);
    member->prevCx_ = 100.0f;  // moved 10 to the right into the block
    s.manager.execCollision();
    EXPECT_EQ(stopped->flags_, 0x100u);
    EXPECT_EQ(stopped->speed_, 0.0f);
    EXPECT_EQ(s.player->flags_, 0u);         // no player hit
    EXPECT_EQ(s.host.vars["tension"], 3.0);  // ...so tension stays
    EXPECT_NE(member->cx(), 110.0f);         // pushed back
    // Set by hand, since no player hit lowers it in this state. Any value below zero will do to
    // end the game.
    s.host.vars["tension"] = -0.5;
    s.manager.execCollision();
    EXPECT_TRUE(s.host.gameOverFlag);  // the miss check still runs
    EXPECT_EQ(s.host.vars["misscount"], 1.0);
}

TEST(Collision, EnemyOfRadiusZeroIsNeverHit) {
    Scene s;
    // The shot's radius of 8 covers this centre, so overlap alone would count as a hit. The radius
    // of 0 must keep the enemy out of the pass.
    BulletObject* enemy = make(*s.manager.enemymgr_, 2, 200, 200, 0);
    enemy->vital_ = 10;
    BulletObject* shot = make(*s.manager.shotmgr_, 4, 200, 200, 8);
    shot->vital_ = 3;
    s.manager.execCollision();
    EXPECT_EQ(enemy->vital_, 10);
    EXPECT_EQ(shot->flags_, 0u);
}

TEST(Collision, UnbreakableShotDamagesEveryEnemyBreakableOnlyTheFirst) {
    for (bool breakable : {false, true}) {
        SCOPED_TRACE(breakable);
        Scene s;
        // The enemies' centres lie 2 and 3 away from the shot while the radii add up to 14, so
        // both overlap it. This one is created first and is the one a breakable shot is spent on.
        BulletObject* a = make(*s.manager.enemymgr_, 2, 200, 200, 10);
        BulletObject* b = make(*s.manager.enemymgr_, 2, 205, 200, 10);
        a->vital_ = 10;
        b->vital_ = 10;
        BulletObject* shot = make(*s.manager.shotmgr_, 4, 202, 200, 4);
        shot->vital_ = 3;
        shot->breakable_ = breakable ? 1 : 0;
        s.manager.execCollision();
        EXPECT_EQ(a->vital_, 7);
        EXPECT_EQ(b->vital_, breakable ? 10 : 7);
        EXPECT_EQ(shot->flags_, breakable ? 0x100u : 0u);
        // A shot that flies on is marked damagePending_ like the enemies it hit; one that is
        // stopped is not.
        EXPECT_EQ(shot->damagePending_, breakable ? 0 : 1);
        EXPECT_EQ(a->damagePending_, 1);
    }
}

TEST(Collision, InvincibleFirstPartyMemberProtectsTheWholeParty) {
    Scene s;
    BulletObject* first = make(*s.manager.partymgr_, 1, 100, 100, 4);
    BulletObject* second = make(*s.manager.partymgr_, 1, 300, 100, 4);
    first->vital_ = 10;
    second->vital_ = 10;
    // The bullet lies on the second member only; the first stands 200 away from it.
    make(*s.manager.bulletmgr_, 3, 300, 100, 4)->vital_ = 4;
    // The first member's frames cover the second one, whose own are not set here. Once they are
    // back at 0, the same bullet leaves the second with 10 - 4 = 6.
    first->invincibleFrames_ = 5;
    s.manager.execCollision();
    EXPECT_EQ(second->vital_, 10);
    first->invincibleFrames_ = 0;
    s.manager.execCollision();
    EXPECT_EQ(second->vital_, 6);
}

TEST(Collision, EnemyContactHurtsThePlayerButNoPartyMember) {
    Scene s;
    BulletObject* member = make(*s.manager.partymgr_, 1, 100, 100, 4);
    member->vital_ = 10;
    // One enemy lies on the member and the next on the player, so a single pass shows both
    // outcomes.
    make(*s.manager.enemymgr_, 2, 100, 100, 6);
    make(*s.manager.enemymgr_, 2, 500, 300, 6);
    s.manager.execCollision();
    EXPECT_EQ(member->vital_, 10);
    // The contact costs 2 of the 3.0, as a bullet hit does, and the tension stays above zero, so
    // the player survives.
    EXPECT_EQ(s.host.vars["tension"], 1.0);
    EXPECT_EQ(s.player->flags_ & 0x500u, 0x500u);
}

TEST(Collision, OptionIsLostOnceAndConsumesOnlyFlaggedBullets) {
    Scene s;
    BulletObject* option = make(*s.manager.optionmgr_, 1, 700, 300, 6);
    s.manager.optionObject_ = option;
    // Both bullets lie on the option. Its loss is counted once in spMiss, and neither bullet's
    // flags change.
    BulletObject* survivor = make(*s.manager.bulletmgr_, 3, 700, 300, 3);
    survivor->objectFlags_ = 0x80;
    BulletObject* consumed = make(*s.manager.bulletmgr_, 3, 700, 300, 3);
    consumed->objectFlags_ = 0x40;
    s.manager.execCollision();
    EXPECT_EQ(option->flags_ & 0x100u, 0x100u);
    EXPECT_EQ(s.host.spMiss, 1);
    EXPECT_EQ(survivor->flags_, 0u);
    EXPECT_EQ(consumed->flags_, 0u);  // only the first contact has an effect
}

// --- the candidate filter gives exactly the hits of the full scan -----------------

namespace {

uint32_t lcg(uint32_t& state) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same sequence on every run. State
    // 1, for example, becomes 2745024, and shifting that right by 16 returns 41.
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
}

float coord(uint32_t& state, float range) {
    // The draw lies between 0 and 32767, so the result covers 0 to range with both ends included.
    return static_cast<float>(lcg(state)) / 32767.0f * range;
}

// A scene of every list the passes read, with shapes of every kind, some
// non-finite values and some objects on the edges.
void buildRandomScene(BulletObjectManager& m, GameHost& host, uint32_t seed) {
    uint32_t state = seed;
    // At a cost of 2 a hit this leaves room for many hits, so game over does not cut the
    // comparison short.
    host.vars["tension"] = 50.0;
    host.vars["bulletrevengeframe"] = 5.0;
    auto shape = [&](BulletObject& o) {
        // Picks 0 to 5 give circles, 6 and 7 rectangles, 8 a turned sync and 9 a circle that may
        // get a broken centre. Pick 5 takes 6 off the radius, which then runs from -6 to 6, and
        // pick 7 takes 4 off the right edge, which can put it left of the left one.
        const uint32_t pick = lcg(state) % 10;
        // Centres run from -40 to 1060 across and from -30 to 610 down, so some objects lie at or
        // beyond the edges.
        const float x = coord(state, 1100.0f) - 40.0f;
        const float y = coord(state, 640.0f) - 30.0f;
        o.setRawCx(x);
        o.setRawCy(y);
        o.prevCx_ = x - coord(state, 4.0f);
        o.prevCy_ = y;
        if (pick < 6) {
            o.setCollision(kShapeCircle, coord(state, 4.0f) - 2.0f, coord(state, 4.0f) - 2.0f,
                           coord(state, 12.0f) - (pick == 5 ? 6.0f : 0.0f), 0.0f);
        } else if (pick < 8) {
            const float l = -coord(state, 10.0f);
            const float t = -coord(state, 10.0f);
            o.setCollision(kShapeRect, l, t, l + coord(state, 20.0f) - (pick == 7 ? 4.0f : 0.0f),
                           t + coord(state, 20.0f));
        } else if (pick == 8) {
            o.setCollision(kShapeSync, -4.0f, -10.0f, 4.0f, 10.0f);
            o.collision_.angle = coord(state, 360.0f);
        } else {
            o.setCollision(kShapeCircle, 0.0f, 0.0f, 6.0f, 0.0f);
            if (lcg(state) % 4 == 0) {
                // Ordered comparisons with NaN are false, so a test for being inside and a test
                // for being outside both fail on this object. The filter and the full scan must
                // still treat it alike.
                o.setRawCx(std::numeric_limits<float>::quiet_NaN());
            }
        }
        // Comes after the first shape is set, so the M circle takes over its radius field, zero
        // and negative values included.
        o.setMCollision(kShapeCircle, 0.0f, 0.0f, o.collision_.radius, 0.0f);
    };
    auto fill = [&](IntBulletObjectManager& list, int n, uint8_t kind) {
        for (int i = 0; i < n; ++i) {
            BulletObject* o = list.createObject();
            o->objectKind_ = kind;
            shape(*o);
            o->vital_ = static_cast<int32_t>(lcg(state) % 6);
            o->breakable_ = lcg(state) % 3 == 0 ? 0 : 1;
            o->objectFlags_ = static_cast<uint8_t>(lcg(state) % 4 == 0 ? 0xC0 : 0);
            if (lcg(state) % 7 == 0) {
                o->invincibleFrames_ = 1;
            }
            if (lcg(state) % 11 == 0) {
                o->setVisible(0);
            }
        }
    };
    // The fills share one random state, so their order and counts are part of the scene: changing
    // one shifts the draws of those that follow.
    fill(*m.bulletmgr_, 400, 3);
    fill(*m.enemymgr_, 40, 2);
    fill(*m.shotmgr_, 60, 4);
    fill(*m.itemmgr_, 80, 10);
    fill(*m.partymgr_, 4, 1);
    fill(*m.bombmgr_, 3, 9);
    fill(*m.shieldmgr_, 3, 9);
    fill(*m.enemybarriermgr_, 3, 9);
    fill(*m.blockmgr_, 5, 0);
    for (BulletObject* b : m.blockmgr_->objects()) {
        b->blockType_ = 1;
    }
    // Replaces the random vital of 0 to 5, so members outlast several hits and stay in play for
    // later steps.
    for (BulletObject* p : m.partymgr_->objects()) {
        p->vital_ = 50;
    }
    m.bombmgr_->objects()[0]->objectFlags_ = 0x2;
    m.bombmgr_->objects()[1]->flags_ = 0x4;
    m.shieldmgr_->objects()[0]->vital_ = 30;
    BulletObject* player = m.plainobjectmgr_->createObject();
    // Far larger than the radius of 4 in the small scenes, so many more bullets can reach the
    // player.
    placeCircle(*player, 512, 288, 30);
    m.player_ = player;
    BulletObject* option = m.optionmgr_->createObject();
    placeCircle(*option, 300, 288, 40);
    m.optionObject_ = option;
}

// Everything a pass may change, list by list.
std::string sceneState(BulletObjectManager& m, GameHost& host) {
    // Comparing text lets a NaN centre match itself, which it would not do as a float.
    std::ostringstream out;
    for (IntBulletObjectManager* list :
         {m.bulletmgr_.get(), m.enemymgr_.get(), m.shotmgr_.get(), m.itemmgr_.get(),
          m.partymgr_.get(), m.bombmgr_.get(), m.shieldmgr_.get(), m.enemybarriermgr_.get(),
          m.plainobjectmgr_.get(), m.optionmgr_.get()}) {
        for (BulletObject* o : list->objects()) {
            // The cast to int prints damagePending_ as a number even if its type is
            // character-sized.
            out << o->flags_ << ',' << o->vital_ << ',' << o->speed_ << ','
                << int(o->damagePending_) << ',' << o->cx() << ',' << o->cy() << ';';
        }
        out << '\n';
    }
    for (const auto& [name, value] : host.vars) {
        out << name << '=' << value << ';';
    }
    out << host.score32 << ',' << host.prate << ',' << host.absorbed << ',' << host.money;
    return out.str();
}

}  // namespace

// With an update pass before each collision step, most rows are plain and
// the scans skip them from the rows alone; with one shape for every bullet,
// long runs of rows share a class (skipped four at a time where they can).
// With round shapes on the player, the party and the option, their hit
// passes share the bullet rows that the box around them all may visit.
TEST(Collision, CandidateFilterMatchesTheFullScanOnRandomScenes) {
    for (const bool update : {false, true}) {
        for (const bool roundTargets : {false, true}) {
            // Thirty seeds for each of the four settings make 120 scenes, each built and run
            // twice.
            for (uint32_t seed = 1; seed <= 30; ++seed) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << (update ? " with" : " without")
                             << " update passes" << (roundTargets ? ", round targets" : ""));
                std::string states[2];
                for (int filtered = 0; filtered < 2; ++filtered) {
                    // Both runs need a fresh host and manager, since the passes change the two of
                    // them.
                    GameHost host;
                    BulletObjectManager manager;
                    // Run 0 scans everything and run 1 uses the filter. Nothing else may differ
                    // between them, or the final comparison would say nothing about the filter.
                    manager.setCollisionBroadPhase(filtered == 1);
                    buildRandomScene(manager, host, seed);
                    if (update) {
                        for (BulletObject* b : manager.bulletmgr_->objects()) {
                            b->setCollision(kShapeCircle, 0.0f, 0.0f, 3.0f, 0.0f);
                        }
                    }
                    if (roundTargets) {
                        // Starts again from the seed, so both runs put the members in the same
                        // places.
                        uint32_t state = seed;
                        for (BulletObject* member : manager.partymgr_->objects()) {
                            member->setRawCx(coord(state, 1024.0f));
                            member->setRawCy(coord(state, 576.0f));
                            member->setCollision(kShapeCircle, 0.0f, 0.0f, 4.0f, 0.0f);
                        }
                        manager.player_->setCollision(kShapeCircle, 0.0f, 0.0f, 3.0f, 0.0f);
                        manager.optionObject_->setCollision(kShapeCircle, 0.0f, 0.0f, 5.0f, 0.0f);
                    }
                    // Flags, vitals and positions left by one step feed the next, so a wrongly
                    // skipped hit can still show in the final state.
                    for (int step = 0; step < 3; ++step) {
                        if (update) {
                            manager.execBullet();
                        }
                        manager.execCollision();
                    }
                    states[filtered] = sceneState(manager, host);
                }
                EXPECT_EQ(states[0], states[1]);
            }
        }
    }
}

TEST(Collision, CandidateBoxesHoldEveryHitOfTheShapeRoutines) {
    // Pairs close to touching, every pair of circle and rectangle.
    uint32_t state = 7;
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
        BulletObject a;
        BulletObject b;
        for (BulletObject* o : {&a, &b}) {
            // Both centres fall within a 40 by 40 square, which makes contacts frequent.
            o->setRawCx(coord(state, 40.0f));
            o->setRawCy(coord(state, 40.0f));
            // Radii run from -2 to 10, and a right edge can fall left of the left one, as with 0
            // and -2, so empty and reversed shapes are covered as well.
            if (lcg(state) % 2 == 0) {
                o->setCollision(kShapeCircle, coord(state, 2.0f) - 1.0f, 0.0f,
                                coord(state, 12.0f) - 2.0f, 0.0f);
            } else {
                o->setCollision(kShapeRect, -coord(state, 8.0f), -coord(state, 8.0f),
                                coord(state, 8.0f) - 2.0f, coord(state, 8.0f));
            }
        }
        const ShapeBox boxA = firstShapeBox(a);
        const ShapeBox boxB = firstShapeBox(b);
        // Equal edges count as touching, because a filter may let through too much but must not
        // drop a pair that hits.
        const bool touch = boxA.minX <= boxB.maxX && boxA.maxX >= boxB.minX &&
                           boxA.minY <= boxB.maxY && boxA.maxY >= boxB.minY;
        // The scans' row filter: b's centre against the window of its shape
        // around a's box.
        const ShapeReach reachB = shapeReach(b.collisionShapeId_, b.collision_);
        const CentreWindow window = centreWindow(reachB, boxA);
        // With an exact window reachMayTouch() must agree as well; otherwise lying inside the
        // window is enough.
        const bool inWindow = !outsideWindow(window, b.cx(), b.cy()) &&
                              (!window.exact || reachMayTouch(reachB, b.cx(), b.cy(), boxA));
        // Checked in one direction: a hit must pass both filters, while a pair that passes them
        // need not be a hit.
        if (a.isHit(b)) {
            ++hits;
            EXPECT_TRUE(touch) << i;
            EXPECT_TRUE(inWindow) << i;
        }
    }
    // Keeps the test from passing emptily if the random shapes hardly ever met.
    EXPECT_GT(hits, 1000);
}

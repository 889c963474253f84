// Damage, defeat and hit effects.

#include <gtest/gtest.h>

#include "Src/core/frame_counter.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/damage.h"
#include "tests/objects/game_host_fake.h"
#include "tests/objects/object_fakes.h"

using object_fakes::FakeRuntime;
using object_fakes::GameHost;
using object_fakes::placeCircle;

namespace {

// Checks what a hit does to the player, party members, enemies and items, through the variables,
// scores, flags and vitals it leaves behind. The damage functions are called directly, without a
// collision pass, and reach the host without being given it, so a GameHost must exist before the
// call. The fixture adds a manager with a player and swaps in its own frame counter, restoring the
// old one at the end. Flag 0x100 is the mark the tests look for on a hit player and on defeated or
// stopped objects.
struct Fixture {
    GameHost host;
    BulletObjectManager manager;
    FrameCounter clock;
    BulletObject* player;
    // Initialised before the constructor body replaces the global, so it holds the previous
    // pointer.
    FrameCounter* savedClock = frameCounter;

    Fixture() {
        frameCounter = &clock;
        player = manager.plainobjectmgr_->createObject();
        placeCircle(*player, 500, 300, 4);
        manager.player_ = player;
    }
    ~Fixture() { frameCounter = savedClock; }
};

}  // namespace

TEST(Damage, TensionRuleOfThePlayerHit) {
    struct Case {
        double before, after;
        bool survives;
    };
    // A hit costs 2 tension, but from 1.0 the result is held at 0.0 and the player survives. From
    // 0.0 it does drop to -2.0, which ends the game; 2.5 simply becomes 0.5.
    for (const Case c : {Case{1.0, 0.0, true}, Case{0.0, -2.0, false}, Case{2.5, 0.5, true}}) {
        SCOPED_TRACE(c.before);
        Fixture f;
        f.host.vars["tension"] = c.before;
        f.host.rankValue = 10;
        f.host.vars["autotensionrankdown"] = 25.9;
        f.host.prate = 77;
        BulletObject* gameOver = f.manager.plainobjectmgr_->createObject();
        auto* program = new FakeRuntime("gameover");
        gameOver->runtime_ = program;
        // The program of this object must be restarted once at game over and left alone when the
        // player survives.
        f.manager.gameOverObject_ = gameOver;
        damage::hitPlayer(f.manager);
        EXPECT_EQ(f.host.vars["tension"], c.after);
        EXPECT_EQ(f.host.rankValue, 0);  // 10 - 25, kept at 0
        EXPECT_EQ(f.host.prate, 0);
        EXPECT_EQ(f.host.secondTension, 0.0f);
        EXPECT_EQ(f.host.vars["misscount"], 1.0);
        EXPECT_EQ(f.host.vars["stagemisscount"], 1.0);
        EXPECT_EQ(f.clock.deathFrame, 0u);
        EXPECT_EQ(f.host.gameOverFlag, !c.survives);
        EXPECT_EQ(program->restarts, c.survives ? 0 : 1);
        // 0x100 is set either way, 0x400 only when the player survives.
        EXPECT_EQ(f.player->flags_ & 0x500u, c.survives ? 0x500u : 0x100u);
        EXPECT_EQ(f.clock.ttcFrame, c.survives ? 0u : 360000u);
    }
}

TEST(Damage, GameOverStartsOnce) {
    Fixture f;
    f.host.vars["tension"] = -1.0;
    damage::checkMiss(f.manager);
    EXPECT_TRUE(f.host.gameOverFlag);
    EXPECT_FALSE(f.host.pauseEnabled);
    // The tension is still negative here, so this call must notice that game over has begun and
    // not count a second miss.
    damage::checkMiss(f.manager);
    EXPECT_EQ(f.host.vars["misscount"], 1.0);
}

TEST(Damage, ExperienceBelowAndAtThePartyAverage) {
    struct Case {
        int level, exp, average;
        int32_t gained;
    };
    // With an average of 5, an experience of 0 stays 0 at level 5 but becomes 1 at level 3. At
    // level 2 an experience of 10 shrinks to 2, while at level 7 the 9 is kept whole.
    const Case cases[] = {{3, 0, 5, 1}, {5, 0, 5, 0}, {2, 10, 5, 2}, {0, 9, 1, 9}, {7, 9, 5, 9}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.exp << " " << c.average);
        GameHost host;
        host.averageLevel = c.average;
        host.expRateValue = 1.5;
        BulletObject enemy;
        enemy.setLocalVar(NameId::intern("level"), c.level);
        enemy.setLocalVar(NameId::intern("exp"), c.exp);
        damage::experienceStep(enemy);
        // The rate is applied to the gain: 9 * 1.5 = 13.5 is credited as 13, while actualexp keeps
        // the fraction.
        EXPECT_EQ(host.exp, static_cast<int32_t>(1.5 * c.gained));
        EXPECT_EQ(enemy.getLocalVar(NameId::intern("actualexp")), 1.5 * c.gained);
    }
}

TEST(Damage, LifeRecoverRaisesAFallenMemberOnce) {
    GameHost host;
    BulletObject member;
    member.clickId_ = 2;
    member.vital_ = 5;
    member.setLocalVar(NameId::intern("liferecover"), 1.0);
    BulletObject bullet;
    bullet.vital_ = 9;
    damage::hitParty(member, bullet);
    // 5 - 9 would leave -4. The recovery sets the vital to 1 instead, grants 30 invincible frames
    // and is used up.
    EXPECT_EQ(member.vital_, 1);
    EXPECT_EQ(member.invincibleFrames_, 30);
    EXPECT_EQ(member.flags_, 0u);
    EXPECT_EQ(member.getLocalVar(NameId::intern("liferecover")), 0.0);
    // Takes away the granted frames, so the second hit meets a member with vital 1 and no recovery
    // left, who falls.
    member.invincibleFrames_ = 0;
    damage::hitParty(member, bullet);
    EXPECT_EQ(member.flags_, 0x100u);
    EXPECT_EQ(bullet.flags_, 0x100u);  // breakable bullets stop
}

TEST(Damage, SuddenDeathSkipsTheDamageFunction) {
    GameHost host;
    host.scripted["ExecSuddenDeathPartyBullet"] = 1;
    host.scripted["CalcDamagePartyBullet"] = 3;
    BulletObject member;
    member.vital_ = 50;
    member.clickGroup_ = 1;
    member.clickId_ = 4;
    member.setLocalVar(NameId::intern("luck"), 7.9);
    BulletObject bullet;
    bullet.clickGroup_ = 6;
    bullet.clickId_ = 8;
    bullet.setLocalVar(NameId::intern("suddendeath"), 1.0);
    EXPECT_EQ(damage::applyPartyBulletDamage(member, bullet), 0);
    EXPECT_EQ(host.calls("CalcDamagePartyBullet"), 0);
    ASSERT_EQ(host.scriptLog.size(), 1u);
    // The arguments are the member's group and id, its luck cut from 7.9 to 7, then the bullet's
    // group and id.
    EXPECT_EQ(host.scriptLog[0].second, (std::vector<double>{1, 4, 7, 6, 8}));
    host.scripted["ExecSuddenDeathPartyBullet"] = 0;
    member.vital_ = 50;
    // With the script now answering 0, the ordinary damage of 3 applies: 50 - 3 = 47.
    EXPECT_EQ(damage::applyPartyBulletDamage(member, bullet), 47);
}

TEST(Damage, HateFollowsTheShootersClickIds) {
    GameHost host;
    host.scripted["CalcDamageEnemyShot"] = 1;
    BulletObject enemy;
    enemy.vital_ = 100;
    enemy.setRawCx(10.5f);
    BulletObject shooter3, shooter5;
    shooter3.clickId_ = 3;
    shooter5.clickId_ = 5;
    BulletObject shot;
    shot.cold().parent_ = &shooter3;
    shot.vital_ = 4;
    shot.clickId_ = 9;
    damage::shotHit(enemy, shot);
    damage::shotHit(enemy, shot);
    shot.cold().parent_ = &shooter5;
    damage::shotHit(enemy, shot);
    // Hate is stored under the clickId_ of the shot's parent, not under the shot's own 9. Two hits
    // from shooter 3 against one from shooter 5 keep hateid at 3.
    EXPECT_EQ(enemy.getLocalVar(NameId::intern("hate_3")), 2.0);
    EXPECT_EQ(enemy.getLocalVar(NameId::intern("hateid")), 3.0);
    EXPECT_EQ(enemy.vital_, 97);
    // 10.5 is the enemy's centre x, 4 the shot's vital and 9 the shot's clickId_.
    EXPECT_EQ(host.scriptLog[0].second, (std::vector<double>{10.5, 0, 0, 0, 4, 0, 9}));
    // The shooters are locals, so the link to them is cleared before they go out of scope.
    shot.cold().parent_ = nullptr;
}

TEST(Damage, StandInFormulasWithoutScripts) {
    GameHost host;
    BulletObject enemy;
    enemy.vital_ = 5;
    enemy.score_ = 40;
    enemy.cold().commandValues_.pRate = 12.7f;
    BulletObject shot;
    shot.vital_ = 5;
    // No script result is set, so the shot's vital serves as the damage: 5 - 5 = 0 defeats the
    // enemy.
    damage::shotHit(enemy, shot);
    EXPECT_EQ(enemy.flags_, 0x100u);  // defeated
    EXPECT_EQ(host.score32, 40);
    EXPECT_EQ(host.prate, 12);
    EXPECT_EQ(host.vars["last_enemy_cx"], 0.0);
    EXPECT_EQ(host.exp, 0);  // exp 0 at the average level
}

TEST(Damage, LaserSharedVitalAndNegativeVital) {
    GameHost host;
    BulletObjectManager manager;
    BulletObject enemy;
    enemy.vital_ = -1;
    BulletObject laser;
    laser.vital_ = 4;
    // An enemy with vital -1 and no shared vital takes no damage, so neither its vital nor its
    // flags change.
    damage::laserHit(manager, enemy, laser);
    EXPECT_EQ(enemy.vital_, -1);
    EXPECT_EQ(enemy.flags_, 0u);
    enemy.cold().commandValues_.sharedVitalId() = 7;
    manager.setSharedVital(7, 6.0);
    // Now the shared vital takes the hit: 6 - 4 = 2 leaves the enemy standing. The next 4 brings
    // it below zero and defeats the enemy.
    damage::laserHit(manager, enemy, laser);
    EXPECT_EQ(manager.getSharedVital(7), 2.0);
    EXPECT_EQ(enemy.damagePending_, 1);
    damage::laserHit(manager, enemy, laser);
    EXPECT_EQ(enemy.flags_, 0x100u);
}

TEST(Damage, TensionItemAtMaximumGivesTheBonus) {
    GameHost host;
    host.vars["tension"] = 3.0;
    host.vars["maxtension"] = 3.0;
    host.vars["maxtensionbonus"] = 500.9;
    BulletObject item;
    item.objectKind_ = 12;
    item.score_ = 10;
    damage::collectByPlayer(item);
    EXPECT_EQ(host.vars["tension"], 3.0);
    // At the maximum the item adds no tension. Its own 10 and the bonus, 500.9 cut to 500, go to
    // the score.
    EXPECT_EQ(host.score128, 510);
    EXPECT_EQ(host.tensionItems, 1);
    host.vars["tension"] = 2.0;
    BulletObject second;
    second.objectKind_ = 12;
    // Below the maximum the item is worth 1 tension, from 2.0 to 3.0.
    damage::collectByPlayer(second);
    EXPECT_EQ(host.vars["tension"], 3.0);
    EXPECT_EQ(host.tensionGauge, 0.0f);
}

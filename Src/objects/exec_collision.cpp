// The collision passes: once per logic step, after the object update pass.
//
// Every pass walks its lists from front to back; "stop" ends the scan of the
// inner list for the current outer object, "end" leaves the pass. What a
// pass changes is visible to the later passes of the same step. The
// eligibility tests have no side effects, so the candidate filter of
// collision_broad_phase.h may skip objects before they are tested.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>

#include <emmintrin.h>

#include "Src/core/frame_counter.h"
#include "Src/objects/block_pushback.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/collision_broad_phase.h"
#include "Src/objects/damage.h"
#include "shared/system_info.h"

namespace {

constexpr uint32_t kRevenge = object_flags::kRevenge;
constexpr uint32_t kAbsorbed = object_flags::kAbsorbed;

bool live(const BulletObject& o) {
    return !o.vanishFlag() && o.visibleFlag() && (o.flags_ & kRevenge) == 0;
}
bool enemyKind(const BulletObject& o) {
    return o.objectKind_ == 2 || o.objectKind_ == 5 || o.objectKind_ == 6;
}
bool hittableEnemy(const BulletObject& o) {
    return live(o) && enemyKind(o) && o.invincibleFrames_ <= 0 && o.touchesMovableArea();
}
bool hittableBullet(const BulletObject& o) {
    return live(o) && o.objectKind_ == 3 && o.invincibleFrames_ <= 0 && (o.flags_ & kAbsorbed) == 0;
}
bool collectable(const BulletObject& o) {
    return live(o) && o.invincibleFrames_ <= 0;
}
bool contactEnemy(const BulletObject& o) {
    return o.fireFlagB_ == 0 && hittableEnemy(o);
}
bool optionFlagged(const BulletObject& o) {
    return (o.objectFlags_ & 0xC0) != 0;
}
bool optionTarget(const BulletObject& o) {
    if (!optionFlagged(o)) {
        return false;
    }
    return hittableEnemy(o) || (live(o) && o.objectKind_ == 3 && o.invincibleFrames_ <= 0);
}
bool inRevenge(const BulletObject& o) {
    return (o.flags_ & kRevenge) != 0;
}
// The first shapes, without the virtual call.
bool hits(BulletObject& a, BulletObject& b) {
    return a.GameObject::isHit(b);
}

void stopAtObstacle(BulletObject& o) {
    o.setFlags(static_cast<int>(kRevenge));
    o.setSpeed(0.0f);
}

bool noDamage() {
    return systemInfo != nullptr && systemInfo->noDamage_ != 0;
}

// An enemy with 0x10 ignores laser shots with 0x1; one with 0x20 ignores
// laser shots without it.
bool laserMayHurt(const BulletObject& laser, const BulletObject& enemy) {
    const bool laserFlag = (laser.objectFlags_ & 0x1) != 0;
    if ((enemy.objectFlags_ & 0x10) != 0 && laserFlag) {
        return false;
    }
    return !((enemy.objectFlags_ & 0x20) != 0 && !laserFlag);
}

int32_t readFrames(const char* name) {
    return damage::truncToInt(objectHost().getVar(NameId::intern(name)));
}

// One step's collision work: the lists and the laser lists.
class CollisionPasses {
public:
    explicit CollisionPasses(BulletObjectManager& m)
        : m_(m),
          lasers_(m.laserLists()),
          filter_(m.collisionBroadPhase()),
          hitRows_(m.collisionRows()) {}

    void run(bool battle);

private:
    // Visits the objects of `list` in order that may hit `outer`'s first
    // shape (all of them when the filter is off or cannot help); `visit`
    // returns true to stop.
    template <class Visit>
    void scan(IntBulletObjectManager& list, const BulletObject* outer, Visit&& visit);
    // The filtered scan of `list` against `query` (not everywhere): visits
    // the positions of the objects in order until `visitRow` returns true.
    template <class VisitRow>
    void scanRows(IntBulletObjectManager& list, const ShapeBox& query, VisitRow&& visitRow);
    // The shared rows of the hit passes (see prepareHitRows) visited for
    // `query`, with the tests of scanRows.
    template <class Visit>
    void scanHitRows(IntBulletObjectManager& list, const ShapeBox& query, Visit&& visit);
    // The hit passes of the player, the party members and the option scan
    // the bullets once per target. With two targets or more, the first of
    // those scans collects, in order, the rows that the box around all the
    // targets' first shapes may visit, and each scan walks those rows only
    // (the filter is monotone: a smaller box visits a subset of them). The
    // rows stay valid while nothing happens: a hit, whose effects may move,
    // add or remove objects, ends their use for the rest of the step.
    void prepareHitRows();
    void hitHappened() { hitRowsUsable_ = false; }

    const std::vector<BulletObject*>& laserList(LaserListId id) const {
        static const std::vector<BulletObject*> none;
        return lasers_ != nullptr ? lasers_->objects(id) : none;
    }
    bool laserHits(BulletObject& laser, BulletObject& other) {
        return lasers_->hitsObject(laser, other);
    }

    void blocksStop(bool shots);
    void bombs();
    void bombsCollectItems();
    void shotsOnBarriers();
    void shotsOnEnemies();
    void laserShots();
    void shields();
    void playerCollects();
    void partyCollects();
    void playerHit();
    void partyHit();
    void optionHit();
    void pushBack();

    BulletObjectManager& m_;
    LaserLists* lasers_;
    bool filter_;
    std::vector<uint32_t>& hitRows_;
    ShapeBox hitBox_{};
    bool hitRowsUsable_ = false;
    bool hitRowsCollected_ = false;
};

// From row `i`, the end of the stretch of rows that are plain, of class
// `cls` and outside `w`, four rows at a time; the scalar loop of the scan
// takes over at the first group that is not wholly such rows. A comparison
// with a NaN is false, so a NaN centre is never outside (as in
// outsideWindow).
size_t skipOutsideRows(const HotRow* rows, size_t n, size_t i, uint16_t cls,
                       const CentreWindow& w) {
    static_assert(offsetof(HotRow, cy) == offsetof(HotRow, cx) + sizeof(float));
    static_assert(offsetof(HotRow, bits) == offsetof(HotRow, cls) + sizeof(uint16_t));
    const __m128 lo = _mm_setr_ps(w.minX, w.minY, w.minX, w.minY);
    const __m128 hi = _mm_setr_ps(w.maxX, w.maxY, w.maxX, w.maxY);
    // The class and the bits that end plainness, as one little-endian word.
    constexpr uint32_t kTagMask = 0xFFFFu | (uint32_t{row_bits::kDead | row_bits::kGeneral} << 16);
    const auto tagOf = [](const HotRow& r) {
        uint32_t tag = 0;
        std::memcpy(&tag, &r.cls, sizeof tag);
        return tag & kTagMask;
    };
    // cx, cy in the low lanes.
    const auto centreOf = [](const HotRow& r) {
        return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&r.cx)));
    };
    const uint32_t want = cls;
    for (; i + 4 <= n; i += 4) {
        const HotRow* r = rows + i;
        if (((tagOf(r[0]) ^ want) | (tagOf(r[1]) ^ want) | (tagOf(r[2]) ^ want) |
             (tagOf(r[3]) ^ want)) != 0) {
            break;
        }
        const __m128 c01 = _mm_movelh_ps(centreOf(r[0]), centreOf(r[1]));
        const __m128 c23 = _mm_movelh_ps(centreOf(r[2]), centreOf(r[3]));
        const int out01 = _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(c01, lo), _mm_cmpgt_ps(c01, hi)));
        const int out23 = _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(c23, lo), _mm_cmpgt_ps(c23, hi)));
        // Each row is outside on x or on y: one of its two lanes.
        if ((out01 & 0x3) == 0 || (out01 & 0xC) == 0 || (out23 & 0x3) == 0 || (out23 & 0xC) == 0) {
            break;
        }
    }
    return i;
}

// The window of the last plain row's class against a scan's box, kept while
// rows share the class (a list of bullets usually holds a handful).
struct ClassWindow {
    int cls = -1;
    ShapeReach reach{};
    CentreWindow window{-std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::infinity(), true};

    void take(const IntBulletObjectManager& list, uint16_t c, const ShapeBox& query) {
        const RowClass& rc = list.rowClass(c);
        reach = shapeReach(rc.shapeId, rc.shape);
        window = centreWindow(reach, query);
        cls = c;
    }
};

// The scan reads the list's rows: a plain row is filtered from the row and
// its class alone, so the objects far from `outer` are never touched; a
// general row from its object. Scripts run by `visit` may add, remove or
// change objects: every step reads the row and the slot afresh.
template <class Visit>
void CollisionPasses::scan(IntBulletObjectManager& list, const BulletObject* outer, Visit&& visit) {
    const std::vector<BulletObject*>& objects = list.objects();
    ShapeBox query{};
    query.everywhere = true;
    if (filter_ && outer != nullptr && outer->objectClass_ != ObjectClass::Laser) {
        query = firstShapeBox(*outer);
    }
    if (query.everywhere) {
        for (size_t i = 0; i < objects.size(); ++i) {
            BulletObject* o = objects[i];
            if (o != nullptr && visit(*o)) {
                return;
            }
        }
        return;
    }
    if (hitRowsUsable_ && &list == m_.bulletmgr_.get() && query.minX >= hitBox_.minX &&
        query.maxX <= hitBox_.maxX && query.minY >= hitBox_.minY && query.maxY <= hitBox_.maxY) {
        if (!hitRowsCollected_) {
            hitRows_.clear();
            if (hitRows_.capacity() < list.rows().size()) {
                hitRows_.reserve(list.rows().capacity());
            }
            scanRows(list, hitBox_, [&](size_t i) {
                hitRows_.push_back(static_cast<uint32_t>(i));
                return false;
            });
            hitRowsCollected_ = true;
        }
        scanHitRows(list, query, visit);
        return;
    }
    scanRows(list, query, [&](size_t i) { return visit(*objects[i]); });
}

template <class VisitRow>
void CollisionPasses::scanRows(IntBulletObjectManager& list, const ShapeBox& query,
                               VisitRow&& visitRow) {
    const std::vector<BulletObject*>& objects = list.objects();
    const auto& rows = list.rows();
    ClassWindow cw;
    size_t i = 0;
    for (;;) {
        // Plain rows of the current class outside its window are skipped
        // without reading anything else; the array is read afresh after
        // every visit (a script may have grown it).
        const HotRow* data = rows.data();
        const size_t n = rows.size();
        if (cw.cls >= 0) {
            i = skipOutsideRows(data, n, i, static_cast<uint16_t>(cw.cls), cw.window);
        }
        while (i < n) {
            const HotRow& r = data[i];
            if ((r.bits & (row_bits::kDead | row_bits::kGeneral)) != 0 || r.cls != cw.cls ||
                !outsideWindow(cw.window, r.cx, r.cy)) {
                break;
            }
            ++i;
        }
        if (i >= n) {
            return;
        }
        const HotRow& r = data[i];
        if ((r.bits & (row_bits::kDead | row_bits::kGeneral)) == 0) {
            if (r.cls != cw.cls) {
                cw.take(list, r.cls, query);
                continue;  // the skip loop tests the row against its window
            }
            if (cw.window.exact && !reachMayTouch(cw.reach, r.cx, r.cy, query)) {
                ++i;
                continue;
            }
        } else if ((r.bits & row_bits::kDead) != 0 || !shapeMayTouch(*objects[i], query)) {
            ++i;
            continue;
        }
        if (visitRow(i)) {
            return;
        }
        ++i;
    }
}

template <class Visit>
void CollisionPasses::scanHitRows(IntBulletObjectManager& list, const ShapeBox& query,
                                  Visit&& visit) {
    const std::vector<BulletObject*>& objects = list.objects();
    const HotRow* rows = list.rows().data();
    ClassWindow cw;
    for (const uint32_t i : hitRows_) {
        const HotRow& r = rows[i];
        if ((r.bits & (row_bits::kDead | row_bits::kGeneral)) == 0) {
            if (r.cls != cw.cls) {
                cw.take(list, r.cls, query);
            }
            if (outsideWindow(cw.window, r.cx, r.cy) ||
                (cw.window.exact && !reachMayTouch(cw.reach, r.cx, r.cy, query))) {
                continue;
            }
        } else if ((r.bits & row_bits::kDead) != 0 || !shapeMayTouch(*objects[i], query)) {
            continue;
        }
        // A visit that returns false had no effect: the rows still hold.
        if (visit(*objects[i])) {
            return;
        }
    }
}

void CollisionPasses::prepareHitRows() {
    hitRowsUsable_ = false;
    hitRowsCollected_ = false;
    if (!filter_) {
        return;
    }
    int targets = 0;
    ShapeBox box{};
    const auto add = [&](const BulletObject* o) {
        if (o == nullptr) {
            return true;
        }
        if (o->objectClass_ == ObjectClass::Laser) {
            return false;
        }
        const ShapeBox b = firstShapeBox(*o);
        if (b.everywhere) {
            return false;
        }
        if (targets++ == 0) {
            box = b;
        } else {
            box.minX = std::min(box.minX, b.minX);
            box.minY = std::min(box.minY, b.minY);
            box.maxX = std::max(box.maxX, b.maxX);
            box.maxY = std::max(box.maxY, b.maxY);
        }
        return true;
    };
    if (!add(m_.player_) || !add(m_.optionObject_)) {
        return;
    }
    for (const BulletObject* member : m_.partymgr_->objects()) {
        if (!add(member)) {
            return;
        }
    }
    hitBox_ = box;
    hitRowsUsable_ = targets >= 2;
}

void CollisionPasses::run(bool battle) {
    damage::checkMiss(m_);
    blocksStop(true);
    blocksStop(false);
    if (battle) {
        bombs();
        bombsCollectItems();
        shotsOnBarriers();
        shotsOnEnemies();
        laserShots();
        shields();
        playerCollects();
        partyCollects();
        prepareHitRows();
        playerHit();
        partyHit();
        optionHit();
    }
    pushBack();
}

// Passes 2 and 3: shots and bullets stop at the first block they hit,
// whatever the block's own state.
void CollisionPasses::blocksStop(bool shots) {
    IntBulletObjectManager& outerList = shots ? *m_.shotmgr_ : *m_.bulletmgr_;
    if (m_.blockmgr_->count() == 0) {
        return;
    }
    const auto& outer = outerList.objects();
    for (size_t i = 0; i < outer.size(); ++i) {
        BulletObject* o = outer[i];
        if (o == nullptr) {
            continue;
        }
        const bool eligible = shots ? live(*o) && o->touchesMovableArea() : hittableBullet(*o);
        if (!eligible) {
            continue;
        }
        scan(*m_.blockmgr_, o, [&](BulletObject& block) {
            if (!hits(*o, block)) {
                return false;
            }
            stopAtObstacle(*o);
            return true;
        });
    }
}

// Pass 4: bombs erase or absorb bullets and hurt enemies.
void CollisionPasses::bombs() {
    static const WNameId barrierBomb = WNameId::intern(L"supporter_barrier_bomb");
    static const WNameId attackBomb = WNameId::intern(L"supporter_attack_bomb");
    if (m_.bombmgr_->count() == 0) {
        return;
    }
    const int32_t frames = readFrames("bulletrevengeframe");
    const auto& bombs = m_.bombmgr_->objects();
    for (size_t bi = 0; bi < bombs.size(); ++bi) {
        BulletObject* bomb = bombs[bi];
        if (bomb == nullptr || !live(*bomb) || !bomb->touchesMovableArea() ||
            bomb->invincibleFrames_ > 0) {
            continue;
        }
        const bool supporter =
            bomb->patternName_ == barrierBomb || bomb->patternName_ == attackBomb;
        const bool absorbs = (bomb->objectFlags_ & 0x2) != 0;
        scan(*m_.bulletmgr_, bomb, [&](BulletObject& b) {
            if (hittableBullet(b) && hits(*bomb, b)) {
                if (absorbs) {
                    damage::absorbBullet(b, supporter);
                } else {
                    damage::eraseBullet(b, frames);
                }
            }
            return false;
        });
        const auto& laserBullets = laserList(LaserListId::Bullet);
        for (size_t i = 0; i < laserBullets.size(); ++i) {
            BulletObject* l = laserBullets[i];
            if (l != nullptr && hittableBullet(*l) && laserHits(*l, *bomb)) {
                if (absorbs) {
                    damage::absorbBullet(*l, supporter);
                } else {
                    damage::eraseLaser(*l, frames, *lasers_);
                }
            }
        }
        const auto& enemies = m_.enemymgr_->objects();
        for (size_t i = 0; i < enemies.size(); ++i) {
            BulletObject* e = enemies[i];
            if (e == nullptr || inRevenge(*e)) {
                continue;
            }
            const int32_t shared = e->commandValues_[8];
            if (shared != 0) {
                if (m_.getSharedVital(shared) <= 0.0) {
                    damage::defeatEnemy(*e, true);
                } else {
                    damage::damageReaction(*e);
                }
                continue;
            }
            if (hittableEnemy(*e) && hits(*bomb, *e) && e->getVital() >= 0) {
                const int32_t vital = bomb->getVital();
                e->addVital(vital == INT32_MIN ? INT32_MAX : -vital);
                if (e->getVital() <= 0) {
                    damage::defeatEnemy(*e, true);
                } else {
                    damage::damageReaction(*e);
                }
            }
        }
        const auto& laserEnemies = laserList(LaserListId::Enemy);
        const bool zeroVital = bomb->getVital() == 0;
        for (size_t i = 0; i < laserEnemies.size(); ++i) {
            BulletObject* l = laserEnemies[i];
            if (l == nullptr) {
                continue;
            }
            if (zeroVital) {
                if ((l->objectFlags_ & 0x2) != 0 && live(*l) && enemyKind(*l) &&
                    l->touchesMovableArea() && (l->flags_ & kAbsorbed) == 0 &&
                    laserHits(*l, *bomb)) {
                    lasers_->disableCollision(*l);
                    damage::defeatEnemy(*l, false);
                }
                continue;
            }
            if (inRevenge(*l)) {
                continue;
            }
            const int32_t shared = l->commandValues_[8];
            if (shared != 0) {
                if (m_.getSharedVital(shared) <= 0.0) {
                    lasers_->disableCollision(*l);
                    damage::defeatEnemy(*l, false);
                } else {
                    damage::damageReaction(*l);
                }
                continue;
            }
            if (hittableEnemy(*l) && laserHits(*l, *bomb) && l->getVital() >= 0) {
                const int32_t vital = bomb->getVital();
                l->addVital(vital == INT32_MIN ? INT32_MAX : -vital);
                if (l->getVital() <= 0) {
                    lasers_->disableCollision(*l);
                    damage::defeatEnemy(*l, false);
                } else {
                    damage::damageReaction(*l);
                }
            }
        }
    }
}

// Pass 5: bombs with 0x4 send the items they touch to the player.
void CollisionPasses::bombsCollectItems() {
    const auto& bombs = m_.bombmgr_->objects();
    for (size_t bi = 0; bi < bombs.size(); ++bi) {
        BulletObject* bomb = bombs[bi];
        if (bomb == nullptr || !live(*bomb) || !bomb->touchesMovableArea() ||
            bomb->invincibleFrames_ > 0 || (bomb->flags_ & 0x4) == 0) {
            continue;
        }
        scan(*m_.itemmgr_, bomb, [&](BulletObject& item) {
            if (collectable(item) && hits(*bomb, item)) {
                item.addFlags(static_cast<int>(object_flags::kCollect));
            }
            return false;
        });
    }
}

// Pass 6: a shot stops at the first breakable barrier it hits.
void CollisionPasses::shotsOnBarriers() {
    if (m_.enemybarriermgr_->count() == 0) {
        return;
    }
    const auto& shots = m_.shotmgr_->objects();
    for (size_t si = 0; si < shots.size(); ++si) {
        BulletObject* shot = shots[si];
        if (shot == nullptr || !live(*shot) || !shot->touchesMovableArea()) {
            continue;
        }
        scan(*m_.enemybarriermgr_, shot, [&](BulletObject& barrier) {
            if (!live(barrier) || barrier.invincibleFrames_ >= 1 || barrier.breakable_ == 0 ||
                !barrier.touchesMovableArea() || !hits(*shot, barrier)) {
                return false;
            }
            damage::barrierHit(barrier, *shot);
            stopAtObstacle(*shot);
            return true;
        });
    }
}

// Pass 7: shots hurt enemies; a breakable shot stops at its first enemy.
void CollisionPasses::shotsOnEnemies() {
    if (m_.enemymgr_->count() == 0) {
        return;
    }
    const auto& shots = m_.shotmgr_->objects();
    for (size_t si = 0; si < shots.size(); ++si) {
        BulletObject* shot = shots[si];
        if (shot == nullptr || !live(*shot) || !shot->touchesMovableArea()) {
            continue;
        }
        scan(*m_.enemymgr_, shot, [&](BulletObject& e) {
            if (e.breakable_ == 0 || !hittableEnemy(e) || !hits(*shot, e)) {
                return false;
            }
            damage::shotHit(e, *shot);
            if (shot->breakable_ != 0) {
                stopAtObstacle(*shot);
                return true;
            }
            damage::attackerReaction(*shot, true);
            return false;
        });
    }
}

// Pass 8: laser shots against enemies and laser enemies, then the sweep of
// shared-vital enemies when no laser shot was there.
void CollisionPasses::laserShots() {
    int counted = 0;
    const auto& laserShots = laserList(LaserListId::Shot);
    const auto& laserEnemies = laserList(LaserListId::Enemy);
    // One enemy against one laser shot; true when the shot stopped.
    auto strike = [&](BulletObject& laser, BulletObject& e, bool enemyIsLaser) {
        const int32_t shared = e.commandValues_[8];
        if (shared != 0 && m_.getSharedVital(shared) <= 0.0) {
            damage::defeatEnemy(e, false);
            return false;
        }
        if (!live(e) || !enemyKind(e) || e.invincibleFrames_ >= 1 || e.breakable_ == 0 ||
            !e.touchesMovableArea() || !laserMayHurt(laser, e)) {
            return false;
        }
        const bool hit = enemyIsLaser ? lasers_->hitsLaser(laser, e) : laserHits(laser, e);
        if (!hit) {
            return false;
        }
        damage::laserHit(m_, e, laser);
        if (laser.breakable_ != 0) {
            stopAtObstacle(laser);
            return true;
        }
        damage::attackerReaction(laser, false);
        return false;
    };
    for (size_t li = 0; li < laserShots.size(); ++li) {
        BulletObject* laser = laserShots[li];
        if (laser == nullptr || !live(*laser) || !laser->touchesMovableArea()) {
            continue;
        }
        ++counted;
        const auto& enemies = m_.enemymgr_->objects();
        for (size_t i = 0; i < enemies.size(); ++i) {
            BulletObject* e = enemies[i];
            if (e != nullptr && !inRevenge(*e) && strike(*laser, *e, false)) {
                break;
            }
        }
        for (size_t i = 0; i < laserEnemies.size(); ++i) {
            BulletObject* e = laserEnemies[i];
            if (e != nullptr && !inRevenge(*e) && strike(*laser, *e, true)) {
                break;
            }
        }
    }
    if (counted != 0) {
        return;
    }
    auto sweep = [&](const std::vector<BulletObject*>& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            BulletObject* e = list[i];
            if (e != nullptr && hittableEnemy(*e) && e->commandValues_[8] != 0 &&
                m_.getSharedVital(e->commandValues_[8]) <= 0.0) {
                damage::defeatEnemy(*e, false);
            }
        }
    };
    sweep(m_.enemymgr_->objects());
    sweep(laserEnemies);
}

// Pass 9: shields erase breakable bullets and lose 1 per bullet.
void CollisionPasses::shields() {
    if (m_.shieldmgr_->count() == 0) {
        return;
    }
    const int32_t frames = readFrames("bulletrevengeframe");
    const auto& shields = m_.shieldmgr_->objects();
    for (size_t si = 0; si < shields.size(); ++si) {
        BulletObject* shield = shields[si];
        if (shield == nullptr || !live(*shield) || !shield->touchesMovableArea() ||
            shield->invincibleFrames_ >= 1 || shield->getVital() <= 0) {
            continue;
        }
        scan(*m_.bulletmgr_, shield, [&](BulletObject& b) {
            if (!hittableBullet(b) || !hits(*shield, b)) {
                return false;
            }
            if (b.breakable_ != 0) {
                damage::eraseBullet(b, frames);
            }
            shield->addVital(-1);
            if (shield->getVital() > 0) {
                damage::damageReaction(*shield);
            } else {
                shield->setFlags(static_cast<int>(kRevenge));
            }
            return false;
        });
    }
}

// Pass 10: the player collects items (not while it is down and the
// collection window after the miss has passed).
void CollisionPasses::playerCollects() {
    BulletObject* player = m_.player_;
    if (player == nullptr) {
        return;
    }
    const auto window = static_cast<uint32_t>(readFrames("ttcitemframe"));
    const uint32_t ttc = frameCounter != nullptr ? frameCounter->ttcFrame : 0;
    if (inRevenge(*player) && ttc >= window) {
        return;
    }
    scan(*m_.itemmgr_, player, [&](BulletObject& item) {
        if (collectable(item) && hits(*player, item)) {
            damage::collectByPlayer(item);
        }
        return false;
    });
}

// Pass 11: party members collect items.
void CollisionPasses::partyCollects() {
    const auto& party = m_.partymgr_->objects();
    for (size_t pi = 0; pi < party.size(); ++pi) {
        BulletObject* member = party[pi];
        if (member == nullptr || member->vanishFlag() || inRevenge(*member)) {
            continue;
        }
        scan(*m_.itemmgr_, member, [&](BulletObject& item) {
            if (collectable(item) && hits(*member, item)) {
                damage::collectByParty(item);
            }
            return false;
        });
    }
}

// Pass 12: the player against bullets, enemies and their lasers.
void CollisionPasses::playerHit() {
    BulletObject* player = m_.player_;
    if (player == nullptr || inRevenge(*player) || player->invincibleFrames_ > 0 ||
        (player->flags_ & object_flags::kCollect) != 0 || noDamage()) {
        return;
    }
    bool struck = false;
    auto strike = [&]() {
        struck = true;
        hitHappened();
        damage::hitPlayer(m_);
        return true;
    };
    scan(*m_.bulletmgr_, player,
         [&](BulletObject& b) { return hittableBullet(b) && hits(*player, b) && strike(); });
    if (m_.player_ == nullptr || inRevenge(*player)) {
        return;
    }
    scan(*m_.enemymgr_, player,
         [&](BulletObject& e) { return contactEnemy(e) && hits(*player, e) && strike(); });
    if (inRevenge(*player)) {
        return;
    }
    for (BulletObject* l : laserList(LaserListId::Bullet)) {
        if (l != nullptr && hittableBullet(*l) && laserHits(*l, *player)) {
            strike();
            break;
        }
    }
    if (inRevenge(*player)) {
        return;
    }
    const auto& laserEnemies = laserList(LaserListId::Enemy);
    for (size_t i = 0; i < laserEnemies.size(); ++i) {
        BulletObject* l = laserEnemies[i];
        if (l != nullptr && contactEnemy(*l) && laserHits(*l, *player)) {
            strike();
            break;
        }
    }
    (void)struck;
}

// Pass 13: party members against bullets; enemy contact ends a scan without
// effect. The pass ends at the first member that cannot be hurt.
void CollisionPasses::partyHit() {
    if (noDamage()) {
        return;
    }
    const auto& party = m_.partymgr_->objects();
    for (size_t pi = 0; pi < party.size(); ++pi) {
        BulletObject* member = party[pi];
        if (member == nullptr || member->vanishFlag() || inRevenge(*member) ||
            member->invincibleFrames_ > 0) {
            return;
        }
        scan(*m_.bulletmgr_, member, [&](BulletObject& b) {
            if (!hittableBullet(b) || !hits(*member, b)) {
                return false;
            }
            hitHappened();
            damage::hitParty(*member, b);
            return true;
        });
        if (inRevenge(*member)) {
            return;
        }
        scan(*m_.enemymgr_, member,
             [&](BulletObject& e) { return contactEnemy(e) && hits(*member, e); });
        if (inRevenge(*member)) {
            return;
        }
        const auto& laserBullets = laserList(LaserListId::Bullet);
        for (size_t i = 0; i < laserBullets.size(); ++i) {
            BulletObject* l = laserBullets[i];
            if (l != nullptr && hittableBullet(*l) && laserHits(*l, *member)) {
                hitHappened();
                damage::hitParty(*member, *l);
                break;
            }
        }
        if (inRevenge(*member)) {
            return;
        }
        for (BulletObject* l : laserList(LaserListId::Enemy)) {
            if (l != nullptr && contactEnemy(*l) && laserHits(*l, *member)) {
                break;
            }
        }
        if (inRevenge(*member)) {
            return;
        }
    }
}

// Pass 14: the option is lost at its first contact; 0x40 consumes the
// object that hit it.
void CollisionPasses::optionHit() {
    BulletObject* option = m_.optionObject_;
    if (noDamage() || option == nullptr || inRevenge(*option) || option->invincibleFrames_ > 0) {
        return;
    }
    auto lose = [&](BulletObject& o) {
        hitHappened();
        damage::loseOption(m_);
        if ((o.objectFlags_ & 0x40) != 0) {
            o.addFlags(static_cast<int>(kRevenge));
        }
        return true;
    };
    scan(*m_.bulletmgr_, option,
         [&](BulletObject& b) { return optionTarget(b) && hits(*option, b) && lose(b); });
    if (inRevenge(*option)) {
        return;
    }
    scan(*m_.enemymgr_, option,
         [&](BulletObject& e) { return optionTarget(e) && hits(*option, e) && lose(e); });
    if (inRevenge(*option)) {
        return;
    }
    const auto& laserBullets = laserList(LaserListId::Bullet);
    for (size_t i = 0; i < laserBullets.size(); ++i) {
        BulletObject* l = laserBullets[i];
        if (l != nullptr && live(*l) && l->objectKind_ == 3 && l->invincibleFrames_ <= 0 &&
            optionFlagged(*l) && laserHits(*l, *option)) {
            lose(*l);
            break;
        }
    }
    if (inRevenge(*option)) {
        return;
    }
    const auto& laserEnemies = laserList(LaserListId::Enemy);
    for (size_t i = 0; i < laserEnemies.size(); ++i) {
        BulletObject* l = laserEnemies[i];
        if (l != nullptr && hittableEnemy(*l) && optionFlagged(*l) && laserHits(*l, *option)) {
            lose(*l);
            break;
        }
    }
}

// Pass 15: blocks push party members and block-typed enemies back; then
// block-typed enemies and barriers push party members.
void CollisionPasses::pushBack() {
    const auto& blocks = m_.blockmgr_->objects();
    const auto& party = m_.partymgr_->objects();
    const auto& enemies = m_.enemymgr_->objects();
    auto pushMembers = [&](BulletObject& solid) {
        for (size_t pi = 0; pi < party.size(); ++pi) {
            BulletObject* member = party[pi];
            if (member != nullptr && !member->vanishFlag() && !inRevenge(*member) &&
                member->isHitM(solid)) {
                resolveBlock(*member, solid);
            }
        }
    };
    for (size_t bi = 0; bi < blocks.size(); ++bi) {
        BulletObject* block = blocks[bi];
        if (block == nullptr || block->vanishFlag() || inRevenge(*block) ||
            block->blockType_ == 0) {
            continue;
        }
        pushMembers(*block);
        for (size_t i = 0; i < enemies.size(); ++i) {
            BulletObject* e = enemies[i];
            if (e != nullptr && e->blockType_ != 0 && !e->vanishFlag() && !inRevenge(*e) &&
                e->isHitM(*block)) {
                resolveBlock(*e, *block);
            }
        }
    }
    for (size_t i = 0; i < enemies.size(); ++i) {
        BulletObject* e = enemies[i];
        if (e != nullptr && !e->vanishFlag() && e->blockType_ != 0) {
            pushMembers(*e);
        }
    }
    const auto& barriers = m_.enemybarriermgr_->objects();
    for (size_t i = 0; i < barriers.size(); ++i) {
        BulletObject* barrier = barriers[i];
        if (barrier != nullptr && !barrier->vanishFlag() && barrier->blockType_ != 0) {
            pushMembers(*barrier);
        }
    }
}

}  // namespace

void BulletObjectManager::execCollision() {
    ObjectHost& host = objectHost();
    static const NameId ignoreCollision = NameId::intern("ignorecollision");
    if (host.getIntVar(ignoreCollision) != 0) {
        return;
    }
    if (host.isPaused() || host.cutinMode() > 0 || host.interruptIconMode() > 0) {
        return;
    }
    if (frameCounter != nullptr) {
        frameCounter->profileBegin("CollisionObject");
    }
    CollisionPasses passes(*this);
    passes.run(host.battleCollisionEnabled());
    if (frameCounter != nullptr) {
        frameCounter->profileEnd("CollisionObject");
    }
}

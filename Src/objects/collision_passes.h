#pragma once
// The collision passes' shared parts: the eligibility tests, the step's
// pass object and the filtered scans of a list, used by exec_collision.cpp
// (the step and the passes of shots, bombs, lasers and shields) and
// exec_collision_targets.cpp (what the player, the party and the option
// collect and are hit by, and the push-back of blocks). Main thread only.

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

namespace collision_passes {

constexpr uint32_t kRevenge = object_flags::kRevenge;
constexpr uint32_t kAbsorbed = object_flags::kAbsorbed;

inline bool live(const BulletObject& o) {
    return !o.vanishFlag() && o.visibleFlag() && (o.flags_ & kRevenge) == 0;
}
inline bool enemyKind(const BulletObject& o) {
    return o.objectKind_ == 2 || o.objectKind_ == 5 || o.objectKind_ == 6;
}
inline bool hittableEnemy(const BulletObject& o) {
    return live(o) && enemyKind(o) && o.invincibleFrames_ <= 0 && o.touchesMovableArea();
}
inline bool hittableBullet(const BulletObject& o) {
    return live(o) && o.objectKind_ == 3 && o.invincibleFrames_ <= 0 && (o.flags_ & kAbsorbed) == 0;
}
inline bool collectable(const BulletObject& o) {
    return live(o) && o.invincibleFrames_ <= 0;
}
inline bool contactEnemy(const BulletObject& o) {
    return o.fireFlagB_ == 0 && hittableEnemy(o);
}
inline bool optionFlagged(const BulletObject& o) {
    return (o.objectFlags_ & 0xC0) != 0;
}
inline bool optionTarget(const BulletObject& o) {
    if (!optionFlagged(o)) {
        return false;
    }
    return hittableEnemy(o) || (live(o) && o.objectKind_ == 3 && o.invincibleFrames_ <= 0);
}
inline bool inRevenge(const BulletObject& o) {
    return (o.flags_ & kRevenge) != 0;
}
// The first shapes, without the virtual call.
inline bool hits(BulletObject& a, BulletObject& b) {
    return a.GameObject::isHit(b);
}

inline void stopAtObstacle(BulletObject& o) {
    o.setFlags(static_cast<int>(kRevenge));
    o.setSpeed(0.0f);
}

inline bool noDamage() {
    return systemInfo != nullptr && systemInfo->noDamage_ != 0;
}

// An enemy with 0x10 ignores laser shots with 0x1; one with 0x20 ignores
// laser shots without it.
inline bool laserMayHurt(const BulletObject& laser, const BulletObject& enemy) {
    const bool laserFlag = (laser.objectFlags_ & 0x1) != 0;
    if ((enemy.objectFlags_ & 0x10) != 0 && laserFlag) {
        return false;
    }
    return !((enemy.objectFlags_ & 0x20) != 0 && !laserFlag);
}

inline int32_t readFrames(const char* name) {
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

    // Every shot alive in the movable area scanned against `targets` (no
    // scan when the list is empty); `visit(shot, target)` returns true to
    // stop that shot's scan.
    template <class Visit>
    void shotsAgainst(IntBulletObjectManager& targets, Visit&& visit);
    // A bomb's strike on an enemy not in revenge (`laser`: one of the laser
    // enemies, whose collision ends when it falls): a shared-vital enemy
    // falls or reacts by its share; another loses the bomb's vital when hit.
    void bombStrike(BulletObject& bomb, BulletObject& e, bool laser);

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
inline size_t skipOutsideRows(const HotRow* rows, size_t n, size_t i, uint16_t cls,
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
    const ObjectSlots& objects = list.objects();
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
    const ObjectSlots& objects = list.objects();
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
    const ObjectSlots& objects = list.objects();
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

}  // namespace collision_passes

// Bullets into items: the ranged cancel after a survived miss, the command
// "changebullettoitem", and the conversion run by the update pass before the
// lists move. Nothing happens unless the document defines both item
// templates ("ttc_item_01" and "ttc_item_02") and a player exists.

#include <cmath>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/damage.h"
#include "shared/debug_info.h"

namespace {

// An object can carry more than one of these bits at once. convertOne tests kErase first, then
// kInRange, then kToItem, and an object that has only kAbsorbed takes its last branch.
constexpr uint32_t kInRange = 0x10000;
constexpr uint32_t kToItem = 0x20000;
constexpr uint32_t kErase = 0x40000;
constexpr uint32_t kConversionFlags = kInRange | kToItem | kErase | object_flags::kAbsorbed;

// Shared by the flagging and the converting passes, so an object that starts to vanish or enters
// revenge after it was flagged is still passed over at conversion.
bool skipped(const BulletObject& o) {
    return o.vanishFlag() || o.isInRevenge();
}

// The item kinds and the collection countdown (command value 2).
struct Conversion {
    ItemTemplateParams params;
    // Becomes the collectCountdown of each item converted with this record.
    int32_t itemTerm;
    // Used twice for an erased object: as the length of its fade and as its vanishDelay_.
    int32_t fadeFrames;
    const BulletML_Node* node;
};

// Limits the debug line to one for each run of failed starts. A successful start clears it, so the
// next failure is logged again.
bool runtimeExhaustionLogged = false;

}  // namespace

// Only marks, kills and scores here; no object changes its list. The marks are acted on later by
// convertFlagged and convertFlaggedLasers, which turn kInRange into an item and kErase into a
// fade.
void BulletObjectManager::cancelBulletsInRange() {
    if (itemTemplate1_ == nullptr || itemTemplate2_ == nullptr || player_ == nullptr) {
        return;
    }
    static const NameId rangeName = NameId::intern("ttcrange");
    const double range = objectHost().getVar(rangeName);
    // Squares are compared, so no root is needed. With a range of 100, an offset of 60 and 80
    // gives 3600 + 6400 = 10000, which is not greater than 10000, so the edge itself counts as
    // inside.
    const double r2 = range * range;
    const double px = getPlayerCx();
    const double py = getPlayerCy();
    // A NaN distance counts as inside.
    auto inside = [&](const BulletObject& o) {
        const double dx = double(o.cx()) - px;
        const double dy = double(o.cy()) - py;
        return !(dx * dx + dy * dy > r2);
    };
    auto kill = [&](BulletObject& o) {
        o.markGeneral();
        o.setVital(0);
        o.invincibleFrames_ = 0;
        o.setFlags(static_cast<int>(object_flags::kRevenge));
        objectHost().addScore(o.score_);
    };
    auto bullets = [&](const auto& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            BulletObject* o = list[i];
            if (o != nullptr && !skipped(*o)) {
                // A bullet gets one of the two marks whatever its objectFlags_ are, so no bullet
                // that passes skipped() is left unmarked by the cancel.
                o->addFlags(static_cast<int>(inside(*o) ? kInRange : kErase));
            }
        }
    };
    // Flagged inside the range with 0x1; with 0x2 killed: in the enemy list
    // whether flagged or not (the guard bit then keeps it out of revenge
    // until it is converted), in the other lists only when not flagged.
    auto enemies = [&](const auto& list, bool independent, bool enemyKill) {
        for (size_t i = 0; i < list.size(); ++i) {
            BulletObject* o = list[i];
            if (o == nullptr || skipped(*o)) {
                continue;
            }
            const bool flagged = (o->objectFlags_ & 0x1) != 0 && inside(*o);
            if (flagged) {
                o->addFlags(static_cast<int>(kInRange));
            }
            // Distance matters here only through flagged. With objectFlags_ 3 inside the range, an
            // enemy is marked and killed, while an object of the plain list is only marked. With
            // objectFlags_ 2 both branches apply at any distance, since flagged is then false.
            if ((o->objectFlags_ & 0x2) != 0 && (independent || !flagged)) {
                if (enemyKill) {
                    kill(*o);
                } else {
                    // The plain and laser object lists get the revenge flag and the score, but
                    // vital and invincibleFrames_ stay as they are.
                    o->setFlags(static_cast<int>(object_flags::kRevenge));
                    objectHost().addScore(o->score_);
                }
            }
        }
    };
    bullets(bulletmgr_->objects());
    enemies(enemymgr_->objects(), true, true);
    enemies(plainobjectmgr_->objects(), false, false);
    if (laserLists_ != nullptr) {
        bullets(laserLists_->objects(LaserListId::Bullet));
        enemies(laserLists_->objects(LaserListId::Enemy), false, true);
        enemies(laserLists_->objects(LaserListId::Object), false, false);
    }
}

// Unlike the ranged cancel this looks at no distance, kills nothing and adds no score. Objects of
// the bullet list are marked unconditionally; in the other lists, laser bullets included, bit 0x1
// of objectFlags_ is required.
void BulletObjectManager::cancelBulletsToItems() {
    if (itemTemplate1_ == nullptr || itemTemplate2_ == nullptr || player_ == nullptr) {
        return;
    }
    auto flag = [](const auto& list, bool all) {
        for (size_t i = 0; i < list.size(); ++i) {
            BulletObject* o = list[i];
            if (o != nullptr && !skipped(*o) && (all || (o->objectFlags_ & 0x1) != 0)) {
                o->addFlags(static_cast<int>(kToItem));
            }
        }
    };
    flag(plainobjectmgr_->objects(), false);
    flag(bulletmgr_->objects(), true);
    flag(enemymgr_->objects(), false);
    if (laserLists_ != nullptr) {
        flag(laserLists_->objects(LaserListId::Bullet), false);
        flag(laserLists_->objects(LaserListId::Enemy), false);
        flag(laserLists_->objects(LaserListId::Object), false);
    }
}

namespace {

// Called once for each list pass, so all objects converted in that pass share the same template
// values and frame counts.
Conversion readConversion(const BulletML_Node* node) {
    ObjectHost& host = objectHost();
    static const NameId term = NameId::intern("autoitemterm");
    static const NameId fade = NameId::intern("bulletrevengeframe");
    return {host.readItemTemplate(node), damage::truncToInt(host.getVar(term)),
            damage::truncToInt(host.getVar(fade)), node};
}

// Steps 1 to 5 of the conversion of one object; false when it was erased
// and stays in its list.
bool convertOne(BulletObject& o, const Conversion& c, LaserLists* lasers) {
    o.markGeneral();
    const bool laser = o.objectClass_ == ObjectClass::Laser && lasers != nullptr;
    // Copied on entry because setFlags and other calls follow; the branches below must choose by
    // the marks the object arrived with.
    const uint32_t flags = o.flags_;
    if (laser) {
        lasers->disableCollision(o);
    }
    o.dropSprite2();
    // Erasing wins over the other marks: flags 0x60000 fade the object out and yield no item.
    // Returning false tells the caller not to detach it, so it fades in its own list.
    if ((flags & kErase) != 0) {
        o.detachGuardedChildren();
        if (laser) {
            o.setFlags(static_cast<int>(object_flags::kRevenge));
            lasers->fadeOut(o, c.fadeFrames);
            o.vanishDelay_ = c.fadeFrames;
        } else {
            o.setFlags(0);
            o.setFlags(static_cast<int>(object_flags::kRevenge));
            o.fadeOutImages(c.fadeFrames);
            o.vanishDelay_ = c.fadeFrames;
            o.stopMotion();
        }
        return false;
    }
    if (laser) {
        lasers->dropLaserSprite(o);
    }
    const ItemTemplateParams& p = c.params;
    o.revengeChildren();
    o.detachFromFamily();
    o.setDrawLevel(41);
    // Kind 11 is chosen for template flag 2 alone; every other value gives 10.
    o.objectKind_ = p.flag == 2 ? 11 : 10;
    o.setSpeed(p.speed);
    o.setDirection(p.direction);
    o.score_ = p.score;
    o.cold().commandValues_.pRate = p.prate;
    o.cold().commandValues_.spirit() = p.spirit;
    // A failed start does not stop the conversion. The object still gets its motion and flags and
    // moves to the item list, but without its program, which is why runtime_ is checked for null
    // further down.
    if (!objectHost().startItemRuntime(o, c.node)) {
        if (!runtimeExhaustionLogged) {
            runtimeExhaustionLogged = true;
            writeDebugLine("BMLRuntimeAllocator EMPTY: item without its program");
        }
    } else {
        runtimeExhaustionLogged = false;
    }
    o.rotateImg(0, 0.0f);
    o.changeDirection(0, p.direction);
    ObjectMotion& m = o.motion();
    m.speedTarget_ = p.speed;
    // Taken from speed_ as it stands after the runtime start. With a target of 3 and a speed_ of 1
    // the step is 2, and the single animation frame covers the whole difference.
    m.speedStep_ = p.speed - o.speed_;
    o.speedAnimActive_ = 1;
    m.speedAnimFrames_ = 1;
    o.invincibleFrames_ = 0;
    o.objectFlags_ = 0;
    o.cold().commandValues_.collectCountdown() = c.itemTerm;
    // The range mark beats the collect mark: flags 0x30000 end with setFlags(0), not kCollect. The
    // last branch is reached by objects marked only kAbsorbed, and it alone sets itemlocalflag for
    // the item's program.
    if ((flags & kInRange) != 0) {
        o.setFlags(0);
    } else if ((flags & kToItem) != 0) {
        o.setFlags(static_cast<int>(object_flags::kCollect));
    } else {
        o.setFlags(0);
        static const NameId localFlag = NameId::intern("itemlocalflag");
        if (o.runtime_ != nullptr) {
            o.runtime_->setLocalVar(localFlag, 1.0);
        }
    }
    return true;
}

}  // namespace

void BulletObjectManager::convertFlagged(IntBulletObjectManager& list) {
    if (itemTemplate1_ == nullptr || itemTemplate2_ == nullptr || player_ == nullptr) {
        return;
    }
    const Conversion c = readConversion(itemTemplate2_);
    const auto& objects = list.objects();
    // Detaching leaves the indices of the later entries valid during the walk; the holes are
    // closed once, after the loop.
    for (size_t i = 0; i < objects.size(); ++i) {
        BulletObject* o = objects[i];
        if (o == nullptr || skipped(*o) || (o->flags_ & kConversionFlags) == 0) {
            continue;
        }
        if (convertOne(*o, c, laserLists_)) {
            // Detached before it is added, so the object is never held by both lists.
            list.detachAt(i);
            itemmgr_->addObject(o);
        }
    }
    list.compactHoles();
}

void BulletObjectManager::convertFlaggedLasers(LaserListId id) {
    // The null check on laserLists_ lets convertAllFlagged call this without testing for lasers
    // itself.
    if (laserLists_ == nullptr || itemTemplate1_ == nullptr || itemTemplate2_ == nullptr ||
        player_ == nullptr) {
        return;
    }
    const Conversion c = readConversion(itemTemplate2_);
    // The list is copied: detaching changes it.
    const std::vector<BulletObject*> objects = laserLists_->objects(id);
    for (BulletObject* o : objects) {
        if (o == nullptr || skipped(*o) || (o->flags_ & kConversionFlags) == 0) {
            continue;
        }
        // The order of the operands matters: an erased laser makes convertOne return false, so
        // detach is not called and the laser stays to fade. Only an object that detach reports as
        // removed enters the item list.
        if (convertOne(*o, c, laserLists_) && laserLists_->detach(id, o)) {
            itemmgr_->addObject(o);
        }
    }
}

// The item list is not among those visited, so an object converted by an earlier call is not met
// again in the same pass.
void BulletObjectManager::convertAllFlagged() {
    convertFlagged(*plainobjectmgr_);
    convertFlagged(*bulletmgr_);
    convertFlagged(*enemymgr_);
    convertFlaggedLasers(LaserListId::Object);
    convertFlaggedLasers(LaserListId::Bullet);
    convertFlaggedLasers(LaserListId::Enemy);
}

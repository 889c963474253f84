#include "Src/objects/int_bullet_object_manager.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "shared/debug_info.h"

namespace {

int failingAcquires = 0;
bool exhaustionLogged = false;

BulletObject* acquireFromPool() {
    if (failingAcquires > 0) {
        --failingAcquires;
        return nullptr;
    }
    try {
        return BulletObjectAllocator::instance().acquire();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Virtual operations of the few subclasses that override them; a plain
// BulletObject is called directly.
inline int execRuntimeOf(BulletObject* o) {
    return o->objectClass_ == ObjectClass::Bullet ? o->BulletObject::execRuntime()
                                                  : o->execRuntime();
}
inline int execRuntime2Of(BulletObject* o) {
    return o->objectClass_ == ObjectClass::Bullet ? o->BulletObject::execRuntime2()
                                                  : o->execRuntime2();
}
inline int execRuntime3Of(BulletObject* o) {
    return o->objectClass_ == ObjectClass::Bullet ? o->BulletObject::execRuntime3()
                                                  : o->execRuntime3();
}
inline void moveOf(BulletObject* o) {
    if (o->objectClass_ == ObjectClass::Bullet) {
        o->moveStep();
    } else {
        o->move();
    }
}

constexpr float kDegreesPerRadian = 57.2957763671875f;

// How far ahead of the object being run the pass asks for the next object's
// memory. The objects are separate pool blocks of about 1 KB, so the
// hardware does not guess the next address; a few objects of work hide the
// memory latency.
constexpr size_t kPrefetchDistance = 4;

// A hint to load the lines the pass reads and writes of an object: the hot
// group and the update-pass group (the first five cache lines, see
// game_object.h). It changes no state.
inline void prefetchObject(const BulletObject* o) {
    const char* base = reinterpret_cast<const char*>(o);
    for (size_t line = 0; line < 5; ++line) {
        __builtin_prefetch(base + line * 64, 1);
    }
}

}  // namespace

void failNextBulletObjectAcquires(int n) { failingAcquires = n; }

IntBulletObjectManager::IntBulletObjectManager(BulletObjectManager* owner) : owner_(owner) {}

IntBulletObjectManager::~IntBulletObjectManager() {
    for (BulletObject* object : objects_) {
        if (object != nullptr) {
            destroy(object);
        }
    }
    objects_.clear();
}

BulletObject* IntBulletObjectManager::createObject() {
    BulletObject* object = acquireFromPool();
    if (object == nullptr) {
        if (!exhaustionLogged) {
            exhaustionLogged = true;
            writeDebugLine("BulletObjectAllocator EMPTY");
        }
        return nullptr;
    }
    exhaustionLogged = false;
    objects_.push_back(object);
    ++count_;
    object->setId(nextId_);
    ++nextId_;
    return object;
}

void IntBulletObjectManager::addObject(BulletObject* object) {
    if (object == nullptr) {
        return;
    }
    objects_.push_back(object);
    ++count_;
}

bool IntBulletObjectManager::detachObject(BulletObject* object) {
    auto it = std::find(objects_.begin(), objects_.end(), object);
    if (object == nullptr || it == objects_.end()) {
        return false;
    }
    auto locked = lockedTargets_.find(object->getId());
    if (locked != lockedTargets_.end() && locked->second == object) {
        lockedTargets_.erase(locked);
    }
    if (walkDepth_ > 0) {
        *it = nullptr;
        holes_ = true;
    } else {
        objects_.erase(it);
    }
    --count_;
    return true;
}

BulletObject* IntBulletObjectManager::detachAt(size_t i) {
    if (i >= objects_.size() || objects_[i] == nullptr) {
        return nullptr;
    }
    BulletObject* object = objects_[i];
    auto locked = lockedTargets_.find(object->getId());
    if (locked != lockedTargets_.end() && locked->second == object) {
        lockedTargets_.erase(locked);
    }
    objects_[i] = nullptr;
    holes_ = true;
    --count_;
    return object;
}

void IntBulletObjectManager::setName(std::string_view name) { name_ = NameId::intern(name); }

void IntBulletObjectManager::destroy(BulletObject* object) {
    auto locked = lockedTargets_.find(object->getId());
    if (locked != lockedTargets_.end() && locked->second == object) {
        lockedTargets_.erase(locked);
    }
    if (owner_ != nullptr) {
        owner_->forgetObject(object);
    }
    delete object;
}

void IntBulletObjectManager::compact() {
    if (holes_) {
        std::erase(objects_, nullptr);
        holes_ = false;
    }
}

// --- update passes ----------------------------------------------------------

template <IntBulletObjectManager::Pass kind>
void IntBulletObjectManager::runPass() {
    float itemSpeed = 0.0f;
    float itemRange = 0.0f;
    int32_t itemTerm = 0;
    if constexpr (kind == Pass::Items) {
        ObjectHost& host = objectHost();
        static const NameId speedName = NameId::intern("autoitemspeed");
        static const NameId rangeName = NameId::intern("autoitemrange");
        static const NameId termName = NameId::intern("autoitemterm");
        itemSpeed = static_cast<float>(host.getGlobalVar(speedName));
        itemRange = static_cast<float>(host.getGlobalVar(rangeName));
        const double term = host.getGlobalVar(termName);
        itemTerm = std::isfinite(term) && term > -2147483648.0 && term < 2147483648.0
                       ? static_cast<int32_t>(term)
                       : 0;
    }
    const auto allAddX = static_cast<float>(frameAllAddX_);
    const auto allAddY = static_cast<float>(frameAllAddY_);
    ++walkDepth_;
    // By index: objects appended during the pass run in it too.
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (i + kPrefetchDistance < objects_.size() &&
            objects_[i + kPrefetchDistance] != nullptr) {
            prefetchObject(objects_[i + kPrefetchDistance]);
        }
        BulletObject* o = objects_[i];
        if (o == nullptr) {
            continue;
        }
        if (owner_ != nullptr) {
            owner_->current_ = o;
        }
        if (o->isVanished() != 0) {
            objects_[i] = nullptr;
            holes_ = true;
            --count_;
            destroy(o);
            continue;
        }
        o->execHooks();
        if (o->clickFunc_ != nullptr && o->clickState_ != 0) {
            o->clickFunc_->call();
        }
        execRuntimeOf(o);
        if constexpr (kind == Pass::Items) {
            int32_t& countdown = o->commandValues_[2];
            if (countdown > 0) {
                --countdown;
                if (countdown == 0) {
                    o->addFlags(object_flags::kCollect);
                }
            }
        }
        if constexpr (kind == Pass::Full) {
            if (o->dotFunc_ != nullptr && !o->isInRevenge() && o->dotHit_ != 0) {
                o->dotFunc_->call();
            }
        }
        if (o->damageFunc_ != nullptr && !o->isInRevenge() && o->damagePending_ != 0) {
            o->damageFunc_->call();
        }
        if (o->isStunned() && o->stunPresentFunc_ != nullptr) {
            o->stunPresentFunc_->call();
        } else if (o->presentFunc_ != nullptr) {
            o->presentFunc_->call();
        }
        execRuntime3Of(o);
        execRuntime2Of(o);
        if constexpr (kind == Pass::Items) {
            const uint32_t flags = o->flags_;
            if ((flags & object_flags::kCollect) != 0 && (flags & object_flags::kRevenge) == 0) {
                const BulletObject* target =
                    owner_ != nullptr ? owner_->nearestPartyMember(*o, itemRange) : nullptr;
                if (target != nullptr) {
                    o->setSpeed(itemSpeed);
                    const double angle =
                        std::atan2(double(target->cy_) - o->cy_, double(target->cx_) - o->cx_);
                    o->setDirection(static_cast<float>(angle * double(kDegreesPerRadian) + 90.0));
                }
            } else if ((flags & (object_flags::kCollect | object_flags::kRevenge)) == 0 &&
                       o->commandValues_[2] < 0) {
                o->commandValues_[2] = itemTerm;
            }
        } else {
            if (kind == Pass::Full || o->allAddEnable_ != 0) {
                if ((o->flags_ & object_flags::kFollowParentX) == 0) {
                    o->allAddX_ = allAddX;
                }
                if ((o->flags_ & object_flags::kFollowParentY) == 0) {
                    o->allAddY_ = allAddY;
                }
            }
        }
        moveOf(o);
        if (o->isVanished() != 0 && objects_[i] == o) {
            objects_[i] = nullptr;
            holes_ = true;
            --count_;
            destroy(o);
        }
    }
    --walkDepth_;
    if (walkDepth_ == 0) {
        compact();
        if (sweepAfterWalk_) {
            sweepAfterWalk_ = false;
            removeVanished();
        }
    }
}

void IntBulletObjectManager::execObjects() { runPass<Pass::Full>(); }
void IntBulletObjectManager::execObjectsPlain() { runPass<Pass::Plain>(); }
void IntBulletObjectManager::execItems() { runPass<Pass::Items>(); }

void IntBulletObjectManager::execOption() {
    execObjects();
    if (owner_ == nullptr) {
        return;
    }
    BulletObject* first = objects_.empty() ? nullptr : objects_.front();
    owner_->optionObject_ = first != nullptr && first->isVanished() == 0 ? first : nullptr;
}

void IntBulletObjectManager::execFrozen() {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o == nullptr) {
            continue;
        }
        if (owner_ != nullptr) {
            owner_->current_ = o;
        }
        if (o->isVanished() != 0) {
            continue;
        }
        if (o->clickFunc_ != nullptr && o->clickState_ != 0) {
            o->clickFunc_->call();
        }
        ObjectImage* images[] = {o->sprite_, o->sprite2_, o->circleSprite_, o->ringSprite_};
        for (ObjectImage* image : images) {
            if (image != nullptr) {
                image->updateColor();
            }
        }
    }
}

// --- queries and mass operations ------------------------------------------------

void IntBulletObjectManager::removeVanished() {
    if (walkDepth_ > 0) {
        sweepAfterWalk_ = true;
        return;
    }
    for (BulletObject*& o : objects_) {
        if (o != nullptr && o->isVanished() != 0) {
            BulletObject* doomed = o;
            o = nullptr;
            holes_ = true;
            --count_;
            destroy(doomed);
        }
    }
    compact();
}

void IntBulletObjectManager::vanishAll() {
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i] != nullptr) {
            objects_[i]->setVanish(1);
        }
    }
}

void IntBulletObjectManager::clear() {
    if (walkDepth_ > 0) {
        vanishAll();
        sweepAfterWalk_ = true;
        return;
    }
    // Detach the whole vector first: deleting an object may reach back into
    // this list (a destructor that vanishes attachments never does, but the
    // list must be consistent whatever happens).
    std::vector<BulletObject*> doomed;
    doomed.swap(objects_);
    count_ = 0;
    holes_ = false;
    for (BulletObject* o : doomed) {
        if (o != nullptr) {
            destroy(o);
        }
    }
    doomed.clear();
    if (objects_.empty()) {
        objects_.swap(doomed);  // keep the capacity
    }
    lockedTargets_.clear();
}

bool IntBulletObjectManager::isEnemyExists() const {
    for (const BulletObject* o : objects_) {
        if (o != nullptr && o->isVisible() && o->isVanished() == 0 && o->objectKind_ == 2) {
            return true;
        }
    }
    return false;
}

bool IntBulletObjectManager::existsByPatternName(WNameId name) const {
    for (const BulletObject* o : objects_) {
        if (o != nullptr && o->isVanished() == 0 && o->patternName_ == name) {
            return true;
        }
    }
    return false;
}

void IntBulletObjectManager::revengeByPatternName(WNameId name) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o != nullptr && o->isVanished() == 0 && o->patternName_ == name) {
            o->setFlags(0x300);
        }
    }
}

void IntBulletObjectManager::revengeByName(NameId name) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o != nullptr && o->isVanished() == 0 && o->hasNameId(name)) {
            o->setFlags(0x300);
        }
    }
}

void IntBulletObjectManager::vanishByPatternName(WNameId name) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o != nullptr && o->patternName_ == name) {
            o->setVanish(1);
        }
    }
}

void IntBulletObjectManager::vanishByName(NameId name) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o != nullptr && o->hasNameId(name)) {
            o->setVanish(1);
        }
    }
}

void IntBulletObjectManager::startAutoCollect() {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o != nullptr && o->isVanished() == 0) {
            o->addFlags(object_flags::kCollect);
        }
    }
}

void IntBulletObjectManager::syncMeshes() {
    for (BulletObject* o : objects_) {
        if (o == nullptr) {
            continue;
        }
        if (o->meshSync_ == 1) {
            if (o->mesh_ != nullptr && o->mesh_->isVanished() == 0) {
                o->mesh_->placeAtScreen(o->cx_, o->cy_, o->z_);
            }
            if (o->mesh2_ != nullptr && o->mesh2_->isVanished() == 0) {
                o->mesh2_->placeAtScreen(o->cx_, o->cy_, o->z_);
            }
        } else if (o->meshSync_ == 2 && o->mesh_ != nullptr && o->mesh_->isVanished() == 0) {
            float x = 0.0f;
            float y = 0.0f;
            o->mesh_->projectToScreen(x, y);
            o->setCx(x);
            o->setCy(y);
        }
    }
}

int IntBulletObjectManager::selectTarget(int ownerKey, uint8_t exclusionBit) {
    BulletObject* unowned = nullptr;
    BulletObject* last = nullptr;
    for (BulletObject* o : objects_) {
        if (o == nullptr || o->isVanished() != 0 || !o->isVisible() || o->isInRevenge() ||
            o->invincibleFrames_ != 0 || o->collision_.radiusSq == 0.0f || o->breakable_ == 0 ||
            (o->objectFlags_ & exclusionBit) != 0) {
            continue;
        }
        if (o->targetId_ == 0 || o->targetId_ == ownerKey) {
            unowned = o;
            break;
        }
        last = o;
    }
    BulletObject* taken = unowned != nullptr ? unowned : last;
    if (taken == nullptr) {
        return 0;
    }
    lockedTargets_[taken->getId()] = taken;
    taken->targetId_ = ownerKey;
    return taken->getId();
}

int IntBulletObjectManager::selectNextTarget(int ownerKey) { return selectTarget(ownerKey, 0x10); }
int IntBulletObjectManager::selectNextTarget2(int ownerKey) { return selectTarget(ownerKey, 0x20); }

BulletObject* IntBulletObjectManager::findLockedTarget(int32_t id) const {
    auto it = lockedTargets_.find(id);
    return it != lockedTargets_.end() ? it->second : nullptr;
}

// --- click support ------------------------------------------------------------------

BulletObject* IntBulletObjectManager::objectAt(int x, int y) {
    for (BulletObject* o : objects_) {
        if (o == nullptr || o->isVanished() != 0 || o->clickEnabled_ == 0 ||
            o->selectEnabled_ == 0 ||
            !o->isPointInClickShape(static_cast<float>(x), static_cast<float>(y))) {
            continue;
        }
        if (owner_ != nullptr && owner_->isClickGroupBlocked(o->clickGroup_)) {
            continue;
        }
        return o;
    }
    return nullptr;
}

void IntBulletObjectManager::registerClickObjects() {
    if (owner_ == nullptr) {
        return;
    }
    for (BulletObject* o : objects_) {
        if (o != nullptr && o->isVanished() == 0) {
            owner_->registerClickObject(o);
        }
    }
}

void IntBulletObjectManager::resetClickActions() {
    for (BulletObject* o : objects_) {
        if (o != nullptr && o->isVanished() == 0) {
            o->clickAction_ = 0;
        }
    }
}

void IntBulletObjectManager::cancelClickGroup(int group) {
    for (BulletObject* o : objects_) {
        if (o != nullptr && o->isVanished() == 0 && o->clickGroup_ == group) {
            o->pendingClickState_ = kClickUnselected;
        }
    }
}

BulletObject* IntBulletObjectManager::findDecidedObject() {
    for (BulletObject* o : objects_) {
        if (o != nullptr && o->isVanished() == 0 && o->clickAction_ == 2) {
            return o;
        }
    }
    return nullptr;
}

/*
 * Builds and tears down the nineteen object lists and the two selectable managers of a scene, and
 * carries scene-wide operations to them: counting, name searches, vanishing, revenge, clearing and
 * mesh syncing. New objects are made in one list and take their kind from the object whose program
 * runs now; the distance queries measure from that same object. References to single objects are
 * raw pointers, so forgetObject has to run when an object leaves its list for good. Two values
 * last only part of a step: the enemy-exists answer, dropped by beginLogicStep, and the pending
 * all-add offset, moved into the lists by handOverAllAdd.
 */
#include "Src/objects/bullet_object_manager.h"

#include <bit>
#include <cmath>

#include "Src/objects/bullet_object.h"
#include "Src/objects/selectable_object.h"
#include "shared/string_conv.h"

BulletObjectManager* bulletObjectManager = nullptr;

BulletObjectManager::BulletObjectManager() {
    // Each list is handed this manager; with a null name setName is not called and the list keeps
    // whatever name its constructor gave it.
    auto make = [this](const char* name) {
        auto list = std::make_unique<IntBulletObjectManager>(this);
        if (name != nullptr) {
            list->setName(name);
        }
        return list;
    };
    delayobjectmgr_ = make("delayobjectmgr_");
    plainobjectmgr_ = make("plainobjectmgr_");
    blockmgr_ = make("blockmgr_");
    optionmgr_ = make(nullptr);
    bulletmgr_ = make("bulletmgr_");
    partymgr_ = make("partymgr_");
    enemymgr_ = make("enemymgr_");
    shotmgr_ = make("shotmgr_");
    groupmgr_ = make("groupmgr_");
    pausemgr_ = make("pausemgr_");
    itemmgr_ = make("itemmgr_");
    bombmgr_ = make(nullptr);
    shieldmgr_ = make(nullptr);
    enemybarriermgr_ = make(nullptr);
    cutinmgr_ = make(nullptr);
    anytimemgr_ = make(nullptr);
    ignorecutinmgr_ = make(nullptr);
    ignorecutindobjectmgr_ = make(nullptr);
    interrupticonmgr_ = make(nullptr);
    // Every list runs plain rows in the batch kernel except those whose
    // objects' start-of-motion centre the push-back reads, and the items
    // (their pass steers them every frame).
    for (IntBulletObjectManager* list : allLists()) {
        // The loop has to come after all nineteen lists are made: allLists copies the pointers as
        // they are now, and a list made later would come up as null here.
        list->setBatchEligible(list != partymgr_.get() && list != enemymgr_.get() &&
                               list != blockmgr_.get() && list != enemybarriermgr_.get() &&
                               list != itemmgr_.get());
    }
    selectmgr_ = std::make_unique<SelectableObjectManager>(this, "selectmgr_");
    pauseselectmgr_ = std::make_unique<SelectableObjectManager>(this, "pauseselectmgr_");
    currentSelectMgr_ = selectmgr_.get();
    // Only the first instance becomes the global. A second one alive at the same time leaves it
    // alone, and the destructor clears it only when it names the instance being destroyed.
    if (bulletObjectManager == nullptr) {
        bulletObjectManager = this;
    }
}

BulletObjectManager::~BulletObjectManager() {
    // Lists first (their objects reach back through forgetObject), then the
    // tables.
    for (auto* member : {&delayobjectmgr_, &plainobjectmgr_, &blockmgr_, &optionmgr_, &bulletmgr_,
                         &partymgr_, &enemymgr_, &shotmgr_, &groupmgr_, &pausemgr_, &itemmgr_,
                         &bombmgr_, &shieldmgr_, &enemybarriermgr_, &cutinmgr_, &anytimemgr_,
                         &ignorecutinmgr_, &ignorecutindobjectmgr_, &interrupticonmgr_}) {
        member->reset();
    }
    // Borrowed from one of the two managers reset below, so it is dropped before it could dangle.
    currentSelectMgr_ = nullptr;
    selectmgr_.reset();
    pauseselectmgr_.reset();
    clickObjects_.clear();
    if (bulletObjectManager == this) {
        bulletObjectManager = nullptr;
    }
}

void BulletObjectManager::reserveListSlots(size_t slots) {
    for (IntBulletObjectManager* list : allLists()) {
        if (list != nullptr) {
            list->reserveSlots(slots);
        }
    }
}

// Borrowed pointers, collected afresh on each call. stateHash walks them in this order, so moving
// an entry can change the hash of an unchanged scene.
std::array<IntBulletObjectManager*, 19> BulletObjectManager::allLists() const {
    return {delayobjectmgr_.get(), plainobjectmgr_.get(), blockmgr_.get(),
            optionmgr_.get(),      bulletmgr_.get(),      partymgr_.get(),
            enemymgr_.get(),       shotmgr_.get(),        groupmgr_.get(),
            pausemgr_.get(),       itemmgr_.get(),        bombmgr_.get(),
            shieldmgr_.get(),      enemybarriermgr_.get(), cutinmgr_.get(),
            anytimemgr_.get(),     ignorecutinmgr_.get(), ignorecutindobjectmgr_.get(),
            interrupticonmgr_.get()};
}

void BulletObjectManager::setBatchPass(bool on) {
    for (IntBulletObjectManager* list : allLists()) {
        list->setBatchPass(on);
    }
}

uint64_t BulletObjectManager::stateHash(Ids ids) const {
    // FNV-1a over the bytes of each value, little-endian.
    uint64_t h = 1469598103934665603ull;
    const auto add = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // The shift fixes the byte order whatever the machine's own is: 258 enters as 2, 1, 0,
            // 0.
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (const IntBulletObjectManager* list : allLists()) {
        // The count goes in ahead of the objects, so an object that moves from the end of one list
        // to the start of the next changes the hash although the sequence of objects stays the
        // same.
        add(static_cast<uint32_t>(list->count()));
        for (const BulletObject* o : list->objects()) {
            if (o == nullptr) {
                continue;
            }
            if (ids == Ids::Included) {
                add(static_cast<uint32_t>(o->getId()));
            }
            add(static_cast<uint32_t>(o->objectKind_));
            // The bits are hashed, not the numeric values: 0.0f and -0.0f compare equal but hash
            // differently, so even that much drift between two runs shows.
            add(std::bit_cast<uint32_t>(o->x()));
            add(std::bit_cast<uint32_t>(o->y()));
            add(std::bit_cast<uint32_t>(o->speed_));
            add(std::bit_cast<uint32_t>(o->direction_));
        }
    }
    return h;
}

namespace {

// Returns null when the list can give no object. Without a current object the new one keeps what
// createObject gave it.
BulletObject* createFrom(IntBulletObjectManager& list, const BulletObject* current) {
    BulletObject* object = list.createObject();
    if (object != nullptr && current != nullptr) {
        object->copyKind(*current);
    }
    return object;
}

double shapeCentreX(const BulletObject& o) { return double(o.cx()) + o.collision_.offsetX; }
double shapeCentreY(const BulletObject& o) { return double(o.cy()) + o.collision_.offsetY; }

// Measures between the centres of the first collision shapes, not of the objects: shapes 3 apart
// in x and 4 in y give 5. A missing object gives 0, which a caller cannot tell from two shapes at
// the same place.
double distanceBetween(const BulletObject* a, const BulletObject* b) {
    if (a == nullptr || b == nullptr) {
        return 0.0;
    }
    const double dx = shapeCentreX(*a) - shapeCentreX(*b);
    const double dy = shapeCentreY(*a) - shapeCentreY(*b);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

BulletObject* BulletObjectManager::createBulletFromCurrent() {
    return createFrom(*bulletmgr_, current_);
}

BulletObject* BulletObjectManager::createEnemyFromCurrent() {
    BulletObject* object = createFrom(*enemymgr_, current_);
    if (object != nullptr) {
        // A new enemy settles the question for the rest of the step. This overwrites a cached "no"
        // from earlier in the step, without searching the list.
        enemyExistsComputed_ = 1;
        enemyExistsAnswer_ = 1;
    }
    return object;
}

BulletObject* BulletObjectManager::createShotFromCurrent() { return createFrom(*shotmgr_, current_); }
BulletObject* BulletObjectManager::createBombFromCurrent() { return createFrom(*bombmgr_, current_); }

double BulletObjectManager::getPlayerCx() const {
    return player_ != nullptr ? shapeCentreX(*player_) : 0.0;
}

double BulletObjectManager::getPlayerCy() const {
    return player_ != nullptr ? shapeCentreY(*player_) : 0.0;
}

double BulletObjectManager::getPlayerDistance() const { return distanceBetween(current_, player_); }

double BulletObjectManager::getOptionDistance() const {
    return distanceBetween(current_, optionObject_);
}

void BulletObjectManager::recordPlayerStepStart() {
    if (player_ != nullptr) {
        playerStepStartCx_ = player_->cx();
        playerStepStartCy_ = player_->cy();
    }
}

int BulletObjectManager::numBullet() const {
    int n = 0;
    for (IntBulletObjectManager* list : allLists()) {
        // The anytime list is the one object list left out of the total; the pause and cut-in
        // lists do count.
        if (list != anytimemgr_.get()) {
            n += list->count();
        }
    }
    if (laserLists_ != nullptr) {
        n += laserLists_->count();
    }
    n += selectmgr_->count() + pauseselectmgr_->count();
    return n;
}

int BulletObjectManager::numEnemy() const { return enemymgr_->count(); }

// Searches the enemy list on the first call of a step and returns the stored answer after that. An
// enemy that goes away in mid-step can therefore still be reported until beginLogicStep clears the
// cache.
int BulletObjectManager::isEnemyExists() {
    if (enemyExistsComputed_ != 0) {
        return enemyExistsAnswer_;
    }
    enemyExistsAnswer_ = enemymgr_->isEnemyExists() ? 1 : 0;
    enemyExistsComputed_ = 1;
    return enemyExistsAnswer_;
}

void BulletObjectManager::beginLogicStep() {
    enemyExistsComputed_ = 0;
    enemyExistsAnswer_ = 0;
}

// Replaces the pending pair and does not add to it: an x of 5 followed by an x of 3 before the
// hand-over moves the lists by 3.
void BulletObjectManager::setAllAddPos_BulletEnemy(double x, double y) {
    pendingAllAddX_ = x;
    pendingAllAddY_ = y;
}

void BulletObjectManager::handOverAllAdd() {
    for (IntBulletObjectManager* list :
         {bulletmgr_.get(), enemymgr_.get(), partymgr_.get(), shotmgr_.get(), itemmgr_.get(),
          anytimemgr_.get(), plainobjectmgr_.get(), blockmgr_.get(), optionmgr_.get(),
          bombmgr_.get(), groupmgr_.get(), delayobjectmgr_.get()}) {
        // Written even when nothing is pending, so that the offset of the previous hand-over does
        // not stay in the list. The shield, enemy barrier, pause, cut-in and interrupt icon lists
        // are not among the twelve and are left alone.
        list->frameAllAddX_ = pendingAllAddX_;
        list->frameAllAddY_ = pendingAllAddY_;
    }
    pendingAllAddX_ = 0.0;
    pendingAllAddY_ = 0.0;
}

// The lists a revenge request reaches: the anytime list always; while paused
// only the pause list, in cut-in mode 1 only the cut-in lists, otherwise every
// list of play, then the laser and selectable lists.
template <class Visit>
void BulletObjectManager::forEachRevengeTarget(Visit&& visit) {
    visit(*anytimemgr_);
    ObjectHost& host = objectHost();
    if (host.isPaused()) {
        visit(*pausemgr_);
        return;
    }
    if (host.cutinMode() == 1) {
        visit(*cutinmgr_);
        visit(*ignorecutinmgr_);
        visit(*ignorecutindobjectmgr_);
        return;
    }
    // Neither pausemgr_ nor cutinmgr_ is in this set, and anytimemgr_ was visited above, so no
    // list gets the request twice.
    for (IntBulletObjectManager* list :
         {plainobjectmgr_.get(), ignorecutinmgr_.get(), blockmgr_.get(), partymgr_.get(),
          optionmgr_.get(), bulletmgr_.get(), enemymgr_.get(), shotmgr_.get(), groupmgr_.get(),
          itemmgr_.get(), bombmgr_.get(), shieldmgr_.get(), enemybarriermgr_.get(),
          delayobjectmgr_.get(), ignorecutindobjectmgr_.get(), interrupticonmgr_.get()}) {
        visit(*list);
    }
    if (laserLists_ != nullptr) {
        visit(*laserLists_);
    }
    visit(*selectmgr_);
    visit(*pauseselectmgr_);
}

void BulletObjectManager::targetRevenge(WNameId key) {
    // The lambda is generic, so a visited type needs only its own revengeByPatternName; the laser
    // lists need not share a class with the object lists.
    forEachRevengeTarget([key](auto& list) { list.revengeByPatternName(key); });
}

void BulletObjectManager::targetRevengeWithName(NameId name) {
    forEachRevengeTarget([name](auto& list) { list.revengeByName(name); });
}

// Unlike a revenge request, this reaches every list whatever the pause or cut-in state, and it
// also stops the sounds that play under the same key.
void BulletObjectManager::targetVanish(WNameId key) {
    for (IntBulletObjectManager* list : allLists()) {
        list->vanishByPatternName(key);
    }
    if (laserLists_ != nullptr) {
        laserLists_->vanishByPatternName(key);
    }
    selectmgr_->vanishByPatternName(key);
    pauseselectmgr_->vanishByPatternName(key);
    objectHost().stopSoundsByKey(key);
}

void BulletObjectManager::targetVanishWithName(NameId name) {
    for (IntBulletObjectManager* list : allLists()) {
        list->vanishByName(name);
    }
    if (laserLists_ != nullptr) {
        laserLists_->vanishByName(name);
    }
    selectmgr_->vanishByName(name);
    pauseselectmgr_->vanishByName(name);
    objectHost().stopSoundsByName(name);
}

// Turns the text into a name id once, then asks the lists in turn and stops at the first hit. A
// sound still playing under the key counts as existing too, which matches targetVanish stopping
// it.
bool BulletObjectManager::isObjectExist(std::string_view text) const {
    const WNameId key = WNameId::intern(toWideString(text));
    for (IntBulletObjectManager* list : allLists()) {
        if (list->existsByPatternName(key)) {
            return true;
        }
    }
    if (laserLists_ != nullptr && laserLists_->existsByPatternName(key)) {
        return true;
    }
    if (selectmgr_->existsByPatternName(key) || pauseselectmgr_->existsByPatternName(key)) {
        return true;
    }
    return objectHost().isSoundKeyPlaying(key);
}

void BulletObjectManager::clearAll() {
    for (IntBulletObjectManager* list : allLists()) {
        list->clear();
    }
    selectmgr_->clear();
    pauseselectmgr_->clear();
    if (laserLists_ != nullptr) {
        laserLists_->clear();
    }
    // Removal already cleared the references to deleted objects; these go
    // whatever they named.
    mouseObject_ = nullptr;
    pauseObject_ = nullptr;
    gameOverObject_ = nullptr;
    bombObject2_ = nullptr;
}

void BulletObjectManager::syncMeshes() {
    ObjectHost& host = objectHost();
    // While paused, the lists of play are not synced; in cut-in mode 1 only cutinmgr_ is. The
    // pause list is synced in every state, after the others.
    if (!host.isPaused()) {
        if (host.cutinMode() == 1) {
            cutinmgr_->syncMeshes();
        } else {
            for (IntBulletObjectManager* list :
                 {anytimemgr_.get(), plainobjectmgr_.get(), blockmgr_.get(), partymgr_.get(),
                  optionmgr_.get(), bulletmgr_.get(), enemymgr_.get(), shotmgr_.get(),
                  itemmgr_.get(), bombmgr_.get(), shieldmgr_.get(), enemybarriermgr_.get(),
                  groupmgr_.get(), delayobjectmgr_.get()}) {
                list->syncMeshes();
            }
        }
    }
    pausemgr_->syncMeshes();
}

double BulletObjectManager::getSharedVital(int id) const {
    // A lookup with find, because operator[] would enter every id that is merely asked for.
    auto it = sharedVitals_.find(id);
    return it != sharedVitals_.end() ? it->second : 0.0;
}

void BulletObjectManager::setSharedVital(int id, double vital) { sharedVitals_[id] = vital; }
// An unknown id starts from 0, so adding -5 to it stores -5; nothing is clamped.
void BulletObjectManager::addSharedVital(int id, double delta) { sharedVitals_[id] += delta; }

void BulletObjectManager::setItemTemplates(const BulletML_Node* first, const BulletML_Node* second) {
    // Only the pointers are kept, so the nodes must live as long as the templates are in use.
    itemTemplate1_ = first;
    itemTemplate2_ = second;
}

// --- click-group tables ----------------------------------------------------------------

void BulletObjectManager::clearClickObjects() {
    // The flags are lowered while the table can still name the objects. A flag left up would send
    // forgetObject looking for an entry that is gone.
    clickObjects_.forEach([](BulletObject* object) { object->cold().clickRegistered_ = 0; });
    clickObjects_.clear();
}

void BulletObjectManager::registerClickGroups() {
    for (IntBulletObjectManager* list :
         {partymgr_.get(), plainobjectmgr_.get(), enemymgr_.get(), itemmgr_.get(),
          delayobjectmgr_.get(), anytimemgr_.get(), pausemgr_.get(), interrupticonmgr_.get()}) {
        list->registerClickObjects();
    }
}

void BulletObjectManager::registerClickObject(BulletObject* object) {
    clickObjects_.assign(object->clickGroup_, object->clickId_, object);
    // The flag and the key copies belong with the entry: without the flag, forgetObject skips the
    // table and the entry would go on naming a removed object.
    object->cold().clickRegistered_ = 1;
    object->cold().clickKeyGroup_ = object->clickGroup_;
    object->cold().clickKeyId_ = object->clickId_;
}

BulletObject* BulletObjectManager::findClickObject(int group, int id) const {
    return clickObjects_.find(group, id);
}

bool BulletObjectManager::isClickGroupBlocked(int group) {
    // Only the value 1 blocks, and either table is enough; a group set to 2 in both still counts
    // as open.
    return clickGroupDisabled_[group] == 1 || clickGroupForced_[group] == 1;
}

const BulletObject* BulletObjectManager::nearestPartyMember(const BulletObject& object,
                                                            float range) const {
    if (clickObjects_.size() == 0) {
        return nullptr;
    }
    const BulletObject* best = nullptr;
    // The square of 1024: a member that far away or farther is never picked, however large the
    // range.
    double bestD2 = 1048576.0;
    for (int id = 1; id <= 19; ++id) {
        const BulletObject* candidate = clickObjects_.find(1, id);
        // A member that has vanished or is in revenge is passed over, so one farther away can be
        // the answer.
        if (candidate == nullptr || candidate->isInRevenge() || candidate->isVanished() != 0) {
            continue;
        }
        const double dx = double(candidate->cx()) - object.cx();
        const double dy = double(candidate->cy()) - object.cy();
        const double d2 = dx * dx + dy * dy;
        // Strictly less, so of two members at the same distance the one with the lower id wins.
        if (d2 < bestD2) {
            bestD2 = d2;
            best = candidate;
        }
    }
    // Squares are compared to save the root. With a range of 50, a member 30 and 40 away gives
    // 2500 against 2500, which is not strictly inside, so the result is null.
    if (best != nullptr && double(range) * range > bestD2) {
        return best;
    }
    return nullptr;
}

// Every reference is tested on its own, with no early return, because one object can fill several
// roles at once: the current object may also be the player.
void BulletObjectManager::forgetObject(const BulletObject* object) {
    if (current_ == object) {
        current_ = nullptr;
    }
    if (player_ == object) {
        player_ = nullptr;
    }
    if (mouseObject_ == object) {
        mouseObject_ = nullptr;
    }
    if (optionObject_ == object) {
        optionObject_ = nullptr;
    }
    if (pauseObject_ == object) {
        pauseObject_ = nullptr;
    }
    if (gameOverObject_ == object) {
        gameOverObject_ = nullptr;
    }
    if (bombObject2_ == object) {
        bombObject2_ = nullptr;
    }
    if (object->coldView().clickRegistered_ != 0) {
        // The entry goes with the object, so that the table never names a
        // block that went back to the pool. The key is the one it was
        // entered under, whatever its program set since.
        clickObjects_.erase(object->coldView().clickKeyGroup_, object->coldView().clickKeyId_,
                            object);
    }
}

/*
 * Runs the programs of menu entries laid out in a table, and keeps the cursor that picks one of
 * them. Each object chooses the program to execute from its state; the manager owns the objects in
 * a map ordered by id, walks them once per execRuntimes and tells its owner to forget each one
 * before deleting it. Vanishing only marks an object: updateObjects or collectVanished queues its
 * id, and removePending then deletes it. Cursor moves wrap against the bounds that updateBounds
 * last computed, and updateCursor turns the resulting position into focus changes.
 */
#include "Src/objects/selectable_object.h"

#include <algorithm>

#include "Src/objects/bullet_object_manager.h"

// --- SelectableObject ----------------------------------------------------------

SelectableObject::SelectableObject() {
    objectClass_ = ObjectClass::Selectable;
}

SelectableObject::~SelectableObject() {
    deleteMenuRuntimes();
}

// The object owns these three programs. Nulling each slot lets both reset and the destructor come
// through here without a double delete.
void SelectableObject::deleteMenuRuntimes() {
    for (ObjectRuntime** slot : {&selectedRuntime_, &unselectedRuntime_, &decidedRuntime_}) {
        delete *slot;
        *slot = nullptr;
    }
}

void SelectableObject::reset() {
    BulletObject::reset();
    tableX_ = 0;
    tableY_ = 0;
    deleteMenuRuntimes();
    disabled_ = 0;
}

int SelectableObject::execRuntime() {
    using namespace selectable_flags;
    // The main program gates all the others: without one, or with runMainInRevenge_ at 0, nothing
    // runs here and the command timer stands still.
    if (runMainInRevenge_ == 0 || runtime_ == nullptr) {
        return 0;
    }
    if (commandTimer_ != 0) {
        --commandTimer_;
    }
    if (isInRevenge()) {
        if (revengeRuntime_ != nullptr) {
            return revengeRuntime_->exec();
        }
        // With no revenge program to play, an object in revenge vanishes at once.
        setVanish(1);
        return 0;
    }
    // Decided is tested before selected, so an entry carrying both flags runs its decided program.
    // When the matching program is absent the frame is idle; it does not fall back to the main
    // one.
    if ((flags_ & kDecided) != 0) {
        return decidedRuntime_ != nullptr ? decidedRuntime_->exec() : 0;
    }
    if ((flags_ & kSelected) != 0) {
        return selectedRuntime_ != nullptr ? selectedRuntime_->exec() : 0;
    }
    // A cursor object keeps running its main program unless kCursorUnselected is set; other kinds
    // prefer the unselected program whenever they have one.
    if (unselectedRuntime_ != nullptr &&
        (objectKind_ != kKindCursor || (flags_ & kCursorUnselected) != 0)) {
        return unselectedRuntime_->exec();
    }
    return runtime_->exec();
}

int SelectableObject::execRuntime2() {
    return presentRuntime_ != nullptr ? presentRuntime_->exec() : 0;
}

// A stopped program runs again only after restartAtRoot, so each focus change restarts one program
// from the top and stops the other. Without a selected program the unselected one is left
// untouched.
void SelectableObject::gainFocus() {
    if (selectedRuntime_ == nullptr) {
        return;
    }
    selectedRuntime_->restartAtRoot();
    if (unselectedRuntime_ != nullptr) {
        unselectedRuntime_->stop();
    }
}

void SelectableObject::loseFocus() {
    if (unselectedRuntime_ == nullptr) {
        return;
    }
    unselectedRuntime_->restartAtRoot();
    if (selectedRuntime_ != nullptr) {
        selectedRuntime_->stop();
    }
}

// --- SelectableObjectManager -----------------------------------------------------

namespace {

// Decided entries still count here, whereas updateBounds leaves them out.
bool countsForTable(const SelectableObject& o) {
    return o.vanishFlag() == false && o.objectKind_ == SelectableObject::kKindEntry &&
           !o.isInRevenge();
}

}  // namespace

SelectableObjectManager::SelectableObjectManager(BulletObjectManager* owner, const char* name)
    : owner_(owner) {
    name_ = NameId::intern(name);
    walkPos_ = objects_.end();
}

SelectableObjectManager::~SelectableObjectManager() {
    destroyAll();
}

void SelectableObjectManager::destroyAll() {
    std::map<int32_t, SelectableObject*> doomed;
    // Swapping first leaves objects_ empty while the objects are being deleted, so nothing reached
    // from there can find a half-destroyed entry in the map.
    doomed.swap(objects_);
    cursorObject_ = nullptr;
    for (auto& [index, object] : doomed) {
        if (owner_ != nullptr) {
            owner_->forgetObject(object);
        }
        delete object;
    }
}

SelectableObject* SelectableObjectManager::createObject() {
    auto* object = new SelectableObject();
    // Ids only grow until clear, so a new object sorts behind all existing ones.
    object->setId(nextIndex_);
    objects_.emplace(nextIndex_, object);
    ++nextIndex_;
    return object;
}

void SelectableObjectManager::removeObject(int32_t index) {
    auto it = objects_.find(index);
    if (it == objects_.end()) {
        return;
    }
    SelectableObject* object = it->second;
    if (object == cursorObject_) {
        cursorObject_ = nullptr;
    }
    if (walking_ && it == walkPos_) {
        // Never erase the walk's own position; the removal step comes later.
        object->setVanish(1);
        removalIds_.push_back(index);
        return;
    }
    // Any other object is deleted at once, even during a walk: erasing its map node leaves
    // walkPos_ valid. An id queued twice is harmless, since the second lookup finds nothing.
    objects_.erase(it);
    if (owner_ != nullptr) {
        owner_->forgetObject(object);
    }
    delete object;
}

SelectableObject* SelectableObjectManager::walkObject() const {
    return walking_ && walkPos_ != objects_.end() ? walkPos_->second : nullptr;
}

SelectableObject* SelectableObjectManager::find(int32_t index) const {
    auto it = objects_.find(index);
    return it != objects_.end() ? it->second : nullptr;
}

void SelectableObjectManager::execRuntimes() {
    // Objects created by a program during the walk are inserted at higher
    // indexes and run in this walk too (map insertion keeps iterators).
    walking_ = true;
    for (walkPos_ = objects_.begin(); walkPos_ != objects_.end(); ++walkPos_) {
        SelectableObject* object = walkPos_->second;
        if (owner_ != nullptr) {
            owner_->current_ = object;
        }
        object->execRuntime();
        object->execRuntime2();
    }
    walking_ = false;
    walkPos_ = objects_.end();
    // Disable requests wait until the walk is over, so they also reach objects created during it.
    for (auto& [index, object] : objects_) {
        for (const auto& [x, y] : disableRequests_) {
            if (object->tableX_ == x && object->tableY_ == y) {
                object->disabled_ = 1;
            }
        }
    }
    disableRequests_.clear();
    // walking_ is already false here, so this clear really destroys the objects instead of
    // postponing itself again.
    if (clearAfterWalk_) {
        clearAfterWalk_ = false;
        clear();
    }
}

void SelectableObjectManager::updateObjects() {
    updateBounds();
    for (auto& [index, object] : objects_) {
        if (object->vanishFlag()) {
            removalIds_.push_back(index);
        } else {
            object->move();
        }
    }
}

void SelectableObjectManager::removePending() {
    if (removalIds_.empty()) {
        return;
    }
    // Works on a swapped-out copy because removeObject may append to removalIds_, which would
    // invalidate the iteration.
    std::deque<int32_t> ids;
    ids.swap(removalIds_);
    for (int32_t index : ids) {
        removeObject(index);
    }
}

void SelectableObjectManager::updateBounds() {
    using namespace selectable_flags;
    maxX_ = 0;
    maxY_ = 0;
    for (const auto& [index, o] : objects_) {
        if (o->vanishFlag() || o->objectKind_ != SelectableObject::kKindEntry ||
            (o->flags_ & (object_flags::kRevenge | kDecided | kCursorUnselected)) != 0) {
            continue;
        }
        maxX_ = std::max(maxX_, o->tableX_);
        maxY_ = std::max(maxY_, o->tableY_);
    }
}

int32_t SelectableObjectManager::lastRowOf(int32_t column) const {
    int32_t last = 0;
    // Tells an empty column, which answers 0, from one whose rows are all negative: a lone row -2
    // gives -2.
    bool any = false;
    for (const auto& [index, o] : objects_) {
        if (countsForTable(*o) && o->tableX_ == column) {
            last = any ? std::max(last, o->tableY_) : o->tableY_;
            any = true;
        }
    }
    return last;
}

int32_t SelectableObjectManager::lastColumnOf(int32_t row) const {
    int32_t last = 0;
    bool any = false;
    for (const auto& [index, o] : objects_) {
        if (countsForTable(*o) && o->tableY_ == row) {
            last = any ? std::max(last, o->tableX_) : o->tableX_;
            any = true;
        }
    }
    return last;
}

// Wraps the column, then fits the row to the new column. With maxX_ 3, x = 4 goes to 0 and x = -1
// to 3. A row beyond the column's last one goes to 0, not to the last: row 5 in a column ending at
// row 2 becomes 0.
void SelectableObjectManager::setCursorX(int32_t x) {
    cursorX_ = x;
    if (cursorX_ > maxX_) {
        cursorX_ = 0;
    } else if (cursorX_ < 0) {
        cursorX_ = maxX_;
    }
    const int32_t lastRow = lastRowOf(cursorX_);
    if (cursorY_ > lastRow) {
        cursorY_ = 0;
    } else if (cursorY_ < 0) {
        cursorY_ = lastRow;
    }
}

void SelectableObjectManager::setCursorY(int32_t y) {
    cursorY_ = y;
    if (cursorY_ > maxY_) {
        cursorY_ = 0;
    } else if (cursorY_ < 0) {
        cursorY_ = maxY_;
    }
    const int32_t lastColumn = lastColumnOf(cursorY_);
    if (cursorX_ > lastColumn) {
        cursorX_ = 0;
    } else if (cursorX_ < 0) {
        cursorX_ = lastColumn;
    }
}

void SelectableObjectManager::updateCursor() {
    using namespace selectable_flags;
    for (auto& [index, o] : objects_) {
        if (!countsForTable(*o)) {
            continue;
        }
        if (o->tableX_ == cursorX_ && o->tableY_ == cursorY_) {
            // The flag is tested before it is set, so the programs restart only when the selection
            // changes, not on every call.
            if ((o->flags_ & kSelected) == 0) {
                o->gainFocus();
            }
            o->addFlags(kSelected);
        } else {
            if ((o->flags_ & kSelected) != 0) {
                o->loseFocus();
            }
            o->clearFlags(kSelected);
        }
    }
}

void SelectableObjectManager::enableAt(int32_t x, int32_t y) {
    for (auto& [index, o] : objects_) {
        if (o->tableX_ == x && o->tableY_ == y) {
            o->disabled_ = 0;
        }
    }
}

void SelectableObjectManager::collectVanished() {
    for (auto& [index, o] : objects_) {
        if (o->vanishFlag()) {
            removalIds_.push_back(index);
        }
    }
}

// Outside a walk, the queued ids must go together with the objects: numbering restarts at 1, and a
// stale id would remove a new object.
void SelectableObjectManager::clear() {
    if (walking_) {
        // A program of this manager cleared it: its own object must outlive
        // the call, so everything goes when the walk ends.
        for (auto& [index, o] : objects_) {
            o->setVanish(1);
        }
        clearAfterWalk_ = true;
        return;
    }
    destroyAll();
    removalIds_.clear();
    cancelCount_ = 0;
    nextIndex_ = 1;
}

void SelectableObjectManager::vanishAll() {
    for (auto& [index, o] : objects_) {
        o->setVanish(1);
    }
    cancelCount_ = 0;
}

void SelectableObjectManager::revengeAll() {
    for (auto& [index, o] : objects_) {
        o->setFlags(object_flags::kRevenge);
    }
}

// Several pending cancels are consumed as one: a count of 3 answers true once, then false.
bool SelectableObjectManager::takeCancel() {
    if (cancelCount_ > 0) {
        cancelCount_ = 0;
        return true;
    }
    return false;
}

bool SelectableObjectManager::existsByPatternName(WNameId name) const {
    return std::any_of(objects_.begin(), objects_.end(), [&](const auto& entry) {
        return !entry.second->vanishFlag() && entry.second->patternName_ == name;
    });
}

void SelectableObjectManager::revengeByPatternName(WNameId name) {
    for (auto& [index, o] : objects_) {
        // Objects already vanishing are skipped, so they are not sent into revenge while awaiting
        // removal.
        if (!o->vanishFlag() && o->patternName_ == name) {
            o->setFlags(0x300);
        }
    }
}

void SelectableObjectManager::vanishByPatternName(WNameId name) {
    for (auto& [index, o] : objects_) {
        if (o->patternName_ == name) {
            o->setVanish(1);
        }
    }
}

void SelectableObjectManager::revengeByName(NameId name) {
    for (auto& [index, o] : objects_) {
        if (!o->vanishFlag() && o->hasNameId(name)) {
            o->setFlags(0x300);
        }
    }
}

void SelectableObjectManager::vanishByName(NameId name) {
    for (auto& [index, o] : objects_) {
        if (o->hasNameId(name)) {
            o->setVanish(1);
        }
    }
}

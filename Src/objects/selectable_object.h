#pragma once
// Selectable objects: the entries (kind 8) and cursors (kind 7) of menus and
// option tables, standing on an integer grid, and the manager that keeps the
// cursor on that grid and decides which entries are selected.
//
// Ownership: a SelectableObjectManager owns its objects (blocks of
// SelectableObjectAllocator) and deletes them in its removal step, in clear
// and with itself. cursorObject_ is one of its own objects, not owned twice.
// The bullet-object manager owns the two managers, selectmgr_ (menus during
// play) and pauseselectmgr_ (the pause menu).
//
// Bounds are recomputed at the start of each update step only, so cursor
// clamps done by commands during the runtime step use the previous step's
// bounds. Main thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "Src/objects/bullet_object.h"

namespace selectable_flags {
inline constexpr uint32_t kSelected = 0x1000;
inline constexpr uint32_t kDecided = 0x2000;
inline constexpr uint32_t kCursorUnselected = 0x4000;  // a cursor runs its unselected program
}  // namespace selectable_flags

class SelectableObject : public BulletObject {
    VELLIS_POOLED_CLASS(SelectableObject)

public:
    static constexpr uint8_t kKindCursor = 7;
    static constexpr uint8_t kKindEntry = 8;

    SelectableObject();
    ~SelectableObject() override;

    void reset() override;
    int execRuntime() override;
    int execRuntime2() override;

    // Restarts the selected program at its root and stops the unselected one;
    // nothing without a selected program.
    void gainFocus();
    // Restarts the unselected program at its root and stops the selected one;
    // nothing without an unselected program.
    void loseFocus();

    int32_t tableX_ = 0;
    int32_t tableY_ = 0;
    // Owned; deleted with the object.
    ObjectRuntime* unselectedRuntime_ = nullptr;
    ObjectRuntime* selectedRuntime_ = nullptr;
    ObjectRuntime* decidedRuntime_ = nullptr;
    // 1 once a disable request for the object's table position was applied.
    int32_t disabled_ = 0;

private:
    void deleteMenuRuntimes();
};

VELLIS_POOL_TRAITS(SelectableObject, "SelectableObjectAllocator", PoolLocking::None,
                   PoolWhenEmpty::NewBlock)

using SelectableObjectAllocator = ObjectAllocator<SelectableObject>;

class BulletObjectManager;

class SelectableObjectManager {
public:
    explicit SelectableObjectManager(BulletObjectManager* owner = nullptr, const char* name = "");
    virtual ~SelectableObjectManager();
    SelectableObjectManager(const SelectableObjectManager&) = delete;
    SelectableObjectManager& operator=(const SelectableObjectManager&) = delete;

    // A new object under the next index (its id); the caller sets kind,
    // table position and programs.
    SelectableObject* createObject();
    void removeObject(int32_t index);
    int count() const { return static_cast<int>(objects_.size()); }

    // The three per-frame steps, always run together in this order.
    void execRuntimes();
    void updateObjects();
    void removePending();

    void updateBounds();
    void setCursorX(int32_t x);
    void setCursorY(int32_t y);
    void updateCursor();
    void addDisableRequest(int32_t x, int32_t y) { disableRequests_.emplace_back(x, y); }
    void enableAt(int32_t x, int32_t y);
    void collectVanished();
    // Deletes every object (deferred to the end of the runtime step when a
    // program of this manager asked for it); cursor, bounds and disable
    // requests stay.
    void clear();
    virtual void vanishAll();
    virtual void revengeAll();
    bool takeCancel();
    void requestCancel() { cancelCount_ = 1; }
    bool existsByPatternName(WNameId name) const;
    void revengeByPatternName(WNameId name);
    void vanishByPatternName(WNameId name);
    void revengeByName(NameId name);
    void vanishByName(NameId name);

    // The object whose programs the runtime step is running (the target of
    // "unselectedref", "selectedref" and "decidedref"); null outside it.
    SelectableObject* walkObject() const;
    SelectableObject* find(int32_t index) const;
    const std::map<int32_t, SelectableObject*>& objects() const { return objects_; }

    int32_t cursorX_ = 0;
    int32_t cursorY_ = 0;
    int32_t maxX_ = 0;
    int32_t maxY_ = 0;
    int32_t tableDx_ = 0;
    int32_t tableDy_ = 0;
    SelectableObject* cursorObject_ = nullptr;
    std::deque<std::pair<int32_t, int32_t>> disableRequests_;
    NameId name_;
    int32_t cancelCount_ = 0;
    int32_t nextIndex_ = 1;

private:
    void destroyAll();
    // Largest tableY_ of the live entries of column x (or tableX_ of row y).
    int32_t lastRowOf(int32_t column) const;
    int32_t lastColumnOf(int32_t row) const;

    BulletObjectManager* owner_;
    std::map<int32_t, SelectableObject*> objects_;
    std::map<int32_t, SelectableObject*>::iterator walkPos_;
    bool walking_ = false;
    bool clearAfterWalk_ = false;
    std::deque<int32_t> removalIds_;
};

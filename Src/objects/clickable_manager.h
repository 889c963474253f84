#pragma once
// ClickableManager: the process-wide state of mouse clicking that scripts
// read and write (script class "ClickManager"), and the stack of
// clickable-cancel functions.
//
// One instance, created during engine initialisation and reachable through
// `clickableManager`; the mouse step fills the positions and the drag value,
// the object update pass calls the top cancel function while the cancel kick
// is set. The stack owns its handles: a handle taken off the stack is kept
// until the next logic step, since the function being called may itself be
// the one that pops it. Main thread only.

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/objects/object_services.h"

class ClickableManager {
public:
    static constexpr int32_t kCentreX = 512;  // centre of the 1024 x 576 screen
    static constexpr int32_t kCentreY = 288;

    ClickableManager();
    virtual ~ClickableManager();
    ClickableManager(const ClickableManager&) = delete;
    ClickableManager& operator=(const ClickableManager&) = delete;

    // --- script methods of "ClickManager" ------------------------------------
    void setState(int32_t n) { state_ = n; }
    int32_t getState() const { return state_; }
    int32_t getLastClickX() const { return lastClickX_; }
    int32_t getLastClickY() const { return lastClickY_; }
    int32_t getCurrX() const { return currX_; }
    int32_t getCurrY() const { return currY_; }
    void setLastClickGroupID(int32_t key, int32_t group) { lastClickGroups_[key] = group; }
    int32_t getLastClickGroupID(int32_t key) { return lastClickGroups_[key]; }
    void setTargetClickGroupID(int32_t key, int32_t group) { targetClickGroups_[key] = group; }
    int32_t getTargetClickGroupID(int32_t key) { return targetClickGroups_[key]; }
    void resetLastClick() { lastClickReset_ = 1; }
    void kickCancel() { cancelKick_ = 1; }
    int32_t isDrag() const { return drag_; }
    // Moves the system cursor to (x, y) in window client coordinates, when
    // there is a mouse device; false when nothing was moved.
    bool setCursorPos(double x, double y);

    // --- the cancel stack (script "SetClickableCancelFunction" and friends) --
    // The handle of the receiver's member function replaces the top entry
    // (or becomes the first); clears the kick.
    void setClickableCancelFunction(const ScriptValueRef& receiver, std::string_view name);
    // The handle is pushed; clears the kick.
    void pushClickableCancelFunction(const ScriptValueRef& receiver, std::string_view name);
    // The top entry is removed; clears the kick.
    void popClickableCancelFunction();
    // Empties the stack (set-up of a game state).
    void clearCancelFunctions();
    size_t cancelDepth() const { return cancelStack_.size(); }
    // The object update pass: calls the top function while the kick is set.
    void runCancelFunction();

    // --- written by the mouse step -----------------------------------------
    int32_t state_ = 0;
    int32_t lastClickX_ = kCentreX;
    int32_t lastClickY_ = kCentreY;
    int32_t currX_ = kCentreX;
    int32_t currY_ = kCentreY;
    std::unordered_map<int32_t, int32_t> lastClickGroups_;
    std::unordered_map<int32_t, int32_t> targetClickGroups_;
    int32_t lastClickReset_ = 1;
    int32_t cancelKick_ = 0;
    int32_t drag_ = 0;

private:
    void retireTop();

    std::vector<std::unique_ptr<ScriptHook>> cancelStack_;  // back is the top
    std::vector<std::unique_ptr<ScriptHook>> retired_;
};

// The instance; null before engine initialisation and after shutdown.
extern ClickableManager* clickableManager;

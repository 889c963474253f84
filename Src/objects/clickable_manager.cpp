/*
 * Keeps a stack of script functions to call while a cancel kick is set, and moves the system
 * cursor on request. Setting, pushing or popping a function clears the kick, so a new top is not
 * called for an old kick. Entries leave the stack through retireTop() into a second list, which
 * runCancelFunction() empties before it calls the current top.
 */
#include "Src/objects/clickable_manager.h"

#include <cmath>

#include "platform/ui/cursor.h"

ClickableManager* clickableManager = nullptr;

ClickableManager::ClickableManager() {
    if (clickableManager == nullptr) {
        clickableManager = this;
    }
}

ClickableManager::~ClickableManager() {
    if (clickableManager == this) {
        clickableManager = nullptr;
    }
}

bool ClickableManager::setCursorPos(double x, double y) {
    // The limit is 2^31 because converting a double outside the int range is undefined behaviour.
    if (!objectHost().mouseDeviceExists() || !std::isfinite(x) || !std::isfinite(y) ||
        std::fabs(x) >= 2147483648.0 || std::fabs(y) >= 2147483648.0) {
        return false;
    }
    // Client coordinates of the window, not scaled from the virtual screen.
    return platform::ui::setCursorPos(static_cast<int>(x), static_cast<int>(y));
}

// Needs a non-empty stack, which the callers check first.
void ClickableManager::retireTop() {
    retired_.push_back(std::move(cancelStack_.back()));
    cancelStack_.pop_back();
}

void ClickableManager::setClickableCancelFunction(const ScriptValueRef& receiver,
                                                  std::string_view name) {
    cancelKick_ = 0;
    std::unique_ptr<ScriptHook> hook(objectHost().createFunction(receiver, NameId::intern(name)));
    if (!cancelStack_.empty()) {
        retireTop();
    }
    cancelStack_.push_back(std::move(hook));
}

void ClickableManager::pushClickableCancelFunction(const ScriptValueRef& receiver,
                                                   std::string_view name) {
    cancelKick_ = 0;
    cancelStack_.emplace_back(objectHost().createFunction(receiver, NameId::intern(name)));
}

void ClickableManager::popClickableCancelFunction() {
    cancelKick_ = 0;
    if (!cancelStack_.empty()) {
        retireTop();
    }
}

void ClickableManager::clearCancelFunctions() {
    while (!cancelStack_.empty()) {
        retireTop();
    }
}

void ClickableManager::runCancelFunction() {
    // Handles taken off the stack during the previous step are no longer
    // running.
    retired_.clear();
    // A null top blocks the call and hides the entries below it. The kick is not cleared here, so
    // the call repeats on later passes until something else clears it.
    if (cancelStack_.empty() || cancelStack_.back() == nullptr || cancelKick_ == 0) {
        return;
    }
    cancelStack_.back()->call();
}

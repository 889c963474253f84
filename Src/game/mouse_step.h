#pragma once
// The mouse step: once per logic step, before the objects move, the pointer
// is mapped onto the 1024 x 576 virtual screen, the clickable object under it
// is found, button and key presses become the selected and decided states of
// clickable objects, a right (or middle) click raises the cancel kick, and
// the script function "MouseMoveObject_Button" is called with 0.
//
// The lit object of a click group is the one its last-click-group entry
// names. The pointer lights an object when it comes onto it (the step in
// which its selected state begins, when its selected function runs), not
// in every step it rests there, so a script that lights another object of
// the group with the keys (SetClickObject) keeps it lit. A mouse click
// decides the object under the pointer; OK or the decide key alone decides
// the group's lit object.
//
// The clickable manager, the input devices and the script runtime are
// reached through MouseStepHost, which the game wires to its managers. The
// script function's handle is made once, on the first call, and kept for
// the life of the MouseStep (a handle per step would pile up unreleased).
// Main thread only.

#include <cstdint>
#include <memory>

class BulletObject;

// Key history bits of the input layer: bit 0 down this frame, bit 1 down the
// previous frame.
namespace key_bits {
inline bool pressed(int32_t s) {
    return (s & 3) == 1;
}
inline bool held(int32_t s) {
    return (s & 3) == 3;
}
inline bool released(int32_t s) {
    return (s & 3) == 2;
}
}  // namespace key_bits

// A bound script function (the script layer's handle).
class MouseScriptFunction {
public:
    virtual ~MouseScriptFunction() = default;
    virtual void call(int32_t argument) = 0;
};

class MouseStepHost {
public:
    virtual ~MouseStepHost() = default;

    // --- clickable manager ---
    virtual bool clickableExists() const = 0;
    virtual int32_t clickableState() const = 0;
    virtual void setClickableState(int32_t state) = 0;
    virtual void setCurrentPosition(int32_t x, int32_t y) = 0;
    virtual void setLastClickPosition(int32_t x, int32_t y) = 0;
    virtual void setLastClickGroup(int32_t group, int32_t clickId) = 0;
    // The object the last-click-group map names for a group (its click id
    // there, looked up in the click-object table); null when none.
    virtual BulletObject* lastClickObject(int32_t group) = 0;
    virtual bool lastClickResetFlag() const = 0;
    virtual void clearLastClickResetFlag() = 0;
    virtual void setCancelKick(int32_t kick) = 0;
    virtual void setDrag(int32_t drag) = 0;

    // --- bullet-object manager (click-group tables) ---
    // Clears the click-group object map and rebuilds it.
    virtual void rebuildClickGroups() = 0;
    // Hit test at the virtual position; the object under the mouse or null.
    virtual BulletObject* hitTestMouse(int32_t x, int32_t y) = 0;
    // The first object whose click action is 2, or null.
    virtual BulletObject* findClickActionObject() = 0;
    virtual bool isClickGroupDisabled(int32_t group) = 0;
    virtual void updateClickStates() = 0;

    // --- input ---
    // Mouse axes (codes 100, 101, 102); 0 without a mouse device.
    virtual int32_t mouseX() = 0;
    virtual int32_t mouseY() = 0;
    virtual int32_t mouseWheel() = 0;
    // History bits of mouse button 0 (left), 1 (right), 2 (middle).
    virtual int32_t mouseButton(int32_t button) = 0;
    // The state of the last of the first 64 key-configuration entries bound
    // to the click action, on the first input device; 0 when none.
    virtual int32_t configuredClickKey() = 0;
    // History bits of an input code on the first input device.
    virtual int32_t inputCode(int32_t code) = 0;

    // --- script ---
    // The handle of a global script function (unbound when missing: calling
    // it does nothing); owned by the caller.
    virtual std::unique_ptr<MouseScriptFunction> createGlobalFunction(const char* name) = 0;
};

class MouseStep {
public:
    static constexpr int32_t kKeyOk = 40;
    static constexpr int32_t kKeyDecide = 45;

    explicit MouseStep(MouseStepHost& host) : host_(host) {}

    // One step; always 0.
    int run();
    // Drops the script function handle; the script manager releases it
    // before it goes (the next step makes a new one).
    void releaseScriptHandles() { moveFunction_.reset(); }

private:
    void decide(BulletObject* onMouse, int32_t x, int32_t y, bool& decided);
    void select(BulletObject* onMouse, int32_t click, int32_t previous, int32_t x, int32_t y,
                int32_t decideKey, bool keysOnly);
    // Lights o in its group when the pointer has just come onto it; the
    // object that a press of the keys alone decides.
    BulletObject* light(BulletObject& o, bool keysOnly);

    MouseStepHost& host_;
    std::unique_ptr<MouseScriptFunction> moveFunction_;
};

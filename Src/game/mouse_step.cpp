/*
 * Turns the current mouse and key input into pending click states on clickable objects. run reads
 * the input, scales the pointer to the 1024 by 576 screen, finds the object under it and hands
 * both to select, which marks objects as selected or decided with the help of decide and light.
 * Those marks are only requests in pendingClickState_, so host_.updateClickStates must follow
 * select. The script function MouseMoveObject_Button is called last, after the states were
 * updated.
 */
#include "Src/game/mouse_step.h"

#include <cassert>

#include "Src/objects/bullet_object.h"
#include "shared/system_info.h"

namespace {

constexpr int32_t kScreenWidth = 1024;
constexpr int32_t kScreenHeight = 576;

// An object that is already decided is left alone, so hovering cannot request a step back to
// selected.
void selectUnlessDecided(BulletObject& object) {
    if (object.clickState_ != kClickDecided) {
        object.pendingClickState_ = kClickSelected;
    }
}

}  // namespace

// The object decided is the one findClickActionObject returns, not the one under the mouse, which
// is why a null onMouse is allowed. The position is stored first, even when nothing gets decided.
void MouseStep::decide(BulletObject* /*onMouse*/, int32_t x, int32_t y, bool& decided) {
    host_.setLastClickPosition(x, y);
    BulletObject* chosen = host_.findClickActionObject();
    decided = false;
    if (chosen != nullptr && !host_.isClickGroupDisabled(1)) {
        chosen->pendingClickState_ = kClickDecided;
        decided = true;
    }
}

// Picks the object that a press should decide. A pointer click takes the one under the mouse; a
// press by keys alone takes the group's last clicked object, unless it has vanished, left the
// group or lost its click state. With the pointer on a selected A and a selected B as last object,
// a key decides B and a click decides A.
BulletObject* MouseStep::light(BulletObject& o, bool keysOnly) {
    const int32_t group = o.clickGroup_;
    if (o.clickState_ != kClickSelected) {
        host_.setLastClickGroup(group, o.clickId_);
    }
    if (!keysOnly) {
        return &o;
    }
    BulletObject* lit = host_.lastClickObject(group);
    if (lit == nullptr || lit->isVanished() != 0 || lit->clickGroup_ != group ||
        lit->clickState_ == kClickNone) {
        return &o;
    }
    return lit;
}

void MouseStep::select(BulletObject* o, int32_t click, int32_t p, int32_t x, int32_t y,
                       int32_t decideKey, bool keysOnly) {
    const int32_t b = click & 3;
    const int32_t m = systemInfo != nullptr ? systemInfo->clickMode_ : 1;
    bool decided = false;

    // Holding is tested first, so nothing is decided while the button stays down.
    if (key_bits::held(b)) {
        host_.setDrag(1);
        if (m == 2 && o != nullptr && o->clickGroup_ == 1 && p == 1) {
            selectUnlessDecided(*o);
            host_.setLastClickGroup(1, o->clickId_);
        }
        return;
    }
    // In mode 2 the release decides, and only from state 2; in other modes the press does, from
    // states 1 to 3. State 3 is not moved to 2 afterwards.
    if (o == nullptr || key_bits::released(b) || o->clickGroup_ == 2) {
        if (m == 2) {
            if (key_bits::released(b) && p == 2) {
                decide(o, x, y, decided);
            }
        } else if (key_bits::pressed(b) && (p == 1 || p == 2 || p == 3)) {
            decide(o, x, y, decided);
            if (decided && p != 3) {
                host_.setClickableState(2);
            }
        }
        return;
    }
    const int32_t group = o->clickGroup_;
    if (group == 1) {
        if (p == 1 && m == 1) {
            if (b == 0) {
                o->pendingClickState_ = kClickSelected;
            } else if (key_bits::pressed(b)) {
                decide(o, x, y, decided);
                if (decided) {
                    host_.setClickableState(2);
                }
            }
        } else if (p == 4) {
            // State 4 decides this very object, without the search that decide makes.
            selectUnlessDecided(*o);
            if (key_bits::pressed(b)) {
                o->pendingClickState_ = kClickDecided;
            }
        }
        return;
    }
    if (group == 3) {
        if (p == 1 || p == 2 || p == 3) {
            selectUnlessDecided(*o);
            BulletObject* chosen = light(*o, keysOnly);
            if (key_bits::pressed(b)) {
                chosen->pendingClickState_ = kClickDecided;
                // The click position is replaced only while the reset flag is set, and clearing
                // the flag keeps later presses from moving it.
                if (host_.lastClickResetFlag()) {
                    host_.setLastClickPosition(x, y);
                    host_.clearLastClickResetFlag();
                }
            }
        }
        return;
    }
    // These groups ignore the clickable state and also accept the decide key.
    if (group >= 4) {
        selectUnlessDecided(*o);
        BulletObject* chosen = light(*o, keysOnly);
        if (key_bits::pressed(b) || key_bits::pressed(decideKey)) {
            chosen->pendingClickState_ = kClickDecided;
            if (host_.lastClickResetFlag()) {
                host_.setLastClickPosition(x, y);
                host_.clearLastClickResetFlag();
            }
        }
    }
    // Group 0: nothing.
}

int MouseStep::run() {
    // 1.
    if (!host_.clickableExists()) {
        return 0;
    }
    // Read before the groups are rebuilt; select works with this value as p.
    const int32_t previous = host_.clickableState();
    // 2.
    host_.rebuildClickGroups();
    // 3.
    const int32_t mx = host_.mouseX();
    const int32_t my = host_.mouseY();
    (void)host_.mouseWheel();
    // 4. The window size when windowed, the client size full-screen; system
    // information never keeps a size of 0 (it falls back to its defaults).
    int32_t w = kScreenWidth;
    int32_t h = kScreenHeight;
    if (systemInfo != nullptr) {
        w = systemInfo->windowed_ != 0 ? systemInfo->windowWidth_ : systemInfo->clientWidth_;
        h = systemInfo->windowed_ != 0 ? systemInfo->windowHeight_ : systemInfo->clientHeight_;
    }
    assert(w > 0 && h > 0);
    // Covers builds in which assert is compiled out, since both sizes are divisors below.
    if (w <= 0 || h <= 0) {
        w = kScreenWidth;
        h = kScreenHeight;
    }
    // The product is formed in 64 bits to avoid overflow. In a 1280 by 720 window, the point 640,
    // 360 becomes 512, 288.
    const auto vx = static_cast<int32_t>(int64_t{mx} * kScreenWidth / w);
    const auto vy = static_cast<int32_t>(int64_t{my} * kScreenHeight / h);
    // 5.
    int32_t click = host_.configuredClickKey();
    click |= host_.mouseButton(0);
    // Taken before the OK key is merged into click; otherwise keysOnly could not tell a key press
    // from a pointer click.
    const bool pointerClick = key_bits::pressed(click);
    const bool okKey = key_bits::pressed(host_.inputCode(kKeyOk));
    if (okKey) {
        click |= 1;
    }
    const int32_t right = host_.mouseButton(1);
    const int32_t middle = host_.mouseButton(2);
    const int32_t decideKey = host_.inputCode(kKeyDecide);
    const bool keysOnly = !pointerClick && (okKey || key_bits::pressed(decideKey));
    // 6. Outside the screen (negative counts as beyond): nothing more.
    host_.setCurrentPosition(vx, vy);
    // The cast turns -1 into 4294967295, so one comparison covers both ends; exactly 1024 or 576
    // still passes. Leaving here skips the state update and the script call as well.
    if (static_cast<uint32_t>(vx) > kScreenWidth || static_cast<uint32_t>(vy) > kScreenHeight) {
        return 0;
    }
    // 7.
    BulletObject* onMouse = host_.hitTestMouse(vx, vy);
    host_.setDrag(0);
    // 8.
    int32_t cancel = 0;
    // The right button cancels even without system information, while the middle button needs it
    // present with its off switch at 0.
    if (systemInfo == nullptr || systemInfo->rightCancelOff_ == 0) {
        cancel |= right;
    }
    if (systemInfo != nullptr && systemInfo->middleCancelOff_ == 0) {
        cancel |= middle;
    }
    // A cancel press takes the place of select, so a click arriving with it decides nothing.
    if (key_bits::pressed(cancel)) {
        host_.setCancelKick(1);
    } else {
        // 9.
        select(onMouse, click, previous, vx, vy, decideKey, keysOnly);
    }
    // 10.
    host_.updateClickStates();
    // 11.
    if (!moveFunction_) {
        // Created on first need and then kept; if creation yields nothing, the next run tries
        // again.
        moveFunction_ = host_.createGlobalFunction("MouseMoveObject_Button");
    }
    if (moveFunction_) {
        moveFunction_->call(0);
    }
    return 0;
}

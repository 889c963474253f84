/*
 * Connects the object model and the mouse step to the managers that hold the real state. The
 * object host tests each manager before use and falls back to a neutral answer. The mouse host's
 * click methods instead rely on clickableExists() having answered true, while its device reads do
 * their own tests and give 0. Script functions are created through the object host and wrapped, so
 * the mouse step can call one without knowing whether a script stands behind it.
 */
#include "Src/game/game_hosts.h"

#include <memory>

#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/objects/object_services.h"
#include "Src/progress/magic_manager.h"
#include "Src/progress/rpg_state.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/key_config.h"
#include "Src/sprites/mesh_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/sprite_particle.h"

// ---- Object host ----

bool GameObjectHost::mouseDeviceExists() const {
    return inputManager != nullptr && inputManager->mouse_ != nullptr;
}

void GameObjectHost::touchCharacter(int32_t group, int32_t id) {
    if (rpgCharacterInfoManager != nullptr) {
        // The returned info is dropped; the call is made for the lookup alone.
        rpgCharacterInfoManager->getCharacterInfo(group, id);
    }
}
int32_t GameObjectHost::averagePartyLevel() {
    // The fallback is level 1 rather than 0; the two rates below likewise rest at 1.0, the factor
    // that changes nothing.
    return rpgCharacterInfoManager != nullptr ? rpgCharacterInfoManager->getAverageLevel() : 1;
}
double GameObjectHost::expRate() {
    return rpgCharacterInfoManager != nullptr ? rpgCharacterInfoManager->addExpRate_ : 1.0;
}
double GameObjectHost::moneyRate() {
    return rpgCharacterInfoManager != nullptr ? rpgCharacterInfoManager->addMoneyRate_ : 1.0;
}
void GameObjectHost::addExp(int32_t exp) {
    if (rpgCharacterInfoManager != nullptr) {
        rpgCharacterInfoManager->addExp(exp);
    }
}
void GameObjectHost::addMoney(uint32_t money) {
    if (rpgCharacterInfoManager != nullptr) {
        rpgCharacterInfoManager->getPartyCommonInfo().addMoneyValue(money);
    }
}
void GameObjectHost::updateMagic() {
    if (magicManager != nullptr) {
        // The party's magic advances before the enemies' within the same step.
        magicManager->updateParty();
        magicManager->updateEnemy();
    }
}
void GameObjectHost::updateParticlesAndMeshes() {
    if (spriteParticleManager != nullptr) {
        spriteParticleManager->update();
    }
    if (meshManager != nullptr) {
        meshManager->updateMeshes();
        meshManager->updateMeshes2();
    }
}
ObjectImage* GameObjectHost::createCollisionView(float width, float height, float left, float top,
                                                 float right, float bottom, NameId image) {
    if (spriteManagerManager == nullptr) {
        return nullptr;
    }
    return spriteManagerManager->createCollisionDisplay(width, height, left, top, right, bottom,
                                                        image);
}

// ---- Mouse step host ----

namespace {

// A script function handle of the object host; an unbound one (no script
// runtime) does nothing when called.
class HookFunction final : public MouseScriptFunction {
public:
    // Takes ownership of the hook, which is deleted together with this object; the caller must not
    // keep or delete it.
    explicit HookFunction(ScriptHook* hook) : hook_(hook) {}
    void call(int32_t argument) override {
        if (hook_ != nullptr) {
            const ScriptArg args[] = {argument};
            hook_->callWith(args);
        }
    }

private:
    std::unique_ptr<ScriptHook> hook_;
};

}  // namespace

bool GameMouseStepHost::clickableExists() const {
    // Both managers are required because the click methods below dereference one or the other, and
    // lastClickObject() both, without a test. Ask this before calling them.
    return clickableManager != nullptr && bulletObjectManager != nullptr;
}
int32_t GameMouseStepHost::clickableState() const {
    return clickableManager->state_;
}
void GameMouseStepHost::setClickableState(int32_t state) {
    clickableManager->state_ = state;
}
void GameMouseStepHost::setCurrentPosition(int32_t x, int32_t y) {
    clickableManager->currX_ = x;
    clickableManager->currY_ = y;
}
void GameMouseStepHost::setLastClickPosition(int32_t x, int32_t y) {
    clickableManager->lastClickX_ = x;
    clickableManager->lastClickY_ = y;
}
void GameMouseStepHost::setLastClickGroup(int32_t group, int32_t clickId) {
    clickableManager->setLastClickGroupID(group, clickId);
}
BulletObject* GameMouseStepHost::lastClickObject(int32_t group) {
    // Only the click id is remembered per group, and the object is looked up again on each call,
    // so no object pointer is held here between calls.
    return bulletObjectManager->findClickObject(group, clickableManager->getLastClickGroupID(group));
}
bool GameMouseStepHost::lastClickResetFlag() const {
    return clickableManager->lastClickReset_ != 0;
}
void GameMouseStepHost::clearLastClickResetFlag() {
    clickableManager->lastClickReset_ = 0;
}
void GameMouseStepHost::setCancelKick(int32_t kick) {
    clickableManager->cancelKick_ = kick;
}
void GameMouseStepHost::setDrag(int32_t drag) {
    clickableManager->drag_ = drag;
}

void GameMouseStepHost::rebuildClickGroups() {
    // Clearing has to come first: in the other order the groups just registered would be wiped.
    bulletObjectManager->clearClickObjects();
    bulletObjectManager->registerClickGroups();
}
BulletObject* GameMouseStepHost::hitTestMouse(int32_t x, int32_t y) {
    bulletObjectManager->hitTestMouse(x, y);
    // The hit test leaves its finding in mouseObject_, which is read straight after the call so
    // that it belongs to this position.
    return bulletObjectManager->mouseObject_;
}
BulletObject* GameMouseStepHost::findClickActionObject() {
    return bulletObjectManager->findClickActionObject();
}
bool GameMouseStepHost::isClickGroupDisabled(int32_t group) {
    return bulletObjectManager->isClickGroupDisabled(group) != 0;
}
void GameMouseStepHost::updateClickStates() {
    bulletObjectManager->updateClickStates();
}

namespace {

int32_t mouseBits(int32_t code) {
    return inputManager != nullptr ? inputManager->getMouseBits(code) : 0;
}

}  // namespace

// Position, wheel and buttons share one code space in getMouseBits(): 100, 101 and 102 are the
// axes and the wheel, and a button number is passed on unchanged. mouseButton(100) would therefore
// return the x position, so button codes must stay clear of these three.
int32_t GameMouseStepHost::mouseX() { return mouseBits(100); }
int32_t GameMouseStepHost::mouseY() { return mouseBits(101); }
int32_t GameMouseStepHost::mouseWheel() { return mouseBits(102); }
int32_t GameMouseStepHost::mouseButton(int32_t button) { return mouseBits(button); }
// The keyboard's game-history word of the key of the last of the first 64
// key-configuration entries bound to the click action (target 1, action 12).
int32_t GameMouseStepHost::configuredClickKey() {
    if (inputManager == nullptr || keyConfigManager == nullptr) {
        return 0;
    }
    constexpr size_t kClickEntries = 64;
    int32_t state = 0;
    for (size_t i = 0; i < kClickEntries; ++i) {
        // The target and action tables are read at every third element, the key table at each one:
        // entry 2 uses elements 6, 6 and 2. The last entry, 63, reads element 189, so the first
        // two tables need at least 190 elements and the key table 64.
        if (keyConfigManager->targetTable_[3 * i] == 1 &&
            keyConfigManager->actionTable_[3 * i] == 12) {
            // The loop does not stop at a match, so a later binding replaces an earlier one. With
            // entries 3 and 10 both bound, the word of entry 10's key is returned, even if it is 0
            // while entry 3's key is down.
            state = inputCode(keyConfigManager->keyTable_[i]);
        }
    }
    return state;
}
int32_t GameMouseStepHost::inputCode(int32_t code) {
    // The input manager can exist without a keyboard, so both are tested.
    if (inputManager == nullptr || inputManager->keyboard() == nullptr) {
        return 0;
    }
    // The configured key code is first translated to the device's own key code, which is what the
    // keyboard's history is indexed by.
    return inputManager->keyboard()->getGameScanBits(
        static_cast<uint32_t>(inputManager->getDikOfKeyCode(code)));
}

std::unique_ptr<MouseScriptFunction> GameMouseStepHost::createGlobalFunction(const char* name) {
    // The name is interned to an id for the object host. Its hook may be null, but the wrapper
    // returned is not, so the caller needs no null test before call().
    return std::make_unique<HookFunction>(objectHost().createGlobalFunction(NameId::intern(name)));
}

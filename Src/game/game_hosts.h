#pragma once
// The game's hosts: what the object model and the mouse step ask of the
// managers above them. Each call reads its manager's global pointer and
// answers like an absent manager (does nothing, or its rest value) while that
// manager does not exist. Main thread only.

#include <cstdint>
#include <memory>

#include "Src/game/mouse_step.h"
#include "Src/runtime/stage_step.h"

// The game's object host: the stage's, with what the input manager tells the
// click manager (its cursor setter acts only while a mouse device exists)
// and the role-playing state of the character and magic managers (a game
// at rest while they do not exist); each logic step advances the sprite
// particles.
class GameObjectHost final : public StageObjectHost {
public:
    bool mouseDeviceExists() const override;
    void touchCharacter(int32_t group, int32_t id) override;
    int32_t averagePartyLevel() override;
    double expRate() override;
    double moneyRate() override;
    void addExp(int32_t exp) override;
    void addMoney(uint32_t money) override;
    void updateMagic() override;
    void updateParticlesAndMeshes() override;
    ObjectImage* createCollisionView(float width, float height, float left, float top,
                                     float right, float bottom, NameId image) override;
};

// The mouse step's host: the clickable manager, the bullet-object manager's
// click operations, the input manager's mouse and keyboard (0 without an
// input manager), the key configuration's click bindings and the object
// host's script functions.
class GameMouseStepHost final : public MouseStepHost {
public:
    bool clickableExists() const override;
    int32_t clickableState() const override;
    void setClickableState(int32_t state) override;
    void setCurrentPosition(int32_t x, int32_t y) override;
    void setLastClickPosition(int32_t x, int32_t y) override;
    void setLastClickGroup(int32_t group, int32_t clickId) override;
    BulletObject* lastClickObject(int32_t group) override;
    bool lastClickResetFlag() const override;
    void clearLastClickResetFlag() override;
    void setCancelKick(int32_t kick) override;
    void setDrag(int32_t drag) override;

    void rebuildClickGroups() override;
    BulletObject* hitTestMouse(int32_t x, int32_t y) override;
    BulletObject* findClickActionObject() override;
    bool isClickGroupDisabled(int32_t group) override;
    void updateClickStates() override;

    int32_t mouseX() override;
    int32_t mouseY() override;
    int32_t mouseWheel() override;
    int32_t mouseButton(int32_t button) override;
    int32_t configuredClickKey() override;
    int32_t inputCode(int32_t code) override;

    std::unique_ptr<MouseScriptFunction> createGlobalFunction(const char* name) override;
};

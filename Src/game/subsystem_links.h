#pragma once
// The joins between the runtime's command targets and system-variable views
// and the managers of the subsystems above it, and the mouse step's host.
//
// installSubsystemLinks puts the adapter of every manager that exists into
// `commandTargets` and `systemVariableSources` (a control that is not
// installed is an absent manager); clearSubsystemLinks takes them out again.
// Each adapter still reads its manager's global pointer at every call and
// answers like an absent manager (does nothing, or 0) once it is released.
// Main thread only.

#include <cstdint>
#include <memory>

#include "Src/game/mouse_step.h"
#include "Src/render/frame_passes.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/runtime_services.h"
#include "Src/runtime/stage_step.h"
#include "Src/runtime/system_variable_sources.h"

// The `network` command's view of the network manager: the one request
// queue of its client (null while there is none).
class NetworkManagerLink final : public ScoreServerLink, public NetworkView {
public:
    NetworkRequestQueue* requestQueue() override;
    int32_t isOnline() const override;
    int32_t isPending() const override;
    int32_t isNetworkError() const override;
};

class InputManagerLink final : public InputControl, public InputView {
public:
    void setInputEnabled(int32_t on) override;
    void resetReplay() override;
    void clearKeyState() override;
    void saveKeyConfig() override;
    void clearKeyConfig() override;
    int32_t getMouseBits(int32_t code) const override;
    int32_t keyAssignCount() const override;
    int32_t getKeyAssign(int32_t index) const override;
};

// What the bullet-pattern runtime asks of the input manager
// (`waitdirectionkey`): the live history word of a direction key.
class GamePatternRuntimeServices final : public PatternRuntimeServices {
public:
    bool inputExists() const override;
    int32_t directionKeyState(DirectionKey key) override;
    int32_t decideKeyState() override;
};

class SoundObjectLink final : public SoundControl, public SoundView {
public:
    void pauseAll() override;
    void restartSound() override;
    void vanishSound() override;
    void clearBgm() override;
    int32_t addCategoryLevel(int32_t category, int32_t delta) override;
    int32_t categoryVolume(int32_t category) const override;
    int32_t getCategoryLevel(int32_t category) const override;
};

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

// The debug overlay's view of the debug screen (its entries drawn through
// its drawer) and of the sound objects; nothing and 0 without them.
class DebugOverlayLink final : public DebugOverlayView {
public:
    bool drawWatchList() override;
    uint32_t soundObjectCount() const override;
    uint32_t soundTrackCount() const override;
};

// The party's money for the `addmoney` command.
class PartyLink final : public PartyControl {
public:
    UInt128 money() const override;
    void setMoneyValue(const UInt128& money) override;
};

// The characters for the "_my..." system variables.
class CharacterLink final : public CharacterView {
public:
    CharacterRecord* getCharacterInfo(int32_t group, int32_t id) override;
    bool readStats(const CharacterRecord& record, CharacterStats& out) const override;
    int32_t selectedParty() const override;
};

// Installs the adapters of the managers that exist now; called again once
// more of them exist. Other targets and views stay as they are.
void installSubsystemLinks();
// Removes what installSubsystemLinks installed.
void clearSubsystemLinks();
// The score data and the replay manager are their own targets and views:
// their release steps take them out of every slot that holds them right
// before deleting them.
void takeOutScoreDataManager();
void takeOutReplayManager();

// The scene switch's item-template lookup: the "item" nodes labelled
// "ttc_item_01" and "ttc_item_02" of the current document (null where the
// document has none) become the bullet-object manager's item templates.
void findItemNodes();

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

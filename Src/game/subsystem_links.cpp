/*
 * Connects the subsystem managers to the interfaces that commands, system variables, object code
 * and the mouse step use to reach them. The forwarding links look up a global manager pointer on
 * each call and fall back to a neutral value when it is null, so a link can stay registered
 * without its manager. installSubsystemLinks enters links, and in places the managers themselves,
 * in shared slots, and the take-out and clear functions later empty only slots that still hold
 * those same pointers. The clickable part of the mouse step host works differently: it
 * dereferences its managers directly and relies on clickableExists having been asked first.
 */
#include "Src/game/subsystem_links.h"

#include <memory>

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/core/asset_requester.h"
#include "Src/game/debug_screen.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/objects/object_services.h"
#include "Src/progress/magic_manager.h"
#include "Src/progress/network_manager.h"
#include "Src/progress/rpg_state.h"
#include "Src/progress/score_data_manager.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/game_variable_tables.h"
#include "Src/runtime/stage_step.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/replay_manager.h"
#include "Src/runtime/sound_commands.h"
#include "Src/sound_input/sound_command_link.h"
#include "Src/sound_input/sound_object_manager.h"
#include "Src/sprites/mesh_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/sprite_particle.h"

// ---- Debug overlay ----

bool DebugOverlayLink::drawWatchList() {
    if (debugScreen == nullptr) {
        return false;
    }
    debugScreen->drawAll();
    // The flag is read after drawing, so the list is drawn in this call even when the answer is
    // true. False also covers a missing debug screen.
    return debugScreen->hide_ != 0;
}
uint32_t DebugOverlayLink::soundObjectCount() const {
    return soundObjectManager != nullptr ? static_cast<uint32_t>(soundObjectManager->objectCount())
                                         : 0;
}
uint32_t DebugOverlayLink::soundTrackCount() const {
    return soundObjectManager != nullptr ? static_cast<uint32_t>(soundObjectManager->trackCount())
                                         : 0;
}

// ---- Network manager ----

NetworkRequestQueue* NetworkManagerLink::requestQueue() {
    // Both the manager and its socket have to exist. The queue belongs to the socket, so the
    // caller neither owns the pointer nor may keep it beyond the socket's life.
    if (networkManager == nullptr || networkManager->socket_ == nullptr) {
        return nullptr;
    }
    return &networkManager->socket_->requestQueue();
}
int32_t NetworkManagerLink::isOnline() const {
    return networkManager != nullptr ? networkManager->isOnline() : 0;
}
int32_t NetworkManagerLink::isPending() const {
    return networkManager != nullptr ? networkManager->isPending() : 0;
}
// Without a manager this reads 0 just as isOnline and isPending do, so a 0 here does not prove
// that a connection exists.
int32_t NetworkManagerLink::isNetworkError() const {
    return networkManager != nullptr ? networkManager->isNetworkError() : 0;
}

// ---- Input manager ----

void InputManagerLink::setInputEnabled(int32_t on) {
    // Without an input manager the setting is dropped, not remembered for a manager made later.
    // The other actions of this link behave alike.
    if (inputManager != nullptr) {
        inputManager->inputEnabled_ = on;
    }
}
void InputManagerLink::resetReplay() {
    if (inputManager != nullptr) {
        inputManager->resetReplay();
    }
}
void InputManagerLink::clearKeyState() {
    if (inputManager != nullptr) {
        inputManager->clearKeyState();
    }
}
void InputManagerLink::saveKeyConfig() {
    if (inputManager != nullptr) {
        inputManager->saveKeyConfig();
    }
}
void InputManagerLink::clearKeyConfig() {
    if (inputManager != nullptr) {
        inputManager->clearKeyConfig();
    }
}
int32_t InputManagerLink::getMouseBits(int32_t code) const {
    return inputManager != nullptr ? inputManager->getMouseBits(code) : 0;
}
// The count is a compile-time constant, but it reads 0 without a manager so that a loop over the
// assignments has nothing to visit.
int32_t InputManagerLink::keyAssignCount() const {
    return inputManager != nullptr ? DInputManager::kKeyAssignCount : 0;
}
int32_t InputManagerLink::getKeyAssign(int32_t index) const {
    return inputManager != nullptr ? inputManager->getKeyAssign(index) : 0;
}

// Tells a missing mouse apart from a mouse whose bits happen to be 0, which getMouseBits alone
// cannot do.
bool GameObjectHost::mouseDeviceExists() const {
    return inputManager != nullptr && inputManager->mouse_ != nullptr;
}

// Made for the effect of the lookup itself; the record it returns is dropped.
void GameObjectHost::touchCharacter(int32_t group, int32_t id) {
    if (rpgCharacterInfoManager != nullptr) {
        rpgCharacterInfoManager->getCharacterInfo(group, id);
    }
}
int32_t GameObjectHost::averagePartyLevel() {
    return rpgCharacterInfoManager != nullptr ? rpgCharacterInfoManager->getAverageLevel() : 1;
}
// As a factor, 1.0 leaves a reward as it is: 120 stays 120, where a fallback of 0 would wipe it
// out. moneyRate follows the same rule.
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
// The amount goes to the party's common record, the same one PartyLink reads and writes, so both
// work on one balance.
void GameObjectHost::addMoney(uint32_t money) {
    if (rpgCharacterInfoManager != nullptr) {
        rpgCharacterInfoManager->getPartyCommonInfo().addMoneyValue(money);
    }
}
void GameObjectHost::updateMagic() {
    if (magicManager != nullptr) {
        magicManager->updateParty();
        magicManager->updateEnemy();
    }
}
// The two managers are tested separately, so particles still advance when there is no mesh
// manager, and the other way round.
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

// Without a manager the balance reads as zero and setMoneyValue drops its value, so a write
// followed by a read does not give the amount back.
UInt128 PartyLink::money() const {
    return rpgCharacterInfoManager != nullptr ? rpgCharacterInfoManager->getPartyCommonInfo().money()
                                              : UInt128{};
}
void PartyLink::setMoneyValue(const UInt128& money) {
    if (rpgCharacterInfoManager != nullptr) {
        rpgCharacterInfoManager->getPartyCommonInfo().setMoneyValue(money);
    }
}

CharacterRecord* CharacterLink::getCharacterInfo(int32_t group, int32_t id) {
    return rpgCharacterInfoManager != nullptr ? rpgCharacterInfoManager->getCharacterInfo(group, id)
                                              : nullptr;
}
// getCharacterInfo hands out records as the base type, so the concrete type has to be recovered
// here before its fields can be read. For a record of another type the result is false and out is
// left untouched.
bool CharacterLink::readStats(const CharacterRecord& record, CharacterStats& out) const {
    const auto* info = dynamic_cast<const RPGCharacterInfo*>(&record);
    if (info == nullptr) {
        return false;
    }
    // Starting from a fresh struct keeps old values of the caller out of any field that is not
    // assigned below.
    out = CharacterStats{};
    out.hp = info->hp_;
    out.hpBase = info->hpBase_;
    out.hpAccessory = info->hpAcs_;
    out.hpBuff = info->hpBuff_;
    out.mp = info->mp_;
    out.mpBase = info->mpBase_;
    out.mpAccessory = info->mpAcs_;
    out.mpBuff = info->mpBuff_;
    out.strBase = info->strBase_;
    out.strAccessory = info->strAcs_;
    out.strBuff = info->strBuff_;
    out.defBase = info->defBase_;
    out.defAccessory = info->defAcs_;
    out.defBuff = info->defBuff_;
    out.aglBase = info->aglBase_;
    out.aglAccessory = info->aglAcs_;
    out.aglBuff = info->aglBuff_;
    // Each speed part is converted on its own, so fractions are lost part by part: 1.5 and 1.5
    // become 1 and 1, which add up to 2 and not 3.
    out.speedBase = truncToInt32(info->speedBase_);
    out.speedAccessory = truncToInt32(info->speedAcs_);
    out.speedBuff = truncToInt32(info->speedBuff_);
    out.luck = info->lucky_;
    return true;
}
int32_t CharacterLink::selectedParty() const {
    return rpgCharacterInfoManager != nullptr ? rpgCharacterInfoManager->selectedPartyChara_ : 0;
}

bool GamePatternRuntimeServices::inputExists() const {
    return inputManager != nullptr;
}
// The enum value is itself the logical key number passed on, so renumbering DirectionKey would
// change which keys are read.
int32_t GamePatternRuntimeServices::directionKeyState(DirectionKey key) {
    return inputManager != nullptr ? inputManager->getKeyBits(static_cast<int32_t>(key)) : 0;
}
// Logical key 0 is the decide key.
int32_t GamePatternRuntimeServices::decideKeyState() {
    // The decide key reads as up while the game is paused. directionKeyState has no such test, so
    // direction keys are still reported then. A missing gameInfo counts as not paused.
    if (inputManager == nullptr || (gameInfo != nullptr && gameInfo->paused_ != 0)) {
        return 0;
    }
    return inputManager->getKeyBits(0);
}

// ---- Sound objects ----

void SoundObjectLink::pauseAll() {
    if (soundObjectManager != nullptr) {
        soundObjectManager->pauseAll();
    }
}
void SoundObjectLink::restartSound() {
    if (soundObjectManager != nullptr) {
        soundObjectManager->restartSound();
    }
}
void SoundObjectLink::vanishSound() {
    if (soundObjectManager != nullptr) {
        soundObjectManager->vanishSound();
    }
}
void SoundObjectLink::clearBgm() {
    if (soundObjectManager != nullptr) {
        soundObjectManager->clearBgm();
    }
}
// Answers with the manager's Db figure, not with the level that addCategoryLevel and
// getCategoryLevel work on.
int32_t SoundObjectLink::categoryVolume(int32_t category) const {
    return soundObjectManager != nullptr ? soundObjectManager->getCategoryDb(category) : 0;
}
int32_t SoundObjectLink::addCategoryLevel(int32_t category, int32_t delta) {
    return soundObjectManager != nullptr ? soundObjectManager->addCategoryLevel(category, delta)
                                         : 0;
}
int32_t SoundObjectLink::getCategoryLevel(int32_t category) const {
    return soundObjectManager != nullptr ? soundObjectManager->getCategoryLevel(category) : 0;
}

// ---- Installation ----

namespace {

// The shared slots hold the addresses of these members, so they have to outlive every use of the
// slots; that is why they sit in one process-wide instance.
struct Links {
    NetworkManagerLink network;
    InputManagerLink input;
    SoundObjectLink sound;
    PartyLink party;
    CharacterLink characters;
    // The sound commands' target, made for the sound-object manager that
    // exists at installation.
    std::unique_ptr<SoundCommandLink> soundCommands;
    GamePatternRuntimeServices runtime;
};

// Installing and clearing must get the same instance, because clearing recognises its own entries
// by address.
Links& links() {
    static Links instance;
    return instance;
}

}  // namespace

namespace {

// Registered as a function and evaluated at each request, so the name follows a change of document
// without a new installation. With no document it is empty.
std::string runningDocumentName() {
    return currentDocument != nullptr ? currentDocument->name_ : std::string();
}

}  // namespace

// Run this once the managers exist: one that is null now leaves its slots as they were, and
// creating it later changes nothing until this runs again.
void installSubsystemLinks() {
    Links& l = links();
    AssetRequester::setDocumentSource(&runningDocumentName);
    if (networkManager != nullptr) {
        commandTargets.network = &l.network;
        systemVariableSources.network = &l.network;
    }
    if (replayManager != nullptr) {
        // The manager is registered directly, with no link in between to test for null. Its slots
        // therefore have to be emptied by takeOutReplayManager before it is destroyed.
        commandTargets.replay = replayManager;
        systemVariableSources.replays = replayManager;
        gameStateServices.replay = &replayManager->stateView();
    }
    if (inputManager != nullptr) {
        commandTargets.input = &l.input;
        systemVariableSources.input = &l.input;
        // Set only when there is an input manager; otherwise the services already in place remain.
        setPatternRuntimeServices(&l.runtime);
    }
    if (soundObjectManager != nullptr) {
        commandTargets.sound = &l.sound;
        systemVariableSources.sound = &l.sound;
        // The link is bound to this one manager by reference, unlike the other links, which look
        // theirs up anew. On a repeated installation the assignment destroys the previous link, so
        // the target must be set again straight afterwards.
        l.soundCommands = std::make_unique<SoundCommandLink>(*soundObjectManager);
        setSoundCommandTarget(l.soundCommands.get());
    }
    if (scoreDataManager != nullptr) {
        // Registered directly like the replay manager, with takeOutScoreDataManager as the
        // counterpart.
        commandTargets.scores = scoreDataManager;
        systemVariableSources.scores = scoreDataManager;
        gameStateServices.scoreData = scoreDataManager;
    }
    if (rpgCharacterInfoManager != nullptr) {
        commandTargets.party = &l.party;
        systemVariableSources.characters = &l.characters;
    }
}

namespace {

// Empties a slot that still holds `mine`; a slot taken over by another
// target stays as it is.
template <class Slot, class Mine>
void clear(Slot*& slot, Mine* mine) {
    // The comparison is what makes clearing late or twice harmless to others: if a slot has since
    // been given to target B, clearing target A leaves B in place.
    if (slot == mine) {
        slot = nullptr;
    }
}

}  // namespace

// Call this while the global pointer is still set, since the slots are compared with it; once it
// is null, nothing is emptied.
void takeOutScoreDataManager() {
    if (scoreDataManager != nullptr) {
        // One manager serves three interfaces, and an object with several bases can have a
        // different address for each. The casts yield the pointer in the form each slot stores.
        clear(commandTargets.scores, static_cast<ScoreDataControl*>(scoreDataManager));
        clear(systemVariableSources.scores, static_cast<ScoreRecordView*>(scoreDataManager));
        clear(gameStateServices.scoreData, static_cast<ScoreDataHooks*>(scoreDataManager));
    }
}

void takeOutReplayManager() {
    if (replayManager != nullptr) {
        clear(commandTargets.replay, static_cast<ReplayControl*>(replayManager));
        clear(systemVariableSources.replays, static_cast<ReplayRecordView*>(replayManager));
        // The view is fetched from the manager again for the comparison, so the manager must still
        // be alive at this point.
        clear(gameStateServices.replay, &replayManager->stateView());
    }
}

// Needs no managers, because the links it compares with are static. The score and replay slots are
// not touched here; they have their own take-out functions.
void clearSubsystemLinks() {
    Links& l = links();
    AssetRequester::setDocumentSource(nullptr);
    clear(commandTargets.network, static_cast<ScoreServerLink*>(&l.network));
    clear(commandTargets.input, static_cast<InputControl*>(&l.input));
    clear(systemVariableSources.input, static_cast<InputView*>(&l.input));
    clear(commandTargets.sound, static_cast<SoundControl*>(&l.sound));
    clear(commandTargets.party, static_cast<PartyControl*>(&l.party));
    clear(systemVariableSources.characters, static_cast<CharacterView*>(&l.characters));
    clear(systemVariableSources.network, static_cast<NetworkView*>(&l.network));
    clear(systemVariableSources.sound, static_cast<SoundView*>(&l.sound));
    // The target is withdrawn before the reset below destroys the object, so it never points at a
    // freed link. A target set by someone else stays.
    if (l.soundCommands && soundCommandTarget() == l.soundCommands.get()) {
        setSoundCommandTarget(nullptr);
    }
    l.soundCommands.reset();
    // Compared by address, so services installed later by other code remain in force.
    if (&patternRuntimeServices() == &l.runtime) {
        setPatternRuntimeServices(nullptr);
    }
}

// ---- Mouse step host ----

namespace {

// A script function handle of the object host; an unbound one (no script
// runtime) does nothing when called.
class HookFunction final : public MouseScriptFunction {
public:
    // Takes ownership of the raw pointer and deletes it together with this handle; null is
    // accepted and makes call do nothing.
    explicit HookFunction(ScriptHook* hook) : hook_(hook) {}
    void call(int32_t argument) override {
        if (hook_ != nullptr) {
            // callWith takes its arguments as an array, so the single number is wrapped in an
            // array of length 1.
            const ScriptArg args[] = {argument};
            hook_->callWith(args);
        }
    }

private:
    std::unique_ptr<ScriptHook> hook_;
};

}  // namespace

// Asks for both managers because the clickable and click-group methods below dereference them
// without a test. A caller must have had true from here before using those methods.
bool GameMouseStepHost::clickableExists() const {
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
    // Resolved in two stages on each call: the group gives the click id last stored for it, and
    // group and id together give the object. The answer therefore follows the click-object table
    // as it stands now.
    return bulletObjectManager->findClickObject(group, clickableManager->getLastClickGroupID(group));
}
// Reading does not consume the flag; it stays set until clearLastClickResetFlag is called.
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
    // Registration comes after clearing, so the tables hold no entries left from the step before.
    bulletObjectManager->clearClickObjects();
    bulletObjectManager->registerClickGroups();
}
BulletObject* GameMouseStepHost::hitTestMouse(int32_t x, int32_t y) {
    // The hit test leaves its result in mouseObject_ instead of returning it, so the field is read
    // straight after the call.
    bulletObjectManager->hitTestMouse(x, y);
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

// Buttons and axes share one code space: a button goes in under its own number, an axis as 100 to
// 102. What comes back for an axis is a plain value, so the history-bit helpers do not apply to
// it.
int32_t mouseBits(int32_t code) {
    return inputManager != nullptr ? inputManager->getMouseBits(code) : 0;
}

}  // namespace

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
        // The target and action tables are read at every third element, the key table at every
        // one: entry 5 is found at index 15 in the first two and at index 5 in the third.
        if (keyConfigManager->targetTable_[3 * i] == 1 &&
            keyConfigManager->actionTable_[3 * i] == 12) {
            // A later match replaces an earlier one even when its key is up: if entries 3 and 7
            // both match, the state of entry 7 is returned, although the key of entry 3 may be
            // held.
            state = inputCode(keyConfigManager->keyTable_[i]);
        }
    }
    return state;
}
int32_t GameMouseStepHost::inputCode(int32_t code) {
    if (inputManager == nullptr || inputManager->keyboard() == nullptr) {
        return 0;
    }
    // The code is translated to a keyboard scan code first, because the history is looked up by
    // scan code and not by the game's key code.
    return inputManager->keyboard()->getGameScanBits(
        static_cast<uint32_t>(inputManager->getDikOfKeyCode(code)));
}

std::unique_ptr<MouseScriptFunction> GameMouseStepHost::createGlobalFunction(const char* name) {
    // The hook moves straight into a HookFunction that owns it. A null hook still yields a handle,
    // so the caller can call the result without a test.
    return std::make_unique<HookFunction>(objectHost().createGlobalFunction(NameId::intern(name)));
}

// ---- Scene switch ----

void findItemNodes() {
    // Supplies the two globals to the overload that takes them as references, which is why both
    // have to be non-null before the call.
    if (bulletObjectManager == nullptr || currentDocument == nullptr) {
        return;
    }
    ::findItemNodes(*bulletObjectManager, *currentDocument);
}

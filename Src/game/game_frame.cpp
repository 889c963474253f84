/*
 * Carries out the steps of a frame, and answers the questions asked around them, by forwarding to
 * managers held in global pointers. Many methods test their pointer and do nothing or return a
 * rest value without the manager. Others dereference it directly, so they may run only after
 * objectManagerExists(), gameStateExists() or soundManagerExists() has answered true. Nothing is
 * cached here: a manager created or removed between two calls is noticed by the next one.
 */
#include "Src/game/game_services.h"

#include <mutex>

#include "Src/bulletml/xml_manager.h"
#include "Src/core/fatal.h"
#include "Src/core/frame_counter.h"
#include "Src/game/scene_switch.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_var_names.h"
#include "Src/runtime/step_state_hash.h"
#include "Src/script/xtal_manager.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/replay_manager.h"
#include "Src/sound_input/sound_object_manager.h"
#include "Src/sprites/mesh_manager.h"
#include "platform/os/hash_trace.h"

// ---- The frame ----

bool GameServices::frameDevicesReady() const {
    // The device is tested apart from its owner, since d3dObject can exist while hasDevice() is
    // false.
    return d3dObject != nullptr && d3dObject->hasDevice() && inputManager != nullptr;
}
bool GameServices::objectManagerExists() const {
    return bulletObjectManager != nullptr;
}
void GameServices::clearEnemyQueryCache() {
    // Needs objectManagerExists(), as do execBullet(), execCollision() and
    // recordPlayerStepStart(): none of them tests the pointer.
    bulletObjectManager->beginLogicStep();
}
void GameServices::kickLoaders() {
    if (xmlManagerManager != nullptr) {
        xmlManagerManager->kickLoaders();
    }
}
bool GameServices::sceneSwitchPending() {
    return xmlManagerManager != nullptr && xmlManagerManager->testSceneSwitch();
}
void GameServices::switchScene() {
    // The leading :: selects the free function; without it this method would call itself without
    // end.
    const HRESULT hr = ::switchScene();
    if (FAILED(hr)) {
        // A failed switch ends in fatalStop() and is not reported to the caller, as the method
        // returns nothing.
        fatalStop();
    }
}
void GameServices::execBullet() { bulletObjectManager->execBullet(); }
void GameServices::execCollision() { bulletObjectManager->execCollision(); }
void GameServices::afterLogicStep() {
    // The per-step trace of a running stage (MAROVIN_HASH_TRACE). A paused
    // step is no step of the stage: nothing of the stage moves in it and a
    // recording keeps no keys of it, so a stage paused while recorded and its
    // playback count the same steps.
    if (gamePaused()) {
        return;
    }
    // The order matters: noteLogicStep() runs before the trace setting is asked, so the step is
    // noted with tracing off as well. Testing the setting first would make the replay manager's
    // step notes depend on it.
    if (replayManager == nullptr || !replayManager->noteLogicStep() || !platform::os::hashTraceEnabled()) {
        return;
    }
    // Object ids are left out of the hash. Without an object manager the line is still written,
    // with 0 for the objects' part.
    const uint64_t objects =
        bulletObjectManager != nullptr ? bulletObjectManager->stateHash(BulletObjectManager::Ids::Omitted) : 0;
    platform::os::writeHashTrace(replayManager->stageNumber(), replayManager->stageStep(),
                                 stepStateHash(objects, gameInfo, gameInfo2));
}
void GameServices::mouseStep() { mouseStep_.run(); }
void GameServices::markMeshRedrawNeeded() {
    if (meshManager != nullptr) {
        meshManager->setRebuild();
    }
}

void GameServices::applyPauseToggle() {
    if (gameInfo != nullptr) {
        gameInfo->applyPauseToggle();
    }
}
bool GameServices::gameStateExists() const {
    return gameInfo != nullptr;
}
bool GameServices::gamePaused() const {
    return gameInfo != nullptr && gameInfo->paused_ != 0;
}
bool GameServices::playerMovementEnabled() const {
    // Unlike the neighbouring flags, this one answers true without a game state, so a missing
    // gameInfo does not block movement.
    return gameInfo == nullptr || gameInfo->playerMoveEnabled_ != 0;
}
bool GameServices::cutinOrInterruptMode() const {
    return gameInfo != nullptr && (gameInfo->cutinMode_ != 0 || gameInfo->interruptIconMode_ != 0);
}
bool GameServices::replayStageActive() const {
    return replayManager != nullptr && replayManager->isActive();
}
bool GameServices::gameInPlay() const {
    return gameInfo != nullptr && gameInfo->inPlay_ != 0;
}
void GameServices::countPlayFrame() {
    // Needs gameStateExists(), like decayPRate() and stepSupporterFrame() below.
    gameInfo->countPlayFrame();
}
void GameServices::decayPRate() {
    gameInfo->decayPRate();
}
void GameServices::stepSupporterFrame() {
    gameInfo->stepSupporterFrame();
}

std::optional<std::pair<float, float>> GameServices::playerCentre() const {
    // The manager can exist without a player, so both are tested; an empty result keeps "no
    // player" apart from a player at (0, 0).
    if (bulletObjectManager == nullptr || bulletObjectManager->player_ == nullptr) {
        return std::nullopt;
    }
    return std::pair{static_cast<float>(bulletObjectManager->getPlayerCx()),
                     static_cast<float>(bulletObjectManager->getPlayerCy())};
}

void GameServices::recordPlayerStepStart() { bulletObjectManager->recordPlayerStepStart(); }

std::optional<double> GameServices::globalDifficulty() const {
    if (gameInfo == nullptr) {
        // Empty means no game state, which a caller can tell from a stored difficulty of 0.
        return std::nullopt;
    }
    return gameInfo->getGlobalVarById(game_var::difficulty);
}

void GameServices::dumpGameVariables() {
    if (gameInfo != nullptr) {
        gameInfo->dumpVars();
    }
}
void GameServices::lightScriptCollection() {
    if (xtalManager != nullptr) {
        xtalManager->collectLight();
    }
}
bool GameServices::soundManagerExists() const {
    return soundObjectManager != nullptr;
}
void GameServices::updateSound() {
    // One hold of the sound lock for the whole step: the archive worker's
    // loads wait for it.
    std::lock_guard lock(soundObjectManager->mutex());
    if (frameCounter != nullptr) {
        frameCounter->profileBegin("SoundDecode");
    }
    soundObjectManager->update();
    if (frameCounter != nullptr) {
        frameCounter->profileEnd("SoundDecode");
    }
    // Runs after the profile section has closed, so its time is not counted as "SoundDecode", but
    // still under the lock, so that no load that takes this lock can come between update() and
    // sweep().
    soundObjectManager->sweep();
}
void GameServices::render() {
    if (d3dObject != nullptr) {
        d3dObject->render();
    }
}
void GameServices::present() {
    if (d3dObject != nullptr) {
        d3dObject->present();
    }
}
void GameServices::updateWithoutDraw() {
    if (d3dObject != nullptr) {
        d3dObject->updateWithoutDraw();
    }
}
void GameServices::updateInput() {
    if (inputManager != nullptr) {
        inputManager->update();
    }
}

// ---- Window procedure ----

void GameServices::pauseAllSound() {
    if (soundObjectManager != nullptr) {
        soundObjectManager->pauseAll();
    }
}
void GameServices::restartSound() {
    if (soundObjectManager != nullptr) {
        soundObjectManager->restartSound();
    }
}

// ---- Frame clock environment ----

bool GameServices::replayExists() const {
    return replayManager != nullptr;
}
bool GameServices::replayActive() const {
    // Same test as replayStageActive(), here for the frame clock; a change to the meaning of
    // "active" has to be made in both.
    return replayManager != nullptr && replayManager->isActive();
}
bool GameServices::replayPlayingBack() const {
    return replayManager != nullptr && replayManager->isPlayingBack();
}
int32_t GameServices::replaySpeed() const {
    // Without a replay manager the factor is 1, not 0, so a caller that multiplies or divides by
    // it is left unaffected.
    return replayManager != nullptr ? replayManager->speedFactor_ : 1;
}

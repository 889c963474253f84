#include "Src/game_services.h"

#include "Src/core/release_order.h"
#include "Src/progress/network_manager.h"
#include "Src/progress/score_data_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/script/xtal_manager.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/replay_manager.h"
#include "Src/sound_input/sound_object_manager.h"
#include "shared/system_info.h"

namespace {

template <class T>
void deleteSingleton(T*& pointer) {
    delete pointer;
    pointer = nullptr;
}

}  // namespace

GameServices::GameServices() {
    // The managers of the built subsystems release themselves at their steps;
    // WIRE: the others register theirs with setReleaseStep (ReleaseStep::...).
    setReleaseStep(ReleaseStep::DSoundObjectManager, [] { deleteSingleton(soundObjectManager); });
    setReleaseStep(ReleaseStep::D3DObject, [] { deleteSingleton(d3dObject); });
    setReleaseStep(ReleaseStep::DInputManager, [] { deleteSingleton(inputManager); });
    setReleaseStep(ReleaseStep::NetworkManager, [] { deleteSingleton(networkManager); });
    setReleaseStep(ReleaseStep::ScoreDataManager, [] { deleteSingleton(scoreDataManager); });
    setReleaseStep(ReleaseStep::NewReplayManager, [] { deleteSingleton(replayManager); });
    setReleaseStep(ReleaseStep::XtalManager, [] { deleteSingleton(xtalManager); });
}

// ---- Start-up ----

void GameServices::registerSystemVariables() {
    // WIRE: registerSystemVariables() of the documents subsystem.
}

void GameServices::createGameState() {
    // WIRE: gameInfo = new GameInfo(); gameInfo2 = new GameInfo2();
}

void GameServices::createScoreData() { scoreDataManager = new ScoreDataManager(); }

void GameServices::initGameState() {
    // WIRE: gameInfo->init(); gameInfo->reset();
    //       gameInfo->setGlobalVar("difficulty", systemInfo->difficulty_);
    //       GameInfo2 start-of-play values, the four digit updates, reset().
}

void GameServices::loadScoreData() {
    scoreDataManager->readScoreFile();
    scoreDataManager->loadCache();
}

void GameServices::createScriptManager() {
    xtalManager = new XtalManager();
    xtalManager->initialize();
}

void GameServices::createArchiveManager() {
    // WIRE: archiveManager = new ArchiveManager();
}

void GameServices::createDocumentLoaders() {
    // WIRE: xmlManagerManager = new XMLManagerManager();
}

void GameServices::readGameConfiguration() {
    // WIRE: parse "init.xml" on the active loader (background flag 0); the
    // game-configuration reader fills SystemInfo and queues the first scene.
    // Until it is read, the settings dialog is asked for as the game's own
    // configuration does.
    systemInfo->showDialog_ = 1;
}

void GameServices::packLooseFolders() {
    // WIRE: the packers of loose "texture" (compressed), "mesh", "bm" when
    // imgArchive_ is on, and "sound" when soundArchive_ is on.
}

HRESULT GameServices::initGame(bool colour16, bool verticalSync) {
    // WIRE: prefill the pools (sprites ... meshes) before the device.
    const HRESULT hr = d3dObject->createDevice(colour16 ? 1 : 0, verticalSync ? 1 : 0);
    if (FAILED(hr)) {
        return hr;
    }
    inputManager = new DInputManager();
    inputManager->init();
    replayManager = new NewReplayManager();
    replayManager->init();
    soundObjectManager = new DSoundObjectManager();
    soundObjectManager->setCategoryDb(1, systemInfo->bgmVolume_);
    soundObjectManager->setCategoryDb(0, systemInfo->seVolume_);
    soundObjectManager->setCategoryDb(2, systemInfo->voiceVolume_);
    // WIRE: TextureManager and the three sprite managers come before the clock.
    frameCounter = new FrameCounter();
    frameCounter->setEnvironment(this);
    // WIRE: BulletObjectManager and the managers after it, the database, the
    // script interface, render state, font and render targets.
    return S_OK;
}

// ---- Score-server client ----

void GameServices::createNetworkManager() { networkManager = new NetworkManager(); }
bool GameServices::networkManagerExists() const { return networkManager != nullptr; }
bool GameServices::networkConnected() const {
    return networkManager != nullptr && networkManager->connected_ != 0;
}
void GameServices::setNetworkConnected(bool connected) {
    if (networkManager != nullptr) {
        networkManager->connected_ = connected ? 1 : 0;
    }
}
void GameServices::startNetworkClient(const std::string& host, uint16_t port) {
    if (networkManager != nullptr) {
        networkManager->start(host, port);
    }
}
void GameServices::updateScoreName() {
    if (scoreDataManager != nullptr) {
        scoreDataManager->updateScoreName();
    }
}
void GameServices::queueNetworkRequest(int32_t code) {
    if (networkManager != nullptr && networkManager->socket_ != nullptr) {
        networkManager->socket_->queueRequest(code);
    }
}
void GameServices::wakeNetworkClient() {
    if (networkManager != nullptr && networkManager->socket_ != nullptr) {
        networkManager->socket_->wake();
    }
}
std::optional<int32_t> GameServices::networkClientState() const {
    if (networkManager == nullptr || networkManager->socket_ == nullptr) {
        return std::nullopt;
    }
    return networkManager->socket_->state();
}
bool GameServices::newerVersionAvailable() const {
    return networkManager != nullptr && networkManager->socket_ != nullptr &&
           networkManager->socket_->updateAvailable();
}
int32_t GameServices::downloadPatch() { return ::downloadPatch(); }
void GameServices::stopNetworkClient() {
    if (networkManager != nullptr && networkManager->socket_ != nullptr) {
        networkManager->socket_->stop();
    }
}

// ---- Direct3D object ----

HRESULT GameServices::initDirect3D() {
    d3dObject = new D3DObject();
    return d3dObject->initDirect3D();
}
bool GameServices::direct3DExists() const { return d3dObject != nullptr; }
bool GameServices::direct3DWindowed() const {
    return d3dObject == nullptr || d3dObject->windowed_ != 0;
}
void GameServices::toggleWindowed() {
    if (d3dObject != nullptr) {
        d3dObject->toggleWindowed();
    }
}
void GameServices::resetDevice() {
    if (d3dObject != nullptr) {
        d3dObject->reset(0);
    }
}
std::vector<DisplayModeEntry> GameServices::displayModes(bool fullScreen) const {
    if (d3dObject == nullptr) {
        return {};
    }
    return d3dObject->modeList(fullScreen ? 0 : 1);
}

// ---- The frame ----

bool GameServices::frameDevicesReady() const {
    return d3dObject != nullptr && d3dObject->hasDevice() && inputManager != nullptr;
}
bool GameServices::objectManagerExists() const {
    // WIRE: bulletObjectManager != nullptr (and clearEnemyQueryCache, the
    // loader kicks, sceneSwitchPending/switchScene, the game-state steps of
    // stepGameClock, playerCentre, mouseStep, execBullet, execCollision,
    // markMeshRedrawNeeded, globalDifficulty and dumpGameVariables).
    return true;
}
void GameServices::lightScriptCollection() {
    if (xtalManager != nullptr) {
        xtalManager->collectLight();
    }
}
bool GameServices::soundManagerExists() const { return soundObjectManager != nullptr; }
void GameServices::updateSound() {
    if (frameCounter != nullptr) {
        frameCounter->profileBegin("SoundDecode");
    }
    soundObjectManager->update();
    if (frameCounter != nullptr) {
        frameCounter->profileEnd("SoundDecode");
    }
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

// ---- Release and crash report ----

void GameServices::saveRunningReplay(bool afterCrash) {
    if (replayManager == nullptr || replayManager->isPlayingBack()) {
        return;
    }
    if (afterCrash) {
        if (replayManager->stageActive_) {
            replayManager->stageActive_ = false;
            replayManager->recordStage();
        }
        if (replayManager->mode_ == NewReplayManager::kModeRecordingFinished) {
            replayManager->mode_ = 0;
        }
    } else {
        replayManager->endReplay();
    }
    replayManager->commitReplay(replayManager->findFreeSlot());
}

// ---- Frame clock environment ----

bool GameServices::replayExists() const { return replayManager != nullptr; }
bool GameServices::replayActive() const {
    return replayManager != nullptr && replayManager->isActive();
}
bool GameServices::replayPlayingBack() const {
    return replayManager != nullptr && replayManager->isPlayingBack();
}
int32_t GameServices::replaySpeed() const {
    return replayManager != nullptr ? replayManager->speed_ : 1;
}

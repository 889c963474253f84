#include "Src/game/game_managers.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/main_thread_tasks.h"
#include "Src/bulletml/xml_handler.h"
#include "Src/core/archive_manager.h"
#include "Src/core/asset_requester.h"
#include "Src/progress/network_manager.h"
#include "Src/progress/rpg_state.h"
#include "Src/progress/score_data_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/render/frame_passes.h"
#include "Src/render/water.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/particle_commands.h"
#include "Src/runtime/runtime_services.h"
#include "Src/runtime/sound_commands.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/sound_input/dsound_object.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/replay_manager.h"
#include "Src/sound_input/sound_decoder.h"
#include "Src/sound_input/sound_object_manager.h"
#include "Src/sprites/bm_effect.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/mesh_manager.h"
#include "Src/sprites/particle_manager.h"
#include "Src/sprites/sprite_manager.h"

// ---- Command targets and views ----

namespace {

// The document being run, and where in it when a pattern command runs or
// the document's resources are loaded ahead.
std::string runningDocumentName() {
    if (currentDocument == nullptr) {
        return {};
    }
    const ExBulletML_Runtime* runtime = ExBulletML_Runtime::executing();
    const BulletML_Node* node =
        runtime != nullptr ? runtime->node_ : BulletML_Node_Manager::nodeBeingPreloaded();
    if (node != nullptr && node->line_ != 0) {
        return documentLocation(currentDocument->name_, node->line_, node->column_);
    }
    return currentDocument->name_;
}

// Empties a slot that still holds `mine`.
template <class Slot, class Mine>
void clear(Slot*& slot, Mine* mine) {
    if (slot == mine) {
        slot = nullptr;
    }
}

}  // namespace

void installManagerTargets() {
    AssetRequester::setDocumentSource(&runningDocumentName);
    if (networkManager != nullptr) {
        commandTargets.network = networkManager;
        systemVariableSources.network = networkManager;
    }
    if (replayManager != nullptr) {
        commandTargets.replay = replayManager;
        systemVariableSources.replays = replayManager;
        gameStateServices.replay = &replayManager->stateView();
    }
    if (inputManager != nullptr) {
        commandTargets.input = inputManager;
        systemVariableSources.input = inputManager;
        setPatternRuntimeServices(inputManager);
    }
    if (soundObjectManager != nullptr) {
        commandTargets.sound = soundObjectManager;
        systemVariableSources.sound = soundObjectManager;
        setSoundCommandTarget(soundObjectManager);
    }
    if (scoreDataManager != nullptr) {
        commandTargets.scores = scoreDataManager;
        systemVariableSources.scores = scoreDataManager;
        gameStateServices.scoreData = scoreDataManager;
    }
    if (rpgCharacterInfoManager != nullptr) {
        commandTargets.party = rpgCharacterInfoManager;
        systemVariableSources.characters = rpgCharacterInfoManager;
    }
}

void takeOutNetworkManager() {
    if (networkManager != nullptr) {
        clear(commandTargets.network, static_cast<ScoreServerLink*>(networkManager));
        clear(systemVariableSources.network, static_cast<NetworkView*>(networkManager));
    }
}

void takeOutInputManager() {
    if (inputManager != nullptr) {
        clear(commandTargets.input, static_cast<InputControl*>(inputManager));
        clear(systemVariableSources.input, static_cast<InputView*>(inputManager));
        if (&patternRuntimeServices() == static_cast<PatternRuntimeServices*>(inputManager)) {
            setPatternRuntimeServices(nullptr);
        }
    }
}

void takeOutSoundObjectManager() {
    if (soundObjectManager != nullptr) {
        clear(commandTargets.sound, static_cast<SoundControl*>(soundObjectManager));
        clear(systemVariableSources.sound, static_cast<SoundView*>(soundObjectManager));
        if (soundCommandTarget() == static_cast<SoundCommandTarget*>(soundObjectManager)) {
            setSoundCommandTarget(nullptr);
        }
    }
}

void takeOutScoreDataManager() {
    if (scoreDataManager != nullptr) {
        clear(commandTargets.scores, static_cast<ScoreDataControl*>(scoreDataManager));
        clear(systemVariableSources.scores, static_cast<ScoreRecordView*>(scoreDataManager));
        clear(gameStateServices.scoreData, static_cast<ScoreDataHooks*>(scoreDataManager));
    }
}

void takeOutReplayManager() {
    if (replayManager != nullptr) {
        clear(commandTargets.replay, static_cast<ReplayControl*>(replayManager));
        clear(systemVariableSources.replays, static_cast<ReplayRecordView*>(replayManager));
        clear(gameStateServices.replay, &replayManager->stateView());
    }
}

void takeOutCharacterManager() {
    if (rpgCharacterInfoManager != nullptr) {
        clear(commandTargets.party, static_cast<PartyControl*>(rpgCharacterInfoManager));
        clear(systemVariableSources.characters, static_cast<CharacterView*>(rpgCharacterInfoManager));
    }
}

void takeOutManagerTargets() {
    AssetRequester::setDocumentSource(nullptr);
    takeOutNetworkManager();
    takeOutInputManager();
    takeOutSoundObjectManager();
    takeOutScoreDataManager();
    takeOutReplayManager();
    takeOutCharacterManager();
}

// ---- Frame passes and device reset ----

namespace {

// A manager's two steps of a device reset (empty functions remove them).
void setResetPair(ResetStep lost, ResetStep restored, std::function<void()> onLost,
                  std::function<void()> onRestored) {
    if (d3dObject != nullptr) {
        d3dObject->resetHooks_[static_cast<size_t>(lost)] = std::move(onLost);
        d3dObject->resetHooks_[static_cast<size_t>(restored)] = std::move(onRestored);
    }
}

}  // namespace

// The mesh manager's shared buffers leave and return with a device reset.
void setMeshResetSteps(bool on) {
    if (on) {
        setResetPair(ResetStep::MeshBuffersRelease, ResetStep::MeshBuffersCreate,
                     [] { meshManager->releaseBuffers(); }, [] { meshManager->createBuffers(); });
    } else {
        setResetPair(ResetStep::MeshBuffersRelease, ResetStep::MeshBuffersCreate, nullptr, nullptr);
    }
}

// The sprite and laser buffers leave and return with a device reset.
void setDeviceResetSteps(bool on) {
    if (d3dObject == nullptr) {
        return;
    }
    auto step = [](ResetStep s) -> std::function<void()>& {
        return d3dObject->resetHooks_[static_cast<size_t>(s)];
    };
    if (!on) {
        for (const ResetStep s : {ResetStep::SpriteBuffersRelease, ResetStep::SpriteBuffersCreate,
                                  ResetStep::LaserBuffersRelease, ResetStep::LaserBuffersCreate}) {
            step(s) = nullptr;
        }
        return;
    }
    step(ResetStep::SpriteBuffersRelease) = [] { spriteManagerManager->releaseBuffers(); };
    step(ResetStep::SpriteBuffersCreate) = [] { spriteManagerManager->createBuffers(); };
    step(ResetStep::LaserBuffersRelease) = [] {
        if (laserSpriteManagerManager != nullptr) {
            laserSpriteManagerManager->releaseBuffers();
        }
    };
    step(ResetStep::LaserBuffersCreate) = [] {
        if (laserSpriteManagerManager != nullptr) {
            laserSpriteManagerManager->createBuffers();
        }
    };
}

namespace {

// Makes a manager that a frame pass draws and whose device buffers leave
// and return around a device reset, or undoes all of that.
template <class T, class View>
void installPassManager(bool on, T*& manager, View*& view, ResetStep lost, ResetStep restored,
                        std::function<void()> onLost, std::function<void()> onRestored) {
    if (on) {
        manager = new T();
        view = manager;
        setResetPair(lost, restored, std::move(onLost), std::move(onRestored));
        return;
    }
    setResetPair(lost, restored, nullptr, nullptr);
    view = nullptr;
    deleteSingleton(manager);
}

}  // namespace

// The screen particles, also the particle commands' target.
void installParticleManager(bool on) {
    installPassManager(
        on, particleManager, framePasses.particles, ResetStep::ParticleBuffersRelease,
        ResetStep::ParticleBuffersCreate, [] { particleManager->releaseBuffers(); },
        [] { particleManager->createBuffers(); });
    setParticleCommandTarget(particleManager);
}

// The water surfaces.
void installWaterManager(bool on) {
    installPassManager(on, waterManager, framePasses.water, ResetStep::WaterLost,
                       ResetStep::WaterReset, [] { waterManager->onLostDevice(); },
                       [] { waterManager->onResetDevice(); });
}

// Makes the particle-effect manager on the device and hooks it into the
// frame passes and the device reset (effects let go of the device first and
// come back last), or undoes that: all effects destroyed, the manager's
// reference released.
void installEffectManager(bool on) {
    if (on) {
        bmManager = new BMManager(d3dDevice);
        framePasses.effects = &bmPassView();
        setResetPair(ResetStep::EffectMiddlewareLost, ResetStep::EffectMiddlewareRestore,
                     [] { bmManager->onDeviceLost(); }, [] { bmManager->onDeviceRestored(); });
        return;
    }
    if (bmManager == nullptr) {
        return;
    }
    setResetPair(ResetStep::EffectMiddlewareLost, ResetStep::EffectMiddlewareRestore, nullptr,
                 nullptr);
    framePasses.effects = nullptr;
    bmManager->destroyAllEffects();
    std::exchange(bmManager, nullptr)->release();
}

// Guards soundObjectManager's existence for the archive worker: a worker
// load runs to its end before the manager can go, and none starts after.
std::mutex soundManagerLifetime;

namespace {

// What the archive worker and the document preloader load ahead.
class GamePreloadTarget final : public ArchivePreloadTarget {
public:
    // Worker thread: the batch of the image is made (its texture loaded) and
    // hidden on the main thread, which owns the batches.
    void preloadImage(const std::string& name) override {
        runOnMainThread([name] { prepareSpriteBatch(name); });
    }
    // Worker thread: one holder object per load, bound to the raw entry's
    // track; the holder vanishes in the next frame, the track stays cached.
    void preloadSound(const std::string& name) override {
        std::lock_guard lifetime(soundManagerLifetime);
        if (soundObjectManager == nullptr) {
            return;
        }
        std::lock_guard lock(soundObjectManager->mutex());
        if (DSoundObject* holder = soundObjectManager->createObject()) {
            soundObjectManager->loadSound(name, kSoundTypeRaw, holder);
        }
    }
};

}  // namespace

ArchivePreloadTarget& preloadTarget() {
    static GamePreloadTarget target;
    return target;
}

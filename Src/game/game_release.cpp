#include "Src/game/game_services.h"

#include <cstdio>
#include <mutex>

#include "Src/bulletml/document_services.h"
#include "Src/bulletml/xml_manager.h"
#include "Src/core/archive_manager.h"
#include "Src/core/frame_counter.h"
#include "Src/core/manager_gate.h"
#include "Src/core/release_order.h"
#include "Src/core/shared_data_manager.h"
#include "Src/game/debug_screen.h"
#include "Src/game/game_managers.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/objects/int_laser_object_manager.h"
#include "Src/objects/selectable_object.h"
#include "Src/progress/magic_manager.h"
#include "Src/progress/network_manager.h"
#include "Src/progress/rpg_save_manager.h"
#include "Src/progress/rpg_state.h"
#include "Src/progress/score_data_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/render/effect.h"
#include "Src/render/frame_passes.h"
#include "Src/render/texture.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_state_lifecycle.h"
#include "Src/runtime/image_commands.h"
#include "Src/runtime/scene_commands.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/script/script_rpg_classes.h"
#include "Src/script/xtal_manager.h"
#include "Src/sound_input/dsound_object.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/key_config.h"
#include "Src/sound_input/replay_manager.h"
#include "Src/sound_input/sound_object_manager.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/mesh_manager.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/sprite.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/sprite_particle.h"
#include "platform/input/input_backend.h"
#include "platform/os/hash_trace.h"
#include "platform/ui/message_pump.h"
#include "shared/debug_info.h"

// The release steps of every manager, registered once for the release order
// (Src/core/release_order.h); listed here in the order it runs them.
GameServices::GameServices() {
    setReleaseStep(ReleaseStep::WaterManager, [] { installWaterManager(false); });
    setReleaseStep(ReleaseStep::SharedData, [] {
        if (sharedDataManager != nullptr) {
            sharedDataManager->releaseSharedData();
        }
        deleteSingleton(sharedDataManager);
    });
    setReleaseStep(ReleaseStep::RPGSaveManager, [] {
        if (rpgSaveManager != nullptr) {
            for (int32_t slot = 0; slot < RPGSaveManager::kSlots; ++slot) {
                script::forgetEngineObject(rpgSaveManager->getSaveDataInfo(slot));
            }
        }
        deleteSingleton(rpgSaveManager);
    });
    setReleaseStep(ReleaseStep::KeyConfigManager, [] { deleteSingleton(keyConfigManager); });
    setReleaseStep(ReleaseStep::MagicManager, [] { deleteSingleton(magicManager); });
    // The save and magic managers went before it (they hold references);
    // the party commands and the "_my..." variables meet an absent manager
    // from here on.
    setReleaseStep(ReleaseStep::RPGCharacterInfoManager, [] {
        if (rpgCharacterInfoManager != nullptr) {
            script::forgetCharacterRecords(*rpgCharacterInfoManager);
        }
        takeOutCharacterManager();
        deleteSingleton(rpgCharacterInfoManager);
    });
    setReleaseStep(ReleaseStep::ClickableManager, [] { deleteSingleton(clickableManager); });
    setReleaseStep(ReleaseStep::BulletObjectManager, [] {
        // A run with a frame limit (tests and smoke runs) records where the
        // scene ended, so that two runs can be compared.
        if (bulletObjectManager != nullptr && platform::ui::frameLimit() != 0) {
            char line[64];
            std::snprintf(line, sizeof line, "Object state hash = %016llx",
                          static_cast<unsigned long long>(bulletObjectManager->stateHash()));
            writeDebugLine(line);
        }
        if (bulletObjectManager != nullptr) {
            bulletObjectManager->setLaserLists(nullptr);
        }
        deleteSingleton(bulletObjectManager);
        deleteSingleton(laserLists);
    });
    setReleaseStep(ReleaseStep::DSoundObjectManager, [] {
        if (archiveManager != nullptr) {
            archiveManager->setPreloadTarget(nullptr);
        }
        takeOutSoundObjectManager();
        std::lock_guard lifetime(soundManagerLifetime);
        deleteSingleton(soundObjectManager);
    });
    setReleaseStep(ReleaseStep::MeshManager, [] {
        setMeshResetSteps(false);
        framePasses.meshes = nullptr;
        setSceneCommandTarget(nullptr);
        deleteSingleton(meshManager);
    });
    setReleaseStep(ReleaseStep::SpriteCircleManagerManager, [] {
        deleteSingleton(spriteCircleManagerManager);
        deleteSingleton(spriteRingManagerManager);
    });
    // The laser layers go with the sprite pass that draws them, before it.
    setReleaseStep(ReleaseStep::SpriteManagerManager, [] {
        setDeviceResetSteps(false);
        framePasses.sprites = nullptr;
        setImageCommandTarget(nullptr);
        deleteSingleton(laserSpriteManagerManager);
        deleteSingleton(spriteManagerManager);
    });
    setReleaseStep(ReleaseStep::ParticleManager, [] { installParticleManager(false); });
    setReleaseStep(ReleaseStep::SpriteParticleManager,
                   [] { deleteSingleton(spriteParticleManager); });
    setReleaseStep(ReleaseStep::TextureManager, [] { deleteSingleton(textureManager); });
    setReleaseStep(ReleaseStep::EffectManager, [] { deleteSingleton(effectManager); });
    setReleaseStep(ReleaseStep::BMManager, [] { installEffectManager(false); });
    setReleaseStep(ReleaseStep::D3DObject, [] {
        if (systemVariableSources.deviceCaps != nullptr && d3dObject != nullptr &&
            systemVariableSources.deviceCaps == &d3dObject->capsView()) {
            systemVariableSources.deviceCaps = nullptr;
        }
        if (debugScreen != nullptr) {
            debugScreen->setDrawer(nullptr);
        }
        framePasses.debugOverlay = nullptr;
        deleteSingleton(d3dObject);
    });
    setReleaseStep(ReleaseStep::DInputManager, [] {
        takeOutInputManager();
        deleteSingleton(inputManager);
        platform::input::closeSystemInput();
    });
    setReleaseStep(ReleaseStep::StopDocumentLoaders, [] {
        if (xmlManagerManager != nullptr && !xmlManagerManager->stopLoaders()) {
            noteThreadsKeptAlive();
        }
        // From here on a loader still running reaches no manager: the ones
        // it reads through are released below.
        closeManagerGate();
    });
    setReleaseStep(ReleaseStep::XMLManagerManager, [] { destroyXMLManagerManager(); });
    setReleaseStep(ReleaseStep::NetworkManager, [] {
        takeOutNetworkManager();
        deleteSingleton(networkManager);
    });
    setReleaseStep(ReleaseStep::RPGGameInfo, [] { deleteSingleton(rpgGameInfo); });
    // The game state's shutdown writes its files and deletes both objects.
    setReleaseStep(ReleaseStep::GameInfo, [] {
        if (gameInfo != nullptr) {
            script::forgetEngineObject(gameInfo);
            releaseGameState();
        }
    });
    setReleaseStep(ReleaseStep::ScoreDataManager, [] {
        takeOutScoreDataManager();
        deleteSingleton(scoreDataManager);
    });
    setReleaseStep(ReleaseStep::NewReplayManager, [] {
        takeOutReplayManager();
        deleteSingleton(replayManager);
        platform::os::closeHashTrace();
    });
    setReleaseStep(ReleaseStep::FrameCounter, [] { deleteSingleton(frameCounter); });
    setReleaseStep(ReleaseStep::ArchiveManager, [] { destroyArchiveManager(); });
    // Raw blocks in their order: sprites, runtimes, bullet objects, sound
    // objects, selectables.
    setReleaseStep(ReleaseStep::FreePools, [] {
        takeOutManagerTargets();
        SpriteAllocator::instance().freeAll();
        BMLRuntimeAllocator::instance().freeAll();
        BulletObjectAllocator::instance().freeAll();
        DSoundObjectAllocator::instance().freeAll();
        SelectableObjectAllocator::instance().freeAll();
    });
    // The mouse step's script handle goes with the scripts it calls, not
    // after the handle pools at exit.
    setReleaseStep(ReleaseStep::XtalManager, [this] {
        mouseStep_.releaseScriptHandles();
        scriptFileLoader = nullptr;
        deleteSingleton(xtalManager);
    });
}

// ---- Release and crash report ----

void GameServices::saveRunningReplay(bool afterCrash) {
    // The crash handlers and the release commit the same way as
    // "commitreplayauto": end the stage, write the next free slot.
    (void)afterCrash;
    if (replayManager != nullptr) {
        replayManager->commitReplayAuto();
    }
}

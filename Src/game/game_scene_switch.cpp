#include "Src/game/game_services.h"

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/xml_manager.h"
#include "Src/game/debug_screen.h"
#include "Src/game/game_wiring.h"
#include "Src/game/scene_switch.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/progress/magic_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/render/effect.h"
#include "Src/render/texture.h"
#include "Src/render/water.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/flat_program.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/stage_step.h"
#include "Src/runtime/volley_memory.h"
#include "Src/script/xtal_manager.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/sound_object_manager.h"
#include "Src/sprites/bm_effect.h"
#include "Src/sprites/mesh_manager.h"
#include "Src/sprites/particle_manager.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/sprite_particle.h"

void GameServices::wireSceneSwitch() {
    SceneSwitchHooks& h = sceneSwitchHooks();
    h.collectScriptsFull = [] {
        if (xtalManager != nullptr) {
            xtalManager->collectFull();
            // Every scene starts the scripts' random sequence afresh too.
            xtalManager->seedRandom(0);
        }
    };
    h.clearDebugScreen = [] {
        if (debugScreen != nullptr) {
            debugScreen->clear();
        }
    };
    h.resetGameState = [] {
        if (gameInfo != nullptr) {
            gameInfo->resetForSceneSwitch();
        }
    };
    h.swapLoaders = [] { xmlManagerManager->swapLoaders(); };
    h.reloadDocuments = [] { return xmlManagerManager->reloadDocumentsNow(); };
    h.freeDocuments = [] { xmlManagerManager->freeDocuments(); };
    // The new scene reads the keys as they are now held, without an edge
    // from the scene before.
    h.enableInput = [] {
        if (inputManager != nullptr) {
            inputManager->inputEnabled_ = 1;
            inputManager->settleKeyState();
        }
    };
    h.execBullet = [this] { execBullet(); };
    h.startRuntimeAt = [](WNameId label) -> ObjectRuntime* { return ::startRuntimeAt(label); };
    h.startTopRuntime = []() -> ObjectRuntime* { return ::startTopRuntime(); };
    // The "item" nodes labelled "ttc_item_01" and "ttc_item_02" of the
    // current document (null where it has none) become the object manager's
    // item templates.
    h.findItemNodes = [] {
        if (bulletObjectManager != nullptr && currentDocument != nullptr) {
            ::findItemNodes(*bulletObjectManager, *currentDocument);
        }
    };
    h.clearClickGroups = [] {
        if (bulletObjectManager != nullptr) {
            bulletObjectManager->clearClickObjects();
        }
    };
    h.clearCancelFunctions = [] {
        if (clickableManager != nullptr) {
            clickableManager->clearCancelFunctions();
        }
    };
    wireGameStateSceneHooks(h);
    h.stopSounds = [] {
        if (soundObjectManager != nullptr) {
            soundObjectManager->stopAll();
            soundObjectManager->vanishSound();
            soundObjectManager->clearBgm();
        }
    };
    h.resetTrackUseCounts = [] {
        if (soundObjectManager != nullptr) {
            soundObjectManager->resetTrackUseCounts();
        }
    };
    // The document's preload claims its tracks again; the others go. Its
    // programs are compiled here, so that no frame of play compiles one, and
    // the memory of its largest volley is made, so that no frame of play
    // waits for fresh pages. From the second scene on, the screen blurs
    // (whose effects left with the last scene) are drawn once here too, so
    // that the first blur of play does not wait for the driver to build its
    // shader; the launch's first scene shows its first picture without that
    // wait and draws them once that picture is presented (present).
    h.activateDocument = [this] {
        if (BulletML_Node_Manager* document = xmlManagerManager->activateCurrentDocument()) {
            compileDocumentPrograms(*document);
            prepareVolleyMemory(*document);
        }
        const bool firstScene = scenesActivated_++ == 0;
        if (d3dObject != nullptr && firstScene) {
            d3dObject->warmBlursAfterPresent();
        } else if (d3dObject != nullptr) {
            d3dObject->warmBlurs();
        }
        if (textureManager != nullptr) {
            textureManager->purgeUnused();
        }
        if (soundObjectManager != nullptr) {
            soundObjectManager->releaseUnusedTracks();
        }
    };
    // Textures the new scene hands out again count anew; the ones it does not
    // claim are purged once its document is preloaded.
    h.clearWaterAndEffects = [] {
        if (waterManager != nullptr) {
            waterManager->clear();
        }
        if (bmManager != nullptr) {
            bmManager->destroyAllEffects();
        }
    };
    h.clearSpritesTexturesEffects = [] {
        if (spriteManagerManager != nullptr) {
            spriteManagerManager->clear();
        }
        // Ring batches outlive the scene; their rings leave with their owners.
        if (spriteCircleManagerManager != nullptr) {
            spriteCircleManagerManager->clear();
        }
        if (textureManager != nullptr) {
            textureManager->resetUseCounts();
            textureManager->resetIdCounter();
        }
        if (effectManager != nullptr) {
            effectManager->clear();
        }
    };
    // Every particle is free again; the groups keep their set-up.
    h.clearMeshesAndParticles = [] {
        if (meshManager != nullptr) {
            meshManager->destroyAllMeshes();
            meshManager->clearGroups();
        }
        if (particleManager != nullptr) {
            particleManager->clear();
        }
        if (spriteParticleManager != nullptr) {
            spriteParticleManager->clear();
        }
    };
    h.resetCameraAndLights = [] {
        if (d3dObject != nullptr) {
            d3dObject->resetSceneCamera();
        }
    };
    // Both magic tables inactive, calculation on.
    h.resetMagic = [] {
        if (magicManager != nullptr) {
            magicManager->resetAll();
        }
    };
}

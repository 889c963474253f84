/*
 * Forwards the requests of document preloading and scene switching to the managers behind global
 * pointers, and turns a missing manager into a plain answer: null, E_FAIL, false or 0.0. The
 * preload side is reached through documentPreloadServices once installPreloadServices has run; the
 * scene side is two lambdas stored in the caller's hooks. No state is kept here beyond the single
 * service object and one interned name.
 */
#include "Src/game/game_wiring.h"

#include "Src/bulletml/main_thread_tasks.h"
#include "Src/core/archive_manager.h"
#include "Src/core/name_id.h"
#include "Src/game/debug_screen.h"
#include "Src/game/scene_switch.h"
#include "Src/runtime/game_info.h"
#include "Src/sound_input/dsound_object.h"
#include "Src/sprites/mesh_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sound_input/sound_object_manager.h"

void GamePreloadServices::prepareImage(const std::string& file) {
    // The lambda owns a copy of the name, so it does not depend on the caller's string when it
    // runs.
    runOnMainThread([file] { prepareSpriteBatch(file); });
}

DSoundObject* GamePreloadServices::createSoundObject() {
    return soundObjectManager != nullptr ? soundObjectManager->createObject() : nullptr;
}

HRESULT GamePreloadServices::loadSound(const std::string& file, int32_t soundType,
                                       DSoundObject* holder) {
    // A null result of createSoundObject may be passed on unchecked; it ends here as E_FAIL.
    if (soundObjectManager == nullptr || holder == nullptr) {
        return E_FAIL;
    }
    return soundObjectManager->loadSound(file, soundType, holder);
}

void GamePreloadServices::vanishSoundObject(DSoundObject* holder) {
    if (holder != nullptr) {
        holder->setVanish(1);
    }
}

bool GamePreloadServices::createHiddenMesh(const std::string& file, WNameId label) {
    Mesh* mesh = meshManager != nullptr ? meshManager->createMesh(file) : nullptr;
    if (mesh == nullptr) {
        return false;
    }
    mesh->setVisible(0);
    mesh->wideName_ = label;
    return true;
}

void GamePreloadServices::addDebugScreenEntry(const BulletML_Node* node, int32_t kind) {
    if (debugScreen != nullptr) {
        debugScreen->addEntry(node, kind);
    }
}

void installPreloadServices() {
    // Static storage keeps the installed pointer valid after return, and a repeated call installs
    // the same object.
    static GamePreloadServices services;
    documentPreloadServices = &services;
}

void wireGameStateSceneHooks(SceneSwitchHooks& hooks) {
    hooks.tension = [] {
        // Interned at the first call only; later calls reuse the id.
        static const NameId tension = NameId::intern("tension");
        return gameInfo != nullptr ? gameInfo->getVarById(tension) : 0.0;
    };
    hooks.resetInterruptIconMode = [] {
        if (gameInfo != nullptr) {
            gameInfo->interruptIconMode_ = 0;
        }
    };
}

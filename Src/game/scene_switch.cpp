/*
 * Tears down one scene and builds the next in a fixed order, then creates the system objects the
 * game type calls for. switchScene drives the hooks one after another and picks one of three
 * creation sets by sysType_. The sets build their objects through small helpers that rest on
 * createSystemObject, which pairs a started runtime with a new object, and they record the results
 * in systemObjects. That struct is emptied right after the object manager is cleared, and two of
 * its entries are copied to the manager once the new set is complete.
 */
#include "Src/game/scene_switch.h"

#include <string>

#include "Src/core/frame_counter.h"
#include "Src/core/game_random.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/stage_step.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

SystemObjectRefs systemObjects;

namespace {

// Calling an empty std::function throws, so the test is what lets a subsystem be absent. The
// result of the hook is dropped; hooks whose result matters (reloadDocuments, tension) are tested
// by hand instead.
template <class F, class... Args>
void callIf(const F& f, Args&&... args) {
    if (f) {
        f(std::forward<Args>(args)...);
    }
}

constexpr uint32_t kFramesSinceReset = 360000;

// Invisible, speed 0, direction 0: the common settings of most system
// objects. Every one but "player_top" stops running its main program in
// revenge.
BulletObject* quietObject(const wchar_t* label, int drawLevel = -1) {
    BulletObject* object = createSystemObject(label);
    if (object == nullptr) {
        return nullptr;
    }
    // Takes back the 1 that createSystemObject has just set.
    object->runMainInRevenge_ = 0;
    object->setVisible(0);
    object->setSpeed(0.0f);
    object->setDirection(0.0f);
    // The default of -1 leaves the level from creation alone, while 0 is a real level and is
    // applied.
    if (drawLevel >= 0) {
        object->setDrawLevel(drawLevel);
    }
    return object;
}

// A quiet object at draw level 35 with every entry of its position property overwritten. A failed
// creation passes through as null.
BulletObject* shotObject(const wchar_t* label) {
    BulletObject* object = quietObject(label, 35);
    if (object != nullptr) {
        for (uint8_t& rule : object->positionProperty_) {
            rule = kEdgeVanish;
        }
    }
    return object;
}

// Goes to createSystemObject directly, so runMainInRevenge_ stays 1 and speed and direction are
// left as creation set them. The reference is stored even when it is null.
BulletObject* playerObject() {
    BulletObject* object = createSystemObject(L"player_top");
    if (object != nullptr) {
        object->setDrawLevel(30);
        object->setVisible(0);
    }
    systemObjects.playerSystem = object;
    return object;
}

// The sets call this right after playerObject, so the pass runs before the other objects of the
// set exist and does not update them.
void runFirstUpdate(bool itemNodes) {
    SceneSwitchHooks& h = sceneSwitchHooks();
    callIf(h.execBullet);
    if (itemNodes) {
        callIf(h.findItemNodes);
    }
}

}  // namespace

// The static is built on first use, so hooks can be filled in from any translation unit whatever
// the order of static initialisation.
SceneSwitchHooks& sceneSwitchHooks() {
    static SceneSwitchHooks hooks;
    return hooks;
}

// The clearing steps run before the load is tried. When the load fails, the old objects are
// already gone, systemObjects is empty, and neither the creation of a new set nor the enabling of
// input takes place.
HRESULT switchScene() {
    SceneSwitchHooks& h = sceneSwitchHooks();
    // 1.
    callIf(h.collectScriptsFull);
    // 2. Objects; nothing may keep naming them.
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->clearAll();
        bulletObjectManager->current_ = nullptr;
    }
    // Resets every reference at once, including those the next set does not refill: the Marovin
    // set assigns only playerSystem and pause.
    systemObjects = SystemObjectRefs{};
    // 3.-8.
    callIf(h.stopSounds);
    callIf(h.clearSpritesTexturesEffects);
    callIf(h.clearDebugScreen);
    callIf(h.clearWaterAndEffects);
    callIf(h.resetTrackUseCounts);
    callIf(h.resetCameraAndLights);
    // 9. The frames-since counters read "long ago" (eventFrame5 keeps its
    // value).
    if (FrameCounter* clock = frameCounter) {
        clock->ttcFrame = kFramesSinceReset;
        clock->deathFrame = kFramesSinceReset;
        clock->buzzFrame = kFramesSinceReset;
        clock->eventFrame4 = kFramesSinceReset;
        // frameNumber itself is not reset, so time in the scene is a difference: a start at frame
        // 5000 read at frame 5120 gives 120.
        clock->sceneStartFrame = clock->frameNumber;
        clock->sceneFirstStepTaken = false;
        clock->stagePlayFrame = 0;
    }
    // 10.-13.
    callIf(h.clearMeshesAndParticles);
    callIf(h.resetGameState);
    // 14. Every scene starts with the same random sequence.
    gameRandom.seed(0);
    // 15. The player the scripts set.
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->player_ = nullptr;
    }
    // 16.-17.
    callIf(h.swapLoaders);
    if (h.reloadDocuments) {
        const HRESULT hr = h.reloadDocuments();
        if (FAILED(hr)) {
            VELLIS_LOG_FAILED(hr);
            return hr;
        }
    }
    // 18.
    if (systemInfo != nullptr &&
        systemInfo->memoryStatus_.availablePhysical / 1000000 < kLowMemoryMegabytes) {
        // With 255,999,999 bytes available the texts are dropped; with 256,000,000 they are kept.
        // Without systemInfo they are kept too.
        callIf(h.freeDocuments);
    }
    // 19.-21.
    callIf(h.activateDocument);
    // 22. System objects by game type.
    switch (systemInfo != nullptr ? systemInfo->sysType_ : 0) {
        case 2:
        case 4:
            createSystemObjectsVellis();
            break;
        case 5:
            createSystemObjectsUlvo();
            break;
        case 6:
            createSystemObjectsMarovin();
            break;
        // A missing systemInfo counts as type 0 and lands here, so no system object is made and
        // the references stay null.
        default:
            break;
    }
    // The object manager names the pause and game-over objects too (the
    // collision passes, the update pass and the system words read them there).
    if (bulletObjectManager != nullptr) {
        // Copied whichever set ran, so no pointer of the old scene survives here. After the
        // Marovin set gameOverObject_ becomes null.
        bulletObjectManager->pauseObject_ = systemObjects.pause;
        bulletObjectManager->gameOverObject_ = systemObjects.gameOver;
    }
    // 23.
    callIf(h.enableInput);
    return S_OK;
}

BulletObject* createSystemObject(const std::wstring& label) {
    SceneSwitchHooks& h = sceneSwitchHooks();
    if (bulletObjectManager == nullptr) {
        return nullptr;
    }
    const WNameId name = WNameId::intern(label);
    ObjectRuntime* runtime = h.startRuntimeAt ? h.startRuntimeAt(name) : nullptr;
    BulletObject* object = bulletObjectManager->plainobjectmgr_->createObject();
    if (object == nullptr) {
        // The runtime was started before the object was requested and has no owner yet, so it is
        // released here. Deleting a null one does nothing.
        delete runtime;
        return nullptr;
    }
    BulletObject::replaceRuntime(object->runtime_, runtime);
    object->runMainInRevenge_ = 1;
    object->patternName_ = name;
    return object;
}

BulletObject* createTopObject(float cx, float cy) {
    SceneSwitchHooks& h = sceneSwitchHooks();
    if (bulletObjectManager == nullptr) {
        return nullptr;
    }
    // The runtime is started only after the manager is known to exist, so the early return leaves
    // none behind.
    return makeTopObject(*bulletObjectManager, cx, cy,
                         h.startTopRuntime ? h.startTopRuntime() : nullptr);
}

void createSystemObjectsVellis() {
    SceneSwitchHooks& h = sceneSwitchHooks();
    const double tension = h.tension ? h.tension() : 0.0;
    writeDebugLine("819 tension = " + std::to_string(tension));
    playerObject();
    runFirstUpdate(true);
    // A missing systemInfo counts as vertical, which puts the top object at (320, 100) instead of
    // (600, 240).
    const bool vertical = systemInfo == nullptr || systemInfo->scrollVertical_ != 0;
    createTopObject(vertical ? 320.0f : 600.0f, vertical ? 100.0f : 240.0f);
    systemObjects.shot1 = shotObject(L"shot_1_top");
    systemObjects.shot2 = shotObject(L"shot_2_top");
    // A second name for the first shot object, not an object of its own.
    systemObjects.currentShot = systemObjects.shot1;
    systemObjects.pause = quietObject(L"pause_top");
    systemObjects.gameOver = quietObject(L"gameover_top");
    systemObjects.optionSystem = quietObject(L"option_top", 30);
    systemObjects.bomb1 = quietObject(L"bomb_top", 36);
    systemObjects.bomb2 = quietObject(L"bomb2_top", 36);
    systemObjects.tensionUp = quietObject(L"tensionup_top");
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->optionObject_ = nullptr;
    }
}

void createSystemObjectsUlvo() {
    playerObject();
    runFirstUpdate(true);
    createTopObject(400.0f, 300.0f);
    systemObjects.shot1 = shotObject(L"shot_1_top");
    systemObjects.currentShot = systemObjects.shot1;
    systemObjects.pause = quietObject(L"pause_top");
    systemObjects.gameOver = quietObject(L"gameover_top");
    systemObjects.optionSystem = quietObject(L"option_top", 30);
    // The two extra option objects get no entry in systemObjects, so their pointers are not kept
    // here. This set makes no shot2 either.
    quietObject(L"option_top2", 31);
    quietObject(L"option_top3", 31);
    systemObjects.bomb1 = quietObject(L"bomb_top", 36);
    systemObjects.bomb2 = quietObject(L"bomb2_top", 36);
    systemObjects.tensionUp = quietObject(L"tensionup_top");
}

void createSystemObjectsMarovin() {
    SceneSwitchHooks& h = sceneSwitchHooks();
    // Both resets come before the player object and the first update pass, so that pass already
    // sees the reset state.
    callIf(h.resetMagic);
    callIf(h.resetInterruptIconMode);
    playerObject();
    runFirstUpdate(false);
    // Cleared after the first update pass, so anything that pass entered there is gone before the
    // top object is made.
    callIf(h.clearClickGroups);
    callIf(h.clearCancelFunctions);
    createTopObject(400.0f, 300.0f);
    systemObjects.pause = quietObject(L"pause_top");
}

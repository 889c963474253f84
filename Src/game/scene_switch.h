#pragma once
// The scene switch and the system objects.
//
// A scene is everything one bullet-pattern document drives. When the standby
// document loader holds a document queued for synchronous loading, the frame
// step switches scenes instead of running a game step: what the old scene
// made is cleared, the per-scene state is reset, the random generator is
// seeded with 0, the loaders swap, the queued documents are parsed on the
// main thread, linked and preloaded, and the system objects of the game type
// are created. Each subsystem joins through SceneSwitchHooks (an empty hook
// is a manager that does not exist); the order of the calls is fixed here.
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "Src/core/name_id.h"
#include "base/hresult.h"

class BulletObject;
class ObjectRuntime;

struct SceneSwitchHooks {
    // 1. Full collection of the script runtime.
    std::function<void()> collectScriptsFull;
    // 3. Sound objects stopped and vanished, music cleared.
    std::function<void()> stopSounds;
    // 4. Sprite and circle managers cleared, texture use counts and ids
    // reset, effects cleared.
    std::function<void()> clearSpritesTexturesEffects;
    // 5. The debug screen's list emptied.
    std::function<void()> clearDebugScreen;
    // 6. Water cleared, effect-middleware effects destroyed.
    std::function<void()> clearWaterAndEffects;
    // 7. Every sound track's use count 0.
    std::function<void()> resetTrackUseCounts;
    // 8. Camera, background and lights reset.
    std::function<void()> resetCameraAndLights;
    // 10. Meshes, mesh groups, particles, sprite particles.
    std::function<void()> clearMeshesAndParticles;
    // 11.-13. The game state's per-scene flags, global variables and flags.
    std::function<void()> resetGameState;
    // 16. Loader swap (the skip-clear-nodes flag is consumed here).
    std::function<void()> swapLoaders;
    // 17. Parses the new active loader's queue; negative on failure.
    std::function<HRESULT()> reloadDocuments;
    // 18. Drops the cached document texts.
    std::function<void()> freeDocuments;
    // 19.-21. The document becomes current, is linked and preloaded, the
    // unclaimed textures and tracks are purged, and with the debug display
    // on its debug nodes registered.
    std::function<void()> activateDocument;
    // 23. Input enabled.
    std::function<void()> enableInput;

    // System objects: a runtime started at a labelled action of the current
    // document, one started at its "top" action, one object-update pass, the
    // item-node lookup (with the document lenient), the click-group maps and
    // cancel functions, and the role-playing magic reset.
    std::function<ObjectRuntime*(WNameId label)> startRuntimeAt;
    std::function<ObjectRuntime*()> startTopRuntime;
    std::function<void()> execBullet;
    std::function<void()> findItemNodes;
    std::function<void()> clearClickGroups;
    std::function<void()> clearCancelFunctions;
    std::function<void()> resetMagic;
    // The game state's interrupt-icon mode back to 0 (the Marovin set).
    std::function<void()> resetInterruptIconMode;
    // The game variable "tension" (logged by the Vellis set).
    std::function<double()> tension;
};

SceneSwitchHooks& sceneSwitchHooks();

// Process-wide references to the system objects. All are cleared when the
// scene switch clears the objects (they would otherwise name recycled
// objects); a set refills the ones its game type creates.
struct SystemObjectRefs {
    BulletObject* playerSystem = nullptr;
    BulletObject* currentShot = nullptr;
    BulletObject* shot1 = nullptr;
    BulletObject* shot2 = nullptr;
    BulletObject* pause = nullptr;
    BulletObject* gameOver = nullptr;
    BulletObject* optionSystem = nullptr;
    BulletObject* bomb1 = nullptr;
    BulletObject* bomb2 = nullptr;
    BulletObject* tensionUp = nullptr;
};
extern SystemObjectRefs systemObjects;

// Physical memory (decimal megabytes) below which every switch drops the
// cached document texts.
inline constexpr uint64_t kLowMemoryMegabytes = 256;

// 0, or the negative result of the document load (after logging it).
HRESULT switchScene();

BulletObject* createSystemObject(const std::wstring& label);
// The object running the document's "top" action, centred at (cx, cy).
BulletObject* createTopObject(float cx, float cy);
void createSystemObjectsVellis();
void createSystemObjectsUlvo();
void createSystemObjectsMarovin();

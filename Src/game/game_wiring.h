#pragma once
// What the game level joins that no single subsystem owns: the services the
// documents call when they are preloaded and registered with the debug
// screen, and the scene-switch hooks over the game state.
//
// Each join reads its manager's global pointer at every call and does
// nothing while that manager does not exist. Main thread only.

#include "Src/bulletml/document_services.h"

struct SceneSwitchHooks;

// The game's answers to document preloading: tracks go to the sound-object
// manager (nothing while it does not exist); images get their sprite batch
// (texture loaded) on the main thread; meshes are made hidden by the mesh
// manager under their label; debug-screen entries go to the debug screen.
class GamePreloadServices final : public DocumentPreloadServices {
public:
    void prepareImage(const std::string& file) override;
    DSoundObject* createSoundObject() override;
    HRESULT loadSound(const std::string& file, int32_t soundType, DSoundObject* holder) override;
    void vanishSoundObject(DSoundObject* holder) override;
    bool createHiddenMesh(const std::string& file, WNameId label) override;
    void addDebugScreenEntry(const BulletML_Node* node, int32_t kind) override;
};

// Installs the game's preload services into `documentPreloadServices`
// (one instance for the whole process).
void installPreloadServices();

// Joins the hooks that read or reset the game state: the "tension" game
// variable that the Vellis set logs, and the interrupt-icon mode that the
// Marovin set switches off.
void wireGameStateSceneHooks(SceneSwitchHooks& hooks);

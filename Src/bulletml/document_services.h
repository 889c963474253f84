#pragma once
// What the documents need of subsystems built on top of them: the sprite,
// sound, mesh and debug-screen services that preloading and the debug display
// call, and the script manager that a game-configuration document asks to
// load script files. Each service is an interface owned here; the subsystem
// that provides it installs its implementation through the global pointer.
// A null pointer means "not available": the call is skipped.
//
// Thread rule: every call comes on the main thread (preloading runs in the
// scene switch; script loading is handed to the main thread when a document
// is read elsewhere, see main_thread_tasks.h).

#include <cstdint>
#include <string>

#include "Src/core/name_id.h"
#include "base/hresult.h"

class BulletML_Node;
class DSoundObject;  // the sound subsystem's sound object

// Sound type of preloaded tracks: raw PCM.
inline constexpr int32_t kSoundTypeRaw = 1557;

class DocumentPreloadServices {
public:
    virtual ~DocumentPreloadServices() = default;

    // The sprite manager of the image (registered, or new with its texture
    // loaded from the "texture" pack), with every sprite it holds hidden.
    virtual void prepareImage(const std::string& file) = 0;

    // A sound object that holds the tracks loaded while one document is
    // preloaded; owned by the sound-object manager. Null when none was made.
    virtual DSoundObject* createSoundObject() = 0;
    // Binds the named track of that type to the object without playing it.
    virtual HRESULT loadSound(const std::string& file, int32_t soundType, DSoundObject* holder) = 0;
    // Marks the holder vanished; its manager discards it.
    virtual void vanishSoundObject(DSoundObject* holder) = 0;

    // Creates the named mesh hidden and labelled; false when the "mesh" pack
    // has no such entry.
    virtual bool createHiddenMesh(const std::string& file, WNameId label) = 0;

    // Appends a debug-screen entry for the node: kind 1 shows a text, kind 0
    // a value.
    virtual void addDebugScreenEntry(const BulletML_Node* node, int32_t kind) = 0;
};

// Installed by the game initialisation; null until then (and in tests that
// do not install a recorder).
extern DocumentPreloadServices* documentPreloadServices;

class ScriptFileLoader {
public:
    virtual ~ScriptFileLoader() = default;
    // Loads and runs the compiled script of that name unless it is cached;
    // failures are the script manager's to report.
    virtual void load(const std::string& scriptName) = 0;
};

// Installed by the script manager at start-up.
extern ScriptFileLoader* scriptFileLoader;

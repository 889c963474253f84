#pragma once
// What the bullet-pattern runtime needs of subsystems built after it.
//
// The script binding and the input manager sit above the
// runtime in the link graph (or are not built yet),
// so the runtime names them only through this interface. Each later module
// overrides what it provides and installs its implementation with
// setPatternRuntimeServices at start-up. The defaults describe a game without
// those subsystems: no script runtime, no input device.
//
// Thread rule: main thread only, like the runtime.

#include <cstdint>
#include <string>

#include "Src/objects/object_services.h"

#include "Src/core/name_id.h"

class BulletObject;
class ScriptHook;

// Direction inputs asked by `waitdirectionkey`, in the order they are asked.
enum class DirectionKey : int32_t { Up = 100, Down = 101, Left = 102, Right = 103 };

class PatternRuntimeServices {
public:
    virtual ~PatternRuntimeServices() = default;

    // --- script manager ---------------------------------------------------
    // Loads a script and runs its top level (the script layer's provider
    // when one is installed).
    virtual void loadScript(const std::string& name) {
        if (ScriptHookProvider* provider = scriptHookProvider()) {
            provider->loadScript(name);
        }
    }
    // Calls a global script function once, at once, without arguments.
    virtual void runScriptFunction(NameId name) {
        if (ScriptHookProvider* provider = scriptHookProvider()) {
            provider->runFunction(name);
        }
    }

    // --- input ------------------------------------------------------------
    // Whether the input manager exists (without it `waitdirectionkey` waits).
    virtual bool inputExists() const { return false; }
    // Key-state bits of a direction input (bit 0: pressed in this frame),
    // from the replay device while a replay plays back and the game runs.
    virtual int32_t directionKeyState(DirectionKey /*key*/) { return 0; }
    // Key-state bits of the decide key of the active input device (bit 0
    // pressed in this frame, bit 1 in the last); 0 while paused.
    virtual int32_t decideKeyState() { return 0; }
};

// The installed services (the defaults until start-up installs others).
PatternRuntimeServices& patternRuntimeServices();
// Installs services (null restores the defaults); the caller keeps ownership.
void setPatternRuntimeServices(PatternRuntimeServices* services);

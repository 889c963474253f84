#pragma once
// What the bullet-pattern runtime needs of subsystems built after it.
//
// The script binding, the sound objects, the input manager, the selectable
// managers, the laser lists and the bullet-to-item
// conversion sit above the runtime in the link graph (or are not built yet),
// so the runtime names them only through this interface. Each later module
// overrides what it provides and installs its implementation with
// setPatternRuntimeServices at start-up. The defaults describe a game without
// those subsystems: no script runtime, no input device, no selectables, no
// lasers, no sound objects.
//
// Thread rule: main thread only, like the runtime.

#include <cstdint>
#include <string>

#include "Src/core/name_id.h"

class BulletObject;
class ScriptHook;

// Direction inputs asked by `waitdirectionkey`, in the order they are asked.
enum class DirectionKey : int32_t { Up = 100, Down = 101, Left = 102, Right = 103 };

class PatternRuntimeServices {
public:
    virtual ~PatternRuntimeServices() = default;

    // --- script manager ---------------------------------------------------
    // Loads and runs the compiled script unless it is loaded already.
    virtual void loadScript(const std::string& /*name*/) {}
    // Calls a global script function once, at once, without arguments.
    virtual void runScriptFunction(NameId /*name*/) {}
    // A handle of the global script function; null when there is no script
    // runtime. The caller owns the handle.
    virtual ScriptHook* createScriptFunction(NameId /*name*/) { return nullptr; }

    // --- input ------------------------------------------------------------
    // Whether the input manager exists (without it `waitdirectionkey` waits).
    virtual bool inputExists() const { return false; }
    // Key-state bits of a direction input (bit 0: pressed in this frame),
    // from the replay device while a replay plays back and the game runs.
    virtual int32_t directionKeyState(DirectionKey /*key*/) { return 0; }

    // --- selectables ------------------------------------------------------
    // The in-game selection manager exists and still holds selectables.
    virtual bool selectablesPending() const { return false; }

    // --- sound objects ----------------------------------------------------
    // Vanishes the direct-voice object and stops the stream track.
    virtual void stopSoundDirect() {}

    // --- objects of later modules -------------------------------------------
    // Turns live bullets and lasers into items (the bullet-cancel pass).
    virtual void cancelBulletsToItems() {}
    // A laser in the laser list of the creating command (176, 180, 182, 184,
    // 186); null when there is no laser list, which creates nothing.
    virtual BulletObject* createLaser(int32_t /*commandId*/) { return nullptr; }
    // Sets a laser's width and length (`collision` with the `laser` shape).
    virtual void setLaserWidth(BulletObject& /*laser*/, float /*width*/, float /*length*/) {}
    // Sets the laser mode and segment count of a new laser.
    virtual void setLaserSegments(BulletObject& /*laser*/, int32_t /*mode*/,
                                  int32_t /*segments*/) {}
};

// The installed services (the defaults until start-up installs others).
PatternRuntimeServices& patternRuntimeServices();
// Installs services (null restores the defaults); the caller keeps ownership.
void setPatternRuntimeServices(PatternRuntimeServices* services);

#pragma once
// What the object model needs of the subsystems above it.
//
// The objects module sits below the bullet-pattern runtime, the script
// binding, the sprites and meshes, the sound objects and the game state in
// the link graph, so it names them only through the interfaces declared
// here. Each later module implements its interface (ExBulletML_Runtime
// derives from ObjectRuntime, XtalFunction from ScriptHook, Sprite and its
// siblings from ObjectImage, Mesh from ObjectMesh, BMEffect from
// ObjectEffect, the character record from CharacterRecord) and installs the
// process-wide ObjectHost at start-up. Until then every call has a harmless
// default, so the object model runs headless in tests.
//
// Thread rule: main thread only, like everything that touches objects.

#include <cstdint>
#include <memory>

#include "Src/core/name_id.h"
#include "Src/core/resource_object.h"

class BulletObject;

// One bullet-pattern program running on one object. Pooled by its own
// allocator: deleting it through this base hands the block back.
class ObjectRuntime {
public:
    virtual ~ObjectRuntime() = default;
    // A non-zero flag makes the program count as finished; returns the flag.
    virtual int setFinished(int flag) = 0;
    // Runs one frame (nothing when finished or paused); the object passes the
    // result on as its own step result.
    virtual int exec() = 0;
    // Stops the program and makes its root node current again with the child
    // cursors at 0, so that the next exec starts it from the top.
    virtual void restartAtRoot() = 0;
    // Has a current node and has executed at least one frame.
    virtual bool isRunning() const = 0;
    // Sets a local variable of the program (used when bullets become items).
    virtual void setLocalVar(NameId name, double value) = 0;
};

// A handle to one script function: the exec, present, revenge, damage,
// damage-over-time, stun and key hooks, the sub-functions and the click
// function. Objects own their handles and delete them with themselves.
class ScriptHook : public ResourceObject {
public:
    // Calls the function without arguments; an unbound handle does nothing
    // and returns 0. A script error is reported by the script layer.
    virtual int call() = 0;
    // Looks the function up again by name before its next call.
    virtual void rebind() = 0;
};

// A script value kept by copy (the receivers of the click functions).
class ScriptValue {
public:
    virtual ~ScriptValue() = default;
};
using ScriptValueRef = std::shared_ptr<const ScriptValue>;

// A sprite, circle sprite or ring sprite attached to an object. The sprite
// managers own them; an object only points to them and vanishes them when it
// drops them. Coordinates are device pixels (virtual pixels times the screen
// scale): a sprite is placed by its top-left corner, a circle or ring by its
// centre.
class ObjectImage {
public:
    virtual int setVisible(int visible) = 0;
    virtual uint8_t setVanish(uint8_t vanish) = 0;
    // Sprites take the level as a byte; circles and rings never below 0.
    virtual void setLayer(int level) = 0;
    virtual void setScreenX(float x) = 0;
    virtual void setScreenY(float y) = 0;
    // Advances a running size change; true while the size changed.
    virtual bool stepSize() = 0;
    virtual float width() const = 0;
    virtual float height() const = 0;
    // Circle images: the radius (0 for the other kinds).
    virtual float radius() const { return 0.0f; }
    virtual void setAngle(float degrees) = 0;
    virtual float angle() const = 0;
    virtual void setGeometry(int32_t mode) = 0;
    // Advances the colour animation by one frame.
    virtual void updateColor() = 0;

    virtual ~ObjectImage() = default;
};

// A mesh attached to an object (owned by the mesh manager).
class ObjectMesh {
public:
    virtual int setVisible(int visible) = 0;
    virtual uint8_t setVanish(uint8_t vanish) = 0;
    virtual uint8_t isVanished() const = 0;
    // Mesh follows object: put the mesh at the unprojected screen point.
    virtual void placeAtScreen(float cx, float cy, float z) = 0;
    // Object follows mesh: the mesh's position projected onto the screen.
    virtual void projectToScreen(float& x, float& y) const = 0;

    virtual ~ObjectMesh() = default;
};

// The particle effect attached to an object (owned by the effect manager).
class ObjectEffect {
public:
    virtual void setFinished() = 0;
    virtual bool isFinished() const = 0;
    virtual void update() = 0;
    virtual void setLayer(int level) = 0;

    virtual ~ObjectEffect() = default;
};

// The role-playing character linked to an object: its hit points stand in
// for the object's vital.
class CharacterRecord {
public:
    virtual int32_t hitPoints() const = 0;
    virtual void setHitPoints(int32_t hp) = 0;
    // Base + accessory + buff.
    virtual int32_t maxHitPoints() const = 0;
    // Damage over time per frame; 0 for none.
    virtual int32_t damageOverTime() const = 0;

    virtual ~CharacterRecord() = default;
};

// A family of object lists that another module keeps (the laser lists, the
// selectable managers). The bullet-object manager counts, clears and
// searches them with its own lists.
class ObjectListGroup {
public:
    virtual ~ObjectListGroup() = default;
    virtual int count() const = 0;
    virtual void clear() = 0;
    virtual void revengeByPatternName(WNameId name) = 0;
    virtual void revengeByName(NameId name) = 0;
    virtual void vanishByPatternName(WNameId name) = 0;
    virtual void vanishByName(NameId name) = 0;
    virtual bool existsByPatternName(WNameId name) const = 0;
};

// The game state, sound objects and damage rules as the object model sees
// them. The defaults describe a game at rest: not paused, no cut-in, every
// global variable 0, no sound objects, nothing done on a damage-over-time
// defeat.
class ObjectHost {
public:
    virtual ~ObjectHost() = default;
    // Global script variable (read by the item pass).
    virtual double getGlobalVar(NameId /*name*/) { return 0.0; }
    virtual bool isPaused() const { return false; }
    virtual int cutinMode() const { return 0; }
    // Sound objects by pattern name or name.
    virtual void stopSoundsByKey(WNameId /*key*/) {}
    virtual void stopSoundsByName(NameId /*name*/) {}
    virtual bool isSoundKeyPlaying(WNameId /*key*/) const { return false; }
    // Creates the handle of a member function of a script object (null when
    // there is no script runtime).
    virtual ScriptHook* createFunction(const ScriptValueRef& /*receiver*/, NameId /*name*/) {
        return nullptr;
    }
    // The down-or-recover handling after a damage-over-time tick left the
    // object without hit points.
    virtual void onDamageOverTimeDefeat(BulletObject& /*object*/) {}

    // The bullet speed factor of the game state (objects of kind 3 and 6
    // multiply their velocity by it every frame). Read directly by the motion
    // step, so it is a pointer to the game state's field, not a call.
    const double* bulletSpeedFactor = &kUnitFactor;
    // Device pixels per virtual pixel (render-core width / 1024 and
    // height / 576); both 1 with the sizes the render core uses.
    float screenScaleX = 1.0f;
    float screenScaleY = 1.0f;

private:
    static constexpr double kUnitFactor = 1.0;
};

namespace object_services_detail {
extern ObjectHost* installedHost;
}
// The installed host (a default one until start-up installs the game's).
inline ObjectHost& objectHost() { return *object_services_detail::installedHost; }
// Installs a host (null restores the default); the caller keeps ownership.
void setObjectHost(ObjectHost* host);

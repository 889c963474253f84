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
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/core/resource_object.h"

class GameObject;
class BulletObject;
class BulletML_Node;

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
    // Stops the program where it stands (a stopped program runs again only
    // after restartAtRoot). The runtime module overrides it; the default
    // does nothing.
    virtual void stop() {}
    // The program has ended, is not executing, and keeps nothing that a
    // later start of it would find: as a main program it does nothing any
    // more, and a new runtime started in its place would run the same, so
    // its object may drop it (BulletObject::execRuntime). The default keeps
    // every runtime.
    virtual bool isSpent() const { return false; }
    // How many of the coming exec calls would only count a frame (the
    // program sleeps in a wait; 0 when the next one may act). The default
    // never sleeps.
    virtual int32_t framesAsleep() const { return 0; }
    // Counts n frames of sleep as n exec calls would; n beyond
    // framesAsleep() counts as framesAsleep().
    virtual void countAsleepFrames(int32_t n) { (void)n; }
};

// A positional argument of a script call: an integer or a double.
using ScriptArg = std::variant<int32_t, double>;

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
    // Calls the function with positional arguments and converts its first
    // result to an int (the damage functions). The default ignores the
    // arguments.
    virtual int callWith(std::span<const ScriptArg> /*args*/) { return call(); }
};

// A script value kept by copy (the receivers of the click functions).
class ScriptValue {
public:
    virtual ~ScriptValue() = default;
};
using ScriptValueRef = std::shared_ptr<const ScriptValue>;

// What the script binding gives the object model and the bullet-pattern
// runtime: handles to script functions (owned by the caller unless said
// otherwise) and script loading. The script manager installs itself while
// it lives; without it there is no script runtime.
class ScriptHookProvider {
public:
    virtual ~ScriptHookProvider() = default;
    // A handle whose function is what the named global function returns for
    // the receiver (null receiver: nil).
    virtual ScriptHook* createFunction(const ScriptValueRef& receiver, NameId name) = 0;
    // A handle to the named global function itself.
    virtual ScriptHook* createGlobalFunction(NameId name) = 0;
    // A handle to the named global function that the provider owns and keeps
    // until scripts are loaded or cleared, so that a formula called every
    // frame costs no allocation.
    virtual ScriptHook* formula(NameId name) = 0;
    // Loads and runs a script by name.
    virtual void loadScript(const std::string& name) = 0;
    // Calls the named global function once without arguments.
    virtual void runFunction(NameId name) = 0;
    // Lets go of a handle its holder replaced. A handle whose call is on the
    // stack (a hook replacing itself) must outlive that call; the default
    // deletes at once.
    virtual void dropHook(ScriptHook* hook) { delete hook; }
};
// The installed provider, or null.
ScriptHookProvider* scriptHookProvider();
void setScriptHookProvider(ScriptHookProvider* provider);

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
    // Starts a change to alpha 0 over the frames, keeping the colour.
    virtual void fadeOut(int32_t /*frames*/) {}

    // ---- What the image commands change ----
    // Colour values are 0..255 per channel (clamped by the image); frames
    // of 0 or less land at the next colour update. A kind without an
    // operation ignores it (rings have no per-corner colours, only sprites
    // and circles a texture rectangle, only sprites a blend kind of their
    // own to set here).
    virtual void setColor(int32_t /*a*/, int32_t /*r*/, int32_t /*g*/, int32_t /*b*/) {}
    virtual void changeColor(int32_t /*a*/, int32_t /*r*/, int32_t /*g*/, int32_t /*b*/,
                             int32_t /*frames*/) {}
    // Alpha only; red, green and blue keep their current values.
    virtual void setAlpha(int32_t /*a*/) {}
    virtual void changeAlpha(int32_t /*a*/, int32_t /*frames*/) {}
    // Sprites: the corners of the mask `flag` (1, 2, 4, 8). Circles: the rim
    // points chosen by `count` and the run mode `flag`.
    virtual void setCornerColor(int32_t /*a*/, int32_t /*r*/, int32_t /*g*/, int32_t /*b*/,
                                int32_t /*flag*/, int32_t /*count*/) {}
    // Sprites: a timed change of the masked corners. Circles: a timed change
    // of the rim points sweeping `delayStep` frames per point, the last
    // `spared` points left as they are.
    virtual void changeCornerColor(int32_t /*a*/, int32_t /*r*/, int32_t /*g*/, int32_t /*b*/,
                                   int32_t /*frames*/, int32_t /*flag*/, int32_t /*delayStep*/,
                                   int32_t /*spared*/) {}
    // Texture rectangle in texels of the image file.
    virtual void setUV(float /*sx*/, float /*sy*/, float /*ex*/, float /*ey*/) {}
    virtual void setImgState(uint8_t /*state*/) {}
    // The blend kind and layer in force (what a replacing image takes
    // over); 1 and 0 for a kind that keeps none.
    virtual uint8_t imgState() const { return 1; }
    virtual int layer() const { return 0; }
    // A timed size change to width × height virtual pixels (a ring: outer
    // and inner radius; a circle: the radius width × sqrt 2). Fewer than one
    // frame changes nothing.
    virtual void changeSize(float /*width*/, float /*height*/, int32_t /*frames*/) {}
    // The size set (or, relative, grown) at once by width × height virtual
    // pixels, with the same reading per kind as changeSize.
    virtual void resize(float /*width*/, float /*height*/, bool /*relative*/) {}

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
    // The mesh's position and velocity (axis 0 x, 1 y, 2 z), as scripts
    // read and set them; a timed velocity change over frames (at least 1,
    // GameObject::changeMeshSpeed sees to it). Meshes without motion of
    // their own keep the defaults.
    virtual float position(int /*axis*/) const { return 0.0f; }
    virtual void setPosition(int /*axis*/, float /*value*/) {}
    virtual float velocity(int /*axis*/) const { return 0.0f; }
    virtual void setVelocity(float /*vx*/, float /*vy*/, float /*vz*/) {}
    virtual void changeVelocity(float /*vx*/, float /*vy*/, float /*vz*/, int32_t /*frames*/) {}
    // The object holding the mesh in its slot 0 or 1 and its sync mode; a
    // null owner unlinks (the object dropped or replaced the mesh).
    virtual void setOwner(GameObject* /*owner*/, int32_t /*slot*/, uint8_t /*syncMode*/) {}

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
    // The current speed factor (base + accessory + buff); scripts' speeds of
    // enemies and bullets are multiplied by it.
    virtual double speed() const { return 1.0; }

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

// The five laser lists of the laser module, as the update pass, the
// conversion into items and the collision passes use them.
enum class LaserListId : uint8_t { Object, Bullet, Enemy, Shot, Bomb };

// Lasers are BulletObjects (objectClass_ Laser). The defaults describe a
// game without lasers: every list empty.
class LaserLists : public ObjectListGroup {
public:
    // The list in order; may hold null slots while a walk is running.
    virtual const std::vector<BulletObject*>& objects(LaserListId /*list*/) const {
        static const std::vector<BulletObject*> none;
        return none;
    }
    // The per-frame update of one list.
    virtual void execLasers(LaserListId /*list*/) {}
    // A laser against an ordinary object, and against another laser.
    virtual bool hitsObject(BulletObject& /*laser*/, BulletObject& /*other*/) { return false; }
    virtual bool hitsLaser(BulletObject& /*laser*/, BulletObject& /*other*/) { return false; }
    virtual void disableCollision(BulletObject& /*laser*/) {}
    virtual void fadeOut(BulletObject& /*laser*/, int32_t /*frames*/) {}
    // Vanishes the laser's own sprite and forgets it (a laser becoming an
    // item keeps its object but not its beam).
    virtual void dropLaserSprite(BulletObject& /*laser*/) {}
    // Takes a laser out of its list without deleting it (it moves to the
    // item list); false when it is not listed there.
    virtual bool detach(LaserListId /*list*/, BulletObject* /*laser*/) { return false; }
};

// What the conversion into items reads of an item template node.
struct ItemTemplateParams {
    float speed = 0.0f;
    float direction = 0.0f;
    float prate = 0.0f;
    int32_t score = 0;   // "score" truncated
    int32_t spirit = 0;  // "spirit" truncated
    int32_t flag = 0;    // "flag" truncated; 2 makes the second item kind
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
    virtual ScriptHook* createFunction(const ScriptValueRef& receiver, NameId name) {
        ScriptHookProvider* provider = scriptHookProvider();
        return provider != nullptr ? provider->createFunction(receiver, name) : nullptr;
    }
    // The down-or-recover handling after a damage-over-time tick left the
    // object without hit points.
    virtual void onDamageOverTimeDefeat(BulletObject& /*object*/) {}

    // ---- Game state read and written by the update and collision passes --
    // (GameInfo and GameInfo2 in the game; see the member comments there.)
    virtual bool pauseSwitchRequested() const { return false; }
    virtual int interruptIconMode() const { return 0; }
    // Script "EnableBattleCollision"/"DisableBattleCollision".
    virtual bool battleCollisionEnabled() const { return true; }
    virtual bool gameOver() const { return false; }
    virtual void setGameOver(bool /*on*/) {}
    virtual void setPauseEnabled(bool /*on*/) {}
    // Integer flag table ("ignorecollision"); a missing name reads 0.
    virtual int32_t getIntVar(NameId /*name*/) { return 0; }
    // Game variables; reading a missing name creates it with 0.
    virtual double getVar(NameId /*name*/) { return 0.0; }
    virtual void setVar(NameId /*name*/, double /*value*/) {}
    // The rank counter ("_rank").
    virtual int32_t rank() const { return 0; }
    virtual void setRank(int32_t /*rank*/) {}
    // GameInfo::addScore (the 32-bit total and the 128-bit score).
    virtual void addScore(int32_t /*points*/) {}
    // GameInfo2::addScore (the 128-bit score only).
    virtual void addScore128(int32_t /*points*/) {}
    virtual void addPRate(int32_t /*delta*/) {}
    virtual void setPRate(int32_t /*value*/) {}
    virtual void addECrystal(int32_t /*amount*/) {}
    // Score rate += amount x the rate unit; rate-item counter += amount.
    virtual void addRateItems(int32_t /*amount*/) {}
    virtual void addTensionItem() {}
    virtual void setTensionGauge(float /*value*/) {}
    virtual void setSecondTension(float /*value*/) {}
    // "_nmachinebullet" += 1, "_maxnmachinebullet" raised to it.
    virtual void addSupporterAbsorb() {}
    virtual void setSpFrame(int32_t /*frame*/) {}
    virtual void clearSpFlag() {}
    virtual void setSpMissFlag() {}

    // ---- Role-playing state --------------------------------------------
    // RPGCharacterInfoManager::getCharacterInfo for its effect of creating
    // a missing record.
    virtual void touchCharacter(int32_t /*group*/, int32_t /*id*/) {}
    virtual int32_t averagePartyLevel() { return 1; }
    virtual double expRate() { return 1.0; }
    virtual double moneyRate() { return 1.0; }
    virtual void addExp(int32_t /*exp*/) {}
    virtual void addMoney(uint32_t /*money*/) {}

    // ---- Scripts ------------------------------------------------------------
    // A handle to a global script function, owned by the caller; null when
    // there is no script runtime (the damage rules then use their stand-in
    // formulas).
    virtual ScriptHook* createGlobalFunction(NameId name) {
        ScriptHookProvider* provider = scriptHookProvider();
        return provider != nullptr ? provider->createGlobalFunction(name) : nullptr;
    }
    // A damage formula the script layer keeps (see ScriptHookProvider::formula);
    // null sends the caller to createGlobalFunction.
    virtual ScriptHook* scriptFormula(NameId name) {
        ScriptHookProvider* provider = scriptHookProvider();
        return provider != nullptr ? provider->formula(name) : nullptr;
    }

    // ---- Per-step work of other subsystems run by the update pass ---------
    // MagicManager::updateParty then updateEnemy.
    virtual void updateMagic() {}
    // The sprite-particle update, then the two mesh logic updates.
    virtual void updateParticlesAndMeshes() {}
    // One top-up of the bullet-pattern runtime pool (cap 250).
    virtual void topUpRuntimePool() {}
    // The input manager has a mouse device (script "setCursorPos").
    virtual bool mouseDeviceExists() const { return false; }

    // ---- Item templates -------------------------------------------------------
    virtual ItemTemplateParams readItemTemplate(const BulletML_Node* /*node*/) { return {}; }
    // Starts the object's main runtime at the node with its first-run flag
    // set, creating the runtime when the object has none; false when no
    // runtime could be had (pool exhausted).
    virtual bool startItemRuntime(BulletObject& /*object*/, const BulletML_Node* /*node*/) {
        return true;
    }

    // ---- Debug displays ---------------------------------------------------
    // A collision display (with the collision-display setting on): a sprite
    // of `image`, `width` × `height` virtual pixels, showing the texture
    // rectangle (left, top)-(right, bottom) in texture pixels, on layer 37
    // and tinted half-transparent red. Owned by the sprite module like
    // every image; null without one.
    virtual ObjectImage* createCollisionView(float /*width*/, float /*height*/, float /*left*/,
                                             float /*top*/, float /*right*/, float /*bottom*/,
                                             NameId /*image*/) {
        return nullptr;
    }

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

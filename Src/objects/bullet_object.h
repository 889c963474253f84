#pragma once
// BulletObject: the object of every stage (bullets, enemies, shots, items,
// party members, the player, options, blocks, menu and cut-in objects).
//
// Ownership and lifetime: objects live in blocks of BulletObjectAllocator
// and belong to exactly one IntBulletObjectManager list, which runs them
// once per frame and deletes them (back to the pool) in its first pass after
// they were vanished. Nothing else deletes a listed object. The object owns
// its four runtimes, its hook handles, its sub-function handles, its click
// function handle and its route target, and deletes them with itself; it
// only points to its images, meshes, effect, parent and character record.
//
// Frame work: hooks and runtimes (bullet_object_hooks.cpp), then the motion
// step move() (bullet_object_motion.cpp). Subclasses (lasers, selectables,
// sound objects) are built by the BulletObject constructor in their own
// pool blocks and set objectClass_ so that list passes know to go through
// the virtual table.

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/core/object_pool.h"
#include "Src/objects/game_object.h"
#include "Src/objects/local_var_table.h"
#include "Src/objects/object_services.h"
#include "Src/objects/route_finder.h"

class IntBulletObjectManager;

// Click states.
enum ClickState : uint8_t {
    kClickNone = 0,
    kClickable = 1,
    kClickSelected = 2,
    kClickUnselected = 3,
    kClickDecided = 4,
};

class BulletObject : public GameObject {
    VELLIS_POOLED_CLASS(BulletObject)

public:
    BulletObject();
    ~BulletObject() override;

    // --- overrides ----------------------------------------------------------
    void reset() override;
    uint8_t setVanish(uint8_t vanish) override;
    using GameObject::copyFrom;
    void resetState() override;
    void setFlags(int f) override;
    void addFlags(int f) override;
    void clearFlags(int f) override;

    // --- BulletObject's virtual operations ---------------------------------
    virtual void copyFrom(const BulletObject& src);
    // Draw level and object kind (objects created from the current one).
    virtual void copyKind(const BulletObject& src);
    virtual int execRuntime();
    virtual int execRuntime2();
    virtual int execRuntime3();
    virtual void move();

    // --- hooks and runtimes (bullet_object_hooks.cpp) ---------------------
    int execHooks();
    bool isDamageRuntimeRunning() const;
    void restartDamageRuntime();
    void setClickableSelectedFunction(std::string_view name, ScriptValueRef receiver);
    void setClickableUnselectedFunction(std::string_view name, ScriptValueRef receiver);
    void setClickableDecidedFunction(std::string_view name, ScriptValueRef receiver);
    void setClickState();
    // Sub-functions run in list order while their flag (one per index) is
    // not 0. A flag may be set ahead of its sub-function: the flag list
    // grows with 0 entries; indices from kMaxSubFunctions on are ignored.
    static constexpr size_t kMaxSubFunctions = 65536;
    void addSubFunction(ScriptHook* hook);
    void setSubFunctionEnable(size_t index, int32_t enabled);
    // Replaces a runtime slot, deleting the runtime it held.
    static void replaceRuntime(ObjectRuntime*& slot, ObjectRuntime* runtime);
    // Replaces a hook slot, deleting the handle it held.
    static void replaceHook(ScriptHook*& slot, ScriptHook* hook);

    // --- motion (bullet_object_motion.cpp) --------------------------------
    void setDirection(float d);
    void setSpeed(float s);
    // setDirection(d) then setSpeed(s), with the velocity computed once:
    // the speed's velocity replaces the direction's whole.
    void setDirectionAndSpeed(float d, float s);
    void setExtDirection(float d);
    void setExtSpeed(float s);
    void changeDirection(int32_t frames, float target);
    void changeDirectionRel(int32_t frames, float delta);
    void changeDirectionSeq(int32_t frames, float step);
    void changeSpeed(int32_t frames, float target);
    void changeExtSpeed(int32_t frames, float target);
    void accel(float ax, float ay, int32_t frames);
    void shiftChildrenX(float dx);
    void shiftChildrenY(float dy);
    void addChildrenX(float dx);
    void addChildrenY(float dy);
    void setTargetPosition(double x, double y);
    void resetTargetPosition();
    void releaseRouteFinder();
    // The motion step of a plain BulletObject, called without the virtual
    // table by the list passes (move() forwards to it).
    void moveStep();
    // The motion step's second half (all-add, the move by the velocity with
    // the edge rules, external speed, follow rules, the frame counters).
    void moveStepPosition();
    // Damage over time, step 1 of the motion step.
    void applyDamageOverTime();

    // --- family -------------------------------------------------------------
    static void addChild(BulletObject* child, BulletObject* parent);
    BulletObject* getParent() const;
    void detachFromFamily();
    void detachGuardedChildren();
    void revengeChildren();
    void propagateRevenge(int f);
    void childRevengeForBullet();
    void childRevengeExceptBullet();
    void childVanish();
    void childVanishForBullet();
    void childVanishExceptBullet();

    // --- local variables and strings ----------------------------------------
    // The local's entry, or null (a lookup that creates nothing).
    const LocalVarTable::value_type* findLocalVar(NameId name) const {
        return cold_ != nullptr ? cold_->localVars.findEntry(name) : nullptr;
    }
    double& refLocalVar(NameId name);
    void setLocalVar(NameId name, double v);
    void incLocalVar(NameId name);
    double getLocalVar(NameId name);
    void setLocalStr(NameId name, NameId value);
    const std::string& getLocalStr(NameId name);

    // --- vital and score ------------------------------------------------------
    void setVital(int32_t v);
    void addVital(int32_t d);
    int32_t getVital() const;
    float getHPRate() const;
    int getScoreFigure() const;
    int getScoreHiDigit() const;
    void setCharacter(CharacterRecord* record);

    // Sets the image direction mode imgDirMode_ (1536 none, 1538, 1541, 1560, 1567, 1568).
    void setImgDirMode(int32_t mode);
    // Turns the images by `speed` degrees per frame for `frames` frames
    // (0 taken as 1).
    void rotateImg(int32_t frames, float speed);
    // Fades the main, second, circle and ring images to alpha 0.
    void fadeOutImages(int32_t frames);
    // Vanishes the second image and forgets it.
    void dropSprite2();
    // setSpeed(0) and a one-frame speed change to 0 (the stop of a hit).
    void stopMotion();

    // True when nothing but the move by its velocity and the edge rules
    // happens in this object's frame (see hot_row.h); the list pass then
    // runs it as a plain row.
    bool isPlainNow() const { return emptyProgramPending_ == 0 && isPlainOnceShown(); }
    // isPlainNow, but for the pending run of an empty program (which the
    // list's kernel runs before the row's first move).
    bool isPlainOnceShown() const;
    // When the object would be plain but for a main program sleeping in a
    // wait and its linear motion changes (accel, changespeed,
    // changedirection, an acceleration): the frames its program sleeps from
    // the next one on, which the list's kernel may run as an asleep row
    // (hot_row.h; its frame is motion_step::stepAsleepMotion). Else 0.
    int32_t asleepFramesNow() const;
    // Counts the frames the row ran asleep into the program (while the
    // program is the one that slept) and makes the row general.
    void foldAsleepFrames();
    // Frames moved so far (the "frame count" of scripts).
    int32_t frameCount() const;
    // Forgets the frames a plain row moved (the frame count is being reset)
    // and makes the row general.
    void dropPlainFrames() {
        foldAsleepFrames();
        row().bits = static_cast<uint8_t>((row().bits & ~row_bits::kPlainFrames) |
                                          row_bits::kGeneral);
    }

    // The start of a bullet a pattern fires, on an object fresh from its
    // list's createObject (no runtime, image, attachment or cold block yet):
    // its program (null: none), the label it was fired from, hidden until
    // that program's first run, its kind and draw level. The state that
    // attaching the program, setVisible(0), setDrawLevel(drawLevel) and the
    // kind give such an object, in plain stores.
    void startFired(ObjectRuntime* program, WNameId label, uint8_t kind, int32_t drawLevel) {
        assert(runtime_ == nullptr && sprite_ == nullptr && cold_ == nullptr && extras_ == 0);
        runtime_ = program;
        runMainInRevenge_ = 1;
        patternName_ = label;
        markGeneral();
        visible_ = 0;
        objectKind_ = kind;
        drawLevel_ = drawLevel < 0 ? 0 : drawLevel;
    }

    bool isInRevenge() const { return (flags_ & object_flags::kRevenge) != 0; }
    bool isStunned() const { return (flags_ & object_flags::kStunned) != 0; }

    // --- fields -------------------------------------------------------------
    // The four runtimes and the command timer are declared in GameObject's
    // update-pass group, the hook handles in the cold block (same names,
    // owned here); the flag bytes below that go with them are only read once
    // the pointer they belong to is set.
    uint8_t runMainInRevenge_ = 0;  // made by a pattern command
    uint8_t damageRuntimeActive_ = 0;
    uint8_t damagePending_ = 0;
    uint8_t dotHit_ = 0;
    uint8_t breakable_ = 1;  // 0: indestructible
    uint8_t meshSync_ = 0;
    // Fired with a program that only shows the object and ends (a bullet
    // element without children): the object carries no runtime, and this
    // byte stands for the program's one run, still to come. A runtime
    // attached before that run replaces it, as it would replace the program.
    uint8_t emptyProgramPending_ = 0;
    // The click state, and the one the next update takes (written for
    // every object of a list by the mouse's hit test, so kept here).
    uint8_t clickState_ = kClickNone;
    uint8_t pendingClickState_ = 0;
    int32_t vital_ = -1;
    int32_t score_ = 0;
    // The direction kind keyword of the last fire or move (1536: none);
    // value 5 of the command values (see command_values.h).
    int32_t directionKind_ = 1536;
    WNameId patternName_ = emptyWideNameId();
    // The list whose row the object uses; null outside every list.
    IntBulletObjectManager* list_ = nullptr;

private:
    // The list's creation builds its new objects on their rows (see
    // GameObject(HotRow*)).
    friend class IntBulletObjectManager;
    explicit BulletObject(HotRow* listRow);

    // The main program has ended for good (ObjectRuntime::isSpent): a
    // bullet gives it back to its pool, so that it may move as a plain row;
    // what the program did stays as it was.
    void dropSpentProgram();
    // The tests of isPlainOnceShown; `underChange` lets the object carry a
    // main program, accel, speed and direction changes and an acceleration.
    bool movesByRowAlone(bool underChange) const;
    void applyImageDirection();
    void stepImages();
    void setClickableFunction(int slot, std::string_view name, ScriptValueRef receiver);
    void releaseOwned();
};

VELLIS_POOL_TRAITS(BulletObject, "BulletObjectAllocator", PoolLocking::None,
                   PoolWhenEmpty::NewBlock)

using BulletObjectAllocator = ObjectAllocator<BulletObject>;

// A volley writes every line of each new object and a live bullet holds
// them all: what a plain bullet does not use belongs in the cold block.
static_assert(sizeof(BulletObject) <= 320, "a bullet object fits in five cache lines");

// Folds a direction into [-360, 360]: above 360 it loses 360 until it is not,
// below -360 it gains 360 until it is not (360 and -360 stay).
float foldDirection(float d);

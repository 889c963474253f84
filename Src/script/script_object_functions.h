#pragma once
// The global script functions that act on game objects: access, variables,
// input and hooks (script_object_access.cpp), creation
// (script_object_creation.cpp), control (script_object_control.cpp) and
// images, collision and clicking (script_object_images.cpp).
// script_functions.def names them; nothing else calls them but tests.
//
// Common contract:
// - A function acts on the object manager's current object (currentObject()).
//   Without one (a call from a script's top level, or before the first
//   object update) it does nothing and returns its kind's default: 0, 0.0,
//   the empty text or nil.
// - An `_Object` form takes its object from its last argument: only a box of
//   the BulletObject class whose object is alive counts; nil, any other value
//   and the box of a dead object are no object.
// - Units: directions in degrees (0 up, clockwise), speeds in pixels per
//   frame, positions the centre in virtual-screen pixels, times in frames (0
//   counts as 1).
//
// Main thread only: scripts call these from hooks and patterns inside the
// frame step.

#include <cstdint>

#include "Src/script/script_binding.h"

class BulletObject;

namespace script {

// ---- access, variables, input and hooks -----------------------------------
ScriptResult getThis();
int32_t isObjectExist(ScriptValue name);
void setName(ScriptValue name);
void callFunction(ScriptValue name);
ScriptResult getSpecialPathJString();
int32_t getMouseInput(int32_t code);
int32_t getKeyboardInput(ScriptValue keyName);
int32_t getKeyboardInputRaw(ScriptValue keyName);
int32_t getKeyboardInputDirectNum(int32_t code, int32_t modifierMode);
void setClickObject(int32_t group, int32_t id);
int32_t existClickObject(int32_t group);
ScriptResult getClickObject(int32_t group);
int32_t existClickObjectID(int32_t group, int32_t id);
ScriptResult getClickObjectID(int32_t group, int32_t id);
float getGlobalVar(ScriptValue name);
void setGlobalVar(ScriptValue name, double value);
float getLocalVar(ScriptValue name);
void setLocalVar(ScriptValue name, double value);
void addLocalVar(ScriptValue name, double delta);
float getLocalVarObject(ScriptValue name, ScriptValue object);
void setLocalVarObject(ScriptValue name, float value, ScriptValue object);
void addLocalVarObject(ScriptValue name, float delta, ScriptValue object);
float getLocalVarParent(ScriptValue name);
void setLocalVarParent(ScriptValue name, double value);
void addLocalVarParent(ScriptValue name, double delta);
ScriptResult getLocalStr(ScriptValue name);
void setLocalStr(ScriptValue name, ScriptValue text);
ScriptResult getLocalStrObject(ScriptValue name, ScriptValue object);
void setLocalStrObject(ScriptValue name, ScriptValue text, ScriptValue object);
ScriptResult getLocalStrParent(ScriptValue name);
void setLocalStrParent(ScriptValue name, ScriptValue text);
void setBML(ScriptValue label, float ignored);
void setPresentBML(ScriptValue label, float ignored);
void setDamageBML(ScriptValue label, float ignored);
void setRevengeBML(ScriptValue label, float ignored);
void setRevengeFunction(ScriptValue name, ScriptValue receiver);
void setPresentFunction(ScriptValue name, ScriptValue receiver);
void setDamageFunction(ScriptValue name, ScriptValue receiver);
void setDoTFunction(ScriptValue name, ScriptValue receiver);
void setStunFunction(ScriptValue name, ScriptValue receiver);
void setStunPresentFunction(ScriptValue name, ScriptValue receiver);
void setKeyFunction(ScriptValue name, ScriptValue receiver);
int32_t addSubFunction(ScriptValue name, ScriptValue receiver);
void setSubFunctionEnable(int32_t index, int32_t flag);
void waitDamage();

// The object of an `_Object` argument: a live BulletObject, else null.
BulletObject* liveObjectOf(ScriptValue value);
// The same, vanished objects included (the stun forms).
BulletObject* objectOf(ScriptValue value);

// The element kinds a pattern setter starts.
enum class PatternSlot : uint8_t { Main, Present, Damage, Revenge };
// A script's pattern label, cut at 127 characters, as a name (a new one
// past the scripts' name cap stops the script).
WNameId patternLabel(ScriptValue label);
// Starts the element of that kind and label on the object's slot (see
// SetBML and its siblings).
void startPattern(BulletObject& object, PatternSlot slot, WNameId label);

// ---- creation ----------------------------------------------------------------
// The kinds of the creation functions, in the order of their table, and the
// forms a kind is offered in. A function is named by kind | form, e.g.
// createBullet<kind::Enemy | form::ChildRev> is "CreateBulletEnemy_ChildRev".
namespace kind {
enum Kind : uint8_t {
    Bullet,
    Object,
    Block,
    Enemy,
    Item,
    Shot,
    Bomb,
    Shield,
    EnemyBarrier,
    Player,
    Option,
    DObject,
    Party,
    CutinObject,
    IgnoreCutinObject,
    IgnoreCutinDObject,
    PauseObject,
    AnytimeObject,
    InterruptIconObject,
    AutoPauseObject,
    Count
};
}  // namespace kind

namespace form {
// Plain: centre (x, y). Child: the creator's centre + (x, y), linked.
// ChildRev: placed like Child, not linked. ChildAbs: centre (x, y), linked.
// BML, BMLChild: the pattern family placed like Plain and Child.
enum Form : uint8_t { Plain, Child, ChildRev, ChildAbs, BML, BMLChild, Count };
}  // namespace form

using CreationCode = uint16_t;
constexpr CreationCode operator|(kind::Kind k, form::Form f) {
    return static_cast<CreationCode>((k << 8) | f);
}

// Whether the kind is offered in the form (see the table in
// script_object_creation.cpp).
constexpr bool kindHasForm(kind::Kind k, form::Form f) {
    if (k == kind::AutoPauseObject) {
        return f == form::Plain || f == form::Child;
    }
    const bool plainOnly = k == kind::Shield || k == kind::EnemyBarrier || k == kind::IgnoreCutinObject ||
                           k == kind::IgnoreCutinDObject || k == kind::InterruptIconObject;
    return !(plainOnly && (f == form::BML || f == form::BMLChild));
}

// One creation: the kind, the form, the arguments as the script gave them.
// The object made (or null: refused, no creator, no pooled object).
BulletObject* createFromScript(kind::Kind k, form::Form f, double x, double y, ScriptValue name,
                               ScriptValue receiver);

// The routines behind the two families: x, y are the absolute centre.
BulletObject* createScriptObject(kind::Kind k, bool link, double x, double y, ScriptValue name,
                                 ScriptValue receiver);
BulletObject* createScriptPatternObject(kind::Kind k, bool link, double x, double y, ScriptValue label);

template <CreationCode Code>
ScriptResult createBullet(float x, float y, ScriptValue name, ScriptValue receiver) {
    constexpr auto k = static_cast<kind::Kind>(Code >> 8);
    constexpr auto f = static_cast<form::Form>(Code & 0xFF);
    static_assert(k < kind::Count && f < form::Count && kindHasForm(k, f), "no such creation function");
    return ScriptResult::bullet(createFromScript(k, f, x, y, name, receiver));
}

// ---- control -------------------------------------------------------------------
int32_t existParent();
ScriptResult getParent();
void syncToParent();
void syncToParentX();
void syncToParentY();
void syncToObject(BulletObject* target);
void syncToObjectX(BulletObject* target);
void syncToObjectY(BulletObject* target);
void vanish();
void accel(float ax, float ay, int32_t frames);
void setDirection(float degrees);
void changeDirection(float degrees, int32_t frames);
void changeDirectionRel(float delta, int32_t frames);
void changeDirectionSeq(float step, int32_t frames);
void changeDirectionAim(float offset, int32_t frames);
void setSpeed(float speed);
void setSpeedObject(float speed, ScriptValue object);
void changeSpeed(float speed, int32_t frames);
void setVx(float v);
void setVy(float v);
void setAx(float a);
void setAy(float a);
void setExtSpeed(float speed);
void setExtSpeedObject(float speed, ScriptValue object);
void changeExtSpeed(float speed, float frames);
void changeExtSpeedObject(float speed, float frames, ScriptValue object);
void setExtDirection(float degrees);
void setExtDirectionObject(float degrees, ScriptValue object);
void setPosition(double x, double y);
float getDistance(float x, float y);
void setMinVital(int32_t on, float vital);
void setVital(double vital);
float getVital();
void setInv(int32_t frames);
void setBreakable(int32_t on);
void setPositionMinMax(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY);
void setPositionPropertyAll(int32_t mode);
void setPositionPropertyMaxX(int32_t mode);
void setPositionPropertyMaxY(int32_t mode);
void setPositionPropertyMinX(int32_t mode);
void setPositionPropertyMinY(int32_t mode);
void setRevenge();
void cancelRevenge();
int32_t isRevenged();
void childRevenge();
void childRevengeForBullet();
void childRevengeExceptBullet();
void childVanish();
void childVanishForBullet();
void childVanishExceptBullet();
void setStun();
void setStunObject(ScriptValue object);
void clearStun();
void clearStunObject(ScriptValue object);
int32_t isStun();
int32_t isStunObject(ScriptValue object);
void setVisible(int32_t on);
void targetRevenge(ScriptValue key);
void targetVanish(ScriptValue key);
void targetRevengeWithName(ScriptValue name);
void targetVanishWithName(ScriptValue name);

// Makes `child` a child of `parent`: unlinks it from its old parent first;
// refuses (false) a link to itself or to one of its own descendants.
bool linkToParent(BulletObject& child, BulletObject& parent);

// ---- images, collision and clicking --------------------------------------------
// Sizes are virtual-screen units, turned into back-buffer pixels by the
// render scale (width × render width / 1024, height × render height / 576);
// colour channels are truncated to integers and clamped by the image to
// 0..255; texture rectangles are texels of the image file. A function that
// acts on an image the object lacks does nothing.
//
// The first-image functions act on the main image and, where it has the
// operation, the circle image; their second-image namesakes ("...2") act on
// the second image alone, through the same bodies.
enum class ImageSlot : uint8_t { Main, Second };

void preloadImg(ScriptValue name);
template <ImageSlot S>
void setImgFile(ScriptValue name);
void changeImgFile(ScriptValue name);
void setCircleImgFile(ScriptValue name, int32_t segments);
template <ImageSlot S>
void setImgSize(float width, float height);
template <ImageSlot S>
void changeImgSize(float width, float height, int32_t frames);
template <ImageSlot S>
void setImgUV(float sx, float sy, float ex, float ey);
template <ImageSlot S>
void setColor(float a, float r, float g, float b);
template <ImageSlot S>
void setColorEdge(float a, float r, float g, float b, int32_t corners);
void setColorCircle(float a, float r, float g, float b, int32_t count, int32_t mode);
// Blend kinds: 1 Normal, 2 MaskAdd, 4 Add, 7 NormalX.
template <ImageSlot S>
void setImgStateNormal();
template <ImageSlot S>
void setImgStateNormalX();
template <ImageSlot S>
void setImgStateAdd();
template <ImageSlot S>
void setImgStateMaskAdd();
template <ImageSlot S>
void changeColor(float a, float r, float g, float b, int32_t frames);
template <ImageSlot S>
void changeColorEdge(float a, float r, float g, float b, int32_t frames, int32_t corners);
// colour: an Xtal_ColorARGB value; any other value does nothing.
void changeColorCircle(ScriptValue colour, int32_t frames, int32_t delay, int32_t count,
                       int32_t mode);
template <ImageSlot S>
void changeColorAlpha(float a, int32_t frames);
template <ImageSlot S>
void setColorAlpha(float a);
void rotateImg(float speed, int32_t frames);
// Image direction modes (keyword ids); sync and syncedge add 180 degrees.
inline constexpr int32_t kImgDirAbsolute = 1538;
inline constexpr int32_t kImgDirSync = 1541;
inline constexpr int32_t kImgDirSyncEdge = 1567;
template <int32_t Mode>
void setImgDirection(float degrees);
// Levels outside the sprite layers 0..99 are clamped (one log line above).
template <ImageSlot S>
void setDrawLevel(int32_t level);

// Shapes: circle 1547 (a, b, c), rect 1548, sync 1541, syncedge 1567.
void setCollisionCircle(float a, float b, float c);
template <int32_t Shape>
void setCollisionShape(float a, float b, float c, float d);
void changeCollisionCircle(float a, float b, float c, int32_t frames);
// Rect, sync and syncedge alike: the shape stays what it is.
void changeCollision(float a, float b, float c, float d, int32_t frames);
void setCollisionDirection(float degrees);
void setMCollisionCircle(float a, float b, float c);
void setMCollisionRect(float a, float b, float c, float d);
// At once: the frames are not used.
void changeMCollisionCircle(float a, float b, float c, int32_t frames);
void changeMCollisionRect(float a, float b, float c, float d, int32_t frames);
void setUnmovable(int32_t on);

void setClickCircle(float a, float b, float c);
template <int32_t Shape>
void setClickShape(float a, float b, float c, float d);
void setClickableSelectedFunction(ScriptValue name, ScriptValue receiver);
void setClickableUnselectedFunction(ScriptValue name, ScriptValue receiver);
void setClickableDecidedFunction(ScriptValue name, ScriptValue receiver);
void setClickableCancelFunction(ScriptValue name, ScriptValue receiver);
void pushClickableCancelFunction(ScriptValue name, ScriptValue receiver);
void popClickableCancelFunction();
void setClickGroup(int32_t group);
void setClickID(int32_t id);
int32_t getClickGroup();
int32_t getClickID();
void setClickProp(int32_t on);
void enableClick();
void disableClick();
int32_t isClickEnabled();
// The select flag of enableSelect and disableSelect.
int32_t isSelectEnabled();
void enableSelect();
void disableSelect();
// Requests the state (low byte) and applies it (see BulletObject::setClickState).
void setClickState(int32_t state);
void setClickStateObject(int32_t state, ScriptValue object);
// Requests "decided" without applying it.
void setClickDecidedForced();
void setClickAction(int32_t action);
void setClickActionObject(int32_t action, ScriptValue object);
int32_t getClickAction();
void resetAllClickAction();
void setTargetPosition(float x, float y);
void resetTargetPosition();

// The character record of (click group, click id) of the role-playing state.
int32_t assignGroupID();
void syncCharaInfo();
void resetPartyStatus();
void recoverPartyStatus();

}  // namespace script

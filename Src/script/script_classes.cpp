// The bound classes: their filing with the class registry, the value kinds
// that carry objects, and the methods of the game-object classes and of the
// colour value class.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Src/core/script_class_registry.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/game_object.h"
#include "Src/script/script_binding.h"
#include "Src/script/script_class_support.h"
#include "Src/script/script_colour.h"
#include "Src/script/script_functions.h"
#include "Src/script/script_managers.h"
#include "Src/script/script_rpg_classes.h"

using platform::script::ClassInfo;
using platform::script::Runtime;

namespace script {

// Ties the engine's object classes to the script runtime. fileScriptClasses hands pre-bind and
// bind callbacks to the class registry, and scriptClass runs them when a name is first asked for,
// so a class is defined on demand and after its base. During a call, ScriptValue turns boxed
// objects back into engine pointers, the small free functions below do the work, and ScriptResult
// carries the answer back. Class ids belong to one runtime, so the cached ones are dropped when
// the runtime's serial changes.
ClassId defineClass(const char* filedName, const char* base, void* (*create)(), void (*destroy)(void*)) {
    ClassInfo info;
    info.name = filedName;
    info.base = base != nullptr ? scriptClass(base) : kNoClass;
    info.create = create;
    info.destroy = destroy;
    return Runtime::live()->defineClass(info);
}

// ---- Class ids of the live runtime -------------------------------------------------

BoundClasses& boundClasses() {
    // One cache serves the whole process and is emptied when the live runtime's serial differs
    // from the stored one; ids of an earlier runtime would otherwise be used with the new one.
    // Having no runtime counts as serial 0, so going from serial 3 to none empties it too.
    static BoundClasses classes;
    static uint32_t serial = 0;
    Runtime* runtime = Runtime::live();
    const uint32_t current = runtime != nullptr ? runtime->serial() : 0;
    if (current != serial) {
        serial = current;
        classes = BoundClasses{};
    }
    return classes;
}

namespace {

// The member pointer picks the slot to fill. A failed lookup leaves kNoClass in the slot, so the
// next call tries again. The reference stays valid while scriptClass runs its callbacks, because
// the cache is a static that is reset in place.
ClassId cachedClass(ClassId BoundClasses::*field, const char* filedName) {
    ClassId& id = boundClasses().*field;
    if (id == kNoClass) {
        id = scriptClass(filedName);
    }
    return id;
}

}  // namespace

// The name in each of these specializations must match the one filed in fileScriptClasses; a name
// that is neither defined in the runtime nor filed gives kNoClass.
template <>
ClassId classIdOf<GameObject>() {
    return cachedClass(&BoundClasses::gameObject, "GameObject");
}
template <>
ClassId classIdOf<BulletObject>() {
    return cachedClass(&BoundClasses::bulletObject, "BulletObject");
}
template <>
ClassId classIdOf<ColorArgb>() {
    return cachedClass(&BoundClasses::colorArgb, "Xtal_ColorARGB");
}

// The parameter type matters: a derived pointer is converted to ResourceObject* before it becomes
// void*, which is the same form createObject returns. Null passes through without being marked.
void* boxPointer(ResourceObject* object) {
    if (object != nullptr) {
        object->markScriptBoxed();
    }
    return object;
}

// ---- Value kinds ------------------------------------------------------------------------

ResourceObject* ScriptValue::resourceObject() const {
    // A value with no call behind it, or of a kind other than Object, ends as null before any
    // class lookup is made.
    if (call_ == nullptr || call_->kind(index_) != NativeCall::Kind::Object) {
        return nullptr;
    }
    const ClassId resource = scriptClass("ResourceObject");
    bool ok = false;
    void* object = call_->object(index_, resource, ok);
    // The box holds a ResourceObject pointer, so this cast gets back exactly what was stored. A
    // cast from void* straight to a derived type would skip the pointer adjustment a base class
    // can need.
    return ok ? static_cast<ResourceObject*>(object) : nullptr;
}

// Steps from the box pointer to the derived object through SelfTraits, as destroyObject does,
// instead of casting the void* directly.
BulletObject* ScriptValue::bulletObject() const {
    if (call_ == nullptr || call_->kind(index_) != NativeCall::Kind::Object) {
        return nullptr;
    }
    bool ok = false;
    void* object = call_->object(index_, classIdOf<BulletObject>(), ok);
    return ok ? SelfTraits<BulletObject>::fromBox(object) : nullptr;
}

// For classes whose box holds the object's own address, such as ColorArgb. The caller casts the
// result, so cls must be the id of the type it casts to.
void* ScriptValue::plainObject(ClassId cls) const {
    if (call_ == nullptr || cls == kNoClass || call_->kind(index_) != NativeCall::Kind::Object) {
        return nullptr;
    }
    bool ok = false;
    void* object = call_->object(index_, cls, ok);
    return ok ? object : nullptr;
}

// The return value reports only whether the class check passed, while out is null both for a
// refused argument and for an accepted null. A method taking a BulletObject* can therefore be
// entered with a null pointer.
bool detail::Arg<BulletObject*>::read(NativeCall& call, int i, BulletObject*& out) {
    bool ok = false;
    void* object = call.object(i, classIdOf<BulletObject>(), ok);
    out = ok && object != nullptr ? SelfTraits<BulletObject>::fromBox(object) : nullptr;
    return ok;
}

// The match is exact: three arguments where two are expected give "(2 expected, got 3)". The error
// is raised on the call here, so a caller that sees false has nothing more to report.
bool detail::checkCount(NativeCall& call, int expected) {
    if (call.argCount() == expected) {
        return true;
    }
    // The fixed text takes 43 characters and two 32-bit numbers at most 11 each, 65 in all plus
    // the terminator, so the message fits.
    char message[96];
    std::snprintf(message, sizeof message, "wrong number of arguments (%d expected, got %d)", expected,
                  call.argCount());
    call.error(message);
    return false;
}

ScriptResult ScriptResult::text(std::string value) {
    ScriptResult out;
    out.kind_ = Kind::Text;
    out.text_ = std::move(value);
    return out;
}

// With a null object or an unknown class the result keeps its default state, and the object is not
// marked as boxed because boxPointer is not reached.
ScriptResult ScriptResult::object(ResourceObject* object, ClassId cls) {
    ScriptResult out;
    if (object != nullptr && cls != kNoClass) {
        out.kind_ = Kind::Object;
        out.object_ = boxPointer(object);
        out.cls_ = cls;
    }
    return out;
}

// Same guard as object(), but the address is kept as it is and nothing is marked, since the target
// need not be a ResourceObject. The void* carries no type, so cls alone tells the runtime what it
// points to.
ScriptResult ScriptResult::plain(void* object, ClassId cls) {
    ScriptResult out;
    if (object != nullptr && cls != kNoClass) {
        out.kind_ = Kind::Object;
        out.object_ = object;
        out.cls_ = cls;
    }
    return out;
}

// Does nothing once the runtime is gone, so engine objects may outlive it. The address is passed
// on unconverted; for resource objects the form handed out by boxPointer is the ResourceObject
// pointer.
void forgetEngineObject(const void* object) {
    if (Runtime* runtime = Runtime::live(); runtime != nullptr && object != nullptr) {
        runtime->forgetObject(object);
    }
}

// The pointer is converted to its ResourceObject base here while the class id stays that of
// BulletObject, so scripts still reach the derived methods.
ScriptResult ScriptResult::bullet(BulletObject* object) { return ScriptResult::object(object, classIdOf<BulletObject>()); }

ScriptResult ScriptResult::value(ScriptRef ref) {
    ScriptResult out;
    out.kind_ = Kind::Value;
    out.ref_ = std::move(ref);
    return out;
}

ScriptResult ScriptResult::boolean(bool value) {
    ScriptResult out;
    out.kind_ = Kind::Boolean;
    out.boolean_ = value;
    return out;
}

// A kind without its own case is returned as nil, so a new Kind needs a case here or its value is
// silently lost.
void ScriptResult::store(NativeCall& call) const {
    switch (kind_) {
        case Kind::Text:
            call.returnText(text_);
            break;
        case Kind::Object:
            call.returnObject(object_, cls_);
            break;
        case Kind::Value:
            call.returnRef(ref_);
            break;
        case Kind::Boolean:
            call.returnBool(boolean_);
            break;
        default:
            call.returnNil();
            break;
    }
}

// ---- Methods of GameObject ------------------------------------------------------------

namespace {

// Shared by the six mesh getters: the member pointer chooses position or velocity, and axis 0, 1
// or 2 means x, y or z. An object without a mesh reads as 0, which a script cannot tell from a
// real 0.
float meshValue(const GameObject& o, float (ObjectMesh::*get)(int) const, int axis) {
    return o.coldView().mesh_ != nullptr ? (o.coldView().mesh_->*get)(axis) : 0.0f;
}

float getCx(GameObject& o) { return o.cx(); }
float getCy(GameObject& o) { return o.cy(); }
// markGeneral is called ahead of the write here and in the other GameObject setters that change
// the object itself; the getters and the mesh setters do not call it. A new setter for such fields
// should follow the same order.
void setCx(GameObject& o, float x) {
    o.markGeneral();
    o.setCx(x);
}
void setCy(GameObject& o, float y) {
    o.markGeneral();
    o.setCy(y);
}
int32_t getClickID(GameObject& o) { return o.clickId_; }
float getVx(GameObject& o) { return o.vx(); }
float getVy(GameObject& o) { return o.vy(); }
// A relative move on x, not on cx: x of 10 with dx of -3 becomes 7.
void addX(GameObject& o, float dx) {
    o.markGeneral();
    o.setX(o.x() + dx);
}
void addY(GameObject& o, float dy) {
    o.markGeneral();
    o.setY(o.y() + dy);
}
void setVx(GameObject& o, float v) {
    o.markGeneral();
    o.setVx(v);
}
void setVy(GameObject& o, float v) {
    o.markGeneral();
    o.setVy(v);
}
void setAx(GameObject& o, float a) {
    o.markGeneral();
    o.ax_ = a;
}
void setAy(GameObject& o, float a) {
    o.markGeneral();
    o.ay_ = a;
}
// The script's integer is cut to its low eight bits before it is stored, so 256 becomes 0 and -1
// becomes 255.
void setMoveState(GameObject& o, int32_t s) {
    o.markGeneral();
    o.moveState_ = static_cast<uint8_t>(s);
}
int32_t getMoveState(GameObject& o) { return o.moveState_; }
float getMeshX(GameObject& o) { return meshValue(o, &ObjectMesh::position, 0); }
float getMeshY(GameObject& o) { return meshValue(o, &ObjectMesh::position, 1); }
float getMeshZ(GameObject& o) { return meshValue(o, &ObjectMesh::position, 2); }
// Without a mesh the write is dropped without an error, in step with meshValue reading 0.
void setMeshAxis(GameObject& o, int axis, float v) {
    if (o.coldView().mesh_ != nullptr) {
        o.coldView().mesh_->setPosition(axis, v);
    }
}
void setMeshX(GameObject& o, float v) { setMeshAxis(o, 0, v); }
void setMeshY(GameObject& o, float v) { setMeshAxis(o, 1, v); }
void setMeshZ(GameObject& o, float v) { setMeshAxis(o, 2, v); }
float getMeshVx(GameObject& o) { return meshValue(o, &ObjectMesh::velocity, 0); }
float getMeshVy(GameObject& o) { return meshValue(o, &ObjectMesh::velocity, 1); }
float getMeshVz(GameObject& o) { return meshValue(o, &ObjectMesh::velocity, 2); }
void setMeshSpeed(GameObject& o, float vx, float vy, float vz) {
    if (o.coldView().mesh_ != nullptr) {
        o.coldView().mesh_->setVelocity(vx, vy, vz);
    }
}
void changeMeshSpeed(GameObject& o, float vx, float vy, float vz, int32_t frames) {
    o.changeMeshSpeed(vx, vy, vz, frames);
}
// Cut to eight bits like the move state, so a value of 256 stores 0 and not a nonzero flag.
void setAllAddEnable(GameObject& o, int32_t e) {
    o.markGeneral();
    o.allAddEnable_ = static_cast<uint8_t>(e);
}

// ---- Methods of BulletObject ----------------------------------------------------------

void setDamageXtalEnable(BulletObject& o, int32_t e) { o.damagePending_ = static_cast<uint8_t>(e); }
// The name comes in as a raw script value and is turned into a pool id. If the name pool is at its
// cap, scriptName throws and the variable is not set.
void xtalSetLocalVar(BulletObject& o, ScriptValue name, float v) {
    o.setLocalVar(scriptName(name.text()), v);
}
// Reading goes through the same interning as writing, so asking for a new name can reach the cap
// as well.
float xtalGetLocalVar(BulletObject& o, ScriptValue name) {
    return static_cast<float>(o.getLocalVar(scriptName(name.text())));
}
// The character record, when present, is the source of the hit points, and vital_ counts only
// without one. A change to vital_ on an object with a record does not show here.
int32_t getVital(BulletObject& o) {
    return o.coldView().charaInfo_ != nullptr ? o.coldView().charaInfo_->hitPoints() : o.vital_;
}
float getSpeed(BulletObject& o) { return o.speed_; }
void setSpeed(BulletObject& o, float s) { o.setSpeed(s); }
float getDirection(BulletObject& o) { return o.direction_; }
// A fraction, not a percentage: 30 of 120 hit points give 0.25. An object without a character
// record counts as full.
float getHPRate(BulletObject& o) {
    if (o.coldView().charaInfo_ == nullptr) {
        return 1.0f;
    }
    const int32_t maximum = o.coldView().charaInfo_->maxHitPoints();
    // A record whose maximum HP parts add up to 0 has no rate; 0 rather than
    // a division by zero.
    if (maximum == 0) {
        return 0.0f;
    }
    // Both sides are widened to double first; integer division would turn 30 / 120 into 0.
    return static_cast<float>(static_cast<double>(o.coldView().charaInfo_->hitPoints()) /
                              static_cast<double>(maximum));
}
// This and isSelected each compare the one click state with a constant and answer 1 or 0 as an
// integer; getClickableState hands out the raw state.
int32_t isDecided(BulletObject& o) { return o.clickState_ == kClickDecided ? 1 : 0; }
int32_t isSelected(BulletObject& o) { return o.clickState_ == kClickSelected ? 1 : 0; }
int32_t getClickableState(BulletObject& o) { return o.clickState_; }

// ---- Xtal_ColorARGB ---------------------------------------------------------------------

void colourSet(ColorArgb& c, float alpha, float red, float green, float blue) {
    // The parameters stand in the order scripts pass them, alpha first. A colour that is created
    // but never set keeps 255 in each channel.
    c.alpha = alpha;
    c.red = red;
    c.green = green;
    c.blue = blue;
}

// ---- Filing --------------------------------------------------------------------------------

void preBindResourceObject() {
    // The root of the resource classes, hence no base. It is filed without a bind step, so it gets
    // no methods of its own here.
    defineClass("ResourceObject", nullptr, &createObject<ResourceObject>, &destroyObject<ResourceObject>);
}

// Naming the base makes defineClass ask scriptClass for ResourceObject, which defines it first if
// that has not happened yet.
void preBindGameObject() {
    defineClass("GameObject", "ResourceObject", &createObject<GameObject>, &destroyObject<GameObject>);
}

// Runs after the pre-bind step, so scriptClass finds the class already defined and returns its id
// without running any callback again.
void bindGameObject() {
    const ClassId c = scriptClass("GameObject");
    defineMethod<GameObject>(c, "getCx", getCx);
    defineMethod<GameObject>(c, "getCy", getCy);
    defineMethod<GameObject>(c, "setCx", setCx);
    defineMethod<GameObject>(c, "setCy", setCy);
    defineMethod<GameObject>(c, "getClickID", getClickID);
    defineMethod<GameObject>(c, "getVx", getVx);
    defineMethod<GameObject>(c, "getVy", getVy);
    defineMethod<GameObject>(c, "addX", addX);
    defineMethod<GameObject>(c, "addY", addY);
    defineMethod<GameObject>(c, "setVx", setVx);
    defineMethod<GameObject>(c, "setVy", setVy);
    defineMethod<GameObject>(c, "setAx", setAx);
    defineMethod<GameObject>(c, "setAy", setAy);
    defineMethod<GameObject>(c, "setMoveState", setMoveState);
    defineMethod<GameObject>(c, "getMoveState", getMoveState);
    defineMethod<GameObject>(c, "getMeshX", getMeshX);
    defineMethod<GameObject>(c, "getMeshY", getMeshY);
    defineMethod<GameObject>(c, "getMeshZ", getMeshZ);
    defineMethod<GameObject>(c, "setMeshX", setMeshX);
    defineMethod<GameObject>(c, "setMeshY", setMeshY);
    defineMethod<GameObject>(c, "setMeshZ", setMeshZ);
    defineMethod<GameObject>(c, "getMeshVx", getMeshVx);
    defineMethod<GameObject>(c, "getMeshVy", getMeshVy);
    defineMethod<GameObject>(c, "getMeshVz", getMeshVz);
    defineMethod<GameObject>(c, "setMeshSpeed", setMeshSpeed);
    defineMethod<GameObject>(c, "changeMeshSpeed", changeMeshSpeed);
    defineMethod<GameObject>(c, "setAllAddEnable", setAllAddEnable);
}

void preBindBulletObject() {
    defineClass("BulletObject", "GameObject", &createObject<BulletObject>, &destroyObject<BulletObject>);
}

// Only what BulletObject adds is listed; the GameObject methods are defined on the base class. The
// strings are the names scripts use, and they differ from the function names for the two local
// variable methods.
void bindBulletObject() {
    const ClassId c = scriptClass("BulletObject");
    defineMethod<BulletObject>(c, "setDamageXtalEnable", setDamageXtalEnable);
    defineMethod<BulletObject>(c, "Xtal_setLocalVar", xtalSetLocalVar);
    defineMethod<BulletObject>(c, "Xtal_getLocalVar", xtalGetLocalVar);
    defineMethod<BulletObject>(c, "getVital", getVital);
    defineMethod<BulletObject>(c, "getSpeed", getSpeed);
    defineMethod<BulletObject>(c, "setSpeed", setSpeed);
    defineMethod<BulletObject>(c, "getDirection", getDirection);
    defineMethod<BulletObject>(c, "getHPRate", getHPRate);
    defineMethod<BulletObject>(c, "isDecided", isDecided);
    defineMethod<BulletObject>(c, "isSelected", isSelected);
    defineMethod<BulletObject>(c, "getClickableState", getClickableState);
}

// ColorArgb is not a ResourceObject, so createObject boxes its own address and the class has no
// base.
void preBindColour() {
    defineClass("Xtal_ColorARGB", nullptr, &createObject<ColorArgb>, &destroyObject<ColorArgb>);
}

void bindColour() {
    defineMethod<ColorArgb>(scriptClass("Xtal_ColorARGB"), "set", colourSet);
}

}  // namespace

// Only stores callbacks in the registry; nothing is defined in the runtime until scriptClass asks
// for a name. The order of the entries therefore does not decide the order of definition, as bases
// are pulled in by name.
void fileScriptClasses() {
    struct Filing {
        const char* name;
        ScriptClassRegistration::SetupFunction preBind;
        ScriptClassRegistration::SetupFunction bind;
    };
    static const Filing filings[] = {
        {"Xtal_ColorARGB", preBindColour, bindColour},
        {"ResourceObject", preBindResourceObject, nullptr},
        {"GameObject", preBindGameObject, bindGameObject},
        {"BulletObject", preBindBulletObject, bindBulletObject},
    };
    const auto file = [](const char* name, ScriptClassRegistration::SetupFunction preBind,
                         ScriptClassRegistration::SetupFunction bind) {
        if (ScriptClassRegistration* registration = findScriptClassRegistration(name)) {
            // A registration that already has a pre-bind keeps its pair, so running this again for
            // a later runtime changes nothing. A name without a registration is passed over.
            if (registration->preBind() == nullptr) {
                registration->setFunctions(preBind, bind);
            }
        }
    };
    for (const Filing& filing : filings) {
        file(filing.name, filing.preBind, filing.bind);
    }
    for (std::span<const ClassFiling> list : {managerClassFilings(), rpgClassFilings()}) {
        for (const ClassFiling& filing : list) {
            file(filing.name, filing.preBind, filing.bind);
        }
    }
}

// Looks in the runtime first and defines the class from its filed callbacks if it is not there.
// The call nests through defineClass: asking for BulletObject in a fresh runtime defines
// ResourceObject, then GameObject with its methods, then BulletObject. A chain of bases must not
// loop, or the nesting would not end.
ClassId scriptClass(const char* filedName) {
    Runtime* runtime = Runtime::live();
    if (runtime == nullptr) {
        return kNoClass;
    }
    ClassId cls = runtime->findClass(filedName);
    if (cls != kNoClass) {
        return cls;
    }
    ScriptClassRegistration* registration = findScriptClassRegistration(filedName);
    if (registration == nullptr || registration->preBind() == nullptr) {
        return kNoClass;
    }
    registration->preBind()();
    // The callback returns nothing, so a second lookup tells whether the definition worked; if
    // not, kNoClass is returned and bind is skipped.
    cls = runtime->findClass(filedName);
    // Bind has to wait until the class can be found, because the bind functions call scriptClass
    // with the same name and would otherwise start the pre-bind again.
    if (cls != kNoClass && registration->bind() != nullptr) {
        registration->bind()();
    }
    return cls;
}

}  // namespace script

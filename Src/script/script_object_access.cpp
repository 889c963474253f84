// Script functions: the current object and objects by name or click group,
// the scripts' variables, keyboard and mouse queries, bullet patterns and
// script hooks of the current object.

#include <memory>
#include <string>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/game_info.h"
#include "Src/script/script_object_functions.h"
#include "Src/script/xtal_manager.h"
#include "Src/sound_input/input_manager.h"
#include "shared/string_conv.h"
#include "shared/system_info.h"

namespace script {

namespace {

// The longest pattern label the setters take, in characters.
constexpr size_t kMaxLabelChars = 127;

// Null passes straight through, so the Parent functions can chain this onto currentObject() and
// let the shared helpers answer for a missing object. No vanished test is made here, unlike in
// liveObjectOf.
BulletObject* liveParent(const BulletObject* object) {
    return object != nullptr ? object->getParent() : nullptr;
}

// Reads go through here as well as writes, so even asking for a variable takes its name in; a new
// name past the scripts' cap stops the script at this point.
NameId nameOf(ScriptValue value) { return scriptName(value.text()); }

// The handle the named factory returns for the receiver; null without a
// script manager.
XtalFunction* makeHook(ScriptValue name, ScriptValue receiver) {
    if (xtalManager == nullptr) {
        return nullptr;
    }
    // The handle comes back as a raw pointer that the caller must place: setHook stores it in a
    // hook slot, addSubFunction gives it to the object.
    return xtalManager->createFunction(receiver.hold(), std::string(name.text()));
}

// Stores a new handle in one hook slot of the current object. The handle
// the slot held goes; when it is the one running (a hook replacing itself)
// the manager keeps it until the step ends.
void setHook(ScriptHook* ObjectCold::*slot, ScriptValue name, ScriptValue receiver) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return;
    }
    ScriptHook* handle = makeHook(name, receiver);
    // The factory may have vanished or replaced the object's hooks itself;
    // the object is still current (nothing is removed before the pass ends).
    object->markGeneral();
    // Read only after makeHook has run. A pointer taken earlier could be a handle that the
    // factory's own hook change has already released.
    ScriptHook* old = object->cold().*slot;
    // The slot is switched before the old handle goes, so it never points at a released one.
    // Without a script manager the new handle is null and the slot ends up empty.
    object->cold().*slot = handle;
    XtalManager::releaseHook(old);
}

// The keyboard's history word of a script key code.
int32_t keyboardWord(int32_t code, bool game) {
    if (inputManager == nullptr) {
        return 0;
    }
    return inputManager->keyboardScanBits(inputManager->getDikOfKeyCode(code), game);
}

// Resolves the name to a key code and leaves the rest to keyboardWord. The null test is needed
// here too, because the name lookup uses the manager before keyboardWord gets to make its own
// test.
int32_t keyboardWordByName(ScriptValue keyName, bool game) {
    if (inputManager == nullptr) {
        return 0;
    }
    return keyboardWord(inputManager->getKeyCodeByName(keyName.text()), game);
}

BulletObject* clickObject(int32_t group, int32_t id) {
    return bulletObjectManager != nullptr ? bulletObjectManager->findClickObject(group, id) : nullptr;
}

// Without a manager the id is 0, which the callers then look up like any other id of the group.
int32_t lastClickId(int32_t group) {
    return clickableManager != nullptr ? clickableManager->getLastClickGroupID(group) : 0;
}

// A pointer alone is not enough: an object that has vanished but is still found answers 0, the
// same as no object.
int32_t exists(const BulletObject* object) { return object != nullptr && object->isVanished() == 0 ? 1 : 0; }

// The name is resolved only when there is an object; otherwise the result is an empty string and
// no name is taken in.
ScriptResult localStrOf(BulletObject* object, ScriptValue name) {
    return ScriptResult::text(object != nullptr ? object->getLocalStr(nameOf(name)) : std::string());
}

// The text is stored as a name id, not as characters, so each new distinct text counts towards the
// scripts' cap on names just as a variable name does.
void setLocalStrOf(BulletObject* object, ScriptValue name, ScriptValue text) {
    if (object != nullptr) {
        object->setLocalStr(nameOf(name), nameOf(text));
    }
}

void addLocalVarOf(BulletObject* object, ScriptValue name, double delta) {
    if (object != nullptr) {
        // The reference lets the sum change the stored value in place: a variable at 2.5 with a
        // delta of -1 becomes 1.5.
        object->refLocalVar(nameOf(name)) += delta;
    }
}

void setLocalVarOf(BulletObject* object, ScriptValue name, double value) {
    if (object != nullptr) {
        object->setLocalVar(nameOf(name), value);
    }
}

// The value is narrowed to float on its way to the script, so a large whole number can lose its
// last digit: 16777217 comes back as 16777216.
float localVarOf(BulletObject* object, ScriptValue name) {
    return object != nullptr ? static_cast<float>(object->getLocalVar(nameOf(name))) : 0.0f;
}

void setPattern(PatternSlot slot, ScriptValue label) {
    if (BulletObject* object = currentObject()) {
        startPattern(*object, slot, patternLabel(label));
    }
}

}  // namespace

// Gives the object even when it has vanished; use liveObjectOf where that matters.
BulletObject* objectOf(ScriptValue value) { return value.bulletObject(); }

// A vanished object counts as none, so through the Object functions reads give 0 or an empty
// string and writes change nothing.
BulletObject* liveObjectOf(ScriptValue value) {
    BulletObject* object = value.bulletObject();
    return object != nullptr && object->isVanished() == 0 ? object : nullptr;
}

// ---- objects, names and calls -----------------------------------------------------------

ScriptResult getThis() { return ScriptResult::bullet(currentObject()); }

int32_t isObjectExist(ScriptValue name) {
    return bulletObjectManager != nullptr && bulletObjectManager->isObjectExist(name.text()) ? 1 : 0;
}

void setName(ScriptValue name) {
    if (BulletObject* object = currentObject()) {
        object->setName(name.text());
    }
}

void callFunction(ScriptValue name) {
    if (xtalManager == nullptr) {
        return;
    }
    // The handle is owned here for this one call and destroyed on return, unlike the hooks, which
    // stay in their slots.
    std::unique_ptr<XtalFunction> handle(xtalManager->createCallFunction(std::string(name.text())));
    handle->call();
}

ScriptResult getSpecialPathJString() {
    const std::string root = systemInfo != nullptr ? systemInfo->getBaseDir() : std::string();
    // A space before every character: a continuation byte of a multi-byte
    // character stays with its lead byte.
    std::string spaced;
    // Each byte adds at most one space, so twice the length is the upper bound and the string need
    // not grow in the loop.
    spaced.reserve(root.size() * 2);
    for (const char c : root) {
        // Continuation bytes have 10 as their top two bits. For the bytes C3 A9 (one character),
        // C3 masks to C0 and gets a space, A9 masks to 80 and gets none. Plain text such as "ab"
        // becomes " a b".
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            spaced += ' ';
        }
        spaced += c;
    }
    return ScriptResult::text(std::move(spaced));
}

// ---- input -----------------------------------------------------------------------------

int32_t getMouseInput(int32_t code) { return inputManager != nullptr ? inputManager->getMouseBits(code) : 0; }

int32_t getKeyboardInput(ScriptValue keyName) { return keyboardWordByName(keyName, true); }

int32_t getKeyboardInputRaw(ScriptValue keyName) { return keyboardWordByName(keyName, false); }

// Gives the key's full history word, but only while the modifiers fit the mode: 1 needs Ctrl, 2
// needs Shift, any other value needs neither. Modes 1 and 2 do not look at the other modifier, so
// with both held each of them matches, and mode 0 does not.
int32_t getKeyboardInputDirectNum(int32_t code, int32_t modifierMode) {
    if (inputManager == nullptr) {
        return 0;
    }
    // Only bit 0 of the history word counts as held: a word of 6 (binary 110) leaves this false.
    const bool ctrl = (keyboardWord(inputManager->getKeyCodeByName("KEY_CTRL"), true) & 1) != 0;
    const bool shift = (keyboardWord(inputManager->getKeyCodeByName("KEY_SHIFT"), true) & 1) != 0;
    const bool match = modifierMode == 1 ? ctrl : modifierMode == 2 ? shift : !ctrl && !shift;
    return match ? keyboardWord(code, true) : 0;
}

// ---- click objects ------------------------------------------------------------------------

void setClickObject(int32_t group, int32_t id) {
    if (clickableManager != nullptr) {
        // The id stored here is the one existClickObject and getClickObject look up later when
        // they are given the group alone.
        clickableManager->setLastClickGroupID(group, id);
    }
}

int32_t existClickObject(int32_t group) { return exists(clickObject(group, lastClickId(group))); }

// Hands over what the lookup finds without a vanished test, so use existClickObject when that has
// to be known.
ScriptResult getClickObject(int32_t group) { return ScriptResult::bullet(clickObject(group, lastClickId(group))); }

int32_t existClickObjectID(int32_t group, int32_t id) { return exists(clickObject(group, id)); }

ScriptResult getClickObjectID(int32_t group, int32_t id) { return ScriptResult::bullet(clickObject(group, id)); }

// ---- variables ------------------------------------------------------------------------------

float getGlobalVar(ScriptValue name) {
    return gameInfo != nullptr ? static_cast<float>(gameInfo->getGlobalVarById(nameOf(name))) : 0.0f;
}

void setGlobalVar(ScriptValue name, double value) {
    if (gameInfo != nullptr) {
        gameInfo->setGlobalVarById(nameOf(name), value);
    }
}

float getLocalVar(ScriptValue name) { return localVarOf(currentObject(), name); }
void setLocalVar(ScriptValue name, double value) { setLocalVarOf(currentObject(), name, value); }
void addLocalVar(ScriptValue name, double delta) { addLocalVarOf(currentObject(), name, delta); }

float getLocalVarObject(ScriptValue name, ScriptValue object) { return localVarOf(liveObjectOf(object), name); }
void setLocalVarObject(ScriptValue name, float value, ScriptValue object) {
    setLocalVarOf(liveObjectOf(object), name, value);
}
void addLocalVarObject(ScriptValue name, float delta, ScriptValue object) {
    addLocalVarOf(liveObjectOf(object), name, delta);
}

float getLocalVarParent(ScriptValue name) { return localVarOf(liveParent(currentObject()), name); }
void setLocalVarParent(ScriptValue name, double value) { setLocalVarOf(liveParent(currentObject()), name, value); }
void addLocalVarParent(ScriptValue name, double delta) { addLocalVarOf(liveParent(currentObject()), name, delta); }

ScriptResult getLocalStr(ScriptValue name) { return localStrOf(currentObject(), name); }
void setLocalStr(ScriptValue name, ScriptValue text) { setLocalStrOf(currentObject(), name, text); }
ScriptResult getLocalStrObject(ScriptValue name, ScriptValue object) { return localStrOf(liveObjectOf(object), name); }
void setLocalStrObject(ScriptValue name, ScriptValue text, ScriptValue object) {
    setLocalStrOf(liveObjectOf(object), name, text);
}
ScriptResult getLocalStrParent(ScriptValue name) { return localStrOf(liveParent(currentObject()), name); }
void setLocalStrParent(ScriptValue name, ScriptValue text) { setLocalStrOf(liveParent(currentObject()), name, text); }

// ---- bullet patterns ------------------------------------------------------------------------

WNameId patternLabel(ScriptValue label) {
    std::wstring wide = toWideString(label.text());
    // The limit counts wide characters after the conversion, not bytes of the script text. A label
    // of 130 is cut to its first 127, so labels that differ only after that point give the same
    // id.
    if (wide.size() > kMaxLabelChars) {
        wide.resize(kMaxLabelChars);
    }
    return scriptWideName(wide);
}

// The slot decides two things: which kind of document element the label is searched under, and
// which runtime member of the object is replaced. A fresh runtime is then started on the node
// found and swapped in.
void startPattern(BulletObject& object, PatternSlot slot, WNameId id) {
    // These defaults are the Main case. Present also searches the actions and changes only the
    // member; Damage and Revenge change both.
    BulletMLCommand element = BulletMLCommand::action;
    // A pointer to member lets the single replaceSlot call at the end serve all four slots.
    ObjectRuntime* BulletObject::*member = &BulletObject::runtime_;
    switch (slot) {
    case PatternSlot::Main:
        break;
    case PatternSlot::Present:
        member = &BulletObject::presentRuntime_;
        break;
    case PatternSlot::Damage:
        element = BulletMLCommand::damage;
        member = &BulletObject::damageRuntime_;
        break;
    case PatternSlot::Revenge:
        element = BulletMLCommand::revenge;
        member = &BulletObject::revengeRuntime_;
        break;
    }
    // A label the document lacks follows the document's rule: the fatal stop,
    // or no node when the document is lenient (the runtime then stays idle).
    BulletML_Node* node = currentDocument != nullptr ? currentDocument->findNode(idOf(element), id) : nullptr;
    ExBulletML_Runtime* runtime = ExBulletML_Runtime::create();
    // Leaving here keeps the object untouched: the slot still holds its earlier runtime, because
    // the swap comes last.
    if (runtime == nullptr) {
        return;  // the pool logged it
    }
    runtime->start(node);
    // False for Main, true for the other three slots.
    runtime->firstRun_ = slot != PatternSlot::Main;
    object.markGeneral();
    // Done last, so the slot receives a runtime that is already started and flagged.
    ExBulletML_Runtime::replaceSlot(object.*member, runtime);
}

// The four setters differ only in the slot they pass; the second argument is accepted from scripts
// and has no effect.
void setBML(ScriptValue label, float /*ignored*/) { setPattern(PatternSlot::Main, label); }
void setPresentBML(ScriptValue label, float /*ignored*/) { setPattern(PatternSlot::Present, label); }
void setDamageBML(ScriptValue label, float /*ignored*/) { setPattern(PatternSlot::Damage, label); }
void setRevengeBML(ScriptValue label, float /*ignored*/) { setPattern(PatternSlot::Revenge, label); }

// ---- hooks ------------------------------------------------------------------------------------

void setRevengeFunction(ScriptValue name, ScriptValue receiver) {
    // The hook setters share setHook and differ only in the member they name, so a new hook needs
    // just a field in ObjectCold and a line like this.
    setHook(&ObjectCold::revengeFunc_, name, receiver);
}
void setPresentFunction(ScriptValue name, ScriptValue receiver) {
    setHook(&ObjectCold::presentFunc_, name, receiver);
}
void setDamageFunction(ScriptValue name, ScriptValue receiver) {
    setHook(&ObjectCold::damageFunc_, name, receiver);
}
void setDoTFunction(ScriptValue name, ScriptValue receiver) {
    setHook(&ObjectCold::dotFunc_, name, receiver);
}
void setStunFunction(ScriptValue name, ScriptValue receiver) {
    setHook(&ObjectCold::stunFunc_, name, receiver);
}
void setStunPresentFunction(ScriptValue name, ScriptValue receiver) {
    setHook(&ObjectCold::stunPresentFunc_, name, receiver);
}
void setKeyFunction(ScriptValue name, ScriptValue receiver) {
    setHook(&ObjectCold::keyFunc_, name, receiver);
}

int32_t addSubFunction(ScriptValue name, ScriptValue receiver) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    object->addSubFunction(makeHook(name, receiver));
    // The index of the last entry, for use with setSubFunctionEnable: 0 when the list holds one
    // sub-function, 2 when it holds three.
    return static_cast<int32_t>(object->coldView().subFuncs_.size()) - 1;
}

void setSubFunctionEnable(int32_t index, int32_t flag) {
    BulletObject* object = currentObject();
    if (object == nullptr || index < 0) {
        return;  // a negative index names no sub-function
    }
    // The sign test above has to come first: cast to size_t, -1 would become the largest possible
    // index.
    object->setSubFunctionEnable(static_cast<size_t>(index), flag);
}

// Nothing waits here: the call clears the current object's pending mark and returns at once.
void waitDamage() {
    if (BulletObject* object = currentObject()) {
        object->damagePending_ = 0;
    }
}

}  // namespace script

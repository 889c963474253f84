// The handles of script values (ScriptRef) and the argument and result
// side of a call from a script into the engine (NativeCall).

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/script/script_box.h"
#include "platform/script/script_runtime.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace platform::script {

// ---------------------------------------------------------------------------
// ScriptRef

ScriptRef::ScriptRef(const ScriptRef& other) {
    *this = other;
}

// Copying takes a registry slot of its own for the same Lua value, so each handle can release its
// slot without affecting the other. If the source is empty, or its serial is not that of the live
// runtime, the result is an empty handle.
ScriptRef& ScriptRef::operator=(const ScriptRef& other) {
    if (this == &other) {
        return *this;
    }
    reset();
    Runtime* runtime = Runtime::live();
    if (other.ref_ == kNone || runtime == nullptr || other.serial_ != runtime->serial_) {
        return *this;
    }
    lua_State* L = runtime->main_;
    // The value goes onto the stack only for a moment: luaL_ref pops it again, so the stack height
    // is unchanged.
    lua_rawgeti(L, LUA_REGISTRYINDEX, other.ref_);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    serial_ = runtime->serial_;
    return *this;
}

// Moving hands over the slot without touching Lua. The source must end up as kNone, or both
// handles would release the same slot.
ScriptRef& ScriptRef::operator=(ScriptRef&& other) noexcept {
    if (this != &other) {
        reset();
        ref_ = other.ref_;
        serial_ = other.serial_;
        other.ref_ = kNone;
    }
    return *this;
}

void ScriptRef::reset() {
    if (ref_ == kNone) {
        return;
    }
    Runtime* runtime = Runtime::live();
    // A slot number means something only in the runtime that issued it. With another serial, the
    // same number could belong to an unrelated value, so the handle just forgets it.
    if (runtime != nullptr && runtime->serial_ == serial_) {
        luaL_unref(runtime->main_, LUA_REGISTRYINDEX, ref_);
    }
    ref_ = kNone;
}

// ---------------------------------------------------------------------------
// NativeCall

NativeCall::NativeCall(Runtime& runtime, lua_State* state)
    : runtime_(&runtime), state_(state), argCount_(lua_gettop(state)) {
    numberText_[0] = '\0';
}

NativeCall::Kind NativeCall::kind(int i) const {
    switch (lua_type(state_, i)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return Kind::Nil;
        case LUA_TBOOLEAN:
            return Kind::Boolean;
        case LUA_TNUMBER:
            // Lua keeps integers and floats apart within one type: 3 is Integer here, 3.0 is
            // Number.
            return lua_isinteger(state_, i) ? Kind::Integer : Kind::Number;
        case LUA_TSTRING:
            return Kind::String;
        case LUA_TUSERDATA:
            return toBox(state_, i) != nullptr ? Kind::Object : Kind::Other;
        case LUA_TFUNCTION:
            return Kind::Function;
        default:
            return Kind::Other;
    }
}

// Tests the actual type, so the string "10" is not a number here, although number() would convert
// it to 10.
bool NativeCall::isNumber(int i) const { return lua_type(state_, i) == LUA_TNUMBER; }

double NativeCall::number(int i) const { return static_cast<double>(lua_tonumberx(state_, i, nullptr)); }

// Lua's truth rule: nil, false and an absent argument are false, while 0 and "" are true.
bool NativeCall::truth(int i) const { return lua_toboolean(state_, i) != 0; }

// The view owns nothing. For a string it points into Lua's memory and lasts only while Lua keeps
// that string; for a number it points into numberText_, which the next number overwrites.
std::string_view NativeCall::text(int i) {
    switch (lua_type(state_, i)) {
        case LUA_TSTRING: {
            size_t length = 0;
            const char* bytes = lua_tolstring(state_, i, &length);
            return {bytes, length};
        }
        case LUA_TNUMBER:
            if (lua_isinteger(state_, i)) {
                std::snprintf(numberText_, sizeof numberText_, "%lld",
                              static_cast<long long>(lua_tointegerx(state_, i, nullptr)));
            } else {
                std::snprintf(numberText_, sizeof numberText_, "%.14g",
                              static_cast<double>(lua_tonumberx(state_, i, nullptr)));
                // Only digits and a minus sign means the float printed like an integer: 3.0 gives
                // "3" and becomes "3.0". Texts such as "0.5", "1e+20" or "inf" stay as they are.
                if (std::strspn(numberText_, "-0123456789") == std::strlen(numberText_)) {
                    std::strcat(numberText_, ".0");  // as Lua writes a float
                }
            }
            return numberText_;
        case LUA_TBOOLEAN:
            return lua_toboolean(state_, i) ? "true" : "false";
        case LUA_TNONE:
        case LUA_TNIL:
            return "nil";
        default:
            return luaL_typename(state_, i);
    }
}

ScriptRef NativeCall::ref(int i) const {
    ScriptRef out;
    if (lua_isnoneornil(state_, i)) {
        return out;
    }
    lua_pushvalue(state_, i);
    out.ref_ = luaL_ref(state_, LUA_REGISTRYINDEX);
    out.serial_ = runtime_->serial_;
    return out;
}

// Nil or an absent argument counts as a valid null object, so callers must look at ok, not at the
// pointer, to detect a wrong type.
void* NativeCall::object(int i, ClassId required, bool& ok) const {
    if (lua_isnoneornil(state_, i)) {
        ok = true;
        return nullptr;
    }
    Box* box = toBox(state_, i);
    ok = box != nullptr && (required == kNoClass || runtime_->derivesFrom(box->cls, required));
    return ok ? box->object : nullptr;
}

void NativeCall::returnInt(int32_t value) {
    resultKind_ = kResultInt;
    resultInt_ = value;
}

void NativeCall::returnFloat(float value) {
    resultKind_ = kResultFloat;
    resultFloat_ = value;
}

void NativeCall::returnText(std::string_view text) {
    // The text is copied, so the caller's buffer may go away afterwards. The kind is set last,
    // once the copy has succeeded.
    runtime_->resultText_.assign(text.data(), text.size());
    resultKind_ = kResultText;
}

void NativeCall::returnObject(void* object, ClassId cls) {
    resultKind_ = object != nullptr ? kResultObject : kResultNil;
    resultObject_ = object;
    resultClass_ = cls;
}

void NativeCall::returnRef(const ScriptRef& value) {
    if (value.empty() || value.serial_ != runtime_->serial_) {
        resultKind_ = kResultNil;
        return;
    }
    // The result gets its own registry slot, so it does not depend on how long the caller's handle
    // lives.
    lua_rawgeti(state_, LUA_REGISTRYINDEX, value.ref_);
    resultRef_ = luaL_ref(state_, LUA_REGISTRYINDEX);
    resultKind_ = kResultRef;
}

void NativeCall::returnNil() { resultKind_ = kResultNil; }

void NativeCall::returnBool(bool value) {
    resultKind_ = kResultBool;
    resultInt_ = value ? 1 : 0;
}

void NativeCall::argError(int i, const char* expected) {
    if (failed_) {
        return;
    }
    // The function's name is read from upvalue 3 of the running C closure.
    const char* name = lua_tostring(state_, lua_upvalueindex(3));
    const char* got = lua_type(state_, i) == LUA_TUSERDATA && toBox(state_, i) != nullptr
                          ? runtime_->classInfo(toBox(state_, i)->cls).name.c_str()
                          : luaL_typename(state_, i);
    char message[256];
    // Longer messages are cut to fit the buffer, terminator included.
    std::snprintf(message, sizeof message, "bad argument #%d to '%s' (%s expected, got %s)", i,
                  name != nullptr ? name : "?", expected, got);
    error(message);
}

// Records the failure without raising a Lua error, so control returns to the caller. The first
// error wins; later ones are dropped.
void NativeCall::error(std::string_view message) {
    if (failed_) {
        return;
    }
    failed_ = true;
    try {
        runtime_->errorText_.assign(message.data(), message.size());
    } catch (...) {
        // If storing the text fails, the call still counts as failed, with an empty message.
        runtime_->errorText_.clear();
    }
}

void NativeCall::stop(std::string_view what) {
    // Checked here as well as in error(), so that an earlier ordinary error is not marked as a
    // limit stop.
    if (failed_) {
        return;
    }
    error(what);
    limitStop_ = true;
}

}  // namespace platform::script

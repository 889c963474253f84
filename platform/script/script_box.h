#pragma once
// What the script runtime's files share of a script's view of engine
// objects: the box a script holds, and the kinds of a native call's result.
// Private to platform/script.

#include <cstdint>

#include "platform/script/script_runtime.h"

extern "C" {
#include <lua.h>
}

namespace platform::script {

// A box: what a script holds of an engine object. A holder owns its object;
// a reference points at an object the engine owns and is cached per object.
struct Box {
    static constexpr uint32_t kMagic = 0x56425831u;
    uint32_t magic;
    ClassId cls;
    void* object;
    bool holder;
};

inline Box* toBox(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(Box)) {
        return nullptr;
    }
    auto* box = static_cast<Box*>(lua_touserdata(L, index));
    return box->magic == Box::kMagic ? box : nullptr;
}

// Result kinds of a native call.
enum ResultKind : uint8_t {
    kResultNone, kResultInt, kResultFloat, kResultText, kResultObject, kResultRef, kResultNil, kResultBool
};

}  // namespace platform::script

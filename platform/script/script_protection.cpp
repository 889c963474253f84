// What keeps one script from changing the engine for the others: the global
// namespace's fallback to the library namespace is hidden and fixed (no
// script reaches the library namespace), no global may take an engine name
// (it would shadow the engine's for every script), and scripts see each class
// object through a read-only proxy. Every other name of the global namespace
// stays the scripts' own, shared by all of them.
//
// How no global takes an engine name: the global namespace stays a plain
// table that never holds an engine name, so assigning one always reaches its
// __newindex, which refuses it; the only other way in, rawset, is replaced in
// the scripts' base library by one that refuses the same keys for the global
// table (the original is reachable from nowhere else: no debug library, no
// chunk loading). A proxy in place of the global table was the other choice;
// it would have to be a userdata (a table proxy has a raw part rawset fills),
// which breaks rawget, pairs and next on _G for scripts and the engine's raw
// lookup of script functions.
//
// Nothing here that raises a Lua error keeps a C++ object with a destructor
// in its frame.

#include "platform/script/script_runtime.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace platform::script {

namespace {

// Upvalue 1: the class name.
int refuseClassWrite(lua_State* L) {
    return luaL_error(L, "%s is an engine class: scripts cannot change it", lua_tostring(L, lua_upvalueindex(1)));
}

// Whether the key at `index` names something in the library namespace (the
// table at `library`).
bool isEngineName(lua_State* L, int index, int library) {
    lua_pushvalue(L, index);
    const bool found = lua_rawget(L, library) != LUA_TNIL;
    lua_pop(L, 1);
    return found;
}

// Library keys are strings; only such a key gets here.
int refuseEngineName(lua_State* L, int key) {
    return luaL_error(L, "%s is an engine name: scripts cannot assign it", lua_tostring(L, key));
}

// __newindex(table, key, value) of the global namespace, for keys it does not
// hold. Upvalue 1: the library namespace.
int assignGlobal(lua_State* L) {
    if (isEngineName(L, 2, lua_upvalueindex(1))) {
        return refuseEngineName(L, 2);
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// rawset(table, key, value) with the arguments and result of the standard
// one, refusing engine names as keys of the global namespace. Upvalue 1: the
// library namespace.
int checkedRawset(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const bool global = lua_rawequal(L, 1, -1) != 0;
    lua_pop(L, 1);
    if (global && isEngineName(L, 2, lua_upvalueindex(1))) {
        return refuseEngineName(L, 2);
    }
    lua_rawset(L, 1);
    return 1;
}

}  // namespace

void Runtime::protectNamespaces() {
    lua_State* L = main_;
    lua_pushglobaltable(L);
    lua_getmetatable(L, -1);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");  // getmetatable(_G) gives false; setmetatable fails
    lua_rawgeti(L, LUA_REGISTRYINDEX, libraryRef_);
    lua_pushcclosure(L, assignGlobal, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, libraryRef_);
    lua_pushcclosure(L, checkedRawset, 1);
    lua_setfield(L, -2, "rawset");
    lua_pop(L, 1);
}

int Runtime::makeClassProxy(const ClassInfo& info, int classTableRef, int (*construct)(lua_State*), ClassId cls) {
    lua_State* L = main_;
    // A userdata: rawset and rawget do not take it, so the proxy holds
    // nothing a script could change.
    lua_newuserdatauv(L, 0, 0);
    lua_newtable(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, classTableRef);
    lua_setfield(L, -2, "__index");
    lua_pushlstring(L, info.name.data(), info.name.size());
    lua_pushcclosure(L, refuseClassWrite, 1);
    lua_setfield(L, -2, "__newindex");
    if (info.create != nullptr) {
        lua_pushinteger(L, cls);
        lua_pushcclosure(L, construct, 1);
        lua_setfield(L, -2, "__call");
    }
    lua_pushlstring(L, info.name.data(), info.name.size());
    lua_setfield(L, -2, "__name");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace platform::script

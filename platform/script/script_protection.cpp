// What keeps one script from changing the engine for the others: the global
// namespace's fallback to the library namespace is hidden and fixed (no
// script reaches the library namespace), and scripts see each class object
// through a read-only proxy. The global namespace itself stays the scripts'
// own, shared by all of them.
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

}  // namespace

void Runtime::protectNamespaces() {
    lua_State* L = main_;
    lua_pushglobaltable(L);
    lua_getmetatable(L, -1);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");  // getmetatable(_G) gives false; setmetatable fails
    lua_pop(L, 2);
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

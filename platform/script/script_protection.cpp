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
// The standard library the same way: its names move from the global
// namespace to a table behind the library namespace, so a script reads them
// bare but cannot assign them (base functions included); each table is seen
// through a view, an empty table whose hidden metatable reads through to
// it, refuses writes and iterates it (__pairs, by the scripts' next, never
// handing out the table), and the checked rawset refuses views; the
// scripts' next and rawget see through a view as pairs does. The string
// metatable's own __index stays the real string table (methods on strings),
// and getmetatable("") gives a view whose __index is the string view.
//
// Nothing here that raises a Lua error keeps a C++ object with a destructor
// in its frame.

#include <string_view>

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

// Whether the key at `index` names something of the library namespace or
// of the standard library, base functions included (in the tables at
// `library` and `standard`): 1 the engine's, 2 the standard library's, 0
// neither. A global of such a name would shadow it for every script
// (type = ... once changed what every script's type() gave); scripts keep
// such names as locals.
int reservedName(lua_State* L, int index, int library, int standard) {
    lua_pushvalue(L, index);
    int found = lua_rawget(L, library) != LUA_TNIL ? 1 : 0;
    lua_pop(L, 1);
    if (found == 0) {
        lua_pushvalue(L, index);
        found = lua_rawget(L, standard) != LUA_TNIL ? 2 : 0;
        lua_pop(L, 1);
    }
    return found;
}

// Library keys are strings; only such a key gets here.
int refuseReservedName(lua_State* L, int key, int kind) {
    return luaL_error(L, kind == 1 ? "%s is an engine name: scripts cannot assign it"
                                   : "%s is a standard library name: scripts cannot assign it",
                      lua_tostring(L, key));
}

// __newindex(table, key, value) of the global namespace, for keys it does not
// hold. Upvalues: the library namespace, the standard names.
int assignGlobal(lua_State* L) {
    if (const int kind = reservedName(L, 2, lua_upvalueindex(1), lua_upvalueindex(2)); kind != 0) {
        return refuseReservedName(L, 2, kind);
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// rawset(table, key, value) with the arguments and result of the standard
// one, refusing engine and standard names as keys of the global namespace
// and every key of a read-only view. Upvalues: the library namespace, the
// standard names, the set of views (weak keys).
int checkedRawset(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    lua_pushvalue(L, 1);
    const bool view = lua_rawget(L, lua_upvalueindex(3)) != LUA_TNIL;
    lua_pop(L, 1);
    if (view) {
        return luaL_error(L, "a standard library table is read-only: scripts cannot change it");
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const bool global = lua_rawequal(L, 1, -1) != 0;
    lua_pop(L, 1);
    if (global) {
        if (const int kind = reservedName(L, 2, lua_upvalueindex(1), lua_upvalueindex(2)); kind != 0) {
            return refuseReservedName(L, 2, kind);
        }
    }
    lua_rawset(L, 1);
    return 1;
}

// __newindex of a view. Upvalue 1: the table's name.
int refuseViewWrite(lua_State* L) {
    return luaL_error(L, "%s is a standard library table: scripts cannot change it",
                      lua_tostring(L, lua_upvalueindex(1)));
}

// Replaces argument 1 by the table behind it when it is a view. Upvalue 1:
// the views (view -> table).
void seeThroughView(lua_State* L) {
    if (lua_type(L, 1) == LUA_TTABLE) {
        lua_pushvalue(L, 1);
        if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TTABLE) {
            lua_replace(L, 1);
        } else {
            lua_pop(L, 1);
        }
    }
}

// next and rawget of the scripts' base library: on a view they see the
// table behind it, as pairs and indexing do, and never hand it out (a key
// or a value of it, not the table). Upvalue: the views.
int viewNext(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    seeThroughView(L);
    lua_settop(L, 2);  // the key, nil when none was given
    if (lua_next(L, 1) != 0) {
        return 2;
    }
    lua_pushnil(L);
    return 1;
}

int viewRawget(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    seeThroughView(L);
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

// __pairs of a view: the scripts' next over the view itself (which sees
// the table behind it; handing out the table would let a script change
// it). Upvalue: that next.
int viewPairs(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// Replaces the table on top of the stack by a read-only view of it: an
// empty table that reads through to it, refuses writes, iterates it and
// hides its metatable. Upvalue sources: the scripts' `next` at index
// nextIndex, the views at viewsIndex (the view is added to it, mapped to
// the table).
void makeView(lua_State* L, const char* name, int nextIndex, int viewsIndex) {
    const int real = lua_gettop(L);
    lua_newtable(L);  // the view
    lua_newtable(L);  // its metatable
    lua_pushvalue(L, real);
    lua_setfield(L, -2, "__index");
    lua_pushstring(L, name);
    lua_pushcclosure(L, refuseViewWrite, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushvalue(L, nextIndex);
    lua_pushcclosure(L, viewPairs, 1);
    lua_setfield(L, -2, "__pairs");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_pushvalue(L, real);
    lua_rawset(L, viewsIndex);
    lua_replace(L, real);
}

}  // namespace

void Runtime::protectNamespaces() {
    lua_State* L = main_;
    lua_pushglobaltable(L);
    const int globals = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, libraryRef_);
    const int library = lua_gettop(L);
    lua_newtable(L);  // the standard names
    const int standard = lua_gettop(L);
    lua_newtable(L);  // the views, weak keys
    const int views = lua_gettop(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, views);
    lua_pushcclosure(L, viewNext, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, globals, "next");
    const int next = lua_gettop(L);
    lua_pushvalue(L, views);
    lua_pushcclosure(L, viewRawget, 1);
    lua_setfield(L, globals, "rawget");

    lua_pushvalue(L, library);
    lua_pushvalue(L, standard);
    lua_pushvalue(L, views);
    lua_pushcclosure(L, checkedRawset, 3);
    lua_setfield(L, globals, "rawset");

    // The standard library moves out of the global namespace into a table
    // behind the library namespace (reached by the same fallback), its
    // tables as read-only views: one script cannot replace math.floor,
    // math.random (the engine's generator, so every replay) or string.rep
    // for the others, nor assign the tables' names. _G stays.
    lua_pushnil(L);
    while (lua_next(L, globals) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushvalue(L, -1);
        lua_rawget(L, globals);  // key, key, value
        if (lua_type(L, -2) == LUA_TSTRING && std::string_view(lua_tostring(L, -2)) == "_G") {
            lua_pop(L, 2);
            continue;
        }
        if (lua_type(L, -1) == LUA_TTABLE) {
            makeView(L, lua_tostring(L, -2), next, views);
        }
        lua_rawset(L, standard);
    }
    lua_pushnil(L);
    while (lua_next(L, standard) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, globals);
    }

    // The string metatable: its __index stays the real string table (the
    // views' only way in), and getmetatable("") gives a read-only view of
    // a table naming the string view as __index.
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    lua_newtable(L);
    lua_getfield(L, standard, "string");
    lua_setfield(L, -2, "__index");
    makeView(L, "the string metatable", next, views);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 2);

    lua_newtable(L);  // the library namespace's own metatable
    lua_pushvalue(L, standard);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, library);

    lua_getmetatable(L, globals);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");  // getmetatable(_G) gives false; setmetatable fails
    lua_pushvalue(L, library);
    lua_pushvalue(L, standard);
    lua_pushcclosure(L, assignGlobal, 2);
    lua_setfield(L, -2, "__newindex");
    lua_settop(L, globals - 1);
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

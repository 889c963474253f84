// Calls into Lua: protected calls and coroutine resumes, under the limits
// of script_limits.cpp.

#include <string>
#include <string_view>

#include "platform/script/script_runtime.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace platform::script {

namespace {

void readResult(lua_State* L, CallResult& out) {
    out.truthy = lua_toboolean(L, -1) != 0;
    out.isNumber = lua_type(L, -1) == LUA_TNUMBER;
    out.number = out.isNumber ? static_cast<double>(lua_tonumberx(L, -1, nullptr)) : 0.0;
}

}  // namespace

CallResult Runtime::callOn(lua_State* L, int argCount, ScriptRef* result) {
    // Stack: function, arguments. The handler goes below them.
    const int base = lua_gettop(L) - argCount;
    lua_rawgeti(L, LUA_REGISTRYINDEX, tracebackRef_);
    lua_insert(L, base);
    CallResult out;
    out.called = true;
    const bool armed = capArmed_;
    capArmed_ = true;
    noteThread(L);
    const int status = lua_pcall(L, argCount, 1, base);
    noteThread(L);
    capArmed_ = armed;
    if (status != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        noteStackOverflow(message);
        setPendingError(message != nullptr ? message : "(error without message)");
        lua_pop(L, 2);
        return out;
    }
    out.ok = true;
    readResult(L, out);
    if (result != nullptr) {
        *result = refTop(L);
    } else {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);  // the handler
    return out;
}

CallResult Runtime::resume(lua_State* L, lua_State* thread, int argCount, ScriptRef* result) {
    // Stack of L: thread, arguments.
    CallResult out;
    lua_Debug ar;
    const int status = lua_status(thread);
    const bool fresh = status == LUA_OK && lua_getstack(thread, 0, &ar) == 0 && lua_gettop(thread) > 0;
    if (thread == L || (status != LUA_YIELD && !fresh)) {
        // Dead (or running): silent, as a finished hook is.
        lua_pop(L, argCount + 1);
        out.ok = true;
        return out;
    }
    if (!lua_checkstack(thread, argCount + 1)) {
        lua_pop(L, argCount + 1);
        setPendingError("coroutine stack overflow");
        return out;
    }
    lua_xmove(L, thread, argCount);
    lua_pop(L, 1);  // the thread value (it stays referenced by the caller)
    out.called = true;
    int results = 0;
    const bool armed = capArmed_;
    lua_State* const previous = running_;
    capArmed_ = true;
    running_ = thread;
    noteThread(thread);
    const int resumed = lua_resume(thread, L, argCount, &results);
    noteThread(L);
    capArmed_ = armed;
    running_ = previous;
    if (resumed != LUA_OK && resumed != LUA_YIELD) {
        const char* message = lua_tostring(thread, -1);
        noteStackOverflow(message);
        luaL_traceback(L, thread, message != nullptr ? message : "(error without message)", 0);
        setPendingError(lua_tostring(L, -1));
        lua_pop(L, 1);
        lua_settop(thread, 0);
        return out;
    }
    out.ok = true;
    if (results > 0) {
        lua_pop(thread, results - 1);
        lua_xmove(thread, L, 1);
        readResult(L, out);
        if (result != nullptr) {
            *result = refTop(L);
        } else {
            lua_pop(L, 1);
        }
    } else if (result != nullptr) {
        result->reset();
    }
    return out;
}

CallResult Runtime::call(const ScriptRef& function, std::span<const CallArg> args, ScriptRef* result) {
    lua_State* L = running_ != nullptr ? running_ : main_;
    // The budget of an engine call; the usual case costs two tests and a
    // store.
    const bool blocked = callDepth_ == 0
                             ? (stop_ != StopReason::None || terminationRequested()) && !openBudget()
                             : stop_ != StopReason::None;
    if (blocked) {
        // The program is ending, or the engine call this one is nested in
        // was stopped: nothing runs.
        CallResult out;
        out.stopped = true;
        if (result != nullptr) {
            result->reset();
        }
        return out;
    }
    if (callDepth_ == 0) {
        ticksLeft_ = budgetTicks_;
    }
    ++callDepth_;
    CallResult out = callUnlimited(L, function, args, result);
    --callDepth_;
    if (stop_ != StopReason::None) {
        finishStopped(L, function, out);
    }
    return out;
}

void Runtime::finishStopped(lua_State* L, const ScriptRef& function, CallResult& out) {
    out.ok = false;
    out.stopped = true;
    locateStop(L, &function);
    // One error: the stop, with the traceback of where it was raised when
    // the error is the stop itself.
    if (!pendingError_ || pendingError_->compare(0, stopText_.size(), stopText_) != 0) {
        pendingError_ = stopTrace_.empty() ? stopText_ : stopText_ + "\n" + stopTrace_;
    }
    if (callDepth_ == 0) {
        closeBudget();
    }
}

CallResult Runtime::callUnlimited(lua_State* L, const ScriptRef& function, std::span<const CallArg> args,
                                  ScriptRef* result) {
    CallResult out;
    if (!lua_checkstack(L, static_cast<int>(args.size()) + 4)) {
        setPendingError("stack overflow (too many arguments)");
        return out;
    }
    pushRef(L, function);
    const int type = lua_type(L, -1);
    if (type == LUA_TTHREAD) {
        lua_State* thread = lua_tothread(L, -1);
        for (const CallArg& arg : args) {
            pushArg(L, arg);
        }
        return resume(L, thread, static_cast<int>(args.size()), result);
    }
    if (type == LUA_TNIL || (type == LUA_TBOOLEAN && !lua_toboolean(L, -1))) {
        lua_pop(L, 1);
        out.ok = true;
        if (result != nullptr) {
            result->reset();
        }
        return out;
    }
    for (const CallArg& arg : args) {
        pushArg(L, arg);
    }
    return callOn(L, static_cast<int>(args.size()), result);
}

void Runtime::noteStackOverflow(const char* message) {
    // Lua's own depth limits (its stack and its C calls) and ours end a
    // runaway recursion with this error; it counts as a stop. The place is
    // the one Lua put before the words.
    if (message == nullptr || stop_ != StopReason::None) {
        return;
    }
    const std::string_view text(message);
    const std::string_view first = text.substr(0, text.find('\n'));
    const size_t at = first.find("stack overflow");
    if (at == std::string_view::npos) {
        return;
    }
    const size_t colon = first.rfind(": ", at);
    noteStop(nullptr, StopReason::Stack);
    if (colon != std::string_view::npos) {
        stopText_.insert(0, first.substr(0, colon + 2));
        stopLocated_ = true;
    }
}

bool Runtime::isCallable(const ScriptRef& value) const {
    lua_State* L = main_;
    pushRef(L, value);
    bool callable = false;
    switch (lua_type(L, -1)) {
        case LUA_TFUNCTION:
            callable = true;
            break;
        case LUA_TTHREAD: {
            lua_State* thread = lua_tothread(L, -1);
            lua_Debug ar;
            callable = lua_status(thread) == LUA_YIELD ||
                       (lua_status(thread) == LUA_OK && lua_getstack(thread, 0, &ar) == 0 &&
                        lua_gettop(thread) > 0);
            break;
        }
        case LUA_TTABLE:
        case LUA_TUSERDATA:
            callable = luaL_getmetafield(L, -1, "__call") != LUA_TNIL;
            if (callable) {
                lua_pop(L, 1);
            }
            break;
        default:
            break;
    }
    lua_pop(L, 1);
    return callable;
}

}  // namespace platform::script

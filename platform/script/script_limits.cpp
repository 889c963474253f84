// The limits of the script runtime: the instruction budget of an engine
// call (a count hook), the memory cap of the state (its allocator), the
// termination flag, and the guards that keep scripts from catching a stop.
//
// Nothing here that can raise a Lua error (the hook, the guards) keeps a C++
// object with a destructor in its frame; the texts are made in noteStop and
// locateStop, which return before anything is raised.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/script/script_runtime.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace platform::script {

namespace {

Runtime& runtimeOf(lua_State* L) { return **static_cast<Runtime**>(lua_getextraspace(L)); }

const char* reasonText(StopReason reason, const ScriptLimits& limits, char* buffer, size_t size) {
    switch (reason) {
        case StopReason::Instructions:
            std::snprintf(buffer, size, "it ran past its budget of %llu instructions",
                          static_cast<unsigned long long>(limits.instructions));
            return buffer;
        case StopReason::Memory:
            std::snprintf(buffer, size, "its memory passed the cap of %llu bytes",
                          static_cast<unsigned long long>(limits.memoryBytes));
            return buffer;
        case StopReason::Stack:
            std::snprintf(buffer, size,
                          "stack overflow (its calls nested past the limit of %d stack slots or %d "
                          "engine calls)",
                          LUAI_MAXSTACK, Runtime::kMaxNativeDepth);
            return buffer;
        case StopReason::Termination:
            return "the program is ending";
        case StopReason::String:
            std::snprintf(buffer, size, "it made a string past the limit of %llu bytes",
                          static_cast<unsigned long long>(limits.stringBytes));
            return buffer;
        case StopReason::Library:
            return "";  // the words the engine function gave
        case StopReason::None:
            break;
    }
    return "";
}

// The place of the innermost Lua frame of L: "script:line: ", or empty.
std::string whereIn(lua_State* L) {
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
        if (lua_getinfo(L, "Sl", &ar) != 0 && ar.currentline >= 0) {
            return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
        }
    }
    return {};
}

constexpr const char* kStopped = "script stopped: ";

// The traceback of L as the message handler writes it, made without
// allocating in the state (so inside its allocator).
std::string tracebackOf(lua_State* L) {
    constexpr int kLevels = 22;
    std::string out = "stack traceback:";
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
        if (level == kLevels) {
            out += "\n\t...";
            break;
        }
        if (lua_getinfo(L, "Sln", &ar) == 0) {
            continue;
        }
        out += "\n\t";
        out += ar.short_src;
        if (ar.currentline > 0) {
            out += ":" + std::to_string(ar.currentline);
        }
        out += ": in ";
        if (ar.name != nullptr) {
            out += std::string("function '") + ar.name + "'";
        } else if (*ar.what == 'm') {
            out += "main chunk";
        } else if (*ar.what == 'C') {
            out += "?";
        } else {
            out += "function <" + std::string(ar.short_src) + ":" + std::to_string(ar.linedefined) + ">";
        }
    }
    return out;
}

}  // namespace

void Runtime::noteThread(lua_State* L) {
    if (current_ == L || lua_checkstack(L, 1) == 0) {
        return;
    }
    lua_pushthread(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, currentRef_);
    current_ = L;
}

void Runtime::noteStop(lua_State* L, StopReason reason) {
    char buffer[160];
    stop_ = reason;
    stopTrace_.clear();
    const std::string where = L != nullptr ? whereIn(L) : std::string();
    stopLocated_ = !where.empty();
    stopText_ = where + kStopped +
                (reason == StopReason::Library ? limitStopText_ : reasonText(reason, limits_, buffer, sizeof buffer));
}

void Runtime::locateStop(lua_State* L, const ScriptRef* function) {
    if (stopLocated_) {
        return;
    }
    std::string where;
    if (function != nullptr && !function->empty() && function->serial_ == serial_) {
        // The definition of the function the engine called: the best place
        // left once the stack that failed has unwound.
        lua_rawgeti(L, LUA_REGISTRYINDEX, function->ref_);
        lua_Debug ar;
        if (lua_type(L, -1) == LUA_TFUNCTION && lua_getinfo(L, ">S", &ar) != 0) {
            if (ar.linedefined > 0) {
                where = std::string(ar.short_src) + ":" + std::to_string(ar.linedefined) + ": ";
            }
        } else {
            lua_pop(L, 1);
        }
    }
    if (where.empty()) {
        where = whereIn(L);
    }
    if (!where.empty()) {
        stopLocated_ = true;
        stopText_.insert(0, where);
    }
}

bool Runtime::openBudget() {
    if (stop_ != StopReason::None) {
        stop_ = StopReason::None;
        stopText_.clear();
    }
    if (terminationRequested()) {
        // Not run at all, and not reported: the program is on its way out.
        stop_ = StopReason::Termination;
        stopLocated_ = true;
        return false;
    }
    return true;
}

void Runtime::closeBudget() {
    // What the stopped script held (its tables, its grown stack) is garbage
    // now; give it back so that the next call does not start at the cap.
    // The collection runs the engine's finalisers only (scripts may not set
    // __gc).
    const StopReason stop = stop_;
    stop_ = StopReason::None;
    ticksLeft_ = budgetTicks_;
    lua_gc(main_, LUA_GCCOLLECT);
    memoryCrossed_ = false;
    stop_ = stop;
}

void* Runtime::allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    auto* runtime = static_cast<Runtime*>(ud);
    const size_t old = block != nullptr ? oldSize : 0;
    if (newSize == 0) {
        if (old >= kLargeBlockBytes && !runtime->longStrings_.empty()) {
            runtime->longStrings_.erase(block);
        }
        std::free(block);
        runtime->bytes_ -= old;
        return nullptr;
    }
    if (newSize > old && runtime->capArmed_) {
        if ((newSize >= kLargeBlockBytes ||
             (block == nullptr && oldSize == LUA_TSTRING && newSize > runtime->limits_.stringBytes)) &&
            runtime->refuseBlock(block, oldSize, newSize)) {
            return nullptr;
        }
        const size_t cap = runtime->limits_.memoryBytes;
        const size_t after = runtime->bytes_ + (newSize - old);
        if (after > cap) {
            // Past the cap the next hook collects and, still past it, stops
            // the script where it stands; far past it nothing more is given
            // (Lua collects in an emergency and tries once more first).
            runtime->memoryCrossed_ = true;
            if (after > cap + cap / 4) {
                if (runtime->stop_ == StopReason::None) {
                    // No message handler sees a memory error: the place
                    // and the traceback are taken here, from the thread
                    // that runs.
                    try {
                        runtime->noteStop(runtime->current_, StopReason::Memory);
                        if (runtime->current_ != nullptr) {
                            runtime->stopTrace_ = tracebackOf(runtime->current_);
                        }
                    } catch (...) {
                        runtime->stopLocated_ = false;
                    }
                }
                return nullptr;
            }
        }
    }
    void* grown = std::realloc(block, newSize);
    if (grown == nullptr) {
        return nullptr;
    }
    if (newSize > old) {
        ++runtime->allocations_;
    }
    if (block == nullptr && oldSize == LUA_TSTRING && newSize >= kLargeBlockBytes) {
        try {
            runtime->longStrings_.insert(grown);
        } catch (...) {
            // Out of memory: its comparisons are checked at the usual step.
        }
        if (runtime->current_ != nullptr) {
            // The hook of the thread that runs comes at the next
            // instruction and takes the fine step from there (setting a
            // hook only stores it: allowed at any point, as in a signal).
            lua_sethook(runtime->current_, countHook, LUA_MASKCOUNT, 1);
        }
    }
    runtime->bytes_ += newSize;
    runtime->bytes_ -= old;
    return grown;
}

bool Runtime::refuseBlock(void* block, size_t oldSize, size_t newSize) {
    // A new string's block is Lua's header (24 bytes in Lua 5.4 on a 64-bit
    // machine), its bytes and a terminating zero.
    constexpr size_t kStringHeaderBytes = 24 + 1;
    StopReason reason = StopReason::None;
    if (terminationRequested()) {
        if (newSize < kLargeBlockBytes) {
            return false;  // small work: the next check stops the script
        }
        reason = StopReason::Termination;
    } else if (block == nullptr && oldSize == LUA_TSTRING && newSize > limits_.stringBytes + kStringHeaderBytes) {
        reason = StopReason::String;
    } else {
        return false;
    }
    if (stop_ == StopReason::None) {
        // Lua raises a memory error that no message handler sees: the
        // place and the traceback are taken here.
        try {
            noteStop(current_, reason);
            if (current_ != nullptr && reason == StopReason::String) {
                stopTrace_ = tracebackOf(current_);
            }
        } catch (...) {
            stopLocated_ = false;
        }
    }
    return true;
}

void Runtime::countHook(lua_State* L, lua_Debug* /*ar*/) {
    if (!runtimeOf(L).betweenTicks(L)) {
        tick(L);
    }
}

bool Runtime::betweenTicks(lua_State* L) {
    // While a long string lives, one comparison of it may take milliseconds
    // (strings of zero bytes are compared piece by piece), so a thousand
    // instructions between two checks could hold a stop request for
    // seconds: the hook then runs every kFineStep instructions, and every
    // kInstructionStep of them still make one tick.
    const int step = longStrings_.empty() ? kInstructionStep : kFineStep;
    if (lua_gethookcount(L) != step) {
        lua_sethook(L, countHook, LUA_MASKCOUNT, step);  // this thread's hook, from now on
    }
    if (step == kInstructionStep) {
        fineHooks_ = 0;
        return false;
    }
    if (++fineHooks_ < kInstructionStep / kFineStep) {
        return stop_ == StopReason::None && !terminationRequested();
    }
    fineHooks_ = 0;
    return false;
}

void Runtime::tick(lua_State* L) {
    Runtime& r = runtimeOf(L);
    r.noteThread(L);
    if (r.stop_ == StopReason::None) {
        if (r.terminationRequested()) {
            r.noteStop(L, StopReason::Termination);
        } else if (r.ticksLeft_ <= 1) {
            r.noteStop(L, StopReason::Instructions);
        } else {
            --r.ticksLeft_;
            if (!r.memoryCrossed_) {
                return;
            }
            r.memoryCrossed_ = false;
            lua_gc(L, LUA_GCCOLLECT);
            if (r.bytes_ <= r.limits_.memoryBytes) {
                return;
            }
            r.noteStop(L, StopReason::Memory);
        }
    } else {
        r.locateStop(L, nullptr);
    }
    lua_pushlstring(L, r.stopText_.data(), r.stopText_.size());
    lua_error(L);
}

void Runtime::chargeLibraryWork(lua_State* L) { tick(L); }

void Runtime::checkStringLength(lua_State* L, uint64_t length) {
    Runtime& r = runtimeOf(L);
    if (length <= r.limits_.stringBytes) {
        return;
    }
    if (r.stop_ == StopReason::None) {
        r.noteStop(L, StopReason::String);
    } else {
        r.locateStop(L, nullptr);
    }
    lua_pushlstring(L, r.stopText_.data(), r.stopText_.size());
    lua_error(L);
}

void Runtime::checkTermination(lua_State* L) {
    Runtime& r = runtimeOf(L);
    if (r.stop_ == StopReason::None && r.terminationRequested()) {
        tick(L);
    }
}

void Runtime::noteLimitStop(lua_State* L) {
    if (stop_ != StopReason::None) {
        locateStop(L, nullptr);
        return;
    }
    if (terminationRequested()) {
        noteStop(L, StopReason::Termination);
        return;
    }
    limitStopText_ = errorText_;
    noteStop(L, StopReason::Library);
}

int Runtime::raiseLimitStop(lua_State* L) {
    Runtime& r = runtimeOf(L);
    r.noteLimitStop(L);
    lua_pushlstring(L, r.stopText_.data(), r.stopText_.size());
    return lua_error(L);
}

// pcall, xpcall, coroutine.resume and coroutine.close wrapped: the original
// (upvalue 1) runs, and a stop it caught is raised again. A stack overflow
// it caught (false and the message) is a stop too: runaway recursion ends
// the script wherever it is caught.
int Runtime::guardedFinish(lua_State* L, int /*status*/, intptr_t /*context*/) {
    Runtime& r = runtimeOf(L);
    r.noteThread(L);
    if (r.stop_ == StopReason::None && lua_gettop(L) >= 2 && lua_type(L, 1) == LUA_TBOOLEAN &&
        lua_toboolean(L, 1) == 0 && lua_type(L, 2) == LUA_TSTRING) {
        r.noteStackOverflow(lua_tostring(L, 2));
    }
    if (r.stop_ != StopReason::None) {
        r.locateStop(L, nullptr);
        lua_pushlstring(L, r.stopText_.data(), r.stopText_.size());
        return lua_error(L);
    }
    return lua_gettop(L);
}

// The message handler xpcall gets in place of the script's (upvalue 1):
// notes a stack overflow before the script's handler can change the
// message.
int Runtime::overflowHandler(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) {
        runtimeOf(L).noteStackOverflow(lua_tostring(L, 1));
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int Runtime::guardedXpcall(lua_State* L) {
    luaL_checktype(L, 2, LUA_TFUNCTION);  // the standard one's check
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, overflowHandler, 1);
    lua_replace(L, 2);
    return guardedCall(L);
}

int Runtime::guardedCall(lua_State* L) {
    if (lua_type(L, 1) == LUA_TTHREAD) {
        runtimeOf(L).noteThread(lua_tothread(L, 1));  // coroutine.resume
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, guardedFinish);
    return guardedFinish(L, LUA_OK, 0);
}

namespace {

// setmetatable without finalisers: a __gc of a script would run with the
// hooks off (Lua runs finalisers so), out of reach of every limit.
int setMetatableWithoutFinaliser(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE && (lua_pushliteral(L, "__gc"), lua_rawget(L, 2)) != LUA_TNIL) {
        return luaL_error(L, "setmetatable: scripts cannot set finalisers (__gc)");
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

void wrap(lua_State* L, int table, const char* name, lua_CFunction wrapper) {
    lua_getfield(L, table, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, table, name);
}

}  // namespace

void Runtime::installLimits() {
    lua_State* L = main_;
    lua_pushglobaltable(L);
    wrap(L, lua_gettop(L), "pcall", guardedCall);
    wrap(L, lua_gettop(L), "xpcall", guardedXpcall);
    wrap(L, lua_gettop(L), "setmetatable", setMetatableWithoutFinaliser);
    lua_getfield(L, -1, LUA_COLIBNAME);
    wrap(L, lua_gettop(L), "resume", guardedCall);
    wrap(L, lua_gettop(L), "close", guardedCall);
    lua_pop(L, 2);
    // Threads made later take the hook from the thread that makes them.
    lua_sethook(L, countHook, LUA_MASKCOUNT, kInstructionStep);
}

}  // namespace platform::script

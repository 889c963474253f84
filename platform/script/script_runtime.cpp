#include "platform/script/script_runtime.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "platform/script/script_box.h"

namespace platform::script {

namespace {

Runtime* liveRuntime = nullptr;
uint32_t nextSerial = 1;

Runtime*& runtimeSlot(lua_State* L) {
    return *static_cast<Runtime**>(lua_getextraspace(L));
}

// The message handler of every protected call: the message, then the
// traceback of the thread that failed.
int traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (message == nullptr) {
        message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

int panic(lua_State* L) {
    // Every call is protected; reaching this is a defect of the binding.
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "script runtime: unprotected error: %s\n",
                 message != nullptr ? message : "(no message)");
    std::fflush(stderr);
    std::abort();
}

// Our generator behind math.random (splitmix64): scripts never see time or
// addresses, and a seed gives the same draws on every build.
uint64_t nextRandom(uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// What the C entry points may touch of a runtime and its calls.
struct NativeAccess {
    static uint64_t& random(Runtime& r) { return r.random_; }
    static void queueDeadHolder(Runtime& r, void* object, ClassId cls) {
        try {
            r.deadHolders_.emplace_back(object, cls);
        } catch (...) {
            // Out of memory: the object is destroyed later than it could be,
            // never while a walk might use it.
        }
    }
    static const ClassInfo& info(Runtime& r, ClassId cls) { return r.classes_[static_cast<size_t>(cls)]; }
    static int metatable(Runtime& r, ClassId cls) { return r.metatableRefs_[static_cast<size_t>(cls)]; }
    static int& depth(Runtime& r) { return r.nativeDepth_; }
    static NativeCall makeCall(Runtime& r, lua_State* L) { return NativeCall(r, L); }
    static lua_State*& running(Runtime& r) { return r.running_; }
    static std::string& errorText(Runtime& r) { return r.errorText_; }
    static std::string& resultText(Runtime& r) { return r.resultText_; }
    static void pushObject(Runtime& r, lua_State* L, const NativeCall& c) {
        r.pushObject(L, c.resultObject_, c.resultClass_);
    }
    static void pushResultRef(lua_State* L, const NativeCall& c) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.resultRef_);
        luaL_unref(L, LUA_REGISTRYINDEX, c.resultRef_);
    }
    static int resultKind(const NativeCall& c) { return c.resultKind_; }
    static int32_t resultInt(const NativeCall& c) { return c.resultInt_; }
    static float resultFloat(const NativeCall& c) { return c.resultFloat_; }
    static void warn(Runtime& r, const std::string& text) {
        if (r.warningSink_) {
            r.warningSink_(text);
        }
    }

    // Everything with C++ frames happens here; nothing below longjmps.
    [[gnu::noinline]] static void run(NativeCall& call, Invoker invoker, void* function) {
        Runtime& r = *call.runtime_;
        lua_State*& running = r.running_;
        lua_State* const previous = running;
        running = call.state_;
        ++r.nativeDepth_;
        // No allocation error may cross the C++ frames of an engine function.
        const bool armed = r.capArmed_;
        r.capArmed_ = false;
        try {
            if (r.nativeDepth_ > Runtime::kMaxNativeDepth) {
                call.error("stack overflow (engine calls nested too deeply)");
            } else {
                invoker(call, function);
            }
        } catch (const LimitStop& e) {
            call.stop(e.what());
        } catch (const std::exception& e) {
            call.error(e.what());
        } catch (...) {
            call.error("engine function failed");
        }
        r.capArmed_ = armed;
        --r.nativeDepth_;
        running = previous;
    }
};

namespace {

void warn(void* ud, const char* message, int toContinue) {
    auto* text = static_cast<std::string*>(ud);
    if (text->empty() && message[0] == '@') {
        return;  // control messages ("@on", "@off")
    }
    text->append(message);
    if (toContinue == 0) {
        if (Runtime* runtime = Runtime::live()) {
            NativeAccess::warn(*runtime, *text);
        }
        text->clear();
    }
}

// The trampoline's frame may be left by longjmp: nothing in it may need a
// destructor.
static_assert(std::is_trivially_destructible_v<NativeCall>);

int nativeTrampoline(lua_State* L) {
    Runtime& runtime = *runtimeSlot(L);
    auto invoker = reinterpret_cast<Invoker>(lua_touserdata(L, lua_upvalueindex(1)));
    void* function = lua_touserdata(L, lua_upvalueindex(2));
    NativeCall call = NativeAccess::makeCall(runtime, L);
    NativeAccess::run(call, invoker, function);
    if (call.stoppedByLimit()) {
        return Runtime::raiseLimitStop(L);
    }
    if (call.failed()) {
        luaL_where(L, 1);
        const std::string& text = NativeAccess::errorText(runtime);
        lua_pushlstring(L, text.data(), text.size());
        lua_concat(L, 2);
        return lua_error(L);  // no C++ object with a destructor lives here
    }
    Runtime::checkTermination(L);
    switch (NativeAccess::resultKind(call)) {
        case kResultInt:
            lua_pushinteger(L, NativeAccess::resultInt(call));
            return 1;
        case kResultFloat:
            lua_pushnumber(L, static_cast<lua_Number>(NativeAccess::resultFloat(call)));
            return 1;
        case kResultText: {
            const std::string& text = NativeAccess::resultText(runtime);
            lua_pushlstring(L, text.data(), text.size());
            return 1;
        }
        case kResultObject:
            NativeAccess::pushObject(runtime, L, call);
            return 1;
        case kResultRef:
            NativeAccess::pushResultRef(L, call);
            return 1;
        case kResultNil:
            lua_pushnil(L);
            return 1;
        case kResultBool:
            lua_pushboolean(L, NativeAccess::resultInt(call));
            return 1;
        default:
            return 0;
    }
}

int boxGc(lua_State* L) {
    Box* box = toBox(L, 1);
    if (box != nullptr && box->holder && box->object != nullptr) {
        // Never destroy engine objects from inside the collector: it may run
        // in the middle of an update. The collection points do it.
        NativeAccess::queueDeadHolder(*runtimeSlot(L), box->object, box->cls);
        box->object = nullptr;
    }
    return 0;
}

[[gnu::noinline]] void* createHolderObject(const ClassInfo& info, std::string& error) {
    try {
        return info.create();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "constructor failed";
    }
    return nullptr;
}

int constructHolder(lua_State* L) {
    Runtime& runtime = *runtimeSlot(L);
    const auto cls = static_cast<ClassId>(lua_tointeger(L, lua_upvalueindex(1)));
    // The class object itself is argument 1 (__call); the constructor takes
    // nothing else.
    auto* box = static_cast<Box*>(lua_newuserdatauv(L, sizeof(Box), 0));
    box->magic = Box::kMagic;
    box->cls = cls;
    box->object = nullptr;
    box->holder = true;
    lua_rawgeti(L, LUA_REGISTRYINDEX, NativeAccess::metatable(runtime, cls));
    lua_setmetatable(L, -2);
    void* object = createHolderObject(NativeAccess::info(runtime, cls), NativeAccess::errorText(runtime));
    if (object == nullptr) {
        const std::string& text = NativeAccess::errorText(runtime);
        lua_pushlstring(L, text.data(), text.size());
        return lua_error(L);
    }
    box->object = object;
    return 1;
}

// math.random and math.randomseed over our generator, with the argument
// rules of the standard ones.
int mathRandom(lua_State* L) {
    uint64_t& state = NativeAccess::random(*runtimeSlot(L));
    const uint64_t bits = nextRandom(state);
    lua_Integer low = 1;
    lua_Integer high = 0;
    switch (lua_gettop(L)) {
        case 0:
            lua_pushnumber(L, static_cast<lua_Number>(bits >> 11) * (1.0 / 9007199254740992.0));
            return 1;
        case 1:
            high = luaL_checkinteger(L, 1);
            if (high == 0) {
                lua_pushinteger(L, static_cast<lua_Integer>(bits));
                return 1;
            }
            break;
        case 2:
            low = luaL_checkinteger(L, 1);
            high = luaL_checkinteger(L, 2);
            break;
        default:
            return luaL_error(L, "wrong number of arguments");
    }
    luaL_argcheck(L, low <= high, lua_gettop(L), "interval is empty");
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    const uint64_t offset = span == UINT64_MAX ? bits : bits % (span + 1);
    lua_pushinteger(L, static_cast<lua_Integer>(static_cast<uint64_t>(low) + offset));
    return 1;
}

int mathRandomSeed(lua_State* L) {
    const auto seed = static_cast<uint64_t>(luaL_optinteger(L, 1, 0));
    NativeAccess::random(*runtimeSlot(L)) = seed;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Runtime

Runtime::Runtime() {
    // The table's room and the spare nodes are made now, so that the first
    // objects boxed in play take nothing from the heap either (a node's key
    // is set when it is used).
    boxes_.reserve(kSpareBoxNodes);
    spareBoxNodes_.reserve(kSpareBoxNodes);
    BoxMap made;
    for (uintptr_t key = 1; key <= kSpareBoxNodes; ++key) {
        spareBoxNodes_.push_back(made.extract(made.emplace(reinterpret_cast<const void*>(key), 0).first));
    }
    main_ = lua_newstate(&Runtime::allocate, this);
    if (main_ == nullptr) {
        throw std::bad_alloc();
    }
    serial_ = nextSerial++;
    runtimeSlot(main_) = this;
    lua_atpanic(main_, panic);
    lua_setwarnf(main_, warn, &warning_);
    liveRuntime = this;
    openLibraries();
}

Runtime::~Runtime() {
    if (liveRuntime == this) {
        liveRuntime = nullptr;
    }
    boxes_.clear();
    spareBoxNodes_.clear();
    lua_close(main_);  // runs the holders' finalisers, which only queue
    for (auto& [object, cls] : deadHolders_) {
        if (classes_[static_cast<size_t>(cls)].destroy != nullptr) {
            classes_[static_cast<size_t>(cls)].destroy(object);
        }
    }
    deadHolders_.clear();
}

Runtime* Runtime::live() { return liveRuntime; }

void Runtime::openLibraries() {
    lua_State* L = main_;
    static const luaL_Reg libraries[] = {{LUA_GNAME, luaopen_base},
                                         {LUA_COLIBNAME, luaopen_coroutine},
                                         {LUA_TABLIBNAME, luaopen_table},
                                         {LUA_STRLIBNAME, luaopen_string},
                                         {LUA_MATHLIBNAME, luaopen_math},
                                         {LUA_UTF8LIBNAME, luaopen_utf8}};
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    // No file access, no chunk loading from scripts, no collector control.
    for (const char* name : {"dofile", "loadfile", "load", "collectgarbage", "require"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, LUA_MATHLIBNAME);
    lua_pushcfunction(L, mathRandom);
    lua_setfield(L, -2, "random");
    lua_pushcfunction(L, mathRandomSeed);
    lua_setfield(L, -2, "randomseed");
    lua_pop(L, 1);
    lua_getglobal(L, LUA_STRLIBNAME);
    installPatternFunctions(lua_gettop(L));
    lua_pop(L, 1);
    seedRandom(0);

    // The library namespace: the global namespace falls back to it, so
    // scripts read engine names bare while their own definitions stay in
    // the global namespace, where the engine looks for them.
    lua_newtable(L);
    lua_pushvalue(L, -1);
    libraryRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushglobaltable(L);
    lua_newtable(L);
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 2);

    lua_pushcfunction(L, traceback);
    tracebackRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushboolean(L, 0);  // the slot that anchors current_
    currentRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    installLimits();
    protectNamespaces();
}

void Runtime::seedRandom(uint64_t seed) { random_ = seed; }

void Runtime::pushRef(lua_State* L, const ScriptRef& ref) const {
    if (ref.empty() || ref.serial_ != serial_) {
        lua_pushnil(L);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref.ref_);
    }
}

ScriptRef Runtime::refTop(lua_State* L) const {
    ScriptRef out;
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return out;
    }
    out.ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    out.serial_ = serial_;
    return out;
}

ScriptRef Runtime::compile(std::string_view source, const std::string& chunkName, std::string& error) {
    lua_State* L = running_ != nullptr ? running_ : main_;
    const std::string name = "=" + chunkName;
    const int status = luaL_loadbufferx(L, source.data(), source.size(), name.c_str(), "t");
    if (status != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        error = message != nullptr ? message : "unknown compile error";
        lua_pop(L, 1);
        return {};
    }
    return refTop(L);
}

void Runtime::pushObject(lua_State* L, void* object, ClassId cls) {
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    auto found = boxes_.find(object);
    if (found != boxes_.end()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, found->second);
        return;
    }
    auto* box = static_cast<Box*>(lua_newuserdatauv(L, sizeof(Box), 0));
    box->magic = Box::kMagic;
    box->cls = cls;
    box->object = object;
    box->holder = false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRefs_[static_cast<size_t>(cls)]);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    if (spareBoxNodes_.empty()) {
        boxes_.emplace(object, ref);
        return;
    }
    // A node of a forgotten object: objects boxed in play allocate no node.
    auto node = std::move(spareBoxNodes_.back());
    spareBoxNodes_.pop_back();
    node.key() = object;
    node.mapped() = ref;
    boxes_.insert(std::move(node));
}

void Runtime::forgetObject(const void* object) {
    auto found = boxes_.find(object);
    if (found == boxes_.end()) {
        return;
    }
    lua_rawgeti(main_, LUA_REGISTRYINDEX, found->second);
    if (Box* box = toBox(main_, -1)) {
        box->object = nullptr;
    }
    lua_pop(main_, 1);
    luaL_unref(main_, LUA_REGISTRYINDEX, found->second);
    if (spareBoxNodes_.size() < kSpareBoxNodes) {
        spareBoxNodes_.push_back(boxes_.extract(found));
    } else {
        boxes_.erase(found);
    }
}

void Runtime::pushArg(lua_State* L, const CallArg& arg) {
    switch (arg.kind) {
        case CallArg::Kind::Int:
            lua_pushinteger(L, arg.i);
            break;
        case CallArg::Kind::Number:
            lua_pushnumber(L, arg.d);
            break;
        case CallArg::Kind::Ref:
            pushRef(L, *arg.ref);
            break;
        case CallArg::Kind::Object:
            pushObject(L, arg.object, arg.cls);
            break;
        default:
            lua_pushnil(L);
            break;
    }
}

bool Runtime::truth(const ScriptRef& value) const {
    pushRef(main_, value);
    const bool out = lua_toboolean(main_, -1) != 0;
    lua_pop(main_, 1);
    return out;
}

ScriptRef Runtime::global(std::string_view name) const {
    lua_State* L = main_;
    lua_pushglobaltable(L);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return refTop(L);
}

void Runtime::setGlobal(std::string_view name, const ScriptRef& value) {
    lua_State* L = main_;
    lua_pushglobaltable(L);
    lua_pushlstring(L, name.data(), name.size());
    pushRef(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool Runtime::hasLibraryName(std::string_view name) const {
    lua_State* L = main_;
    lua_rawgeti(L, LUA_REGISTRYINDEX, libraryRef_);
    lua_pushlstring(L, name.data(), name.size());
    const bool found = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 2);
    return found;
}

std::vector<std::string> Runtime::libraryNames() const {
    std::vector<std::string> names;
    lua_State* L = main_;
    lua_rawgeti(L, LUA_REGISTRYINDEX, libraryRef_);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING) {
            names.emplace_back(lua_tostring(L, -1));
        }
    }
    lua_pop(L, 1);
    return names;
}

ScriptRef Runtime::makeString(std::string_view text) {
    lua_pushlstring(main_, text.data(), text.size());
    return refTop(main_);
}

std::string Runtime::text(const ScriptRef& value) const {
    lua_State* L = main_;
    pushRef(L, value);
    NativeCall view(*const_cast<Runtime*>(this), L);
    std::string out(view.text(lua_gettop(L)));
    lua_pop(L, 1);
    return out;
}

void Runtime::setNative(int tableRef, std::string_view name, Invoker invoker, void* function) {
    lua_State* L = main_;
    lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushlightuserdata(L, reinterpret_cast<void*>(invoker));
    lua_pushlightuserdata(L, function);
    lua_pushlstring(L, name.data(), name.size());  // for argument errors
    lua_pushcclosure(L, nativeTrampoline, 3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void Runtime::defineFunction(std::string_view name, Invoker invoker, void* function) {
    setNative(libraryRef_, name, invoker, function);
}

ClassId Runtime::defineClass(const ClassInfo& info) {
    lua_State* L = main_;
    const auto cls = static_cast<ClassId>(classes_.size());
    classes_.push_back(info);
    // The method table: its methods, inheriting the base's. Scripts never
    // hold it: the class object they see is a read-only proxy of it,
    // callable when the class has a constructor.
    lua_newtable(L);
    lua_newtable(L);
    if (info.base != kNoClass) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, classTableRefs_[static_cast<size_t>(info.base)]);
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    classTableRefs_.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    classProxyRefs_.push_back(makeClassProxy(info, classTableRefs_.back(), constructHolder, cls));
    // The metatable of its boxes.
    lua_newtable(L);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, boxGc);
    lua_setfield(L, -2, "__gc");
    lua_pushlstring(L, info.name.data(), info.name.size());
    lua_setfield(L, -2, "__name");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");  // scripts cannot swap it
    metatableRefs_.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    lua_pop(L, 1);
    return cls;
}

ClassId Runtime::findClass(std::string_view name) const {
    for (size_t i = 0; i < classes_.size(); ++i) {
        if (classes_[i].name == name) {
            return static_cast<ClassId>(i);
        }
    }
    return kNoClass;
}

bool Runtime::derivesFrom(ClassId cls, ClassId base) const {
    for (ClassId c = cls; c != kNoClass; c = classes_[static_cast<size_t>(c)].base) {
        if (c == base) {
            return true;
        }
    }
    return false;
}

void Runtime::defineMethod(ClassId cls, std::string_view name, Invoker invoker, void* function) {
    setNative(classTableRefs_[static_cast<size_t>(cls)], name, invoker, function);
}

void Runtime::defineClassName(std::string_view name, ClassId cls) {
    lua_State* L = main_;
    lua_rawgeti(L, LUA_REGISTRYINDEX, libraryRef_);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawgeti(L, LUA_REGISTRYINDEX, classProxyRefs_[static_cast<size_t>(cls)]);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool Runtime::hasMethod(ClassId cls, std::string_view name) const {
    lua_State* L = main_;
    lua_rawgeti(L, LUA_REGISTRYINDEX, classTableRefs_[static_cast<size_t>(cls)]);
    lua_pushlstring(L, name.data(), name.size());
    const bool found = lua_gettable(L, -2) == LUA_TFUNCTION;  // inherited ones through __index
    lua_pop(L, 2);
    return found;
}

void Runtime::destroyDeadHolders() {
    // Destructors may free objects that have boxes of their own; take the
    // list first so that such frees only append to a fresh one.
    while (!deadHolders_.empty()) {
        std::vector<std::pair<void*, ClassId>> dead;
        dead.swap(deadHolders_);
        for (auto& [object, cls] : dead) {
            forgetObject(object);
            if (classes_[static_cast<size_t>(cls)].destroy != nullptr) {
                classes_[static_cast<size_t>(cls)].destroy(object);
            }
        }
    }
}

void Runtime::collectLight() {
    // A step runs once the state has grown by a slice since the last one: a
    // step over a state that made (almost) no garbage would only shrink the
    // call-info lists and stacks that the next calls then grow again, so a
    // steady frame would never stop allocating.
    if (bytes_ >= bytesAtLastStep_ + kLightStepBytes) {
        lua_gc(main_, LUA_GCSTEP, 0);
        bytesAtLastStep_ = bytes_;
    }
    destroyDeadHolders();
}

void Runtime::collectFull() {
    lua_gc(main_, LUA_GCCOLLECT);
    bytesAtLastStep_ = bytes_;
    destroyDeadHolders();
}

std::optional<std::string> Runtime::takePendingError() {
    std::optional<std::string> out;
    out.swap(pendingError_);
    return out;
}

void Runtime::setPendingError(std::string text) { pendingError_ = std::move(text); }

}  // namespace platform::script

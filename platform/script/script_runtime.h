#pragma once
// The script runtime the engine binds to: one Lua 5.4 state, sandboxed.
//
// What the engine needs of a script runtime and no more: compile text
// chunks, call values under protection, look names up in the global
// namespace (where scripts define their functions) and define engine
// functions and classes in the library namespace (which scripts read by bare
// name through the global namespace's fallback), hold script values from C++
// and hand engine objects to scripts as boxes.
//
// Contracts:
// - Scripts get base (without dofile, loadfile, load, collectgarbage),
//   coroutine, table, string, math and utf8; text chunks only, never
//   bytecode. math.random and math.randomseed draw from our own generator,
//   which seedRandom() restarts (the scene switch does, so no time or
//   address reaches game logic).
// - Every call into Lua is protected. An error becomes the one pending-error
//   slot (message, then "stack traceback:" and its lines); a later error
//   replaces an untaken one. Nothing reaches Lua's panic handler.
// - Native functions never longjmp through C++ frames: an invoker reports
//   argument errors and exceptions through its NativeCall, and the error is
//   raised only after the invoker has returned.
// - Engine objects reach scripts as full userdata. A reference box is cached
//   per object (the same object gives the same box) until forgetObject(),
//   after which the box holds no object. A holder box owns an object made by
//   its class's constructor; the collector only queues it, and the object is
//   destroyed at collectLight()/collectFull().
// - Limits. Every call the engine makes into Lua (a call made while no
//   other is running, with all the calls nested in it) runs on one
//   instruction budget, and the state's memory has a cap. A script that runs
//   past either, recurses without end, or keeps running once the
//   termination flag is set is stopped: the call ends with one pending error
//   "<script>:<line>: script stopped: ..." naming the limit, later calls
//   nested in the same call do not run, and no pcall, xpcall or
//   coroutine.resume of the script can catch the stop. CallResult::stopped
//   tells the caller. Library functions whose work runs inside one C call
//   (the pattern functions, string.rep, table.sort, table.move and others)
//   charge it to the same budget; an engine function stops its caller so by
//   throwing LimitStop. A string past ScriptLimits::stringBytes stops its
//   script too. A stop request is seen at the next charge, at every large
//   allocation and after every engine function, so no single instruction
//   holds it up for long. The stop names the script line that made the call
//   or the allocation, with a traceback.
// - Scripts share the global namespace but cannot reach the library
//   namespace behind it: the global namespace's metatable is hidden and
//   fixed, a script's assignment (plain or rawset) to a global named like
//   something of the library namespace is refused with an error naming it,
//   and class objects are read-only proxies. The standard library lives
//   behind the library namespace too: its tables (and the string metatable)
//   are read-only views, and their names are refused as globals.
// - A coroutine is accepted wherever a callable is: call() resumes it while
//   it is suspended and does nothing once it is dead. Nested calls run on
//   the Lua thread that is running.
//
// Thread rule: one runtime, main thread only. At most one Runtime is live at
// a time; values held by C++ (ScriptRef) outliving it release nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct lua_State;
struct lua_Debug;

namespace platform::script {

class Runtime;

// A script value held by C++: a registry reference, released with the
// handle. Empty handles stand for nil.
class ScriptRef {
public:
    ScriptRef() = default;
    ~ScriptRef() { reset(); }
    ScriptRef(const ScriptRef& other);
    ScriptRef& operator=(const ScriptRef& other);
    ScriptRef(ScriptRef&& other) noexcept : ref_(other.ref_), serial_(other.serial_) {
        other.ref_ = kNone;
    }
    ScriptRef& operator=(ScriptRef&& other) noexcept;

    // Holds nothing (nil).
    bool empty() const { return ref_ == kNone; }
    void reset();

private:
    friend class Runtime;
    friend class NativeCall;
    friend struct NativeAccess;
    static constexpr int kNone = -2;
    int ref_ = kNone;
    uint32_t serial_ = 0;  // the runtime that made the reference
};

// A bound class as the runtime knows it.
using ClassId = int32_t;
constexpr ClassId kNoClass = -1;

struct ClassInfo {
    std::string name;
    ClassId base = kNoClass;
    // Makes the object a holder owns; null: the class has no constructor.
    void* (*create)() = nullptr;
    // Destroys a holder's object.
    void (*destroy)(void*) = nullptr;
};

// What a native function sees of its call: the arguments (1-based, as Lua
// counts them), the result slot and the error slot. Valid only during the
// call; trivially destructible on purpose.
class NativeCall {
public:
    enum class Kind : uint8_t { Nil, Boolean, Integer, Number, String, Object, Function, Other };

    int argCount() const { return argCount_; }
    Kind kind(int i) const;
    bool isNumber(int i) const;
    double number(int i) const;
    bool truth(int i) const;
    // The text of a value: strings as they stand, numbers as Lua writes
    // them, booleans "true"/"false", nil "nil", other values their type name.
    // No metamethod runs. Valid until the call returns.
    std::string_view text(int i);
    // A script value held beyond the call.
    ScriptRef ref(int i) const;
    // The object of a box whose class is `required` or derives from it;
    // `ok` is false when the argument is no such box (nil counts as a box
    // without object). A box whose object is gone gives null with ok true.
    void* object(int i, ClassId required, bool& ok) const;

    // Results (one at most; none leaves nil).
    void returnInt(int32_t value);
    void returnFloat(float value);
    void returnText(std::string_view text);
    void returnObject(void* object, ClassId cls);
    void returnRef(const ScriptRef& value);
    void returnNil();
    void returnBool(bool value);

    // Records an argument error (raised as a Lua error once the invoker has
    // returned); the first one counts.
    void argError(int i, const char* expected);
    void error(std::string_view message);
    // Records a limit stop (see LimitStop) instead of an error.
    void stop(std::string_view what);
    bool failed() const { return failed_; }
    bool stoppedByLimit() const { return limitStop_; }

    Runtime& runtime() const { return *runtime_; }

private:
    friend class Runtime;
    friend struct NativeAccess;
    NativeCall(Runtime& runtime, lua_State* state);

    Runtime* runtime_;
    lua_State* state_;
    int argCount_;
    bool failed_ = false;
    bool limitStop_ = false;
    // The result, kept in the call so that nested native calls made by the
    // engine function do not clobber it.
    uint8_t resultKind_ = 0;
    int32_t resultInt_ = 0;
    float resultFloat_ = 0.0f;
    void* resultObject_ = nullptr;
    ClassId resultClass_ = kNoClass;
    int resultRef_ = -2;
    char numberText_[48];
};

// An invoker: reads the arguments, calls the engine function `function`,
// stores the result. Returns nothing; failures go through call.argError().
using Invoker = void (*)(NativeCall& call, void* function);

// A positional argument of an engine-to-script call.
struct CallArg {
    enum class Kind : uint8_t { Nil, Int, Number, Ref, Object };
    Kind kind = Kind::Nil;
    int32_t i = 0;
    double d = 0.0;
    const ScriptRef* ref = nullptr;
    void* object = nullptr;
    ClassId cls = kNoClass;

    static CallArg integer(int32_t v) { return {Kind::Int, v, 0.0, nullptr, nullptr, kNoClass}; }
    static CallArg number(double v) { return {Kind::Number, 0, v, nullptr, nullptr, kNoClass}; }
    static CallArg value(const ScriptRef& r) { return {Kind::Ref, 0, 0.0, &r, nullptr, kNoClass}; }
    static CallArg boxed(void* o, ClassId c) { return {Kind::Object, 0, 0.0, nullptr, o, c}; }
};

// The outcome of a protected call.
struct CallResult {
    bool ok = false;        // false: an error is pending
    bool called = false;    // false: the value was not callable (or a dead coroutine)
    bool truthy = false;    // the first result is neither nil nor false
    bool isNumber = false;  // the first result is a number
    double number = 0.0;    // its value as a number (0 otherwise)
    bool stopped = false;   // a limit (or the termination flag) stopped the script
};

// Why a script was stopped.
// Library: an engine function found the script's request past a limit of its
// own (an SQL statement past its budget, for one) and threw LimitStop.
// String: the script made a string longer than ScriptLimits::stringBytes.
enum class StopReason : uint8_t { None, Instructions, Memory, Stack, Termination, Library, String };

// Thrown by an engine function (through its invoker) to stop the script
// that called it as a limit does: the engine call ends with one pending
// error "<script>:<line>: script stopped: <what>" (the caller's line, with
// a traceback) that no pcall of the script catches. What: the limit in
// words, "its SQL statement ran past ..." for one.
class LimitStop : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The limits a runtime enforces (see the file comment).
struct ScriptLimits {
    // Lua VM instructions per engine call, nested calls included. An honest
    // call does one frame's work for one object or one menu: thousands of
    // instructions, a few hundred thousand for a scene that builds all its
    // menus at once. 100M take the VM about a second, sixty frames, so
    // nothing honest comes near it while a runaway loop still ends soon.
    uint64_t instructions = 100'000'000;
    // Bytes the state may hold. The demo's scripts hold a few MB; scripts
    // that keep a table for every record they show stay far below the cap,
    // while an allocation loop reaches it within a second. Checked every
    // kInstructionStep instructions (after a full collection); an allocation
    // that would pass the cap by a quarter is refused at once.
    size_t memoryBytes = size_t{256} << 20;
    // Bytes of one string a script may make (every string of the state made
    // while Lua code runs: concatenation, library functions, engine results).
    // One VM instruction may compare, hash-check or copy a whole string, and
    // the limits are checked only every kInstructionStep instructions: a
    // thousand instructions over strings of this size take a fraction of a
    // second, so a stop request is honoured within one. Texts an honest
    // script makes are lines and documents of a few KB.
    size_t stringBytes = size_t{1} << 20;
};

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The live runtime, or null.
    static Runtime* live();
    // Distinguishes runtimes made one after another (ids and references of
    // an earlier one mean nothing to a later one).
    uint32_t serial() const { return serial_; }

    // ---- Chunks ---------------------------------------------------------
    // Compiles a text chunk (bytecode is refused). On failure returns an
    // empty ref and puts the message into `error`.
    ScriptRef compile(std::string_view source, const std::string& chunkName, std::string& error);

    // ---- Calls ----------------------------------------------------------
    // Calls `function` with the arguments, keeping the first result in
    // `result` when given. A coroutine is resumed (the arguments go to its
    // first resume); a dead one is skipped.
    CallResult call(const ScriptRef& function, std::span<const CallArg> args,
                    ScriptRef* result = nullptr);
    // True for functions, callable tables/userdata and coroutines not dead.
    bool isCallable(const ScriptRef& value) const;
    bool truth(const ScriptRef& value) const;

    // ---- Namespaces -----------------------------------------------------
    // Raw lookup in the global namespace; empty when missing.
    ScriptRef global(std::string_view name) const;
    void setGlobal(std::string_view name, const ScriptRef& value);
    bool hasLibraryName(std::string_view name) const;
    // Every name of the library namespace, in no order.
    std::vector<std::string> libraryNames() const;
    // A string value.
    ScriptRef makeString(std::string_view text);
    // The text of a value (see NativeCall::text).
    std::string text(const ScriptRef& value) const;

    // ---- Binding --------------------------------------------------------
    // Defines a native function in the library namespace.
    void defineFunction(std::string_view name, Invoker invoker, void* function);
    // Files a class (no name in any namespace yet); the base must be filed.
    ClassId defineClass(const ClassInfo& info);
    const ClassInfo& classInfo(ClassId cls) const { return classes_.at(static_cast<size_t>(cls)); }
    ClassId findClass(std::string_view name) const;
    bool derivesFrom(ClassId cls, ClassId base) const;
    // Defines a method of a filed class; self is argument 1 (obj:method()).
    void defineMethod(ClassId cls, std::string_view name, Invoker invoker, void* function);
    // Gives the class object a name in the library namespace.
    void defineClassName(std::string_view name, ClassId cls);
    // Whether the class has a method of that name (inherited ones count).
    bool hasMethod(ClassId cls, std::string_view name) const;

    // ---- Objects --------------------------------------------------------
    // The engine object left the engine: its box (if any) now holds none.
    void forgetObject(const void* object);
    size_t boxedObjectCount() const { return boxes_.size(); }
    // Runs a collection step (light) or a full collection, then destroys the
    // objects of the holders the collector freed.
    void collectLight();
    void collectFull();
    size_t pendingHolderCount() const { return deadHolders_.size(); }

    // ---- Errors ---------------------------------------------------------
    bool hasPendingError() const { return pendingError_.has_value(); }
    std::optional<std::string> takePendingError();
    void setPendingError(std::string text);
    // Lua warnings (an error in a finaliser, for one) go here; null drops them.
    void setWarningSink(std::function<void(const std::string&)> sink) { warningSink_ = std::move(sink); }

    // ---- Determinism and accounting ------------------------------------
    void seedRandom(uint64_t seed);
    // Allocations made by the state so far (growing reallocations count).
    uint64_t allocationCount() const { return allocations_; }
    size_t bytesInUse() const { return bytes_; }
    // Growth of the state that makes a light collection step the collector.
    static constexpr size_t kLightStepBytes = 16 * 1024;
    // The deepest Lua nesting of a call (C stack guard).
    static constexpr int kMaxNativeDepth = 180;
    // Instructions between two checks of the limits and the termination
    // flag: small enough that a stop comes within microseconds, large
    // enough that the check costs nothing measurable.
    static constexpr int kInstructionStep = 1000;
    // The step while a string of kLargeBlockBytes or more lives (see
    // betweenTicks).
    static constexpr int kFineStep = 16;
    // Allocations of this size or more, made while Lua code runs, check the
    // termination flag: the work that follows one (filling a buffer,
    // copying a string) runs inside one instruction.
    static constexpr size_t kLargeBlockBytes = size_t{64} << 10;

    // ---- Limits ---------------------------------------------------------
    const ScriptLimits& limits() const { return limits_; }
    void setLimits(const ScriptLimits& limits) {
        limits_ = limits;
        budgetTicks_ = limits.instructions / kInstructionStep + 1;
    }
    // A flag another part of the program sets (from a signal handler, for
    // one) when the program is to end: running scripts stop at their next
    // check and later calls do not run. Null: none.
    void setTerminationFlag(const std::atomic<bool>* flag) { terminationFlag_ = flag; }
    // The reason the last engine call was stopped (None when it was not).
    StopReason lastStop() const { return stop_; }
    // Whether a call into Lua is running (this one is nested in it).
    bool calling() const { return callDepth_ > 0; }
    // One tick of the instruction budget (kInstructionStep instructions) for
    // work a library function does inside one C call, where the count hook
    // does not run: like the hook, it may stop the script (a Lua error, so
    // the caller keeps no C++ object with a destructor in its frame).
    static void chargeLibraryWork(lua_State* L);
    // Raises the stop a native call recorded (NativeCall::stop): its text
    // is errorText_. Never returns.
    static int raiseLimitStop(lua_State* L);
    // Stops the script (a Lua error) when the termination flag is set; an
    // engine function's work runs inside one instruction, so the trampoline
    // checks after each.
    static void checkTermination(lua_State* L);
    // Stops the script (a Lua error) when a string of `length` bytes would
    // pass the strings' limit: for library functions that know the length
    // before they do the work.
    static void checkStringLength(lua_State* L, uint64_t length);

    lua_State* state() const { return main_; }

private:
    friend class NativeCall;
    friend class ScriptRef;
    friend struct NativeAccess;

    static void* allocate(void* ud, void* block, size_t oldSize, size_t newSize);
    // Whether an allocation of Lua code (growing to newSize) is refused
    // for a reason other than the memory cap: a string past its limit, a
    // large block once termination is requested. Notes the stop.
    [[gnu::noinline]] bool refuseBlock(void* block, size_t oldSize, size_t newSize);
    static void countHook(lua_State* L, lua_Debug* ar);
    // One tick of the budget with the checks of the limits and the
    // termination flag; raises the stop (a Lua error) when one is due.
    static void tick(lua_State* L);
    // For the hook at the fine step: true for a hook between two ticks with
    // nothing to do. Sets the running thread's step.
    bool betweenTicks(lua_State* L);
    static int guardedCall(lua_State* L);
    static int guardedXpcall(lua_State* L);
    static int overflowHandler(lua_State* L);
    static int guardedFinish(lua_State* L, int status, intptr_t context);
    void openLibraries();
    // The count hook and the guards round pcall, xpcall and coroutine.resume
    // (script_limits.cpp).
    void installLimits();
    // The global namespace's metatable fixed and hidden, engine names
    // refused as globals, the standard library read-only (script_protection.cpp).
    void protectNamespaces();
    // Our metered find, match, gmatch and gsub into the string table at that
    // stack index, and metered string.rep, upper, lower, reverse and byte,
    // table.sort, move, unpack and concat
    // (script_patterns.cpp).
    void installPatternFunctions(int stringTable);
    // The read-only class object of a class (a registry reference).
    int makeClassProxy(const ClassInfo& info, int classTableRef, int (*construct)(lua_State*), ClassId cls);
    // Sets stop_ and its text, located at the innermost Lua frame of L (no
    // frame: the definition of `function` when given, else no location).
    void noteStop(lua_State* L, StopReason reason);
    [[gnu::noinline]] void noteLimitStop(lua_State* L);
    // Keeps the thread whose code runs (anchored in the registry, so that it
    // outlives its last reference while it is the one named here): where an
    // allocation refused inside Lua, which gives no thread, was made.
    void noteThread(lua_State* L);
    void locateStop(lua_State* L, const ScriptRef* function);
    bool terminationRequested() const {
        return terminationFlag_ != nullptr && terminationFlag_->load(std::memory_order_relaxed);
    }
    // Clears the stop of the last engine call before the next one (depth 0);
    // false when that call must not run (the program is ending).
    bool openBudget();
    // The error and the clean-up of an engine call that was stopped.
    [[gnu::noinline]] void finishStopped(lua_State* L, const ScriptRef& function, CallResult& out);
    // After an engine call that was stopped: gives back what the stopped
    // script held.
    void closeBudget();
    void pushRef(lua_State* L, const ScriptRef& ref) const;
    ScriptRef refTop(lua_State* L) const;
    void pushArg(lua_State* L, const CallArg& arg);
    void pushObject(lua_State* L, void* object, ClassId cls);
    CallResult callOn(lua_State* L, int argCount, ScriptRef* result);
    CallResult callUnlimited(lua_State* L, const ScriptRef& function, std::span<const CallArg> args,
                             ScriptRef* result);
    void noteStackOverflow(const char* message);
    CallResult resume(lua_State* L, lua_State* thread, int argCount, ScriptRef* result);
    // Defines a native function under name in the table held by tableRef.
    void setNative(int tableRef, std::string_view name, Invoker invoker, void* function);
    void destroyDeadHolders();

    lua_State* main_ = nullptr;
    lua_State* running_ = nullptr;  // the thread whose code is running
    uint32_t serial_ = 0;
    int libraryRef_ = -2;
    int tracebackRef_ = -2;
    std::vector<ClassInfo> classes_;
    std::vector<int> classTableRefs_;  // method table per class
    std::vector<int> classProxyRefs_;  // the class object scripts see, per class
    std::vector<int> metatableRefs_;   // box metatable per class
    using BoxMap = std::unordered_map<const void*, int>;
    BoxMap boxes_;  // object -> registry ref of its box
    // Nodes for the next boxes (at most kSpareBoxNodes): made at
    // construction, then those of forgotten objects.
    static constexpr size_t kSpareBoxNodes = 64;
    std::vector<BoxMap::node_type> spareBoxNodes_;
    std::vector<std::pair<void*, ClassId>> deadHolders_;
    std::optional<std::string> pendingError_;
    std::function<void(const std::string&)> warningSink_;
    std::string warning_;
    uint64_t random_ = 0;
    uint64_t allocations_ = 0;
    size_t bytesAtLastStep_ = 0;
    size_t bytes_ = 0;
    int nativeDepth_ = 0;
    // Limits: engine calls on the stack, hook ticks left in the budget, the
    // stop of the current engine call and its message. The memory cap holds
    // only while Lua code runs (capArmed_), never inside an engine function,
    // whose C++ frames an allocation error must not cross.
    ScriptLimits limits_;
    const std::atomic<bool>* terminationFlag_ = nullptr;
    int callDepth_ = 0;
    uint64_t ticksLeft_ = 0;
    uint64_t budgetTicks_ = ScriptLimits{}.instructions / kInstructionStep + 1;
    StopReason stop_ = StopReason::None;
    bool stopLocated_ = false;
    bool capArmed_ = false;
    bool memoryCrossed_ = false;  // an allocation passed the cap: the hook checks
    std::string stopText_;
    // The traceback of a stop that no message handler saw (a refused
    // allocation): "stack traceback:" and its lines, or empty.
    std::string stopTrace_;
    std::string limitStopText_;  // the words of a Library stop
    // The strings of kLargeBlockBytes or more the state holds (their blocks),
    // and the fine hooks since the last tick.
    std::unordered_set<const void*> longStrings_;
    int fineHooks_ = 0;
    lua_State* current_ = nullptr;
    int currentRef_ = -2;
    // Results of the native call that is returning (kept here so that no
    // C++ object lives in the frame that raises or pushes).
    std::string resultText_;
    std::string errorText_;
};

}  // namespace platform::script

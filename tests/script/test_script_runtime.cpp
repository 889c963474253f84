// The script runtime of the platform layer on its own: the sandbox, our
// random generator, protected calls and the pending-error slot, coroutines,
// boxes and the allocation counter.

#include "platform/script/script_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using platform::script::CallArg;
using platform::script::CallResult;
using platform::script::ClassId;
using platform::script::ClassInfo;
using platform::script::NativeCall;
using platform::script::Runtime;
using platform::script::ScriptRef;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Each test gets its own fixture and with it a new Runtime, so globals, seeds, classes and a
// pending error never carry over from one test to the next. Scripts leave their findings in
// globals, and the C++ side reads them back as text or holds them as ScriptRefs to call. What does
// outlive a test is the file's global probe object and its counter, so the box tests measure
// against a starting value.
class RuntimeTest : public ::testing::Test {
protected:
    // Compiles and runs a chunk; false when it did not compile or failed.
    bool run(const std::string& text) {
        std::string error;
        ScriptRef code = runtime_.compile(text, "chunk", error);
        // The two kinds of false end in different places: a compile failure's text goes to
        // compileError_, a failed call's into the runtime's pending slot. Tests that dereference
        // takePendingError() after a false therefore rely on their chunk having compiled.
        if (code.empty()) {
            compileError_ = error;
            return false;
        }
        return runtime_.call(code, {}).ok;
    }
    std::string text(const std::string& global) { return runtime_.text(runtime_.global(global)); }

    Runtime runtime_;
    std::string compileError_;
};

TEST_F(RuntimeTest, ScriptsGetNoFileLoadingOrCollectorAccess) {
    ASSERT_TRUE(run(R"(
        absent = {}
        for _, name in ipairs({"io", "os", "package", "require", "dofile", "loadfile", "load",
                               "collectgarbage", "debug"}) do
          if _G[name] ~= nil then absent[#absent + 1] = name end
        end
        present = type(coroutine) .. type(table) .. type(string) .. type(math) .. type(utf8)
        leaked = table.concat(absent, ","))"));
    // The list collects the names that a script can still reach, so empty text means that none of
    // the nine was found.
    EXPECT_EQ(text("leaked"), "");
    EXPECT_EQ(text("present"), "tabletabletabletabletable");
}

TEST_F(RuntimeTest, BytecodeIsRefused) {
    ASSERT_TRUE(run("dumped = string.dump(function() return 1 end)"));
    const std::string bytecode = text("dumped");
    ASSERT_FALSE(bytecode.empty());
    std::string error;
    EXPECT_TRUE(runtime_.compile(bytecode, "binary", error).empty());
    EXPECT_THAT(error, HasSubstr("binary chunk"));
}

TEST_F(RuntimeTest, RandomFollowsOurSeedOnly) {
    // Three forms of the call, drawn in a fixed order. Each draw advances the generator, so every
    // repetition below has to seed again first.
    const char* draw = "a, b, c = math.random(1, 1000), math.random(6), math.random()";
    runtime_.seedRandom(7);
    ASSERT_TRUE(run(draw));
    const std::string first = text("a") + " " + text("b") + " " + text("c");
    runtime_.seedRandom(7);
    ASSERT_TRUE(run(draw));
    EXPECT_EQ(text("a") + " " + text("b") + " " + text("c"), first);
    ASSERT_TRUE(run("math.randomseed(7)"));
    ASSERT_TRUE(run(draw));
    EXPECT_EQ(text("a") + " " + text("b") + " " + text("c"), first) << "randomseed is ours too";
    // Ranges as the standard functions give them.
    ASSERT_TRUE(run(R"(ok = true
        for i = 1, 200 do
          local v, w, x = math.random(3, 5), math.random(2), math.random()
          ok = ok and v >= 3 and v <= 5 and w >= 1 and w <= 2 and x >= 0 and x < 1
        end)"));
    EXPECT_EQ(text("ok"), "true");
    EXPECT_FALSE(run("math.random(5, 1)"));
    EXPECT_THAT(*runtime_.takePendingError(), HasSubstr("interval is empty"));
}

TEST_F(RuntimeTest, AnErrorBecomesThePendingSlotWithItsTraceback) {
    EXPECT_FALSE(run("local function inner() error('broken') end\nfunction outer() inner() end\nouter()"));
    ASSERT_TRUE(runtime_.hasPendingError());
    const std::string error = *runtime_.takePendingError();
    EXPECT_THAT(error, StartsWith("chunk:1: broken"));
    EXPECT_THAT(error, HasSubstr("stack traceback:"));
    // outer is a global and calls inner as a plain statement, not as a tail call, so its frame is
    // still on the stack and has a name to show.
    EXPECT_THAT(error, HasSubstr("in function 'outer'"));
    EXPECT_FALSE(runtime_.hasPendingError()) << "taking clears the slot";
    // One slot: a later error replaces an untaken one.
    EXPECT_FALSE(run("error('first')"));
    EXPECT_FALSE(run("error('second')"));
    EXPECT_THAT(*runtime_.takePendingError(), HasSubstr("second"));
}

TEST_F(RuntimeTest, RunawayRecursionIsAnErrorNotACrash) {
    // The pending addition keeps a frame alive at each level. A bare "return down(n + 1)" would be
    // a tail call, which uses no stack and would loop forever.
    EXPECT_FALSE(run("local function down(n) return 1 + down(n + 1) end\ndown(1)"));
    EXPECT_THAT(*runtime_.takePendingError(), HasSubstr("stack overflow"));
    EXPECT_TRUE(run("after = 1")) << "the state goes on";
}

TEST_F(RuntimeTest, ACoroutineIsResumedPerCallAndSilentOnceDead) {
    ASSERT_TRUE(run("steps = 0\nco = coroutine.create(function() for i = 1, 2 do steps = i coroutine.yield(i) end end)"));
    const ScriptRef co = runtime_.global("co");
    EXPECT_TRUE(runtime_.isCallable(co));
    CallResult r = runtime_.call(co, {});
    EXPECT_TRUE(r.ok && r.called);
    EXPECT_EQ(r.number, 1.0);
    r = runtime_.call(co, {});
    EXPECT_EQ(r.number, 2.0);
    // The loop has two yields, so calls one and two stop at 1 and 2, and only this third one lets
    // the function return.
    r = runtime_.call(co, {});  // runs to its end
    EXPECT_TRUE(r.ok && r.called);
    EXPECT_FALSE(runtime_.isCallable(co));
    r = runtime_.call(co, {});
    // ok alone does not say that anything ran; called has to be read as well.
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.called) << "a dead coroutine does nothing";
    EXPECT_EQ(text("steps"), "2");
    EXPECT_FALSE(runtime_.hasPendingError());
}

TEST_F(RuntimeTest, ACoroutineErrorCarriesItsOwnTraceback) {
    ASSERT_TRUE(run("co = coroutine.create(function() coroutine.yield() error('inside') end)"));
    const ScriptRef co = runtime_.global("co");
    // This call only gets as far as the yield; the next one resumes behind it and raises the
    // error.
    EXPECT_TRUE(runtime_.call(co, {}).ok);
    EXPECT_FALSE(runtime_.call(co, {}).ok);
    const std::string error = *runtime_.takePendingError();
    EXPECT_THAT(error, HasSubstr("inside"));
    EXPECT_THAT(error, HasSubstr("stack traceback:"));
    EXPECT_FALSE(runtime_.call(co, {}).called) << "dead after the error";
}

TEST_F(RuntimeTest, CallsPassNumbersAndValuesAndReadTheFirstResult) {
    ASSERT_TRUE(run("function f(a, b, s) return a * 10 + b, s end\ns = 'kept'"));
    const ScriptRef s = runtime_.global("s");
    const CallArg args[] = {CallArg::integer(4), CallArg::number(0.5), CallArg::value(s)};
    ScriptRef result;
    const CallResult r = runtime_.call(runtime_.global("f"), args, &result);
    EXPECT_TRUE(r.ok && r.isNumber && r.truthy);
    EXPECT_DOUBLE_EQ(r.number, 40.5);
    // f returns two values, 4 * 10 + 0.5 = 40.5 and 'kept'; the result reference holds the first.
    EXPECT_EQ(runtime_.text(result), "40.5");
    // Nil and false are not called and raise nothing.
    EXPECT_FALSE(runtime_.call(ScriptRef(), {}).called);
}

// A counted engine object for the box tests.
struct Probe {
    static inline int alive = 0;
    Probe() { ++alive; }
    ~Probe() { --alive; }
    int value = 0;
};

void* makeProbe() { return new Probe(); }
// The runtime hands back a plain void*, so the cast must name the type that makeProbe created, or
// the destructor would not count down.
void dropProbe(void* p) { delete static_cast<Probe*>(p); }

// Keeps two cases apart: an argument that is no Probe raises a script error, while a valid box
// whose object is gone gives a null self and returns -1.
void getValue(NativeCall& call, void*) {
    bool ok = false;
    void* self = call.object(1, call.runtime().findClass("Probe"), ok);
    if (!ok) {
        call.argError(1, "Probe");
        return;
    }
    call.returnInt(self != nullptr ? static_cast<Probe*>(self)->value : -1);
}

// Lives as long as the program and is counted in Probe::alive, which is therefore at least 1 in
// every test.
Probe engineProbe;
void thisProbe(NativeCall& call, void*) { call.returnObject(&engineProbe, call.runtime().findClass("Probe")); }

TEST_F(RuntimeTest, HoldersAreDestroyedOnlyAtTheCollectionPoints) {
    ClassInfo info;
    info.name = "Probe";
    info.create = makeProbe;
    info.destroy = dropProbe;
    const ClassId cls = runtime_.defineClass(info);
    runtime_.defineClassName("Probe", cls);
    runtime_.defineMethod(cls, "value", getValue, nullptr);
    // With engineProbe alone this is 1; Probe() in the script makes it 2, and the full collection
    // brings it back to 1.
    const int before = Probe::alive;
    ASSERT_TRUE(run("local p = Probe()\nseen = p:value()\np = nil"));
    EXPECT_EQ(text("seen"), "0");
    EXPECT_EQ(Probe::alive, before + 1);
    // The collector runs inside scripts too; the object stays until a
    // collection point.
    ASSERT_TRUE(run("local t = {} for i = 1, 20000 do t[i] = {i} end"));
    EXPECT_EQ(Probe::alive, before + 1);
    runtime_.collectFull();
    EXPECT_EQ(Probe::alive, before);
}

TEST_F(RuntimeTest, AReferenceBoxIsCachedPerObjectAndEmptiedWhenTheObjectGoes) {
    ClassInfo info;
    info.name = "Probe";
    // No create or destroy here: This() lends an object that C++ owns, so no box may delete it.
    const ClassId cls = runtime_.defineClass(info);
    runtime_.defineMethod(cls, "value", getValue, nullptr);
    runtime_.defineFunction("This", thisProbe, nullptr);
    // Neither the default 0 nor the -1 of an emptied box, so reading 9 proves that the call
    // reached this object.
    engineProbe.value = 9;
    ASSERT_TRUE(run("kept = This()\nsame = This() == kept\nbefore = kept:value()"));
    EXPECT_EQ(text("same"), "true");
    EXPECT_EQ(text("before"), "9");
    runtime_.forgetObject(&engineProbe);
    ASSERT_TRUE(run("after = kept:value()"));
    EXPECT_EQ(text("after"), "-1") << "the box holds no object";
    // kept is still the emptied box, so This() must make a new one for the same address instead of
    // finding the old one in the cache.
    ASSERT_TRUE(run("fresh = This() ~= kept"));
    EXPECT_EQ(text("fresh"), "true");
}

TEST_F(RuntimeTest, TheAllocatorHookCountsAllocations) {
    const uint64_t before = runtime_.allocationCount();
    ASSERT_TRUE(run("t = {} for i = 1, 100 do t[i] = tostring(i) end"));
    EXPECT_GT(runtime_.allocationCount(), before + 100);
    ASSERT_TRUE(run("function add(a, b) return a + b end"));
    const ScriptRef add = runtime_.global("add");
    const CallArg args[] = {CallArg::number(1.0), CallArg::number(2.0)};
    // A warm-up call, so that anything allocated only the first time is counted before the steady
    // value is taken.
    runtime_.call(add, args);
    const uint64_t steady = runtime_.allocationCount();
    for (int i = 0; i < 100; ++i) {
        runtime_.call(add, args);
    }
    EXPECT_EQ(runtime_.allocationCount(), steady) << "a number call allocates nothing";
}

}  // namespace

// The runtime's limits on their own: runaway scripts (loops, recursion,
// allocation, a loop inside a callback the engine makes) end with one error
// naming the script, the line and the limit; scripts cannot catch the stop;
// the next call runs normally; the termination flag stops a running script
// and keeps later calls from running.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/script/script_runtime.h"

using platform::script::CallArg;
using platform::script::CallResult;
using platform::script::NativeCall;
using platform::script::Runtime;
using platform::script::ScriptLimits;
using platform::script::ScriptRef;
using platform::script::StopReason;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// An engine function that calls its first argument back (as the functions
// taking a script callback do) and then returns 7.
void callBackThenSeven(NativeCall& call, void* /*function*/) {
    const ScriptRef callback = call.ref(1);
    call.runtime().call(callback, {});
    call.returnInt(7);
}

class LimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Small limits keep the runaways short; the defaults are far larger.
        runtime_.setLimits({2'000'000, size_t{64} << 20});
        runtime_.defineFunction("CallBack", callBackThenSeven, nullptr);
    }
    // Loads `text` as chunk "runaway" and calls its global function Go.
    CallResult callGo(const std::string& text) {
        std::string error;
        const ScriptRef code = runtime_.compile(text, "runaway", error);
        EXPECT_FALSE(code.empty()) << error;
        EXPECT_TRUE(runtime_.call(code, {}).ok);
        return runtime_.call(runtime_.global("Go"), {});
    }
    std::string takeError() { return runtime_.takePendingError().value_or(""); }

    Runtime runtime_;
};

TEST_F(LimitsTest, RunawayScriptsEndWithOneNamedError) {
    const struct {
        const char* name;
        const char* script;
        StopReason reason;
        const char* where;
        const char* limit;
    } cases[] = {
        {"endless loop", "function Go()\n  while true do end\nend", StopReason::Instructions,
         "runaway:2: script stopped: ", "budget of 2000000 instructions"},
        {"endless tail calls", "local function spin(n) return spin(n + 1) end\nfunction Go() spin(0) end",
         StopReason::Instructions, "runaway:1: script stopped: ", "budget of 2000000 instructions"},
        {"unbounded recursion", "local function deeper(n)\n  return 1 + deeper(n + 1)\nend\nfunction Go() deeper(0) end",
         StopReason::Stack, "runaway:2: script stopped: ", "stack overflow"},
        {"allocation loop", "function Go()\n  local kept = {}\n  while true do kept[#kept + 1] = {string.rep('x', 4096)} end\nend",
         StopReason::Memory, "runaway:3: script stopped: ", "cap of 67108864 bytes"},
        {"loop inside an engine callback",
         "function Go()\n  local r = CallBack(function()\n    while true do end\n  end)\n  return r\nend",
         StopReason::Instructions, "runaway:3: script stopped: ", "budget of 2000000 instructions"},
        {"loop caught by pcall", "function Go()\n  while true do pcall(function() while true do end end) end\nend",
         StopReason::Instructions, "runaway:2: script stopped: ", "budget of 2000000 instructions"},
        {"loop in a coroutine it resumes",
         "function Go()\n  local co = coroutine.create(function() while true do end end)\n"
         "  while true do coroutine.resume(co) end\nend",
         StopReason::Instructions, "runaway:2: script stopped: ", "budget of 2000000 instructions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CallResult result = callGo(c.script);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(runtime_.lastStop(), c.reason);
        const std::string error = takeError();
        EXPECT_THAT(error, StartsWith(c.where));
        EXPECT_THAT(error, HasSubstr(c.limit));
        EXPECT_FALSE(runtime_.hasPendingError()) << "one error only";
        // The runtime goes on: the next call has its full budget and memory.
        const CallResult next = callGo("function Go() local t = {} for i = 1, 1000 do t[i] = {} end return #t end");
        EXPECT_TRUE(next.ok);
        EXPECT_FALSE(next.stopped);
        EXPECT_EQ(next.number, 1000.0);
        EXPECT_LT(runtime_.bytesInUse(), size_t{8} << 20);
    }
}

TEST_F(LimitsTest, HonestWorkNearTheLimitsRuns) {
    // About half the budget and a quarter of the memory cap, then a call
    // that makes garbage past the cap in total but never holds much of it.
    EXPECT_TRUE(callGo("function Go() local s = 0 for i = 1, 300000 do s = s + i end return s end").ok);
    EXPECT_TRUE(callGo("function Go() local t = {} for i = 1, 4 do t[i] = string.rep('x', 1 << 20) end end").ok);
    const CallResult churn =
        callGo("function Go() for i = 1, 40 do local s = string.rep('y', 1 << 20) end return 1 end");
    EXPECT_TRUE(churn.ok) << takeError();
    EXPECT_FALSE(churn.stopped);
}

TEST_F(LimitsTest, CallsNestedInAStoppedCallDoNotRun) {
    // The callback runs out the budget; the engine function then calls
    // back once more, which must not run, and its own result stays.
    const CallResult result = callGo(
        "ran = 0\nfunction Go()\n  CallBack(function() while true do end end)\n"
        "  CallBack(function() ran = ran + 1 end)\nend");
    EXPECT_TRUE(result.stopped);
    EXPECT_THAT(takeError(), StartsWith("runaway:3: script stopped: "));
    EXPECT_EQ(runtime_.text(runtime_.global("ran")), "0");
}

TEST_F(LimitsTest, TerminationStopsARunningScriptAndLaterCalls) {
    static std::atomic<bool> ending{false};
    ending = false;
    runtime_.setTerminationFlag(&ending);
    runtime_.setLimits({uint64_t{1} << 40, size_t{16} << 20});  // no budget would end it
    // As a signal handler would, while the script runs.
    runtime_.defineFunction("RequestEnd", [](NativeCall&, void*) { ending = true; }, nullptr);
    const CallResult result = callGo("function Go()\n  RequestEnd()\n  while true do end\nend\n"
                                     "function Mark() marked = 1 end");
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(runtime_.lastStop(), StopReason::Termination);
    EXPECT_THAT(takeError(), StartsWith("runaway:3: script stopped: the program is ending"));
    const CallResult later = runtime_.call(runtime_.global("Mark"), {});
    EXPECT_FALSE(later.called);
    EXPECT_TRUE(later.stopped);
    EXPECT_FALSE(runtime_.hasPendingError()) << "calls refused while ending are not errors";
    EXPECT_TRUE(runtime_.global("marked").empty());
    runtime_.setTerminationFlag(nullptr);
}

TEST_F(LimitsTest, ScriptsCannotSetFinalisers) {
    const CallResult result = callGo("function Go() setmetatable({}, {__gc = function() while true do end end}) end");
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(takeError(), HasSubstr("cannot set finalisers"));
    EXPECT_TRUE(callGo("function Go() return getmetatable(setmetatable({}, {__index = {v = 3}})).__index.v end").ok);
}

}  // namespace

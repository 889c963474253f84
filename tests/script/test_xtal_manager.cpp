// The script manager and its handles: loading and the cache, the messages,
// error reporting, rebinding, coroutine hooks and bad scripts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "shared/debug_info.h"
#include "tests/script/script_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Feeds the script manager with small packs and chunks and checks the output, the log and the Lua
// globals they change. Loading runs a script's top level; hooks then go through handles the test
// owns. A handle from createFunction calls the named factory at once and keeps what it returns,
// while one from createGlobalFunction runs the named function itself. An error makes call() answer
// 1 and is written out. Much of the reporting is bound to happen once, so this helper counts
// matches; it resumes one character after each hit, so overlapping matches count too.
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(ScriptTest, ANameLoadedTwiceIsReadOnceAndRunsTwiceUntilCleared) {
    pack({{"count.lua", "loads = (loads or 0) + 1"}});
    manager().load("count.lua");
    manager().load("count.lua");
    EXPECT_EQ(manager().packReads(), 1u);
    EXPECT_EQ(number("loads"), 2.0);
    // A changed pack is not seen while the name is cached ...
    pack({{"count.lua", "loads = (loads or 0) + 10"}});
    // 2 + 1 = 3 shows that the old text ran; the new one would have given 12.
    manager().load("count.lua");
    EXPECT_EQ(number("loads"), 3.0);
    // ... and is read again after clear.
    manager().clear();
    // clear empties the cache but not the Lua globals, so the new text counts on from 3 to 13.
    manager().load("count.lua");
    EXPECT_EQ(manager().packReads(), 2u);
    EXPECT_EQ(number("loads"), 13.0);
}

TEST_F(ScriptTest, AScriptThatDoesNotCompileIsReportedAndNotCached) {
    pack({{"broken.lua", "x = 1\n\nfunction f(a, nil) end"}});
    captureOutput();
    manager().load("broken.lua");
    manager().load("broken.lua");
    const std::string out = output();
    EXPECT_EQ(occurrences(out, "broken.lua のコンパイルに失敗しました\n"), 2);
    EXPECT_EQ(manager().packReads(), 2u) << "nothing was cached";
    // The reason, with the line, in the log and on standard error.
    const std::string reason =
        "broken.lua のコンパイルに失敗しました broken.lua:3: <name> or '...' expected near 'nil'";
    EXPECT_THAT(folder_.log(), HasSubstr(reason));
    EXPECT_EQ(lastDebugProblem(), reason);
}

TEST_F(ScriptTest, BadScriptsGiveALineAndTheGameGoesOn) {
    // The recursion adds 1 to its own result, so it is not a tail call and its stack grows until
    // Lua stops it; as a tail call it would run on without end. The first script sets a global on
    // either side of its error, which shows how far it got.
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    } cases[] = {
        {"toplevel.lua", "defined = 1\nerror('top level broke')\nnever = 1", "top level broke"},
        {"recursion.lua", "local function r(n) return r(n + 1) + 1 end\nr(1)", "stack overflow"},
        {"bytecode.lua", "\x1bLua\x54\x00garbage", "のコンパイルに失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pack({{c.name, c.text}});
        captureOutput();
        manager().load(c.name);
        EXPECT_THAT(output(), HasSubstr(c.expected));
        EXPECT_FALSE(runtime().hasPendingError());
    }
    EXPECT_EQ(number("defined"), 1.0) << "the top level ran up to the error";
    EXPECT_TRUE(runtime().global("never").empty());
    // One more chunk after the bad ones shows that the runtime still takes and runs scripts.
    run("alive = 1");
    EXPECT_EQ(number("alive"), 1.0);
}

// Only the last message written is compared with, not a list of all earlier ones. The sequence a,
// a, a, b, a therefore prints a, b, a: two of a and one of b. Each failing call answers 1 whether
// or not its message is printed.
TEST_F(ScriptTest, TheSameHookErrorPrintsOnceUntilAnotherComesBetween) {
    run("which = 'a'\nfunction hook() error('fault ' .. which) end");
    std::unique_ptr<XtalFunction> handle(manager().createGlobalFunction("hook"));
    captureOutput();
    EXPECT_EQ(handle->call(), 1);
    EXPECT_EQ(handle->call(), 1);
    EXPECT_EQ(handle->call(), 1);
    run("which = 'b'");
    EXPECT_EQ(handle->call(), 1);
    run("which = 'a'");
    EXPECT_EQ(handle->call(), 1);
    const std::string out = output();
    EXPECT_EQ(occurrences(out, "fault a"), 2);
    EXPECT_EQ(occurrences(out, "fault b"), 1);
    EXPECT_EQ(occurrences(folder_.log(), "fault a"), 2);
}

TEST_F(ScriptTest, AFactoryIsCalledAgainOnEveryRebindOnceItsFunctionReturnedNonZero) {
    run(R"(
        made = 0
        function factory(receiver)
          made = made + 1
          local calls = 0
          return function() calls = calls + 1 if calls == 1 then return 1 end return 0 end
        end)");
    std::unique_ptr<XtalFunction> handle(manager().createFunction(platform::script::ScriptRef(), "factory"));
    // The factory already ran when the handle was made, before any call.
    EXPECT_EQ(number("made"), 1.0);
    handle->rebind();
    EXPECT_EQ(number("made"), 1.0) << "no rebind before a non-zero result";
    // The hook itself returned 1 here. That result does not come back from call(); it sets
    // rebindRequested_, which lets a later rebind call the factory again.
    EXPECT_EQ(handle->call(), 0);
    EXPECT_EQ(handle->rebindRequested_, 1);
    handle->rebind();
    EXPECT_EQ(number("made"), 2.0);
    // Each function from the factory has its own calls counter, so a new one begins with 1 again.
    handle->call();  // the fresh function returns 1 first ...
    handle->call();  // ... then 0; the flag stays
    // Neither a 0 result nor a rebind takes the flag back, so both rebinds run the factory: 2 + 2
    // = 4.
    handle->rebind();
    handle->rebind();
    EXPECT_EQ(number("made"), 4.0);
}

// The two handles are made in different ways but share the report of the missing name. Calling
// them answers 0, not the 1 of a failed call.
TEST_F(ScriptTest, AMissingFunctionIsReportedOnceAndItsHandleDoesNothing) {
    captureOutput();
    std::unique_ptr<XtalFunction> first(manager().createFunction(platform::script::ScriptRef(), "Nowhere"));
    std::unique_ptr<XtalFunction> second(manager().createGlobalFunction("Nowhere"));
    EXPECT_EQ(first->call(), 0);
    EXPECT_EQ(second->call(), 0);
    const std::string out = output();
    EXPECT_EQ(occurrences(out, "Nowhere が見つかりません\n"), 1) << "once per name, not per use";
    EXPECT_EQ(occurrences(folder_.log(), "Nowhere が見つかりません"), 1);
    // Defined later, a rebind finds it.
    run("function Nowhere() return function() return 1 end end");
    // Set by hand, because the handle had no function that could return non-zero, and without the
    // flag rebind does nothing.
    first->rebindRequested_ = 1;
    first->rebind();
    first->call();
    EXPECT_EQ(first->rebindRequested_, 1);
}

// A handle without a function has nothing to run, so it must neither answer 1 for an error that is
// not its own nor clear that error.
TEST_F(ScriptTest, ANewHandleReturnsZeroAndLeavesAPendingErrorPending) {
    runtime().setPendingError("pending one");
    std::unique_ptr<XtalFunction> handle(manager().newFunction());
    EXPECT_EQ(handle->call(), 0);
    EXPECT_TRUE(runtime().hasPendingError());
}

// The factory returns a coroutine in place of a function, and each call resumes it once. Calls 1
// to 3 count a tick and yield, call 4 runs the loop out, and calls 5 and 6 find it dead; all six
// answer 0.
TEST_F(ScriptTest, ACoroutineHookResumesPerCallAndIsSilentOnceDead) {
    run(R"(
        ticks = 0
        function ticker(receiver)
          return coroutine.create(function()
            for i = 1, 3 do ticks = ticks + 1 coroutine.yield(0) end
          end)
        end)");
    std::unique_ptr<XtalFunction> handle(manager().createFunction(platform::script::ScriptRef(), "ticker"));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(handle->call(), 0);
    }
    EXPECT_EQ(number("ticks"), 3.0);
    EXPECT_FALSE(runtime().hasPendingError());
}

// The yield in inner would have to pass through CallFunction, an engine function between it and
// the coroutine's body. Lua cannot suspend across such a call and raises an error, which is
// written like any other.
TEST_F(ScriptTest, AYieldAcrossAnEngineCallIsAnErrorNotACrash) {
    run(R"(
        function inner() coroutine.yield(1) end
        function body() CallFunction('inner') end
        function yielder(receiver) return coroutine.create(body) end)");
    std::unique_ptr<XtalFunction> handle(manager().createFunction(platform::script::ScriptRef(), "yielder"));
    captureOutput();
    handle->call();
    EXPECT_THAT(output(), HasSubstr("yield across"));
}

// The named function serves as a factory: step runs first and logs 'made ', then the function it
// returned logs 'ran'. Calling step alone would leave just the first word.
TEST_F(ScriptTest, CallFunctionCallsWhatTheNamedFunctionReturns) {
    run(R"(
        log = ''
        function step() log = log .. 'made ' return function() log = log .. 'ran' end end
        function go() CallFunction('step') end)");
    std::unique_ptr<XtalFunction> handle(manager().createGlobalFunction("go"));
    EXPECT_EQ(handle->call(), 0);
    EXPECT_EQ(text("log"), "made ran");
}

TEST_F(ScriptTest, AnErrorOfARunOrAFactoryIsWrittenAtOnce) {
    // The document's only script call: nothing later would take the error.
    run("function Broken() error('run broke') end\n"
        "function BrokenFactory(receiver) error('factory broke') end");
    const struct {
        const char* name;
        std::function<void()> make;
        const char* error;
    } cases[] = {
        {"run", [this] { manager().runFunction(std::string("Broken")); }, "run broke"},
        {"factory",
         [this] { delete manager().createFunction(platform::script::ScriptRef(), "BrokenFactory"); },
         "factory broke"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captureOutput();
        c.make();
        EXPECT_THAT(output(), HasSubstr(c.error));
        EXPECT_THAT(folder_.log(), HasSubstr(c.error));
        // Writing the error also takes it, so it cannot be reported a second time by a later call.
        EXPECT_FALSE(runtime().hasPendingError());
    }
}

TEST_F(ScriptTest, AStopIsWrittenOnceAndToStandardErrorToo) {
    platform::script::ScriptLimits limits;
    // A small budget, so that the endless loop is stopped after a million instructions.
    limits.instructions = 1'000'000;
    runtime().setLimits(limits);
    const struct {
        const char* name;
        const char* script;
        const char* stop;
    } cases[] = {
        {"endless loop", "function Hook() while true do end end", "script stopped: it ran past its budget"},
        // Each CallFunction makes the named function's handle, nested in
        // the call before: the stop ends every level.
        {"recursion through CallFunction", "function Hook() CallFunction('Hook') end", "script stopped: stack overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A message equal to the last one is held back as a repeat, so the remembered text is
        // emptied before each case.
        lastScriptErrorText.clear();
        run(c.script);
        std::unique_ptr<XtalFunction> handle(manager().createGlobalFunction("Hook"));
        captureOutput();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(handle->call(), 1);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        const std::string out = output();
        // In the recursive case many nested calls end with the same stop, yet it may be written
        // once only, in the output as on standard error.
        EXPECT_EQ(occurrences(out, c.stop), 1) << out;
        EXPECT_EQ(occurrences(errors, c.stop), 1) << errors;
        EXPECT_FALSE(runtime().hasPendingError());
    }
}

// No pack is loaded here: the handler comes with the manager. Its work is done by the exec method
// of a global object, which is the part a script can replace.
TEST_F(ScriptTest, TheBuiltinMouseHandlerExistsAndScriptsMayReplaceIt) {
    std::unique_ptr<XtalFunction> handle(manager().createGlobalFunction("MouseMoveObject_Button"));
    const ScriptArg zero[] = {int32_t{0}};
    EXPECT_EQ(handle->callWith(zero), 0);
    EXPECT_FALSE(runtime().global("MouseMoveObject_Button_ii").empty());
    run("moved = 0\nfunction MouseMoveObject_Button_ii:exec(arg) moved = moved + 1 end");
    // The handle was made before exec was replaced and was not rebound, so the method is looked up
    // at the time of the call.
    handle->callWith(zero);
    EXPECT_EQ(number("moved"), 1.0);
}

TEST_F(ScriptTest, FormulasAreResolvedOnceAndAgainAfterALoad) {
    run("function Calc(a, b) return a * b end");
    const NameId name = NameId::intern("Calc");
    ScriptHook* formula = manager().formula(name);
    ASSERT_NE(formula, nullptr);
    // The same pointer again means that the name was not resolved a second time.
    EXPECT_EQ(manager().formula(name), formula);
    const ScriptArg args[] = {int32_t{6}, 7.5};
    EXPECT_EQ(formula->callWith(args), 45);
    run("function Calc(a, b) return a + b end");
    // Asked for again by name, since running a chunk makes the formula resolve anew. 6 + 7.5 is
    // 13.5 and comes back as 13: the result is an integer and loses its fraction.
    EXPECT_EQ(manager().formula(name)->callWith(args), 13) << "re-resolved after the load";
}

}  // namespace

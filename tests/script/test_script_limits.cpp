// The runtime's limits on their own: runaway scripts (loops, recursion,
// allocation, a loop inside a callback the engine makes) end with one error
// naming the script, the line and the limit; scripts cannot catch the stop;
// the next call runs normally; the termination flag stops a running script
// and keeps later calls from running. The string library's pattern
// functions count their work against the same budget and keep the standard
// results.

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
    // Argument numbers count from 1, as in Lua, so this is the function the script passed in.
    const ScriptRef callback = call.ref(1);
    // The result of the nested call is dropped, so this function carries on to its own return even
    // when the callback was stopped. That is how the tests see what happens to script code that is
    // still waiting below a stopped callback.
    call.runtime().call(callback, {});
    call.returnInt(7);
}

// An engine function that finds its request past a limit of its own.
void refuseByLimit(NativeCall& /*call*/, void* /*function*/) {
    // The thrown text becomes the part of the error after "script stopped: ", and the stop is
    // reported as StopReason::Library. The last case of the runaway table calls this through pcall
    // and still expects the whole call to end.
    throw platform::script::LimitStop("its request was past a limit");
}

// GoogleTest builds a new fixture, and with it a new Runtime, for each test. Within one test the
// Runtime is shared by all cases: globals stay from case to case, and each new chunk that defines
// Go replaces the one before.
class LimitsTest : public ::testing::Test {
protected:
    // The first limit is the instruction budget, the second the memory cap in bytes: 64 << 20 is
    // 67108864. Both numbers are spelled out in the expected texts of the runaway table, so a
    // change here needs the same change there.
    void SetUp() override {
        // Small limits keep the runaways short; the defaults are far larger.
        runtime_.setLimits({2'000'000, size_t{64} << 20});
        runtime_.defineFunction("CallBack", callBackThenSeven, nullptr);
        runtime_.defineFunction("Refuse", refuseByLimit, nullptr);
    }
    // Loads `text` as chunk "runaway" and calls its global function Go.
    CallResult callGo(const std::string& text) {
        // Two runtime calls are made: the first runs the chunk, which only then defines its global
        // functions, the second runs Go. Only the result of the second is returned; trouble in the
        // chunk itself shows through the expectations here.
        std::string error;
        // The chunk name is what error positions begin with, so a loop on the second line of the
        // text is reported as "runaway:2:". Lines count from the start of the text passed in,
        // which is why the newlines inside the test scripts matter.
        const ScriptRef code = runtime_.compile(text, "runaway", error);
        EXPECT_FALSE(code.empty()) << error;
        EXPECT_TRUE(runtime_.call(code, {}).ok);
        // Go is looked up after the chunk has run, so that it is the function this text defined
        // and not the one an earlier case left behind.
        return runtime_.call(runtime_.global("Go"), {});
    }
    // Taking the error also clears it, so a second call gives an empty string unless another error
    // has come in. Tests that look at the text more than once must keep a copy. Where it is
    // streamed into an expectation, it runs only if that expectation fails.
    std::string takeError() { return runtime_.takePendingError().value_or(""); }

    Runtime runtime_;
};

// The cases run one after another on the same Runtime, so each one also depends on the runtime
// having recovered from the stop before it. Several scripts wrap the runaway in pcall, xpcall or a
// coroutine, where an ordinary Lua error would be caught and the script would go on.
TEST_F(LimitsTest, RunawayScriptsEndWithOneNamedError) {
    const struct {
        const char* name;
        const char* script;
        // Which limit is hit depends on the form of the script. "return spin(n + 1)" is a tail
        // call and reuses its stack frame, so it runs until the instruction budget is gone.
        // "return 1 + deeper(n + 1)" still has an addition to do after the call, so its frames
        // pile up until the stack overflows.
        StopReason reason;
        const char* where;
        // A part of the message that names the limit, matched anywhere after the position, since a
        // stack traceback may follow it.
        const char* limit;
    } cases[] = {
        {"endless loop", "function Go()\n  while true do end\nend", StopReason::Instructions,
         "runaway:2: script stopped: ", "budget of 2000000 instructions"},
        {"endless tail calls", "local function spin(n) return spin(n + 1) end\nfunction Go() spin(0) end",
         StopReason::Instructions, "runaway:1: script stopped: ", "budget of 2000000 instructions"},
        {"unbounded recursion", "local function deeper(n)\n  return 1 + deeper(n + 1)\nend\nfunction Go() deeper(0) end",
         StopReason::Stack, "runaway:2: script stopped: ", "stack overflow"},
        // Caught, an overflow still stops the script, as every stop does.
        {"recursion caught by pcall",
         "local function deeper(n)\n  return 1 + deeper(n + 1)\nend\nfunction Go() return pcall(deeper, 0) end",
         StopReason::Stack, "runaway:2: script stopped: ", "stack overflow"},
        {"recursion caught by xpcall whose handler hides it",
         "local function deeper(n)\n  return 1 + deeper(n + 1)\nend\n"
         "function Go() return xpcall(deeper, function() return 'fine' end, 0) end",
         StopReason::Stack, "runaway:2: script stopped: ", "stack overflow"},
        {"recursion in a coroutine it resumes",
         "local function deeper(n)\n  return 1 + deeper(n + 1)\nend\n"
         "function Go() return coroutine.resume(coroutine.create(deeper), 0) end",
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
        // Backtracking inside one library call, where the count hook never
        // runs: forty lazy repetitions that cannot match give 41^40 tries.
        {"backtracking find", "function Go()\n  return string.find(string.rep('a', 40), string.rep('a-', 40) .. 'b')\nend",
         StopReason::Instructions, "runaway:2: script stopped: ", "budget of 2000000 instructions"},
        {"backtracking gsub caught by pcall",
         "function Go()\n  local s = ('a'):rep(30)\n  return pcall(s.gsub, s, ('a*'):rep(30) .. 'b', '')\nend",
         StopReason::Instructions, "runaway:3: script stopped: ", "budget of 2000000 instructions"},
        {"backtracking gmatch", "function Go()\n  for w in ('a'):rep(25):gmatch(('a?'):rep(25) .. ('a'):rep(25) .. 'b') do end\nend",
         StopReason::Instructions, "runaway:2: script stopped: ", "budget of 2000000 instructions"},
        {"plain find of a near miss", "function Go()\n  local s = ('a'):rep(1 << 20)\n"
         "  for i = 1, 50 do s:find(('a'):rep(1 << 16) .. 'b', 1, true) end\nend",
         StopReason::Instructions, "runaway:3: script stopped: ", "budget of 2000000 instructions"},
        // The empty one returns at once; the long one is refused before it
        // copies anything.
        {"empty repetition", "function Go()\n  return #string.rep('', math.maxinteger) + #('x'):rep(1 << 30, '')\nend",
         StopReason::String, "runaway:2: script stopped: ", "a string past the limit of 1048576 bytes"},
        {"move of an endless range", "function Go()\n  table.move({}, 1, math.maxinteger - 1, 2)\nend",
         StopReason::Instructions, "runaway:2: script stopped: ", "budget of 2000000 instructions"},
        // One call each over a long string or a long table, in a loop: the
        // hook alone would see thousands of such calls between two checks.
        {"upper of a long string", "function Go()\n  local s = ('a'):rep(1 << 20)\n  while true do s:upper() end\nend",
         StopReason::Instructions, "runaway:3: script stopped: ", "budget of 2000000 instructions"},
        {"bytes of a long string", "function Go()\n  local s = ('a'):rep(500000)\n  while true do s:byte(1, -1) end\nend",
         StopReason::Instructions, "runaway:3: script stopped: ", "budget of 2000000 instructions"},
        {"concat of a long table",
         "function Go()\n  local t = {} for i = 1, 100000 do t[i] = 'ab' end\n  while true do table.concat(t) end\nend",
         StopReason::Instructions, "runaway:3: script stopped: ", "budget of 2000000 instructions"},
        {"sort of a large table", "function Go()\n  local t = {} for i = 1, 150000 do t[i] = -i end\n"
         "  for i = 1, 100 do table.sort(t) end\nend",
         StopReason::Instructions, "runaway:3: script stopped: ", "budget of 2000000 instructions"},
        // No message handler sees a refused allocation: the place is taken
        // where it was made.
        {"one refused allocation",
         "function Go()\n  local t, s = {}, ('x'):rep(1 << 20) for i = 1, 100 do t[i] = s end\n  s = table.concat(t)\n"
         "  return #s\nend",
         StopReason::Memory, "runaway:3: script stopped: ", "cap of 67108864 bytes"},
        // Strings past their limit, however made, caught or not.
        {"concatenation past the string limit", "function Go()\n  local s = ('x'):rep(1 << 20)\n  return #(s .. 'y')\nend",
         StopReason::String, "runaway:3: script stopped: ", "a string past the limit of 1048576 bytes"},
        {"string.rep past the string limit", "function Go()\n  return pcall(string.rep, 'xy', (1 << 19) + 1)\nend",
         StopReason::String, "runaway:2: script stopped: ", "a string past the limit of 1048576 bytes"},
        {"string.pack past the string limit", "function Go()\n  return pcall(string.pack, 'c2000000', '')\nend",
         StopReason::String, "runaway:2: script stopped: ", "a string past the limit of 1048576 bytes"},
        {"table.concat past the string limit",
         "function Go()\n  local t = {} for i = 1, 2000 do t[i] = ('x'):rep(1000) end\n  return #table.concat(t)\nend",
         StopReason::String, "runaway:3: script stopped: ", "a string past the limit of 1048576 bytes"},
        {"limit of an engine function caught by pcall", "function Go()\n  return pcall(Refuse)\nend",
         StopReason::Library, "runaway:2: script stopped: ", "its request was past a limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CallResult result = callGo(c.script);
        // With pcall around the runaway, a catchable error would make Go return false as a normal
        // result and the call would be ok. A call that is not ok and is marked as stopped shows
        // that the stop went through the script's own error handling.
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.stopped);
        // Read before the follow-up call below, so the check does not depend on what a later call
        // does to the recorded reason.
        EXPECT_EQ(runtime_.lastStop(), c.reason);
        // Kept in a variable because taking the error clears it and several checks below need the
        // text.
        const std::string error = takeError();
        EXPECT_THAT(error, StartsWith(c.where));
        EXPECT_THAT(error, HasSubstr(c.limit));
        if (c.reason != StopReason::Stack) {  // an overflow has no room left for one
            EXPECT_THAT(error, HasSubstr("\nstack traceback:\n\t")) << error;
        }
        // The one error was taken above, so anything pending now would be a second report of the
        // same stop. This matters most where calls are nested: in the engine callback case both
        // the callback's call and the call of Go are cut short, yet one error is expected.
        EXPECT_FALSE(runtime_.hasPendingError()) << "one error only";
        // The runtime goes on: the next call has its full budget and memory.
        const CallResult next = callGo("function Go() local t = {} for i = 1, 1000 do t[i] = {} end return #t end");
        EXPECT_TRUE(next.ok);
        EXPECT_FALSE(next.stopped);
        // A script's numeric result arrives as a double; here it is the length of the table, 1000,
        // which shows that the loop ran to its end.
        EXPECT_EQ(next.number, 1000.0);
        // The allocation loop fills memory up to the 64 MiB cap before it is stopped. Less than 8
        // MiB in use here means that what the stopped script held has been given back and does not
        // count against later calls.
        EXPECT_LT(runtime_.bytesInUse(), size_t{8} << 20);
    }
}

TEST_F(LimitsTest, PatternFunctionsGiveTheStandardResults) {
    // Each expression's results joined by "|", as the standard string
    // library of Lua 5.4 gives them.
    const struct {
        // Lua source that is pasted between the brackets of a call to Show, so it may be several
        // expressions separated by commas, and the last one passes on all its results. The raw
        // strings use the delimiter ~ because many patterns contain a bracket followed by a quote,
        // which would end a plain raw string.
        const char* expression;
        // An empty string shows as nothing between two bars, a missing value as nil. An empty
        // match ends one before it starts, so finding "" in "abc" from 4 gives 4|3. Errors caught
        // by pcall carry no script position, because pcall is handed the library function itself
        // and no script line is its direct caller.
        const char* results;
    } cases[] = {
        {R"~(string.find("hello world", "o w"))~", R"~(5|7)~"},
        {R"~(string.find("hello", "l+"))~", R"~(3|4)~"},
        {R"~(string.find("a.b", ".", 1, true))~", R"~(2|2)~"},
        {R"~(string.find("a+b", "+", 1, true))~", R"~(2|2)~"},
        {R"~(string.find("hello", "l", -2))~", R"~(4|4)~"},
        {R"~(string.find("abc", "b", 10))~", R"~(nil)~"},
        {R"~(string.find("abc", "", 4))~", R"~(4|3)~"},
        {R"~(string.find("", ""))~", R"~(1|0)~"},
        {R"~(string.match("key = value", "^(%w+)%s*=%s*(.-)$"))~", R"~(key|value)~"},
        {R"~(string.match("  x", "()x"))~", R"~(3)~"},
        {R"~(string.match("THE (quick) fox", "%((%a+)%)"))~", R"~(quick)~"},
        {R"~(string.match("x(a(b)c)y", "%b()"))~", R"~((a(b)c))~"},
        {R"~(string.match('say "hi" now', "([\"'])(.-)%1"))~", R"~("|hi)~"},
        {R"~(string.match("2024-01-05", "(%d+)-(%d+)-(%d+)"))~", R"~(2024|01|05)~"},
        {R"~(string.match("hello", "^(h)(e)"))~", R"~(h|e)~"},
        {R"~(string.match("hello", "l*$"))~", R"~()~"},
        {R"~(string.match("a$b", "a$b"))~", R"~(a$b)~"},
        {R"~(string.match("f(a,b)", "^(%w+)(%b())$"))~", R"~(f|(a,b))~"},
        {R"~(string.match("  trim  ", "^%s*(.-)%s*$"))~", R"~(trim)~"},
        {R"~(string.match("abc", "((a)(b))"))~", R"~(ab|a|b)~"},
        {R"~(string.match("0x1F", "^0[xX](%x+)$"))~", R"~(1F)~"},
        {R"~(string.match("hello", ".-(l+)(.*)"))~", R"~(ll|o)~"},
        {R"~(string.match("[tag]", "%[(.*)%]"))~", R"~(tag)~"},
        {R"~(string.match("a-b", "[%-]"))~", R"~(-)~"},
        {R"~(string.match("a]b", "[]]"))~", R"~(])~"},
        {R"~(string.match("caret^", "[%^]"))~", R"~(^)~"},
        {R"~(string.match("hello", "(h?)(x?)ello"))~", R"~(h|)~"},
        {R"~(string.gsub("hello world", "o", "0"))~", R"~(hell0 w0rld|2)~"},
        {R"~(string.gsub("abc", "%w", "%0%0"))~", R"~(aabbcc|3)~"},
        {R"~(string.gsub("hello world", "(%w+)", "<%1>"))~", R"~(<hello> <world>|2)~"},
        {R"~(string.gsub("abc", "", "-"))~", R"~(-a-b-c-|4)~"},
        {R"~(string.gsub("$name is $age", "%$(%w+)", {name="bob", age=3}))~", R"~(bob is 3|2)~"},
        {R"~(string.gsub("abc", ".", function(c) return c:upper() end, 2))~", R"~(ABc|2)~"},
        {R"~(string.gsub("abc", "%w", function(c) if c == "b" then return false end return c .. c end))~", R"~(aabcc|3)~"},
        {R"~(string.gsub("THE (quick) fox", "%f[%a]%a+", "W"))~", R"~(W (W) W|3)~"},
        {R"~(string.gsub("a1b2", "[^%d]", ""))~", R"~(12|2)~"},
        {R"~(string.gsub("abcxyz", "[a-c]", ""))~", R"~(xyz|3)~"},
        {R"~(string.gsub("hello", "^h", "J"))~", R"~(Jello|1)~"},
        {R"~(string.gsub("100%", "%%", " percent"))~", R"~(100 percent|1)~"},
        {R"~(string.gsub("abc", "()", "%1"))~", R"~(1a2b3c4|4)~"},
        {R"~(string.gsub("a,b,,c", ",", ";", 2))~", R"~(a;b;,c|2)~"},
        {R"~(string.gsub(" 5 6", " (%d)", "  %1"))~", R"~(  5  6|2)~"},
        {R"~(("1234567"):reverse():gsub("(%d%d%d)", "%1,"):reverse())~", R"~(1,234,567)~"},
        {R"~(string.gsub("x**y", "%*%*", ""))~", R"~(xy|1)~"},
        {R"~(select("#", string.gsub("hello", "x", "y")))~", R"~(2)~"},
        {R"~((function() local t = {} for w in ("one two three"):gmatch("%a+") do t[#t+1] = w end return table.concat(t, ",") end)())~", R"~(one,two,three)~"},
        {R"~((function() local t = {} for k, v in ("a=1, b=2"):gmatch("(%w+)=(%w+)") do t[#t+1] = k .. v end return table.concat(t, ",") end)())~", R"~(a1,b2)~"},
        {R"~((function() local t = {} for w in ("abc"):gmatch("") do t[#t+1] = "[" .. w .. "]" end return table.concat(t, ",") end)())~", R"~([],[],[],[])~"},
        {R"~((function() local t = {} for p in ("abcd"):gmatch("()", 3) do t[#t+1] = p end return table.concat(t, ",") end)())~", R"~(3,4,5)~"},
        {R"~((function() local t = {} for w in ("hello world from lua"):gmatch("%a+", 7) do t[#t+1] = w end return table.concat(t, ",") end)())~", R"~(world,from,lua)~"},
        {R"~(pcall(string.find, "a", "[a"))~", R"~(false|malformed pattern (missing ']'))~"},
        {R"~(pcall(string.find, "a", "%"))~", R"~(false|malformed pattern (ends with '%'))~"},
        {R"~(pcall(string.gsub, "a", "(", ""))~", R"~(true|a|2)~"},
        {R"~(pcall(string.gsub, "a", "a)", ""))~", R"~(false|invalid pattern capture)~"},
        {R"~(pcall(string.gsub, "abc", "a", "%2"))~", R"~(false|invalid capture index %2)~"},
        {R"~(pcall(string.gsub, "abc", "a", "%x"))~", R"~(false|invalid use of '%' in replacement string)~"},
        {R"~(pcall(string.match, "a", "%1"))~", R"~(false|invalid capture index %1)~"},
        {R"~(pcall(string.match, "a", "%f"))~", R"~(false|missing '[' after '%f' in pattern)~"},
        // %z, a deprecated class Lua 5.4 keeps: the zero byte.
        {R"~(string.find("x=1, z", "%z"))~", R"~(nil)~"},
        {R"~(string.find("a\0b", "%z"))~", R"~(2|2)~"},
        {R"~(string.find("a\0b", "%Z+"))~", R"~(1|1)~"},
        {R"~(string.find("ab\0c", "%f[%z]"))~", R"~(3|2)~"},
        {R"~(string.gsub("a\0b", "[%z]", "0"))~", R"~(a0b|1)~"},
        // Arguments the standard functions refuse: their catchable errors.
        {R"~(pcall(table.move, {}, 1, math.maxinteger, 2))~", R"~(false|bad argument #4 to 'table.move' (destination wrap around))~"},
        {R"~(pcall(table.move, {}, -1, math.maxinteger, 2))~", R"~(false|bad argument #3 to 'table.move' (too many elements to move))~"},
        {R"~(pcall(table.move, 1, 1, 2, 1))~", R"~(false|bad argument #1 to 'table.move' (table expected, got number))~"},
        {R"~(pcall(table.move, {}, 1, 2, 1, "s"))~", R"~(false|bad argument #5 to 'table.move' (table expected, got string))~"},
        {R"~(pcall(string.rep, "x", 1 << 62))~", R"~(false|resulting string too large)~"},
        {R"~(pcall(string.rep, "", 1 << 62, "y"))~", R"~(false|resulting string too large)~"},
        {R"~(pcall(string.rep, "ab", 1 << 30))~", R"~(false|resulting string too large)~"},
        {R"~(pcall(string.gsub, "abc", "%w", {a = {}}))~", R"~(false|invalid replacement value (a table))~"},
        {R"~(pcall(string.find, "a", "%ba"))~", R"~(false|malformed pattern (missing arguments to '%b'))~"},
        {R"~(string.rep("ab", 3, ","), string.rep("", 5), string.rep("x", 0), string.rep("", 3, "-"))~", R"~(ab,ab,ab|||--)~"},
        {R"~(table.concat(table.move({1, 2, 3}, 1, 3, 2), ","), table.concat(table.move({1, 2}, 1, 2, 1, {}), ","), #table.move({}, 5, 1, 1))~", R"~(1,1,2,3|1,2|0)~"},
        {R"~((function() local t = {3, 1, 2} table.sort(t) table.sort(t, function(a, b) return a > b end) return table.concat(t) end)())~", R"~(321)~"},
    };
    // table.pack keeps the number of results in t.n, so a nil result is counted too, where #t
    // could miss it. The tostring step is needed because table.concat accepts only strings and
    // numbers. This chunk defines Show but no Go, so the assertion also relies on a call of an
    // unset global coming back as ok.
    ASSERT_TRUE(callGo("function Show(...) local t = table.pack(...) for i = 1, t.n do t[i] = tostring(t[i]) end "
                       "return table.concat(t, '|') end").ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        std::string error;
        // Escapes such as \0 are still two characters in the raw C++ string and become a zero byte
        // only when Lua compiles them, so the expression can be joined as ordinary text here.
        const ScriptRef code = runtime_.compile(std::string("return Show(") + c.expression + ")", "case", error);
        // An expression that does not compile ends the whole test at this point, while a wrong
        // result further down is reported and the remaining cases still run.
        ASSERT_FALSE(code.empty()) << error;
        // One reference is enough for any number of results, since Show has already joined them
        // into a single string.
        ScriptRef result;
        EXPECT_TRUE(runtime_.call(code, {}, &result).ok) << takeError();
        EXPECT_EQ(runtime_.text(result), c.results);
    }
}

// The counterpart of the runaway table: work that stays inside the same small limits must finish.
// If a change makes the accounting stricter, this test shows when it starts to hit ordinary
// scripts.
TEST_F(LimitsTest, HonestWorkNearTheLimitsRuns) {
    // About half the budget and a quarter of the memory cap, then a call
    // that makes garbage past the cap in total but never holds much of it.
    EXPECT_TRUE(callGo("function Go() local s = 0 for i = 1, 300000 do s = s + i end return s end").ok);
    // Each string is 1 << 20 = 1048576 bytes, exactly the string limit, which is therefore
    // allowed; the runaway table covers one byte more. The table keeps all four alive, about 4 MiB
    // together.
    EXPECT_TRUE(callGo("function Go() local t = {} for i = 1, 4 do t[i] = string.rep('x', 1 << 20) end end").ok);
    // The concatenation joins 1048575 bytes of x and one y, so it lands exactly on the string
    // limit. upper and reverse must each produce a result of that same length.
    const CallResult longest = callGo(
        "function Go() local s = ('x'):rep((1 << 20) - 1) .. 'y' return #s:upper() + #s:reverse() + s:byte(-1) end");
    EXPECT_TRUE(longest.ok) << takeError();
    // Two lengths of 1048576 plus the code of the last byte, y, which is 121: 2097273 in all.
    EXPECT_EQ(longest.number, 2.0 * (1 << 20) + 'y');
    // Forty strings of 1 MiB are about 42 million bytes of output, far more than the 2000000
    // instructions of the budget. The call can pass only if library work on bytes is charged at
    // much less than one instruction per byte.
    const CallResult churn =
        callGo("function Go() for i = 1, 40 do local s = string.rep('y', 1 << 20) end return 1 end");
    EXPECT_TRUE(churn.ok) << takeError();
    // Checked apart from ok, so that a limit reached on the way would show by itself.
    EXPECT_FALSE(churn.stopped);
    // Pattern work of a frame's text handling, many times over.
    const CallResult text = callGo(
        "function Go() local s = ('word '):rep(2000) local n = 0\n"
        "  for i = 1, 20 do n = n + select(2, s:gsub('(%a+)%s*', '%1,')) end return n end");
    EXPECT_TRUE(text.ok) << takeError();
    // gsub returns the new string and the number of replacements, and select(2, ...) keeps the
    // number. The text has 2000 words and s itself is never changed, so twenty rounds give 20 *
    // 2000 = 40000.
    EXPECT_EQ(text.number, 40000.0);
}

// Both CallBack lines belong to Go, and the engine function ignores how its callback ended. The
// stop must therefore outlast the return from the engine function, or Go would go on to its next
// line.
TEST_F(LimitsTest, CallsNestedInAStoppedCallDoNotRun) {
    // The callback runs out the budget; the engine function then calls
    // back once more, which must not run, and its own result stays.
    const CallResult result = callGo(
        "ran = 0\nfunction Go()\n  CallBack(function() while true do end end)\n"
        "  CallBack(function() ran = ran + 1 end)\nend");
    EXPECT_TRUE(result.stopped);
    EXPECT_THAT(takeError(), StartsWith("runaway:3: script stopped: "));
    // The chunk sets ran to 0 before Go is called. Reading "0" thus shows two things: the chunk
    // did run, and the second callback never added to it.
    EXPECT_EQ(runtime_.text(runtime_.global("ran")), "0");
}

TEST_F(LimitsTest, TerminationStopsARunningScriptAndLaterCalls) {
    // Static, so that the lambda below can use it without a capture; a lambda with captures could
    // not be turned into the plain function pointer that engine functions are.
    static std::atomic<bool> ending{false};
    // The initialiser of a static runs only once per process. If the test is repeated in the same
    // process, the flag would still be true from the last time and the script would be refused
    // from the start.
    ending = false;
    // The runtime is given the address of the flag, not its value, so a change made while a script
    // is running can be noticed.
    runtime_.setTerminationFlag(&ending);
    runtime_.setLimits({uint64_t{1} << 40, size_t{16} << 20});  // no budget would end it
    // As a signal handler would, while the script runs.
    runtime_.defineFunction("RequestEnd", [](NativeCall&, void*) { ending = true; }, nullptr);
    // Mark has to be defined in this same chunk. Once the flag is set no later chunk would run, so
    // there would be no way left to define it.
    const CallResult result = callGo("function Go()\n  RequestEnd()\n  while true do end\nend\n"
                                     "function Mark() marked = 1 end");
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(runtime_.lastStop(), StopReason::Termination);
    // Seen as the engine function returns, before the loop.
    EXPECT_THAT(takeError(), StartsWith("runaway:2: script stopped: the program is ending"));
    // Called directly and not through callGo, whose own run of a chunk would be refused as well
    // and would fail its expectation.
    const CallResult later = runtime_.call(runtime_.global("Mark"), {});
    // called tells whether the function was entered at all. A script stopped midway and one that
    // was refused both count as stopped, and this field separates the two.
    EXPECT_FALSE(later.called);
    EXPECT_TRUE(later.stopped);
    // The error of the first call was taken above, so a pending one could come only from the
    // refused call.
    EXPECT_FALSE(runtime_.hasPendingError()) << "calls refused while ending are not errors";
    // An unset global gives an empty reference; had any of Mark run, this would hold 1.
    EXPECT_TRUE(runtime_.global("marked").empty());
    // The flag is still true here, so it is detached before the fixture is torn down.
    runtime_.setTerminationFlag(nullptr);
}

// Lua runs a __gc function when the collector gets to the object, at a moment no script call
// chooses. An endless loop in one would then run outside the call that created it, so the attempt
// to set it is refused.
TEST_F(LimitsTest, ScriptsCannotSetFinalisers) {
    const CallResult result = callGo("function Go() setmetatable({}, {__gc = function() while true do end end}) end");
    EXPECT_FALSE(result.ok);
    // The refusal is an error at the setmetatable call itself and says what is not allowed, so the
    // script's author learns of it at once and not at some later collection.
    EXPECT_THAT(takeError(), HasSubstr("cannot set finalisers"));
    // Only __gc is refused: a metatable with other fields, here __index, can still be set and read
    // back.
    EXPECT_TRUE(callGo("function Go() return getmetatable(setmetatable({}, {__index = {v = 3}})).__index.v end").ok);
}

}  // namespace

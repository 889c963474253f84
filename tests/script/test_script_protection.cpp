// What one script cannot change for the others: the engine's functions and
// classes, and the standard library (its functions, tables and the string
// metatable). Every way a script could reach the library namespace or change a
// class object is refused, and scripts still define (and redefine) globals
// of their own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/script/script_runtime.h"

using platform::script::ClassId;
using platform::script::ClassInfo;
using platform::script::NativeCall;
using platform::script::Runtime;
using platform::script::ScriptRef;
using ::testing::HasSubstr;

namespace {

// Runs short Lua chunks in a runtime that holds one native function and one small native class,
// and checks both the error each chunk raises and what scripts can still compute afterwards. A
// chunk goes through attempt(), which yields its error text, empty on success. After each refused
// change a probe chunk recomputes a known string, so a change that raised an error but still took
// effect would be noticed. The runtime is a fixture member: globals last from chunk to chunk
// within a test, and the next test starts afresh.
struct Widget {
    int value = 5;
};

class ProtectionTest : public ::testing::Test {
protected:
    // The class is defined before its method and its script name, because both need the ClassId
    // that defineClass returns.
    void SetUp() override {
        runtime_.defineFunction("Seven", [](NativeCall& call, void*) { call.returnInt(7); }, nullptr);
        ClassInfo info;
        info.name = "Widget";
        info.create = [] { return static_cast<void*>(new Widget()); };
        // Pairs with create: the pointer is cast back to Widget before the delete, since deleting
        // through a void pointer is undefined in C++.
        info.destroy = [](void* object) { delete static_cast<Widget*>(object); };
        const ClassId cls = runtime_.defineClass(info);
        runtime_.defineMethod(
            cls, "get",
            [](NativeCall& call, void*) {
                // Both the flag and the pointer are tested before the read. A receiver that is no
                // Widget gives -1, which differs from the 5 a real one holds.
                bool ok = false;
                auto* widget = static_cast<Widget*>(call.object(1, call.runtime().findClass("Widget"), ok));
                call.returnInt(ok && widget != nullptr ? widget->value : -1);
            },
            nullptr);
        runtime_.defineClassName("Widget", cls);
    }
    // Runs a chunk; the pending error, or empty when it ran.
    std::string attempt(const std::string& text) {
        std::string error;
        const ScriptRef code = runtime_.compile(text, "attacker", error);
        // EXPECT rather than ASSERT, because ASSERT macros need a function returning void. After a
        // compile failure the test is marked failed and carries on.
        EXPECT_FALSE(code.empty()) << error;
        runtime_.call(code, {});
        // The outcome is read from the pending error, not from the value call() returns. No error
        // becomes an empty string, so callers expect "" from a chunk that must succeed.
        return runtime_.takePendingError().value_or("");
    }
    // What a second script sees of the engine.
    std::string seen() {
        // Joins the function's result, the method's result and the function's type: "7,5,function"
        // when nothing has changed. Had a replacement Seven returning 0 taken hold, this would
        // read "0,5,function".
        EXPECT_EQ(attempt("seen = Seven() .. ',' .. Widget():get() .. ',' .. type(Seven)"), "");
        return runtime_.text(runtime_.global("seen"));
    }

    Runtime runtime_;
};

TEST_F(ProtectionTest, EngineFunctionsAndClassesRefuseEveryChange) {
    // The messages show where each route stops. getmetatable answers with a boolean instead of the
    // real metatable, so indexing that answer fails. rawset and setmetatable find no table in
    // Widget, and plain assignments are refused by name.
    const struct {
        const char* attack;
        const char* error;
    } cases[] = {
        {"getmetatable(_G).__index.Seven = function() return 0 end", "index a boolean value"},
        {"rawset(getmetatable(_G).__index, 'Seven', function() return 0 end)", "index a boolean value"},
        {"setmetatable(_G, nil)", "cannot change a protected metatable"},
        {"setmetatable(_G, {})", "cannot change a protected metatable"},
        {"Widget.get = function() return 0 end", "Widget is an engine class"},
        {"Widget.extra = 1", "Widget is an engine class"},
        {"rawset(Widget, 'get', function() return 0 end)", "table expected"},
        {"getmetatable(Widget).__index.get = function() return 0 end", "index a boolean value"},
        {"setmetatable(Widget, {})", "table expected"},
        {"getmetatable(Widget()).__index.get = function() return 0 end", "index a boolean value"},
        // A global of the same name would shadow the engine's for every script.
        {"Seven = function() return 0 end", "Seven is an engine name"},
        {"function Seven() return 0 end", "Seven is an engine name"},
        {"Widget = {get = function() return 0 end}", "Widget is an engine name"},
        {"rawset(_G, 'Seven', function() return 0 end)", "Seven is an engine name"},
        {"rawset(_G, 'Widget', Seven)", "Widget is an engine name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attack);
        EXPECT_THAT(attempt(c.attack), HasSubstr(c.error));
        // Checked after each case, because all cases share one runtime and a change that slipped
        // through would also distort the later ones.
        EXPECT_EQ(seen(), "7,5,function");
    }
}

TEST_F(ProtectionTest, ScriptsStillDefineTheirOwnGlobals) {
    // Gone is set, cleared and set again because a global holding nil is absent in Lua, so the
    // last assignment creates it anew. The key 'Seven' is allowed in Mine: engine names are
    // reserved among the globals, not in a script's own tables.
    ASSERT_EQ(attempt("Counter = 1\nfunction Step() Counter = Counter + 1 end\nStep()\n"
                      "rawset(_G, 'Raw', 'r')\nGone = 1\nGone = nil\nGone = 'back'\n"
                      "Mine = {}\nReturned = rawset(Mine, 'Seven', 's') == Mine"),
              "");
    EXPECT_EQ(runtime_.text(runtime_.global("Counter")), "2");
    EXPECT_EQ(runtime_.text(runtime_.global("Raw")), "r");
    EXPECT_EQ(runtime_.text(runtime_.global("Gone")), "back");
    EXPECT_EQ(runtime_.text(runtime_.global("Returned")), "true") << "rawset on a table of their own";
    EXPECT_EQ(attempt("MineSeven = Mine.Seven"), "");
    EXPECT_EQ(runtime_.text(runtime_.global("MineSeven")), "s");
    EXPECT_FALSE(runtime_.global("Step").empty()) << "the engine finds script functions";
    // Reading the engine's names and methods works as before.
    EXPECT_EQ(attempt("local w = Widget()\nread = tostring(Widget.get == w.get) .. Widget.get(w)"), "");
    // "true" says the class and the instance give the same method; the 5 comes from calling it
    // with the instance passed by hand.
    EXPECT_EQ(runtime_.text(runtime_.global("read")), "true5");
}

TEST_F(ProtectionTest, TheStandardLibraryIsReadOnlyForEveryScript) {
    // What a second script computes with the standard library: math.random
    // is the engine's generator, so it also pins every replay.
    const auto standard = [this] {
        // Reseeding first makes the random number the same on each run, so the whole string can be
        // compared. rep is called both as a method and through string, which covers the string
        // metatable and the library table separately.
        EXPECT_EQ(attempt("math.randomseed(3)\n"
                          "std = math.floor(2.5) .. ',' .. ('ab'):rep(2) .. ',' .. string.rep('c', 2) .. ',' ..\n"
                          "  math.random(1000000) .. ',' .. type(print) .. ',' .. table.concat({1, 2}, '+') .. ',' ..\n"
                          "  ('x=1'):match('(%w)=') .. ',' .. tostring(getmetatable('').__index == string)"),
                  "");
        return runtime_.text(runtime_.global("std"));
    };
    const std::string before = standard();
    // Only the parts around the random number are spelled out; the number itself is held to its
    // first value by the comparisons with before.
    EXPECT_THAT(before, ::testing::StartsWith("2,abab,cc,"));
    EXPECT_THAT(before, ::testing::EndsWith(",function,1+2,x,true"));
    // The wording depends on the route: assigning a field names the library table, rawset reports
    // read-only, and replacing a global reports a library name. The pairs cases take the
    // iterator's own state value and try to write through that.
    const struct {
        const char* attack;
        const char* error;
    } cases[] = {
        {"math.floor = function() return 777 end", "math is a standard library table"},
        {"math.random = function() return 4 end", "math is a standard library table"},
        {"string.rep = function() return '' end", "string is a standard library table"},
        {"string.match = nil", "string is a standard library table"},
        {"table.concat = nil", "table is a standard library table"},
        {"rawset(math, 'floor', print)", "read-only"},
        {"getmetatable('').__index = {}", "the string metatable is a standard library table"},
        {"rawset(getmetatable(''), '__index', {})", "read-only"},
        {"getmetatable('').__index.rep = nil", "string is a standard library table"},
        {"getmetatable(math).__index.floor = nil", "index a boolean value"},
        {"setmetatable(math, {})", "cannot change a protected metatable"},
        {"math = {floor = function() return 777 end}", "math is a standard library name"},
        {"rawset(_G, 'string', {})", "string is a standard library name"},
        {"coroutine = nil", "coroutine is a standard library name"},
        // pairs, next and rawget hand out no table behind a view.
        {"local _, real = pairs(string) real.rep = function() return '' end", "string is a standard library table"},
        {"local _, real = pairs(math) rawset(real, 'floor', print)", "read-only"},
        {"local f, real = pairs(math) local k = f(real) real.random = nil", "math is a standard library table"},
        // The base functions are the standard library's too.
        {"type = function() return '?' end", "type is a standard library name"},
        {"function tostring() return '?' end", "tostring is a standard library name"},
        {"rawset(_G, 'print', type)", "print is a standard library name"},
        {"_G.table = {}", "table is a standard library name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attack);
        EXPECT_THAT(attempt(c.attack), HasSubstr(c.error));
        EXPECT_EQ(standard(), before);
    }
    // Reading stays as before: iteration, methods, _G.
    EXPECT_EQ(attempt("local n = 0 for k, v in pairs(math) do n = n + 1 end\n"
                      "read = tostring(n > 20) .. (_G.string.upper('a')) .. tostring(_G == _G._G) .. ('%d'):format(7)"),
              "");
    // More than 20 entries counted in math, 'a' in upper case, _G found inside itself, and 7
    // formatted through a string method.
    EXPECT_EQ(runtime_.text(runtime_.global("read")), "trueAtrue7");
}

TEST_F(ProtectionTest, NextAndRawgetOnALibraryTableSeeWhatPairsSees) {
    // Counts the entries of string once with pairs and once by stepping next by hand. The counts
    // must agree and exceed 10, so two empty walks would not pass as equal.
    ASSERT_EQ(attempt("local viaPairs, viaNext = 0, 0\n"
                      "for k in pairs(string) do viaPairs = viaPairs + 1 end\n"
                      "local k = next(string) while k ~= nil do viaNext = viaNext + 1 k = next(string, k) end\n"
                      "local plain = {a = 1}\n"
                      "seenBy = tostring(viaNext == viaPairs and viaPairs > 10) .. ',' ..\n"
                      "  tostring(rawget(math, 'floor') == math.floor) .. ',' .. tostring(rawget(string, 'nothing')) ..\n"
                      "  ',' .. next(plain) .. rawget(plain, 'a') .. ',' .. tostring(next({}))"),
              "");
    // "a1" is the key from next(plain), cut to one value by the concatenation, followed by the 1
    // that rawget reads. The closing nil is next on an empty table.
    EXPECT_EQ(runtime_.text(runtime_.global("seenBy")), "true,true,nil,a1,nil");
    EXPECT_THAT(attempt("rawget(1, 2)"), HasSubstr("table expected"));
}

}  // namespace

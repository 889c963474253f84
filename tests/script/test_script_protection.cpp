// What one script cannot change for the others: the engine's functions and
// classes. Every way a script could reach the library namespace or change a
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

struct Widget {
    int value = 5;
};

class ProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_.defineFunction("Seven", [](NativeCall& call, void*) { call.returnInt(7); }, nullptr);
        ClassInfo info;
        info.name = "Widget";
        info.create = [] { return static_cast<void*>(new Widget()); };
        info.destroy = [](void* object) { delete static_cast<Widget*>(object); };
        const ClassId cls = runtime_.defineClass(info);
        runtime_.defineMethod(
            cls, "get",
            [](NativeCall& call, void*) {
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
        EXPECT_FALSE(code.empty()) << error;
        runtime_.call(code, {});
        return runtime_.takePendingError().value_or("");
    }
    // What a second script sees of the engine.
    std::string seen() {
        EXPECT_EQ(attempt("seen = Seven() .. ',' .. Widget():get() .. ',' .. type(Seven)"), "");
        return runtime_.text(runtime_.global("seen"));
    }

    Runtime runtime_;
};

TEST_F(ProtectionTest, EngineFunctionsAndClassesRefuseEveryChange) {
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
        EXPECT_EQ(seen(), "7,5,function");
    }
}

TEST_F(ProtectionTest, ScriptsStillDefineTheirOwnGlobals) {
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
    EXPECT_EQ(runtime_.text(runtime_.global("read")), "true5");
}

}  // namespace

#pragma once
// A stage with the script runtime for the object functions: the stage
// runner over a small document (actions the pattern setters can start), the
// engine's functions registered, the click manager, and a creator object
// made current, centred at (100, 200). Lua runs at top level with that
// current object; `lua` runs it under pcall and fails the test on an error.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Src/objects/clickable_manager.h"
#include "Src/script/script_functions.h"
#include "Src/script/script_object_functions.h"
#include "Src/script/xtal_manager.h"
#include "tests/runtime/stage_fixture.h"

class ScriptObjectTest : public StageTest {
protected:
    // The 127-character label that a longer label is cut to.
    static std::string longLabel() { return std::string(127, 'x'); }
    static std::string document() {
        return std::string(kDocument) + "<action label=\"" + longLabel() +
               "\"><changedirection><direction type=\"absolute\">45</direction>"
               "<term>1</term></changedirection><wait>-1</wait></action>";
    }
    static constexpr const char* kDocument =
        "<action label=\"top\"><wait>-1</wait></action>"
        "<action label=\"spin\"><changedirection><direction type=\"absolute\">90</direction>"
        "<term>1</term></changedirection><wait>-1</wait></action>"
        "<damage label=\"hurt\"><wait>-1</wait></damage>"
        "<revenge label=\"avenge\"><wait>-1</wait></revenge>";

    // Factories the tests name: each counts its calls in a global and
    // returns a hook that counts its own calls per receiver.
    static constexpr const char* kScript = R"(
factories = 0
calls = {}
function hook(receiver)
  factories = factories + 1
  local key = receiver or 'none'
  return function() calls[key] = (calls[key] or 0) + 1 end
end
)";

    void SetUp() override {
        StageTest::SetUp();
        clicks_ = new ClickableManager();
        load(document());
        runner_->loadScripts({{"objects.lua", kScript}});
        creator_ = &top();
        creator_->setRawCx(100.0f);
        creator_->setRawCy(200.0f);
        creator_->setRawX(100.0f);
        creator_->setRawY(200.0f);
        manager().current_ = creator_;
        lastScriptErrorText.clear();
    }

    void TearDown() override {
        runner_.reset();
        delete clicks_;
        clicks_ = nullptr;
        StageTest::TearDown();
    }

    // Runs Lua at top level under pcall; a script error fails the test.
    void lua(const std::string& code) {
        xtalManager->loadText("test", "ok_, err_ = pcall(function()\n" + code + "\nend)");
        EXPECT_EQ(raw("ok_"), "true") << raw("err_") << "\nin:\n" << code;
    }
    // A Lua expression's value as Lua writes it ("nil" for nil).
    std::string text(const std::string& expression) {
        xtalManager->loadText("eval", "__value = " + expression);
        return raw("__value");
    }
    double number(const std::string& global) {
        const std::string value = text(global);
        return value == "nil" ? std::nan("") : std::stod(value);
    }
    // Whether the global holds the reference of that object (GetThis of the
    // object gives its one box).
    bool holds(const std::string& global, BulletObject* object) {
        BulletObject* saved = manager().current_;
        manager().current_ = object;
        xtalManager->loadText("probe", "__same = (GetThis() == " + global + ")");
        manager().current_ = saved;
        return raw("__same") == "true";
    }
    // The last object of a list (null when empty).
    static BulletObject* last(IntBulletObjectManager& list) {
        for (auto it = list.objects().rbegin(); it != list.objects().rend(); ++it) {
            if (*it != nullptr) {
                return *it;
            }
        }
        return nullptr;
    }

    // A call of the function with `number` for each number argument (an int
    // gets its range's end for ±1e30 and 0 for 0/0: beyond the range and NaN
    // are the binding's argument errors) and `value` for each value
    // argument, as one line of Lua.
    static std::string callWithEvery(const script::ScriptFunctionInfo& info, const std::string& number,
                                     const std::string& value) {
        std::string args;
        for (size_t at = 0; at < info.params.size(); at = info.params.find(", ", at) + 2) {
            std::string arg = number;
            if (info.params.compare(at, 5, "value") == 0) {
                arg = value;
            } else if (info.params.compare(at, 3, "int") == 0 && arg == "1e30") {
                arg = "2147483647";
            } else if (info.params.compare(at, 3, "int") == 0 && arg == "-1e30") {
                arg = "-2147483648";
            } else if (info.params.compare(at, 3, "int") == 0 && arg == "0/0") {
                arg = "0";
            }
            args += (args.empty() ? "" : ", ") + arg;
            if (info.params.find(", ", at) == std::string::npos) {
                break;
            }
        }
        return std::string(info.name) + "(" + args + ")\n";
    }

    BulletObject* creator_ = nullptr;
    ClickableManager* clicks_ = nullptr;

private:
    std::string raw(const std::string& global) {
        platform::script::Runtime& runtime = xtalManager->runtime();
        return runtime.text(runtime.global(global));
    }
};

// The real game program asked to end by SIGTERM or SIGINT while a frame does
// not end (a script that runs away) or takes very long (thousands of
// patterns each running its whole command budget): it closes in order, with
// its saves written and the exit code of an orderly close.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/script/script_game_process.h"

namespace {

using script_game_test::ScriptGameTest;

constexpr const char* kFrozenStage =
    R"(<action label="top"><loadxtal><file>test.lua</file></loadxtal><callxtal name="Freeze"/><wait>-1</wait></action>)";
constexpr const char* kFrozenScript =
    "function Freeze(r)\n"
    "  return function()\n"
    "    print('MARK')\n"
    "    while true do end\n"
    "  end\n"
    "end\n";

// Five thousand bullets, each repeating without end: every frame runs each
// one's whole command budget.
constexpr const char* kBusyStage =
    R"(<action label="top"><loadxtal><file>test.lua</file></loadxtal><callxtal name="Mark"/>
         <repeat><times>5000</times><action><fire><bulletref label="spin"/></fire></action></repeat>
         <wait>-1</wait></action>
       <bullet label="spin"><speed>0</speed><action><repeat><times>1000000000</times><action>
         <global name="n">$__n+1</global></action></repeat></action></bullet>)";
// The factory of the top object's hook marks the start: the fire commands
// that make the busy frames come right after it.
constexpr const char* kBusyScript =
    "function Mark(r)\n"
    "  print('MARK')\n"
    "  return function() end\n"
    "end\n";

TEST_F(ScriptGameTest, AStopRequestDuringAFrameThatDoesNotEndClosesInOrder) {
    const struct {
        const char* name;
        const char* stage;
        const char* script;
        int signal;
    } cases[] = {
        {"SIGTERM, frozen frame", kFrozenStage, kFrozenScript, SIGTERM},
        {"SIGINT, frozen frame", kFrozenStage, kFrozenScript, SIGINT},
        {"SIGTERM, busy frame", kBusyStage, kBusyScript, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No frame limit: only the request ends the game.
        startFresh(c.stage, c.script, {{"MAROVIN_MANUAL_CLOCK", "1"}});
        ASSERT_TRUE(waitForOutput("MARK")) << output();
        signal(c.signal);
        expectClosedInOrder();
    }
}

}  // namespace

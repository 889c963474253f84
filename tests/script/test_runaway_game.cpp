// The real game program with a runaway script on its first stage: an
// endless loop, unbounded recursion, an allocation loop and a loop inside a
// callback the engine makes. Each ends with one error naming the script,
// the line and the limit; the hook stops, the other scripts and the frames
// go on, and the game closes in order at its frame limit.

#include <gtest/gtest.h>

#include <string>

#include "tests/script/script_game_process.h"

namespace {

using script_game_test::ScriptGameTest;

// The top object counts frames in its hook; a bullet it fires runs the
// runaway hook Runaway.
constexpr const char* kStage =
    R"(<action label="top"><loadxtal><file>test.lua</file></loadxtal><callxtal name="Counter"/>
         <fire><bulletref label="runner"/></fire><wait>-1</wait></action>
       <bullet label="runner"><speed>0</speed><action><callxtal name="Runaway"/><wait>-1</wait></action></bullet>)";

// The hook of the counter and the runaway's frame: it runs away in its
// third frame, once (the engine stops calling a stopped hook).
std::string runawayScript(const std::string& body) {
    return "function Counter(r)\n"
           "  local frame = 0\n"
           "  return function()\n"
           "    frame = frame + 1\n"
           "    if frame % 10 == 0 then print('FRAME ' .. frame) end\n"
           "  end\n"
           "end\n"
           "function Spin(r)\n"
           "  while true do end\n"
           "end\n"
           "local function deeper(n)\n"
           "  return 1 + deeper(n + 1)\n"
           "end\n"
           "function Runaway(r)\n"
           "  local frame = 0\n"
           "  return function()\n"
           "    frame = frame + 1\n"
           "    if frame == 3 then\n"
           "      print('RUNAWAY')\n" +
           body +
           "\n"
           "    end\n"
           "  end\n"
           "end\n";
}

TEST_F(ScriptGameTest, RunawayScriptsEndWithOneNamedErrorAndTheGameGoesOn) {
    const struct {
        const char* name;
        const char* body;
        const char* where;
        const char* limit;
    } cases[] = {
        {"endless loop", "      while true do end", "test.lua:20: script stopped: ", "instructions"},
        {"unbounded recursion", "      deeper(0)", "test.lua:12: script stopped: ", "stack overflow"},
        {"allocation loop",
         "      local kept = {}\n      while true do kept[#kept + 1] = {string.rep('x', 4096)} end",
         "test.lua:21: script stopped: ", "memory passed the cap"},
        {"loop inside a callback", "      CreateBulletShot_ChildRev(0, 0, 'Spin', nil)", "test.lua:9: script stopped: ",
         "instructions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startFresh(kStage, runawayScript(c.body), {{"MAROVIN_MANUAL_CLOCK", "1"}, {"MAROVIN_FRAMES", "60"}});
        expectClosedInOrder();
        const std::string out = output();
        ASSERT_NE(out.find("RUNAWAY"), std::string::npos) << out;
        // One stop, written once to standard output and once to standard
        // error (both go to this file).
        EXPECT_EQ(countOf(out, "script stopped: "), 2u) << out;
        EXPECT_NE(out.find(c.where), std::string::npos) << out;
        EXPECT_NE(out.find(c.limit), std::string::npos) << out;
        // Frames went on after the stop, up to the limit.
        EXPECT_NE(out.find("FRAME 50"), std::string::npos) << out;
    }
}

}  // namespace

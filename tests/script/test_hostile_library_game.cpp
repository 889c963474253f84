// The real game program against hostile scripts that do their harm inside
// one library call or one SQL statement, where the instruction count of the
// script does not run, or that grow memory outside the script heap: each
// runaway ends at its budget with the script's file and line, a stop
// request during one closes the game in order with its saves, and the
// game's peak memory stays bounded.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/sanitizer_build.h"
#include "tests/script/script_game_process.h"

namespace {

using script_game_test::ScriptGameTest;

// The top object fires `bullets` attacking bullets, all in its first frame.
std::string stageFiring(int bullets) {
    return R"(<action label="top"><loadxtal><file>test.lua</file></loadxtal><callxtal name="Mark"/>
         <repeat><times>)" +
           std::to_string(bullets) + R"(</times><action><fire><bulletref label="attacker"/></fire></action></repeat>
         <wait>-1</wait></action>
       <bullet label="attacker"><speed>0</speed><action><callxtal name="Attack"/><wait>-1</wait></action></bullet>)";
}

// The attacks run in the first frame of the attacking bullets, once: the
// Nth bullet runs attack N of the table (the last one from then on).
std::string attackScript(const std::string& attacks) {
    return "function Mark(r)\n"
           "  print('MARK')\n"
           "  return function() end\n"
           "end\n"
           "local attacks = {\n" +
           attacks +
           "}\n"
           "local fired = 0\n"
           "function Attack(r)\n"
           "  fired = fired + 1\n"
           "  local attack = attacks[math.min(fired, #attacks)]\n"
           "  local ran = false\n"
           "  return function()\n"
           "    if ran then return end\n"
           "    ran = true\n"
           "    print('ATTACK')\n"
           "    attack()\n"
           "  end\n"
           "end\n";
}

TEST_F(ScriptGameTest, ARunawayInsideALibraryCallOrAStatementEndsAtItsBudgetAndAStopRequestClosesInOrder) {
    // The attack's line is line 6 of the script (the table's first entry).
    const struct {
        const char* name;
        const char* attack;
        const char* limit;
    } cases[] = {
        {"backtracking pattern", "  function() return string.find(string.rep('a', 40), string.rep('a-', 40) .. 'b') end,\n",
         "it ran past its budget of 100000000 instructions"},
        {"endless statement",
         "  function() return GetDBManager():Xtal_execSQL('WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
         "SELECT x + 1 FROM c) SELECT count(*) FROM c') end,\n",
         "its SQL statement was stopped: it ran past its budget of 20000000 steps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hundreds of runaways in one frame: one ends at its budget, and
        // the stop request comes while a later one runs.
        startFresh(stageFiring(400), attackScript(c.attack), {{"MAROVIN_MANUAL_CLOCK", "1"}});
        ASSERT_TRUE(waitForOutput("MARK")) << output();
        const auto begun = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitForOutput("test.lua:6: script stopped: ")) << output();
        const auto firstStop = std::chrono::steady_clock::now();
        // The second runaway has started (the first one's stop came first).
        while (countOf(output(), "ATTACK\n") < 2 && std::chrono::steady_clock::now() - begun < script_game_test::kLineGuard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(countOf(output(), "ATTACK\n"), 2u) << output();
        const auto requested = std::chrono::steady_clock::now();
        signal(SIGTERM);
        expectClosedInOrder();
        const auto ms = [](auto span) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
        };
        std::printf("%s: first runaway to its stop about %lld ms, stop request to exit %lld ms, peak %ld KiB\n",
                    c.name, ms(firstStop - begun), ms(std::chrono::steady_clock::now() - requested), peakKiB());
        std::fflush(stdout);  // before the next case forks
        const std::string out = output();
        EXPECT_NE(out.find(std::string("test.lua:6: script stopped: ") + c.limit), std::string::npos) << out;
        EXPECT_NE(out.find("stack traceback:"), std::string::npos) << out;
    }
}

TEST_F(ScriptGameTest, AStopRequestDuringLongInstructionsOnLongStringsClosesInOrder) {
    // Each loop's single instructions once took a long time each (strings of
    // tens of MB), so the stop request waited for the watchdog and nothing
    // was saved. Such strings are refused now (the attack stops there), and
    // a stop request during a loop over the longest strings allowed is seen
    // at once. LOOP marks the loop's start.
    const struct {
        const char* name;
        const char* attack;
    } cases[] = {
        {"pack", "  function() print('LOOP') while true do string.pack('c80000000', '') end end,\n"},
        {"concatenation",
         "  function() local s = string.rep('x', 100 << 20) print('LOOP') while true do local t = s .. s end end,\n"},
        // Strings of zero bytes are compared piece by piece.
        {"comparison",
         "  function() local a, b = string.rep('\\0', 100 << 20), string.rep('\\0', 100 << 20) print('LOOP')\n"
         "    while true do local c = a < b end end,\n"},
        {"comparison of the longest strings",
         "  function() local a, b = string.rep('\\0', 1 << 20), string.rep('\\0', 1 << 20) print('LOOP')\n"
         "    while true do local c = a < b end end,\n"},
        {"upper", "  function() local s = string.rep('a', 44000000) print('LOOP') while true do s:upper() end end,\n"},
        {"plain find",
         "  function() local s = string.rep('a', 44000000) print('LOOP') while true do s:find('b', 1, true) end end,\n"},
        {"table.concat",
         "  function() local t = {} for i = 1, 4000000 do t[i] = 'ab' end print('LOOP')\n"
         "    while true do table.concat(t) end end,\n"},
        {"engine call",
         "  function() local s = string.rep('a', 44000000) print('LOOP') while true do AddBackLogText(s) end end,\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startFresh(stageFiring(1), attackScript(c.attack), {{"MAROVIN_MANUAL_CLOCK", "1"}});
        // The loop runs, or the attack was stopped before it.
        const auto begun = std::chrono::steady_clock::now();
        while (output().find("LOOP") == std::string::npos && output().find("script stopped") == std::string::npos &&
               std::chrono::steady_clock::now() - begun < script_game_test::kLineGuard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(waitForOutput("ATTACK")) << output();
        const auto requested = std::chrono::steady_clock::now();
        signal(SIGTERM);
        expectClosedInOrder();
        std::printf("%s: stop request to exit %lld ms\n", c.name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - requested)
                                               .count()));
        std::fflush(stdout);  // before the next case forks
    }
}

TEST_F(ScriptGameTest, MemoryOutsideTheScriptHeapStaysBoundedUnderAttack) {
    // Each attack runs in a hook of its own (a stopped hook is not called
    // again); the last one reports what the back log kept and marks the end.
    const std::string attacks =
        // Rows of large values, three statements: each stops at the bytes
        // a call may collect.
        "  function() GetDBManager():Xtal_execSQL('WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
        "FROM c WHERE x < 1500) SELECT hex(randomblob(100000)) AS v FROM c') end,\n"
        "  function() GetDBManager():Xtal_execSQL('WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
        "FROM c WHERE x < 1500) SELECT hex(randomblob(100000)) AS v FROM c') end,\n"
        "  function() GetDBManager():Xtal_execSQL('WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
        "FROM c WHERE x < 1500) SELECT hex(randomblob(100000)) AS v FROM c') end,\n"
        // A table of 40,000 blobs of 100 KB: stops at the database's cap.
        "  function() GetDBManager():Xtal_execSQL('CREATE TABLE big(b); INSERT INTO big SELECT "
        "randomblob(100000) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 40000) "
        "SELECT x FROM c)') end,\n"
        // The back log fed 200,000 long texts in one hook.
        "  function() local t = string.rep('a long line of the message history ', 20)\n"
        "    for i = 1, 200000 do AddBackLogText(t) end end,\n"
        // A text image fed 20,000 appends of 10 KB.
        "  function() CreateImgString(300, 40, 24, 0, 0) local t = string.rep('x', 10000)\n"
        "    for i = 1, 20000 do AddDrawString(t) end end,\n"
        // A new variable name per step, each interned for good.
        "  function() for i = 1, 400000 do SetGlobalVar('v' .. i, i) end end,\n"
        "  function() print('BACKLOG ' .. GetBackLogLineNum()) print('DONE') end,\n";
    startFresh(stageFiring(8), attackScript(attacks), {{"MAROVIN_MANUAL_CLOCK", "1"}});
    ASSERT_TRUE(waitForOutput("DONE")) << output();
    signal(SIGTERM);
    expectClosedInOrder();
    const std::string out = output();
    // Three stops, each on standard output and on standard error (both go
    // to this file).
    EXPECT_EQ(countOf(out, "its SQL statement was stopped: its rows passed 8388608 bytes"), 6u) << out;
    EXPECT_NE(out.find("its SQL statement was stopped: the database passed its memory cap"), std::string::npos)
        << out;
    EXPECT_NE(out.find("BACKLOG 10000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("script stopped: its names passed the cap of 250000 names"), std::string::npos) << out;
    // The game alone takes about 140 MB (this run about 210 MB here); the
    // attacks once took it past 2.5 GB. A sanitizer build's shadow memory
    // and quarantine of freed blocks count in its resident size.
#if defined(MAROVIN_ADDRESS_SANITIZER) || defined(MAROVIN_THREAD_SANITIZER)
    constexpr long kPeakBoundKiB = 2048L * 1024;
#else
    constexpr long kPeakBoundKiB = 1024L * 1024;
#endif
    EXPECT_GT(peakKiB(), 0);
    EXPECT_LT(peakKiB(), kPeakBoundKiB) << "peak KiB";
    std::printf("peak resident size under attack: %ld KiB\n", peakKiB());
    std::fflush(stdout);
}

}  // namespace

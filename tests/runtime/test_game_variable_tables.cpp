/*
 * Checks the number helpers, the named variable tables and the ranking tables, mostly on local
 * objects with no game running. Variables can be reached by text or by interned NameId, and both
 * forms must end at the same slot; a read of a missing name creates it with 0. Ranking lists are
 * addressed by one flattened index, row × 5 + column. reset() gives the lists their sizes and
 * codes, after which the getters answer from them, or with 0 for an index outside.
 */
#include "Src/runtime/game_variable_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "Src/runtime/game_var_names.h"
#include "Src/runtime/ranking_tables.h"
#include "tests/runtime/game_state_fixture.h"

namespace {

TEST(DigitCount, OfInts) {
    struct Case {
        int32_t v;
        int32_t digits;
    };
    // The sign is not counted and zero has one digit. INT32_MIN is in the table because its
    // positive counterpart does not fit an int32_t.
    const Case cases[] = {{0, 1},          {9, 1},         {-9, 1},          {10, 2},
                          {-10, 2},        {999999999, 9}, {1000000000, 10}, {-2000000000, 10},
                          {INT32_MAX, 10}, {INT32_MIN, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(countDigits(c.v), c.digits) << c.v;
    }
}

TEST(Truncation, TowardZeroAndOutOfRange) {
    EXPECT_EQ(truncToInt32(2.9), 2);
    EXPECT_EQ(truncToInt32(-2.9), -2);
    // The fraction is dropped before the range matters: 2147483647.5 becomes INT32_MAX and is
    // still valid, while 3e9 and NaN give the smallest integer. A plain cast of those two would be
    // undefined behaviour.
    EXPECT_EQ(truncToInt32(2147483647.5), INT32_MAX);
    EXPECT_EQ(truncToInt32(-2147483648.5), INT32_MIN);
    EXPECT_EQ(truncToInt32(3e9), INT32_MIN);
    EXPECT_EQ(truncToInt32(std::nan("")), INT32_MIN);
    EXPECT_EQ(truncToInt64(5.7), 5);
    EXPECT_EQ(truncToInt64(1e30), std::numeric_limits<int64_t>::min());
}

TEST(GameVariableTables, ReadingInsertsZero) {
    GameVariableTables t;
    EXPECT_EQ(t.getVar("never"), 0.0);
    EXPECT_TRUE(t.vars().contains(NameId::intern("never")));
    EXPECT_EQ(t.getGlobalVar("g"), 0.0);
    // The integer table also gains an entry on reading, but the dump below lists only the two
    // double tables.
    EXPECT_EQ(t.getIntVar("ignorecollision"), 0);
    EXPECT_TRUE(t.ints().contains(game_var::ignoreCollision));

    std::ostringstream dump;
    t.dumpVars(dump);
    EXPECT_EQ(dump.str(), "*** map_double_var ***\nnever 0\n\n*** map_global_var ***\ng 0\n");
}

TEST(GameVariableTables, TextAndHandleFormsMeetInOneTable) {
    GameVariableTables t;
    t.setVar("stagenum", 3);
    EXPECT_EQ(t.getVarById(game_var::stageNum), 3.0);
    // 3 + 0.5 + 1 = 4.5, written through the text form, the handle and the text form again.
    t.addVarById(game_var::stageNum, 0.5);
    t.incVar("stagenum");
    EXPECT_EQ(t.getVar("stagenum"), 4.5);
    t.setVar("big", -123456.7);
    // -123456.7 counts as 6: neither the sign nor the fraction adds a digit.
    EXPECT_EQ(t.getVarFigure("big"), 6);

    t.setIntVarById(game_var::ignoreCollision, 1);
    EXPECT_EQ(t.getIntVar("ignorecollision"), 1);

    // Separate tables: a global of the same name is another value.
    t.setGlobalVar("stagenum", 9);
    EXPECT_EQ(t.getVar("stagenum"), 4.5);
    EXPECT_EQ(t.getGlobalVarById(game_var::stageNum), 9.0);
}

TEST(GameVariableTables, SlotsStayValidAsTheTableGrows) {
    GameVariableTables t;
    // Callers may keep this pointer, so 5000 insertions must not move the value; a table that
    // relocates its values as it grows would leave the pointer dangling.
    double* slot = t.varSlot(game_var::continueNum);
    *slot = 2.0;
    for (int i = 0; i < 5000; ++i) {
        t.setVar("filler" + std::to_string(i), i);
    }
    EXPECT_EQ(t.varSlot(game_var::continueNum), slot);
    EXPECT_EQ(t.getVar("continuenum"), 2.0);
}

TEST(GameVariableTables, DumpUsesTheDefaultDoubleFormat) {
    GameVariableTables t;
    // The sum is really 0.30000000000000004; the stream's default six significant digits print
    // 0.3.
    t.setVar("rate", 0.1 + 0.2);
    t.setGlobalVar("big", 1e20);
    std::ostringstream dump;
    t.dumpVars(dump);
    EXPECT_EQ(dump.str(),
              "*** map_double_var ***\nrate 0.3\n\n*** map_global_var ***\nbig 1e+20\n");
}

class DumpToLogTest : public GameStateTest {};

TEST_F(DumpToLogTest, DumpGoesToTheMainLog) {
    startUp();
    gameInfo->setGlobalVar("tutorialmode", 1);
    gameInfo->dumpVars();
    const std::string log = logText();
    // The log is searched piece by piece because startUp() sets variables of its own, which are
    // dumped too.
    EXPECT_NE(log.find("*** map_double_var ***\n"), std::string::npos);
    EXPECT_NE(log.find("maxcontinuenum 3\n"), std::string::npos);
    EXPECT_NE(log.find("\n\n*** map_global_var ***\ntutorialmode 1\n"), std::string::npos);
}

// ---- Ranking tables ----------------------------------------------------------------

TEST(RankingTables, DefaultRecord) {
    const RankingRecord r = RankingRecord::makeDefault(0x0102);
    // Four characters fill a word, the first in the highest byte, and short names are padded with
    // spaces.
    EXPECT_EQ(r.words[0], 0x4E4F4E41u);  // "NONA"
    EXPECT_EQ(r.words[1], 0x4D452020u);  // "ME  "
    EXPECT_EQ(r.words[2], 0u);
    EXPECT_EQ(r.words[5], 20080101u);
    EXPECT_EQ(r.words[6], 1200u);
    EXPECT_EQ(r.words[7], 0x0102u);
    for (int w = 8; w < RankingRecord::kWords; ++w) {
        EXPECT_EQ(r.words[static_cast<size_t>(w)], 0u);
    }
}

TEST(RankingTables, ResetSizesAndCodes) {
    // The code given here ends up in word 7 of the records that reset() fills: 1 × 256 + 0 = 256.
    RankingTables t(1 * 256 + 0);
    EXPECT_EQ(t.listB(0).size(), 11u);
    t.reset();
    EXPECT_EQ(t.listA(2 * 5 + 1).size(), 11u);
    // Row 2, column 1 shrinks from 11 entries to 4, while column 3 and row 3 keep the size they
    // were built with.
    EXPECT_EQ(t.listB(2 * 5 + 1).size(), 4u);
    EXPECT_EQ(t.listC(0).size(), 101u);
    EXPECT_EQ(t.listD(12).size(), 101u);
    EXPECT_EQ(t.listB(3).size(), 11u);   // col 3: untouched
    EXPECT_EQ(t.listB(15).size(), 11u);  // row 3: untouched
    EXPECT_EQ(t.listE(2).size(), 11u);
    EXPECT_EQ(t.listF(1).size(), 101u);
    EXPECT_EQ(t.listG(3).size(), 11u);
    EXPECT_EQ(t.listH(39).size(), 11u);
    // Word 3 holds row × 16 + column, here 33, in entry 9 but not in the extra entry 10.
    EXPECT_EQ(t.listA(2 * 5 + 1)[9].words[3], 2u * 16 + 1);
    EXPECT_EQ(t.listA(2 * 5 + 1)[10].words[3], 0u);
    EXPECT_EQ(t.listE(2)[0].words[3], 50u);
    EXPECT_EQ(t.listA(0)[0].words[7], 256u);
}

// reset() is not a full wipe: the score in word 2 goes to 0, while words 5 and 9 keep what they
// held.
TEST(RankingTables, ResetKeepsDateAndTimeWordsOfExistingRecords) {
    RankingTables t(0);
    auto& record = t.mutableListA(0)[0];
    record.words[2] = 777;
    record.words[5] = 20240102;
    record.words[9] = 5;
    t.reset();
    EXPECT_EQ(t.listA(0)[0].words[2], 0u);
    EXPECT_EQ(t.listA(0)[0].words[5], 20240102u);
    EXPECT_EQ(t.listA(0)[0].words[9], 5u);
}

TEST(RankingTables, GettersAnswerDefaultsAndZeroOutsideTheTables) {
    RankingTables t(0);
    t.reset();
    EXPECT_EQ(t.getHiScore(0, 0, 0), 0u);
    EXPECT_EQ(t.getHiScoreSub(10, 4, 8, 4), 0u);
    // 101 matches the month and day of the default date word: 20080101 mod 10000.
    EXPECT_EQ(t.getRankingDate(0, 0, 0, 0, 0), 101u);
    EXPECT_EQ(t.getRankingDate(10, 2, 1, 0, 0), 101u);  // H[2 + 20]
    EXPECT_EQ(t.getRankingDate(3, 1, 1, 0, 77), 101u);  // replay-list map, made on lookup
    EXPECT_EQ(t.getRankingDate(0, 2, 0, 7, 0), 101u);   // H[37]

    t.mutableListA(4 * 5 + 4)[0].words[2] = 42;
    // Sub-values start at word 12, so sub-value 8, the last one accepted, is word 20.
    t.mutableListA(4 * 5 + 4)[0].words[12 + 8] = 9;
    EXPECT_EQ(t.getHiScore(4, 4, 0), 42u);
    EXPECT_EQ(t.getHiScoreSub(0, 4, 8, 4), 9u);

    struct Case {
        int32_t entry, i, j;
    };
    // Row and column need their own checks before they are combined: row 0 with column 5 would
    // flatten to 5, a valid index that belongs to row 1.
    const Case hiscore[] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1},       {0, 5, 0},
                            {0, 0, 5},  {11, 0, 0}, {INT32_MIN, 0, 0}};
    for (const Case& c : hiscore) {
        EXPECT_EQ(t.getHiScore(c.i, c.j, c.entry), 0u) << c.entry << c.i << c.j;
        // The argument order differs: getHiScore takes the entry last, getHiScoreSub takes it
        // first.
        EXPECT_EQ(t.getHiScoreSub(c.entry, c.i, 0, c.j), 0u);
    }
    EXPECT_EQ(t.getHiScoreSub(0, 4, 9, 4), 0u);
    EXPECT_EQ(t.getHiScoreSub(0, 4, -1, 4), 0u);

    EXPECT_EQ(t.getRankingDate(-1, 0, 0, 0, 0), 0u);
    EXPECT_EQ(t.getRankingDate(0, -1, 0, 0, 0), 0u);
    EXPECT_EQ(t.getRankingDate(0, 3, 0, 0, 0), 0u);
    EXPECT_EQ(t.getRankingDate(0, 0, 0, 8, 0), 0u);
    EXPECT_EQ(t.getRankingDate(0, 0, 0, -1, 0), 0u);
    EXPECT_EQ(t.getRankingDate(11, 0, 0, 0, 0), 0u);
}

}  // namespace

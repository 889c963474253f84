// Recording runs and stages into the local tables, and the lists the score
// server sends.

#include <functional>
#include <vector>

#include "shared/byte_order.h"
#include "shared/crc32.h"
#include "tests/progress/score_fixture.h"

namespace {

using R = ScoreRecord;

// ---- Recording a run ----------------------------------------------------------------

struct BlockCase {
    const char* name;
    // Applied after the loop has put the shared state back, so the setting made here is still in
    // force when the run is recorded.
    std::function<void()> arrange;
};

// Takes each condition through the same record-and-save sequence. A run of 500000 would beat table
// 0's default best of 100000, so an unchanged entry 0 shows that the run was kept out, while the
// save must still return 0 and write a full-sized file.
TEST_F(ScoreDataTest, EachBlockingConditionKeepsTheRunOutButTheFileIsWritten) {
    const BlockCase cases[] = {
        {"continue", [] { gameInfo->setVarById(game_var::continueNum, 1); }},
        {"negative continue", [] { gameInfo->setVarById(game_var::continueNum, -1); }},
        {"practice", [] { gameInfo->setVarById(game_var::practiceMode, 1); }},
        {"score 0", [] { gameInfo2->score_ = UInt128{}; }},
        {"playback", [] { replayManager->mode_ = NewReplayManager::kModePlayback; }},
        {"restart", [] { replayManager->restarted_ = 1; }},
        {"replay option", [] { systemInfo->replaySlot_ = 1; }},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has written this file too, so without the removal the size check below
        // could pass on an old one.
        std::filesystem::remove(dataFile("score2.dat"));
        prepareRun(500000);
        // Undoes what the playback, restart and replay option cases leave behind; otherwise a
        // later case could be blocked by an earlier one's setting and prove nothing about its own.
        replayManager->mode_ = NewReplayManager::kModeRecord;
        replayManager->restarted_ = 0;
        systemInfo->replaySlot_ = 0;
        c.arrange();
        // What the "updatescore" command does.
        scores().updateScore();
        EXPECT_EQ(scores().writeScoreFile(), 0);
        EXPECT_EQ(scoreOf(scores().localEntry(0, 0)), 100000u);
        EXPECT_EQ(scores().scoreUpdated(), 0);
        EXPECT_EQ(fileBytes("score2.dat").size(), ScoreDataManager::kScoreFileWithTablesBytes);
    }
}

TEST_F(ScoreDataTest, ARunWithoutReplayManagerIsNotRecorded) {
    delete replayManager;
    replayManager = nullptr;
    prepareRun(500000);
    scores().updateScore();
    EXPECT_EQ(scoreOf(scores().localEntry(0, 0)), 100000u);
}

// Follows a run from its stages to its table: finishStage fills the running rows and stage states,
// and updateScore puts them with the total into a record that is sorted in among the defaults.
TEST_F(ScoreDataTest, ARecordedRunFillsItsTableAndSorts) {
    gameInfo->setVarById(NameId::intern("weapontype"), 1);
    gameInfo->setVarById(NameId::intern("stagemisscount"), 3);
    prepareRun(0, 2, 3);
    finishStage(1, 0, 40000);
    finishStage(2, 1, 150000);
    // Sets the final total after both stages. The rows and states of the finished stages must
    // survive this second call, as the record is checked for them below.
    prepareRun(150000, 2, 3);
    scores().updateScore();

    // Tables are numbered difficulty times 5 plus type less 1, so difficulty 2 and type 3 give 2 *
    // 5 + 2 = 12.
    const int table = 5 * 2 + 2;
    const R mine = scores().localEntry(table, 0);
    EXPECT_EQ(scoreOf(mine), 150000u);
    // The type less 1 sits in bits 0 to 3 and the difficulty in bits 4 to 7; with bit 12 the code
    // is 2 + 32 + 4096 = 4130.
    EXPECT_EQ(mine.tableCode(), 2u | 2u * 16 | 0x1000u);
    EXPECT_EQ(gameInfo->recordFlags_, mine.tableCode());
    EXPECT_EQ(mine.words[R::kMissCount], 3u);
    // Two bits a stage hold the stage flag plus 1, so 0 means not played. Stage 1 with flag 0
    // gives 1, stage 2 with flag 1 gives 2 << 2 = 8, together 9.
    EXPECT_EQ(mine.words[R::kStageStates], 1u | 2u << 2);
    EXPECT_EQ(mine.row(0, 0), 40000u);
    EXPECT_EQ(mine.row(0, 1), 150000u);
    EXPECT_EQ(mine.row(4, 1), 600u);
    // The sum of the two stages at 600 frames each.
    EXPECT_EQ(mine.words[R::kTotalFrames], 1200u);
    EXPECT_EQ(mine.words[R::kPlayerId], gameInfo->machineId()[0]);
    EXPECT_NE(mine.words[R::kDate], R::kDefaultDate);
    EXPECT_EQ(scores().scoreUpdated(), 1);
    // Default entries start at 100000 and fall by 1000 a place, so the new best moves old entry 0
    // to 1 and old entry 9, with 91000, to 10.
    EXPECT_EQ(scoreOf(scores().localEntry(table, 1)), 100000u);
    EXPECT_EQ(scoreOf(scores().localEntry(table, 10)), 91000u);  // drops out next time
    // The best entry's stage scores become the stage bests of its flags.
    EXPECT_EQ(scores().stageBest(table, 0, 1), UInt128{40000});
    EXPECT_EQ(scores().stageBest(table, 1, 2), UInt128{150000});
}

// Default entry 1 also holds 99000, so the date is what tells the new run from the old entry with
// the same score.
TEST_F(ScoreDataTest, AnEqualScoreRanksAboveTheOldOneAndALowOneStaysInEntryTen) {
    prepareRun(99000);
    scores().updateScore();
    const R first = scores().localEntry(0, 1);
    EXPECT_EQ(scoreOf(first), 99000u);
    EXPECT_NE(first.words[R::kDate], R::kDefaultDate);  // the new run, not the default
    EXPECT_EQ(scoreOf(scores().localEntry(0, 2)), 99000u);
    EXPECT_EQ(scores().localEntry(0, 2).words[R::kDate], R::kDefaultDate);

    // After the first run entry 9 holds 92000 and entry 10 holds 91000. A score of 1 takes the
    // place of the 91000 in entry 10, and the entries above it do not move.
    prepareRun(1);
    scores().updateScore();
    const R last = scores().localEntry(0, 10);
    EXPECT_EQ(scoreOf(last), 1u);
    EXPECT_EQ(scoreOf(scores().localEntry(0, 9)), 92000u);
}

// Type 7 is outside 1 to 5, so the run falls back to type index 0 of its difficulty: table 1 * 5 +
// 0 = 5, table code 1 << 4 = 16. The game flag is set to show that it reaches none of the saved
// flag tables 12 to 16.
TEST_F(ScoreDataTest, AnUnknownTypeRecordsIntoTypeZeroWithoutBitsOrMerge) {
    gameInfo->setGameFlag(0, 3);
    prepareRun(200000, 1, 7);
    scores().updateScore();
    const R r = scores().localEntry(5, 0);
    EXPECT_EQ(scoreOf(r), 200000u);
    EXPECT_EQ(r.tableCode(), 16u);
    for (int table = 12; table <= 16; ++table) {
        EXPECT_EQ((*gameInfo->intTable(table))[0], 0) << table;
    }
}

// A flag value v sets bit (v - 1) mod 32 under the same key in the saved table of the type, here
// table 11 + 2 = 13. Key 2 holds 5, which sets bit 4, that is 16. Key 3 holds 0 and ends the
// merge, so key 4 stays 0 in spite of its 7.
TEST_F(ScoreDataTest, TheFlagMergeStopsAtTheFirstMissingOrZeroKey) {
    gameInfo->setGameFlag(0, 1);
    gameInfo->setGameFlag(1, 33);  // bit (33 − 1) mod 32 = 0
    gameInfo->setGameFlag(2, 5);
    gameInfo->setGameFlag(3, 0);
    gameInfo->setGameFlag(4, 7);
    prepareRun(200000, 0, 2);
    scores().updateScore();
    auto& saved = *gameInfo->intTable(13);
    EXPECT_EQ(saved[0], 1);
    EXPECT_EQ(saved[1], 1);
    EXPECT_EQ(saved[2], 16);
    EXPECT_EQ(saved[4], 0);

    // A missing key stops it as well.
    gameInfo->intTable(10)->clear();
    // Bit 1 is added to the 1 already saved under key 0, giving 3, so merging keeps older bits.
    // Key 1 is now missing, so the 2 under key 2 is not reached and 16 does not become 18.
    gameInfo->setGameFlag(0, 2);
    gameInfo->setGameFlag(2, 2);
    scores().updateScore();
    EXPECT_EQ(saved[0], 3);
    EXPECT_EQ(saved[2], 16);
}

// ---- Recording a stage --------------------------------------------------------------

TEST_F(ScoreDataTest, StageNumbersOutsideOneToEightAreRuledOrIgnored) {
    prepareRun(0, 0, 1);
    finishStage(0, 0, 777);
    EXPECT_EQ(gameInfo->stageStates_, 0u);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(scores().runningRow(0, s), 0u);
    }
    // Stage 12 is treated as stage 8, whose state bits start at 2 * (8 - 1) = 14 and whose running
    // row has index 7.
    finishStage(12, 0, 777);
    EXPECT_EQ(gameInfo->stageStates_, 1u << 14);
    EXPECT_EQ(scores().runningRow(0, 7), 777u);
    EXPECT_EQ(scores().stageBest(0, 0, 8), UInt128{10000});  // not greater
}

TEST_F(ScoreDataTest, AStageOfOneFrameRecordsNothing) {
    prepareRun(0, 0, 1);
    // The last argument is the frame count. The score of 50000 would beat the default stage best
    // of 10000, so the unchanged best shows that the short stage was left out.
    finishStage(1, 0, 50000, 1);
    EXPECT_EQ(gameInfo->stageStates_, 0u);
    EXPECT_EQ(scores().runningRow(0, 0), 0u);
    EXPECT_EQ(scores().stageBest(0, 0, 1), UInt128{10000});
}

TEST_F(ScoreDataTest, StageBestsGoToTheArrayOfTheStageFlag) {
    prepareRun(0, 1, 2);
    finishStage(1, 0, 50000);
    finishStage(2, 1, 60000);
    // Flag 2 has no best array of its own, and 70000 would have replaced the default 10000 in
    // either of the two arrays if it had been stored there.
    finishStage(3, 2, 70000);  // flag 3: no best
    const int table = 5 + 1;
    EXPECT_EQ(scores().stageBest(table, 0, 1), UInt128{50000});
    EXPECT_EQ(scores().stageBest(table, 1, 2), UInt128{60000});
    EXPECT_EQ(scores().stageBest(table, 0, 3), UInt128{10000});
    EXPECT_EQ(scores().stageBest(table, 1, 3), UInt128{10000});
    // Here each stage has four bits, with bit number flag set: 1 for stage 1, 2 << 4 = 32 for
    // stage 2 and 4 << 8 = 1024 for stage 3.
    EXPECT_EQ(gameInfo->reachedStageTable(1)[table], 1u | 2u << 4 | 4u << 8);
}

// Difficulty and type have to be checked one by one. Difficulty 0 with type 6 works out to index
// 5, a real table that belongs to difficulty 1. Unlike updateScore, these two paths do not fall
// back to type index 0.
TEST_F(ScoreDataTest, TableIndicesOutsideTheGridDoNothing) {
    struct Case {
        int difficulty, type;
    } const cases[] = {{5, 1}, {-1, 1}, {0, 0}, {0, 6}, {100, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.difficulty << " " << c.type);
        prepareRun(123456, c.difficulty, c.type);
        gameInfo->setVarById(game_var::stageNum, 1);
        gameInfo->setVarById(game_var::stageFlag, 0);
        scores().setHiscoreInfo();
        EXPECT_EQ(scores().sidebarTotal(), UInt128{});
        // Cleared by hand so that the check after finishStage sees what that call alone has set.
        gameInfo->stageStates_ = 0;
        finishStage(1, 0, 123456);
        EXPECT_EQ(gameInfo->stageStates_, 0u);
    }
}

TEST_F(ScoreDataTest, HiscoreInfoSetsTheSidebarFromTheTable) {
    prepareRun(0, 1, 3);
    gameInfo->setVarById(game_var::stageNum, 2);
    gameInfo->setVarById(game_var::stageFlag, 0);
    scores().setHiscoreInfo();
    EXPECT_EQ(scores().sidebarTotal(), UInt128{100000});
    EXPECT_EQ(replayManager->hiscoreTotal_, UInt128{100000});
    // The figure count is the number of decimal digits, and 10000 has five.
    EXPECT_EQ(scores().getSidebarSubtotalFigure(), 5u);  // stage best 10000
}

// ---- Lists from the score server ----------------------------------------------------

R listRecord(uint32_t score, int d, int t, uint32_t kind = 0, uint32_t states = 0) {
    R r = R::makeDefault(100);
    r.words[R::kScore] = score;
    // The type here counts from 0, unlike the one given to prepareRun. Kind 0 marks a whole-run
    // entry and kind 1 a stage entry, for which the replay list also reads the stage states.
    r.words[R::kTableCode] = static_cast<uint32_t>(t) | static_cast<uint32_t>(d) << 4 | kind << 8;
    r.words[R::kStageStates] = states;
    r.words[R::kPlayerId] = 7;
    return r;
}

TEST_F(ScoreDataTest, ARankingReplyStoresOnlyItsOwnRecords) {
    std::vector<R> buffer(100, R::makeDefault(100));
    for (int i = 0; i < 5; ++i) {
        buffer[static_cast<size_t>(i)] = listRecord(5000 - static_cast<uint32_t>(i), 0, 1);
    }
    scores().resetOnlineTables();
    scores().storeRankingList(buffer.data(), 5);
    // A second, shorter reply: the buffer still holds the first one's tail.
    buffer[0] = listRecord(9999, 0, 1);
    // Emptying the incoming tables drops the five records stored before. With a count of 1 the
    // store must then stop before buffer[1], which still holds 4999.
    scores().resetOnlineTables();
    scores().storeRankingList(buffer.data(), 1);
    scores().clearOnlineRanking();
    EXPECT_EQ(scoreOf(scores().onlineEntry(1, 0)), 9999u);
    EXPECT_EQ(scoreOf(scores().onlineEntry(1, 1)), 99000u);  // not 4999 of the old reply
    // Default records past the count do not land in table 0.
    EXPECT_EQ(scoreOf(scores().onlineEntry(0, 6)), 94000u);
    EXPECT_EQ(scores().onlineEntry(0, 6).words[R::kPlayerId], 0u);
}

TEST_F(ScoreDataTest, RankingRecordsOfAnUnknownTableAreDropped) {
    // Difficulty 5 gives index 25, past the last table. Type 5 with difficulty 0 gives index 5,
    // which exists, so the type needs a range check of its own.
    const R bad[] = {listRecord(1, 5, 0), listRecord(2, 0, 5)};
    scores().storeRankingList(bad, 2);
    scores().clearOnlineRanking();
    for (int k = 0; k < 25; ++k) {
        EXPECT_EQ(scoreOf(scores().onlineEntry(k, 0)), 100000u);
        EXPECT_EQ(scoreOf(scores().onlineEntry(k, 1)), 99000u);
    }
}

TEST_F(ScoreDataTest, IncomingRankingsShowOnlyAfterTheCommit) {
    const R one[] = {listRecord(4242, 3, 4)};
    scores().storeRankingList(one, 1);
    EXPECT_EQ(scoreOf(scores().onlineEntry(19, 0)), 100000u);
    // Raises the updated mark with a local run, so that the later 0 shows that the commit clears
    // it.
    prepareRun(5000);
    scores().updateScore();
    EXPECT_EQ(scores().scoreUpdated(), 1);
    scores().clearOnlineRanking();
    EXPECT_EQ(scoreOf(scores().onlineEntry(19, 0)), 4242u);
    EXPECT_EQ(scoreOf(scores().onlineEntry(19, 100)), 0u);
    EXPECT_EQ(scores().scoreUpdated(), 0);
}

TEST_F(ScoreDataTest, ReplayListEntriesGoToTheirTableOrStageKey) {
    // A record's index in the reply is also its position in the list it goes to, so 12 is looked
    // up at position 1 and 15 at position 4. A stage entry's key is 10 * stage + state.
    std::vector<R> records = {
        listRecord(11, 2, 1),                       // a whole-run entry of table 11
        listRecord(12, 0, 3, 1, 2u << 4),           // stage 3, state 2: key 31
        listRecord(13, 0, 3, 1, 0),                 // no stage: key 90, dropped
        listRecord(14, 0, 3, 1, 1u << 14),          // stage 8: key 80, not one of the twelve
        listRecord(15, 0, 3, 1, 1u),                // stage 1, state 1: key 10
    };
    R noId = listRecord(16, 0, 2);
    noId.words[R::kPlayerId] = 0;
    records.push_back(noId);
    scores().storeReplayList(records.data(), static_cast<int>(records.size()));
    EXPECT_EQ(scoreOf(scores().replayEntry(11, 0)), 100000u);  // not yet published
    scores().finishReplayList();

    EXPECT_EQ(scoreOf(scores().replayEntry(11, 0)), 11u);
    EXPECT_EQ(scoreOf(scores().categoryEntry(3, 31, 1)), 12u);
    EXPECT_EQ(scoreOf(scores().categoryEntry(3, 10, 4)), 15u);
    // Positions no record reached hold the blank records of the incoming list.
    EXPECT_EQ(scoreOf(scores().categoryEntry(3, 31, 2)), 0u);
    EXPECT_EQ(scoreOf(scores().categoryEntry(3, 90, 2)), 0u);  // no such list
    EXPECT_EQ(scoreOf(scores().replayEntry(2, 5)), 95000u);   // no player id: not stored
    EXPECT_EQ(scoreOf(scores().replayEntry(11, 100)), 0u);
}

TEST_F(ScoreDataTest, ReplayListPositionsOfOneHundredOrMoreAreNotStored) {
    // Whole-run records stand at even positions and stage records at odd ones, so the last
    // positions stored are 98 in the table and 99 in the stage list.
    std::vector<R> records(2500, listRecord(1, 0, 0, 1, 1u));
    for (size_t i = 0; i < records.size(); i += 2) {
        records[i] = listRecord(2, 0, 0);
    }
    scores().storeReplayList(records.data(), static_cast<int>(records.size()));
    scores().finishReplayList();
    EXPECT_EQ(scoreOf(scores().replayEntry(0, 98)), 2u);
    EXPECT_EQ(scoreOf(scores().replayEntry(0, 100)), 0u);
    EXPECT_EQ(scoreOf(scores().categoryEntry(0, 10, 99)), 1u);
    EXPECT_EQ(scoreOf(scores().categoryEntry(0, 10, 100)), 0u);
}

TEST_F(ScoreDataTest, TopScoresAreEntryZeroOfEachTable) {
    // Difficulty 4 and type 5 give 4 * 5 + 4 = 24, the last of the 25 tables.
    prepareRun(300000, 4, 5);
    scores().updateScore();
    std::array<R, 25> top;
    scores().collectTopScores(top);
    EXPECT_EQ(scoreOf(top[24]), 300000u);
    EXPECT_EQ(scoreOf(top[0]), 100000u);
    EXPECT_EQ(top[7].tableCode(), 16u + 2u);
}

}  // namespace

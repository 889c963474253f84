// The getters behind the score system variables, arguments in and out of
// range.

#include <functional>

#include "tests/progress/score_fixture.h"

namespace {

using R = ScoreRecord;
using M = ScoreDataManager;

// Name "AB" and six spaces, score 123456789, rate 200000005, date 20091102,
// time 1234, version 123, weapon 1, difficulty 1, type 2; stage 1 state 1
// (score 4321, rate 1, 3 misses), stage 2 not played, stage 3 state 2.
R sample() {
    // The argument is the version, which the getters split into 1, 2 and 3. The date is not set
    // below, so the default 20091102 remains.
    R r = R::makeDefault(123);
    // The first character sits in the upper half of the word: 0x0041 is "A" at index 0 and 0x0042
    // is "B" at index 1.
    r.words[R::kName] = 0x00410042;
    r.words[R::kScore] = 123456789;
    // The rate is split at eight decimal digits: 2 * 100000000 + 5 = 200000005, which has 9
    // figures and a 2 at position 8.
    r.words[R::kRateLow] = 5;
    r.words[R::kRateHigh] = 2;
    // Type in the low bits, difficulty from bit 4, weapon from bit 12. The online table follows as
    // 5 * difficulty + type, here 5 * 1 + 2 = 7.
    r.words[R::kTableCode] = 2u | 1u << 4 | 1u << 12;
    // Each stage takes two bits: stage 1 has bits 0 and 1, stage 2 has bits 2 and 3, and stage 3
    // starts at bit 4. The 2 shifted by 4 is therefore stage 3, and stage 2 stays 0.
    r.words[R::kStageStates] = 1u | 2u << 4;
    r.words[R::kTime] = 1234;
    r.words[R::kTotalFrames] = 4567;
    r.words[R::kDFrames] = 77;
    r.words[R::kPlaySeconds] = 99;
    r.words[R::kAverageFps100] = 5999;
    r.words[R::kPlayerId] = 42;
    // Rows are indexed by stage from 0, while the getters with an n argument count stages from 1,
    // so column 0 is read back as stage 1.
    r.row(0, 0) = 4321;
    r.row(7, 0) = 3;
    r.row(8, 0) = 1;
    r.row(0, 1) = 999;  // a stage of state 0 shows no digits
    return r;
}

// Loads the sample into the online ranking and into the replay list, then selects a replay table.
// The local tables keep their defaults, which is why the local getters are checked against 100000
// - 1000 * entry.
class ScoreGetterTest : public ScoreDataTest {
protected:
    void SetUp() override {
        ScoreDataTest::SetUp();
        const R one[] = {sample()};
        scores().storeRankingList(one, 1);
        // Runs after the ranking was stored, and the sample must still be readable in table 7
        // afterwards.
        scores().clearOnlineRanking();
        R row4 = sample();
        // Type 2 with row 4 gives table 5 * 4 + 2 = 22. The weapon bits are left at 0, unlike in
        // the sample.
        row4.words[R::kTableCode] = 2u | 4u << 4;
        // Gives stage 1 state 3, so this record cannot be mistaken for the sample, whose stage 1
        // has state 1.
        row4.words[R::kStageStates] = 3u;
        // A record keeps its list position as its entry number: the sample is entry 0 of table 7
        // and row4 is entry 1 of table 22. Entry 1 of table 7 and entry 0 of table 22 therefore
        // stay empty, and the tests rely on that.
        const R list[] = {sample(), row4};
        scores().storeReplayList(list, 2);
        scores().finishReplayList();
        scores().setOnlineReplay(2, 1, 0);
    }
};

// One row of the getter table. Results are widened to int64_t, so signed and unsigned getters of
// different widths fit the same column.
struct GetterCase {
    const char* name;
    std::function<int64_t(const M&)> read;
    int64_t expected;
};

// Digit positions count from the lowest digit, so 123456789 gives 9 at position 0 and 1 at
// position 8. A negative position reads as position 0, and one beyond the number gives 0. A full
// date out of range gives 20090801 instead of a year, and a bad character index gives a space
// (32).
TEST_F(ScoreGetterTest, EveryGetterReadsItsFieldAndGuardsItsArguments) {
    // Local entries run from 0 to 10: entry 10 holds 90000 and so has 5 figures, while entry 11
    // gives 0. Online entries run from 0 to 100. A stage of state 0 reports one figure with the
    // digit 0, whatever its row holds, so the stored 999 stays hidden.
    const GetterCase cases[] = {
        // Local tables (defaults: 100000 - 1000 e, dated 20091102).
        {"hiscore_yyyy e -1", [](const M& m) { return m.getHiscoreYyyy(-1, 0, 0); }, 20090801},
        {"hiscore_yyyy d 5", [](const M& m) { return m.getHiscoreYyyy(0, 5, 0); }, 20090801},
        {"hiscore_yyyy", [](const M& m) { return m.getHiscoreYyyy(0, 0, 0); }, 2009},
        {"hiscore_mmdd", [](const M& m) { return m.getHiscoreMmdd(0, 0, 0); }, 1102},
        {"hiscore_figure entry 10", [](const M& m) { return m.getHiscoreFigure(10, 0, 0); }, 5},
        {"hiscore_figure entry 11", [](const M& m) { return m.getHiscoreFigure(11, 0, 0); }, 0},
        {"hiscore_figure t -1", [](const M& m) { return m.getHiscoreFigure(0, 0, -1); }, 0},
        {"hiscore_numfignum p 5", [](const M& m) { return m.getHiscoreNumfignum(0, 0, 0, 5); }, 1},
        {"hiscore_numfignum p 4", [](const M& m) { return m.getHiscoreNumfignum(1, 0, 0, 3); }, 9},
        {"hiscore_weapon", [](const M& m) { return m.getHiscoreWeapon(0, 0, 0); }, 0},
        {"score_majorversion", [](const M& m) { return m.getScoreMajorversion(0, 0, 0); }, 1},
        {"hiscore_subscore_figure state 0",
         [](const M& m) { return m.getHiscoreSubscoreFigure(0, 0, 0, 1); }, 1},
        {"hiscore_subscore_numfignum state 0",
         [](const M& m) { return m.getHiscoreSubscoreNumfignum(0, 0, 0, 1, 0); }, 0},
        {"hiscore_eachstage n 9", [](const M& m) { return m.getHiscoreEachstage(0, 0, 0, 9); }, 0},
        // Online ranking table 7 (difficulty 1, type 2) holds the sample.
        {"online_yyyy d 5", [](const M& m) { return m.getOnlineHiscoreYyyy(0, 5, 2); }, 20090801},
        {"online_yyyy e 101", [](const M& m) { return m.getOnlineHiscoreYyyy(101, 1, 2); },
         20090801},
        {"online_yyyy e 100", [](const M& m) { return m.getOnlineHiscoreYyyy(100, 1, 2); }, 2009},
        {"online_figure", [](const M& m) { return m.getOnlineHiscoreFigure(0, 1, 2); }, 9},
        {"online_numfignum p 0", [](const M& m) { return m.getOnlineHiscoreNumfignum(0, 1, 2, 0); },
         9},
        {"online_numfignum p -3",
         [](const M& m) { return m.getOnlineHiscoreNumfignum(0, 1, 2, -3); }, 9},
        {"online_numfignum p 8", [](const M& m) { return m.getOnlineHiscoreNumfignum(0, 1, 2, 8); },
         1},
        {"online_numfignum p 40",
         [](const M& m) { return m.getOnlineHiscoreNumfignum(0, 1, 2, 40); }, 0},
        {"online_name 0", [](const M& m) { return m.getOnlineHiscoreName(0, 1, 2, 0); }, 65},
        {"online_name 1", [](const M& m) { return m.getOnlineHiscoreName(0, 1, 2, 1); }, 66},
        {"online_name 2", [](const M& m) { return m.getOnlineHiscoreName(0, 1, 2, 2); }, 32},
        {"online_name 7", [](const M& m) { return m.getOnlineHiscoreName(0, 1, 2, 7); }, 32},
        {"online_name 8", [](const M& m) { return m.getOnlineHiscoreName(0, 1, 2, 8); }, 32},
        {"online_name -1", [](const M& m) { return m.getOnlineHiscoreName(0, 1, 2, -1); }, 32},
        {"online_name e -1", [](const M& m) { return m.getOnlineHiscoreName(-1, 1, 2, 0); }, 0},
        {"online_mmdd", [](const M& m) { return m.getOnlineHiscoreMmdd(0, 1, 2); }, 1102},
        {"online_weapon", [](const M& m) { return m.getOnlineHiscoreWeapon(0, 1, 2); }, 1},
        {"online_major", [](const M& m) { return m.getOnlineMajorversion(0, 1, 2); }, 1},
        {"online_minor1", [](const M& m) { return m.getOnlineMinorversion1(0, 1, 2); }, 2},
        {"online_minor2", [](const M& m) { return m.getOnlineMinorversion2(0, 1, 2); }, 3},
        {"online_dframe", [](const M& m) { return m.getOnlineScoreDframe(0, 1, 2); }, 77},
        {"online_totalframe_figure",
         [](const M& m) { return m.getOnlineHiscoreTotalframeFigure(0, 1, 2); }, 4},
        {"online_totalframe_numfignum",
         [](const M& m) { return m.getOnlineHiscoreTotalframeNumfignum(0, 1, 2, 3); }, 4},
        {"online_eachstage 3", [](const M& m) { return m.getOnlineHiscoreEachstage(0, 1, 2, 3); },
         2},
        {"online_subscore_figure 1",
         [](const M& m) { return m.getOnlineHiscoreSubscoreFigure(0, 1, 2, 1); }, 4},
        {"online_subscore_figure 2 (state 0)",
         [](const M& m) { return m.getOnlineHiscoreSubscoreFigure(0, 1, 2, 2); }, 1},
        {"online_subscore_numfignum 2 (state 0)",
         [](const M& m) { return m.getOnlineHiscoreSubscoreNumfignum(0, 1, 2, 2, 0); }, 0},
        {"online_subscore_numfignum 1 p 3",
         [](const M& m) { return m.getOnlineHiscoreSubscoreNumfignum(0, 1, 2, 1, 3); }, 4},
        {"online_subscore_figure n 0",
         [](const M& m) { return m.getOnlineHiscoreSubscoreFigure(0, 1, 2, 0); }, 0},
        {"online_stagerate_figure",
         [](const M& m) { return m.getOnlineHiscorestagerateFigure(0, 1, 2, 1); }, 1},
        {"online_stage_misscount",
         [](const M& m) { return m.getOnlineHiscorestageMisscount(0, 1, 2, 1); }, 3},
        {"online_times hhmm", [](const M& m) { return m.onlineRecordTimes(1, 2, 0).hhmm; }, 1234},
        {"online count", [](const M& m) { return m.onlineRecordCount(1, 2); }, 101},
        {"online count d 5", [](const M& m) { return m.onlineRecordCount(5, 2); }, 0},
        // Replay list: column 2, row 1, mode 0 selects replay table 7.
        {"replay_hhmm", [](const M& m) { return m.getOnlineReplayHhmm(0); }, 1234},
        {"replay_year", [](const M& m) { return m.getOnlineReplayYear(0); }, 2009},
        {"replay_month", [](const M& m) { return m.getOnlineReplayMonth(0); }, 11},
        {"replay_day", [](const M& m) { return m.getOnlineReplayDay(0); }, 2},
        {"replay_day of an entry without id", [](const M& m) { return m.getOnlineReplayDay(1); },
         0},
        {"replay_id", [](const M& m) { return m.getOnlineReplayId(0); }, 0},
        {"replay_valid", [](const M& m) { return m.getValidOnlineReplay(0); }, 1},
        {"replay_valid e 101", [](const M& m) { return m.getValidOnlineReplay(101); }, 0},
        {"replay_name 0", [](const M& m) { return m.getOnlineReplayName(0, 0); }, 65},
        {"replay_name 5", [](const M& m) { return m.getOnlineReplayName(0, 5); }, 32},
        {"replay_name k 8", [](const M& m) { return m.getOnlineReplayName(0, 8); }, 32},
        {"replay_name e -1", [](const M& m) { return m.getOnlineReplayName(-1, 0); }, 32},
        {"replay_score", [](const M& m) { return m.getOnlineReplayScore(0); }, 123456789},
        {"replay_score_figure", [](const M& m) { return m.getOnlineReplayScoreFigure(0); }, 9},
        {"replay_ratefigure", [](const M& m) { return m.getOnlineReplayRatefigure(0); }, 9},
        {"replay_ratenumfignum", [](const M& m) { return m.getOnlineReplayRatenumfignum(0, 8); },
         2},
        {"replay_weapon", [](const M& m) { return m.getOnlineReplayWeapon(0); }, 1},
        {"replay_real_difficulty", [](const M& m) { return m.getOnlineReplayRealDifficulty(0); },
         1},
        {"replay_vellis", [](const M& m) { return m.getOnlineReplayVellis(0); }, 2},
        {"replay_difficulty mode 0", [](const M& m) { return m.getOnlineReplayDifficulty(0); }, 1},
        {"replay_minor1", [](const M& m) { return m.getOnlineReplayMinorversion1(0); }, 2},
        {"replay_stagescore s 0", [](const M& m) { return m.getOnlineReplayStagescore(0, 0); },
         4321},
        {"replay_stagescore s 8", [](const M& m) { return m.getOnlineReplayStagescore(0, 8); }, 0},
        {"replay_stagemisscount", [](const M& m) { return m.getOnlineReplayStagemisscount(0, 1); },
         3},
        {"replay_eachstage", [](const M& m) { return m.getOnlineReplayEachstage(0, 3); }, 2},
        {"replay_maxstage (key 1: stage 0)", [](const M& m) { return m.getOnlineReplayMaxstage(0); },
         0},
        {"replay_dframe", [](const M& m) { return m.getOnlineReplayDframe(0); }, 77},
        {"replay_totaltime", [](const M& m) { return m.getOnlineReplayTotaltime(0); }, 99},
        {"replay_avgfps100", [](const M& m) { return m.getOnlineReplayAvgfps100(0); }, 5999},
        {"replay_totalframe_numfignum",
         [](const M& m) { return m.getOnlineReplayTotalframeNumfignum(0, 0); }, 7},
    };
    for (const GetterCase& c : cases) {
        // EXPECT lets the loop go on after a mismatch, and the name tells which row failed.
        EXPECT_EQ(c.read(scores()), c.expected) << c.name;
    }
}

// In this mode some getters read table 22 while others stay with table 7 of the selected row 1.
// The two records differ in state, weapon and position, so each result shows which table was read.
TEST_F(ScoreGetterTest, ModeOneWithoutStageKeyReadsTheTableOfRowFour) {
    scores().setOnlineReplay(2, 1, 1);
    scores().setOnlineReplayStage(0);
    EXPECT_EQ(scores().getOnlineReplayEachstage(1, 1), 3u);  // entry 1 of table 22
    // Entry 0 of table 22 is empty. Table 7 would have given state 1 here.
    EXPECT_EQ(scores().getOnlineReplayEachstage(0, 1), 0u);
    EXPECT_EQ(scores().getOnlineReplayDifficulty(0), 1u);    // entry of row 1: its own bits
    // The sample in table 7 has weapon 1, so 0 shows that this getter follows row 4.
    EXPECT_EQ(scores().getOnlineReplayWeapon(0), 0);
    EXPECT_EQ(scores().getOnlineReplayScore(0), 123456789u);  // other getters: row 1
}

// No list exists under key 33. The getters must then answer as for an empty entry: not valid, a
// space as the name character, and a score of 0.
TEST_F(ScoreGetterTest, AMissingStageKeyReadsAsAnEmptyList) {
    scores().setOnlineReplay(2, 1, 1);
    scores().setOnlineReplayStage(33);
    EXPECT_EQ(scores().getValidOnlineReplay(0), 0);
    EXPECT_EQ(scores().getOnlineReplayName(0, 0), 32);
    EXPECT_EQ(scores().categoryEntry(2, 33, 0).words[R::kScore], 0u);
}

// Checks the choice between the stored high score and the running score, changing one condition at
// a time. The number of figures tells which was used: 7 for the running 1234567, 6 for the stored
// total and 5 for the stored subtotal.
TEST_F(ScoreGetterTest, TheSidebarShowsAGreaterCurrentScoreUnlessPlayingBackOrRestarted) {
    prepareRun(0, 0, 1);
    gameInfo->setVarById(game_var::stageNum, 1);
    scores().setHiscoreInfo();  // total 100000, subtotal 10000
    gameInfo2->score_ = UInt128{1234567};
    EXPECT_EQ(scores().getSidebarTotalFigure(), 7u);
    EXPECT_EQ(scores().getSidebarTotalNumfignum(6), 1u);
    // The subtotal of 10000 is replaced as well: its lowest digit would be 0, while 1234567 ends
    // in 7.
    EXPECT_EQ(scores().getSidebarSubtotalNumfignum(0), 7u);
    replayManager->mode_ = NewReplayManager::kModePlayback;
    EXPECT_EQ(scores().getSidebarTotalFigure(), 6u);
    // Playback is ended first, so that the restart flag alone has to bring back the stored value.
    replayManager->mode_ = NewReplayManager::kModeRecord;
    replayManager->restarted_ = 1;
    EXPECT_EQ(scores().getSidebarSubtotalFigure(), 5u);
    // With the flag cleared, only the smaller running score of 5 is left as a reason to show the
    // stored 100000, whose digit at position 5 is 1.
    replayManager->restarted_ = 0;
    gameInfo2->score_ = UInt128{5};
    EXPECT_EQ(scores().getSidebarTotalNumfignum(5), 1u);
}

TEST_F(ScoreGetterTest, OwnRanksAreReadByGrid) {
    std::array<int32_t, 25> ranks{};
    // The 25 ranks form a grid of 5 by 5 with the first argument as the row, so (3, 4) is index
    // 19.
    ranks[5 * 3 + 4] = 17;
    scores().setOwnRanks(ranks);
    EXPECT_EQ(scores().ownRank(3, 4), 17u);
    // Row 5 would be index 25, one past the end of the array, so the getter has to return 0
    // instead of reading it.
    EXPECT_EQ(scores().ownRank(5, 0), 0u);
}

}  // namespace

/*
 * Checks the game-wide state object through the values it clamps, packs, counts and hands to other
 * parts of the game. Tests set inputs by name with setVar or directly on public fields, call one
 * operation, then read the result back through a getter or the raw field, which shows where a
 * limit is applied on reading and where on storing. The system settings, frame number, replay and
 * score data are shared with the state object, so changing them alters what later calls return.
 * The last test reads from a second thread while the main one writes.
 */
#include "Src/runtime/game_info.h"

#include <atomic>
#include <sstream>
#include <thread>

#include "Src/runtime/game_var_names.h"
#include "tests/runtime/game_state_fixture.h"

namespace {

class GameInfoTest : public GameStateTest {
protected:
    // The base fixture is set up before startUp, so each test body begins on a started state.
    void SetUp() override {
        GameStateTest::SetUp();
        startUp();
    }
    // Reads the gameInfo pointer afresh at each call, so no test holds on to an object of its own.
    GameInfo& g() { return *gameInfo; }
};

TEST_F(GameInfoTest, ScoreAddsContinuesExceptForSysType3) {
    g().addScore(1230);
    g().setVar("continuenum", 3);
    // Continues are added when the score is read, not stored in it: 1230 + 3 = 1233. That is why
    // switching to type 3 below gives 1230 back with nothing subtracted.
    EXPECT_EQ(g().getScore(), 1233);
    systemInfo->sysType_ = 3;
    EXPECT_EQ(g().getScore(), 1230);
    // The damage pass's points also reach the 128-bit score.
    EXPECT_EQ(gameInfo2->score_, UInt128(1230));
}

TEST_F(GameInfoTest, DiffScoreAndHiScore2) {
    g().addScore(100);
    g().setVar("targetscore", 1500);
    EXPECT_EQ(g().getDiffScore(), 1400);
    EXPECT_EQ(g().getDiffScoreFigure(), 4);
    // A target already passed (50 - 100) reads as 0, not as a negative difference, and 0 still
    // counts as one digit.
    g().setVar("targetscore", 50);
    EXPECT_EQ(g().getDiffScore(), 0);
    EXPECT_EQ(g().getDiffScoreFigure(), 1);

    // The default ranking entries score 0, so the current score wins; an
    // out-of-range type reads the stored score as 0 too.
    g().setVar("difficulty", 1);
    g().setVar("vellistype", 2);
    EXPECT_EQ(g().getHiScore2(), 100);
    // Difficulty 1 and vellistype 2 (k = 1) select list 1 × 5 + 1 = 6. Its stored 5000 now beats
    // the current score of 100.
    g().rankingTables().mutableListA(1 * 5 + 1)[0].words[RankingRecord::kScore] = 5000;
    EXPECT_EQ(g().getHiScore2(), 5000);
    EXPECT_EQ(g().getHiScore2Figure(), 4);
    g().setVar("vellistype", 0);  // k = -1
    EXPECT_EQ(g().getHiScore2(), 100);
}

TEST_F(GameInfoTest, PRateClampsAndMissHold) {
    struct Case {
        int32_t set;
        int32_t stored;
    };
    // The stored rate stays within 0 to 1000000, both ends included; the pairs sit on and just
    // beyond each end.
    const Case cases[] = {
        {-5, 0},       {0, 0}, {1, 1}, {1000000, 1000000}, {1000001, 1000000}, {2000000, 1000000},
        {INT32_MIN, 0}};
    for (const Case& c : cases) {
        g().setPRate(c.set);
        EXPECT_EQ(g().prate_, c.stored) << c.set;
    }
    g().setPRate(999990);
    // 999990 + 100 would be 1000090, so adding is held to the same upper limit as setting.
    g().addPRate(100);
    EXPECT_EQ(g().prate_, 1000000);
    g().addPRate(INT32_MAX);  // no wrap into the negatives
    EXPECT_EQ(g().prate_, 1000000);

    fakeFrameNumber() = 100;
    // While this frame number lies ahead of the current one, both adding and setting force the
    // rate to 0, even from the 1000000 stored above.
    g().setVar("missabszeroframe", 101);
    g().addPRate(5000);
    EXPECT_EQ(g().prate_, 0);
    g().setPRate(300000);
    EXPECT_EQ(g().prate_, 0);
    // The comparison is strict: at frame 101 the hold set for 101 is already over.
    fakeFrameNumber() = 101;  // no longer in the future
    g().setPRate(300000);
    EXPECT_EQ(g().prate_, 300000);
}

TEST_F(GameInfoTest, SpiritCapsAboveOnly) {
    g().addSpirit(50000);
    EXPECT_EQ(g().spirit_, 20000);
    // The stored value may go below 0 (20000 - 40000 = -20000); only getSpirit raises it to 0, so
    // the digit count is that of 0.
    g().addSpirit(-40000);
    EXPECT_EQ(g().spirit_, -20000);
    EXPECT_EQ(g().getSpirit(), 0);
    EXPECT_EQ(g().getSpiritFigure(), 1);
    g().addSpirit(INT32_MIN);
    g().addSpirit(INT32_MIN);  // stays at the bottom instead of wrapping
    EXPECT_EQ(g().spirit_, INT32_MIN);
}

TEST_F(GameInfoTest, VellisRate) {
    EXPECT_DOUBLE_EQ(g().getVellisRate(), 100.0);
    g().rateCounterA_ = 1;  // "resetvellisrate"
    g().rateCounterB_ = 0;
    EXPECT_DOUBLE_EQ(g().getVellisRate(), 100.0);
    g().rateCounterA_ = 1;
    g().rateCounterB_ = 2;
    // The rate is A's share of both counters in percent: 1 / (1 + 2) gives 33.3, whose whole part
    // has two digits.
    EXPECT_DOUBLE_EQ(g().getVellisRate(), 100.0 / 3.0);
    EXPECT_EQ(g().getVellisRateFigure(), 2);
}

TEST_F(GameInfoTest, MPointAndPauseRequest) {
    g().setMPoint(-3);
    EXPECT_EQ(g().mpoint_, 0.0);
    g().setMPoint(5000);
    // Points are held between 0 and 1200, so -3 was stored as 0 and 5000 becomes 1200.
    EXPECT_EQ(g().mpoint_, 1200.0);
    g().requestPauseChange(0);
    EXPECT_EQ(g().pauseToggleRequested_, 0);
    // A request only raises a flag. The pause itself changes in applyPauseToggle, which also
    // clears the flag, so one request toggles once.
    g().requestPauseChange(1);
    EXPECT_EQ(g().pauseToggleRequested_, 1);
    g().applyPauseToggle();
    EXPECT_EQ(g().paused_, 1);
    EXPECT_EQ(g().pauseToggleRequested_, 0);
    g().applyPauseToggle();  // no request: no change
    EXPECT_EQ(g().paused_, 1);
}

TEST_F(GameInfoTest, SupportFrames) {
    // The maximum comes first because both setting and incrementing are capped by it: from 2, two
    // increments stop at 3.
    g().setVar("maxspframe", 3);
    g().setSpFrame(2);
    EXPECT_EQ(g().getSpFrame(), 2);
    g().incSpFrame();
    g().incSpFrame();
    EXPECT_EQ(g().getSpFrame(), 3);
    g().setSpFrame(10);
    EXPECT_EQ(g().getSpFrame(), 3);
    g().setSpMissFlag();
    EXPECT_EQ(g().getSpMissFlag(), 1);
    g().setVar("spflag", 1);
    g().clearSpFlag();
    EXPECT_EQ(g().getSpFlag(), 0);
}

TEST_F(GameInfoTest, FrameStepCountsThePlayerType) {
    g().countPlayFrame();
    g().setVar("_player_type", 1);
    g().countPlayFrame();
    g().countPlayFrame();
    // The player type picks which counter a frame goes to: one frame before the type became 1, two
    // after. getVellisRate works from these same counters.
    EXPECT_EQ(g().rateCounterA_, 1);
    EXPECT_EQ(g().rateCounterB_, 2);
}

TEST_F(GameInfoTest, PRateDecaysOnlyInPlayWithDecayOn) {
    g().setPRate(1000);
    g().setVar("absdecval", 30.9);
    g().decayPRate();
    EXPECT_EQ(g().prate_, 1000);
    // Being in play is not enough; the decay switch must be on as well before a call lowers the
    // rate.
    g().inPlay_ = 1;
    g().decayPRate();
    EXPECT_EQ(g().prate_, 1000);
    g().pRateDecay_ = 1;
    g().decayPRate();
    EXPECT_EQ(g().prate_, 970);  // -30.9 truncates to -30
}

TEST_F(GameInfoTest, SupporterFrameCountsOnlyWithoutTheFlag) {
    g().setVar("maxspframe", 100);
    g().setSpFrame(0);
    g().stepSupporterFrame();
    g().setVar("spflag", 1);
    // With spflag set this step counts nothing, so only the first one shows in the total of 1.
    g().stepSupporterFrame();
    EXPECT_EQ(g().getSpFrame(), 1);
}

// ---- Names --------------------------------------------------------------------

TEST_F(GameInfoTest, NamePacking) {
    FakeScoreData& scoreData = scoreData_;
    gameStateServices.scoreData = &scoreData;
    EXPECT_EQ(g().getMyNameLength(), 0);
    // Each word packs two 16-bit characters, the even index in the high half, and an empty name is
    // filled with blanks (0x20). Writing A and B therefore turns word 0 into 0x00410042.
    EXPECT_EQ(g().tmpName()[0], 0x00200020u);
    g().setTmpNameChar('A', 0);
    g().setTmpNameChar('B', 1);
    EXPECT_EQ(g().tmpName()[0], 0x00410042u);
    EXPECT_EQ(g().getTmpNameLength(), 2);
    EXPECT_EQ(g().getTmpNameChar(1), 'B');
    EXPECT_EQ(g().getTmpNameChar(5), 32);
    EXPECT_EQ(scoreData.nameChanges_, 2);

    g().setTmpNameChar(0x3042, 1);  // only the low half of word 0
    EXPECT_EQ(g().tmpName()[0], 0x00413042u);

    // Inner blanks count; trailing 0s and blanks do not.
    g().setTmpNameChar('C', 4);
    // The length runs to the last character that is not blank: C at index 4 gives 5, although
    // indexes 2 and 3 are blank.
    EXPECT_EQ(g().getTmpNameLength(), 5);
    g().setTmpNameChar(0, 4);
    EXPECT_EQ(g().getTmpNameLength(), 2);

    // Indexes past 7 land in word 3 (the game's upper limit); negative ones
    // write nothing and read 0.
    g().setTmpNameChar('Z', 9);
    EXPECT_EQ(g().tmpName()[3] & 0xFFFFu, static_cast<uint32_t>('Z'));
    EXPECT_EQ(g().getTmpNameLength(), 8);
    const auto before = g().tmpName();
    g().setTmpNameChar('X', -1);
    g().setTmpNameChar('X', INT32_MIN);
    EXPECT_EQ(g().tmpName(), before);
    // One change is reported for each write that lands: A, B, 0x3042, C, the 0 and Z make 6. The
    // two negative indexes report none.
    EXPECT_EQ(scoreData.nameChanges_, 6);
    EXPECT_EQ(g().getTmpNameChar(-1), 0);

    // Committing copies the edited name to the player's name and to what the score server sees;
    // createTmpName copies the other way, to start a new edit.
    g().commitMyName();
    EXPECT_EQ(g().myName(), g().tmpName());
    EXPECT_EQ(g().snapshotForScoreServer().playerName, g().tmpName());
    g().createTmpName();
    EXPECT_EQ(g().tmpName(), g().myName());
}

// ---- Flags, collections, stages, endings ---------------------------------------

TEST_F(GameInfoTest, CommitGameFlagsOrsValueBits) {
    g().setVar("vellistype", 4);
    g().setGameFlag(7, 3);
    g().commitGameFlags();
    // A value v is saved as bit v - 1, so 3 gives 0b100. Committing 1 afterwards adds bit 0 and
    // keeps the earlier one: 0b101.
    EXPECT_EQ(g().getSavedGameFlag(7), 0b100);
    g().setGameFlag(7, 1);
    g().commitGameFlags();
    EXPECT_EQ(g().getSavedGameFlag(7), 0b101);
    // Values without a bit (0, negative, above 32) are not committed.
    g().setGameFlag(8, 0);
    g().setGameFlag(9, -2);
    g().setGameFlag(10, 33);
    g().commitGameFlags();
    EXPECT_EQ(g().getSavedGameFlag(8), 0);
    EXPECT_EQ(g().getSavedGameFlag(9), 0);
    EXPECT_EQ(g().getSavedGameFlag(10), 0);
    // Other types keep their own tables; the OR over all of them.
    g().setVar("vellistype", 9);
    EXPECT_EQ(g().getSavedGameFlag(7), 0);
    g().setGameFlag(7, 2);
    g().commitGameFlags();
    EXPECT_EQ(g().getSavedGameFlag(7), 0b10);
    // Type 4 saved 0b101 and type 9 saved 0b10, which together give 0b111.
    EXPECT_EQ(g().getAllGameFlag(7), 0b111);
}

TEST_F(GameInfoTest, GameFlagTableFollowsTheReplayState) {
    FakeReplay& replay = replay_;
    gameStateServices.replay = &replay;
    g().setGameFlag(3, 9);
    // An active replay switches reads and writes to a separate table, so the 4 written during it
    // leaves the 9 of normal play untouched.
    replay.active_ = true;
    EXPECT_EQ(g().getGameFlag(3), 0);
    g().setGameFlag(3, 4);
    EXPECT_EQ(g().getGameFlag(3), 4);
    replay.active_ = false;
    EXPECT_EQ(g().getGameFlag(3), 9);
    EXPECT_EQ(g().getGameFlag(5000), 0);
    g().clearGameFlags();
    EXPECT_EQ(g().getGameFlag(3), 0);
}

TEST_F(GameInfoTest, CollectionsCarryTheMachineId) {
    g().readMachineId(std::array<uint8_t, 6>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    g().setCollection(12, 1);
    g().setCollection(3, 2);
    EXPECT_EQ(g().getCollection(12), 1);
    const ScoreServerSnapshot snap = g().snapshotForScoreServer();
    ASSERT_EQ(snap.collection.size(), 128u);
    // The snapshot lists all 128 collections as pairs of number and value, each at the position of
    // its number.
    EXPECT_EQ(snap.collection[3], std::make_pair(3, 2));
    EXPECT_EQ(snap.collection[12], std::make_pair(12, 1));
    g().reset();
    EXPECT_EQ(g().getCollection(12), 0);
}

TEST_F(GameInfoTest, ReachedStages) {
    auto& table1 = g().reachedStageTable(1);
    auto& table2 = g().reachedStageTable(2);
    // Each stage takes four bits, stage 1 lowest, so stage 3 begins at bit (3 - 1) × 4 = 8.
    table1[24] = 0x4u << 8;                        // stage 3, bit 2, at [4 × 5 + 4]
    table2[6] = 0x1u;                              // stage 1, bit 0, at [1 × 5 + 1]
    EXPECT_EQ(g().isStageReached(7, 9, 3, 2), 1);  // indexes clamped to 4
    EXPECT_EQ(g().isStageReached1(4, 4, 3, 2), 1);
    EXPECT_EQ(g().isStageReached2(4, 4, 3, 2), 0);
    // Found in table 2: isStageReached looks in both tables, while the variants ending in 1 and 2
    // look in one each.
    EXPECT_EQ(g().isStageReached(1, 1, 1, 0), 1);
    EXPECT_EQ(g().isStageReached(1, 1, 1, 1), 0);
    // The arguments are the other way round here, bit first and then stage, and every entry of
    // table 1 is searched.
    EXPECT_EQ(g().isStageReachedAll(2, 3), 1);
    EXPECT_EQ(g().isStageReachedAll(0, 1), 0);  // table 2 is not searched
    // Out of range on the low side, or outside the nibbles: 0.
    EXPECT_EQ(g().isStageReached(-1, 4, 3, 2), 0);
    EXPECT_EQ(g().isStageReached(4, -7, 3, 2), 0);
    EXPECT_EQ(g().isStageReached(4, 4, 0, 2), 0);
    EXPECT_EQ(g().isStageReached(4, 4, 9, 0), 0);
    EXPECT_EQ(g().isStageReached(4, 4, 3, 4), 0);
    EXPECT_EQ(g().isStageReachedAll(-1, 3), 0);
    EXPECT_EQ(g().getMaxScoreStage(), 0u);

    systemInfo->allStage_ = 1;
    // With allStage_ on, a stage reads as reached although no bit was set for it.
    EXPECT_EQ(g().isStageReached(0, 0, 8, 3), 1);
    EXPECT_EQ(g().isStageReachedAll(0, 1), 1);
}

TEST_F(GameInfoTest, EndingFlags) {
    g().setEndingFlag(40);
    EXPECT_EQ(g().getEndingFlag(40), 1);
    // 8 and 40 lie 32 apart, so an index wrapped at 32 bits would show up here.
    EXPECT_EQ(g().getEndingFlag(8), 0);
    EXPECT_EQ(g().getEndingFlag(41), 0);
    g().setEndingFlag(-1);
    g().setEndingFlag(256);
    g().setEndingFlag(INT32_MIN);
    // Numbers outside 0 to 255 must not spill into a valid flag, so the whole range is checked
    // after the bad writes.
    for (int n = 0; n < 256; ++n) {
        EXPECT_EQ(g().getEndingFlag(n), n == 40 ? 1 : 0) << n;
    }
    EXPECT_EQ(g().getEndingFlag(-1), 0);
    EXPECT_EQ(g().getEndingFlag(256), 0);
    systemInfo->allStage_ = 1;
    EXPECT_EQ(g().getEndingFlag(3), 1);
}

TEST_F(GameInfoTest, LocksAndSceneSwitch) {
    g().setLock(4);
    EXPECT_TRUE(g().isLocked(4));
    g().releaseLock(4);
    EXPECT_FALSE(g().isLocked(4));
    EXPECT_FALSE(g().isLocked(99));
    g().setLock(5);

    // Each field is moved away from the value expected after the switch, so that a reset that does
    // nothing would fail.
    g().paused_ = 1;
    g().pauseEnabled_ = 0;
    g().cutinMode_ = 2;
    g().reconfigState_ = 2;
    g().gameOver_ = 1;
    g().damagePassesEnabled_ = 0;
    g().setGlobalVar("blurpower", 3.0);
    g().resetForSceneSwitch();
    EXPECT_EQ(g().pauseEnabled_, 1);
    EXPECT_EQ(g().cutinMode_, 0);
    // The game was paused, so the switch raises a toggle request; the pause ends when
    // applyPauseToggle next runs.
    EXPECT_EQ(g().pauseToggleRequested_, 1);
    EXPECT_EQ(g().reconfigState_, 1);
    EXPECT_EQ(g().gameOver_, 0);
    EXPECT_EQ(g().damagePassesEnabled_, 1);
    EXPECT_EQ(g().getGlobalVar("blurpower"), 0.0);
    EXPECT_FALSE(g().isLocked(5));
}

// A lost play leaves "tension" below 0; the scene switch that ends its game
// over ends that too, so the next scene's player is not taken by the miss
// check. A tension of 0 or more is the scene's own and stays.
TEST_F(GameInfoTest, SceneSwitchEndsALostPlaysNegativeTension) {
    const struct {
        // -0.5 shows that the sign is tested without truncating first, and 0.5 that a small
        // positive tension is kept.
        double before;
        double after;
    } cases[] = {{-2.0, 0.0}, {-0.5, 0.0}, {0.0, 0.0}, {0.5, 0.5}, {6.0, 6.0}};
    for (const auto& c : cases) {
        g().gameOver_ = 1;
        g().setVar("tension", c.before);
        g().resetForSceneSwitch();
        EXPECT_EQ(g().getVar("tension"), c.after) << c.before;
        EXPECT_EQ(g().gameOver_, 0);
    }
}

TEST_F(GameInfoTest, ReadTextSets) {
    g().addReadText(12);
    EXPECT_TRUE(g().isTextRead(12));
    EXPECT_FALSE(g().isTextFixed(12));
    // Fixing takes in the texts read so far; 13, added afterwards, counts as read but not as
    // fixed.
    g().fixReadText();
    g().addReadText(13);
    EXPECT_TRUE(g().isTextFixed(12));
    EXPECT_FALSE(g().isTextFixed(13));
}

TEST_F(GameInfoTest, MaxStageUpdateSwitch) {
    g().setVar("stagenum", 4);
    g().setMaxStageUpdate(1);  // already on: nothing
    EXPECT_EQ(g().getVar("stagenum"), 4.0);
    g().setMaxStageUpdate(0);
    // Only the change from off to on resets stagenum and stageflag to -1. Repeating 1 below leaves
    // the new 2 alone.
    g().setMaxStageUpdate(1);
    EXPECT_EQ(g().getVar("stagenum"), -1.0);
    EXPECT_EQ(g().getVar("stageflag"), -1.0);
    g().setVar("stagenum", 2);
    g().setMaxStageUpdate(1);
    EXPECT_EQ(g().getVar("stagenum"), 2.0);
}

TEST_F(GameInfoTest, MachineIdFromTheAdapterAddress) {
    g().readMachineId(std::nullopt);
    EXPECT_EQ(g().machineId(), (std::array<uint32_t, 2>{0, 0}));
    g().readMachineId(std::array<uint8_t, 6>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    // The six bytes are packed lowest byte first: four fill the first word and the last two the
    // low half of the second.
    EXPECT_EQ(g().machineId(), (std::array<uint32_t, 2>{0x44332211u, 0x6655u}));
}

TEST_F(GameInfoTest, PlayedTracksAndNumbers) {
    const NameId track = NameId::intern("bgm01.wav.raw");
    EXPECT_FALSE(g().isTrackPlayed(track));
    g().notePlayedTrack(track);
    EXPECT_TRUE(g().isTrackPlayed(track));
    EXPECT_EQ(g().getNumber(3), 0.0);
}

// The score-server thread takes snapshots while the main thread renames the
// player: every snapshot holds one whole name, never half of two.
TEST_F(GameInfoTest, ScoreServerSnapshotIsNeverTorn) {
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread server([&] {
        while (!done.load()) {
            const ScoreServerSnapshot snap = gameInfo->snapshotForScoreServer();
            // Every round writes one letter into all eight characters, so the words of a whole
            // name are equal, as are those of the blank name at the start. Two differing words
            // mean a mix of two names.
            const uint32_t first = snap.playerName[0];
            for (uint32_t word : snap.playerName) {
                if (word != first) {
                    torn.fetch_add(1);
                }
            }
            std::this_thread::yield();
        }
    });
    for (uint16_t round = 0; round < 1000; ++round) {
        // The letter changes every round, so a mix of two consecutive names cannot pass as whole.
        const uint16_t c = static_cast<uint16_t>(0x41 + round % 26);
        for (int i = 0; i < 8; ++i) {
            g().setTmpNameChar(c, i);
        }
        g().commitMyName();
        g().setCollection(round % 128, round);
    }
    // The flag must be set before the join, or the reading loop would never end. The count is
    // checked only once that thread has finished.
    done = true;
    server.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace

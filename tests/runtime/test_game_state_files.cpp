// textread.dat, the machine-id bytes of score.dat, and the round trip through
// the start-up and shutdown sequence of the application shell.

#include "Src/runtime/read_text_set.h"
#include "Src/runtime/score_file.h"
#include "tests/runtime/game_state_fixture.h"

namespace {

// Logged when textread.dat is rejected; the tests below look for it after bad files and for its
// absence after good or missing ones.
const std::string kChecksumMessage = "既読データのチェックサムが一致しません";

const std::vector<uint8_t> kFiveAnd300 = {
    0xBA, 0xE6, 0xAE, 0x3C,  // CRC-32 of the two bytes 05 00 only
    0x02, 0x00, 0x00, 0x00,  // n = 2
    0x05, 0x00, 0x00, 0x00,  // 5
    0x2C, 0x01, 0x00, 0x00,  // 300
};

TEST(ReadTextFile, EncodesTheExactBytes) {
    // The CRC-32 of no bytes is 0 and n is 0, so an empty set is eight zero bytes.
    EXPECT_EQ(encodeReadText({}), std::vector<uint8_t>(8, 0));
    // The ids are given as 300, 5 but stored in ascending order, the order in which the set walks
    // them.
    EXPECT_EQ(encodeReadText({300, 5}), kFiveAnd300);
    EXPECT_EQ(decodeReadText(kFiveAnd300), (std::set<int32_t>{5, 300}));
    // An empty set is a successful result and differs from the false result of a rejected file.
    EXPECT_EQ(decodeReadText(std::vector<uint8_t>(8, 0)), std::set<int32_t>{});
}

TEST(ReadTextFile, TheCheckCoversOnlyNBytes) {
    // With n = 2 the check spans bytes 8 and 9, n bytes and not n ids of four bytes. A flip in
    // byte 8 is caught; one in byte 12 turns 0x2C into 0x2D, so 300 is read as 301.
    std::vector<uint8_t> byte8 = kFiveAnd300;
    byte8[8] ^= 0x01;
    EXPECT_FALSE(decodeReadText(byte8));

    std::vector<uint8_t> byte12 = kFiveAnd300;
    byte12[12] ^= 0x01;  // inside the second id: not covered
    EXPECT_EQ(decodeReadText(byte12), (std::set<int32_t>{5, 301}));
}

TEST(ReadTextFile, ShortOrLyingFilesAreRejected) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> truncated(kFiveAnd300.begin(), kFiveAnd300.end() - 1);
    std::vector<uint8_t> lying = kFiveAnd300;
    // The size 8 + 4n, worked out in 32 bits, would wrap to 4 for this n and pass a length check,
    // so the comparison has to hold without overflow.
    lying[4] = 0xFF;
    lying[5] = 0xFF;
    lying[6] = 0xFF;
    lying[7] = 0xFF;  // n = 2^32 - 1
    std::vector<uint8_t> lying2 = kFiveAnd300;
    // Three ids need 8 + 12 = 20 bytes and the file has 16.
    lying2[4] = 3;
    const Case cases[] = {
        {"empty", {}},         {"header cut", {0, 0, 0, 0, 0, 0, 0}}, {"last id cut", truncated},
        {"huge count", lying}, {"one id too many", lying2},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(decodeReadText(c.bytes)) << c.what;
    }
}

TEST(ReadTextFile, BytesAfterTheIdsAreIgnored) {
    std::vector<uint8_t> longer = kFiveAnd300;
    longer.insert(longer.end(), {9, 9, 9, 9, 9});
    EXPECT_EQ(decodeReadText(longer), (std::set<int32_t>{5, 300}));
}

TEST(ReadTextFile, NegativeIdsKeepTheirBitPattern) {
    // -7 has its top bit set and must survive the trip through four unsigned bytes.
    const std::set<int32_t> ids{-7, 0, INT32_MAX};
    EXPECT_EQ(decodeReadText(encodeReadText(ids)), ids);
}

class ScoreFileTest : public GameStateTest {};

TEST_F(ScoreFileTest, MachineIdGoesToBytes4To11) {
    const std::string path = dataFile("score.dat");
    // Both words are stored lowest byte first, so 0x44332211 becomes 11 22 33 44 and 0x6655 is
    // padded to 55 66 00 00. In a new file bytes 0-3 are zero.
    ASSERT_TRUE(writeMachineIdToScoreFile(path, {0x44332211u, 0x6655u}));
    EXPECT_EQ(fileBytes("score.dat"),
              (std::vector<uint8_t>{0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0}));

    // Bytes 0-3 and anything after byte 11 stay as they are.
    writeBytes("score.dat", {1, 2, 3, 4, 9, 9, 9, 9, 9, 9, 9, 9, 7, 7});
    ASSERT_TRUE(writeMachineIdToScoreFile(path, {0x01020304u, 0x05060708u}));
    EXPECT_EQ(fileBytes("score.dat"),
              (std::vector<uint8_t>{1, 2, 3, 4, 4, 3, 2, 1, 8, 7, 6, 5, 7, 7}));

    // A short file is extended.
    writeBytes("score.dat", {1, 2, 3, 4, 5});
    ASSERT_TRUE(writeMachineIdToScoreFile(path, {0, 0}));
    EXPECT_EQ(fileBytes("score.dat"), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ScoreFileTest, UnwritableFolderReportsFailure) {
    // A missing folder is not created; the write just reports false.
    EXPECT_FALSE(writeMachineIdToScoreFile(dataFile("missing-folder/score.dat"), {1, 2}));
    startUp();
    systemInfo->setBaseDir(systemInfo->getBaseDir() + "nowhere/");
    // The two writers report failure in opposite ways: 1 here, false for writeReadText.
    EXPECT_EQ(gameInfo->writeMachineIdFile(), 1);
    EXPECT_FALSE(gameInfo->writeReadText());
}

// ---- Start-up and shutdown ---------------------------------------------------------

class GameStateRoundTrip : public GameStateTest {};

TEST_F(GameStateRoundTrip, ShutdownWritesAndStartUpReadsBack) {
    startUp();
    markFirstBoot();
    EXPECT_EQ(gameInfo->firstBoot_, 1);
    gameInfo->readMachineId(std::array<uint8_t, 6>{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6});
    // Id and set are copied now, because releaseGameState() leaves gameInfo null.
    const auto machineId = gameInfo->machineId();
    for (int32_t id : {5, 300, 12, -4}) {
        gameInfo->addReadText(id);
    }
    const std::set<int32_t> ids = gameInfo->readTextSet();
    // The count is stored as an integer, so 5.9 is cut to 5 and comes back as 5.0 at the next
    // start.
    gameInfo->setVar("maxcontinuenum", 5.9);
    releaseGameState();
    EXPECT_EQ(gameInfo, nullptr);
    EXPECT_EQ(gameInfo2, nullptr);

    EXPECT_EQ(fileBytes("textread.dat"), encodeReadText(ids));
    const auto score = fileBytes("score.dat");
    ASSERT_EQ(score.size(), 12u);
    // The top byte is cast before its shift, since 0x80 or more shifted by 24 would not fit a
    // signed int.
    EXPECT_EQ(score[4] | score[5] << 8 | score[6] << 16 | static_cast<uint32_t>(score[7]) << 24,
              machineId[0]);
    EXPECT_EQ(systemInfo->maxContinue_, 5);

    // The next start reads the same set and the stored continue count.
    startUp();
    EXPECT_EQ(gameInfo->readTextSet(), ids);
    // The count returns by way of systemInfo, which outlives the release.
    EXPECT_EQ(gameInfo->getVar("maxcontinuenum"), 5.0);
    EXPECT_EQ(logText().find(kChecksumMessage), std::string::npos);
}

TEST_F(GameStateRoundTrip, DestructorWritesWhenShutdownWasNotCalled) {
    startUp();
    gameInfo->addReadText(77);
    gameInfo->setIntVar("ignorecollision", 1);
    // Deleting the object directly skips releaseGameState(), so the destructor has to save. The
    // global is then cleared so that nothing later uses the freed object.
    delete gameInfo;
    gameInfo = nullptr;
    EXPECT_EQ(decodeReadText(fileBytes("textread.dat")), std::set<int32_t>{77});
}

TEST_F(GameStateRoundTrip, NothingIsWrittenBeforeInit) {
    // createGameState() without startUp() leaves nothing loaded, and a save at this point could
    // put an empty set over a good file.
    createGameState();
    releaseGameState();
    EXPECT_FALSE(platform::os::fileExists(dataFile("textread.dat")));
    EXPECT_FALSE(platform::os::fileExists(dataFile("score.dat")));
}

TEST_F(GameStateRoundTrip, BadReadTextFilesKeepDefaultsAndAreReplacedCleanly) {
    std::vector<uint8_t> corrupted = kFiveAnd300;
    // Byte 9 is the second of the two bytes the check covers, so this flip is detected.
    corrupted[9] ^= 0x40;
    // Thirteen bytes end inside the second id, whose last byte would be byte 15.
    std::vector<uint8_t> truncated(kFiveAnd300.begin(), kFiveAnd300.begin() + 13);
    const std::vector<std::vector<uint8_t>> bad = {corrupted, truncated, {1, 2, 3}};
    for (const auto& bytes : bad) {
        writeBytes("textread.dat", bytes);
        startUp();
        EXPECT_TRUE(gameInfo->readTextSet().empty());
        EXPECT_NE(logText().find(kChecksumMessage), std::string::npos);
        gameInfo->addReadText(9);
        releaseGameState();
        // What replaces the bad file is a whole, valid file of the new set.
        EXPECT_EQ(decodeReadText(fileBytes("textread.dat")), std::set<int32_t>{9});
    }
}

TEST_F(GameStateRoundTrip, MissingReadTextFileIsSilent) {
    startUp();
    EXPECT_TRUE(gameInfo->readTextSet().empty());
    EXPECT_EQ(logText().find(kChecksumMessage), std::string::npos);
}

TEST_F(GameStateRoundTrip, ScoreDataIsWrittenOutsidePracticeAndPlayback) {
    FakeScoreData& scoreData = scoreData_;
    FakeReplay& replay = replay_;
    gameStateServices.scoreData = &scoreData;
    struct Case {
        bool replayPresent;
        int32_t mode;
        double practice;
        int writes;
    };
    // A write needs a replay manager, a mode other than 1 (playback) and practice_mode 0; each of
    // the last three rows breaks one of these.
    const Case cases[] = {
        {true, 0, 0, 1}, {true, 2, 0, 1}, {true, 1, 0, 0}, {true, 0, 1, 0}, {false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // One fake serves all rows, so its counter starts again for each.
        scoreData.writes_ = 0;
        replay.mode_ = c.mode;
        gameStateServices.replay = c.replayPresent ? &replay : nullptr;
        startUp();
        gameInfo->setVar("practice_mode", c.practice);
        releaseGameState();
        EXPECT_EQ(scoreData.writes_, c.writes) << c.replayPresent << c.mode << c.practice;
    }
}

TEST_F(GameStateRoundTrip, StartUpSetsDifficultyAndStartValues) {
    // These must be set before startUp(), which copies them into the game variables.
    systemInfo->difficulty_ = 2;
    systemInfo->maxContinue_ = 7;
    startUp();
    EXPECT_EQ(gameInfo->getVar("difficulty"), 2.0);
    EXPECT_EQ(gameInfo->getVar("maxcontinuenum"), 7.0);
    // 32 is the ASCII space.
    EXPECT_EQ(gameInfo->getMyNameChar(0), 32);
    EXPECT_EQ(gameInfo->getHiScore(0, 0, 0), 0u);
    EXPECT_EQ(gameInfo->getRankingDate(0, 0, 0, 0, 0), 101u);
    EXPECT_EQ(gameInfo2->scoreRate_, UInt128(1));
    EXPECT_EQ(gameInfo2->rateCap_, UInt128(9999999999ull));
}

}  // namespace

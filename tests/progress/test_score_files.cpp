// "score2.dat" and "cache.dat".

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "shared/byte_order.h"
#include "shared/crc32.h"
#include "tests/progress/score_fixture.h"

namespace {

using R = ScoreRecord;

// Log text expected after a failed checksum, both for the 512-byte block and for the tables
// section behind it.
const std::string kMismatch = "スコアデータのチェックサムが一致しません";

// Builds a block-only file of 516 bytes: a little-endian CRC-32, then 128 words of 4 bytes. Key 17
// lands at offset 4 + 4 * 17 = 72. The key must be below 128, because key 127 already fills the
// last four bytes (512 to 515).
std::vector<uint8_t> validScoreFile(uint32_t key, uint32_t value) {
    std::vector<uint8_t> bytes(516);
    storeLE32(bytes.data() + 4 + 4 * key, value);
    // The checksum covers only the 512 bytes behind it, so it has to be computed after the value
    // is stored.
    storeLE32(bytes.data(), crc32(std::span(bytes).subspan(4, 512)));
    return bytes;
}

TEST_F(ScoreDataTest, TheScoreFileRoundTrips) {
    gameInfo->setCollection(5, 1);
    // Key 127 is the last word of the block, and -2 checks that the sign survives: it is stored as
    // 0xFFFFFFFE.
    gameInfo->setCollection(127, -2);
    ASSERT_EQ(scores().writeScoreFile(), 0);
    const auto bytes = fileBytes("score2.dat");
    ASSERT_EQ(bytes.size(), ScoreDataManager::kScoreFileWithTablesBytes);
    EXPECT_EQ(loadLE32(bytes.data()), crc32(std::span(bytes).subspan(4, 512)));
    EXPECT_EQ(loadLE32(bytes.data() + 4 + 4 * 5), 1u);
    EXPECT_EQ(loadLE32(bytes.data() + 4 + 4 * 127), 0xFFFFFFFEu);

    // Memory is changed after the write, so the values expected below can only come from the read.
    // Tables 18 and 19 get nonzero entries that the read has to bring back to 0.
    gameInfo->setCollection(5, 9);
    (*gameInfo->intTable(18))[5] = 4;
    (*gameInfo->intTable(19))[64] = 3;
    EXPECT_EQ(scores().readScoreFile(), 0);
    EXPECT_EQ(gameInfo->getCollection(5), 1);
    EXPECT_EQ(gameInfo->getCollection(127), -2);
    for (int table : {18, 19}) {
        for (int key = 0; key < 128; ++key) {
            EXPECT_EQ((*gameInfo->intTable(table))[key], 0) << table << " " << key;
        }
    }
}

TEST_F(ScoreDataTest, AValueOfOneReadsBackAsOne) {
    writeBytes("score2.dat", validScoreFile(17, 1));
    EXPECT_EQ(scores().readScoreFile(), 0);
    EXPECT_EQ(gameInfo->getCollection(17), 1);
}

TEST_F(ScoreDataTest, ADamagedScoreFileIsReportedAndLeavesTheBlock) {
    std::vector<uint8_t> flipped = validScoreFile(3, 44);
    // Byte 200 belongs to the word of key 49 ((200 - 4) / 4), so the size stays right and only the
    // checksum can reveal the change.
    flipped[200] ^= 0x10;
    std::vector<uint8_t> short515 = validScoreFile(3, 44);
    short515.pop_back();
    // One byte more than the block is neither a block-only file nor one with tables, so it must
    // fail just like a file that is one byte short.
    std::vector<uint8_t> long517 = validScoreFile(3, 44);
    long517.push_back(0);
    // Too short even to hold the checksum word.
    const std::vector<uint8_t> three = {1, 2, 3};
    for (const auto& bytes : {flipped, short515, long517, three}) {
        SCOPED_TRACE(bytes.size());
        // 7 differs from the 44 in the files, so a partly applied read would show.
        gameInfo->setCollection(3, 7);
        writeBytes("score2.dat", bytes);
        // The log keeps growing over the four passes. Searching from its present length stops the
        // message of an earlier pass from satisfying this one.
        const size_t before = logText().size();
        EXPECT_EQ(scores().readScoreFile(), 1);
        EXPECT_NE(logText().find(kMismatch, before), std::string::npos);
        EXPECT_EQ(gameInfo->getCollection(3), 7);
        // A damaged file gives the same return value as a missing one, but only the missing one
        // sets firstBoot_.
        EXPECT_EQ(gameInfo->firstBoot_, 0);
        // The next write replaces it with a valid file.
        ASSERT_EQ(scores().writeScoreFile(), 0);
        const auto rewritten = fileBytes("score2.dat");
        // The size has to be asserted before the checksum is taken, because subspan(4, 512) needs
        // at least 516 bytes.
        ASSERT_EQ(rewritten.size(), ScoreDataManager::kScoreFileWithTablesBytes);
        EXPECT_EQ(loadLE32(rewritten.data()), crc32(std::span(rewritten).subspan(4, 512)));
    }
}

// The local tables and stage bests go into score2.dat after its block and
// come back at the next start: a recorded run is in the rankings of a new
// session, in its own difficulty's table.
TEST_F(ScoreDataTest, TheLocalTablesOutliveTheSession) {
    // 370000 beats the default top score of 100000, so the run becomes entry 0 of its table, here
    // table 5.
    prepareRun(370000, 1, 1);
    scores().updateScore();
    ASSERT_EQ(scores().writeScoreFile(), 0);
    const ScoreRecord recorded = scores().localEntry(5, 0);
    ASSERT_EQ(scoreOf(recorded), 370000u);
    const UInt128 best = scores().stageBest(5, 0, 1);

    // A new manager starts from the default tables, as a new session does. The pointer in
    // gameStateServices is a separate copy and must be renewed too, or it would still point at the
    // deleted object.
    delete scoreDataManager;
    scoreDataManager = new ScoreDataManager();
    gameStateServices.scoreData = scoreDataManager;
    EXPECT_EQ(scoreOf(scores().localEntry(5, 0)), 100000u);  // the defaults of a new session
    EXPECT_EQ(scores().readScoreFile(), 0);
    EXPECT_EQ(scores().localEntry(5, 0).words, recorded.words);
    EXPECT_EQ(scoreOf(scores().localEntry(0, 0)), 100000u);  // Normal's table has no run
    EXPECT_EQ(scores().stageBest(5, 0, 1).w, best.w);
}

// A block-only file (written before the tables were kept) reads as before;
// a damaged tables section is reported, leaves the default tables and still
// loads the block.
TEST_F(ScoreDataTest, ABlockOnlyFileAndADamagedTablesSection) {
    writeBytes("score2.dat", validScoreFile(3, 44));
    EXPECT_EQ(scores().readScoreFile(), 0);
    EXPECT_EQ(gameInfo->getCollection(3), 44);

    prepareRun(370000);
    scores().updateScore();
    ASSERT_EQ(scores().writeScoreFile(), 0);
    std::vector<uint8_t> bytes = fileBytes("score2.dat");
    // The changed byte lies behind the block, so the block's own checksum still matches and the
    // read returns 0 although it logs a mismatch.
    bytes[ScoreDataManager::kScoreFileBytes + 100] ^= 0x01;
    writeBytes("score2.dat", bytes);
    delete scoreDataManager;
    scoreDataManager = new ScoreDataManager();
    gameStateServices.scoreData = scoreDataManager;
    // The file holds 44 for key 3, loaded by the first read and written out again. Setting 7 here
    // proves that the block is loaded despite the damaged tables.
    gameInfo->setCollection(3, 7);
    const size_t before = logText().size();
    EXPECT_EQ(scores().readScoreFile(), 0);
    EXPECT_NE(logText().find(kMismatch, before), std::string::npos);
    EXPECT_EQ(gameInfo->getCollection(3), 44);
    // The file was written with the 370000 run at the top of table 0, so 100000 shows that nothing
    // of the damaged section was taken over.
    EXPECT_EQ(scoreOf(scores().localEntry(0, 0)), 100000u);
    // The next write replaces the damaged file (kept aside) with a whole one.
    ASSERT_EQ(scores().writeScoreFile(), 0);
    EXPECT_EQ(fileBytes("score2.dat").size(), ScoreDataManager::kScoreFileWithTablesBytes);
    EXPECT_FALSE(fileBytes("score2.dat.bad").empty());
}

// A missing file leaves the block as it was, and firstBoot_ is what tells this case from a damaged
// file.
TEST_F(ScoreDataTest, AMissingScoreFileMarksTheFirstStart) {
    gameInfo->setCollection(3, 7);
    EXPECT_EQ(scores().readScoreFile(), 1);
    EXPECT_EQ(gameInfo->firstBoot_, 1);
    EXPECT_EQ(gameInfo->getCollection(3), 7);
}

// Replay state with fixed answers, installed so that the shutdown runs with mode 0 and no active
// replay.
class RecordingReplay : public ReplayStateView {
public:
    int32_t mode() const override { return 0; }
    bool isActive() const override { return false; }
};

TEST_F(ScoreDataTest, TheGameStateShutdownWritesTheScoreFile) {
    RecordingReplay replay;
    gameStateServices.replay = &replay;
    gameInfo->setCollection(9, 2);
    // The test never calls writeScoreFile itself, so the file checked below can only come from the
    // shutdown.
    releaseGameState();
    const auto bytes = fileBytes("score2.dat");
    ASSERT_EQ(bytes.size(), ScoreDataManager::kScoreFileWithTablesBytes);
    EXPECT_EQ(loadLE32(bytes.data() + 4 + 4 * 9), 2u);
}

// A child that rewrites score2.dat in a loop is killed at random moments: the
// file on disk is always a whole, valid one.
TEST_F(ScoreDataTest, AKilledWriterAlwaysLeavesAValidFile) {
    // Puts a valid file in place first, since a child may be killed before it finishes its first
    // write.
    ASSERT_EQ(scores().writeScoreFile(), 0);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        // Must stop the test when fork fails: with child at -1, the kill below would signal every
        // process the user may signal.
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no exit, so the child never returns into the test framework and ends
            // only by SIGKILL. Its changes to gameInfo stay in its own copy of memory.
            for (uint32_t i = 0;; ++i) {
                gameInfo->setCollection(1, static_cast<int32_t>(i));
                scoreDataManager->writeScoreFile();
            }
        }
        // The delay grows from 2000 to 30500 microseconds over the 20 rounds, so the kill falls at
        // different points of the write.
        usleep(static_cast<useconds_t>(2000 + 1500 * round));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so that nothing writes while the file is read, and leaves
        // no zombie behind.
        waitpid(child, &status, 0);
        const auto bytes = fileBytes("score2.dat");
        ASSERT_EQ(bytes.size(), ScoreDataManager::kScoreFileWithTablesBytes) << round;
        EXPECT_EQ(loadLE32(bytes.data()), crc32(std::span(bytes).subspan(4, 512))) << round;
    }
}

// ---- cache.dat ----------------------------------------------------------------------

std::vector<uint8_t> cacheSlot(uint32_t score, uint32_t row7) {
    R r = R::makeDefault(100);
    r.words[R::kScore] = score;
    r.row(7, 0) = row7;
    r.row(4, 0) = 555;  // not carried
    // The bytes behind the packed record keep 0xEE, so a loader that read past the record would
    // pick up nonzero data.
    std::vector<uint8_t> slot(ScoreDataManager::kCacheSlotBytes, 0xEE);
    const auto words = r.packed();
    for (size_t i = 0; i < words.size(); ++i) {
        storeLE32(slot.data() + 4 * i, words[i]);
    }
    return slot;
}

TEST_F(ScoreDataTest, AFullCacheFillsEveryOnlineTable) {
    std::vector<uint8_t> cache;
    // 25 tables of 100 slots follow each other, so slot 1357 belongs to table 13, entry 57. Row 7
    // holds the slot number plus one, which keeps it distinct from the score.
    for (uint32_t slot = 0; slot < 2500; ++slot) {
        const auto bytes = cacheSlot(slot, slot + 1);
        cache.insert(cache.end(), bytes.begin(), bytes.end());
    }
    writeBytes("cache.dat", cache);
    EXPECT_EQ(scores().loadCache(), 0);
    for (int table : {0, 13, 24}) {
        for (int entry : {0, 57, 99}) {
            const R r = scores().onlineEntry(table, entry);
            const uint32_t slot = static_cast<uint32_t>(table * 100 + entry);
            EXPECT_EQ(scoreOf(r), slot);
            EXPECT_EQ(r.row(7, 0), slot + 1);
            EXPECT_EQ(r.row(4, 0), 0u);  // rows 4, 5, 6 and 10 kept
        }
    }
    // A table has 101 entries but the cache supplies 100. The default of the last one is 100000 -
    // 1000 * 100 = 0.
    EXPECT_EQ(scoreOf(scores().onlineEntry(0, 100)), 0u);  // entry 100 keeps its default
}

TEST_F(ScoreDataTest, AShortCacheFillsOnlyItsWholeSlots) {
    std::vector<uint8_t> cache;
    for (uint32_t slot = 0; slot < 3; ++slot) {
        const auto bytes = cacheSlot(7000 + slot, 1);
        cache.insert(cache.end(), bytes.begin(), bytes.end());
    }
    const auto fourth = cacheSlot(9999, 1);
    cache.insert(cache.end(), fourth.begin(), fourth.begin() + 330);  // record whole, slot cut
    writeBytes("cache.dat", cache);
    EXPECT_EQ(scores().loadCache(), 0);
    EXPECT_EQ(scoreOf(scores().onlineEntry(0, 2)), 7002u);
    EXPECT_EQ(scoreOf(scores().onlineEntry(0, 3)), 9999u);
    EXPECT_EQ(scoreOf(scores().onlineEntry(0, 4)), 96000u);

    // 2020 bytes end 100 bytes into the fourth record. The manager is then replaced, because the
    // old one still holds 9999 in entry 3 and would hide whether the default of 97000 was kept.
    cache.resize(3 * 640 + 100);  // a partial record is ignored
    writeBytes("cache.dat", cache);
    delete scoreDataManager;
    scoreDataManager = new ScoreDataManager();
    gameStateServices.scoreData = scoreDataManager;
    EXPECT_EQ(scores().loadCache(), 0);
    EXPECT_EQ(scoreOf(scores().onlineEntry(0, 3)), 97000u);
}

TEST_F(ScoreDataTest, WithoutCacheTheOnlineTablesHoldTheDefaults) {
    EXPECT_EQ(scores().loadCache(), 1);
    for (int table : {0, 24}) {
        for (int entry = 0; entry < 101; entry += 20) {
            const R r = scores().onlineEntry(table, entry);
            EXPECT_EQ(scoreOf(r), 100000u - 1000u * static_cast<uint32_t>(entry));
            EXPECT_EQ(r.row(0, 0), 100000u - 1000u * static_cast<uint32_t>(entry));
            // Each name word holds two 16-bit characters, here two spaces, and four such words
            // make up the eight characters of a name.
            EXPECT_EQ(r.words[R::kName], 0x00200020u);
            EXPECT_EQ(r.words[R::kName + 3], 0x00200020u);
            EXPECT_EQ(r.words[R::kDate], 20091102u);
            EXPECT_EQ(r.words[R::kTime], 1200u);
        }
    }
}

}  // namespace

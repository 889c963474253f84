// Save slots: saving, loading back, the scan and its newest-slot rules, and
// hostile files in the save folder.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>

#include "Src/progress/rpg_save_manager.h"
#include "shared/user_file.h"
#include "tests/bulletml/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Globals and the play clock held here instead of in the game state.
struct FakeEnvironment final : SaveEnvironment {
    // Kept outside the environment because a manager owns its environment: a test can still change
    // the date between saves and read what a load has set. The -1 in restartedAt means that no
    // restart has been asked for.
    struct Values {
        int32_t dateCount = 0, difficulty = 0, playSeconds = 0, date = 20261214, time = 1200;
        int32_t restartedAt = -1;
    };
    // Holds a reference and not a copy, so the values have to outlive the manager that owns this
    // object.
    explicit FakeEnvironment(Values& v) : v_(v) {}
    int32_t dateCount() const override { return v_.dateCount; }
    void setDateCount(int32_t value) override { v_.dateCount = value; }
    int32_t difficulty() const override { return v_.difficulty; }
    void setDifficulty(int32_t value) override { v_.difficulty = value; }
    int32_t playSeconds() const override { return v_.playSeconds; }
    // Only notes the request; playSeconds keeps its value, so a capture after a load does not see
    // the restarted clock.
    void restartPlayClock(int32_t seconds) override { v_.restartedAt = seconds; }
    int32_t date() const override { return v_.date; }
    int32_t time() const override { return v_.time; }
    Values& v_;
};

// Each test has its own folder, state and log. Managers are made on demand over the same
// characters_ and progress_, so a test can prepare files and state before the manager first looks
// at them.
class SaveSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::cout.rdbuf(out_.rdbuf());
        // These records live outside the fixture, so they are cleared on both sides of a test;
        // otherwise what one test left behind could change what the next one logs.
        resetUserFileRecords();
    }
    void TearDown() override {
        // Has to happen before out_ is destroyed, as std::cout would otherwise keep a dangling
        // buffer.
        std::cout.rdbuf(previous_);
        resetUserFileRecords();
    }

    std::unique_ptr<RPGSaveManager> makeManager() {
        return std::make_unique<RPGSaveManager>(characters_, progress_, folder_ + "/",
                                                std::make_unique<FakeEnvironment>(env_));
    }
    std::string slotPath(int32_t slot) const { return folder_ + "/" + RPGSaveManager::slotFileName(slot); }
    // Writes the bytes as given, past the packing of saveData. The ASSERT leaves only this helper,
    // not the test that calls it.
    void writeRaw(int32_t slot, const std::vector<uint8_t>& bytes) const {
        ASSERT_TRUE(platform::os::writeFileAtomic(slotPath(slot), bytes));
    }

    // A party with something in every table the record holds.
    void fillState() {
        RPGPartyCommonInfo& party = characters_.getPartyCommonInfo();
        progress_.chapter_ = 4;
        progress_.location_ = 12;
        progress_.setChapterFlag(1, 5, 7);
        // Chapter 12 shares its bucket with chapter 1 and lies outside the chapters a slot
        // description keeps; the negative value checks the sign.
        progress_.setChapterFlag(12, 3, -2);
        env_.dateCount = 33;
        env_.difficulty = 2;
        env_.playSeconds = 4000;
        party.setMoney(123456);
        party.exp_ = 777;
        // Every value depends on c, so entries swapped between characters would show. c % 3 puts
        // the three characters into three different magic kinds.
        for (int32_t c = 1; c < 4; ++c) {
            RPGCharacterInfo& info = *characters_.party(c);
            info.available_ = 1;
            info.exp_ = 250 * c;
            party.setMagicAvailable(c, c % 3, 10 + c, 1);
            party.setAccessoryAvailable(c, 100 + c, 2);
            party.setActionSlot(c, 2, 3, 40 + c);
            party.setAccessory(c, 0, 60 + c);
            party.setAccessory(c, 2, 70 + c);
        }
        party.setFukuroAvailable(239, 5);
        // Written straight into the table, so only one direction is set, unlike setLoveBase. A
        // load must bring back this entry without mirroring it.
        party.loveBase_[2][3] = 44;
        party.loverId_[2] = 3;
        // Levels follow experience through the thresholds and level records.
        for (int32_t c = 1; c < 4; ++c) {
            // With 250, 500 and 750 experience these thresholds lead to levels 2, 3 and 3; 500
            // counts as reached for level 2.
            characters_.setLevelExp(c, 1, 200);
            characters_.setLevelExp(c, 2, 500);
            characters_.setLevelExp(c, 3, 1000);
            for (int32_t level = 1; level <= 3; ++level) {
                RPGCharacterInfo& record = *characters_.getCharacterLevelInfo(c, level);
                record.hpBase_ = 100 * level;
                record.mpBase_ = 10 * level;
                record.strBase_ = level;
            }
        }
        // The saved level is that of character 1. It must agree with what 250 experience gives,
        // because a load derives the level again and the test compares the two.
        characters_.party(1)->level_ = 2;
    }

    test_support::TempDir scratch_;
    std::string folder_ = scratch_.path();
    RPGCharacterInfoManager characters_;
    RPGGameInfo progress_;
    FakeEnvironment::Values env_;
    LogCapture log_;
    std::stringstream out_;
    std::streambuf* previous_ = nullptr;
};

}  // namespace

TEST_F(SaveSlotsTest, FileNamesOfSlots) {
    EXPECT_EQ(RPGSaveManager::slotFileName(7), "zadazeradir_07.dat");
    EXPECT_EQ(RPGSaveManager::slotFileName(42), "zadazeradir_42.dat");
    EXPECT_EQ(RPGSaveManager::slotFileName(123), "zadazeradir_123.dat");
    // The zero is put before any number below 10, negative ones included, so the sign ends up
    // behind it.
    EXPECT_EQ(RPGSaveManager::slotFileName(-7), "zadazeradir_0-7.dat");
}

TEST_F(SaveSlotsTest, ALoadRestoresEverySavedFieldAndRederivesLevels) {
    fillState();
    auto saves = makeManager();
    // Taken before the save, so it describes the state that the file should hold.
    const SaveImage saved = saves->captureState();
    ASSERT_EQ(saves->saveData("zadazeradir_03.dat"), 0);

    // Everything changes before the load.
    RPGCharacterInfoManager fresh;
    RPGGameInfo freshProgress;
    // A flag that the file does not contain: it has to be gone after the load.
    freshProgress.setChapterFlag(9, 9, 9);
    FakeEnvironment::Values freshEnv;
    RPGSaveManager loader(fresh, freshProgress, folder_ + "/", std::make_unique<FakeEnvironment>(freshEnv));
    // Thresholds and level records are not part of a save. The second manager needs the same ones,
    // or the load would derive other levels from the same experience.
    for (int32_t c = 1; c < 4; ++c) {
        for (int32_t level = 1; level <= 3; ++level) {
            *fresh.getCharacterLevelInfo(c, level) = *characters_.getCharacterLevelInfo(c, level);
        }
        fresh.levelExp_[c] = characters_.levelExp_[c];
    }
    ASSERT_EQ(loader.loadData("zadazeradir_03.dat"), 0);

    // Captures the loaded state, to be compared table by table with the one saved.
    RPGSaveManager again(fresh, freshProgress, folder_ + "/", std::make_unique<FakeEnvironment>(freshEnv));
    SaveImage restored = again.captureState();
    // These three come from the environment, and the new one was never set to the values of the
    // first.
    restored.saveDate = saved.saveDate;  // taken anew by each capture
    restored.saveTime = saved.saveTime;
    restored.playSeconds = saved.playSeconds;
    // Chapters 1 and 12 share a bucket: loading inserts them in saved order,
    // so the map gives them back the other way round.
    auto byChapter = [](std::vector<SaveFlag>& flags) {
        std::sort(flags.begin(), flags.end(),
                  [](const SaveFlag& a, const SaveFlag& b) { return a.chapter < b.chapter; });
    };
    SaveImage expected = saved;
    byChapter(expected.flags);
    byChapter(restored.flags);
    EXPECT_EQ(restored.flags, expected.flags);
    EXPECT_EQ(restored.available, expected.available);
    EXPECT_EQ(restored.magic, expected.magic);
    EXPECT_EQ(restored.items, expected.items);
    EXPECT_EQ(restored.actionSlots, expected.actionSlots);
    EXPECT_EQ(restored.accessoryAvailable, expected.accessoryAvailable);
    EXPECT_EQ(restored.accessoryWords, expected.accessoryWords);
    EXPECT_EQ(restored.love, expected.love);
    EXPECT_EQ(restored.lover, expected.lover);
    EXPECT_EQ(restored.characterExp, expected.characterExp);
    EXPECT_EQ(restored.level, expected.level);
    // The checks above name the table that differs; this one covers the fields they leave out.
    EXPECT_TRUE(restored == expected);
    EXPECT_EQ(freshEnv.restartedAt, 4000);
    EXPECT_EQ(freshEnv.dateCount, 33);
    EXPECT_EQ(freshEnv.difficulty, 2);
    EXPECT_EQ(freshProgress.getChapterFlag(9, 9), 0);  // flags were reset first
    EXPECT_EQ(freshProgress.getChapterFlag(12, 3), -2);

    // Character 3 (750 exp): level 3 from its thresholds, HP and MP from its
    // level record.
    const RPGCharacterInfo& three = *fresh.party(3);
    // 750 passes 200 and 500 but not 1000, which leaves level 3 and 1000 - 750 = 250 to go.
    EXPECT_EQ(three.level_, 3);
    EXPECT_EQ(three.hp_, 300);
    EXPECT_EQ(three.mp_, 30);
    EXPECT_EQ(three.strBase_, 3);
    EXPECT_EQ(fresh.getNextExp(3), 250);
    EXPECT_NE(out_.str().find("全フラグをリセットしました\nフラグ設定 Chapter"), std::string::npos);
}

// Taking the save image reads the whole party: every character it reads is
// created as a new record (unavailable, no experience) and stays, so the
// party's list then holds all twenty.
TEST_F(SaveSlotsTest, TakingTheImageReadsEveryPartyCharacter) {
    RPGCharacterInfo& joined = *characters_.party(2);
    joined.available_ = 1;
    joined.exp_ = 40;
    joined.level_ = 3;
    // Only character 2 has a record before this line.
    const SaveImage image = makeManager()->captureState();
    // Twenty records plus the 0 that every list starts with, which is also why the ids below are
    // read at c + 1.
    EXPECT_EQ(characters_.getCharacterInfoNum(kPartyGroup), 1 + kRpgCharacters);
    for (int32_t c = 0; c < kRpgCharacters; ++c) {
        EXPECT_EQ(characters_.getCharacterIDInDirect(c + 1), c);
    }
    EXPECT_EQ(image.level, kNewCharacterLevel);  // character 1 is a new record
    for (int32_t c = 0; c < kRpgCharacters; ++c) {
        EXPECT_EQ(image.available[c], c == 2 ? 1 : 0) << c;
    }
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        // Experience is stored from character 1 on, hence the index c - 1.
        EXPECT_EQ(image.characterExp[c - 1], c == 2 ? 40 : 0) << c;
    }
}

TEST_F(SaveSlotsTest, TheScanDescribesSlotsAndReadsUnchangedFilesOnce) {
    fillState();
    // One thousand hours is more than a slot can show; the display stops at 999:59:59 as a whole,
    // not just in its hours.
    env_.playSeconds = 1000 * 3600;
    auto saves = makeManager();
    ASSERT_EQ(saves->saveData(RPGSaveManager::slotFileName(5)), 0);
    saves->scanSlots();
    // The single file is read once. The second scan finds it unchanged and leaves the counter at
    // 1.
    EXPECT_EQ(saves->filesRead(), 1);
    saves->scanSlots();
    EXPECT_EQ(saves->filesRead(), 1);

    RPGSaveDataInfo& slot = *saves->getSaveDataInfo(5);
    EXPECT_EQ(slot.getEnabled(), 1);
    EXPECT_EQ(slot.playHours_, 999);
    EXPECT_EQ(slot.playMinutes_, 59);
    EXPECT_EQ(slot.playSecondsPart_, 59);
    EXPECT_EQ(slot.getLevel(0), 2);
    EXPECT_EQ(slot.getCrystal(5), 1);
    // The money is 123456. This gives the position of the highest digit, 5, and not the number of
    // digits, so it can be passed directly to getCrystal, which answers 1.
    EXPECT_EQ(slot.getCrystalFig(), 5);
    EXPECT_EQ(slot.getChapter(), 4);
    EXPECT_EQ(slot.getLocation(), 12);
    EXPECT_EQ(slot.getDifficulty(), 2);
    EXPECT_EQ(slot.getChapterFlag(1, 5), 7);
    EXPECT_EQ(slot.getChapterFlag(12, 3), 0);  // only chapters 0..10
    // The month of 20261214 is 12, read from the right: 2, then 1. Digit 3 of the year 2026 is its
    // first, 2.
    EXPECT_EQ(slot.getSaveDateMM(0), 2);
    EXPECT_EQ(slot.getSaveDateMM(1), 1);
    EXPECT_EQ(slot.getSaveDateYYYY(3), 2);
    EXPECT_EQ(slot.getExp(10), 0);
    // 100 is past the last slot and gives null, while slot 0 exists but has no save and is only
    // disabled.
    EXPECT_EQ(saves->getSaveDataInfo(100), nullptr);
    EXPECT_EQ(saves->getSaveDataInfo(0)->getEnabled(), 0);
}

TEST_F(SaveSlotsTest, NewestSlotRules) {
    auto saves = makeManager();
    // Slot 1 has the earlier day with the later hour, slot 2 the reverse, so the two rules give
    // different answers: the manual one picks slot 2, the other slot 1.
    env_.date = 20261213;
    env_.time = 2300;
    ASSERT_EQ(saves->saveSlot(1), 0);
    env_.date = 20261214;
    env_.time = 100;
    ASSERT_EQ(saves->saveSlot(2), 0);
    EXPECT_EQ(saves->getLatestManualSaveDataNum(), 2);
    EXPECT_EQ(saves->getLatestSaveDataNum(), 1);  // the time of day is compared apart
}

TEST_F(SaveSlotsTest, SlotDigitsOfTheScriptClass) {
    RPGSaveDataInfo slot;
    slot.level_ = 7;
    EXPECT_EQ(slot.getLevel(0), 7);
    EXPECT_EQ(slot.getLevel(1), 0);
    // A single digit has its highest position at 0, so the result is 0 and not 1.
    EXPECT_EQ(slot.getLevelFig(), 0);
    slot.exp_ = 1500000000;
    // Ten digits put the highest one at position 9; positions 10 and above read 0.
    EXPECT_EQ(slot.getExpFig(), 9);
    EXPECT_EQ(slot.getExp(9), 1);
    EXPECT_EQ(slot.getExp(10), 0);
    EXPECT_EQ(slot.getExp(11), 0);
    // A slot that never held a save still carries a date, with 06 as its month.
    EXPECT_EQ(slot.getSaveDateMM(0), 6);
    EXPECT_EQ(slot.getSaveDateMM(1), 0);
    EXPECT_EQ(slot.pow10_[10], 1410065408);  // 10^10 mod 2^32
}

TEST_F(SaveSlotsTest, AFailedWriteReturnsOneAndKeepsThePreviousFile) {
    fillState();
    auto saves = makeManager();
    ASSERT_EQ(saves->saveData(RPGSaveManager::slotFileName(4)), 0);
    // Kept to prove afterwards that the failed save left every byte as it was.
    const auto before = platform::os::readFile(slotPath(4));
    ASSERT_TRUE(before);
    // A file-size limit below the new file's size fails the write, also for
    // root (a read-only folder would not stop root); the log stays below it.
    for (int32_t id = 0; id < 100; ++id) {
        // 2000 different values cannot form runs and take five bytes each, about 10000 in all, so
        // the new file is sure to pass the limit of 4096.
        for (int32_t c = 0; c < kRpgCharacters; ++c) {
            characters_.getPartyCommonInfo().setMagicAvailable(c, 0, id, id * 100 + c);
        }
    }
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write return an error that saveData can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, because a process may raise that again up to its hard limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    characters_.getPartyCommonInfo().setMoney(1);
    // The result is kept and checked only after the limit and the signal handler are back, so a
    // failing check can write its message freely.
    const int32_t result = saves->saveData(RPGSaveManager::slotFileName(4));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(platform::os::readFile(slotPath(4)), before);
    EXPECT_NE(log_.text().find(slotPath(4) + kSaveWriteFailed), std::string::npos) << log_.text();
    // Names that leave the folder are refused.
    EXPECT_EQ(saves->saveData("../escape.dat"), 1);
    EXPECT_EQ(saves->loadData("../escape.dat"), 1);
}

TEST_F(SaveSlotsTest, HostileFilesAreDisabledLoggedOnceAndLeftAlone) {
    std::mt19937 random(31);
    auto noise = [&random](size_t n) {
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        return bytes;
    };
    // Three bytes off the end leave the last run incomplete, so the data falls short of the length
    // in the header.
    std::vector<uint8_t> cut = packSaveWords(saveImageToWords(SaveImage{}));
    cut.resize(cut.size() - 3);
    std::vector<uint32_t> lying = saveImageToWords(SaveImage{});
    // Claims a thousand flags where no words for them follow.
    lying[6] = 1000;
    // The short entries end before or just after the length header. The one with nine bytes gives
    // a length of 1, since 0x3C ^ 0x3D = 1, and the one after it claims 68 bytes with no data
    // behind it.
    const std::vector<std::vector<uint8_t>> files = {
        {}, {1}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4}, {0x5A, 0xC3, 0x96, 0x3D, 0xA6, 0, 0, 0, 0},
        {0x5A, 0xC3, 0x96, 0x38 ^ 0x40}, cut, packSaveWords(lying), noise(20u << 20), noise(1000),
    };
    for (size_t i = 0; i < files.size(); ++i) {
        writeRaw(static_cast<int32_t>(10 + i), files[i]);
    }
    // The state is filled and one good save made among the damaged files, to show that they do not
    // keep a good slot from being found.
    fillState();
    auto saves = makeManager();
    ASSERT_EQ(saves->saveData(RPGSaveManager::slotFileName(50)), 0);
    saves->scanSlots();
    // The second scan would repeat every message if a rejected file were reported each time it is
    // met.
    saves->scanSlots();
    const std::string log = log_.text();
    for (size_t i = 0; i < files.size(); ++i) {
        const int32_t slot = static_cast<int32_t>(10 + i);
        const std::string line = slotPath(slot) + kSaveRejected;
        EXPECT_EQ(saves->getSaveDataInfo(slot)->getEnabled(), 0) << slot;
        const size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << slot;
        // Searching on from just behind the first hit finds a second message if there is one.
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << slot << " logged twice";
        EXPECT_EQ(platform::os::readFile(slotPath(slot)), files[i]) << slot;

        const RPGPartyCommonInfo before = characters_.getPartyCommonInfo();
        // A refused load returns 1 before it changes anything: the money stays, and so does
        // chapter 4 from fillState.
        EXPECT_EQ(saves->loadData(RPGSaveManager::slotFileName(slot)), 1) << slot;
        EXPECT_EQ(characters_.getPartyCommonInfo().money(), before.money());
        EXPECT_EQ(progress_.getChapter(), 4);
    }
    // Slot 50 is the only one enabled, so none of the damaged files was taken for the newest.
    EXPECT_EQ(saves->getLatestSaveDataNum(), 50);
    EXPECT_EQ(saves->getSaveDataInfo(50)->getEnabled(), 1);
}

TEST_F(SaveSlotsTest, ARejectedSlotIsKeptAsBadBeforeASaveReplacesIt) {
    const std::vector<uint8_t> damaged = {0x5A, 0xC3, 0x96, 0x3D, 0xA6, 0, 0, 0, 0};
    // One byte above the largest size accepted, so it is refused for its size; the copy kept must
    // still be complete.
    const std::vector<uint8_t> tooLarge(kSaveMaxPackedBytes + 1, 0x11);
    writeRaw(3, damaged);
    writeRaw(4, tooLarge);
    fillState();
    auto saves = makeManager();
    // Both files have been seen and refused before the saves below replace them.
    EXPECT_EQ(saves->getSaveDataInfo(3)->getEnabled(), 0);
    EXPECT_EQ(saves->getSaveDataInfo(4)->getEnabled(), 0);
    ASSERT_EQ(saves->saveSlot(3), 0);
    ASSERT_EQ(saves->saveSlot(4), 0);
    // By now the slot holds a good file; copying that one over the .bad file would lose the
    // damaged original.
    ASSERT_EQ(saves->saveSlot(4), 0);  // one copy: the second save keeps it
    EXPECT_EQ(platform::os::readFile(slotPath(3) + ".bad"), damaged);
    // The limit is given here so that the oversized copy can be read whole.
    EXPECT_EQ(platform::os::readFile(slotPath(4) + ".bad", kSaveMaxPackedBytes + 1), tooLarge);
    EXPECT_EQ(saves->getSaveDataInfo(3)->getEnabled(), 1);
    EXPECT_EQ(saves->loadSlot(4), 0);
    const std::string log = log_.text();
    EXPECT_NE(log.find(slotPath(3) + kUserFileKeptAs + slotPath(3) + ".bad"), std::string::npos) << log;
}

TEST_F(SaveSlotsTest, ADeletedFileKeepsItsSlotEnabled) {
    auto saves = makeManager();
    ASSERT_EQ(saves->saveData(RPGSaveManager::slotFileName(8)), 0);
    saves->scanSlots();
    std::filesystem::remove(slotPath(8));
    saves->scanSlots();
    // A scan that finds no file keeps the description from the scan before, so an enabled slot is
    // no promise that its load will succeed: the load below returns 1.
    EXPECT_EQ(saves->getSaveDataInfo(8)->getEnabled(), 1);
    EXPECT_EQ(saves->loadData(RPGSaveManager::slotFileName(8)), 1);
}

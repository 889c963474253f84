// The replay manager over a temporary user-data root: slots and folders,
// commits, the listing, playback starts and the display getters.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "Src/core/startup.h"
#include "Src/runtime/game_info.h"
#include "Src/sound_input/replay_manager.h"
#include "shared/byte_order.h"
#include "tests/sound_input/input_fixture.h"

namespace fs = std::filesystem;

namespace {

// Packs masks high byte first, the layout the replay writer produces, so a test can hand over a
// key stream without running a writer.
std::vector<uint8_t> masks(std::initializer_list<uint16_t> units) {
    std::vector<uint8_t> raw;
    for (uint16_t u : units) {
        raw.push_back(static_cast<uint8_t>(u >> 8));
        raw.push_back(static_cast<uint8_t>(u & 0xFF));
    }
    return raw;
}

// Gives each test its own user-data root on disk and a started, initialised replay manager. The
// helpers reach into the manager's public state to set up recordings that would otherwise need
// played stages.
class ReplayManagerTest : public InputManagerTest {
protected:
    void SetUp() override {
        InputManagerTest::SetUp();
        // mkdtemp overwrites the X characters in place, so this has to be a writable array, and
        // root_ can be taken from it only after the call.
        char pattern[] = "/tmp/replay_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The base directory is set before the start and before init, so that the manager works
        // below the temporary root from its first file access.
        systemInfo->setBaseDir(root_ + "/");
        start();
        manager().init();
    }
    void TearDown() override {
        // The base fixture is torn down first, while the folder still exists; the tree is deleted
        // after that.
        InputManagerTest::TearDown();
        fs::remove_all(root_);
    }
    NewReplayManager& manager() { return *replayManager; }
    std::string replayDir() const { return root_ + "/UserData/replay/"; }
    std::string oldDir() const { return root_ + "/UserData/oldreplay/"; }
    // A folder that does not exist gives an empty list, so tests can ask before the first commit.
    // The names are sorted because directory iteration has no fixed order.
    std::vector<std::string> namesIn(const std::string& dir) const {
        std::vector<std::string> names;
        if (fs::exists(dir)) {
            for (const auto& e : fs::directory_iterator(dir)) {
                names.push_back(e.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Puts stages into the recording without playing them.
    void recordStages(std::initializer_list<int32_t> stages, int32_t weaponType = 0) {
        for (int32_t s : stages) {
            NewReplayInfo info;
            // The score follows from the stage number so that the getters can be checked digit by
            // digit: stage 3 scores 3000. The frame count of 3 matches the three masks stored
            // below.
            info.words_[ReplayStageWords::kScore] = static_cast<uint32_t>(1000 * s);
            info.words_[ReplayStageWords::kStageFrames] = 3;
            info.words_[ReplayStageWords::kEndFlags] = replayEndFlags(0, 0, false, weaponType);
            manager().recording_->setStage(info, s, masks({0x0001, 0x0010, 0x0010}), {});
        }
    }
    void touch(const std::string& name) {
        fs::create_directories(replayDir());
        // The file is empty. That is enough where only slot file names are examined, but it would
        // not load as a replay.
        ASSERT_TRUE(platform::os::touchFile(replayDir() + name));
    }

    std::string root_;
};

}  // namespace

TEST_F(ReplayManagerTest, FoldersAreCreatedOnDemandAndASecondCommitMovesTheFirst) {
    EXPECT_FALSE(fs::exists(replayDir()));
    recordStages({1});
    ASSERT_EQ(manager().commitReplay(5), S_OK);
    const std::vector<std::string> first = namesIn(replayDir());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].rfind("replay5_", 0), 0u);
    // Only the length is compared, as the fourteen time digits differ from run to run.
    EXPECT_EQ(first[0].size(), std::string("replay5_YYYYMMDDhhmmss.rpy").size());

    // A commit leaves the recording in place, so the same stage can be written again without being
    // set up anew. The check of the old folder holds even if both commits fall within one second
    // and share a name.
    ASSERT_EQ(manager().commitReplay(5), S_OK);
    EXPECT_EQ(namesIn(replayDir()).size(), 1u);
    EXPECT_EQ(namesIn(oldDir()), first);
}

TEST_F(ReplayManagerTest, EmptyCommitKeepsTheSlotsFiles) {
    touch("replay2_20110730120000.rpy");
    // With no stage recorded the commit has to fail before it moves the slot's present file away;
    // otherwise the player would lose a replay and gain none.
    EXPECT_EQ(manager().commitReplay(2), E_FAIL);
    EXPECT_EQ(namesIn(replayDir()), std::vector<std::string>{"replay2_20110730120000.rpy"});
    EXPECT_TRUE(namesIn(oldDir()).empty());
}

// The player frees a kept replay: its file goes to the old-replay folder,
// the listing no longer holds it (a plain listing would keep it), the slot
// is the free one again, and the other slots are untouched.
TEST_F(ReplayManagerTest, RemovingAReplayFreesItsSlotAndForgetsItsListing) {
    recordStages({1});
    ASSERT_EQ(manager().commitReplay(1), S_OK);
    ASSERT_EQ(manager().commitReplay(2), S_OK);
    manager().loadAllReplay();
    ASSERT_EQ(manager().hasReplay(1), 1);
    const std::vector<std::string> before = namesIn(replayDir());
    // The names are sorted, so before[0] is slot 1's file and before[1] is slot 2's.
    ASSERT_EQ(before.size(), 2u);

    EXPECT_EQ(manager().removeReplay(1), 0);
    EXPECT_EQ(manager().hasReplay(1), 0);
    EXPECT_EQ(manager().hasReplay(2), 1);
    EXPECT_EQ(namesIn(replayDir()), std::vector<std::string>{before[1]});
    EXPECT_EQ(namesIn(oldDir()), std::vector<std::string>{before[0]});
    EXPECT_EQ(manager().findFreeSlot(), 1);
    // The first check saw the listing in memory; reading the folder again shows that the file does
    // not bring the slot back.
    manager().loadAllReplay();
    EXPECT_EQ(manager().hasReplay(1), 0);
    EXPECT_EQ(manager().selectReplay(1), E_FAIL);

    // A slot that holds nothing: nothing moves.
    EXPECT_EQ(manager().removeReplay(7), 0);
    EXPECT_EQ(namesIn(replayDir()), std::vector<std::string>{before[1]});
}

TEST_F(ReplayManagerTest, FolderNamedLikeASlotFileIsSkipped) {
    // The name fits slot 7's pattern, but it is a directory. Neither the move nor the listing may
    // take it for a replay.
    fs::create_directories(replayDir() + "replay7_x.rpy");
    EXPECT_EQ(manager().moveToRemoved(7), 0);
    EXPECT_TRUE(fs::is_directory(replayDir() + "replay7_x.rpy"));
    manager().loadAllReplay();
    EXPECT_EQ(manager().hasReplay(7), 0);
}

TEST_F(ReplayManagerTest, FreeSlotAndAllSlotsTaken) {
    // Fills slots 1 to 999, which leaves 1000 as the last slot the search can give. Once that is
    // taken too, the search answers -1.
    for (int n = 1; n <= 999; ++n) {
        touch("replay" + std::to_string(n) + "_20110730120000.rpy");
    }
    touch("replay01_20110730120000.rpy");  // not slot 1's name: ignored
    EXPECT_EQ(manager().findFreeSlot(), 1000);
    touch("replay1000_20110730120000.rpy");
    EXPECT_EQ(manager().findFreeSlot(), -1);

    systemInfo->replaySlot_ = -1;
    recordStages({1});
    manager().commitReplayAuto();
    // 999 files, the one with the leading zero and slot 1000's make 1001, so the automatic commit
    // added nothing. The answer -1 from the slot search must not find its way into a file name,
    // which the loop below looks for.
    EXPECT_EQ(namesIn(replayDir()).size(), 1001u);
    EXPECT_FALSE(fs::exists(replayDir() + "replay-1_"));
    for (const std::string& name : namesIn(replayDir())) {
        EXPECT_NE(name.rfind("replay-1_", 0), 0u) << name;
    }
    // The stage that found no slot stays in the recording instead of being dropped.
    EXPECT_TRUE(manager().recording_->hasStage(1));
}

TEST_F(ReplayManagerTest, SettingWithoutItsSlotPlaysNothing) {
    // A positive setting asks for playback of that slot. No file exists for slot 3, so init still
    // switches to playback but leaves the selection at -1.
    systemInfo->replaySlot_ = 3;
    manager().init();
    EXPECT_EQ(manager().mode_, NewReplayManager::kModePlayback);
    EXPECT_EQ(manager().selectedSlot_, -1);
    gameInfo->setVar("stagenum", 1);
    EXPECT_EQ(manager().playback_->restoreStage(1), E_FAIL);
    // Starting the stage with nothing to restore must leave the reader's queue empty.
    manager().startReplay();
    EXPECT_EQ(inputManager->replayReader_->pending(), 0u);
    EXPECT_EQ(manager().getReplayVersionText(), "");
}

TEST_F(ReplayManagerTest, RecordedStageListsAndPlaysBack) {
    gameInfo->setVar("stagenum", 2);
    gameInfo->setVar("weapontype", 2);
    manager().startReplay();
    DInputDeviceReplayWriter& writer = *inputManager->replayWriter_;
    // No key, then key 0 (0x0010), then keys 100 and 103 (1 | 8 = 0x0009). The empty first mask
    // shows that a step without keys still takes its place in the stream.
    for (uint16_t mask : {0x0000, 0x0010, 0x0009}) {
        writer.poll();
        for (int key : {0, 100, 103}) {
            writer.record(key, (mask & keyMaskBit(key)) != 0 ? 1 : 0);
        }
    }
    // Ending the stage closes the third mask, which no later poll would do, and puts the stage
    // into the recording that commitReplay writes.
    manager().endReplay();
    ASSERT_TRUE(manager().recording_->hasStage(2));
    ASSERT_EQ(manager().commitReplay(1), S_OK);

    // The listing is built from the folder, so it has to be read after the commit for slot 1 to be
    // selectable.
    manager().loadAllReplay();
    ASSERT_EQ(manager().hasReplay(1), 1);
    ASSERT_EQ(manager().selectReplay(1), S_OK);
    EXPECT_EQ(manager().getReplayEachStage(1, 2), 1);
    EXPECT_EQ(manager().getReplayMaxStage(1), 2);
    manager().mode_ = NewReplayManager::kModePlayback;
    // Overwritten so that the 2 checked below can come only from the replay.
    gameInfo->setVar("weapontype", 0);
    manager().startReplay();
    DInputDeviceReplayReader& reader = *inputManager->replayReader_;
    ASSERT_EQ(reader.pending(), 3u);
    std::vector<KeyMask> played;
    for (int i = 0; i < 3; ++i) {
        reader.poll();
        played.push_back(reader.current());
    }
    EXPECT_EQ(played, (std::vector<KeyMask>{0x0000, 0x0010, 0x0009}));
    // Weapon type 2 comes back from the end flags.
    EXPECT_EQ(gameInfo->getVar("weapontype"), 2.0);
    EXPECT_NE(inputManager->replayFlags_ & DInputManager::kReplayPlaying, 0);
    manager().endReplay();
    EXPECT_NE(inputManager->replayFlags_ & DInputManager::kReplayFinished, 0);
    // A played-back stage does not record, and its end commits nothing: the
    // slot keeps its file, which moves nowhere.
    const std::vector<std::string> before = namesIn(replayDir());
    const auto bytes = platform::os::readFile(replayDir() + before.at(0));
    EXPECT_EQ(manager().commitReplay(1), E_FAIL);
    // Slot 2 is empty, so this refusal comes from the playback mode and not from a file already in
    // the slot.
    EXPECT_EQ(manager().commitReplay(2), E_FAIL);
    EXPECT_EQ(namesIn(replayDir()), before);
    EXPECT_EQ(platform::os::readFile(replayDir() + before.at(0)), bytes);
    EXPECT_TRUE(namesIn(oldDir()).empty());
    // Back to recording, the same commit writes again.
    manager().setMode(NewReplayManager::kModeRecord);
    // The recording survived the playback, so there is still a stage to write.
    EXPECT_EQ(manager().commitReplay(2), S_OK);
}

TEST_F(ReplayManagerTest, StagesOneAndThreeAndTheGetters) {
    uint32_t flags = 0;
    // Either answer is accepted before a stage is held: no word at all, or a word of zero.
    EXPECT_TRUE(!manager().stageFlagWord(flags) || flags == 0u) << "no stage held yet";
    recordStages({1, 3});
    gameInfo->commitMyName();
    ASSERT_EQ(manager().commitReplay(4), S_OK);
    manager().loadAllReplay();
    EXPECT_EQ(manager().getReplayEachStage(4, 1), 1);
    EXPECT_EQ(manager().getReplayEachStage(4, 2), 0);
    EXPECT_EQ(manager().getReplayMaxStage(4), 3);
    // Stage 3 scored 3000, which has four figures. Digits are counted from the lowest, so digit 3
    // is the leading 3. Stage 2 was not recorded; its score counts as 0, which still takes one
    // figure.
    EXPECT_EQ(manager().getReplayStageScoreFigure(4, 3), 4u);
    EXPECT_EQ(manager().getReplayStageScoreNumFigNum(4, 3, 3), 3u);
    EXPECT_EQ(manager().getReplayStageScoreFigure(4, 2), 1u);
    // Stages 1 and 3 hold three frames each.
    EXPECT_EQ(manager().getReplayTotalFrame(4), 6u);
    // No name was set, and the first character reads as 32, a space.
    EXPECT_EQ(manager().getReplayName(4, 0), 32);
    // The stage-flag word of the held data: the recording's as written, then
    // that of the replay chosen for playback.
    ASSERT_TRUE(manager().stageFlagWord(flags));
    EXPECT_EQ(flags, 0x11u) << "stages 1 and 3";
    // Stage 2 joins stages 1 and 3 in the recording, so slot 5 and the recording hold three stages
    // while slot 4 holds two. That difference lets the last check tell which one the word came
    // from.
    recordStages({2});
    ASSERT_EQ(manager().commitReplay(5), S_OK);
    manager().loadAllReplay();
    ASSERT_EQ(manager().selectReplay(4), S_OK);
    ASSERT_TRUE(manager().stageFlagWord(flags));
    EXPECT_EQ(flags, 0x11u) << "the chosen replay, not the newer recording";

    struct Absent {
        const char* what;
        int32_t value;
        int32_t expected;
    };
    NewReplayManager& m = manager();
    // Slot -1 is no slot and slot 9 was never written; both must give the same defaults. The
    // figure counts are 1 because a score of 0 is shown with one digit. A missing replay answers 1
    // for a stage, whereas a listed replay without that stage answers 0, as slot 4 did for stage
    // 2.
    for (int32_t slot : {-1, 9}) {
        SCOPED_TRACE(slot);
        const Absent cases[] = {
            {"major", m.getReplayMajorVersion(slot), 1},
            {"minor1", m.getReplayMinorVersion1(slot), 0},
            {"score", static_cast<int32_t>(m.getReplayScore(slot)), 0},
            {"maxstage", m.getReplayMaxStage(slot), 0},
            {"eachstage", m.getReplayEachStage(slot, 1), 1},
            {"stagescore figure", static_cast<int32_t>(m.getReplayStageScoreFigure(slot, 1)), 1},
            {"stagerate figure", static_cast<int32_t>(m.getReplayStageRateFigure(slot, 1)), 1},
            {"stage misscount", static_cast<int32_t>(m.getReplayStageMissCount(slot, 1)), 0},
            {"year", m.getReplayYear(slot), 0},
            {"name", m.getReplayName(slot, 0), 32},
            {"total frame", static_cast<int32_t>(m.getReplayTotalFrame(slot)), 0},
            {"valid", m.hasReplay(slot), 0},
        };
        for (const Absent& c : cases) {
            EXPECT_EQ(c.value, c.expected) << c.what;
        }
    }
}

TEST_F(ReplayManagerTest, ScoreAnswersItsLowWord) {
    NewReplayData replay;
    // The score takes two words, the low one first. Here it stands for 4294967296 + 123456, and
    // the getter must answer 123456 alone.
    replay.header_[ReplayHeaderWords::kScore] = 123456;
    replay.header_[ReplayHeaderWords::kScore + 1] = 1;
    manager().replays_[8] = std::make_shared<NewReplayData>(replay);
    EXPECT_EQ(manager().getReplayScore(8), 123456u);
}

TEST_F(ReplayManagerTest, BrokenSlotFileIsNotListed) {
    fs::create_directories(replayDir());
    // The name is a proper one for slot 6, but six bytes cannot be parsed as a replay, so the slot
    // has to count as empty.
    ASSERT_TRUE(platform::os::writeFileAtomic(replayDir() + "replay6_20110730120000.rpy", masks({1, 2, 3})));
    manager().loadAllReplay();
    EXPECT_EQ(manager().hasReplay(6), 0);
    EXPECT_EQ(manager().selectReplay(6), E_FAIL);
}

TEST_F(ReplayManagerTest, ContinueUsedWritesNoHiscoreReplay) {
    systemInfo->replaySlot_ = -1;
    recordStages({1});
    gameInfo->setVar("continuenum", 1);
    manager().commitHiscoreReplay();
    // The refusal comes before the folder is created. The same recording is written once the
    // continue count is back at zero.
    EXPECT_FALSE(fs::exists(root_ + "/UserData/hiscorereplay"));
    gameInfo->setVar("continuenum", 0);
    manager().commitHiscoreReplay();
    EXPECT_EQ(namesIn(root_ + "/UserData/hiscorereplay/").size(), 1u);
}

TEST_F(ReplayManagerTest, HiscoreCommitInStageFourStoresItSoFar) {
    systemInfo->replaySlot_ = -1;
    // Stages 1 to 3 count as finished; stage 4 is really started below and is still running when
    // the commit is made.
    recordStages({1, 2, 3});
    gameInfo->setVar("stagenum", 4);
    manager().startReplay();
    DInputDeviceReplayWriter& writer = *inputManager->replayWriter_;
    for (int i = 0; i < 5; ++i) {
        writer.poll();
        writer.record(0, 1);
    }
    manager().commitHiscoreReplay();
    // The commit takes a copy of the running stage and must not end it, since play goes on
    // afterwards.
    EXPECT_TRUE(manager().isActive());
    const std::vector<std::string> files = namesIn(root_ + "/UserData/hiscorereplay/");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("replay999_", 0), 0u);
    NewReplayData written;
    ASSERT_EQ(written.readFile(root_ + "/UserData/hiscorereplay/" + files[0]), S_OK);
    ASSERT_TRUE(written.hasStage(4));
    // Five masks of two bytes each. The fifth was still being filled when the commit came, and a
    // plain serialize at that moment would give four masks, 8 bytes, so the commit has to include
    // the open one.
    EXPECT_EQ(written.stage(4)->word(ReplayStageWords::kKeyLength), 10u);
}

TEST_F(ReplayManagerTest, ForeignReplayMarksTheRecording) {
    recordStages({1});
    auto foreign = std::make_shared<NewReplayData>();
    // The machine id takes two words, and giving it a value of its own makes the replay count as
    // another machine's. It borrows the recorded stages so that stage 1 can be played.
    foreign->header_[ReplayHeaderWords::kMachineId] = 0xDEAD;
    foreign->header_[ReplayHeaderWords::kMachineId + 1] = 0xBEEF;
    foreign->stages_ = manager().recording_->stages_;
    manager().playback_ = foreign;
    manager().mode_ = NewReplayManager::kModePlayback;
    gameInfo->setVar("stagenum", 1);
    manager().startReplay();
    manager().endReplay();
    EXPECT_EQ(manager().foreignFlags_, 1);
    // Written once the playback is over (a playback itself commits nothing).
    manager().setMode(NewReplayManager::kModeRecord);
    ASSERT_EQ(manager().commitReplay(2), S_OK);
    const std::vector<std::string> files = namesIn(replayDir());
    ASSERT_EQ(files.size(), 1u);
    const auto bytes = platform::os::readFile(replayDir() + files[0]);
    ASSERT_TRUE(bytes.has_value());
    // The mark set during playback outlasts the return to record mode and reaches the file, where
    // it is read back as a big-endian word.
    EXPECT_EQ(loadBE32(bytes->data() + 0x70), 1u);
}

TEST_F(ReplayManagerTest, ScoreServerOperationsWhileTheMainThreadCommits) {
    recordStages({1});
    ASSERT_EQ(manager().commitReplay(3), S_OK);
    // Received replays go to this slot, so the second thread writes slot 9 while the main thread
    // keeps replacing slot 3.
    manager().receiveSlot_ = 9;
    const std::vector<uint8_t> probe = manager().readReplayForUpload(3);
    ASSERT_EQ(manager().writeReceivedReplay(probe.data(), probe.size()), S_OK);
    // A single commit and a single received replay, so each slot holds one file before the threads
    // begin.
    ASSERT_EQ(namesIn(replayDir()).size(), 2u);
    std::thread network([this] {
        for (int i = 0; i < 20; ++i) {
            const std::vector<uint8_t> bytes = manager().readReplayForUpload(3);
            // An empty result means that nothing was read for slot 3 this time; that round is
            // skipped so that slot 9 is not overwritten with nothing.
            if (!bytes.empty()) {
                manager().writeReceivedReplay(bytes.data(), bytes.size());
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        manager().commitReplay(3);
    }
    // The thread uses the manager and the folder, so it has to be finished before the results are
    // read and before the fixture is torn down.
    network.join();
    EXPECT_EQ(manager().readReplayForUpload(7).size(), 0u);
    manager().loadAllReplay();
    EXPECT_EQ(manager().hasReplay(3), 1);
    EXPECT_EQ(manager().hasReplay(9), 1) << ::testing::PrintToString(namesIn(replayDir()));
}

TEST_F(ReplayManagerTest, StageStartResetsTheStageAndItsStepsAreCounted) {
    int hookCalls = 0;
    manager().stageStartHook_ = [&hookCalls] { ++hookCalls; };
    // A leftover value from earlier play; the start of a stage has to set it back to 0, or the
    // recording would begin in a state the playback does not share.
    gameInfo->slowMode_ = 3;
    EXPECT_FALSE(manager().noteLogicStep());  // no stage runs

    gameInfo->setVar("stagenum", 2);
    manager().startReplay();
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(gameInfo->slowMode_, 0);
    EXPECT_TRUE(manager().noteLogicStep());
    EXPECT_TRUE(manager().noteLogicStep());
    EXPECT_EQ(manager().stageNumber(), 2);
    EXPECT_EQ(manager().stageStep(), 2u);
    manager().endReplay();
    EXPECT_FALSE(manager().noteLogicStep());
    // The step refused after the end is not counted, and the total of the finished stage stays
    // readable until the next stage starts.
    EXPECT_EQ(manager().stageStep(), 2u);

    gameInfo->setVar("stagenum", 3);
    manager().startReplay();
    EXPECT_TRUE(manager().noteLogicStep());
    EXPECT_EQ(manager().stageNumber(), 3);
    // The count starts over with the new stage, and its first step is number 1, not 3.
    EXPECT_EQ(manager().stageStep(), 1u);
}

TEST_F(ReplayManagerTest, GameStateViewAndTheLoadersVersionText) {
    // The view is fetched once and kept. It has to follow the manager, so the later mode change
    // must show through this same reference.
    const ReplayStateView& view = manager().stateView();
    EXPECT_EQ(view.mode(), NewReplayManager::kModeRecord);
    EXPECT_FALSE(view.isActive());

    // Versions 1 and 2 give the text "ver1.02", with the minor number padded to two digits.
    systemInfo->majorVersion_ = 1;
    systemInfo->minorVersion_ = 2;
    recordStages({1});
    ASSERT_EQ(manager().commitReplay(1), S_OK);
    manager().loadAllReplay();
    // One shared object is held through the whole test; its text must change with the mode and the
    // slot without being fetched again.
    const std::shared_ptr<ReplayVersionText> text = manager().versionText();
    // Only a played replay changes the documents' version.
    manager().setSelectedSlot(1);
    EXPECT_EQ(text->get(), "");
    manager().setMode(NewReplayManager::kModePlayback);
    EXPECT_EQ(view.mode(), NewReplayManager::kModePlayback);
    EXPECT_EQ(text->get(), "ver1.02");
    // Playback mode without a chosen slot has no version to show, so both conditions have to hold
    // for a text.
    manager().setSelectedSlot(-1);
    EXPECT_EQ(text->get(), "");
    ASSERT_EQ(manager().selectReplay(1), S_OK);
    EXPECT_EQ(text->get(), "ver1.02");
    manager().setMode(NewReplayManager::kModeRecord);
    EXPECT_EQ(text->get(), "");

    // The second flag table is in use while the game flags are a foreign
    // replay's, until the recording is cleared.
    manager().foreignFlags_ = 1;
    // No stage is running here, so the foreign mark alone makes the view active. Clearing the
    // recording must reset that mark too.
    EXPECT_TRUE(view.isActive());
    manager().clearReplay();
    EXPECT_FALSE(view.isActive());
}

TEST_F(ReplayManagerTest, AKilledCommitLeavesNoTemporaryAfterTheNextStart) {
    recordStages({1});
    ASSERT_EQ(manager().commitReplay(1), S_OK);
    const std::vector<std::string> first = namesIn(replayDir());
    ASSERT_EQ(first.size(), 1u);
    // Each commit below writes this same recording, so a complete file has this size and a torn
    // one would show up as a different size.
    const auto size = fs::file_size(replayDir() + first[0]);
    // Leftovers of a process that is gone: a temporary, a staged commit
    // whose older file had already moved (finished at the start), and one
    // whose older file is still in place (removed).
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    // Once it has been waited for, the child no longer exists as a process, so the number in the
    // temporary's name belongs to no running writer.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string deadTemp = first[0] + ".new.tmp" + std::to_string(gone) + "_0";
    touch(deadTemp);
    fs::copy_file(replayDir() + first[0], replayDir() + "replay1_20261214_000000.rpy.new");
    fs::copy_file(replayDir() + first[0], replayDir() + first[0] + ".new");

    // The fixed seed gives the same delays in each run, though where the kill lands still depends
    // on the scheduler.
    std::mt19937 random(2468);
    for (int round = 0; round < 20; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child has a copy of the manager with the recording in memory. It may leave only
        // through _exit or the signal: returning from the test would run the fixture's teardown
        // and delete the folder the parent is still checking.
        if (child == 0) {
            // Commits slot 1 over and over until killed; one byte once the
            // first commit is down.
            ::close(ready[0]);
            for (bool told = false;; told = true) {
                if (manager().commitReplay(1) != S_OK) {
                    ::_exit(3);
                }
                const char byte = 1;
                if (!told && ::write(ready[1], &byte, 1) != 1) {
                    ::_exit(4);
                }
            }
        }
        ::close(ready[1]);
        // The parent closed its own write end, so a child that dies early also wakes this poll, by
        // hanging up. The wait status further down then tells the two cases apart.
        pollfd wait{ready[0], POLLIN, 0};
        ASSERT_EQ(::poll(&wait, 1, 60000), 1) << "round " << round;
        ::close(ready[0]);
        // Up to about 20 milliseconds after the first commit, so that over twenty rounds the kill
        // can land at different points of a later one.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        // The child has to be reaped before the cleanup, so that its process number counts as
        // gone, as it would at a real restart.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Fails if the child left by itself with status 3 or 4, which means a commit or the write
        // to the pipe failed rather than being cut short.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;

        // The next start.
        removeStaleUserTemporaries();
        int replays = 0;
        for (const std::string& name : namesIn(replayDir())) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "round " << round << ": " << name;
            EXPECT_FALSE(name.ends_with(".new")) << "round " << round << ": " << name;
            if (name.starts_with("replay1_") && name.ends_with(".rpy")) {
                ++replays;
                EXPECT_EQ(fs::file_size(replayDir() + name), size) << name;
            }
        }
        // Wherever the kill fell, slot 1 must still have a replay: the earlier file, or the new
        // one finished by the cleanup.
        EXPECT_GE(replays, 1) << "round " << round;
        for (const std::string& name : namesIn(oldDir())) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "round " << round << ": " << name;
        }
    }
}

// A commit of slot 1 killed once its new file is complete under the staged
// name, the slot's earlier file (one stage) still in place or already moved,
// under another name or the same one (a commit within the same second): the
// next start lists only the new file (two stages) and the earlier one is in
// oldreplay.
TEST_F(ReplayManagerTest, AKilledSecondCommitLeavesTheNewestFileAtTheNextStart) {
    const struct {
        const char* name;
        const char* earlier;
        bool earlierMoved;
    } cases[] = {
        {"earlier file in place", "replay1_20261214000000.rpy", false},
        {"earlier file of the same second in place", "replay1_20261214000001.rpy", false},
        {"earlier file moved", "replay1_20261214000000.rpy", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ + "/UserData");
        // Emptied for each case, so that the first file holds stage 1 alone. The second commit
        // then adds stage 2 to the same recording, which gives two files that can be told apart by
        // content.
        manager().clearReplay();
        recordStages({1});
        ASSERT_EQ(manager().commitReplay(1), S_OK);
        const std::string first = namesIn(replayDir()).at(0);
        const std::vector<uint8_t> oneStage = *platform::os::readFile(replayDir() + first);
        recordStages({2});
        ASSERT_EQ(manager().commitReplay(1), S_OK);
        // The second commit moved the first file away, so the one name left is the new file's.
        const std::string second = namesIn(replayDir()).at(0);
        const std::vector<uint8_t> twoStages = *platform::os::readFile(replayDir() + second);
        ASSERT_NE(oneStage, twoStages);
        // Both real files are removed once their bytes are in memory; the folders are then filled
        // by hand with the exact names each case needs.
        fs::remove_all(replayDir());
        fs::remove_all(oldDir());
        fs::create_directories(replayDir());
        fs::create_directories(oldDir());
        // The state the kill left.
        const std::string newName = "replay1_20261214000001.rpy";
        ASSERT_TRUE(platform::os::writeFileAtomic(replayDir() + newName + ".new", twoStages));
        // In the second case the earlier name equals newName. The cleanup must move that file to
        // the old folder before the staged one takes the name, or the earlier replay would be
        // overwritten.
        ASSERT_TRUE(platform::os::writeFileAtomic((c.earlierMoved ? oldDir() : replayDir()) + c.earlier, oneStage));

        removeStaleUserTemporaries();
        EXPECT_EQ(namesIn(replayDir()), std::vector<std::string>{newName});
        EXPECT_EQ(platform::os::readFile(replayDir() + newName), twoStages);
        EXPECT_EQ(namesIn(oldDir()), std::vector<std::string>{c.earlier});
        EXPECT_EQ(platform::os::readFile(oldDir() + c.earlier), oneStage);
        manager().loadAllReplay();
        // Stage 2 exists only in the newer file, so this shows that the listing picked up that
        // one.
        EXPECT_EQ(manager().getReplayEachStage(1, 2), 1);
    }
}

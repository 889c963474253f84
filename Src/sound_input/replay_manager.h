#pragma once
// The replay manager: records played stages into a replay, writes replays to
// numbered slots, lists the slots and plays stages back.
//
// Files below the user-data root:
//   UserData/replay/replay<n>_<YYYYMMDDhhmmss>.rpy     slot n (1-1000)
//   UserData/oldreplay/                                files a commit replaced
//   UserData/hiscorereplay/replay999_<...>.rpy        high-score replays
// The folders are created on demand; every write goes through a temporary
// file. A commit writes the new file before it moves the slot's old ones
// away, so a failed or empty commit leaves the slot as it was.
//
// Modes: 0 record, 1 play, 2 restart (start stages from a listed replay's
// stored state and record the new play; back to 0 at the stage's end).
//
// Thread rule: writeReceivedReplay and readReplayForUpload run on the
// score-server thread; they touch no replay in memory, only files and the
// atomic receiveSlot_. Everything else runs on the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Src/runtime/command_targets.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/sound_input/replay_data.h"
#include "base/hresult.h"

// The document paths' version text of a played replay, shared with the
// document loader threads: the main thread publishes, loaders read. It
// outlives the manager as long as a loader holds it.
class ReplayVersionText {
public:
    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The manager is itself the replay control of the bullet-pattern commands and
// the replay view of the "_replay_*" system variables: start-up installs it
// and the release takes it out before deleting it.
class NewReplayManager : public ReplayControl, public ReplayRecordView {
public:
    static constexpr int32_t kModeRecord = 0;
    static constexpr int32_t kModePlayback = 1;
    static constexpr int32_t kModeRestart = 2;
    static constexpr int32_t kSlots = 1000;

    NewReplayManager();
    ~NewReplayManager() override;

    // Start-up, right after the input manager: lists the slots and, with a
    // positive "replay" setting, plays that slot back. Answers 0.
    int32_t init();

    bool isActive() const { return active_ != 0; }
    bool isPlayingBack() const { return mode_ == kModePlayback; }
    // The commands "readreplayon", "readreplayoff", "restartreplayon" and
    // "disablereplay" / "resetscriptversion".
    void setMode(int32_t mode) override;
    void setSelectedSlot(int32_t slot) override;
    // "clearrestart" and the restart flag of "_isrestarted".
    void setRestart(int32_t on) override { restarted_ = on; }
    uint32_t mode() const override { return static_cast<uint32_t>(mode_); }
    int32_t speed() const override { return speedFactor_; }
    int32_t restarted() const override { return restarted_; }
    // The stage-flag word (two bits a stage, stage 1 lowest) of the replay
    // data held: the replay chosen for playback, else the recording; false
    // when there is none.
    bool stageFlagWord(uint32_t& out) const override;

    // The manager as the game state sees it: the mode, and whether the game
    // flags belong to a played replay of another machine (the second flag
    // table is then in use). Lives as long as the manager.
    const ReplayStateView& stateView() const { return stateView_; }
    // The version text the document loaders read: that of the selected
    // slot while a replay plays back, else empty.
    std::shared_ptr<ReplayVersionText> versionText() const { return versionText_; }

    // Called by the frame step after each logic step: while a stage runs,
    // counts the step and answers true (the step then goes into the hash
    // trace as stage stageNumber(), step stageStep()).
    bool noteLogicStep();
    int32_t stageNumber() const { return stageNumber_; }
    uint32_t stageStep() const { return stageStep_; }

    void startReplay() override;
    void endReplay() override;
    void recordStage();
    HRESULT restartStage(int32_t stage);
    // S_OK when the recording was written to slot n (1-1000); E_FAIL, and
    // no file touched, while a replay plays back.
    HRESULT commitReplay(int32_t slot) override;
    int32_t moveToRemoved(int32_t slot);
    // moveToRemoved, and slot n leaves the listing (a listing keeps the
    // entries of slots whose files have gone); the replay chosen for
    // playback, if it was this one, stays in memory. 0.
    int32_t removeReplay(int32_t slot) override;
    std::string makeDateText() const;
    HRESULT commitHiscoreFile();
    int32_t commitReplayAuto() override;
    int32_t commitHiscoreReplay() override;
    int32_t clearReplay() override;
    void loadAllReplay() override;
    int32_t hasReplay(int32_t slot) const override { return listed(slot) != nullptr ? 1 : 0; }
    HRESULT selectReplay(int32_t slot) override;
    // The lowest slot without a file, or -1 (logged) when all are taken.
    int32_t findFreeSlot() const;

    // Score-server thread.
    HRESULT writeReceivedReplay(const uint8_t* bytes, size_t length);
    std::vector<uint8_t> readReplayForUpload(int32_t slot) const;

    // Display getters (absent slot: the documented default).
    int32_t getReplayMajorVersion(int32_t slot) const override;
    int32_t getReplayMinorVersion1(int32_t slot) const override;
    int32_t getReplayMinorVersion2(int32_t slot) const override;
    int32_t getReplayDFrame(int32_t slot) const override;
    uint32_t getReplayScore(int32_t slot) const override;
    uint32_t getReplayScoreFigure(int32_t slot) const override;
    uint32_t getReplayScoreNumFigNum(int32_t slot, int32_t n) const override;
    uint32_t getReplayRateFigure(int32_t slot) const override;
    uint32_t getReplayRateNumFigNum(int32_t slot, int32_t n) const override;
    int32_t getReplayMaxStage(int32_t slot) const override;
    int32_t getReplayEachStage(int32_t slot, int32_t stage) const override;
    uint32_t getReplayStageScoreFigure(int32_t slot, int32_t stage) const override;
    uint32_t getReplayStageScoreNumFigNum(int32_t slot, int32_t stage, int32_t n) const override;
    uint32_t getReplayStageRateFigure(int32_t slot, int32_t stage) const override;
    uint32_t getReplayStageRateNumFigNum(int32_t slot, int32_t stage, int32_t n) const override;
    uint32_t getReplayStageMissCount(int32_t slot, int32_t stage) const override;
    int32_t getReplayYear(int32_t slot) const override;
    int32_t getReplayMonth(int32_t slot) const override;
    int32_t getReplayDay(int32_t slot) const override;
    int32_t getReplayMmdd(int32_t slot) const override;
    int32_t getReplayHour(int32_t slot) const override;
    int32_t getReplayMin(int32_t slot) const override;
    int32_t getReplayHhmm(int32_t slot) const override;
    int32_t getReplayVellis(int32_t slot) const override;
    int32_t getReplayWeapon(int32_t slot) const override;
    int32_t getReplayDifficulty(int32_t slot) const override;
    int32_t getReplayPracticeMode(int32_t slot) const override;
    int32_t getReplayName(int32_t slot, int32_t index) const override;
    uint32_t getReplayTotalFrame(int32_t slot) const override;
    uint32_t getReplayTotalFrameFigure(int32_t slot) const override;
    uint32_t getReplayTotalFrameNumFigNum(int32_t slot, int32_t n) const override;
    uint32_t getReplayTotalTime(int32_t slot) const override;
    uint32_t getReplayAvgFps100(int32_t slot) const override;
    // "ver" + major + "." + minor digits of the selected slot; "" without one.
    std::string getReplayVersionText() const;

    // The folders below the user-data root, each ending in '/'.
    std::string replayFolder() const;
    std::string oldReplayFolder() const;
    std::string hiscoreFolder() const;
    // The slot file name for a date text.
    std::string slotFileName(int32_t slot, const std::string& dateText) const;
    // The entries of the replay folder that belong to slot n, in name order
    // (directories included when `withFolders`).
    std::vector<std::string> slotEntries(int32_t slot, bool withFolders) const;
    // Moves the slot's replay files to oldreplay; a file that does not move
    // is logged and left.
    void moveSlotToRemoved(int32_t slot);

    const NewReplayData* listed(int32_t slot) const;

    std::map<int32_t, std::shared_ptr<NewReplayData>> replays_;
    std::shared_ptr<NewReplayData> recording_;
    std::shared_ptr<NewReplayData> playback_;
    std::unique_ptr<NewReplayInfo> stageInfo_;
    int32_t mode_ = kModeRecord;
    int32_t active_ = 0;
    int32_t speedFactor_ = 1;
    std::atomic<int32_t> receiveSlot_{0};
    int32_t foreignFlags_ = 0;
    int32_t restarted_ = 0;
    int32_t selectedSlot_ = -1;
    // The total a score must reach for a high-score replay (the score tables
    // set it when they take the high-score list).
    UInt128 hiscoreTotal_;
    // Run at every stage start after the manager's own work: the game lets
    // the shot, option and bomb system objects stop their main actions in
    // revenge. Empty: nothing.
    std::function<void()> stageStartHook_;

private:
    class StateView final : public ReplayStateView {
    public:
        explicit StateView(const NewReplayManager& owner) : owner_(owner) {}
        int32_t mode() const override { return owner_.mode_; }
        bool isActive() const override { return owner_.foreignFlags_ != 0; }

    private:
        const NewReplayManager& owner_;
    };

    HRESULT writeRecording(const std::string& folder, const std::string& path);
    void publishVersionText();

    StateView stateView_{*this};
    std::shared_ptr<ReplayVersionText> versionText_ = std::make_shared<ReplayVersionText>();
    int32_t stageNumber_ = 0;
    uint32_t stageStep_ = 0;
};

extern NewReplayManager* replayManager;

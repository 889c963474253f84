#pragma once
// What the system variables read of the subsystems above the game state.
//
// Input, sound, selectable menus, the device capabilities, the character
// records, the replay manager, the score tables and the score-server client
// sit above this module in the link graph, so the readers reach them through
// the views declared here. Each of those subsystems implements its view and
// installs it in `systemVariableSources` at start-up (and clears it at
// shutdown). A view that is not installed answers like an absent manager:
// every value 0.
//
// Every default below is 0 or "nothing", so a view implements only what its
// subsystem has. Arguments are passed exactly as the documents set them in
// "_arg0" to "_arg4" (truncated toward zero); a view answers its own default
// for arguments outside its tables, except where a method says its arguments
// were checked here. A getter's return type is the variable's conversion:
// uint32_t values read as unsigned, int32_t values as signed.
//
// Thread rule: main thread only, like every evaluation.

#include <cstdint>

class CharacterRecord;

// The input manager: the mouse and the key-assignment table.
class InputView {
public:
    virtual ~InputView() = default;
    // Code 100 the mouse x, 101 the mouse y (client coordinates).
    virtual int32_t getMouseBits(int32_t /*code*/) const { return 0; }
    // Entries of the key-assignment table; getKeyAssign is only called with
    // 0 <= index < keyAssignCount().
    virtual int32_t keyAssignCount() const { return 0; }
    virtual int32_t getKeyAssign(int32_t /*index*/) const { return 0; }
};

// The sound-object manager.
class SoundView {
public:
    virtual ~SoundView() = default;
    // The stored volume level of a category (0 sound effects, 1 music,
    // 2 voice), 0 … 5.
    virtual int32_t getCategoryLevel(int32_t /*category*/) const { return 0; }
};

// The in-game (`selectmgr_`) and pause (`pauseselectmgr_`) selectable
// managers.
class SelectableView {
public:
    virtual ~SelectableView() = default;
    // Cursor of the in-game manager.
    virtual int32_t cursorX() const { return 0; }
    virtual int32_t cursorY() const { return 0; }
    // Table step of the pause manager (pause = true) or the in-game one.
    virtual int32_t tableDx(bool /*pause*/) const { return 0; }
    virtual int32_t tableDy(bool /*pause*/) const { return 0; }
    // On the manager the update pass handled last: when its pending cancel
    // count is above 0, sets it to 0 and returns 1; else returns 0.
    virtual int32_t takeCancel() { return 0; }
};

// The device-capability table of the renderer.
class DeviceCapsView {
public:
    virtual ~DeviceCapsView() = default;
    // The entry of a code; a code not in the table is entered as false.
    virtual bool isSupported(uint32_t /*code*/) { return false; }
};

// A character record's values, each part as stored.
struct CharacterStats {
    int32_t hp = 0, hpBase = 0, hpAccessory = 0, hpBuff = 0;
    int32_t mp = 0, mpBase = 0, mpAccessory = 0, mpBuff = 0;
    int32_t strBase = 0, strAccessory = 0, strBuff = 0;
    int32_t defBase = 0, defAccessory = 0, defBuff = 0;
    int32_t aglBase = 0, aglAccessory = 0, aglBuff = 0;
    int32_t speedBase = 0, speedAccessory = 0, speedBuff = 0;
    int32_t luck = 0;
};

// The role-playing characters (`RPGCharacterInfoManager`).
class CharacterView {
public:
    virtual ~CharacterView() = default;
    // The record of (group, id), created when missing; null when there is
    // none to be had.
    virtual CharacterRecord* getCharacterInfo(int32_t /*group*/, int32_t /*id*/) { return nullptr; }
    // The values of a record this view handed out (or linked to an object);
    // false for a record it does not know.
    virtual bool readStats(const CharacterRecord& /*record*/, CharacterStats& /*out*/) const {
        return false;
    }
    virtual int32_t selectedParty() const { return 0; }
};

// The score-server client (`NetworkManager`).
class NetworkView {
public:
    virtual ~NetworkView() = default;
    virtual int32_t isOnline() const { return 0; }
    virtual int32_t isPending() const { return 0; }
    virtual int32_t isNetworkError() const { return 0; }
};

// The replay manager (`NewReplayManager`): its state and its replay slots.
// The slot getters answer their own default for a slot without replay.
class ReplayRecordView {
public:
    virtual ~ReplayRecordView() = default;

    virtual uint32_t mode() const { return 0; }
    virtual int32_t speed() const { return 0; }
    virtual int32_t endingDisabled() const { return 0; }
    virtual int32_t restarted() const { return 0; }
    // The stage-flag word of the replay data held; false when none is held.
    virtual bool stageFlagWord(uint32_t& /*out*/) const { return false; }

    virtual int32_t hasReplay(int32_t) const { return 0; }
    virtual int32_t getReplayVellis(int32_t) const { return 0; }
    virtual int32_t getReplayDifficulty(int32_t) const { return 0; }
    virtual int32_t getReplayPracticeMode(int32_t) const { return 0; }
    virtual int32_t getReplayWeapon(int32_t) const { return 0; }
    virtual int32_t getReplayMaxStage(int32_t) const { return 0; }
    virtual uint32_t getReplayScore(int32_t) const { return 0; }
    virtual uint32_t getReplayScoreFigure(int32_t) const { return 0; }
    virtual uint32_t getReplayScoreNumFigNum(int32_t, int32_t) const { return 0; }
    virtual int32_t getReplayEachStage(int32_t, int32_t) const { return 0; }
    virtual uint32_t getReplayStageScoreFigure(int32_t, int32_t) const { return 0; }
    virtual uint32_t getReplayStageScoreNumFigNum(int32_t, int32_t, int32_t) const { return 0; }
    virtual int32_t getReplayYear(int32_t) const { return 0; }
    virtual int32_t getReplayMonth(int32_t) const { return 0; }
    virtual int32_t getReplayDay(int32_t) const { return 0; }
    virtual int32_t getReplayHour(int32_t) const { return 0; }
    virtual int32_t getReplayMin(int32_t) const { return 0; }
    virtual int32_t getReplayMmdd(int32_t) const { return 0; }
    virtual int32_t getReplayHhmm(int32_t) const { return 0; }
    virtual int32_t getReplayName(int32_t, int32_t) const { return 0; }
    virtual int32_t getReplayMajorVersion(int32_t) const { return 0; }
    virtual int32_t getReplayMinorVersion1(int32_t) const { return 0; }
    virtual int32_t getReplayMinorVersion2(int32_t) const { return 0; }
    virtual int32_t getReplayDFrame(int32_t) const { return 0; }
    virtual uint32_t getReplayTotalFrame(int32_t) const { return 0; }
    virtual uint32_t getReplayTotalTime(int32_t) const { return 0; }
    virtual uint32_t getReplayAvgFps100(int32_t) const { return 0; }
    virtual uint32_t getReplayTotalFrameFigure(int32_t) const { return 0; }
    virtual uint32_t getReplayTotalFrameNumFigNum(int32_t, int32_t) const { return 0; }
    virtual uint32_t getReplayRateFigure(int32_t) const { return 0; }
    virtual uint32_t getReplayRateNumFigNum(int32_t, int32_t) const { return 0; }
    virtual uint32_t getReplayStageRateFigure(int32_t, int32_t) const { return 0; }
    virtual uint32_t getReplayStageMissCount(int32_t, int32_t) const { return 0; }
    virtual uint32_t getReplayStageRateNumFigNum(int32_t, int32_t, int32_t) const { return 0; }
};

// The time fields of one score record that the system variables read
// directly.
struct ScoreRecordTimes {
    uint32_t hhmm = 0;
    uint32_t totalFrame = 0;
    uint32_t totalTime = 0;
    uint32_t avgFps100 = 0;
};

// The score data (`ScoreDataManager`): local hiscore tables, online ranking
// tables, the own-rank grid and the online replay list.
class ScoreRecordView {
public:
    virtual ~ScoreRecordView() = default;

    // ---- Direct reads; the caller has checked outer and inner (0 … 4),
    // row and col (0 … 4) and 0 <= entry < the table's record count.
    virtual int32_t localRecordCount(int32_t /*outer*/, int32_t /*inner*/) const { return 0; }
    virtual ScoreRecordTimes localRecordTimes(int32_t, int32_t, int32_t /*entry*/) const {
        return {};
    }
    virtual int32_t onlineRecordCount(int32_t /*outer*/, int32_t /*inner*/) const { return 0; }
    virtual ScoreRecordTimes onlineRecordTimes(int32_t, int32_t, int32_t /*entry*/) const {
        return {};
    }
    virtual uint32_t ownRank(int32_t /*row*/, int32_t /*col*/) const { return 0; }
    virtual int32_t scoreUpdated() const { return 0; }

    // ---- Local hiscore tables.
    virtual uint32_t getHiscoreFigure(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscoreNumfignum(int32_t, int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscoreYyyy(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscoreMmdd(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscoreEachstage(int32_t, int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscoreSubscoreFigure(int32_t, int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getHiscoreSubscoreNumfignum(int32_t, int32_t, int32_t, int32_t,
                                                 int32_t) const {
        return 0;
    }
    virtual uint32_t getHiscoreWeapon(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getScoreMajorversion(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getScoreMinorversion1(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getScoreMinorversion2(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getScoreDframe(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscoreTotalframeFigure(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscoreTotalframeNumfignum(int32_t, int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getHiscorerateFigure(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscorebaseFigure(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscorerateNumfignum(int32_t, int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscorebaseNumfignum(int32_t, int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getHiscorestagerateFigure(int32_t, int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getHiscorestageMisscount(int32_t, int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getHiscorestagerateNumfignum(int32_t, int32_t, int32_t, int32_t,
                                                  int32_t) const {
        return 0;
    }
    virtual uint32_t getSidebarSubtotalFigure() const { return 0; }
    virtual uint32_t getSidebarTotalFigure() const { return 0; }
    virtual uint32_t getSidebarSubtotalNumfignum(int32_t) const { return 0; }
    virtual uint32_t getSidebarTotalNumfignum(int32_t) const { return 0; }

    // ---- Online ranking tables.
    virtual uint32_t getOnlineHiscoreFigure(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineHiscoreNumfignum(int32_t, int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getOnlineHiscoreYyyy(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineHiscoreMmdd(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineHiscoreEachstage(int32_t, int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getOnlineHiscoreSubscoreFigure(int32_t, int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getOnlineHiscoreSubscoreNumfignum(int32_t, int32_t, int32_t, int32_t,
                                                       int32_t) const {
        return 0;
    }
    virtual uint32_t getOnlineHiscoreName(int32_t, int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineHiscoreWeapon(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineMajorversion(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineMinorversion1(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineMinorversion2(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineScoreDframe(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineHiscoreTotalframeFigure(int32_t, int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineHiscoreTotalframeNumfignum(int32_t, int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getOnlineHiscorestageMisscount(int32_t, int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getOnlineHiscorestagerateFigure(int32_t, int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getOnlineHiscorestagerateNumfignum(int32_t, int32_t, int32_t, int32_t,
                                                        int32_t) const {
        return 0;
    }

    // ---- Online replay list (first argument: the entry).
    virtual int32_t getValidOnlineReplay(int32_t) const { return 0; }
    virtual int32_t getOnlineReplayId(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayScore(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayMaxstage(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayScoreFigure(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayScoreNumfignum(int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayEachstage(int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayStagescore(int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayStagescoreFigure(int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayStagescoreNumfignum(int32_t, int32_t, int32_t) const {
        return 0;
    }
    virtual uint32_t getOnlineReplayYear(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayMonth(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayDay(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayYyyy(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayMmdd(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayHhmm(int32_t) const { return 0; }
    virtual int32_t getOnlineReplayWeapon(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayDifficulty(int32_t) const { return 0; }
    virtual int32_t getOnlineReplayRealDifficulty(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayVellis(int32_t) const { return 0; }
    virtual int32_t getOnlineReplayName(int32_t, int32_t) const { return 0; }
    virtual int32_t getOnlineReplayMajorversion(int32_t) const { return 0; }
    virtual int32_t getOnlineReplayMinorversion1(int32_t) const { return 0; }
    virtual int32_t getOnlineReplayMinorversion2(int32_t) const { return 0; }
    virtual int32_t getOnlineReplayDframe(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayTotalframe(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayTotaltime(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayAvgfps100(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayTotalframeFigure(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayTotalframeNumfignum(int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayRatefigure(int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayStagerateFigure(int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayStagemisscount(int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayRatenumfignum(int32_t, int32_t) const { return 0; }
    virtual uint32_t getOnlineReplayStagerateNumfignum(int32_t, int32_t, int32_t) const {
        return 0;
    }
};

// The installed views; null: that subsystem is absent.
struct SystemVariableSources {
    InputView* input = nullptr;
    SoundView* sound = nullptr;
    SelectableView* selectables = nullptr;
    DeviceCapsView* deviceCaps = nullptr;
    CharacterView* characters = nullptr;
    NetworkView* network = nullptr;
    ReplayRecordView* replays = nullptr;
    ScoreRecordView* scores = nullptr;
};

extern SystemVariableSources systemVariableSources;

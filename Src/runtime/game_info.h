#pragma once
// GameInfo: the game-state store.
//
// Every named value that bullet-pattern documents, scripts and engine code
// share lives here: the game, global and integer variables
// (GameVariableTables), locks, the per-type game-flag and collection tables,
// the read-text sets, the player's name, the ranking tables, the 32-bit score
// total and the per-play counters. The 128-bit counters are GameInfo2's.
//
// One instance, `gameInfo`, made by start-up before the score data and the
// script manager (game_state_lifecycle.h gives the exact sequence). init()
// reads "textread.dat"; shutdown() (or the destructor, when shutdown() was not
// called) writes "textread.dat", the machine-id bytes of "score.dat" and,
// outside practice and replay playback, the score data's file.
//
// Thread rule: everything runs on the main thread, except
// snapshotForScoreServer(), which the score-server thread may call at any
// time. The player name and the first collection table are therefore only
// changed under shareMutex_ (commitMyName, setCollection, init, reset); the
// main thread reads them without the lock, since it is their only writer.
//
// Indexes from documents and scripts are checked on both sides: outside a
// table they read 0 and write nothing (the reached-stage indexes are clamped
// to at most 4, as the game always did).

#include <array>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/runtime/game_variable_tables.h"
#include "Src/runtime/ranking_tables.h"

// A consistent copy of what the score server sends, taken under the store's lock.
struct ScoreServerSnapshot {
    std::array<uint32_t, 4> playerName{};                 // packed as GameInfo keeps it
    std::vector<std::pair<int32_t, int32_t>> collection;  // first collection table, by id
};

class GameInfo {
public:
    // Flag and collection ids that init() and reset() set to 0.
    static constexpr int32_t kFlagIds = 128;
    // A name: 8 UTF-16 characters, two per word, the even one in bits 16-31.
    using PackedName = std::array<uint32_t, 4>;
    static constexpr uint32_t kBlankPair = 0x00200020;  // two spaces

    GameInfo();
    virtual ~GameInfo();
    GameInfo(const GameInfo&) = delete;
    GameInfo& operator=(const GameInfo&) = delete;

    // ---- Lifecycle ---------------------------------------------------------
    // Once after construction: initialised flag, power 0, reached-stage
    // tables and ending flags 0, both names blank, flag ids 0-127 = 0 in the
    // current and saved game-flag tables, "maxcontinuenum" from SystemInfo,
    // then the read-text file.
    void init();
    // Ranking tables to their defaults, flag ids 0-127 = 0 in the saved
    // game-flag and the collection tables, power, text-skippable and
    // nmachine-bullet count 0. Returns 0.
    virtual int reset();
    // When initialised: score data (replay manager present and not playing
    // back, "practice_mode" 0), "textread.dat", the machine id into
    // "score.dat", "maxcontinuenum" back into SystemInfo, "ignorecollision" 0.
    // Runs once; the destructor calls it when nobody did.
    void shutdown();
    bool isInitialised() const { return initialised_ != 0; }

    // ---- Variables (GameVariableTables) -------------------------------------
    GameVariableTables& tables() { return tables_; }
    const GameVariableTables& tables() const { return tables_; }
    double getVar(std::string_view name) { return tables_.getVar(name); }
    double getVarById(NameId name) { return tables_.getVarById(name); }
    void setVar(std::string_view name, double v) { tables_.setVar(name, v); }
    void setVarById(NameId name, double v) { tables_.setVarById(name, v); }
    void addVar(std::string_view name, double d) { tables_.addVar(name, d); }
    void addVarById(NameId name, double d) { tables_.addVarById(name, d); }
    void incVar(std::string_view name) { tables_.incVar(name); }
    int32_t getVarFigure(std::string_view name) { return tables_.getVarFigure(name); }
    double* varSlot(NameId name) { return tables_.varSlot(name); }
    void setIntVar(std::string_view name, int32_t v) { tables_.setIntVar(name, v); }
    int32_t getIntVar(std::string_view name) { return tables_.getIntVar(name); }
    void setIntVarById(NameId name, int32_t v) { tables_.setIntVarById(name, v); }
    int32_t getIntVarById(NameId name) { return tables_.getIntVarById(name); }
    void setGlobalVar(std::string_view name, double v) { tables_.setGlobalVar(name, v); }
    double getGlobalVar(std::string_view name) { return tables_.getGlobalVar(name); }
    void setGlobalVarById(NameId name, double v) { tables_.setGlobalVarById(name, v); }
    double getGlobalVarById(NameId name) { return tables_.getGlobalVarById(name); }
    // The bullets' movable area, read by every fired bullet: the globals
    // "bulletmxmin", "bulletmxmax", "bulletmymin" and "bulletmymax" through
    // their slots, found once (the table never erases an entry).
    std::array<double, 4> bulletArea() {
        if (bulletAreaSlots_[0] == nullptr) {
            findBulletAreaSlots();
        }
        return {*bulletAreaSlots_[0], *bulletAreaSlots_[1], *bulletAreaSlots_[2],
                *bulletAreaSlots_[3]};
    }
    // The frames after a miss and after a bullet cancel in which no bullet
    // is fired, read by every fire: the game variables "deathnobulletframe"
    // and "ttcnobulletframe" through their slots, each found (and, as any
    // read does, made) at its first read.
    double deathNoBulletFrame() {
        if (deathNoBulletSlot_ == nullptr) {
            findDeathNoBulletSlot();
        }
        return *deathNoBulletSlot_;
    }
    double ttcNoBulletFrame() {
        if (ttcNoBulletSlot_ == nullptr) {
            findTtcNoBulletSlot();
        }
        return *ttcNoBulletSlot_;
    }
    // The script-facing forms of the global variables.
    void setGlobal(std::string_view name, double v) { tables_.setGlobalVar(name, v); }
    void addGlobal(std::string_view name, double d) {
        tables_.addGlobalVarById(NameId::intern(name), d);
    }
    double getGlobal(std::string_view name) { return tables_.getGlobalVar(name); }
    // The variable dump on the main debug log (crash handler), or on a stream.
    void dumpVars() const;
    void dumpVars(std::ostream& out) const { tables_.dumpVars(out); }

    // Numbers by integer id for the function-call command. No part of the
    // game registers numbers, so every id reads 0.
    double getNumber(int32_t id) const;
    void notePlayedTrack(NameId track) { playedTracks_[track] = 1; }
    bool isTrackPlayed(NameId track) const { return playedTracks_.contains(track); }

    // ---- Score and counters (32-bit side) ----------------------------------
    // GameInfo2::addScore(points), then the score total += points (wraps).
    void addScore(int32_t points);
    // Score total + "continuenum" (truncated); the total alone for systype 3.
    int32_t getScore();
    int32_t getDiffScore();
    int32_t getDiffScoreFigure();
    int32_t getHiScore2();
    int32_t getHiScore2Figure();
    // Clamped to 0 … 1000000, then held at 0 while "missabszeroframe" lies
    // after the current frame number.
    void setPRate(int32_t n);
    void addPRate(int32_t delta);
    int32_t getSpirit() const { return spirit_ < 0 ? 0 : spirit_; }
    // spirit += delta, capped at 20000 (no lower bound).
    void addSpirit(int32_t delta);
    int32_t getSpiritFigure() const { return countDigits(getSpirit()); }
    // 100 × a / (a + b); 100.0 when a + b = 0.
    double getVellisRate() const;
    int32_t getVellisRateFigure() const { return countDigits(truncToInt32(getVellisRate())); }
    void setMPoint(double v);
    void requestPauseChange(int32_t wanted);

    // Support-character values (game variables).
    void setSpFrame(int32_t n);
    int32_t getSpFrame();
    void incSpFrame();
    int32_t getSpFlag() { return truncToInt32(getVarById(spFlagName())); }
    void clearSpFlag();
    int32_t getSpMissFlag() { return truncToInt32(getVarById(spMissFlagName())); }
    void setSpMissFlag();

    // ---- Names -------------------------------------------------------------
    void createTmpName();
    void commitMyName();
    // Index 0-1 -> word 0, 2-3 -> word 1, 4-5 -> word 2, 6 and above ->
    // word 3; even index the high half. A negative index writes nothing.
    void setTmpNameChar(uint16_t ch, int32_t index);
    int32_t getMyNameLength() const { return nameLength(myName_); }
    int32_t getTmpNameLength() const { return nameLength(tmpName_); }
    // 32 at or past the name's length, 0 for a negative index.
    int32_t getMyNameChar(int32_t index) const { return nameChar(myName_, index); }
    int32_t getTmpNameChar(int32_t index) const { return nameChar(tmpName_, index); }
    const PackedName& myName() const { return myName_; }
    const PackedName& tmpName() const { return tmpName_; }

    // ---- Flags, stages, collections, endings -------------------------------
    // The current table: the second while the replay manager's active flag is
    // set, the first otherwise. Absent ids read 0 and are not inserted.
    int32_t getGameFlag(int32_t id) const;
    void setGameFlag(int32_t id, int32_t value);
    void clearGameFlags();
    void commitGameFlags();
    int32_t getSavedGameFlag(int32_t id) const;
    int32_t getAllGameFlag(int32_t id) const;
    int32_t getCollection(int32_t id) const;
    // First table := flag, second := machine id word 0, third := word 1.
    void setCollection(int32_t id, int32_t flag);
    // Script "SetMyCollection": first table := 1, second and third := 0.
    void markCollected(int32_t id);
    // Script "GetMyCollection": the first table's entry, entered with 0 when
    // missing (so that it is saved).
    int32_t collectedEntry(int32_t id);
    int32_t isStageReached(int32_t i, int32_t j, int32_t stage, int32_t bit) const;
    int32_t isStageReached1(int32_t i, int32_t j, int32_t stage, int32_t bit) const;
    int32_t isStageReached2(int32_t i, int32_t j, int32_t stage, int32_t bit) const;
    int32_t isStageReachedAll(int32_t bit, int32_t stage) const;
    uint32_t getMaxScoreStage() const { return reachedStages1_[0]; }
    // Reached-stage table 1 or 2, [i × 5 + j], one nibble per stage; for the
    // score data that restores them.
    std::array<uint32_t, 25>& reachedStageTable(int which) {
        return which == 2 ? reachedStages2_ : reachedStages1_;
    }
    int32_t getEndingFlag(int32_t n) const;
    // Flag n of 0 … 255; outside that range nothing is written.
    void setEndingFlag(int32_t n);

    // ---- Locks -------------------------------------------------------------
    void setLock(int32_t id) { locks_[id] = 1; }
    void releaseLock(int32_t id) { locks_[id] = 0; }
    bool isLocked(int32_t id) const;
    void clearLocks() { locks_.clear(); }

    // ---- Read-text sets ----------------------------------------------------
    void addReadText(int32_t id) { readText_.insert(id); }
    bool isTextRead(int32_t id) const { return readText_.contains(id); }
    void fixReadText() { fixedReadText_ = readText_; }
    bool isTextFixed(int32_t id) const { return fixedReadText_.contains(id); }
    const std::set<int32_t>& readTextSet() const { return readText_; }
    void replaceReadText(const std::set<int32_t>& ids) { readText_ = ids; }
    // textread.dat: see read_text_set.h. A missing file leaves the set alone
    // silently; a short or corrupted one leaves it alone with a log line.
    void readReadText();
    // Returns false when the file could not be written (nothing is reported).
    bool writeReadText() const;
    std::string readTextPath() const;

    // ---- Ranking tables, stage switch --------------------------------------
    RankingTables& rankingTables() { return ranking_; }
    void resetRankingTables() { ranking_.reset(); }
    uint32_t getHiScore(int32_t i, int32_t j, int32_t entry) const {
        return ranking_.getHiScore(i, j, entry);
    }
    uint32_t getHiScoreSub(int32_t entry, int32_t i, int32_t k, int32_t j) const {
        return ranking_.getHiScoreSub(entry, i, k, j);
    }
    uint32_t getRankingDate(int32_t entry, int32_t table, int32_t kind, int32_t slot, int32_t key) {
        return ranking_.getRankingDate(entry, table, kind, slot, key);
    }
    void setMaxStageUpdate(int32_t on);

    // ---- Machine id --------------------------------------------------------
    // ORs the first network adapter's hardware address (read once per
    // process) into the machine id; no adapter leaves it as it is.
    void readMachineId();
    // The same with a given address (tests, and the single read above).
    void readMachineId(const std::optional<std::array<uint8_t, 6>>& address);
    const std::array<uint32_t, 2>& machineId() const { return machineId_; }
    // 0 on success, 1 when score.dat could not be written.
    int32_t writeMachineIdFile() const;
    std::string scoreFilePath() const;

    // ---- Score server ------------------------------------------------------
    ScoreServerSnapshot snapshotForScoreServer() const;

    // ---- Int tables 10-19 (score data) ---------------------------------------
    // By number: 10 and 11 the game flags (current, and the replay's foreign
    // flags), 12-16 the saved flags of "vellistype" 1-5, 17-19 the
    // collections (17 is the persistent block of "score2.dat"). Null for any
    // other number. Table 17 is shared with the score-server thread: change
    // it only through setPersistentBlock.
    std::unordered_map<int32_t, int32_t>* intTable(int number);
    // Keys 0-127 of table 17; a missing key is created holding 0.
    std::array<uint32_t, kFlagIds> persistentBlock();
    // Keys 0-127 of table 17 := the values, of tables 18 and 19 := 0.
    void setPersistentBlock(const std::array<uint32_t, kFlagIds>& values);

    // ---- Frame step and scene switch ---------------------------------------
    // The game-state parts of the frame step's clock, in the order it calls
    // them: the pause toggle on request (at the head of every counted step),
    // then, while unpaused, in play and a replay stage is active, the play
    // frame of the current "_player_type", the p-rate decay and the
    // supporter frame.
    void applyPauseToggle();
    void countPlayFrame();
    void decayPRate();
    void stepSupporterFrame();
    // The game-state part of a scene switch; it also ends a lost play's
    // negative "tension" (set to 0), which would start a game over again.
    void resetForSceneSwitch();

    // ---- Plain counters and switches ---------------------------------------
    // Read and written directly by the system commands, the system variables,
    // the collision pass and the frame step (main thread).
    uint32_t scoreTotal_ = 0;
    int32_t scoreUpdateScratch_ = 0;
    int32_t stageFlag_ = 0;
    int32_t buzz_ = 0;
    int32_t power_ = 0;
    int32_t paused_ = 0;
    int32_t pauseEnabled_ = 1;
    int32_t inPlay_ = 0;      // the in-play flag the frame step reads
    int32_t pRateDecay_ = 0;  // the p-rate decays by "absdecval" per play frame
    int32_t playerMoveEnabled_ = 1;
    int32_t gameOver_ = 0;
    int32_t playerSwitchEnabled_ = 1;
    int32_t maxStageUpdate_ = 1;
    int32_t textSkippable_ = 0;
    int32_t absDecel_ = 0;
    int32_t firstBoot_ = 0;
    // The battle pairs of the collision pass run only while set (script
    // "EnableBattleCollision" / "DisableBattleCollision").
    int32_t damagePassesEnabled_ = 1;
    int32_t minX_ = 0;
    int32_t maxX_ = 1024;
    int32_t minY_ = 0;
    int32_t maxY_ = 576;
    int32_t maxCrystal_ = 255;
    int32_t prate_ = 500000;
    int32_t rank_ = 0;
    int32_t spirit_ = 10000;
    int32_t rateCounterA_ = 0;
    int32_t rateCounterB_ = 0;
    int32_t reconfigState_ = 0;
    int32_t pauseToggleRequested_ = 0;
    int32_t cutinMode_ = 0;
    int32_t interruptIconMode_ = 0;
    int32_t nmachineBullets_ = 0;
    int32_t maxNmachineBullets_ = 0;
    int32_t collisionSuspended_ = 0;
    int32_t slowMode_ = 0;
    double mpoint_ = 0.0;
    double objectSpeedFactor_ = 1.0;
    // The record flag word of the last recorded run (type, difficulty and
    // weapon bits of its table code): built when the score data records a
    // run, cleared by its name update.
    uint32_t recordFlags_ = 0;
    // Two bits per stage, stage n (1-8) at bits 2n - 2 and 2n - 1: 0 not
    // played, else "stageflag" + 1. Ored when a stage is recorded, cleared by
    // "resetscore".
    uint32_t stageStates_ = 0;

private:
    using IntMap = std::unordered_map<int32_t, int32_t>;

    static NameId spFlagName();
    static NameId spMissFlagName();
    static int32_t nameLength(const PackedName& name);
    static int32_t nameChar(const PackedName& name, int32_t index);
    static int32_t rawNameChar(const PackedName& name, int32_t index);
    const IntMap& currentGameFlags() const;
    IntMap& currentGameFlags();
    const IntMap& savedGameFlags() const;
    IntMap& savedGameFlags();
    void applyPRateClamps(int64_t value);
    static int32_t stageBit(const std::array<uint32_t, 25>& table, int32_t i, int32_t j,
                            int32_t stage, int32_t bit);

    void findBulletAreaSlots();
    void findDeathNoBulletSlot();
    void findTtcNoBulletSlot();

    GameVariableTables tables_;
    std::array<double*, 4> bulletAreaSlots_{};
    double* deathNoBulletSlot_ = nullptr;
    double* ttcNoBulletSlot_ = nullptr;
    std::unordered_map<int32_t, int32_t> locks_;
    std::unordered_map<NameId, int32_t> playedTracks_;
    RankingTables ranking_;
    std::array<uint32_t, 25> reachedStages1_{};
    std::array<uint32_t, 25> reachedStages2_{};
    PackedName myName_{kBlankPair, kBlankPair, kBlankPair, kBlankPair};
    PackedName tmpName_{kBlankPair, kBlankPair, kBlankPair, kBlankPair};
    std::array<uint32_t, 8> endingFlags_{};
    std::array<IntMap, 2> gameFlags_;
    std::array<IntMap, 5> savedGameFlags_;
    std::array<IntMap, 3> collections_;
    std::set<int32_t> readText_;
    std::set<int32_t> fixedReadText_;
    std::array<uint32_t, 2> machineId_{};
    int32_t initialised_ = 0;

    // Guards myName_ and collections_[0] against the score-server thread.
    mutable std::mutex shareMutex_;
};

// The one instance; null before start-up creates it and after shutdown.
extern GameInfo* gameInfo;

#pragma once
// ScoreDataManager: every score the game shows.
//
// The 25 local high-score tables (11 entries: 0-9 the ranking, 10 the slot a
// new run is written into before sorting), the online ranking tables and
// online replay lists the score server sends (each with an incoming set that
// a commit acknowledgement publishes), the per-stage bests, the rows of the
// run in progress and the selections the result scenes make. Tables are
// numbered 5 × difficulty + type index (difficulty 0-4, type index 0-4).
//
// It reads "UserData/data/score2.dat" (int table 17 of the game state, 128
// little-endian words after their CRC-32) and "UserData/data/cache.dat"
// (online tables, only read) at start-up, writes score2.dat atomically after a
// recorded run and at shutdown, is driven by the bullet-pattern commands
// (ScoreDataControl), read by the system variables (ScoreRecordView) and told
// by the game state when the player's name changes (ScoreDataHooks).
//
// Thread rule: everything runs on the main thread except the client-thread
// operations marked below, which the score-server client calls from its own
// thread. One mutex, `mutex_`, guards every table, the selections, the
// sidebar values and the own ranks: a client-thread operation holds it for
// its whole run, a main-thread change holds it while it changes a table
// (a local table is sorted under it), and every getter holds it for its one
// read. A getter therefore never sees a set half refilled or a table half
// sorted, and a client that publishes and only then reports its request done
// (which the main thread reads as "_pendingonline" 0) has its tables visible
// to every later getter. Getters never allocate: a missing category key reads
// as an empty list and inserts nothing. `scoreChanged_` is atomic.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Src/runtime/command_targets.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/runtime/uint128.h"
#include "shared/online/score_record.h"

class ScoreDataManager : public ScoreDataControl,
                         public ScoreRecordView,
                         public ScoreDataHooks {
public:
    static constexpr int kTables = 25;
    static constexpr int kLocalEntries = 11;
    static constexpr int kOnlineEntries = 101;
    static constexpr int kListEntries = 100;  // entries a reply or publish fills
    static constexpr size_t kScoreFileBytes = 516;
    // score2.dat goes on after its block with the local tables, so the
    // rankings outlive the session: a CRC-32 of the rest, then per table its
    // ten ranking entries (every word of each record) and its stage bests
    // (2 × 8 numbers of four words), little-endian u32 each. A file of the
    // block alone (516 bytes) reads as before, with the default tables.
    static constexpr size_t kStoredEntries = 10;
    static constexpr size_t kLocalTablesBytes =
        4 + 25 * (kStoredEntries * ScoreRecord::kWords + 2 * 8 * 4) * 4;
    static constexpr size_t kScoreFileWithTablesBytes = kScoreFileBytes + kLocalTablesBytes;
    static constexpr size_t kCacheSlotBytes = 640;
    static constexpr size_t kCacheBytes = 25 * 100 * kCacheSlotBytes;  // 1600000
    // The twelve stage category keys of the stage-replay lists.
    static constexpr std::array<int32_t, 12> kCategoryKeys = {10, 20, 21, 30, 31, 40,
                                                              41, 50, 51, 60, 61, 70};
    static constexpr const char* kChecksumMismatch = "スコアデータのチェックサムが一致しません";

    using Table = std::vector<ScoreRecord>;
    using CategoryMap = std::map<int32_t, Table>;

    ScoreDataManager();
    ~ScoreDataManager() override;
    ScoreDataManager(const ScoreDataManager&) = delete;
    ScoreDataManager& operator=(const ScoreDataManager&) = delete;

    // ---- Files (main thread) -------------------------------------------------
    // 0 when the block was loaded into int table 17 (tables 18 and 19 zeroed
    // for keys 0-127) and the local tables from the section after it (when
    // the file has one); 1 when the file is missing (then the machine
    // identity is read and "_firstboot" set) or its size is neither the
    // block's nor the block's with the section, or the block's CRC-32 does
    // not match (logged; table 17 and the tables unchanged; the next write
    // replaces the file). A section whose CRC-32 does not match is logged the
    // same way and leaves the tables at their defaults; the block still
    // loads.
    int32_t readScoreFile();
    // 0 written (temporary file renamed over the old one), 1 when it could
    // not be written; the previous file is then intact.
    int32_t writeScoreFile() override;
    // 1 when the file is missing, else 0. Slots past the end of a shorter file
    // keep their defaults; a partial last slot is ignored.
    int32_t loadCache();
    std::string scoreFilePath() const;
    std::string cacheFilePath() const;

    // ---- Commands (main thread) ----------------------------------------------
    void setHiscoreInfo() override;
    void commitStageScore() override;
    void clearSidebar() override;
    void updateScore() override;
    void updateScoreName() override;
    void setOnlineReplay(int32_t column, int32_t row, int32_t mode) override;
    void setOnlineReplayStage(int32_t stageKey) override;
    void requestOnlineReplay(int32_t slot, int32_t entry) override;

    // ---- Game state hooks (main thread) ----------------------------------------
    void noteNameChanged() override { scoreChanged_.store(1); }

    // ---- Client-thread operations ----------------------------------------------
    // Entry 0 of each local table, table order.
    void collectTopScores(std::array<ScoreRecord, kTables>& out) const;
    // Each incoming ranking table to 101 entries, entry i scored 100000 - 1000 i.
    void resetOnlineTables();
    // The `count` received records (at most 100 are taken) go to entry i of
    // their table's incoming set; records whose difficulty or type exceed 4
    // are dropped.
    void storeRankingList(const ScoreRecord* records, int count);
    // Publishes the incoming rankings (commit acknowledgement 0).
    void clearOnlineRanking();
    void storeReplayList(const ScoreRecord* records, int count);
    // Publishes the incoming replay lists (commit acknowledgement 1).
    void finishReplayList();
    // The player's ranks, index 5 × difficulty + type index (reply 16/4).
    void setOwnRanks(const std::array<int32_t, kTables>& ranks);

    // ---- Getters (main thread; see ScoreRecordView) ----------------------------
    int32_t localRecordCount(int32_t d, int32_t t) const override;
    ScoreRecordTimes localRecordTimes(int32_t d, int32_t t, int32_t e) const override;
    int32_t onlineRecordCount(int32_t d, int32_t t) const override;
    ScoreRecordTimes onlineRecordTimes(int32_t d, int32_t t, int32_t e) const override;
    uint32_t ownRank(int32_t row, int32_t col) const override;
    int32_t scoreUpdated() const override { return scoreChanged_.load(); }

    uint32_t getHiscoreFigure(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getHiscoreNumfignum(int32_t e, int32_t d, int32_t t, int32_t p) const override;
    uint32_t getHiscoreYyyy(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getHiscoreMmdd(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getHiscoreEachstage(int32_t e, int32_t d, int32_t t, int32_t n) const override;
    uint32_t getHiscoreSubscoreFigure(int32_t e, int32_t d, int32_t t, int32_t n) const override;
    uint32_t getHiscoreSubscoreNumfignum(int32_t e, int32_t d, int32_t t, int32_t n,
                                         int32_t p) const override;
    uint32_t getHiscoreWeapon(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getScoreMajorversion(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getScoreMinorversion1(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getScoreMinorversion2(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getScoreDframe(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getHiscoreTotalframeFigure(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getHiscoreTotalframeNumfignum(int32_t e, int32_t d, int32_t t,
                                           int32_t p) const override;
    uint32_t getHiscorerateFigure(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getHiscorebaseFigure(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getHiscorerateNumfignum(int32_t e, int32_t d, int32_t t, int32_t p) const override;
    uint32_t getHiscorebaseNumfignum(int32_t e, int32_t d, int32_t t, int32_t p) const override;
    uint32_t getHiscorestagerateFigure(int32_t e, int32_t d, int32_t t, int32_t n) const override;
    uint32_t getHiscorestageMisscount(int32_t e, int32_t d, int32_t t, int32_t n) const override;
    uint32_t getHiscorestagerateNumfignum(int32_t e, int32_t d, int32_t t, int32_t n,
                                          int32_t p) const override;
    uint32_t getSidebarSubtotalFigure() const override;
    uint32_t getSidebarTotalFigure() const override;
    uint32_t getSidebarSubtotalNumfignum(int32_t p) const override;
    uint32_t getSidebarTotalNumfignum(int32_t p) const override;

    uint32_t getOnlineHiscoreFigure(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getOnlineHiscoreNumfignum(int32_t e, int32_t d, int32_t t, int32_t p) const override;
    uint32_t getOnlineHiscoreYyyy(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getOnlineHiscoreMmdd(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getOnlineHiscoreEachstage(int32_t e, int32_t d, int32_t t, int32_t n) const override;
    uint32_t getOnlineHiscoreSubscoreFigure(int32_t e, int32_t d, int32_t t,
                                            int32_t n) const override;
    uint32_t getOnlineHiscoreSubscoreNumfignum(int32_t e, int32_t d, int32_t t, int32_t n,
                                               int32_t p) const override;
    uint32_t getOnlineHiscoreName(int32_t e, int32_t d, int32_t t, int32_t k) const override;
    uint32_t getOnlineHiscoreWeapon(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getOnlineMajorversion(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getOnlineMinorversion1(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getOnlineMinorversion2(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getOnlineScoreDframe(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getOnlineHiscoreTotalframeFigure(int32_t e, int32_t d, int32_t t) const override;
    uint32_t getOnlineHiscoreTotalframeNumfignum(int32_t e, int32_t d, int32_t t,
                                                 int32_t p) const override;
    uint32_t getOnlineHiscorestageMisscount(int32_t e, int32_t d, int32_t t,
                                            int32_t n) const override;
    uint32_t getOnlineHiscorestagerateFigure(int32_t e, int32_t d, int32_t t,
                                             int32_t n) const override;
    uint32_t getOnlineHiscorestagerateNumfignum(int32_t e, int32_t d, int32_t t, int32_t n,
                                                int32_t p) const override;

    int32_t getValidOnlineReplay(int32_t e) const override;
    int32_t getOnlineReplayId(int32_t e) const override;
    uint32_t getOnlineReplayScore(int32_t e) const override;
    uint32_t getOnlineReplayMaxstage(int32_t e) const override;
    uint32_t getOnlineReplayScoreFigure(int32_t e) const override;
    uint32_t getOnlineReplayScoreNumfignum(int32_t e, int32_t p) const override;
    uint32_t getOnlineReplayEachstage(int32_t e, int32_t n) const override;
    uint32_t getOnlineReplayStagescore(int32_t e, int32_t s) const override;
    uint32_t getOnlineReplayStagescoreFigure(int32_t e, int32_t n) const override;
    uint32_t getOnlineReplayStagescoreNumfignum(int32_t e, int32_t n, int32_t p) const override;
    uint32_t getOnlineReplayYear(int32_t e) const override;
    uint32_t getOnlineReplayMonth(int32_t e) const override;
    uint32_t getOnlineReplayDay(int32_t e) const override;
    uint32_t getOnlineReplayYyyy(int32_t e) const override;
    uint32_t getOnlineReplayMmdd(int32_t e) const override;
    uint32_t getOnlineReplayHhmm(int32_t e) const override;
    int32_t getOnlineReplayWeapon(int32_t e) const override;
    uint32_t getOnlineReplayDifficulty(int32_t e) const override;
    int32_t getOnlineReplayRealDifficulty(int32_t e) const override;
    uint32_t getOnlineReplayVellis(int32_t e) const override;
    int32_t getOnlineReplayName(int32_t e, int32_t k) const override;
    int32_t getOnlineReplayMajorversion(int32_t e) const override;
    int32_t getOnlineReplayMinorversion1(int32_t e) const override;
    int32_t getOnlineReplayMinorversion2(int32_t e) const override;
    int32_t getOnlineReplayDframe(int32_t e) const override;
    uint32_t getOnlineReplayTotalframe(int32_t e) const override;
    uint32_t getOnlineReplayTotaltime(int32_t e) const override;
    uint32_t getOnlineReplayAvgfps100(int32_t e) const override;
    uint32_t getOnlineReplayTotalframeFigure(int32_t e) const override;
    uint32_t getOnlineReplayTotalframeNumfignum(int32_t e, int32_t p) const override;
    uint32_t getOnlineReplayRatefigure(int32_t e) const override;
    uint32_t getOnlineReplayStagerateFigure(int32_t e, int32_t n) const override;
    uint32_t getOnlineReplayStagemisscount(int32_t e, int32_t n) const override;
    uint32_t getOnlineReplayRatenumfignum(int32_t e, int32_t p) const override;
    uint32_t getOnlineReplayStagerateNumfignum(int32_t e, int32_t n, int32_t p) const override;

    // ---- Direct reads for tests and the game state (main thread) ---------------
    ScoreRecord localEntry(int table, int entry) const;
    ScoreRecord onlineEntry(int table, int entry) const;
    ScoreRecord replayEntry(int table, int entry) const;
    // Entry of the displayed stage-replay list (type index, key); a default
    // record when absent.
    ScoreRecord categoryEntry(int type, int32_t key, int entry) const;
    UInt128 stageBest(int table, int which, int stage) const;
    uint32_t runningRow(int row, int stage) const;
    UInt128 sidebarTotal() const;

private:
    struct Selection {
        int32_t column = 0;
        int32_t row = 0;
        int32_t mode = 0;
        int32_t stageKey = 1;
    };
    using TableSet = std::array<Table, kTables>;
    using CategorySet = std::array<CategoryMap, 5>;

    void sortTable(Table& table);
    void writeLocalTables(std::vector<uint8_t>& bytes) const;
    bool readLocalTables(std::span<const uint8_t> section);
    // Entry e of table (d, t) of a set; null outside.
    static const ScoreRecord* tableEntry(const TableSet& set, int32_t e, int32_t d, int32_t t);
    // The selected replay-list entry; with `row4WithoutKey`, mode 1 without a
    // stage key reads the table of row 4 and the selected column. Null outside.
    const ScoreRecord* selectedReplay(int32_t e, bool row4WithoutKey) const;
    const ScoreRecord* selectedReplayByStage(int32_t e, int32_t stage) const;

    template <typename F>
    uint32_t readLocal(int32_t e, int32_t d, int32_t t, F f, uint32_t outside = 0) const;
    template <typename F>
    uint32_t readOnline(int32_t e, int32_t d, int32_t t, F f, uint32_t outside = 0) const;
    template <typename F>
    uint32_t readReplay(int32_t e, F f, bool validOnly = false, bool row4WithoutKey = false,
                        uint32_t outside = 0) const;
    uint32_t sidebarValue(const UInt128& stored, bool figure, int32_t p) const;

    // The set that takes the lists of a reply, made with its 101 default
    // entries per table at its first use (empty until then: a game that
    // hears no reply never builds the two sets). Under `mutex_`.
    TableSet& incoming(TableSet& set);

    mutable std::mutex mutex_;
    TableSet localTables_;
    TableSet onlineTables_;
    TableSet onlineIncoming_;  // through incoming() only
    TableSet replayTables_;
    TableSet replayIncoming_;  // through incoming() only
    CategorySet replayCategories_;
    CategorySet replayCategoriesIncoming_;
    // Per table: [0] stages played with stage flag 0, [1] the others; stage
    // 1-8 at index 0-7.
    std::array<std::array<std::array<UInt128, 8>, 2>, kTables> stageBests_;
    std::array<std::array<uint32_t, 8>, ScoreRecord::kRows> runningRows_{};
    std::array<int32_t, 4> hiscoreSel_{};
    Selection replaySel_;
    UInt128 sidebarTotal_;
    UInt128 sidebarSubtotal_;
    std::array<int32_t, kTables> ownRanks_{};
    std::atomic<int32_t> scoreChanged_{0};
};

// The one instance; null before start-up creates it and after the release.
extern ScoreDataManager* scoreDataManager;

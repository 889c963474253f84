// ScoreDataManager: the getters behind the score system variables.
//
// Every getter is one locked read: find the entry (local, online or the
// selected replay-list entry; null when any index is outside), then one field
// rule below. The rules shared by all of them are written once here: the
// index checks, the date default 20090801 of "_yyyy" out of range, a name
// character 32 out of range, the stage rule (a stage of state 0 has figure 1
// and digits 0; a stage outside 1-8 reads 0) and one digit routine over
// UInt128 for every "_figure" and "_numfignum".

#include "Src/progress/score_data_manager.h"

#include <algorithm>

#include "Src/runtime/game_info2.h"
#include "Src/sound_input/replay_manager.h"

namespace {

using R = ScoreRecord;

// Only the local and online "_yyyy" getters pass this as their fallback. It is returned as the
// whole eight-digit number, without the division by 10000 that a found entry goes through, so the
// two results differ in scale: 2009 for a record, 20090801 for no record.
constexpr uint32_t kOutsideDate = 20090801;
// Code of the space character. It stands for padding in the name routines and is also what they
// return for a position with no character.
constexpr uint32_t kBlankChar = 32;

// ---- Field accessors -------------------------------------------------------------

UInt128 words128(const R& r, size_t first) {
    // Words are copied in stored order with no swapping, so the record must keep its four words in
    // the same order as UInt128::w. The caller must leave room for first + 3 in the record.
    UInt128 v;
    for (size_t i = 0; i < 4; ++i) {
        v.w[i] = r.words[first + i];
    }
    return v;
}

UInt128 scoreOf(const R& r) {
    return words128(r, R::kScore);
}

// The stage counts from 0 here, while the getters count from 1; stageScoreOf makes the step.
// std::copy does no bounds check, so stageScoreWords must not give more words than v.w can hold.
UInt128 stageScore(const R& r, int stage) {
    const auto w = r.stageScoreWords(stage);
    UInt128 v;
    std::copy(w.begin(), w.end(), v.w.begin());
    return v;
}

// high × 10^8 + low.
UInt128 rate128(uint32_t low, uint32_t high) {
    UInt128 v{high};
    // The multiplication has to come before the addition, or low would be scaled too. With high 50
    // and low 7 the result is 5000000007, which no longer fits 32 bits; that is why the sum is
    // built in UInt128.
    UInt128::mulInt(v, 100000000u);
    UInt128::add(v, UInt128{low});
    return v;
}

UInt128 rateOf(const R& r) {
    return rate128(r.words[R::kRateLow], r.words[R::kRateHigh]);
}

// Adapter from the 1-based stage of the getters to the 0-based one of the record, with the
// signature StageValue needs. It does not check n; stageFigure and stageDigit do so before they
// call it.
UInt128 stageScoreOf(const R& r, int n) {
    return stageScore(r, n - 1);
}

// Rows 8 and 9 of the stage block hold the low and high parts, in that order, and are joined by
// the same rule as the rate of the whole record. For n = 3 both are read at column 2.
UInt128 stageRateOf(const R& r, int n) {
    return rate128(r.row(8, n - 1), r.row(9, n - 1));
}

// ---- The digit routine --------------------------------------------------------------

uint32_t figureOf(const UInt128& v) {
    return static_cast<uint32_t>(GameInfo2::countDigits(v));
}

// A negative position is read as position 0. There is no upper clamp here; a large p goes to
// getDigit unchanged.
uint32_t digitOf(const UInt128& v, int32_t p) {
    return static_cast<uint32_t>(GameInfo2::getDigit(v, p < 0 ? 0 : p));
}

// ---- Stage rule ----------------------------------------------------------------------

using StageValue = UInt128 (*)(const R&, int);

// The order of the tests matters: the range test comes first, so value is never called with a
// stage that would index outside the rows. State 0 then gives 1 without reading the value, so such
// a stage still takes up one digit, which stageDigit reports as 0.
uint32_t stageFigure(const R& r, int32_t n, StageValue value) {
    if (n < 1 || n > R::kStages) {
        return 0;
    }
    return r.stageState(n) == 0 ? 1u : figureOf(value(r, n));
}

// Must stay in step with stageFigure: the same range and state tests, but state 0 gives digit 0.
// For n = 9 the figure and the digit are both 0; for a stage of state 0 they are 1 and 0.
uint32_t stageDigit(const R& r, int32_t n, int32_t p, StageValue value) {
    if (n < 1 || n > R::kStages || r.stageState(n) == 0) {
        return 0;
    }
    return digitOf(value(r, n), p);
}

// Returns the number in row 7 whole instead of as digits. A result of 0 can mean a stored 0, a
// stage of state 0 or a stage out of range; the caller cannot tell them apart.
uint32_t stageMissCount(const R& r, int32_t n) {
    if (n < 1 || n > R::kStages || r.stageState(n) == 0) {
        return 0;
    }
    return r.row(7, n - 1);
}

// ---- Other shared rules -----------------------------------------------------------------

uint32_t rawNameChar(const R& r, int32_t k) {
    // Two 16-bit characters share a word, the upper half first. For k = 5 the word is kName + 2
    // and the lower half is taken. There is no range check, so callers must keep k within 0-7,
    // which spans four words.
    const uint32_t word = r.words[R::kName + static_cast<size_t>(k / 2)];
    return k % 2 == 0 ? word >> 16 : word & 0xFFFFu;
}

// Character k, 32 at or past the name's length (one past the last character
// that is neither 0 nor 32) or outside 0-7.
uint32_t nameCharWithinLength(const R& r, int32_t k) {
    if (k < 0 || k > 7) {
        return kBlankChar;
    }
    int32_t length = 0;
    // Scanning from the end finds the last real character, so padding is cut only at the tail. For
    // the stored name A, 32, B, 0, 0, 0, 0, 0 the length is 3: k = 1 returns the inner 32 as
    // stored, and k = 3 returns 32 in place of the stored 0. A name of only 0 and 32 has length 0
    // and reads as blanks throughout.
    for (int32_t i = 7; i >= 0; --i) {
        const uint32_t c = rawNameChar(r, i);
        if (c != 0 && c != kBlankChar) {
            length = i + 1;
            break;
        }
    }
    return k < length ? rawNameChar(r, k) : kBlankChar;
}

// Tests bits 12-15 of the table code for the value 1. A code of 0x1000 gives 1, while 0x2000 gives
// 0 just like 0x0000; getOnlineReplayWeapon reads the same bits but keeps 1 and 2 apart.
uint32_t weaponBit(const R& r) {
    return ((r.tableCode() >> 12) & 0xF) == 1 ? 1u : 0u;
}

// The date is one decimal number with the year in front of four digits for month and day: 20090801
// / 10000 = 2009.
uint32_t yyyy(const R& r) {
    return r.words[R::kDate] / 10000;
}
// The remainder is a plain number, so a leading zero of the month is lost: 20090801 gives 801, not
// 0801. Whoever shows it must pad to four digits.
uint32_t mmdd(const R& r) {
    return r.words[R::kDate] % 10000;
}
// The version is one decimal number whose last two digits are the two minor parts. 1205 splits
// into 12 here, then 0 and 5 in the next two functions; the major part may have more than one
// digit.
uint32_t majorVersion(const R& r) {
    return r.words[R::kVersion] / 100;
}
uint32_t minorVersion1(const R& r) {
    return (r.words[R::kVersion] / 10) % 10;
}
uint32_t minorVersion2(const R& r) {
    return r.words[R::kVersion] % 10;
}

// Both axes of the tables have five places, 0-4. The factor 5 in every 5 * d + t below depends on
// this limit, so the two must change together.
bool inGrid(int32_t i) {
    return i >= 0 && i < 5;
}

// The braces fill ScoreRecordTimes by position, so this order must match the order of its members.
ScoreRecordTimes timesOf(const R& r) {
    return {r.words[R::kTime], r.words[R::kTotalFrames], r.words[R::kPlaySeconds],
            r.words[R::kAverageFps100]};
}

}  // namespace

// ---- Entry lookup -----------------------------------------------------------------------

const ScoreRecord* ScoreDataManager::tableEntry(const TableSet& set, int32_t e, int32_t d,
                                                int32_t t) {
    // Takes no lock itself; the caller must hold mutex_ and be done with the returned pointer
    // before releasing it, because it points into the table and not to a copy.
    if (e < 0 || !inGrid(d) || !inGrid(t)) {
        return nullptr;
    }
    // The 25 tables lie in one row of d blocks of five: d = 2, t = 3 is table 13. Since both
    // indexes are already known to be 0-4, the result stays within 0-24.
    const Table& table = set[static_cast<size_t>(5 * d + t)];
    return static_cast<size_t>(e) < table.size() ? &table[static_cast<size_t>(e)] : nullptr;
}

const ScoreRecord* ScoreDataManager::selectedReplay(int32_t e, bool row4WithoutKey) const {
    // The column is checked here because it indexes replayCategories_ directly below. The row is
    // left to tableEntry, as the category path does not use it.
    if (e < 0 || !inGrid(replaySel_.column)) {
        return nullptr;
    }
    // Two sources share one selection. Mode 1 with a stage key above 0 reads the category lists of
    // the column; everything else reads the replay tables by row and column.
    if (replaySel_.mode == 1 && replaySel_.stageKey > 0) {
        const CategoryMap& map = replayCategories_[static_cast<size_t>(replaySel_.column)];
        const auto it = map.find(replaySel_.stageKey);  // a missing key is an empty list
        if (it == map.end() || static_cast<size_t>(e) >= it->second.size()) {
            return nullptr;
        }
        return &it->second[static_cast<size_t>(e)];
    }
    // In mode 1 this point is reached only with a stage key of 0 or less. Callers that pass
    // row4WithoutKey then read row 4 in place of the selected row; outside mode 1 the flag has no
    // effect.
    const int32_t row = row4WithoutKey && replaySel_.mode == 1 ? 4 : replaySel_.row;
    return tableEntry(replayTables_, e, row, replaySel_.column);
}

// The stage-score reader: the category list only for a stage above 0 in mode 1.
const ScoreRecord* ScoreDataManager::selectedReplayByStage(int32_t e, int32_t stage) const {
    // A stage of 0 or less in mode 1 goes to the table even when a stage key is set. Above 0 the
    // choice is left to selectedReplay, which still needs a stage key above 0 to use the category
    // list.
    if (replaySel_.mode == 1 && stage <= 0) {
        return tableEntry(replayTables_, e, replaySel_.row, replaySel_.column);
    }
    return selectedReplay(e, false);
}

// The lock is held until f has returned, so the record pointer never leaves the locked part. f
// must therefore not call another getter of this class, which would lock mutex_ again.
template <typename F>
uint32_t ScoreDataManager::readLocal(int32_t e, int32_t d, int32_t t, F f,
                                     uint32_t outside) const {
    std::lock_guard lock(mutex_);
    const ScoreRecord* r = tableEntry(localTables_, e, d, t);
    return r != nullptr ? f(*r) : outside;
}

// Same contract as readLocal, on the online tables.
template <typename F>
uint32_t ScoreDataManager::readOnline(int32_t e, int32_t d, int32_t t, F f,
                                      uint32_t outside) const {
    std::lock_guard lock(mutex_);
    const ScoreRecord* r = tableEntry(onlineTables_, e, d, t);
    return r != nullptr ? f(*r) : outside;
}

// There are two different fallbacks: no entry gives outside, while an entry without a player id
// gives 0 when validOnly is set, whatever outside is. Without validOnly, f is run on such an entry
// too.
template <typename F>
uint32_t ScoreDataManager::readReplay(int32_t e, F f, bool validOnly, bool row4WithoutKey,
                                      uint32_t outside) const {
    std::lock_guard lock(mutex_);
    const ScoreRecord* r = selectedReplay(e, row4WithoutKey);
    if (r == nullptr) {
        return outside;
    }
    return validOnly && !r->hasPlayerId() ? 0u : f(*r);
}

// ---- Record counts and times read by the evaluator --------------------------------------

int32_t ScoreDataManager::localRecordCount(int32_t d, int32_t t) const {
    std::lock_guard lock(mutex_);
    // The grid test runs before the subscript and keeps the index within 0-24. A table outside the
    // grid counts as empty, so a loop over the count does nothing.
    return inGrid(d) && inGrid(t) ? static_cast<int32_t>(localTables_[5 * d + t].size()) : 0;
}

// The entry index comes last here but first in tableEntry and in the score getters; all three are
// int32_t, so a swapped call would still compile. An entry that does not exist gives a
// value-initialised ScoreRecordTimes.
ScoreRecordTimes ScoreDataManager::localRecordTimes(int32_t d, int32_t t, int32_t e) const {
    std::lock_guard lock(mutex_);
    const ScoreRecord* r = tableEntry(localTables_, e, d, t);
    return r != nullptr ? timesOf(*r) : ScoreRecordTimes{};
}

int32_t ScoreDataManager::onlineRecordCount(int32_t d, int32_t t) const {
    std::lock_guard lock(mutex_);
    return inGrid(d) && inGrid(t) ? static_cast<int32_t>(onlineTables_[5 * d + t].size()) : 0;
}

ScoreRecordTimes ScoreDataManager::onlineRecordTimes(int32_t d, int32_t t, int32_t e) const {
    std::lock_guard lock(mutex_);
    const ScoreRecord* r = tableEntry(onlineTables_, e, d, t);
    return r != nullptr ? timesOf(*r) : ScoreRecordTimes{};
}

// The row is the factor of 5, so the argument order matters: (1, 2) reads place 7 and (2, 1) reads
// place 11.
uint32_t ScoreDataManager::ownRank(int32_t row, int32_t col) const {
    std::lock_guard lock(mutex_);
    return inGrid(row) && inGrid(col) ? static_cast<uint32_t>(ownRanks_[5 * row + col]) : 0u;
}

// ---- Local tables -----------------------------------------------------------------------

uint32_t ScoreDataManager::getHiscoreFigure(int32_t e, int32_t d, int32_t t) const {
    return readLocal(e, d, t, [](const R& r) { return figureOf(scoreOf(r)); });
}
uint32_t ScoreDataManager::getHiscoreNumfignum(int32_t e, int32_t d, int32_t t, int32_t p) const {
    return readLocal(e, d, t, [p](const R& r) { return digitOf(scoreOf(r), p); });
}
uint32_t ScoreDataManager::getHiscoreYyyy(int32_t e, int32_t d, int32_t t) const {
    return readLocal(e, d, t, yyyy, kOutsideDate);
}
uint32_t ScoreDataManager::getHiscoreMmdd(int32_t e, int32_t d, int32_t t) const {
    return readLocal(e, d, t, mmdd);
}
uint32_t ScoreDataManager::getHiscoreEachstage(int32_t e, int32_t d, int32_t t, int32_t n) const {
    return readLocal(e, d, t, [n](const R& r) { return r.stageState(n); });
}
uint32_t ScoreDataManager::getHiscoreSubscoreFigure(int32_t e, int32_t d, int32_t t,
                                                    int32_t n) const {
    // stageFigure applies the stage rule and stageScoreOf only picks the field. The stage rate
    // getters differ from the stage score getters in this last argument alone.
    return readLocal(e, d, t, [n](const R& r) { return stageFigure(r, n, stageScoreOf); });
}
uint32_t ScoreDataManager::getHiscoreSubscoreNumfignum(int32_t e, int32_t d, int32_t t, int32_t n,
                                                       int32_t p) const {
    return readLocal(e, d, t, [n, p](const R& r) { return stageDigit(r, n, p, stageScoreOf); });
}
uint32_t ScoreDataManager::getHiscoreWeapon(int32_t e, int32_t d, int32_t t) const {
    return readLocal(e, d, t, weaponBit);
}
uint32_t ScoreDataManager::getScoreMajorversion(int32_t e, int32_t d, int32_t t) const {
    return readLocal(e, d, t, majorVersion);
}
uint32_t ScoreDataManager::getScoreMinorversion1(int32_t e, int32_t d, int32_t t) const {
    return readLocal(e, d, t, minorVersion1);
}
uint32_t ScoreDataManager::getScoreMinorversion2(int32_t e, int32_t d, int32_t t) const {
    return readLocal(e, d, t, minorVersion2);
}
uint32_t ScoreDataManager::getScoreDframe(int32_t e, int32_t d, int32_t t) const {
    return readLocal(e, d, t, [](const R& r) { return r.words[R::kDFrames]; });
}
uint32_t ScoreDataManager::getHiscoreTotalframeFigure(int32_t e, int32_t d, int32_t t) const {
    // The single word is widened to UInt128 only so that the shared digit routine can be used:
    // 48210 has figure 5.
    return readLocal(e, d, t, [](const R& r) { return figureOf(UInt128{r.words[R::kTotalFrames]}); });
}
uint32_t ScoreDataManager::getHiscoreTotalframeNumfignum(int32_t e, int32_t d, int32_t t,
                                                         int32_t p) const {
    return readLocal(e, d, t,
                     [p](const R& r) { return digitOf(UInt128{r.words[R::kTotalFrames]}, p); });
}
uint32_t ScoreDataManager::getHiscorerateFigure(int32_t e, int32_t d, int32_t t) const {
    // The rate is joined from its two words before counting. Counting the parts apart would go
    // wrong, since a low part of 7 under a high part of 50 stands for eight digits, not one.
    return readLocal(e, d, t, [](const R& r) { return figureOf(rateOf(r)); });
}
uint32_t ScoreDataManager::getHiscorebaseFigure(int32_t e, int32_t d, int32_t t) const {
    return readLocal(e, d, t, [](const R& r) { return figureOf(UInt128{r.words[R::kScoreBase]}); });
}
uint32_t ScoreDataManager::getHiscorerateNumfignum(int32_t e, int32_t d, int32_t t,
                                                   int32_t p) const {
    return readLocal(e, d, t, [p](const R& r) { return digitOf(rateOf(r), p); });
}
uint32_t ScoreDataManager::getHiscorebaseNumfignum(int32_t e, int32_t d, int32_t t,
                                                   int32_t p) const {
    return readLocal(e, d, t,
                     [p](const R& r) { return digitOf(UInt128{r.words[R::kScoreBase]}, p); });
}
uint32_t ScoreDataManager::getHiscorestagerateFigure(int32_t e, int32_t d, int32_t t,
                                                     int32_t n) const {
    return readLocal(e, d, t, [n](const R& r) { return stageFigure(r, n, stageRateOf); });
}
uint32_t ScoreDataManager::getHiscorestageMisscount(int32_t e, int32_t d, int32_t t,
                                                    int32_t n) const {
    return readLocal(e, d, t, [n](const R& r) { return stageMissCount(r, n); });
}
uint32_t ScoreDataManager::getHiscorestagerateNumfignum(int32_t e, int32_t d, int32_t t, int32_t n,
                                                        int32_t p) const {
    return readLocal(e, d, t, [n, p](const R& r) { return stageDigit(r, n, p, stageRateOf); });
}

// ---- Sidebar ----------------------------------------------------------------------------

// The stored value, or the current score when it is greater and the replay
// manager neither plays back nor restarted a stage.
uint32_t ScoreDataManager::sidebarValue(const UInt128& stored, bool figure, int32_t p) const {
    // Takes no lock; the four getters below hold mutex_ around the call. The choice between stored
    // and current is made anew in each call, so the figure and every digit getter follow the same
    // rule.
    UInt128 shown = stored;
    // No replay manager counts as live play. Otherwise either condition alone, playback mode or
    // restarted_ equal to 1, keeps the stored value on show.
    const bool live = replayManager == nullptr ||
                      (replayManager->mode_ != NewReplayManager::kModePlayback &&
                       replayManager->restarted_ != 1);
    // The null test must come before the score is read. With 5000 stored and 7200 current, live
    // play shows 7200 and playback shows 5000; equal scores leave the stored value in place.
    if (live && gameInfo2 != nullptr && UInt128::compare(stored, gameInfo2->score_) == 1) {
        shown = gameInfo2->score_;
    }
    return figure ? figureOf(shown) : digitOf(shown, p);
}

uint32_t ScoreDataManager::getSidebarSubtotalFigure() const {
    std::lock_guard lock(mutex_);
    // The position is unused when the figure is asked for, so 0 is only a filler.
    return sidebarValue(sidebarSubtotal_, true, 0);
}
uint32_t ScoreDataManager::getSidebarTotalFigure() const {
    std::lock_guard lock(mutex_);
    return sidebarValue(sidebarTotal_, true, 0);
}
uint32_t ScoreDataManager::getSidebarSubtotalNumfignum(int32_t p) const {
    std::lock_guard lock(mutex_);
    return sidebarValue(sidebarSubtotal_, false, p);
}
uint32_t ScoreDataManager::getSidebarTotalNumfignum(int32_t p) const {
    std::lock_guard lock(mutex_);
    return sidebarValue(sidebarTotal_, false, p);
}

// ---- Online ranking tables -----------------------------------------------------------------

uint32_t ScoreDataManager::getOnlineHiscoreFigure(int32_t e, int32_t d, int32_t t) const {
    // The online getters apply the same field functions as the local ones and differ only in the
    // table set. A change to a rule belongs in the shared function, or the two groups drift apart.
    return readOnline(e, d, t, [](const R& r) { return figureOf(scoreOf(r)); });
}
uint32_t ScoreDataManager::getOnlineHiscoreNumfignum(int32_t e, int32_t d, int32_t t,
                                                     int32_t p) const {
    return readOnline(e, d, t, [p](const R& r) { return digitOf(scoreOf(r), p); });
}
uint32_t ScoreDataManager::getOnlineHiscoreYyyy(int32_t e, int32_t d, int32_t t) const {
    return readOnline(e, d, t, yyyy, kOutsideDate);
}
uint32_t ScoreDataManager::getOnlineHiscoreMmdd(int32_t e, int32_t d, int32_t t) const {
    return readOnline(e, d, t, mmdd);
}
uint32_t ScoreDataManager::getOnlineHiscoreEachstage(int32_t e, int32_t d, int32_t t,
                                                     int32_t n) const {
    return readOnline(e, d, t, [n](const R& r) { return r.stageState(n); });
}
uint32_t ScoreDataManager::getOnlineHiscoreSubscoreFigure(int32_t e, int32_t d, int32_t t,
                                                          int32_t n) const {
    return readOnline(e, d, t, [n](const R& r) { return stageFigure(r, n, stageScoreOf); });
}
uint32_t ScoreDataManager::getOnlineHiscoreSubscoreNumfignum(int32_t e, int32_t d, int32_t t,
                                                             int32_t n, int32_t p) const {
    return readOnline(e, d, t, [n, p](const R& r) { return stageDigit(r, n, p, stageScoreOf); });
}
uint32_t ScoreDataManager::getOnlineHiscoreName(int32_t e, int32_t d, int32_t t, int32_t k) const {
    // Uses the length-trimmed reader, so a 0 behind the last character comes back as 32. The
    // replay list name below returns its characters as stored.
    return readOnline(e, d, t, [k](const R& r) { return nameCharWithinLength(r, k); });
}
uint32_t ScoreDataManager::getOnlineHiscoreWeapon(int32_t e, int32_t d, int32_t t) const {
    return readOnline(e, d, t, weaponBit);
}
uint32_t ScoreDataManager::getOnlineMajorversion(int32_t e, int32_t d, int32_t t) const {
    return readOnline(e, d, t, majorVersion);
}
uint32_t ScoreDataManager::getOnlineMinorversion1(int32_t e, int32_t d, int32_t t) const {
    return readOnline(e, d, t, minorVersion1);
}
uint32_t ScoreDataManager::getOnlineMinorversion2(int32_t e, int32_t d, int32_t t) const {
    return readOnline(e, d, t, minorVersion2);
}
uint32_t ScoreDataManager::getOnlineScoreDframe(int32_t e, int32_t d, int32_t t) const {
    return readOnline(e, d, t, [](const R& r) { return r.words[R::kDFrames]; });
}
uint32_t ScoreDataManager::getOnlineHiscoreTotalframeFigure(int32_t e, int32_t d,
                                                            int32_t t) const {
    return readOnline(e, d, t,
                      [](const R& r) { return figureOf(UInt128{r.words[R::kTotalFrames]}); });
}
uint32_t ScoreDataManager::getOnlineHiscoreTotalframeNumfignum(int32_t e, int32_t d, int32_t t,
                                                               int32_t p) const {
    return readOnline(e, d, t,
                      [p](const R& r) { return digitOf(UInt128{r.words[R::kTotalFrames]}, p); });
}
uint32_t ScoreDataManager::getOnlineHiscorestageMisscount(int32_t e, int32_t d, int32_t t,
                                                          int32_t n) const {
    return readOnline(e, d, t, [n](const R& r) { return stageMissCount(r, n); });
}
uint32_t ScoreDataManager::getOnlineHiscorestagerateFigure(int32_t e, int32_t d, int32_t t,
                                                           int32_t n) const {
    return readOnline(e, d, t, [n](const R& r) { return stageFigure(r, n, stageRateOf); });
}
uint32_t ScoreDataManager::getOnlineHiscorestagerateNumfignum(int32_t e, int32_t d, int32_t t,
                                                              int32_t n, int32_t p) const {
    return readOnline(e, d, t, [n, p](const R& r) { return stageDigit(r, n, p, stageRateOf); });
}

// ---- Online replay list ---------------------------------------------------------------------

int32_t ScoreDataManager::getValidOnlineReplay(int32_t e) const {
    // Reports the player id test itself, which is why it leaves validOnly unset and maps the
    // answer to 1 or 0.
    return static_cast<int32_t>(readReplay(e, [](const R& r) { return r.hasPlayerId() ? 1u : 0u; }));
}
int32_t ScoreDataManager::getOnlineReplayId(int32_t /*e*/) const {
    return 0;
}
uint32_t ScoreDataManager::getOnlineReplayScore(int32_t e) const {
    // Returns just the first of the four score words. The whole 128-bit score is available only
    // through the figure and digit getters that follow.
    return readReplay(e, [](const R& r) { return r.words[R::kScore]; });
}
uint32_t ScoreDataManager::getOnlineReplayMaxstage(int32_t e) const {
    // The inner function limits the first lock to this one read. readReplay takes the same mutex,
    // so the lock must be released before it is called.
    const int32_t stage = [this] {
        std::lock_guard lock(mutex_);
        // The stage is the key without its last decimal digit: a key of 34 gives stage 3, and a
        // key below 10 gives 0.
        return replaySel_.stageKey / 10;
    }();
    return readReplay(
        e, [stage](const R& r) { return r.stageState(stage) != 0 ? 1u : 0u; }, true, true);
}
uint32_t ScoreDataManager::getOnlineReplayScoreFigure(int32_t e) const {
    return readReplay(e, [](const R& r) { return figureOf(scoreOf(r)); });
}
uint32_t ScoreDataManager::getOnlineReplayScoreNumfignum(int32_t e, int32_t p) const {
    return readReplay(e, [p](const R& r) { return digitOf(scoreOf(r), p); });
}
uint32_t ScoreDataManager::getOnlineReplayEachstage(int32_t e, int32_t n) const {
    // Passes row4WithoutKey, so in mode 1 without a stage key the states come from row 4, while
    // the score getters above read the selected row.
    return readReplay(e, [n](const R& r) { return r.stageState(n); }, false, true);
}
uint32_t ScoreDataManager::getOnlineReplayStagescore(int32_t e, int32_t s) const {
    std::lock_guard lock(mutex_);
    const ScoreRecord* r = selectedReplayByStage(e, s);
    // Here s counts from 0, unlike n in the neighbouring getters: s = 2 reads the column that they
    // reach with n = 3. The range test guards the row access, and only one word is returned.
    return r != nullptr && s >= 0 && s < R::kStages ? r->row(0, s) : 0u;
}
uint32_t ScoreDataManager::getOnlineReplayStagescoreFigure(int32_t e, int32_t n) const {
    return readReplay(e, [n](const R& r) { return stageFigure(r, n, stageScoreOf); });
}
uint32_t ScoreDataManager::getOnlineReplayStagescoreNumfignum(int32_t e, int32_t n,
                                                              int32_t p) const {
    return readReplay(e, [n, p](const R& r) { return stageDigit(r, n, p, stageScoreOf); });
}
uint32_t ScoreDataManager::getOnlineReplayYear(int32_t e) const {
    // Sets validOnly, as month and day do, so an entry without a player id has year 0.
    // getOnlineReplayYyyy applies the same division but does not test the id.
    return readReplay(e, yyyy, true);
}
uint32_t ScoreDataManager::getOnlineReplayMonth(int32_t e) const {
    // Splits the four-digit remainder once more: 20090801 gives 801, then month 8. The day getter
    // takes the last two digits of the full date, here 1.
    return readReplay(e, [](const R& r) { return mmdd(r) / 100; }, true);
}
uint32_t ScoreDataManager::getOnlineReplayDay(int32_t e) const {
    return readReplay(e, [](const R& r) { return r.words[R::kDate] % 100; }, true);
}
uint32_t ScoreDataManager::getOnlineReplayYyyy(int32_t e) const {
    return readReplay(e, yyyy);
}
uint32_t ScoreDataManager::getOnlineReplayMmdd(int32_t e) const {
    return readReplay(e, mmdd);
}
uint32_t ScoreDataManager::getOnlineReplayHhmm(int32_t e) const {
    return readReplay(e, [](const R& r) { return r.words[R::kTime]; });
}
int32_t ScoreDataManager::getOnlineReplayWeapon(int32_t e) const {
    return static_cast<int32_t>(readReplay(
        e,
        [](const R& r) {
            const uint32_t w = (r.tableCode() >> 12) & 0xF;
            // Only 1 and 2 pass through; any other value of the four bits becomes 0. A table code
            // of 0x2000 gives 2 and 0x3000 gives 0.
            return w == 1 || w == 2 ? w : 0u;
        },
        false, true));
}
uint32_t ScoreDataManager::getOnlineReplayDifficulty(int32_t e) const {
    std::lock_guard lock(mutex_);
    const ScoreRecord* r = selectedReplay(e, false);
    if (r == nullptr || !r->hasPlayerId()) {
        return 0;
    }
    // In mode 1 the difficulty comes from the record, because a category list is chosen by column
    // and stage key and says nothing about a row. In other modes the selected row is the answer.
    // Record and selection are read under one lock, so they belong together.
    return replaySel_.mode == 1 ? r->difficulty() : static_cast<uint32_t>(replaySel_.row);
}
int32_t ScoreDataManager::getOnlineReplayRealDifficulty(int32_t e) const {
    // Takes the difficulty from the record in every mode and does not test the player id, unlike
    // getOnlineReplayDifficulty.
    return static_cast<int32_t>(readReplay(e, [](const R& r) { return r.difficulty(); }));
}
uint32_t ScoreDataManager::getOnlineReplayVellis(int32_t e) const {
    std::lock_guard lock(mutex_);
    const ScoreRecord* r = selectedReplay(e, false);
    // The answer is the selected column, not a field of the record. It holds in every mode, since
    // both the tables and the category lists are picked by column; the record serves only to prove
    // a valid entry.
    return r != nullptr && r->hasPlayerId() ? static_cast<uint32_t>(replaySel_.column) : 0u;
}
int32_t ScoreDataManager::getOnlineReplayName(int32_t e, int32_t k) const {
    // rawNameChar has no check of its own, so k must be limited before it is used. The test needs
    // no shared state and is done without the lock.
    if (k < 0 || k > 7) {
        return static_cast<int32_t>(kBlankChar);
    }
    return static_cast<int32_t>(
        readReplay(e, [k](const R& r) { return rawNameChar(r, k); }, false, false, kBlankChar));
}
int32_t ScoreDataManager::getOnlineReplayMajorversion(int32_t e) const {
    return static_cast<int32_t>(readReplay(e, majorVersion));
}
int32_t ScoreDataManager::getOnlineReplayMinorversion1(int32_t e) const {
    return static_cast<int32_t>(readReplay(e, minorVersion1));
}
int32_t ScoreDataManager::getOnlineReplayMinorversion2(int32_t e) const {
    return static_cast<int32_t>(readReplay(e, minorVersion2));
}
int32_t ScoreDataManager::getOnlineReplayDframe(int32_t e) const {
    return static_cast<int32_t>(readReplay(e, [](const R& r) { return r.words[R::kDFrames]; }));
}
uint32_t ScoreDataManager::getOnlineReplayTotalframe(int32_t e) const {
    return readReplay(e, [](const R& r) { return r.words[R::kTotalFrames]; });
}
uint32_t ScoreDataManager::getOnlineReplayTotaltime(int32_t e) const {
    return readReplay(e, [](const R& r) { return r.words[R::kPlaySeconds]; });
}
uint32_t ScoreDataManager::getOnlineReplayAvgfps100(int32_t e) const {
    return readReplay(e, [](const R& r) { return r.words[R::kAverageFps100]; });
}
uint32_t ScoreDataManager::getOnlineReplayTotalframeFigure(int32_t e) const {
    // Counts the digits of the same word that getOnlineReplayTotalframe returns whole, so the
    // figure and the digits below always describe that number.
    return readReplay(e, [](const R& r) { return figureOf(UInt128{r.words[R::kTotalFrames]}); });
}
uint32_t ScoreDataManager::getOnlineReplayTotalframeNumfignum(int32_t e, int32_t p) const {
    return readReplay(e,
                      [p](const R& r) { return digitOf(UInt128{r.words[R::kTotalFrames]}, p); });
}
uint32_t ScoreDataManager::getOnlineReplayRatefigure(int32_t e) const {
    return readReplay(e, [](const R& r) { return figureOf(rateOf(r)); });
}
uint32_t ScoreDataManager::getOnlineReplayStagerateFigure(int32_t e, int32_t n) const {
    return readReplay(e, [n](const R& r) { return stageFigure(r, n, stageRateOf); });
}
uint32_t ScoreDataManager::getOnlineReplayStagemisscount(int32_t e, int32_t n) const {
    // Takes n from 1, like the other stage getters, and returns the whole number, so no figure or
    // digit getter goes with it.
    return readReplay(e, [n](const R& r) { return stageMissCount(r, n); });
}
uint32_t ScoreDataManager::getOnlineReplayRatenumfignum(int32_t e, int32_t p) const {
    // Builds the joined rate again on each call, as the figure getter does. Both must go through
    // rateOf, or the positions would not match the digit count.
    return readReplay(e, [p](const R& r) { return digitOf(rateOf(r), p); });
}
uint32_t ScoreDataManager::getOnlineReplayStagerateNumfignum(int32_t e, int32_t n,
                                                             int32_t p) const {
    // Pairs with getOnlineReplayStagerateFigure: both pass stageRateOf, so the digit count and the
    // digits come from the same joined value.
    return readReplay(e, [n, p](const R& r) { return stageDigit(r, n, p, stageRateOf); });
}

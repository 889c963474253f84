// Story progress, the party's common state and the digit helpers.

#include <algorithm>
#include <iostream>

#include "Src/progress/rpg_state.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_var_names.h"
#include "Src/runtime/game_variable_tables.h"

// Holds the story flags per chapter and the numbers the party shares: money, magic points,
// equipment, availability and affection. Amounts of money pass through setMoneyValue, which
// rebuilds the decimal digits along with the amount, so the two stay in step. Edits of the two
// lasting affection tables pass through storeLove, which then picks the lovers again; the
// temporary table is separate and waits for calcTmpLover. Indexed setters ignore an index outside
// their tables and the matching getters return 0. Flag and availability lookups go through maps,
// so even a read can add an entry.
RPGGameInfo* rpgGameInfo = nullptr;

using rpg_int::isCharacter;

// Drops n low digits and returns the next one, counted from 0 at the units: n = 1 with 345 gives
// 34, then 4. Past the top digit the result is 0, n of 0 or less gives the units digit, and a
// negative value gives a digit of 0 or below, because C++ remainders keep the sign.
int32_t getNumFig(int32_t n, int32_t value) {
    int64_t v = value;
    for (int32_t i = 0; i < n && v != 0; ++i) {
        v /= 10;
    }
    return static_cast<int32_t>(v % 10);
}

// Counts decimal digits without the sign. One digit is taken off before the loop, so 0 still
// counts as 1 digit, and 345 runs 34, 3, 0 and returns 3.
int32_t getFigure(int32_t value) {
    int64_t v = value / 10;
    int32_t digits = 1;
    while (v != 0) {
        v /= 10;
        ++digits;
    }
    return digits;
}

// ---- RPGGameInfo ----

RPGChapterFlag& RPGGameInfo::getOrCreateChapterFlag(int32_t chapter) {
    return obtain(chapterFlags_[chapter]);
}

void RPGGameInfo::setChapterFlag(int32_t chapter, int32_t no, int32_t value) {
    getOrCreateChapterFlag(chapter).flags_[no] = value;
}

void RPGGameInfo::addChapterFlag(int32_t chapter, int32_t no, int32_t delta) {
    int32_t& flag = getOrCreateChapterFlag(chapter).flags_[no];
    flag = rpg_int::add(flag, delta);
}

// Not const, because asking for an unknown flag creates the chapter and a 0 entry. Such entries
// count in totalFlagCount and are written into later saves.
int32_t RPGGameInfo::getChapterFlag(int32_t chapter, int32_t no) {
    return getOrCreateChapterFlag(chapter).flags_[no];
}

void RPGGameInfo::setChapterFlagLogged(int32_t chapter, int32_t no, int32_t value) {
    std::cout << kFlagSetPrefix << chapter << " No." << no << " = " << value << '\n';
    setChapterFlag(chapter, no, value);
}

void RPGGameInfo::resetAllFlag() {
    std::cout << kFlagResetLine << '\n';
    chapterFlags_.clear();
}

int32_t RPGGameInfo::totalFlagCount() const {
    size_t total = 0;
    chapterFlags_.forEach([&total](int32_t, const std::shared_ptr<RPGChapterFlag>& flags) {
        if (flags) {
            total += flags->flags_.size();
        }
    });
    return static_cast<int32_t>(total);
}

// ---- RPGPartyCommonInfo ----

void RPGPartyCommonInfo::init() {
    UInt128 power(1);
    // Each power is stored before the multiplication, so pow10_[i] holds 10 to the i, starting
    // with 1.
    for (UInt128& p : pow10_) {
        p = power;
        UInt128::mulInt(power, 10);
    }
    setMoneyValue(UInt128{});
    level_ = 0;
    wmagic_ = 0;
    exp_ = 0;
    loveBase_ = {};
    loveAcs_ = {};
    // Id 1 is also what bestPartner picks when all sums are 0, so the start value agrees with an
    // empty affection table.
    loverId_.fill(1);
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        for (auto& row : actionSlots_[c]) {
            row.fill(-1);
        }
    }
    savedExp_ = {};
}

int32_t RPGPartyCommonInfo::getMoneyNumFig(int32_t n) const {
    // The position is clamped, not refused: a negative n reads the units and an n past the end
    // reads the highest stored digit.
    return moneyDigits_[std::clamp(n, 0, kMoneyDigits - 1)];
}

int32_t RPGPartyCommonInfo::setMoneyValue(const UInt128& value) {
    money_ = value;
    // Division by 10 digit after digit equals (money / 10^i) mod 10 for each i.
    UInt128 rest = value;
    // Starts at 1 so that an amount of 0 still shows one digit. The loop moves it to the last
    // non-zero position plus one: 305 stores 5, 0, 3 and ends with 3, the zero in the middle
    // changing nothing. All positions are written, which clears digits left by a longer earlier
    // amount.
    moneyFigure_ = 1;
    for (int32_t i = 0; i < kMoneyDigits; ++i) {
        moneyDigits_[i] = static_cast<int32_t>(UInt128::divideSmall(rest, 10));
        if (moneyDigits_[i] != 0) {
            moneyFigure_ = i + 1;
        }
    }
    return moneyFigure_;
}

void RPGPartyCommonInfo::mulMoney(int32_t f) {
    UInt128 product = money_;
    UInt128::mulInt(product, static_cast<uint32_t>(f));
    setMoneyValue(product);
}

void RPGPartyCommonInfo::addMoneyValue(uint32_t amount) {
    UInt128 sum = money_;
    UInt128::add(sum, UInt128(amount));
    setMoneyValue(sum);
}

void RPGPartyCommonInfo::subMoney(int32_t a) {
    UInt128 difference = money_;
    UInt128::sub(difference, UInt128(static_cast<uint32_t>(a)));
    setMoneyValue(difference);
}

void RPGPartyCommonInfo::setWMagic(int32_t value) {
    // The floor of 0 comes first and the global maximum second, so 120 with a maximum of 100
    // becomes 100. Without gameInfo only the floor applies.
    wmagic_ = std::max(value, 0);
    if (gameInfo != nullptr) {
        wmagic_ = std::min(wmagic_, truncToInt32(gameInfo->getGlobalVarById(game_var::maxWMagic)));
    }
}

void RPGPartyCommonInfo::addWMagic(int32_t delta) { setWMagic(rpg_int::add(wmagic_, delta)); }

namespace {
// Index 0 passes for a and b, although save records carry only 1 to 4 of each.
bool inActionSlots(int32_t c, int32_t a, int32_t b) {
    return isCharacter(c) && a >= 0 && a < kActionSlots && b >= 0 && b < kActionSlots;
}
bool inLove(int32_t c, int32_t p) { return isCharacter(c) && isCharacter(p); }
}  // namespace

void RPGPartyCommonInfo::setActionSlot(int32_t c, int32_t a, int32_t b, int32_t v) {
    if (inActionSlots(c, a, b)) {
        actionSlots_[c][a][b] = v;
    }
}

int32_t RPGPartyCommonInfo::getActionSlot(int32_t c, int32_t a, int32_t b) const {
    // A refused index reads 0, whereas init fills the slots of characters from 1 with -1, so the
    // two states differ for a caller.
    return inActionSlots(c, a, b) ? actionSlots_[c][a][b] : 0;
}

void RPGPartyCommonInfo::resetMagicAvailable() {
    for (auto& kind : magicAvailable_) {
        for (IntMap& map : kind) {
            map.clear();
        }
    }
    fukuroAvailable_.clear();
}

void RPGPartyCommonInfo::setMagicAvailable(int32_t c, int32_t kind, int32_t magic, int32_t v) {
    if (isCharacter(c) && kind >= 0 && kind < kMagicKinds) {
        // The kind is the outer index here, while the parameters and the save record name the
        // character first.
        magicAvailable_[kind][c][magic] = v;
    }
}

int32_t RPGPartyCommonInfo::getMagicAvailable(int32_t c, int32_t kind, int32_t magic) {
    return isCharacter(c) && kind >= 0 && kind < kMagicKinds ? magicAvailable_[kind][c][magic] : 0;
}

void RPGPartyCommonInfo::setAccessory(int32_t c, int32_t slot, int32_t id) {
    if (isCharacter(c) && slot >= 0 && slot < kAccessorySlots) {
        accessories_[c][slot] = id;
    }
}

int32_t RPGPartyCommonInfo::getAccessory(int32_t c, int32_t slot) const {
    return isCharacter(c) && slot >= 0 && slot < kAccessorySlots ? accessories_[c][slot] : 0;
}

void RPGPartyCommonInfo::resetAccessoryAvailable() {
    for (IntMap& map : accessoryAvailable_) {
        map.clear();
    }
}

void RPGPartyCommonInfo::setAccessoryAvailable(int32_t c, int32_t acc, int32_t v) {
    if (isCharacter(c)) {
        accessoryAvailable_[c][acc] = v;
    }
}

int32_t RPGPartyCommonInfo::getAccessoryAvailable(int32_t c, int32_t acc) {
    return isCharacter(c) ? accessoryAvailable_[c][acc] : 0;
}

int32_t RPGPartyCommonInfo::getLove(int32_t c, int32_t p) const {
    return inLove(c, p) ? rpg_int::add(loveBase_[c][p], loveAcs_[c][p]) : 0;
}
int32_t RPGPartyCommonInfo::getLoveBase(int32_t c, int32_t p) const {
    return inLove(c, p) ? loveBase_[c][p] : 0;
}
int32_t RPGPartyCommonInfo::getLoveAcs(int32_t c, int32_t p) const {
    return inLove(c, p) ? loveAcs_[c][p] : 0;
}

void RPGPartyCommonInfo::storeLove(Table20& table, int32_t c, int32_t p, int32_t v) {
    if (!inLove(c, p)) {
        return;
    }
    // Both directions get the same value, so affection stays symmetric for edits made here. The
    // limit applies to one table at a time: a base of 95 plus 10 is stored as 99, and the sum in
    // getLove can still reach 198. Any change can alter who ranks first for either side, hence the
    // new lover pass.
    table[c][p] = table[p][c] = std::clamp(v, 0, 99);
    calcAvailableLover();
}

void RPGPartyCommonInfo::setLoveBase(int32_t c, int32_t p, int32_t v) { storeLove(loveBase_, c, p, v); }
void RPGPartyCommonInfo::addLoveBase(int32_t c, int32_t p, int32_t d) {
    storeLove(loveBase_, c, p, rpg_int::add(getLoveBase(c, p), d));
}
void RPGPartyCommonInfo::setLoveAcs(int32_t c, int32_t p, int32_t v) { storeLove(loveAcs_, c, p, v); }
void RPGPartyCommonInfo::addLoveAcs(int32_t c, int32_t p, int32_t d) {
    storeLove(loveAcs_, c, p, rpg_int::add(getLoveAcs(c, p), d));
}

int32_t RPGPartyCommonInfo::getLoverID(int32_t c) const { return isCharacter(c) ? loverId_[c] : 0; }
int32_t RPGPartyCommonInfo::getTmpLoverID(int32_t c) const {
    return isCharacter(c) ? tmpLoverId_[c] : 0;
}

// Clears the scores only; the ids from getTmpLoverID stay until calcTmpLover runs again.
void RPGPartyCommonInfo::resetTmpLove() { tmpLove_ = {}; }

void RPGPartyCommonInfo::setTmpLove(int32_t c, int32_t p, int32_t v) {
    if (inLove(c, p)) {
        // Temporary scores are neither clamped nor followed by a new choice, so they may go
        // negative and the caller decides when to run calcTmpLover.
        tmpLove_[c][p] = tmpLove_[p][c] = v;
    }
}

void RPGPartyCommonInfo::addTmpLove(int32_t c, int32_t p, int32_t d) {
    if (inLove(c, p)) {
        tmpLove_[c][p] = tmpLove_[p][c] = rpg_int::add(tmpLove_[c][p], d);
    }
}

namespace {

// The partner with the largest sum: the scan starts at -1 and takes only a
// strictly greater sum, so the lowest id wins ties and nothing is chosen
// when every sum is below 0. `eligible` filters the partners.
template <class Sum, class Eligible>
int32_t bestPartner(Sum sum, Eligible eligible) {
    int64_t best = -1;
    int32_t id = -1;
    for (int32_t i = 1; i < kRpgCharacters; ++i) {
        if (eligible(i) && sum(i) > best) {
            best = sum(i);
            id = i;
        }
    }
    return id;
}

}  // namespace

void RPGPartyCommonInfo::calcTmpLover() {
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        // Sums are taken in 64 bits because the temporary score has no limit and could overflow 32
        // bits. Accessory affection is left out, and availability is not asked.
        const int32_t id = bestPartner(
            [&](int32_t i) { return int64_t{loveBase_[c][i]} + tmpLove_[c][i]; },
            [](int32_t) { return true; });
        if (id >= 0) {
            tmpLoverId_[c] = id;
        }
    }
}

void RPGPartyCommonInfo::calcAvailableLover() {
    // Availability can only be looked up through the owner, so without one the stored lovers stay
    // as they are.
    if (owner_ == nullptr) {
        return;
    }
    auto available = [this](int32_t id) {
        const RPGCharacterInfo* info = owner_->findCharacterInfo(kPartyGroup, id);
        return info != nullptr && info->available_ != 0;
    };
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        // Someone who is not available keeps the earlier lover, and is also filtered out as a
        // partner for the others by the same test.
        if (!available(c)) {
            continue;
        }
        const int32_t id = bestPartner(
            [&](int32_t j) { return int64_t{loveBase_[c][j]} + loveAcs_[c][j]; }, available);
        if (id >= 0) {
            loverId_[c] = id;
        }
    }
}

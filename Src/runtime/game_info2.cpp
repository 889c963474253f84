/*
 * Does the 128-bit arithmetic behind the score counters and turns the results into stored decimal
 * digits. A change builds its operand in a local value, adds it to or stores it in the counter,
 * clamps it where a cap applies, and then runs the matching update function, which has
 * updateDigits rewrite that counter's digits and digit count. Leaving out that last step would
 * make the digit readers return the previous value. UInt128::compare gives -1 when its first
 * argument is the larger and 1 when it is the smaller, so the cap tests look for -1.
 */
#include "Src/runtime/game_info2.h"

#include "Src/runtime/game_info.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/game_var_names.h"

GameInfo2* gameInfo2 = nullptr;

namespace {

// Evaluated at compile time, so the table is ready before any constructor runs. The largest entry,
// 10^31, still fits in 128 bits and no entry wraps.
constexpr std::array<UInt128, GameInfo2::kDigitCount> buildPowersOfTen() {
    std::array<UInt128, GameInfo2::kDigitCount> table{};
    table[0] = UInt128(1);
    for (int i = 1; i < GameInfo2::kDigitCount; ++i) {
        table[i] = table[i - 1];
        UInt128::mulInt(table[i], 10);
    }
    return table;
}

constexpr std::array<UInt128, GameInfo2::kDigitCount> kPowersOfTen = buildPowersOfTen();

// One whole unit of the score rate: a stored 100000000 is shown as 1.00000000.
constexpr UInt128 kHundredMillion(100000000);

}  // namespace

const std::array<UInt128, GameInfo2::kDigitCount>& GameInfo2::powersOfTen() {
    return kPowersOfTen;
}

UInt128 GameInfo2::powerOfTen(int power) {
    if (power < 0 || power >= 128) {
        return UInt128{};
    }
    if (power < kDigitCount) {
        return kPowersOfTen[static_cast<size_t>(power)];
    }
    // Continues from 10^31, so power 33 takes two more multiplications. 10^38 is the last power
    // that fits in 128 bits; above it the product wraps.
    UInt128 v = kPowersOfTen[kDigitCount - 1];
    for (int i = kDigitCount - 1; i < power; ++i) {
        UInt128::mulInt(v, 10);
    }
    return v;
}

// Searches from the largest power down and stops at the first one not above v: 1234 stops at 10^3
// and gives 4. Zero is below even 10^0, so it leaves the loop and counts as one digit.
int GameInfo2::countDigits(const UInt128& v) {
    for (int k = kDigitCount - 1; k >= 0; --k) {
        if (UInt128::compare(v, kPowersOfTen[static_cast<size_t>(k)]) != 1) {  // v >= 10^k
            return k + 1;
        }
    }
    return 1;
}

int GameInfo2::getDigit(const UInt128& v, int pos) {
    if (pos < 0) {
        pos = 0;
    }
    if (pos >= kDigitCount) {
        return 0;
    }
    // (v / 10^pos) mod 10, with 10^pos split into 32-bit steps.
    UInt128 q = v;
    // Each pass drops nine digits. Position 20 takes two passes and leaves pos = 2, so the next
    // division is by 100 and the last one returns the wanted digit as its remainder.
    for (; pos >= 9; pos -= 9) {
        UInt128::divideSmall(q, 1000000000u);
    }
    // pos is now 0 … 8, so the power is at most 10^8 and word 0 holds all of it.
    UInt128::divideSmall(q, kPowersOfTen[static_cast<size_t>(pos)].w[0]);
    return static_cast<int>(UInt128::divideSmall(q, 10));
}

void GameInfo2::powTimes(int32_t power, int32_t n, UInt128& out) {
    out = powerOfTen(power);
    UInt128::mulInt(out, n < 0 ? 0u : static_cast<uint32_t>(n));
}

GameInfo2::GameInfo2() {
    updateScoreDigits();
    updateRateDigits();
    updateScoreBaseDigits();
    updateECrystalDigits();
}

GameInfo2::~GameInfo2() = default;

void GameInfo2::setStartValues() {
    score_ = UInt128{};
    scoreRate_ = UInt128(1);
    scoreBase_ = UInt128(1);
    eCrystal_ = UInt128(1);
    stageECrystal_ = UInt128(1);
    nmachine_ = 0;
    updateScoreDigits();
    updateRateDigits();
    updateScoreBaseDigits();
    updateECrystalDigits();
}

void GameInfo2::reset() {
    score_ = UInt128{};
    scoreRate_ = UInt128(1);
    scoreBase_ = UInt128(1);
    eCrystal_ = UInt128(1);
    stageECrystal_ = UInt128(1);
    // 99.99999999 in the 8-decimal display: (99 × 10000 + 9999) × 10000 + 9999.
    rateCap_ = UInt128(99);
    for (int i = 0; i < 2; ++i) {
        UInt128::mulInt(rateCap_, 10000);
        UInt128::add(rateCap_, UInt128(9999));
    }
    scoreBaseCap_ = UInt128(999999);
    nmachine_ = 0;
    updateScoreDigits();
    updateRateDigits();
    updateScoreBaseDigits();
}

void GameInfo2::clearScore() {
    score_ = UInt128{};
    updateScoreDigits();
}

void GameInfo2::addScore(int32_t points) {
    // Multiplies a copy, because mulInt works in place and the rate itself must stay as it is.
    UInt128 gain = scoreRate_;
    UInt128::mulInt(gain, static_cast<uint32_t>(points));
    UInt128::add(score_, gain);
    updateScoreDigits();
}

void GameInfo2::addScoreBig(const UInt128& points) {
    UInt128 gain = scoreRate_;
    UInt128::mul(gain, points);
    UInt128::add(score_, gain);
    updateScoreDigits();
}

void GameInfo2::addScorePow(int32_t power, int32_t n) {
    UInt128 gain = powerOfTen(power);
    UInt128::mulInt(gain, static_cast<uint32_t>(n));
    UInt128::add(score_, gain);
    updateScoreDigits();
}

void GameInfo2::addScoreRatePow(int32_t power, int32_t n) {
    UInt128 gain = scoreRate_;
    UInt128::mulInt(gain, static_cast<uint32_t>(n));
    // From power 128 on, powerOfTen returns 0 and the score does not change.
    UInt128::mul(gain, powerOfTen(power));
    UInt128::add(score_, gain);
    updateScoreDigits();
}

// The units digit shown on screen carries the number of continues used (while
// a play is recorded, not when one is played back); the sum is not carried
// into digit 1 and can exceed 9.
int32_t GameInfo2::getScoreDigit(int32_t index) const {
    const auto& scoreDigits = digits_[static_cast<int>(Digits::Score)];
    if (index <= 0) {
        if (gameStateServices.replayExists() && !gameStateServices.replayPlaysBack()) {
            const double continues =
                gameInfo != nullptr ? gameInfo->getVarById(game_var::continueNum) : 0.0;
            // A negative count turns into a huge unsigned value here, so the one test below
            // rejects it as well as counts of 10 and more; the plain units digit is returned then.
            const auto c = static_cast<uint64_t>(truncToInt64(continues));
            if (c < 10) {
                return scoreDigits[0] + static_cast<int32_t>(c);
            }
        }
        return scoreDigits[0];
    }
    // Indexes from 31 up all read the top stored digit, which keeps the array access in range.
    if (index > 30) {
        return scoreDigits[31];
    }
    return scoreDigits[static_cast<size_t>(index)];
}

void GameInfo2::addScoreRate(const UInt128& x) {
    UInt128::add(scoreRate_, x);
    if (UInt128::compare(scoreRate_, rateCap_) == -1) {  // rate > cap
        scoreRate_ = rateCap_;
    }
    updateRateDigits();
}

uint32_t GameInfo2::getScoreRateFrac() const {
    UInt128 rest = scoreRate_;
    // divide leaves the remainder in its last argument: a rate of 123456789 gives 23456789 here
    // and 1 in getScoreRateInt.
    UInt128::divide(kHundredMillion, nullptr, rest);
    return rest.w[0];
}

uint32_t GameInfo2::getScoreRateInt() const {
    UInt128 rest = scoreRate_;
    UInt128 whole;
    UInt128::divide(kHundredMillion, &whole, rest);
    return whole.w[0];
}

// Inverse of the two getters as long as frac is below 100000000; a larger frac carries into the
// whole part. The rate cap is not applied.
void GameInfo2::setScoreRate(uint32_t frac, uint32_t whole) {
    scoreRate_ = UInt128(whole);
    UInt128::mulInt(scoreRate_, 100000000);
    UInt128::add(scoreRate_, UInt128(frac));
    updateRateDigits();
}

void GameInfo2::setScoreBase(uint32_t n) {
    scoreBase_ = UInt128(n);
    if (UInt128::compare(scoreBase_, scoreBaseCap_) == -1) {
        scoreBase_ = scoreBaseCap_;
    }
    updateScoreBaseDigits();
}

void GameInfo2::addECrystal(int32_t n) {
    if (n <= 0) {
        return;
    }
    // With e-crystal and base both 1 and n = 2, the first pass gives e-crystal 2 and base 1 + 3 =
    // 4, the second e-crystal 3 and base 4 + 4 = 8. The gain grows with each pass, so the passes
    // cannot be merged into one addition of n.
    for (int32_t i = 0; i < n; ++i) {
        UInt128::add(eCrystal_, UInt128(1));
        UInt128 step = eCrystal_;
        UInt128::add(step, UInt128(1));
        UInt128::add(scoreBase_, step);
    }
    updateECrystalDigits();
    updateScoreBaseDigits();
}

void GameInfo2::updateScoreDigits() {
    updateDigits(Digits::Score, score_);
}
void GameInfo2::updateRateDigits() {
    updateDigits(Digits::Rate, scoreRate_);
}
void GameInfo2::updateScoreBaseDigits() {
    updateDigits(Digits::Base, scoreBase_);
}
void GameInfo2::updateECrystalDigits() {
    updateDigits(Digits::ECrystal, eCrystal_);
    updateDigits(Digits::StageECrystal, stageECrystal_);
}

// digit i = (value / 10^i) mod 10 for i = 0 … 31. Computed from base-10^9
// chunks (four 32-bit long divisions) instead of one 128-bit division per
// digit: the digits are the same, at a fraction of the cost.
void GameInfo2::updateDigits(Digits which, const UInt128& value) {
    auto& out = digits_[static_cast<int>(which)];
    UInt128 rest = value;
    int i = 0;
    while (i < kDigitCount) {
        uint32_t chunk = UInt128::divideSmall(rest, 1000000000u);
        // The first three chunks fill nine digits each and the fourth the remaining five, where
        // the test on i ends the loop.
        for (int k = 0; k < 9 && i < kDigitCount; ++k, ++i) {
            out[static_cast<size_t>(i)] = static_cast<int32_t>(chunk % 10);
            chunk /= 10;
        }
    }
    // Digit 0 is not searched, so a value of zero still counts as one digit.
    int32_t count = 1;
    for (int k = kDigitCount - 1; k > 0; --k) {
        if (out[static_cast<size_t>(k)] != 0) {
            count = k + 1;
            break;
        }
    }
    digitCounts_[static_cast<int>(which)] = count;
}

int32_t GameInfo2::getNMachineFigure() const {
    uint32_t limit = 9;
    for (int32_t count = 1; count < 10; ++count) {
        if (nmachine_ <= limit) {
            return count;
        }
        // After count 9 this wraps past 32 bits, but the loop ends there and the wrapped limit is
        // not compared.
        limit = limit * 10 + 9;
    }
    return 10;
}

int32_t GameInfo2::getNMachineDigit(int32_t k) const {
    uint32_t n = nmachine_;
    if (k >= 1 && k <= 9) {
        for (int32_t i = 0; i < k; ++i) {
            n /= 10;
        }
    }
    return static_cast<int32_t>(n % 10);
}

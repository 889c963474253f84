#pragma once
// GameInfo2: the game's big counters as UInt128 values.
//
// Score, score rate (shown with 8 decimal places), score base with its cap,
// e-crystal and stage e-crystal, the rate cap and the nmachine count. Each of
// the five shown counters keeps its 32 decimal digits and its digit count up
// to date after every change, so the score display reads single digits and
// never divides. A counter of 10^32 or more keeps its lowest 32 digits.
//
// One instance, `gameInfo2`, created by start-up right after `gameInfo`
// (see game_state_lifecycle.h). Main thread only.

#include <array>
#include <cstdint>

#include "Src/runtime/uint128.h"

class GameInfo2 {
public:
    static constexpr int kDigitCount = 32;

    // The five counters that keep decimal digits.
    enum class Digits { Score, Rate, Base, ECrystal, StageECrystal };

    // The powers of ten 10^0 … 10^31, each the previous one times 10.
    static const std::array<UInt128, kDigitCount>& powersOfTen();
    // 10^power modulo 2^128 for any power: 0 for a negative power (the
    // integer part of a fraction), the table entry for 0 … 31, and the wrapped
    // product above the table (0 from 128 on, since 2^128 divides 10^128).
    static UInt128 powerOfTen(int power);

    // Number of decimal digits of v, 1 … 32 (10^32 and above report 32).
    static int countDigits(const UInt128& v);
    // Decimal digit `pos` of v (0 = units); a negative position reads the
    // units, a position above 31 reads 0.
    static int getDigit(const UInt128& v, int pos);

    // Zeroed counters with their digits computed.
    GameInfo2();
    virtual ~GameInfo2();
    GameInfo2(const GameInfo2&) = delete;
    GameInfo2& operator=(const GameInfo2&) = delete;

    // Start-up: score 0, rate, base, e-crystal and stage e-crystal 1,
    // nmachine 0, all five digit arrays recomputed. Start-up calls reset()
    // right after.
    void setStartValues();
    // The start values again, plus the rate cap 9999999999 and the score-base
    // cap 999999; recomputes the digits of score, rate and base.
    void reset();
    // score := 0 ("clearscore", "resetscore").
    void clearScore();

    void getScore(UInt128& out) const { out = score_; }
    // score += rate × points; the points as their unsigned 32-bit pattern.
    void addScore(int32_t points);
    // score += rate × points ("addbignumtoscore").
    void addScoreBig(const UInt128& points);
    // score += 10^power × n, no rate ("addbigrawscore").
    void addScorePow(int32_t power, int32_t n);
    // score += (rate × n) × 10^power ("addbigscore").
    void addScoreRatePow(int32_t power, int32_t n);
    // The score's digit `index` as shown: index 0 (or below) carries the
    // continues used, see the source.
    int32_t getScoreDigit(int32_t index) const;

    // rate += x, capped at the rate cap (collision pass).
    void addScoreRate(const UInt128& x);
    // Word 0 of rate mod 100000000 ("_scorerate1") and of rate / 100000000
    // ("_scorerate2").
    uint32_t getScoreRateFrac() const;
    uint32_t getScoreRateInt() const;
    // rate := whole × 100000000 + frac (replay stage restore).
    void setScoreRate(uint32_t frac, uint32_t whole);
    // base := n, capped at the score-base cap.
    void setScoreBase(uint32_t n);
    // n times: e-crystal += 1, then base += e-crystal + 1 (no cap); nothing
    // when n <= 0.
    void addECrystal(int32_t n);

    // Digit upkeep; the system commands call these after changing a counter
    // directly. updateECrystalDigits also recomputes the stage e-crystal.
    void updateScoreDigits();
    void updateRateDigits();
    void updateScoreBaseDigits();
    void updateECrystalDigits();

    // Digit count of nmachine, 1 … 10.
    int32_t getNMachineFigure() const;
    // Digit k of nmachine for k = 1 … 9, the units digit for any other k.
    int32_t getNMachineDigit(int32_t k) const;

    // out := 10^power × n, a negative n taken as 0 ("setbignum").
    static void powTimes(int32_t power, int32_t n, UInt128& out);

    int32_t digit(Digits which, int index) const {
        return digits_[static_cast<int>(which)][static_cast<size_t>(index)];
    }
    int32_t digitCountOf(Digits which) const { return digitCounts_[static_cast<int>(which)]; }

    // Counters, public for the system commands that set them directly (each
    // such change is followed by the matching update*Digits call).
    UInt128 score_;
    UInt128 scoreRate_;
    UInt128 scoreBase_;
    UInt128 eCrystal_;
    UInt128 stageECrystal_;
    UInt128 rateCap_;
    UInt128 scoreBaseCap_;
    uint32_t nmachine_ = 0;

private:
    void updateDigits(Digits which, const UInt128& value);

    std::array<std::array<int32_t, kDigitCount>, 5> digits_{};
    std::array<int32_t, 5> digitCounts_{1, 1, 1, 1, 1};
};

// The one instance; null before start-up creates it and after shutdown.
extern GameInfo2* gameInfo2;

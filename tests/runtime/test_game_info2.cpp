/*
 * Checks the scoring state behind the global gameInfo2: 128-bit totals, the caps on rate and base,
 * and the decimal digits kept beside them. The fixture runs startUp() before the test body, so a
 * test begins from the start values and reaches the object through g(). Most tests call an adding
 * or setting method, then compare the raw UInt128 or the digits derived from it. The digits are a
 * stored copy, so a test that writes score_ directly calls updateScoreDigits() before it reads
 * them.
 */
#include "Src/runtime/game_info2.h"

#include "tests/runtime/game_state_fixture.h"

namespace {

using Digits = GameInfo2::Digits;

class GameInfo2Test : public GameStateTest {
protected:
    // The base set-up has to come first; startUp() then provides the gameInfo2 that g()
    // dereferences without a null check.
    void SetUp() override {
        GameStateTest::SetUp();
        startUp();
    }
    GameInfo2& g() { return *gameInfo2; }
};

TEST_F(GameInfo2Test, StartValues) {
    EXPECT_TRUE(g().score_.isZero());
    EXPECT_EQ(g().digitCountOf(Digits::Score), 1);
    EXPECT_EQ(g().getScoreRateInt(), 0u);
    // The rate is one integer in steps of 10^-8, so the start value 1 reads as integer part 0 and
    // fraction 1.
    EXPECT_EQ(g().getScoreRateFrac(), 1u);
    EXPECT_EQ(g().scoreBase_, UInt128(1));
    EXPECT_EQ(g().eCrystal_, UInt128(1));
    EXPECT_EQ(g().rateCap_, UInt128(9999999999ull));
    EXPECT_EQ(g().scoreBaseCap_, UInt128(999999));
    EXPECT_EQ(g().nmachine_, 0u);
}

TEST_F(GameInfo2Test, AddScoreMultipliesByTheRate) {
    g().addScore(100);
    EXPECT_EQ(g().score_, UInt128(100));

    g().clearScore();
    // The fraction comes first and the integer part second: 2 × 10^8 + 50000000. addScore
    // multiplies by this raw number and never divides by 10^8.
    g().setScoreRate(50000000, 2);  // rate 2.5 × 10^8
    EXPECT_EQ(g().scoreRate_, UInt128(250000000));
    g().addScore(100);
    // 2.5 × 10^10 does not fit a word: it carries into word 1.
    EXPECT_EQ(g().score_, UInt128(25000000000ull));
    // Word 0 is the lowest: 25000000000 = 5 × 2^32 + 3525163520, so word 1 holds 5.
    EXPECT_EQ(g().score_.w[1], 5u);
    EXPECT_EQ(g().digitCountOf(Digits::Score), 11);
    // Positions count up from the lowest digit, so position 10 is the leading 2 of the eleven
    // digits.
    EXPECT_EQ(g().digit(Digits::Score, 10), 2);
    EXPECT_EQ(g().digit(Digits::Score, 9), 5);
}

TEST_F(GameInfo2Test, RateAndBaseCaps) {
    // 1 + 10^10 passes the cap and is held at 9999999999, which splits at 10^8 into 99 and
    // 99999999.
    g().addScoreRate(GameInfo2::powerOfTen(10));
    EXPECT_EQ(g().scoreRate_, UInt128(9999999999ull));
    EXPECT_EQ(g().getScoreRateInt(), 99u);
    EXPECT_EQ(g().getScoreRateFrac(), 99999999u);
    EXPECT_EQ(g().digitCountOf(Digits::Rate), 10);

    g().setScoreBase(1000000);
    EXPECT_EQ(g().scoreBase_, UInt128(999999));
    g().setScoreBase(1);
    EXPECT_EQ(g().scoreBase_, UInt128(1));
}

TEST_F(GameInfo2Test, SetScoreRateSplitsAtEightDecimals) {
    g().setScoreRate(12345678, 42);
    EXPECT_EQ(g().scoreRate_, UInt128(4212345678ull));
    EXPECT_EQ(g().getScoreRateInt(), 42u);
    EXPECT_EQ(g().getScoreRateFrac(), 12345678u);
}

TEST_F(GameInfo2Test, ECrystalsRaiseTheBase) {
    g().addECrystal(2);
    EXPECT_EQ(g().eCrystal_, UInt128(3));
    // Start base 1 plus 3 and 4 gives 8, so the base rises by more than the two crystals added.
    EXPECT_EQ(g().scoreBase_, UInt128(1 + 3 + 4));
    EXPECT_EQ(g().digit(Digits::ECrystal, 0), 3);
    EXPECT_EQ(g().digit(Digits::Base, 0), 8);
    // Zero and negative amounts must leave the count alone.
    g().addECrystal(0);
    g().addECrystal(-3);
    EXPECT_EQ(g().eCrystal_, UInt128(3));
}

TEST_F(GameInfo2Test, ScoreDigitCarriesTheContinues) {
    FakeReplay& replay = replay_;
    gameStateServices.replay = &replay;
    g().addScore(1237);  // digit 0 = 7
    struct Case {
        double continues;
        int32_t mode;
        bool replayPresent;
        int32_t expected;
    };
    const Case cases[] = {
        {5, 0, true, 12},  // recorded play: 7 + 5, not carried
        {10, 0, true, 7},  // ten or more continues are not shown
        {-1, 0, true, 7},  // a negative count taken unsigned is huge
        {5, 1, true, 7},   // playback
        {5, 0, false, 7},  // no replay manager
    };
    // Count, mode and manager are set again for each row, because all three outlive a pass of the
    // loop.
    for (const Case& c : cases) {
        gameInfo->setVar("continuenum", c.continues);
        replay.mode_ = c.mode;
        gameStateServices.replay = c.replayPresent ? &replay : nullptr;
        EXPECT_EQ(g().getScoreDigit(0), c.expected) << c.continues << " " << c.mode;
        // A negative position reads digit 0, continues included.
        EXPECT_EQ(g().getScoreDigit(-3), c.expected);
    }
    EXPECT_EQ(g().getScoreDigit(1), 3);
    EXPECT_EQ(g().getScoreDigit(3), 1);
    // 10^31 has its only 1 in the highest stored position, so a position past the end shows that
    // it is held at 31.
    g().score_ = GameInfo2::powerOfTen(31);
    g().updateScoreDigits();
    EXPECT_EQ(g().getScoreDigit(40), 1);  // digit 31
    EXPECT_EQ(g().getScoreDigit(31), 1);
}

TEST_F(GameInfo2Test, BigScoreForms) {
    g().setScoreRate(3, 0);
    g().addScorePow(2, 5);  // + 500, no rate
    EXPECT_EQ(g().score_, UInt128(500));
    // The exponent is the first argument and the factor the second, as in addScorePow above.
    g().addScoreRatePow(3, 2);  // + 3 × 2 × 1000
    EXPECT_EQ(g().score_, UInt128(6500));
    g().addScoreBig(UInt128(10));  // + 3 × 10
    EXPECT_EQ(g().score_, UInt128(6530));
    EXPECT_EQ(g().digitCountOf(Digits::Score), 4);
}

TEST_F(GameInfo2Test, PowTimes) {
    // The 77 shows that a negative factor writes zero to the output instead of leaving it as it
    // was.
    UInt128 out(77);
    GameInfo2::powTimes(2, -5, out);
    EXPECT_TRUE(out.isZero());
    // 12 × 10^30 is too big for an integer literal, so the expected value is built as 10^31 + 2 ×
    // 10^30.
    GameInfo2::powTimes(30, 12, out);
    UInt128 expected = GameInfo2::powerOfTen(31);
    UInt128 extra = GameInfo2::powerOfTen(30);
    UInt128::mulInt(extra, 2);
    UInt128::add(expected, extra);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(GameInfo2::countDigits(out), 32);
}

TEST_F(GameInfo2Test, DigitArraysAgreeWithSingleDigits) {
    uint32_t state = 1;
    for (int i = 0; i < 200; ++i) {
        UInt128 v;
        for (auto& word : v.w) {
            // A fixed seed and wrapping 32-bit arithmetic give the same 200 values on every run.
            state = state * 214013u + 2531011u;
            word = state;
        }
        // Shifts of 0 to 119 bits spread the values from very short to full length.
        UInt128::shiftRight(v, static_cast<int>(state % 120));
        g().score_ = v;
        g().updateScoreDigits();
        for (int pos = 0; pos < GameInfo2::kDigitCount; ++pos) {
            ASSERT_EQ(g().digit(Digits::Score, pos), GameInfo2::getDigit(v, pos));
        }
        // Below 10^32 the stored count is the value's digit count. (Above,
        // only the lowest 32 digits are kept.)
        const bool below32Digits = UInt128::compare(v, GameInfo2::powerOfTen(32)) == 1;
        if (below32Digits) {
            ASSERT_EQ(g().digitCountOf(Digits::Score), GameInfo2::countDigits(v));
        }
    }
}

TEST_F(GameInfo2Test, NMachineFigures) {
    struct Case {
        uint32_t n;
        int32_t figure;
    };
    const Case cases[] = {{0, 1},         {9, 1},           {999, 3},         {1000, 4},
                          {999999999, 9}, {1000000000, 10}, {4294967295u, 10}};
    for (const Case& c : cases) {
        g().nmachine_ = c.n;
        EXPECT_EQ(g().getNMachineFigure(), c.figure) << c.n;
    }
    g().nmachine_ = 4321;
    EXPECT_EQ(g().getNMachineDigit(0), 1);
    EXPECT_EQ(g().getNMachineDigit(1), 2);
    EXPECT_EQ(g().getNMachineDigit(3), 4);
    EXPECT_EQ(g().getNMachineDigit(4), 0);
    // Position 4 is inside the range and reads 0, but 10 and -1 answer with digit 0, unlike
    // getScoreDigit, which holds a high position at the top.
    EXPECT_EQ(g().getNMachineDigit(10), 1);
    EXPECT_EQ(g().getNMachineDigit(-1), 1);
}

TEST_F(GameInfo2Test, ResetRestoresStartValues) {
    g().addScore(99);
    g().addECrystal(3);
    // Caps are part of the reset: a leftover 5 would hold later rates at 5.
    g().rateCap_ = UInt128(5);
    g().nmachine_ = 7;
    g().reset();
    EXPECT_TRUE(g().score_.isZero());
    EXPECT_EQ(g().scoreBase_, UInt128(1));
    EXPECT_EQ(g().eCrystal_, UInt128(1));
    EXPECT_EQ(g().rateCap_, UInt128(9999999999ull));
    EXPECT_EQ(g().nmachine_, 0u);
    EXPECT_EQ(g().digitCountOf(Digits::Score), 1);
}

}  // namespace

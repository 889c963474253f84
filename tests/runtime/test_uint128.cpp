/*
 * Checks UInt128 arithmetic and the decimal helpers of GameInfo2 in two ways: hand-worked edge
 * cases, and generated operands compared with the compiler's native 128-bit integer. An operand
 * goes through toNative, the native operator computes the expected result, and fromNative brings
 * it back for comparison. The tested operations overwrite one of their arguments, so the tests
 * copy a value before each call whenever they still need it. Each randomised test creates its own
 * Lcg from the same seed, so its operands don't depend on which tests ran earlier.
 */
#include "Src/runtime/uint128.h"

#include <gtest/gtest.h>

#include "Src/runtime/game_info2.h"

// GoogleTest finds this by argument-dependent lookup, so it stays outside the anonymous namespace,
// next to UInt128's own. Words print least significant first, and std::dec restores the stream's
// base for whatever is printed next.
void PrintTo(const UInt128& v, std::ostream* os) {
    *os << std::hex << "{" << v.w[0] << ", " << v.w[1] << ", " << v.w[2] << ", " << v.w[3] << "}"
        << std::dec;
}

namespace {

__extension__ typedef unsigned __int128 u128;  // test oracle only

// Word 0 is the least significant. Each word is widened before its shift, because shifting a
// 32-bit value by 32 or more is undefined.
u128 toNative(const UInt128& v) {
    return static_cast<u128>(v.w[0]) | static_cast<u128>(v.w[1]) << 32 |
           static_cast<u128>(v.w[2]) << 64 | static_cast<u128>(v.w[3]) << 96;
}

// Each cast keeps only the low 32 bits, so the shifted value needs no mask.
UInt128 fromNative(u128 v) {
    return UInt128(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32),
                   static_cast<uint32_t>(v >> 64), static_cast<uint32_t>(v >> 96));
}

constexpr UInt128 kMax(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);

// Our own generator for reproducible operands: full-width values, and values
// with long runs of zero words, which exercise the carries and the divisor
// alignment.
class Lcg {
public:
    uint32_t next() {
        state_ = state_ * 214013u + 2531011u;
        return state_;
    }
    // Clears the top `shape` words, 0 to 3 of them: shape 2 zeroes w[3] and w[2]. The lowest word
    // is never cleared, so small values turn up but zero is very rare.
    UInt128 value() {
        UInt128 v(next(), next(), next(), next());
        const uint32_t shape = next() % 4;
        for (uint32_t i = 3; i > 3 - shape; --i) {
            v.w[i] = 0;
        }
        return v;
    }

private:
    uint32_t state_ = 12345;
};

TEST(UInt128, AdditionCarriesAcrossWords) {
    UInt128 a(0xFFFFFFFF, 0, 0, 0);
    UInt128::add(a, UInt128(1));
    EXPECT_EQ(a, UInt128(0, 1, 0, 0));

    // The carry has to ripple through three full words into the fourth.
    UInt128 b(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0);
    UInt128::add(b, UInt128(1));
    EXPECT_EQ(b, UInt128(0, 0, 0, 1));

    UInt128 max = kMax;
    UInt128::add(max, UInt128(1));
    EXPECT_TRUE(max.isZero());
}

TEST(UInt128, SubtractionBelowZeroWraps) {
    UInt128 zero;
    UInt128::sub(zero, UInt128(1));
    EXPECT_EQ(zero, kMax);

    UInt128 a(0, 1, 0, 0);
    UInt128::sub(a, UInt128(1));
    EXPECT_EQ(a, UInt128(0xFFFFFFFF, 0, 0, 0));
}

TEST(UInt128, Multiplication) {
    UInt128 a(123456789);
    UInt128::mulInt(a, 0);
    EXPECT_TRUE(a.isZero());

    // A negative count passed through as its bit pattern.
    UInt128 one(1);
    // The factor counts as unsigned: 1 * 0xFFFFFFFF is 4294967295. Sign extension would give kMax
    // instead.
    UInt128::mulInt(one, static_cast<uint32_t>(-1));
    EXPECT_EQ(one, UInt128(4294967295u));

    // (2^64 + 1)(2^64 - 1) = 2^128 - 1
    UInt128 p(1, 0, 1, 0);
    UInt128::mul(p, UInt128(0xFFFFFFFF, 0xFFFFFFFF, 0, 0));
    EXPECT_EQ(p, kMax);

    // Squaring through the same object, modulo 2^128.
    UInt128 s(0, 0, 1, 0);  // 2^64
    // 2^64 squared is 2^128, which leaves nothing in 128 bits. With both operands the same object,
    // writing result words before all reads are done would spoil the product.
    UInt128::mul(s, s);
    EXPECT_TRUE(s.isZero());
    UInt128 t(0x12345678, 0x9ABCDEF0, 0, 0);
    // Taken before the call, since mul overwrites t.
    const u128 expected = toNative(t) * toNative(t);
    UInt128::mul(t, t);
    EXPECT_EQ(t, fromNative(expected));
}

TEST(UInt128, Shifts) {
    struct Case {
        bool left;
        int n;
        UInt128 in;
        UInt128 out;
    };
    const UInt128 v(0x89ABCDEF, 0x01234567, 0xDEADBEEF, 0x00C0FFEE);
    // Counts of 128 or more give zero, and a negative count shifts the other way: left by -4 is
    // right by 4. INT32_MIN has its own row because its magnitude doesn't fit in an int.
    const Case cases[] = {
        {true, 128, kMax, UInt128{}},
        {true, 200, kMax, UInt128{}},
        {false, 128, kMax, UInt128{}},
        {false, 0, v, v},
        {true, 32, v, UInt128(0, 0x89ABCDEF, 0x01234567, 0xDEADBEEF)},
        {false, 32, v, UInt128(0x01234567, 0xDEADBEEF, 0x00C0FFEE, 0)},
        {true, 4, UInt128(0xF0000000, 0, 0, 0), UInt128(0, 0xF, 0, 0)},
        {false, 4, UInt128(0, 0xF, 0, 0), UInt128(0xF0000000, 0, 0, 0)},
        {true, -4, UInt128(0, 0xF, 0, 0), UInt128(0xF0000000, 0, 0, 0)},
        {false, -4, UInt128(0xF0000000, 0, 0, 0), UInt128(0, 0xF, 0, 0)},
        {true, INT32_MIN, kMax, UInt128{}},
    };
    for (const Case& c : cases) {
        UInt128 a = c.in;
        c.left ? UInt128::shiftLeft(a, c.n) : UInt128::shiftRight(a, c.n);
        EXPECT_EQ(a, c.out) << (c.left ? "left " : "right ") << c.n;
    }
    Lcg rng;
    for (int i = 0; i < 200; ++i) {
        const UInt128 x = rng.value();
        // Stays within 0 to 127, as a native shift by 128 or more is undefined; the table above
        // covers those counts.
        const int n = static_cast<int>(rng.next() % 128);
        UInt128 l = x;
        UInt128 r = x;
        UInt128::shiftLeft(l, n);
        UInt128::shiftRight(r, n);
        EXPECT_EQ(l, fromNative(toNative(x) << n));
        EXPECT_EQ(r, fromNative(toNative(x) >> n));
    }
}

// The sign is the reverse of strcmp's: 1 means the second argument is larger. The low word of
// `large` is 0, below the 5 in `small`, so the high words must decide.
TEST(UInt128, CompareAnswersWhetherTheSecondIsLarger) {
    const UInt128 small(5);
    const UInt128 large(0, 0, 0, 1);
    EXPECT_EQ(UInt128::compare(small, large), 1);
    EXPECT_EQ(UInt128::compare(large, small), -1);
    EXPECT_EQ(UInt128::compare(small, UInt128(5)), 0);
    EXPECT_EQ(UInt128::compare(large, large), 0);
}

// divide takes the divisor first, writes the quotient through the pointer and leaves the remainder
// in the last argument. Starting q at 99 shows that it is overwritten, not added to.
TEST(UInt128, DivisionEdgeCases) {
    UInt128 q(99);
    UInt128 v(7);
    UInt128::divide(UInt128(7), &q, v);
    EXPECT_EQ(q, UInt128(1));
    EXPECT_TRUE(v.isZero());

    v = UInt128(5);
    UInt128::divide(UInt128(7), &q, v);
    EXPECT_TRUE(q.isZero());
    EXPECT_EQ(v, UInt128(5));

    // 2^100 + 3 ends in ...379.
    UInt128 big(1);
    UInt128::shiftLeft(big, 100);
    UInt128::add(big, UInt128(3));
    // A null quotient pointer is accepted when only the remainder is wanted.
    UInt128::divide(UInt128(10), nullptr, big);
    EXPECT_EQ(big, UInt128(9));

    // The divisor and the value are the same object.
    UInt128 same(0, 0, 42, 0);
    UInt128::divide(same, &q, same);
    EXPECT_EQ(q, UInt128(1));
    EXPECT_TRUE(same.isZero());
}

// A try block instead of EXPECT_THROW lets the message be compared too. FAIL covers a call that
// returns normally.
TEST(UInt128, ZeroDivisorThrowsZeroDivide) {
    UInt128 v(10);
    try {
        UInt128::divide(UInt128{}, nullptr, v);
        FAIL() << "no exception";
    } catch (const UInt128ZeroDivide& e) {
        EXPECT_STREQ(e.what(), "zero divide");
    }
}

TEST(UInt128, DivisionMatchesNativeArithmetic) {
    Lcg rng;
    for (int i = 0; i < 2000; ++i) {
        const UInt128 value = rng.value();
        UInt128 divisor = rng.value();
        // Zero would make divide throw and the native division undefined, so another divisor
        // stands in.
        if (divisor.isZero()) {
            divisor = UInt128(3);
        }
        UInt128 q;
        UInt128 rest = value;
        UInt128::divide(divisor, &q, rest);
        ASSERT_EQ(q, fromNative(toNative(value) / toNative(divisor))) << i;
        ASSERT_EQ(rest, fromNative(toNative(value) % toNative(divisor))) << i;
    }
}

// Unsigned native arithmetic also wraps modulo 2^128, so overflowing sums and products and
// negative differences compare directly without special cases.
TEST(UInt128, AddSubMulMatchNativeArithmetic) {
    Lcg rng;
    for (int i = 0; i < 1000; ++i) {
        const UInt128 a = rng.value();
        const UInt128 b = rng.value();
        const uint32_t n = rng.next();
        UInt128 sum = a, diff = a, prod = a, scaled = a;
        UInt128::add(sum, b);
        UInt128::sub(diff, b);
        UInt128::mul(prod, b);
        UInt128::mulInt(scaled, n);
        ASSERT_EQ(sum, fromNative(toNative(a) + toNative(b)));
        ASSERT_EQ(diff, fromNative(toNative(a) - toNative(b)));
        ASSERT_EQ(prod, fromNative(toNative(a) * toNative(b)));
        ASSERT_EQ(scaled, fromNative(toNative(a) * n));
    }
}

TEST(UInt128, DecimalDigitCount) {
    UInt128 p31 = GameInfo2::powersOfTen()[31];
    UInt128 belowP31 = p31;
    UInt128::sub(belowP31, UInt128(1));
    struct Case {
        UInt128 v;
        int digits;
    };
    // Zero counts as one digit. kMax has 39 decimal digits, but the count stops at 32, the same
    // answer as for 10^31.
    const Case cases[] = {
        {UInt128{}, 1}, {UInt128(9), 1}, {UInt128(10), 2}, {UInt128(999999), 6},
        {belowP31, 31}, {p31, 32},       {kMax, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GameInfo2::countDigits(c.v), c.digits) << c.v.w[0];
    }
}

TEST(UInt128, DecimalDigits) {
    const UInt128 v(1234);
    EXPECT_EQ(GameInfo2::getDigit(v, 0), 4);
    EXPECT_EQ(GameInfo2::getDigit(v, 3), 1);
    EXPECT_EQ(GameInfo2::getDigit(v, 4), 0);
    // A negative position reads the units digit.
    EXPECT_EQ(GameInfo2::getDigit(v, -2), 4);
    // Past the powers-of-ten table: 0, never a read outside it.
    EXPECT_EQ(GameInfo2::getDigit(kMax, 32), 0);
    EXPECT_EQ(GameInfo2::getDigit(kMax, 1000), 0);
    // 2^128 - 1 = 34028236|6920938463463374607431768211455: digit 31 is 6.
    EXPECT_EQ(GameInfo2::getDigit(kMax, 31), 6);
}

TEST(UInt128, DecimalDigitsMatchNativeArithmetic) {
    Lcg rng;
    for (int i = 0; i < 300; ++i) {
        const UInt128 v = rng.value();
        u128 rest = toNative(v);
        int count = 1;
        for (int pos = 0; pos < 32; ++pos) {
            ASSERT_EQ(GameInfo2::getDigit(v, pos), static_cast<int>(rest % 10)) << i << " " << pos;
            rest /= 10;
            // A non-zero rest after removing digit `pos` means a digit at pos + 1, hence pos + 2
            // digits so far. For 1234 the count goes 2, 3, 4 and then stays. A longer value
            // reaches 33 at the last position, which the min below brings back to 32.
            if (rest != 0) {
                count = pos + 2;
            }
        }
        ASSERT_EQ(GameInfo2::countDigits(v), std::min(count, 32));
    }
}

// Powers are taken modulo 2^128, so they wrap from 10^39 on. 10^128 contains the factor 2^128 and
// is therefore zero, as is every higher power; negative exponents give zero as well.
TEST(UInt128, PowersOfTenOutsideTheTableWrap) {
    EXPECT_TRUE(GameInfo2::powerOfTen(-1).isZero());
    EXPECT_TRUE(GameInfo2::powerOfTen(128).isZero());
    EXPECT_TRUE(GameInfo2::powerOfTen(5000).isZero());
    u128 expected = 1;
    for (int p = 0; p < 128; ++p) {
        ASSERT_EQ(GameInfo2::powerOfTen(p), fromNative(expected)) << p;
        expected *= 10;
    }
    // The loop has multiplied 128 times by now, so `expected` itself has wrapped to zero.
    EXPECT_EQ(fromNative(expected), GameInfo2::powerOfTen(128));
}

}  // namespace

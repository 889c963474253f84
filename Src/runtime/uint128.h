#pragma once
// UInt128: the unsigned 128-bit integer of scores, score rates, score bases,
// crystal counters, money and the big-number slots of bullet-pattern documents.
//
//   value = w[0] + w[1]·2^32 + w[2]·2^64 + w[3]·2^96   (least significant first)
//
// A plain 16-byte value. Every operation works modulo 2^128: nothing
// saturates and nothing reports overflow. Files and the score server carry the
// four words in this order; their formats fix the byte order of each word.
//
// The operations are free-standing statics that change their first operand in
// place, so that callers read like the rest of the engine
// (`UInt128::add(score, points)`). They are straight-line word arithmetic on
// the stack and never allocate. Operands may alias unless a comment says
// otherwise.

#include <array>
#include <cstdint>
#include <stdexcept>

struct UInt128 {
    std::array<uint32_t, 4> w{};

    constexpr UInt128() = default;
    constexpr explicit UInt128(uint64_t low)
        : w{static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32), 0, 0} {}
    constexpr UInt128(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) : w{w0, w1, w2, w3} {}

    friend constexpr bool operator==(const UInt128&, const UInt128&) = default;

    constexpr bool isZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
    // Index of the highest set bit, -1 for zero.
    constexpr int highestBit() const {
        for (int i = 3; i >= 0; --i) {
            if (w[i] != 0) {
                return i * 32 + 31 - __builtin_clz(w[i]);
            }
        }
        return -1;
    }

    // dst := src
    static constexpr void copy(UInt128& dst, const UInt128& src) { dst = src; }

    // out := w0 + w1·2^32 + w2·2^64 + w3·2^96 of the words of src.
    static constexpr void fromWords(const UInt128& src, UInt128& out) { out = src; }

    // a := (a + b) mod 2^128; the carry ripples through all four words and the
    // carry out of word 3 is dropped.
    static constexpr void add(UInt128& a, const UInt128& b) {
        uint64_t carry = 0;
        for (int i = 0; i < 4; ++i) {
            const uint64_t sum = uint64_t{a.w[i]} + b.w[i] + carry;
            a.w[i] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
    }

    // a := (a - b) mod 2^128: a result below zero wraps to a very large number.
    static constexpr void sub(UInt128& a, const UInt128& b) {
        uint64_t borrow = 0;
        for (int i = 0; i < 4; ++i) {
            const uint64_t diff = uint64_t{a.w[i]} - b.w[i] - borrow;
            a.w[i] = static_cast<uint32_t>(diff);
            borrow = (diff >> 32) & 1;
        }
    }

    // a := (a · n) mod 2^128. Callers that hold a signed count pass its
    // unsigned 32-bit pattern: -1 multiplies by 4294967295.
    static constexpr void mulInt(UInt128& a, uint32_t n) {
        uint64_t carry = 0;
        for (int i = 0; i < 4; ++i) {
            const uint64_t product = uint64_t{a.w[i]} * n + carry;
            a.w[i] = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
    }

    // a := (a · b) mod 2^128; a and b may be the same object.
    static constexpr void mul(UInt128& a, const UInt128& b) {
        const UInt128 x = a;
        const UInt128 y = b;
        UInt128 r;
        for (int i = 0; i < 4; ++i) {
            uint64_t carry = 0;
            for (int j = 0; i + j < 4; ++j) {
                const uint64_t t = uint64_t{x.w[i]} * y.w[j] + r.w[i + j] + carry;
                r.w[i + j] = static_cast<uint32_t>(t);
                carry = t >> 32;
            }
        }
        a = r;
    }

    // a := a · 2^n mod 2^128; n >= 128 gives 0; a negative n shifts right by -n.
    static constexpr void shiftLeft(UInt128& a, int n) {
        if (n < 0) {
            shiftRight(a, n == INT32_MIN ? 128 : -n);
            return;
        }
        if (n >= 128) {
            a = UInt128{};
            return;
        }
        const int words = n / 32;
        const int bits = n % 32;
        for (int j = 3; j >= 0; --j) {
            uint32_t v = 0;
            if (j - words >= 0) {
                v = a.w[j - words] << bits;
                if (bits != 0 && j - words - 1 >= 0) {
                    v |= a.w[j - words - 1] >> (32 - bits);
                }
            }
            a.w[j] = v;
        }
    }

    // a := a / 2^n; n >= 128 gives 0; a negative n shifts left by -n.
    static constexpr void shiftRight(UInt128& a, int n) {
        if (n < 0) {
            shiftLeft(a, n == INT32_MIN ? 128 : -n);
            return;
        }
        if (n >= 128) {
            a = UInt128{};
            return;
        }
        const int words = n / 32;
        const int bits = n % 32;
        for (int j = 0; j < 4; ++j) {
            uint32_t v = 0;
            if (j + words <= 3) {
                v = a.w[j + words] >> bits;
                if (bits != 0 && j + words + 1 <= 3) {
                    v |= a.w[j + words + 1] << (32 - bits);
                }
            }
            a.w[j] = v;
        }
    }

    // 1 when a < b, -1 when a > b, 0 when equal. Note the sign: it answers
    // "is b the larger one", the order the engine's callers were written for.
    static constexpr int compare(const UInt128& a, const UInt128& b) {
        if (&a == &b) {
            return 0;
        }
        for (int i = 3; i >= 0; --i) {
            if (a.w[i] != b.w[i]) {
                return a.w[i] < b.w[i] ? 1 : -1;
            }
        }
        return 0;
    }

    // value := value mod divisor; the quotient, when given, := value / divisor
    // (taken before the change). A zero divisor throws UInt128ZeroDivide.
    // The quotient must not be the same object as `value` or `divisor`.
    static constexpr void divide(const UInt128& divisor, UInt128* quotient, UInt128& value);

    // Divides by a 32-bit divisor (not 0) in one pass over the words; returns
    // the remainder. The fast form behind decimal digits.
    static constexpr uint32_t divideSmall(UInt128& value, uint32_t divisor) {
        uint64_t rest = 0;
        for (int i = 3; i >= 0; --i) {
            const uint64_t cur = (rest << 32) | value.w[i];
            value.w[i] = static_cast<uint32_t>(cur / divisor);
            rest = cur % divisor;
        }
        return static_cast<uint32_t>(rest);
    }
};

// Thrown by UInt128::divide for a zero divisor. Nothing in the game catches
// it: all divisors the game uses are non-zero constants, so it ends in the
// crash handler.
class UInt128ZeroDivide : public std::runtime_error {
public:
    UInt128ZeroDivide() : std::runtime_error("zero divide") {}
};

constexpr void UInt128::divide(const UInt128& divisor, UInt128* quotient, UInt128& value) {
    if (divisor.isZero()) {
        throw UInt128ZeroDivide();
    }
    if (&divisor == &value) {
        if (quotient != nullptr) {
            *quotient = UInt128(1);
        }
        value = UInt128{};
        return;
    }
    if (compare(value, divisor) == 1) {  // value < divisor: value is the remainder
        if (quotient != nullptr) {
            *quotient = UInt128{};
        }
        return;
    }
    if ((divisor.w[1] | divisor.w[2] | divisor.w[3]) == 0) {
        UInt128 q = value;
        const uint32_t rest = divideSmall(q, divisor.w[0]);
        value = UInt128(rest);
        if (quotient != nullptr) {
            *quotient = q;
        }
        return;
    }
    // Long division bit by bit: align the divisor under the value's top bit,
    // then subtract and shift down.
    UInt128 q;
    UInt128 d = divisor;
    int k = value.highestBit() - divisor.highestBit();
    shiftLeft(d, k);
    while (compare(value, divisor) != 1) {
        while (compare(d, value) == -1) {  // d > value
            shiftRight(d, 1);
            --k;
        }
        sub(value, d);
        q.w[k / 32] |= 1u << (k % 32);
    }
    if (quotient != nullptr) {
        *quotient = q;
    }
}

#include "Src/core/chc_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/core/archive_test_support.h"

namespace {

using archive_test::pseudoRandomBytes;

uint32_t word(std::span<const uint8_t> stream, size_t offset) {
    return static_cast<uint32_t>(stream[offset]) | static_cast<uint32_t>(stream[offset + 1]) << 8 |
           static_cast<uint32_t>(stream[offset + 2]) << 16 | static_cast<uint32_t>(stream[offset + 3]) << 24;
}

void setWord(std::vector<uint8_t>& stream, size_t offset, uint32_t value) {
    for (int b = 0; b < 4; ++b) {
        stream[offset + b] = static_cast<uint8_t>(value >> (8 * b));
    }
}

uint32_t lengthOf(std::span<const uint8_t> stream, int place) { return word(stream, 4 + 4 * place); }
uint32_t symbolOf(std::span<const uint8_t> stream, int place) { return word(stream, 1028 + 4 * place); }

std::vector<uint8_t> encoded(const std::vector<uint8_t>& input) {
    CHC_Mem_ii codec;
    const auto stream = codec.encode(input);
    return {stream.begin(), stream.end()};
}

TEST(ChcCodec, EmptyInputIsTheHeaderWithEightBitLengths) {
    CHC_Mem_ii codec;
    const auto stream = codec.encode({});
    EXPECT_EQ(codec.length(), 0);
    // The header, no code words, and the one extra word an entry stores.
    ASSERT_EQ(stream.size(), CHC_Mem_ii::kHeaderSize + 4);
    EXPECT_EQ(word(stream, 0), 0u);
    for (int place = 0; place < 256; ++place) {
        EXPECT_EQ(lengthOf(stream, place), 8u) << place;
    }
    std::vector<uint8_t> copy(stream.begin(), stream.end());
    ASSERT_TRUE(codec.decode(copy));
    EXPECT_EQ(codec.length(), 0);
    EXPECT_TRUE(codec.output().empty());
}

TEST(ChcCodec, OneRepeatedByteTakesOneBitEach) {
    const std::vector<uint8_t> input(1000, 'Q');
    CHC_Mem_ii codec;
    const auto stream = codec.encode(input);
    EXPECT_EQ(symbolOf(stream, 0), static_cast<uint32_t>('Q'));
    EXPECT_EQ(lengthOf(stream, 0), 1u);
    // 1000 bits: 31 complete words and 8 bits in the last one, all zero.
    EXPECT_EQ(codec.length(), 31 * 4);
    ASSERT_EQ(stream.size(), CHC_Mem_ii::kHeaderSize + 31 * 4 + 4);
    for (size_t i = CHC_Mem_ii::kHeaderSize; i < stream.size(); ++i) {
        EXPECT_EQ(stream[i], 0) << i;
    }
    std::vector<uint8_t> copy(stream.begin(), stream.end());
    ASSERT_TRUE(codec.decode(copy));
    EXPECT_EQ(std::vector<uint8_t>(codec.output().begin(), codec.output().end()), input);
}

TEST(ChcCodec, CodesEndingOnAWordBoundaryLeaveNoPartialWord) {
    const std::vector<uint8_t> input(64, 7);  // 64 one-bit codes: two full words
    CHC_Mem_ii codec;
    const auto stream = codec.encode(input);
    EXPECT_EQ(codec.length(), 8);
    EXPECT_EQ(stream.size(), CHC_Mem_ii::kHeaderSize + 8 + 4);
}

TEST(ChcCodec, EquallyFrequentValuesGetEightBitCodesInPlaceOrder) {
    std::vector<uint8_t> input;
    for (int round = 0; round < 3; ++round) {
        for (int v = 0; v < 256; ++v) {
            input.push_back(static_cast<uint8_t>(v));
        }
    }
    CHC_Mem_ii codec;
    const auto stream = codec.encode(input);
    uint8_t placeOf[256];
    for (int place = 0; place < 256; ++place) {
        EXPECT_EQ(lengthOf(stream, place), 8u);
        placeOf[symbolOf(stream, place)] = static_cast<uint8_t>(place);
    }
    // With 8-bit codes each code is its place: the words carry the input
    // bytes mapped through the place order, MSB first.
    EXPECT_EQ(codec.length(), static_cast<int32_t>(input.size()));
    for (size_t i = 0; i < input.size(); i += 4) {
        const uint32_t expected = static_cast<uint32_t>(placeOf[input[i]]) << 24 |
                                  static_cast<uint32_t>(placeOf[input[i + 1]]) << 16 |
                                  static_cast<uint32_t>(placeOf[input[i + 2]]) << 8 | placeOf[input[i + 3]];
        ASSERT_EQ(word(stream, CHC_Mem_ii::kHeaderSize + i), expected) << i;
    }
}

struct RoundTripCase {
    const char* name;
    size_t size;
    unsigned alphabet;
};

class ChcRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ChcRoundTrip, DecodesToTheInputAndReencodesToTheSameLength) {
    const auto input = pseudoRandomBytes(GetParam().size, 1234, GetParam().alphabet);
    CHC_Mem_ii encoder;
    const auto stream = encoder.encode(input);
    std::vector<uint8_t> copy(stream.begin(), stream.end());
    CHC_Mem_ii decoder;
    ASSERT_TRUE(decoder.decode(copy)) << decoder.error();
    ASSERT_EQ(decoder.length(), static_cast<int32_t>(input.size()));
    ASSERT_TRUE(std::equal(input.begin(), input.end(), decoder.output().begin()));
    const std::vector<uint8_t> decoded(decoder.output().begin(), decoder.output().end());
    CHC_Mem_ii again;
    EXPECT_EQ(again.encode(decoded).size(), copy.size());
}

INSTANTIATE_TEST_SUITE_P(Buffers, ChcRoundTrip,
                         ::testing::Values(RoundTripCase{"one", 1, 256}, RoundTripCase{"uniform", 100000, 256},
                                           RoundTripCase{"text", 54321, 40}, RoundTripCase{"skewed", 77777, 3},
                                           RoundTripCase{"two", 4096, 2}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ChcCodec, LongCodesRoundTrip) {
    // Counts doubling per value give codes far longer than the fast table.
    std::vector<uint8_t> input;
    for (int v = 0; v < 20; ++v) {
        input.insert(input.end(), size_t{1} << v, static_cast<uint8_t>(v));
    }
    // Interleave so long codes sit between short ones.
    std::vector<uint8_t> mixed = input;
    for (size_t i = 0; i + 7 < mixed.size(); i += 7) {
        std::swap(mixed[i], mixed[mixed.size() - 1 - i]);
    }
    CHC_Mem_ii codec;
    const auto stream = codec.encode(mixed);
    EXPECT_GT(lengthOf(stream, 255), 12u);
    std::vector<uint8_t> copy(stream.begin(), stream.end());
    ASSERT_TRUE(codec.decode(copy)) << codec.error();
    EXPECT_TRUE(std::equal(mixed.begin(), mixed.end(), codec.output().begin()));
}

TEST(ChcCodec, ExtremeCountsAreFlattenedToThirtyOneBits) {
    // Fibonacci counts make the minimum-redundancy code deeper than 31 bits.
    uint64_t counts[256]{};
    uint64_t a = 1;
    uint64_t b = 1;
    for (int place = 40; place >= 0; --place) {
        counts[place] = a;
        const uint64_t next = a + b;
        a = b;
        b = next;
    }
    uint32_t lengths[256];
    chc::codeLengthsFromCounts(counts, lengths);
    ASSERT_GT(lengths[255], CHC_Mem_ii::kMaxCodeLength);

    // An input with such counts (34 values, about 15 MB) still round-trips.
    std::vector<uint8_t> input;
    a = 1;
    b = 1;
    for (int v = 0; v < 34; ++v) {
        input.insert(input.end(), a, static_cast<uint8_t>(v));
        const uint64_t next = a + b;
        a = b;
        b = next;
    }
    CHC_Mem_ii codec;
    const auto stream = codec.encode(input);
    EXPECT_LE(lengthOf(stream, 255), CHC_Mem_ii::kMaxCodeLength);
    std::vector<uint8_t> copy(stream.begin(), stream.end());
    ASSERT_TRUE(codec.decode(copy)) << codec.error();
    EXPECT_TRUE(std::equal(input.begin(), input.end(), codec.output().begin()));
}

struct DamageCase {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
    const char* error;
};

class ChcDamagedStream : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ChcDamagedStream, IsRejectedBeforeAnyOutput) {
    auto stream = encoded(pseudoRandomBytes(5000, 99, 30));
    GetParam().damage(stream);
    CHC_Mem_ii codec;
    EXPECT_FALSE(codec.decode(stream));
    EXPECT_EQ(codec.error(), GetParam().error);
    EXPECT_EQ(codec.length(), 0);
    EXPECT_TRUE(codec.output().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ChcDamagedStream,
    ::testing::Values(
        DamageCase{"OverFilled", [](auto& s) { setWord(s, 4, 1); setWord(s, 8, 1); },
                   "start initialization error"},
        DamageCase{"AllOneBit",
                   [](auto& s) {
                       for (int p = 0; p < 256; ++p) setWord(s, 4 + 4 * p, 1);
                   },
                   "start initialization error"},
        DamageCase{"Incomplete", [](auto& s) { setWord(s, 4 + 4 * 255, 31); }, "incomplete code"},
        DamageCase{"LengthZero", [](auto& s) { setWord(s, 4, 0); }, "code length out of range"},
        DamageCase{"LengthThirtyTwo", [](auto& s) { setWord(s, 4 + 4 * 255, 32); }, "code length out of range"},
        DamageCase{"Decreasing", [](auto& s) { setWord(s, 4 + 4 * 200, lengthOf(s, 199) - 1); },
                   "code lengths decrease"},
        DamageCase{"SymbolBeyondByte", [](auto& s) { setWord(s, 1028 + 4 * 3, 256); }, "symbol table damaged"},
        DamageCase{"SymbolTwice", [](auto& s) { setWord(s, 1028 + 4 * 3, symbolOf(s, 4)); }, "symbol table damaged"},
        DamageCase{"NegativeLength", [](auto& s) { setWord(s, 0, 0x80000000u); }, "negative decoded length"},
        DamageCase{"LengthBeyondBits", [](auto& s) { setWord(s, 0, 0x7FFFFFFFu); },
                   "decoded length exceeds the code bits"},
        DamageCase{"CutHeader", [](auto& s) { s.resize(2000); }, "stream shorter than its header"},
        DamageCase{"CutCodes", [](auto& s) { s.resize(CHC_Mem_ii::kHeaderSize + 400); }, "decoded length exceeds the code bits"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ChcCodec, CodesRunningPastTheStreamAreRejected) {
    // N fits the shortest code, but the real codes are longer than the bits.
    auto stream = encoded(pseudoRandomBytes(4000, 5, 256));
    const uint32_t n = word(stream, 0);
    stream.resize(CHC_Mem_ii::kHeaderSize + n * lengthOf(stream, 0) / 8 + 8);
    CHC_Mem_ii codec;
    EXPECT_FALSE(codec.decode(stream));
    EXPECT_EQ(codec.error(), "codes run past the stream");
    EXPECT_TRUE(codec.output().empty());
}

}  // namespace

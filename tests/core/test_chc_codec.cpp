/*
 * Encodes byte buffers with a canonical prefix code, reads the stream's tables directly and
 * decodes it again. A stream is a word with the decoded length, 256 code lengths, 256 symbols
 * ranked by frequency, and then the code words. One group of tests pins this layout, another
 * damages single parts of it and expects a certain error with no output. For damaged code bits a
 * slow decoder written here gives the expected result, and it relies on the header being intact.
 */
#include "Src/core/chc_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "tests/core/archive_test_support.h"

namespace {

using archive_test::pseudoRandomBytes;
using ::testing::AnyOf;
using ::testing::Eq;

// Puts a little-endian word together byte by byte, so the result does not depend on the host's
// byte order. The casts come before the shifts because a byte would be promoted to int, where a
// shift by 24 can reach the sign bit. Four bytes must exist at the offset.
uint32_t word(std::span<const uint8_t> stream, size_t offset) {
    return static_cast<uint32_t>(stream[offset]) | static_cast<uint32_t>(stream[offset + 1]) << 8 |
           static_cast<uint32_t>(stream[offset + 2]) << 16 | static_cast<uint32_t>(stream[offset + 3]) << 24;
}

// The inverse of word(). It overwrites four bytes that must already exist and never grows the
// stream.
void setWord(std::vector<uint8_t>& stream, size_t offset, uint32_t value) {
    for (int b = 0; b < 4; ++b) {
        stream[offset + b] = static_cast<uint8_t>(value >> (8 * b));
    }
}

// Lengths fill bytes 4 to 1027 and symbols bytes 1028 to 2051, so the code words start at byte
// 2052. A place is a rank in these tables, not a byte value.
uint32_t lengthOf(std::span<const uint8_t> stream, int place) { return word(stream, 4 + 4 * place); }
uint32_t symbolOf(std::span<const uint8_t> stream, int place) { return word(stream, 1028 + 4 * place); }

std::vector<uint8_t> encoded(const std::vector<uint8_t>& input) {
    CHC_Mem_ii codec;
    const auto stream = codec.encode(input);
    return {stream.begin(), stream.end()};
}

// With no counts to go by, all 256 places get 8 bits, which is still a complete code because 256
// codes of 8 bits use the code space up exactly.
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
    // length() now means decoded bytes, whereas after encode it gave the bytes of the complete
    // code words.
    EXPECT_EQ(codec.length(), 0);
    EXPECT_TRUE(codec.output().empty());
}

// The most frequent value takes place 0, and the first canonical code is all zeros, so the code
// words hold nothing but zero bits. 31 words hold 992 of the 1000 bits; length() leaves out the
// last word, but the stream includes it.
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

// The extra word is stored even when no bits are left for it, so the stream is 4 bytes longer than
// the two full words.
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
    // Inverse of the symbol table, from byte value to place. The order among equally frequent
    // values is read from the stream, not assumed.
    uint8_t placeOf[256];
    for (int place = 0; place < 256; ++place) {
        EXPECT_EQ(lengthOf(stream, place), 8u);
        placeOf[symbolOf(stream, place)] = static_cast<uint8_t>(place);
    }
    // With 8-bit codes each code is its place: the words carry the input
    // bytes mapped through the place order, MSB first.
    EXPECT_EQ(codec.length(), static_cast<int32_t>(input.size()));
    for (size_t i = 0; i < input.size(); i += 4) {
        // Four 8-bit codes fill one word and the first goes into its top byte, so in the
        // little-endian stream it is the last of the four bytes.
        const uint32_t expected = static_cast<uint32_t>(placeOf[input[i]]) << 24 |
                                  static_cast<uint32_t>(placeOf[input[i + 1]]) << 16 |
                                  static_cast<uint32_t>(placeOf[input[i + 2]]) << 8 | placeOf[input[i + 3]];
        ASSERT_EQ(word(stream, CHC_Mem_ii::kHeaderSize + i), expected) << i;
    }
}

// One buffer to encode: size and alphabet are handed to pseudoRandomBytes. The name becomes part
// of the test's name, so it must be unique and made of letters and digits.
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
    // This assertion comes first because the three-iterator std::equal below reads as many output
    // bytes as the input has.
    ASSERT_EQ(decoder.length(), static_cast<int32_t>(input.size()));
    ASSERT_TRUE(std::equal(input.begin(), input.end(), decoder.output().begin()));
    const std::vector<uint8_t> decoded(decoder.output().begin(), decoder.output().end());
    CHC_Mem_ii again;
    EXPECT_EQ(again.encode(decoded).size(), copy.size());
}

INSTANTIATE_TEST_SUITE_P(Buffers, ChcRoundTrip,
                         ::testing::Values(RoundTripCase{"one", 1, 256}, RoundTripCase{"uniform", 100000, 256},
                                           RoundTripCase{"text", 54321, 40}, RoundTripCase{"skewed", 77777, 3},
                                           RoundTripCase{"two", 4096, 2}, RoundTripCase{"twoLanes", 1 << 14, 256},
                                           RoundTripCase{"twoLanesText", (1 << 14) + 3, 40}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ChcCodec, LongCodesRoundTrip) {
    // Counts doubling per value give codes far longer than the fast table.
    std::vector<uint8_t> input;
    for (int v = 0; v < 20; ++v) {
        // Value v occurs 2^v times, which gives 2^20 - 1 = 1048575 bytes in all.
        input.insert(input.end(), size_t{1} << v, static_cast<uint8_t>(v));
    }
    // Interleave so long codes sit between short ones.
    std::vector<uint8_t> mixed = input;
    for (size_t i = 0; i + 7 < mixed.size(); i += 7) {
        // Swaps every seventh byte with its mirror image. The two indexes add up to 1048574, which
        // leaves 2 when divided by 7, so a mirror index is never a multiple of 7 and no swap is
        // undone later.
        std::swap(mixed[i], mixed[mixed.size() - 1 - i]);
    }
    CHC_Mem_ii codec;
    const auto stream = codec.encode(mixed);
    // Lengths do not decrease from place to place, so place 255 has the longest code.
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
    // Filled from the back because places are ranked with the largest count first: places 40 and
    // 39 get 1, place 38 gets 2, place 37 gets 3.
    for (int place = 40; place >= 0; --place) {
        counts[place] = a;
        const uint64_t next = a + b;
        a = b;
        b = next;
    }
    uint32_t lengths[256];
    chc::codeLengthsFromCounts(counts, lengths);
    // codeLengthsFromCounts does not limit the length itself. This shows that the limit checked
    // further down has to come from the encoder.
    ASSERT_GT(lengths[255], CHC_Mem_ii::kMaxCodeLength);

    // An input with such counts (34 values, about 15 MB) still round-trips.
    std::vector<uint8_t> input;
    a = 1;
    b = 1;
    // 34 Fibonacci counts alone already lead to a code of 33 bits, two more than the format
    // allows, so this input really needs the flattening.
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

// One way to spoil a sound stream and the exact error text expected for it. The damage is a plain
// function pointer, so its lambdas cannot capture anything.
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

// Each case breaks one rule and keeps those checked before it. Two 1-bit codes use up the whole
// code space and leave none for the other places, while a last length of 31 leaves a gap. CutCodes
// keeps 400 bytes, or 3200 bits, too few for 5000 codes even at one bit each. Taking 40 off the
// decoded length frees at least 40 bits, more than one 32-bit word, so a stored word is left over.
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
        DamageCase{"CutCodes", [](auto& s) { s.resize(CHC_Mem_ii::kHeaderSize + 400); }, "decoded length exceeds the code bits"},
        DamageCase{"CutByte", [](auto& s) { s.pop_back(); }, "code words cut off"},
        DamageCase{"ExtraWord", [](auto& s) { s.insert(s.end(), 4, 0); },
                   "code words left over after the decoded length"},
        // Bit 0 of the last word is always padding: a code never fills it.
        DamageCase{"PaddingBitSet", [](auto& s) { s[s.size() - 4] |= 1; }, "bits left over after the last code"},
        DamageCase{"OneByteFewer", [](auto& s) { setWord(s, 0, word(s, 0) - 40); },
                   "code words left over after the decoded length"}),
    [](const auto& param) { return std::string(param.param.name); });

// A bit-at-a-time canonical decoder for streams with a sound header: the
// N codes, read MSB-first from the little-endian words with zeros past the
// end, must use the stored words up exactly: the last code ends inside the
// last word and the bits after it are zero.
std::optional<std::vector<uint8_t>> referenceDecode(std::span<const uint8_t> stream) {
    const uint32_t n = word(stream, 0);
    // Indexed by code length, so entry 0 stays unused. A length above 32 would write past the end,
    // which is why the header must be sound.
    uint64_t countOf[33]{};
    for (int place = 0; place < 256; ++place) {
        ++countOf[lengthOf(stream, place)];
    }
    uint64_t first[33]{};
    uint64_t start[33]{};
    for (unsigned len = 1; len < 32; ++len) {
        // The first code of a length follows the last code of the length before, with a zero bit
        // added; start is the place of that first code. For lengths 1, 2, 2 the first 2-bit code
        // is (0 + 1) * 2 = 2, binary 10, at place 1.
        first[len + 1] = (first[len] + countOf[len]) * 2;
        start[len + 1] = start[len] + countOf[len];
    }
    const size_t payload = stream.size() - CHC_Mem_ii::kHeaderSize;
    auto bit = [&](uint64_t at) -> uint64_t {
        // Bits count from the top of each word, but words are stored low byte first, so bit 0 is
        // in byte 3. Bit 40 is bit 8 of the second word: 4 + 3 - 1 = byte 6, top bit.
        const size_t byte = static_cast<size_t>(at / 32 * 4 + 3 - at % 32 / 8);
        return byte < payload ? (stream[CHC_Mem_ii::kHeaderSize + byte] >> (7 - at % 8)) & 1u : 0u;
    };
    std::vector<uint8_t> out;
    uint64_t at = 0;
    for (uint32_t k = 0; k < n; ++k) {
        uint64_t code = 0;
        unsigned len = 0;
        // Adds bits until the code falls in the range of its length. A code that fails the test is
        // at or past the end of that range, so with one more bit it is not below the next first
        // code and the subtraction cannot wrap. A complete code makes the loop end at the longest
        // length at the latest.
        do {
            code = code * 2 + bit(at++);
            ++len;
        } while (code - first[len] >= countOf[len]);
        out.push_back(static_cast<uint8_t>(symbolOf(stream, static_cast<int>(start[len] + code - first[len]))));
    }
    // The payload must be whole words with the last code ending inside the last one. If the codes
    // end on a boundary, say at bit 64, then 64 / 32 + 1 = 3 words are expected, the third being
    // all padding.
    if (payload % 4 != 0 || at > uint64_t{payload} * 8 || at / 32 + 1 != payload / 4) {
        return std::nullopt;
    }
    for (uint64_t padding = at; padding < uint64_t{payload} * 8; ++padding) {
        if (bit(padding) != 0) {
            return std::nullopt;
        }
    }
    // Places rank the values by count, most frequent first.
    uint64_t counts[256]{};
    for (const uint8_t byte : out) {
        ++counts[byte];
    }
    for (int place = 1; place < 256; ++place) {
        // Equal counts may stand in either order; a rise from one place to the next is what
        // rejects the stream.
        if (counts[symbolOf(stream, place)] > counts[symbolOf(stream, place - 1)]) {
            return std::nullopt;
        }
    }
    return out;
}

// Image-like bytes (every value, mildly skewed) with a few rare values that
// get codes longer than the fast table.
std::vector<uint8_t> imageLikeBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed;
    for (uint8_t& byte : bytes) {
        state = state * 214013u + 2531011u;
        const uint32_t r = (state >> 16) & 0x7FFF;
        // r has 15 bits, so its square fits in 32 bits and the result is 0 to 127. Squaring makes
        // small values more frequent than large ones.
        byte = static_cast<uint8_t>((r * r) >> 23);
    }
    for (size_t i = 0; i < size; i += 997) {
        // Values 200 to 249 do not come from the loop above, so they stay rare. In 300000 bytes
        // there are 301 such positions for 50 values, about six each, hence their long codes.
        bytes[i] = static_cast<uint8_t>(200 + i % 50);
    }
    return bytes;
}

// Large streams decode in more than one pass over the code bytes; damaged
// code bits anywhere must give exactly what a plain sequential decode gives.
TEST(ChcCodec, DamagedCodeBitsDecodeLikeASequentialDecoder) {
    const auto input = imageLikeBytes(300000, 77);
    const auto clean = encoded(input);
    ASSERT_GT(lengthOf(clean, 255), 12u);
    const auto expectedClean = referenceDecode(clean);
    ASSERT_TRUE(expectedClean.has_value());
    // The reference decoder has to reproduce the undamaged input before its verdict on damaged
    // streams means anything.
    ASSERT_EQ(*expectedClean, input);

    uint32_t state = 4321;
    auto next = [&] {
        state = state * 214013u + 2531011u;
        return (state >> 8) & 0xFFFFFF;
    };
    const size_t payload = clean.size() - CHC_Mem_ii::kHeaderSize;
    int failures = 0;
    for (int round = 0; round < 24; ++round) {
        auto stream = clean;
        // Flipped bits, more of them in later rounds: anywhere, or near the
        // middle where a second pass would start. Some rounds also cut the
        // code bytes short.
        for (int f = 0; f <= round; ++f) {
            // Every third round, starting with round 0, flips bits anywhere; the others stay
            // within 64 bytes around the middle. Header bytes are never hit, as referenceDecode
            // needs them intact.
            const size_t at = round % 3 == 0 ? next() % payload : payload / 2 - 32 + next() % 64;
            stream[CHC_Mem_ii::kHeaderSize + at] ^= static_cast<uint8_t>(1u << (next() % 8));
        }
        if (round % 4 == 3) {
            // Cuts 4 to 67 bytes, so the rest need not be whole words.
            stream.resize(stream.size() - 4 - next() % 64);
        }
        const auto expected = referenceDecode(stream);
        std::vector<uint8_t> out;
        std::string error;
        const bool ok = CHC_Mem_ii::decodeInto(stream, out, &error);
        // Damage may still decode, as flipped bits can form other codes that end at the same
        // place. Both decoders must therefore agree on the verdict, and on the bytes if they
        // accept.
        ASSERT_EQ(ok, expected.has_value()) << "round " << round << ": " << error;
        if (ok) {
            ASSERT_EQ(out, *expected) << "round " << round;
        } else {
            // The reference gives no reason for a rejection, so any error about the code bits will
            // do.
            EXPECT_THAT(error, AnyOf(Eq("codes run past the stream"), Eq("code words cut off"),
                                     Eq("code words left over after the decoded length"),
                                     Eq("bits left over after the last code"),
                                     Eq("decoded bytes do not follow the table's order")))
                << "round " << round;
            EXPECT_TRUE(out.empty());
            ++failures;
        }
    }
    // Makes sure that the rejecting path was taken at least once.
    EXPECT_GT(failures, 0);
}

TEST(ChcCodec, APlaceUsedMoreOftenThanAnEarlierOneIsDamage) {
    // All 256 codes 8 bits long, places in byte order; the codes of places
    // 1, 1, 0: place 1 counts more than place 0 before it.
    std::vector<uint8_t> stream(CHC_Mem_ii::kHeaderSize + 4, 0);
    setWord(stream, 0, 3);
    for (int place = 0; place < 256; ++place) {
        setWord(stream, 4 + 4 * place, 8);
        setWord(stream, 1028 + 4 * place, static_cast<uint32_t>(place));
    }
    // Read from the top byte the codes are 01, 01 and 00, and the low byte is padding. Three 8-bit
    // codes use 24 of the 32 bits, so the order of the counts is the one rule broken.
    setWord(stream, CHC_Mem_ii::kHeaderSize, 0x01010000u);
    CHC_Mem_ii codec;
    EXPECT_FALSE(codec.decode(stream));
    EXPECT_EQ(codec.error(), "decoded bytes do not follow the table's order");
    // Codes 0, 0, 1 are in order and decode.
    setWord(stream, CHC_Mem_ii::kHeaderSize, 0x00000100u);
    // The same object decodes again after a failure, so the failed call must leave nothing behind
    // that spoils the next one.
    ASSERT_TRUE(codec.decode(stream)) << codec.error();
    EXPECT_EQ(std::vector<uint8_t>(codec.output().begin(), codec.output().end()), (std::vector<uint8_t>{0, 0, 1}));
}

TEST(ChcCodec, LargeStreamsCutShortAreRejected) {
    for (const size_t size : {size_t{1} << 14, size_t{100000}}) {
        auto stream = encoded(imageLikeBytes(size, 3));
        // 8 bytes are two whole words, so the stream still ends on a word boundary and the error
        // is about missing codes, not a cut word.
        stream.resize(stream.size() - 8);
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(CHC_Mem_ii::decodeInto(stream, out, &error)) << size;
        EXPECT_EQ(error, "codes run past the stream") << size;
        EXPECT_TRUE(out.empty());
    }
}

TEST(ChcCodec, CodesRunningPastTheStreamAreRejected) {
    // N fits the shortest code, but the real codes are longer than the bits.
    auto stream = encoded(pseudoRandomBytes(4000, 5, 256));
    const uint32_t n = word(stream, 0);
    // Keeps room for n codes of the shortest length plus a little, rounded down to whole words, so
    // the simple length check passes. If the shortest code had 7 bits, 4000 codes would give 3500
    // + 8 = 3508 bytes. The longer codes then run out of bits during decoding.
    stream.resize(CHC_Mem_ii::kHeaderSize + (n * lengthOf(stream, 0) / 8 + 8) / 4 * 4);
    CHC_Mem_ii codec;
    EXPECT_FALSE(codec.decode(stream));
    EXPECT_EQ(codec.error(), "codes run past the stream");
    EXPECT_TRUE(codec.output().empty());
}

}  // namespace

// The save record and its masked run-length file.

#include <gtest/gtest.h>

#include <random>

#include "Src/progress/save_format.h"

namespace {

// The length counts bytes and is written highest byte first, each byte masked by its own mask
// byte. A length of 12 gives 5A C3 96 30, since 0x3C ^ 0x0C = 0x30.
std::vector<uint8_t> header(uint32_t length) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(length >> (24 - 8 * i)) ^ kSaveLengthMask[i]);
    }
    return bytes;
}

// One run takes five bytes: the masked count, then the word lowest byte first, the opposite order
// to the header. The word itself is not masked.
void addRecord(std::vector<uint8_t>& bytes, uint8_t count, uint32_t word) {
    bytes.push_back(count ^ kSaveCountMask);
    for (int b = 0; b < 4; ++b) {
        bytes.push_back(static_cast<uint8_t>(word >> (8 * b)));
    }
}

}  // namespace

TEST(SaveFormatTest, MasksArePinned) {
    // Files already written depend on these values: they never change.
    EXPECT_EQ(kSaveLengthMask, (std::array<uint8_t, 4>{0x5A, 0xC3, 0x96, 0x3C}));
    EXPECT_EQ(kSaveCountMask, 0xA7);
    // One word is four bytes, so the last header byte is 0x3C ^ 4 = 0x38; a run of one gives 0xA7
    // ^ 1 = 0xA6.
    EXPECT_EQ(packSaveWords(std::vector<uint32_t>{0x11223344u}),
              (std::vector<uint8_t>{0x5A, 0xC3, 0x96, 0x38, 0xA6, 0x44, 0x33, 0x22, 0x11}));
}

TEST(SaveFormatTest, RecordLengthFollowsTheFlagCount) {
    SaveImage image;
    // 11050 words is the record without flags. A flag adds three words, so five flags give 11050 +
    // 15 = 11065.
    EXPECT_EQ(saveImageToWords(image).size(), 11050u);
    image.flags.resize(5);
    EXPECT_EQ(saveImageToWords(image).size(), 11065u);
}

TEST(SaveFormatTest, ThreeHundredEqualWordsPackIntoRunsOf255And45) {
    const std::vector<uint32_t> words(300, 0xDEADBEEFu);
    const std::vector<uint8_t> packed = packSaveWords(words);
    // The count is a single byte, so a run ends at 255 and the remaining 45 words start a second
    // record. Its count stands at 4 + 5 = 9.
    ASSERT_EQ(packed.size(), 4u + 2 * 5);
    EXPECT_EQ(packed[4] ^ kSaveCountMask, 255);
    EXPECT_EQ(packed[9] ^ kSaveCountMask, 45);
    std::vector<uint32_t> back;
    std::string reason;
    ASSERT_TRUE(unpackSaveFile(packed, back, reason)) << reason;
    EXPECT_EQ(back, words);
}

TEST(SaveFormatTest, NoEqualNeighboursPackIntoOneRecordPerWord) {
    // Neighbours always differ, so no run forms and the result, 55254 bytes, is larger than the
    // 44200 bytes of the words themselves.
    std::vector<uint32_t> words(11050);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<uint32_t>(i);
    }
    EXPECT_EQ(packSaveWords(words).size(), 4u + 5 * 11050);
    // No words give no bytes at all, not even a length header.
    EXPECT_TRUE(packSaveWords({}).empty());
}

TEST(SaveFormatTest, ARecordSurvivesPackingFieldByField) {
    SaveImage image;
    // A fixed seed repeats the same data on each run; values from 0 to 2 mix single words with
    // short runs.
    std::mt19937 random(7);
    image.saveDate = 20261214;
    image.flags = {{1, 2, 3}, {4, 5, -6}};
    image.money = 0xFFFFFFFFu;
    for (auto& c : image.magic) {
        for (auto& k : c) {
            for (int32_t& v : k) {
                v = static_cast<int32_t>(random() % 3);
            }
        }
    }
    // Index 18 is the last entry and belongs to character 19, as character 0 is not stored here.
    // Negative values check that the sign survives the unsigned words.
    image.characterExp[18] = -7;
    image.accessoryWords[18][3] = 99;
    std::vector<uint32_t> words;
    std::string reason;
    ASSERT_TRUE(unpackSaveFile(packSaveWords(saveImageToWords(image)), words, reason)) << reason;
    SaveImage back;
    ASSERT_TRUE(saveImageFromWords(words, back, reason)) << reason;
    EXPECT_EQ(back, image);
}

TEST(SaveFormatTest, HostileFilesAreRejectedWithAReason) {
    const std::vector<uint8_t> valid = packSaveWords(saveImageToWords(SaveImage{}));
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "shorter than its length header"});
    for (size_t n = 1; n <= 3; ++n) {
        cases.push_back({std::to_string(n) + " bytes", std::vector<uint8_t>(n, 0x11),
                         "shorter than its length header"});
    }
    // A length of 0 is a multiple of 4 and not beyond the data, so what is missing here is the
    // start of the record itself.
    cases.push_back({"header only", header(0), "record shorter than its header"});
    {
        // Two words unpack to 8 bytes, enough for the 6 claimed, so only the divisibility can
        // fail.
        std::vector<uint8_t> b = header(6);
        addRecord(b, 2, 1);
        cases.push_back({"L not a multiple of 4", b, "length not a multiple of 4"});
    }
    {
        // 12 is a multiple of 4, but two words give only 8 bytes.
        std::vector<uint8_t> b = header(12);
        addRecord(b, 2, 1);
        cases.push_back({"L beyond the data", b, "length beyond the unpacked data"});
    }
    // The 4 keeps the length divisible. No runs follow, and the reason still names the limit, so
    // the limit is checked before the length is compared with the data.
    cases.push_back({"L beyond 8 MiB", header((8u << 20) + 4), "length beyond 8 MiB"});
    {
        // The length itself is just allowed. 8300 runs of 255 words make 8466000 bytes, above the
        // limit of 8388608.
        std::vector<uint8_t> b = header(8u << 20);
        for (int i = 0; i < 8300; ++i) {
            addRecord(b, 255, 0);
        }
        cases.push_back({"runs overflowing 8 MiB", b, "runs unpack beyond 8 MiB"});
    }
    {
        // Losing two bytes leaves the last run incomplete; it is dropped, and the words then fall
        // short of the length.
        std::vector<uint8_t> b(valid.begin(), valid.end() - 2);
        cases.push_back({"a cut last record", b, "length beyond the unpacked data"});
    }
    {
        std::vector<uint32_t> words = saveImageToWords(SaveImage{});
        // Word 6 holds the flag count; five flags would need fifteen more words.
        words[6] = 5;  // five flags that are not there
        cases.push_back({"N beyond the words left", packSaveWords(words), "flag count beyond the data"});
        // Read as signed this is the lowest 32-bit value, which a test for too many flags alone
        // would let through.
        words[6] = 0x80000000u;
        cases.push_back({"negative N", packSaveWords(words), "flag count beyond the data"});
    }
    cases.push_back({"larger than any save", std::vector<uint8_t>(kSaveMaxPackedBytes + 1, 0),
                     "larger than any save"});
    for (const Case& c : cases) {
        std::vector<uint32_t> words;
        std::string reason;
        SaveImage image;
        // The second step runs only when the first succeeds, so the reason left is that of the
        // first step to fail.
        const bool ok = unpackSaveFile(c.bytes, words, reason) && saveImageFromWords(words, image, reason);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

TEST(SaveFormatTest, ACutRecordAfterTheDataAndTrailingWordsAreIgnored) {
    std::vector<uint8_t> bytes = packSaveWords(saveImageToWords(SaveImage{}));
    // The header still gives the length of the record alone, so these three words lie past it. The
    // partial run does no harm either, because the length is already covered.
    addRecord(bytes, 3, 77);  // words after the record
    bytes.push_back(0x01);    // a partial record
    std::vector<uint32_t> words;
    std::string reason;
    ASSERT_TRUE(unpackSaveFile(bytes, words, reason)) << reason;
    EXPECT_EQ(words.size(), 11050u);
}

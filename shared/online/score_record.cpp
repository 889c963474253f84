/*
 * Builds default score records and converts a record between its 113 words in memory and the
 * 81-word packed form. packed() and unpack() fix the word order; the byte functions go through
 * them and add only the endianness, so the little-endian and big-endian forms carry the same
 * words.
 */
#include "shared/online/score_record.h"

#include "shared/byte_order.h"
#include "shared/system_info.h"

ScoreRecord ScoreRecord::makeDefault(uint32_t version) {
    ScoreRecord r;
    for (size_t i = 0; i < 4; ++i) {
        r.words[kName + i] = kBlankPair;
    }
    r.words[kDate] = kDefaultDate;
    r.words[kTime] = kDefaultTime;
    r.words[kVersion] = version;
    return r;
}

ScoreRecord ScoreRecord::makeDefault() {
    const uint32_t version =
        systemInfo != nullptr
            ? static_cast<uint32_t>(systemInfo->majorVersion_ * 100 + systemInfo->minorVersion_)
            : 100u;
    return makeDefault(version);
}

std::array<uint32_t, ScoreRecord::kPackedWords> ScoreRecord::packed() const {
    std::array<uint32_t, kPackedWords> out{};
    for (size_t i = 0; i < kHeaderWords; ++i) {
        out[i] = words[i];
    }
    size_t at = kHeaderWords;
    // The stage is the outer loop, so the seven rows of a stage sit together, while the record
    // keeps each row together. Row 7 of stage 2 becomes packed word 25 + 7 × 2 + 4 = 43 and comes
    // from word 25 + 8 × 7 + 2 = 83.
    for (int s = 0; s < kStages; ++s) {
        for (int r : kPackedRows) {
            out[at++] = row(r, s);
        }
    }
    return out;
}

void ScoreRecord::unpack(std::span<const uint32_t, kPackedWords> in) {
    for (size_t i = 0; i < kHeaderWords; ++i) {
        words[i] = in[i];
    }
    // Must walk stages and rows in the order packed() writes them.
    size_t at = kHeaderWords;
    for (int s = 0; s < kStages; ++s) {
        for (int r : kPackedRows) {
            row(r, s) = in[at++];
        }
    }
}

void ScoreRecord::expandPacked(std::span<const uint8_t, kPackedBytes> bytes) {
    std::array<uint32_t, kPackedWords> in;
    for (size_t i = 0; i < kPackedWords; ++i) {
        in[i] = loadLE32(bytes.data() + 4 * i);
    }
    unpack(in);
}

void ScoreRecord::toWire(std::span<uint8_t, kPackedBytes> out) const {
    const auto p = packed();
    for (size_t i = 0; i < kPackedWords; ++i) {
        storeBE32(out.data() + 4 * i, p[i]);
    }
}

void ScoreRecord::fromWire(std::span<const uint8_t, kPackedBytes> bytes) {
    std::array<uint32_t, kPackedWords> in;
    for (size_t i = 0; i < kPackedWords; ++i) {
        in[i] = loadBE32(bytes.data() + 4 * i);
    }
    unpack(in);
}

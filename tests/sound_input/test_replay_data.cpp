// The replay file format: packed streams, header words, stage records, and
// reading of cut and hostile files.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Src/sound_input/replay_data.h"
#include "shared/byte_order.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Raw streams are 16-bit units with the high byte first, so 0x0102 becomes 01 02 whatever the byte
// order of the machine.
Bytes unitsOf(std::initializer_list<uint16_t> units) {
    Bytes raw;
    for (uint16_t u : units) {
        raw.push_back(static_cast<uint8_t>(u >> 8));
        raw.push_back(static_cast<uint8_t>(u & 0xFF));
    }
    return raw;
}

Bytes repeated(uint16_t unit, size_t count) {
    Bytes raw;
    for (size_t i = 0; i < count; ++i) {
        raw.push_back(static_cast<uint8_t>(unit >> 8));
        raw.push_back(static_cast<uint8_t>(unit & 0xFF));
    }
    return raw;
}

// There is no bounds check: four bytes must remain at the offset, so tests check the file size or
// build a full file first.
uint32_t wordAt(const Bytes& file, size_t offset) { return loadBE32(file.data() + offset); }

// A replay with stages 1 and 3: distinct streams, end flags and frames.
NewReplayData stagesOneAndThree() {
    // Stage 2 is left out on purpose, so the tests see an empty record between two used ones and a
    // stage with no predecessor. The different frame counts show up as sums in the header.
    NewReplayData replay;
    NewReplayInfo info;
    info.words_[ReplayStageWords::kStageFrames] = 100;
    info.words_[ReplayStageWords::kMovableFrames] = 90;
    info.words_[ReplayStageWords::kEndFlags] = replayEndFlags(0, 0, false, 2);
    info.words_[ReplayStageWords::kScore] = 1234;
    replay.setStage(info, 1, unitsOf({0, 0, 0x10}), unitsOf({60, 59}));
    info.words_[ReplayStageWords::kStageFrames] = 50;
    info.words_[ReplayStageWords::kMovableFrames] = 40;
    info.words_[ReplayStageWords::kEndFlags] = replayEndFlags(1, 1, true, 1);
    // 300 equal units exceed the longest run a single triple can hold, so this stream needs two.
    replay.setStage(info, 3, repeated(0x0009, 300), unitsOf({60}));
    return replay;
}

ReplayWriteValues someValues() {
    ReplayWriteValues v;
    // Two 16-bit characters share a word, the first in the high half: "AB", then "C" and a space,
    // then spaces as padding.
    v.name = {0x00410042, 0x00430020, 0x00200020, 0x00200020};
    // The value needs more than 32 bits, so the order of the score words can be checked.
    v.score = UInt128(0x1'0000'0002ull);
    v.rateFrac = 5;
    v.rateWhole = 2;
    v.base = 7;
    v.missCount = 3;
    v.flags = replayFlagsWord(3, 2, 1, 0, 0);
    v.date = replayDateWord(2011, 7, 30);
    v.time = 1234;
    v.version = replayVersionWord(1, 0);
    v.machineId = {0xAABBCCDD, 0x11223344};
    v.playSeconds = 120;
    v.avgFps100 = 5990;
    // Setting the first and last of the 128 entries pins both ends of the table, and -1 shows that
    // negative values are stored as two's complement.
    v.flagTable[0] = 1;
    v.flagTable[127] = -1;
    v.readIds = {3, 900};
    return v;
}

}  // namespace

TEST(ReplayDataTest, PackedStreamsGoldenBytes) {
    struct Case {
        const char* what;
        Bytes raw;
        Bytes expected;
    };
    // A packed stream is the raw length in bytes as a big-endian word, then triples of count, high
    // byte, low byte. A count stops at 254, so 255 units (510 bytes, 0x01FE) become runs of 254
    // and 1, and 300 units (600 bytes, 0x0258) become 254 and 46.
    Bytes twoFiftyFive = {0, 0, 0x01, 0xFE, 254, 0x12, 0x34, 1, 0x12, 0x34};
    Bytes threeHundred = {0, 0, 0x02, 0x58, 254, 0xAB, 0xCD, 46, 0xAB, 0xCD};
    const Case cases[] = {
        {"three units", unitsOf({0x0000, 0x0000, 0x0010}), {0, 0, 0, 6, 2, 0x00, 0x00, 1, 0x00, 0x10}},
        {"one unit", unitsOf({0x0102}), {0, 0, 0, 2, 1, 0x01, 0x02}},
        {"255 equal units", repeated(0x1234, 255), twoFiftyFive},
        {"300 equal units", repeated(0xABCD, 300), threeHundred},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes packed = NewReplayData::packStream(c.raw);
        EXPECT_EQ(packed, c.expected);
        // An empty stream packs to no bytes at all, not even a length word, so there is nothing to
        // unpack.
        if (!c.raw.empty()) {
            Bytes back;
            ASSERT_TRUE(NewReplayData::unpackStream(packed, static_cast<uint32_t>(c.raw.size()), back));
            EXPECT_EQ(back, c.raw);
        }
    }
}

TEST(ReplayDataTest, UnpackWritesNothingForCountZeroAndRefusesUncoveredLengths) {
    Bytes back;
    // (0, ff, ff) writes nothing; (2, 00, 10) covers both units.
    ASSERT_TRUE(NewReplayData::unpackStream(Bytes{0, 0, 0, 4, 0, 0xFF, 0xFF, 2, 0x00, 0x10}, 4, back));
    EXPECT_EQ(back, unitsOf({0x0010, 0x0010}));

    struct Case {
        const char* what;
        Bytes packed;
        uint32_t length;
    };
    const Case refused[] = {
        {"odd length", {0, 0, 0, 3, 2, 0, 0}, 3},
        {"above 24 hours", {0, 0, 0, 0}, NewReplayData::kMaxStreamLength + 2},
        {"triples cover less", {0, 0, 0, 8, 2, 0, 0}, 8},
        {"no triples", {0, 0, 0, 2}, 2},
        {"huge length claimed", {0xFF, 0xFF, 0xFF, 0xFE, 254, 0, 0}, 0xFFFFFFFEu},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // The leftover byte makes the check below meaningful: a refused stream must also clear the
        // output buffer.
        back = {1};
        EXPECT_FALSE(NewReplayData::unpackStream(c.packed, c.length, back));
        EXPECT_TRUE(back.empty());
    }
}

TEST(ReplayDataTest, HeaderWordsOfDateVersionAndFlags) {
    // The year counts from 1970: 41 * 10000 + 7 * 100 + 30 = 410730.
    EXPECT_EQ(replayDateWord(2011, 7, 30), 410730u);
    EXPECT_EQ(replayVersionWord(1, 0), 100u);
    EXPECT_EQ(replayFlagsWord(1, 0, 0, 0, 0), 0u);
    // The first argument is stored less one, the second sits in the next hex digit and the third
    // in the one above: 2 + 0x20 + 0x100 = 0x122.
    EXPECT_EQ(replayFlagsWord(3, 2, 1, 0, 0), 0x122u);
    EXPECT_EQ(replayFlagsWord(5, 4, 0, 1, 1), 0x1244u);
}

TEST(ReplayDataTest, EndFlagsKeepTheStageVisibleAndTheWeaponType) {
    // Stage flag 3 stores 3 (not 0, not the player-type bit 4).
    EXPECT_EQ(replayEndFlags(3, 0, false, 0), 3u);
    // Stage flags 0 and 1 are stored one higher, so a recorded stage does not read as 0. Flag 3
    // would become 4 that way and run into the player-type bit, so it stays 3.
    EXPECT_EQ(replayEndFlags(0, 0, false, 0), 1u);
    // Stage flag 1 gives 2, a nonzero player type sets 4, the true argument sets 8, and the last
    // argument is shifted up by 12 bits: 2 becomes 0x2000.
    EXPECT_EQ(replayEndFlags(1, 2, true, 2), 0x2000u | 0x8u | 0x4u | 2u);
}

TEST(ReplayDataTest, StagesOneAndThreeLayout) {
    NewReplayData replay = stagesOneAndThree();
    const Bytes file = replay.buildFile(someValues());
    const size_t ids = 2;
    const size_t streams = NewReplayData::kIdsOffset + 4 * ids;
    const Bytes key1 = NewReplayData::packStream(unitsOf({0, 0, 0x10}));
    const Bytes fps1 = NewReplayData::packStream(unitsOf({60, 59}));
    const Bytes key3 = NewReplayData::packStream(repeated(0x0009, 300));
    const Bytes fps3 = NewReplayData::packStream(unitsOf({60}));
    // Streams follow the IDs directly, with no padding between or after them.
    ASSERT_EQ(file.size(), streams + key1.size() + fps1.size() + key3.size() + fps3.size());

    EXPECT_EQ(wordAt(file, 0x00), 0u);
    EXPECT_EQ(wordAt(file, 0x04), 0xAABBCCDDu);
    EXPECT_EQ(wordAt(file, 0x08), 0x11223344u);
    EXPECT_EQ(wordAt(file, 0x10), 0x00410042u);
    // The score is stored with its lowest word first, so 0x100000002 gives 2 here and 1 in the
    // next word.
    EXPECT_EQ(wordAt(file, 0x20), 2u);
    EXPECT_EQ(wordAt(file, 0x24), 1u);
    EXPECT_EQ(wordAt(file, 0x40), 0x122u);
    // Two bits per stage, at bit 2 * (stage - 1), hold the low two bits of that stage's end flags.
    // Stage 2 was not recorded and leaves bits 2 and 3 at 0.
    EXPECT_EQ(wordAt(file, 0x48), (1u << 0) | (2u << 4));  // stage 1: 1, stage 3: 2
    EXPECT_EQ(wordAt(file, 0x4C), 410730u);
    EXPECT_EQ(wordAt(file, 0x54), 100u);
    EXPECT_EQ(wordAt(file, 0x58), 0xAABBCCDDu);
    // Frame totals are added over the recorded stages: 100 + 50 here and 90 + 40 in the next word.
    EXPECT_EQ(wordAt(file, 0x60), 150u);
    EXPECT_EQ(wordAt(file, 0x64), 130u);
    EXPECT_EQ(wordAt(file, 0x70), 0u);
    // Record 2 is zero; stage 1's streams come first; stage 3 starts with 0.
    for (size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(wordAt(file, 0x110 + 4 * i), 0u) << i;
    }
    EXPECT_EQ(wordAt(file, 0x90 + 0x44), streams);
    // The raw length is in bytes: three units make 6. The word after it holds the packed length.
    EXPECT_EQ(wordAt(file, 0x90 + 0x48), 6u);
    EXPECT_EQ(wordAt(file, 0x90 + 0x4C), key1.size());
    // Within a stage the key stream comes first and the frame-rate stream follows, so stage 3
    // begins after both streams of stage 1.
    EXPECT_EQ(wordAt(file, 0x190 + 0x44), streams + key1.size() + fps1.size());
    EXPECT_EQ(wordAt(file, 0x190 + 0x34), 0u);
    EXPECT_EQ(wordAt(file, 0x190 + 0x3C), 0x100Cu | 2u);
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(streams), file.begin() + static_cast<long>(streams + key1.size())),
              key1);
    EXPECT_EQ(wordAt(file, 0x490), 1u);
    EXPECT_EQ(wordAt(file, 0x490 + 4 * 127), 0xFFFFFFFFu);
    // The ID count comes straight after the 128 flag words, and the IDs follow it from 0x694.
    EXPECT_EQ(wordAt(file, 0x690), 2u);
    EXPECT_EQ(wordAt(file, 0x698), 900u);
}

TEST(ReplayDataTest, StartFlagsFollowThePreviousStage) {
    NewReplayData replay;
    NewReplayInfo info;
    info.words_[ReplayStageWords::kEndFlags] = replayEndFlags(0, 1, false, 0);
    replay.setStage(info, 1, unitsOf({1}), {});
    info.words_[ReplayStageWords::kEndFlags] = replayEndFlags(0, 0, false, 0);
    replay.setStage(info, 2, unitsOf({1}), {});
    // The start flags are the end flags of stage 1: 1 for stage flag 0 plus 4 for the player type.
    // setStage works this out, so the earlier stage has to be set first.
    EXPECT_EQ(replay.stage(2)->words_[ReplayStageWords::kStartFlags], 5u);
    EXPECT_EQ(replay.stage(2)->words_[ReplayStageWords::kFpsPacked], 0u);
}

TEST(ReplayDataTest, WriteThenReadGivesTheSameReplayAndIgnoresTrailingBytes) {
    NewReplayData replay = stagesOneAndThree();
    Bytes file = replay.buildFile(someValues());
    // The bytes are appended past the last stream, where no record points.
    file.insert(file.end(), {1, 2, 3, 4, 5});
    NewReplayData back;
    ASSERT_EQ(back.parse(file, "t.rpy"), S_OK);
    EXPECT_EQ(back.header_, replay.header_);
    EXPECT_EQ(back.flagTable_, replay.flagTable_);
    EXPECT_EQ(back.readIds_, replay.readIds_);
    ASSERT_EQ(back.stages_.size(), 2u);
    for (int32_t s : {1, 3}) {
        SCOPED_TRACE(s);
        std::array<uint32_t, 25> words = replay.stage(s)->words_;
        // The stream offset depends on the layout of the built file, so it is taken from the
        // parsed replay and left out of the comparison.
        words[ReplayStageWords::kStreamOffset] = back.stage(s)->words_[ReplayStageWords::kStreamOffset];
        EXPECT_EQ(back.stage(s)->words_, words);
        EXPECT_EQ(back.stage(s)->keyPacked_, replay.stage(s)->keyPacked_);
        EXPECT_EQ(back.stage(s)->fpsPacked_, replay.stage(s)->fpsPacked_);
    }
    EXPECT_EQ(back.highestStage(), 3u);
    // A parsed replay can be built again and gives the same bytes as the original, gap at stage 2
    // included.
    EXPECT_EQ(back.buildFile(someValues()), replay.buildFile(someValues()));
}

TEST(ReplayDataTest, NothingRecordedBuildsNothing) {
    NewReplayData replay;
    EXPECT_TRUE(replay.buildFile(someValues()).empty());
}

TEST(ReplayDataTest, FileCutAtEachSectionBoundaryIsBroken) {
    NewReplayData replay = stagesOneAndThree();
    const Bytes file = replay.buildFile(someValues());
    const size_t streams = NewReplayData::kIdsOffset + 8;
    // 0x8F is one byte short of the header, 0x693 cuts into the ID count, and streams - 4 drops
    // the last ID. Cutting at streams keeps the records whole but leaves their offsets pointing
    // past the end.
    const size_t cuts[] = {0,     0x10,  0x8F,          0x90,          0x48F,    0x490,
                           0x68F, 0x693, streams - 4,   streams - 1,   streams,  file.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        NewReplayData back;
        EXPECT_EQ(back.parse(Bytes(file.begin(), file.begin() + static_cast<long>(cut)), "cut.rpy"), E_FAIL);
    }
}

TEST(ReplayDataTest, HostileCountsAndOffsetsAreRefused) {
    NewReplayData replay = stagesOneAndThree();
    const Bytes file = replay.buildFile(someValues());
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // These values catch 32-bit sums that wrap. 0x40000000 IDs of 4 bytes come to 0, and stream
    // offset 0x69C plus packed length 0xFFFFFFF0 comes to 0x68C, which lies inside the file.
    const Case cases[] = {
        {"id count", 0x690, 0x40000000u},
        {"stream offset", 0x90 + 0x44, 0xFFFFFFF0u},
        {"packed length", 0x90 + 0x4C, 0xFFFFFFF0u},
        {"frame-rate packed length", 0x190 + 0x54, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case damages one word in a new copy, so the refusal can be put down to that word.
        Bytes bad = file;
        storeBE32(bad.data() + c.offset, c.value);
        NewReplayData back;
        EXPECT_EQ(back.parse(bad, "bad.rpy"), E_FAIL);
    }
}

TEST(ReplayDataTest, ClearKeepsNameDateAndIdentity) {
    NewReplayData replay = stagesOneAndThree();
    // Called for its side effect: buildFile also fills the replay's own header, which gives clear
    // something to keep and something to reset.
    replay.buildFile(someValues());
    replay.clear();
    EXPECT_TRUE(replay.stages_.empty());
    EXPECT_EQ(replay.headerWord(ReplayHeaderWords::kName), 0x00410042u);
    EXPECT_EQ(replay.headerWord(ReplayHeaderWords::kDate), 410730u);
    // The score word was 2 and the flags word 0x122 before the call, so the zeros come from clear.
    EXPECT_EQ(replay.headerWord(ReplayHeaderWords::kScore), 0u);
    EXPECT_EQ(replay.headerWord(ReplayHeaderWords::kFlags), 0u);
}

// The replay writer and reader: key masks, frame accounting, the stream
// format and playback.

#include <gtest/gtest.h>

#include <vector>

#include "Src/sound_input/replay_input_device.h"

namespace {

// One unpaused game step as the input manager runs it: poll, then record the
// word of every logical key (bit 0: down now).
void step(DInputDeviceReplayWriter& writer, const std::vector<int32_t>& down) {
    // The poll opens the step's mask and the records after it fill that mask, so it has to come
    // first.
    writer.poll();
    for (int32_t key : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 100, 101, 102, 103}) {
        bool isDown = false;
        for (int32_t d : down) {
            isDown = isDown || d == key;
        }
        // Both words carry bit 1, so a mask bit that shows up for a released key means the writer
        // looked past bit 0.
        writer.record(key, isDown ? 0x0003 : 0x0002);
    }
}

}  // namespace

TEST(ReplayInputDevicesTest, MaskBitsOfTheLogicalKeys) {
    // Keys 0 to 11 land on bits 4 to 15 and keys 100 to 103 on bits 0 to 3: key 6 gives 1 << 10 =
    // 0x0400, keys 100 and 103 give 1 | 8 = 0x0009. The last row takes the numbers just outside
    // both ranges, which must set no bit.
    const struct {
        std::vector<int32_t> keys;
        KeyMask mask;
    } cases[] = {
        {{0}, 0x0010}, {{100, 103}, 0x0009}, {{6}, 0x0400}, {{11}, 0x8000},
        {{101, 102}, 0x0006}, {{12, 99, 104, -1}, 0x0000},
    };
    for (const auto& c : cases) {
        DInputDeviceReplayWriter writer;
        writer.create(nullptr, -1);
        writer.poll();
        for (int32_t key : c.keys) {
            writer.record(key, 1);
        }
        writer.endStage();
        ASSERT_EQ(writer.masks().size(), 1u);
        EXPECT_EQ(writer.masks()[0], c.mask) << c.keys.front();
    }
}

TEST(ReplayInputDevicesTest, StageStoresOneMaskPerStep) {
    DInputDeviceReplayWriter writer;
    writer.create(nullptr, -1);
    step(writer, {});
    step(writer, {0});
    step(writer, {100});
    // Three polls, but two masks: a mask is stored when the next poll or endStage closes it. Each
    // is written high byte first, so 0x0010 becomes 00 10.
    EXPECT_EQ(writer.serialize(), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x10}));
    writer.endStage();
    EXPECT_EQ(writer.serialize(), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x10, 0x00, 0x01}));
    // Ending again, or ending an empty stage, adds nothing.
    writer.endStage();
    EXPECT_EQ(writer.masks().size(), 3u);
    writer.create(nullptr, -1);
    writer.endStage();
    EXPECT_TRUE(writer.serialize().empty());
}

TEST(ReplayInputDevicesTest, PausedFramesAddNothing) {
    DInputDeviceReplayWriter writer;
    writer.create(nullptr, -1);
    step(writer, {1});
    for (int i = 0; i < 100; ++i) {
        // Paused: the game-history words are recorded again, nothing is polled.
        writer.record(1, 0x0001);
    }
    // This poll closes the mask of the first step. The hundred records before it set a bit that
    // was already set, and none of them may carry over into the new mask.
    step(writer, {});
    writer.endStage();
    EXPECT_EQ(writer.masks(), (std::vector<KeyMask>{0x0020, 0x0000}));
}

TEST(ReplayInputDevicesTest, ReaderPlaysTheMasksAndKeepsTheLastFrame) {
    DInputDeviceReplayReader reader;
    reader.create(nullptr, -1);
    const uint8_t stream[] = {0x00, 0x10, 0x00, 0x10, 0x00, 0x00};
    reader.load(stream, sizeof stream);
    std::vector<int32_t> words;
    for (int i = 0; i < 4; ++i) {
        reader.poll();
        words.push_back(reader.getKeyBits(0));
    }
    // A poll shifts the key's word left and puts the mask's bit in bit 0: 1, then 1 << 1 | 1 = 3,
    // then 3 << 1 = 6. The fourth poll finds no mask left and must leave the word at 6 rather than
    // shift it to 12.
    EXPECT_EQ(words, (std::vector<int32_t>{0x0001, 0x0003, 0x0006, 0x0006}));
    EXPECT_EQ(reader.current(), 0);
    EXPECT_EQ(reader.getKeyBits(12), 0);
    EXPECT_EQ(reader.getGameKeyBits(0) | reader.getScanBits(28), 0);
}

TEST(ReplayInputDevicesTest, ReaderLoadDropsAnOddByteAndIgnoresEmptyStreams) {
    DInputDeviceReplayReader reader;
    reader.create(nullptr, -1);
    // Two masks, 0x0400 for key 6 and 0x0009 for keys 100 and 103, and one byte that makes no
    // whole mask.
    const uint8_t stream[] = {0x04, 0x00, 0x00, 0x09, 0xFF};
    reader.load(stream, sizeof stream);
    EXPECT_EQ(reader.pending(), 2u);
    reader.load(stream, 0);
    reader.load(nullptr, 4);
    EXPECT_EQ(reader.pending(), 2u);
    reader.poll();
    EXPECT_EQ(reader.getKeyBits(6), 0x0001);
    reader.poll();
    // Key 103's word is moved up four bits so that one number checks both: 0x0011 means each word
    // is exactly 1.
    EXPECT_EQ(reader.getKeyBits(100) | reader.getKeyBits(103) << 4, 0x0011);
    EXPECT_EQ(reader.getKeyBits(6), 0x0002);
    // The queue is already empty here, so the count must stay at zero instead of wrapping round.
    reader.poll();
    EXPECT_EQ(reader.pending(), 0u);
    reader.clear();
    // Key 6 still held 0x0002 from its release; clear has to drop the key history as well as the
    // queue.
    EXPECT_EQ(reader.getKeyBits(6), 0);
}

TEST(ReplayInputDevicesTest, WrittenStreamPlaysBackFrameForFrame) {
    DInputDeviceReplayWriter writer;
    writer.create(nullptr, -1);
    const std::vector<std::vector<int32_t>> frames = {{0}, {}, {100, 6}, {0, 1}};
    for (const auto& keys : frames) {
        step(writer, keys);
    }
    writer.endStage();
    const std::vector<uint8_t> bytes = writer.serialize();
    ASSERT_EQ(bytes.size(), 8u);
    DInputDeviceReplayReader reader;
    reader.create(nullptr, -1);
    reader.load(bytes.data(), bytes.size());
    std::vector<int32_t> ok;
    for (size_t i = 0; i < frames.size(); ++i) {
        reader.poll();
        ok.push_back(reader.getKeyBits(0));
    }
    // Key 0 is down, up, up, down, so its word runs 1, 2, 4 and then 4 << 1 | 1 = 9. Keys 6 and
    // 100 were down in the third frame alone and read 2 one frame later.
    EXPECT_EQ(ok, (std::vector<int32_t>{0x1, 0x2, 0x4, 0x9}));
    EXPECT_EQ(reader.getKeyBits(6), 0x2);
    EXPECT_EQ(reader.getKeyBits(100), 0x2);
}

// The sound device: buffer rings and their lock regions, play cursors, the
// mixer's output levels and rate conversion, and the choice of device.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/os/clock.h"

using namespace platform::audio;

namespace {

// Describes 16-bit samples: stereo at 44100 gives frames of 4 bytes and 176400 bytes a second.
// bitsPerSample keeps the default of WaveFormat.
WaveFormat formatOf(uint32_t rate, uint16_t channels) {
    WaveFormat f;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.blockAlign = static_cast<uint16_t>(channels * 2);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

// Writes a sine of `hz` at `amplitude` over the whole buffer.
void fillTone(SoundBuffer& buffer, double hz, double amplitude) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // A lock of the whole buffer from offset 0 does not wrap, so the samples all go through p1. A
    // failed ASSERT here leaves this helper but not the test that called it.
    ASSERT_EQ(buffer.lock(0, buffer.size(), &p1, &n1, &p2, &n2), S_OK);
    const WaveFormat& f = buffer.format();
    auto* samples = static_cast<int16_t*>(p1);
    const uint32_t frames = n1 / f.blockAlign;
    for (uint32_t i = 0; i < frames; ++i) {
        // The phase starts at 0 in the first frame. A looping buffer joins without a click when it
        // holds a whole number of periods, as 1000 Hz does in one second.
        const double v = amplitude * std::sin(2.0 * M_PI * hz * i / f.samplesPerSec);
        for (uint32_t c = 0; c < f.channels; ++c) {
            samples[i * f.channels + c] = static_cast<int16_t>(std::lround(v));
        }
    }
    ASSERT_EQ(buffer.unlock(p1, n1, p2, n2), S_OK);
}

// Reads the even entries, the left channel of interleaved stereo. The output must not be empty, as
// the sum is divided by the frame count.
double rmsLeft(const std::vector<int16_t>& out) {
    double sum = 0.0;
    for (size_t i = 0; i < out.size(); i += 2) {
        sum += static_cast<double>(out[i]) * out[i];
    }
    return std::sqrt(sum / static_cast<double>(out.size() / 2));
}

}  // namespace

TEST(AudioDevice, LockGivesTwoRegionsWhenTheRangeWraps) {
    auto device = AudioDevice::createPull();
    std::unique_ptr<SoundBuffer> buffer;
    ASSERT_EQ(device->createBuffer(formatOf(44100, 2), 400, &buffer), S_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The range ends at 392 + 16 = 408 in a 400-byte ring, so 8 bytes lie at the end and 8 at the
    // start.
    ASSERT_EQ(buffer->lock(392, 16, &p1, &n1, &p2, &n2), S_OK);
    EXPECT_EQ(n1, 8u);
    EXPECT_EQ(n2, 8u);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    ASSERT_EQ(buffer->unlock(p1, n1, p2, n2), S_OK);
    // A later lock shows what was committed.
    ASSERT_EQ(buffer->lock(0, 400, &p1, &n1, &p2, &n2), S_OK);
    EXPECT_EQ(n1, 400u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(p2, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(p1);
    // The second region landed at bytes 0 to 7 and the first at 392 to 399. Byte 8 was not written
    // and still holds the zero of a new buffer.
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[7], 0x22);
    EXPECT_EQ(bytes[8], 0x00);
    EXPECT_EQ(bytes[392], 0x11);
    EXPECT_EQ(bytes[399], 0x11);
    EXPECT_EQ(buffer->unlock(p1, n1, nullptr, 0), S_OK);
}

TEST(AudioDevice, RejectsBadFormatsAndRanges) {
    auto device = AudioDevice::createPull();
    std::unique_ptr<SoundBuffer> buffer;
    WaveFormat eightBit = formatOf(44100, 2);
    // Changes this one field and leaves blockAlign at its 16-bit value, so the sample size alone
    // differs from a format that is accepted.
    eightBit.bitsPerSample = 8;
    EXPECT_EQ(device->createBuffer(eightBit, 400, &buffer), DSERR_INVALIDPARAM);
    EXPECT_EQ(device->createBuffer(formatOf(44100, 6), 400, &buffer), DSERR_INVALIDPARAM);
    ASSERT_EQ(device->createBuffer(formatOf(44100, 2), 400, &buffer), S_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // One byte more than the ring holds. The next call has a fitting length, but its offset is
    // already one past the last byte.
    EXPECT_EQ(buffer->lock(0, 401, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->lock(400, 4, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);
    // This memory did not come from a lock of the buffer, so unlock must refuse it.
    int16_t outside[4];
    EXPECT_EQ(buffer->unlock(outside, 8, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST(AudioDevice, PlayOnceStopsAtTheEndAndLoopingWraps) {
    auto device = AudioDevice::createPull();
    std::unique_ptr<SoundBuffer> once, loop;
    // 4410 frames of 4 bytes. The two mixes of 3000 frames pass this end during the second one.
    ASSERT_EQ(device->createBuffer(formatOf(44100, 2), 4410 * 4, &once), S_OK);
    ASSERT_EQ(device->createBuffer(formatOf(44100, 2), 4410 * 4, &loop), S_OK);
    once->play(false);
    loop->play(true);
    std::vector<int16_t> out(2 * 3000);
    device->mix(out.data(), 3000);
    uint32_t cursor = 0;
    once->getCurrentPosition(&cursor);
    // The cursor counts bytes, not frames: 3000 frames are 12000 bytes.
    EXPECT_EQ(cursor, 3000u * 4);
    device->mix(out.data(), 3000);
    EXPECT_FALSE(once->isPlaying());
    EXPECT_TRUE(loop->isPlaying());
    loop->getCurrentPosition(&cursor);
    // The loop has played 6000 frames, 1590 past its end, so the cursor stands at byte 6360.
    EXPECT_EQ(cursor, (6000u - 4410u) * 4);
    // Stop keeps the cursor; setCurrentPosition moves it.
    loop->stop();
    // The stopped buffer must not move while the device goes on mixing.
    device->mix(out.data(), 100);
    loop->getCurrentPosition(&cursor);
    EXPECT_EQ(cursor, (6000u - 4410u) * 4);
    EXPECT_EQ(loop->setCurrentPosition(40), S_OK);
    loop->getCurrentPosition(&cursor);
    EXPECT_EQ(cursor, 40u);
}

// The volume is in hundredths of a decibel and the ratio is the expected amplitude: -600 is -6 dB,
// and 10^(-6/20) = 0.5012. At -10000 and below the output is silent.
struct LevelCase {
    int32_t volume;
    double ratio;
};

class MixedLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MixedLevel, ToneRmsFollowsTheVolume) {
    const LevelCase c = GetParam();
    auto device = AudioDevice::createPull();
    std::unique_ptr<SoundBuffer> buffer;
    // 176400 bytes are one second, the length mixed below, so the measurement covers 1000 whole
    // periods.
    ASSERT_EQ(device->createBuffer(formatOf(44100, 2), 176400, &buffer), S_OK);
    fillTone(*buffer, 1000.0, 16000.0);
    buffer->setVolume(c.volume);
    buffer->play(true);
    std::vector<int16_t> out(2 * 44100);
    device->mix(out.data(), 44100);
    // The RMS of a sine is its amplitude over the square root of 2, here about 11314.
    const double full = 16000.0 / std::sqrt(2.0);
    // Silence has to be exact. The other levels get a tolerance of 2 percent of the ratio, which
    // would be zero width here.
    if (c.ratio == 0.0) {
        EXPECT_EQ(rmsLeft(out), 0.0);
    } else {
        EXPECT_NEAR(rmsLeft(out) / full, c.ratio, c.ratio * 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, MixedLevel,
                         ::testing::Values(LevelCase{0, 1.0}, LevelCase{-600, 0.5012},
                                           LevelCase{-10000, 0.0}, LevelCase{-20000, 0.0}));

TEST(AudioDevice, MonoAtHalfRateKeepsItsPitch) {
    auto device = AudioDevice::createPull();
    std::unique_ptr<SoundBuffer> buffer;
    // One second of mono at 2 bytes a frame. The device has to produce two output frames for each
    // source frame.
    ASSERT_EQ(device->createBuffer(formatOf(22050, 1), 22050 * 2, &buffer), S_OK);
    fillTone(*buffer, 1000.0, 12000.0);
    buffer->play(true);
    std::vector<int16_t> out(2 * 44100);
    device->mix(out.data(), 44100);
    // One second of output: 1000 rising zero crossings on both channels.
    int rising = 0;
    // Starts at the second frame, because each left sample is compared with the one before it.
    for (size_t i = 2; i < out.size(); i += 2) {
        rising += out[i - 2] < 0 && out[i] >= 0;
        // The mono source must reach both channels unchanged.
        EXPECT_EQ(out[i], out[i + 1]);
    }
    // The tone starts at zero, where no earlier sample exists to count a crossing, so the total
    // may miss 1000 slightly at the ends.
    EXPECT_NEAR(rising, 1000, 2);
    uint32_t cursor = 0;
    buffer->getCurrentPosition(&cursor);
    EXPECT_EQ(cursor, 0u);  // exactly one second of a one-second ring
}

TEST(AudioDevice, SumSaturates) {
    auto device = AudioDevice::createPull();
    std::unique_ptr<SoundBuffer> a, b;
    ASSERT_EQ(device->createBuffer(formatOf(44100, 2), 400, &a), S_OK);
    ASSERT_EQ(device->createBuffer(formatOf(44100, 2), 400, &b), S_OK);
    // Both buffers hold a constant 30000. Their sum of 60000 must stop at 32767; wrapped to 16
    // bits it would come out as -5536.
    for (SoundBuffer* buffer : {a.get(), b.get()}) {
        void* p1;
        void* p2;
        uint32_t n1, n2;
        buffer->lock(0, 400, &p1, &n1, &p2, &n2);
        auto* s = static_cast<int16_t*>(p1);
        // 200 samples fill the 400 bytes, which is 100 stereo frames, twice what the mix below
        // reads.
        for (uint32_t i = 0; i < 200; ++i) {
            s[i] = 30000;
        }
        buffer->unlock(p1, n1, p2, n2);
        buffer->play(true);
    }
    std::vector<int16_t> out(2 * 50);
    device->mix(out.data(), 50);
    EXPECT_EQ(out[0], 32767);
    // The right sample of the last of the 50 frames, so both channels and both ends of the output
    // are covered.
    EXPECT_EQ(out[99], 32767);
}

TEST(AudioDevice, NullDeviceAdvancesCursorsByTheClock) {
    // Declared before the device and the buffer, so it outlives both. Time moves by advance() and
    // the test needs no sleeping.
    platform::os::ManualClock clock(1000);
    auto device = AudioDevice::createNull();
    EXPECT_EQ(device->kind(), DeviceKind::Null);
    std::unique_ptr<SoundBuffer> buffer;
    ASSERT_EQ(device->createBuffer(formatOf(44100, 2), 176400 * 2, &buffer), S_OK);
    buffer->play(true);
    clock.advance(100);
    uint32_t cursor = 0;
    buffer->getCurrentPosition(&cursor);
    // 100 ms at 44100 frames a second are 4410 frames.
    EXPECT_EQ(cursor, 4410u * 4);
    clock.advance(1950);
    buffer->getCurrentPosition(&cursor);
    // 1950 ms add 85995 frames, 90405 in all. The ring holds two seconds, 88200 frames, so the
    // cursor has wrapped to frame 2205, byte 8820.
    EXPECT_EQ(cursor, (4410u + 85995u - 88200u) * 4);
    // Mixing asks nothing of a null device.
    int16_t out[4] = {1, 2, 3, 4};
    device->mix(out, 2);
    // The first sample keeps its value, so the mix has not cleared the caller's array.
    EXPECT_EQ(out[0], 1);
}

TEST(AudioDevice, OutputOpensWithTheDummyDriverAndFallsBackToNull) {
    // The test expects an environment in which SDL_AUDIODRIVER selects SDL's dummy driver, so that
    // a real output device opens without sound hardware.
    auto device = AudioDevice::open();
    ASSERT_EQ(device->kind(), DeviceKind::Output);
    EXPECT_STREQ(device->driverName(), "dummy");
    AudioCaps caps;
    ASSERT_EQ(device->getCaps(&caps), S_OK);
    EXPECT_NE(caps.flags & caps_flags::kPrimary16Bit, 0u);
    EXPECT_NE(caps.flags & caps_flags::kPrimaryStereo, 0u);
    // Closes the first output before the next open, so the second attempt starts without a device
    // in use.
    device.reset();

    const std::string saved = std::getenv("SDL_AUDIODRIVER");
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // The variable matters during this call alone. It is restored before any check runs, so a
    // failure below cannot leave the wrong driver name for later tests.
    auto fallback = AudioDevice::open();
    ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    EXPECT_EQ(fallback->kind(), DeviceKind::Null);
    std::unique_ptr<SoundBuffer> buffer;
    // The fallback must still create and play buffers, so callers need no separate path for a
    // machine without sound.
    EXPECT_EQ(fallback->createBuffer(formatOf(44100, 2), 400, &buffer), S_OK);
    EXPECT_EQ(buffer->play(false), S_OK);
}

TEST(AudioDevice, WaveFormatRecordRoundTrips) {
    // An 18-byte little-endian record: format tag 1, one channel, 0x5622 = 22050 samples and
    // 0xAC44 = 44100 bytes a second, 2 bytes a frame, 16 bits and an extra size of 0.
    const uint8_t bytes[18] = {1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 0, 0};
    const WaveFormat f = readWaveFormat(bytes);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.samplesPerSec, 22050u);
    EXPECT_EQ(f.avgBytesPerSec, 44100u);
    EXPECT_TRUE(isPlayableFormat(f));
    uint8_t back[18];
    writeWaveFormat(f, back);
    // Comparing all the bytes also covers the fields not checked one by one above, such as the tag
    // and the extra size.
    EXPECT_EQ(std::memcmp(bytes, back, 18), 0);
}

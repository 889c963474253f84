// Streaming tracks and the sound manager on the pull device: end rules,
// refills, the four-frame rule, the track cache and volumes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/sound_input/track_rig.h"

using sound_test::toneMs;
using sound_test::TrackRig;

namespace {

// One sound length with the marks at which its track should first be muted and then stop. Both
// marks are in ms or both in fills, as byFills says, because runToEnd measures them with the same
// switch.
struct EndCase {
    uint32_t lengthMs;
    bool singleFill;
    uint32_t mutedAt;    // ms after play (clock rule) or fill count (refill rule)
    uint32_t stoppedAt;
    bool byFills;
};

// Steps the track in 10 ms frames until it stops; the time (or fill count)
// of the mute and of the stop.
std::pair<uint32_t, uint32_t> runToEnd(TrackRig& rig, DSoundTrack& track, bool byFills) {
    // Zero stands for "not seen yet". No real mark can be zero, as the clock starts at 10 ms and
    // the fill count is already 20 when play begins.
    uint32_t muted = 0, stopped = 0;
    // The 20000 ms cap keeps a track that never stops from hanging the test: the loop runs out,
    // stopped stays 0 and the caller's comparison fails.
    for (uint32_t ms = 10; ms <= 20000 && track.playing_ != 0; ms += 10) {
        // Time has to pass before the update, so that the update judges the track at exactly the
        // time held in ms.
        rig.advance(10);
        track.update();
        const uint32_t mark = byFills ? track.fillCount_ : ms;
        if (muted == 0 && track.appliedVolume_ == -10000) {
            muted = mark;
        }
        if (track.playing_ == 0) {
            stopped = mark;
        }
    }
    return {muted, stopped};
}

}  // namespace

TEST(SoundTrack, EndRules) {
    // Up to 10000 ms the end goes by the clock; the 10001 ms case goes by the number of fills. A
    // single-fill sound is muted 20 ms before its end, the 2000 and 10000 ms sounds 100 ms before
    // it.
    const EndCase cases[] = {
        {1999, true, 1980, 2000, false},  // steps of 10 ms: first step at or past 1979 / 1999
        {2000, false, 1900, 2000, false},
        {10000, false, 9900, 10000, false},
        {10001, false, 148, 149, true},
    };
    for (const EndCase& c : cases) {
        TrackRig rig;
        rig.folder().addRaw("t.wav.raw", toneMs(c.lengthMs));
        DSoundManager& manager = rig.start();
        DSoundTrack* track = manager.getPlayTrack("t.wav.raw", kSoundTypeRaw);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->lengthMs_, c.lengthMs);
        EXPECT_EQ(track->singleFill_ != 0, c.singleFill) << c.lengthMs;
        // The 20 fills are done while loading, before play is called, so later counts start from
        // 20 and not from zero.
        EXPECT_EQ(track->fillCount_, 20u);
        ASSERT_EQ(track->play(), S_OK);
        const auto [muted, stopped] = runToEnd(rig, *track, c.byFills);
        EXPECT_EQ(muted, c.mutedAt) << c.lengthMs;
        EXPECT_EQ(stopped, c.stoppedAt) << c.lengthMs;
        // This takes in the 2000 ms case too: it is not marked single-fill, yet it must also end
        // on the fills made at load.
        if (c.lengthMs <= 2000) {
            EXPECT_EQ(track->fillCount_, 20u) << "never refilled";
        }
    }
}

TEST(SoundTrack, SingleFillMutesAtItsMarginExactly) {
    TrackRig rig;
    rig.folder().addRaw("t.wav.raw", toneMs(1999));
    DSoundTrack* track = rig.start().getPlayTrack("t.wav.raw", kSoundTypeRaw);
    ASSERT_NE(track, nullptr);
    track->play();
    // The mute is due at 1999 - 20 = 1979 ms. Stopping at 1978 and then adding 1 ms checks both
    // sides of that limit, which the 10 ms steps of runToEnd cannot do.
    rig.advance(1978);
    track->update();
    EXPECT_EQ(track->appliedVolume_, 0);
    rig.advance(1);
    track->update();
    EXPECT_EQ(track->appliedVolume_, -10000);
    EXPECT_EQ(track->playing_, 1);
    rig.advance(19);  // 1998 ms
    track->update();
    EXPECT_EQ(track->playing_, 1);
    // This makes 1978 + 1 + 19 + 1 = 1999 ms, the full length, and the track stops on that very
    // millisecond.
    rig.advance(1);
    track->update();
    EXPECT_EQ(track->playing_, 0);
    EXPECT_EQ(track->fillCount_, 20u);
}

TEST(SoundTrack, AfterTheEndOfALongSoundTheBufferIsSilent) {
    TrackRig rig;
    rig.folder().addRaw("long.wav.raw", toneMs(10001));
    DSoundTrack* track = rig.start().getPlayTrack("long.wav.raw", kSoundTypeRaw);
    ASSERT_NE(track, nullptr);
    track->play();
    double loudAfterEnd = 0.0;
    for (uint32_t ms = 10; track->playing_ != 0 && ms < 20000; ms += 10) {
        rig.advance(10);
        track->update();
        // The track goes on playing for a while after its 10001 ms of sound, as its stop depends
        // on fills. Output is checked from about 200 ms past the end, so the tail of the tone is
        // not counted.
        if (ms > 10200) {
            for (int16_t s : rig.lastOutput()) {
                loudAfterEnd = std::max(loudAfterEnd, std::fabs(static_cast<double>(s)));
            }
        }
    }
    EXPECT_EQ(loudAfterEnd, 0.0);
}

TEST(SoundTrack, LoopingTrackPlaysOnAndRefills) {
    TrackRig rig;
    rig.folder().addRaw("loop.wav.raw", toneMs(3000));
    DSoundTrack* track = rig.start().getPlayTrack("loop.wav.raw", kSoundTypeRaw);
    ASSERT_NE(track, nullptr);
    // Looping is set on the track and on its decoder. The 10 seconds below are more than three
    // times the sound's 3000 ms, so it has to go round several times.
    track->looping_ = 1;
    track->decoder_->loop_ = 1;
    track->play();
    for (int i = 0; i < 1000; ++i) {
        rig.advance(10);
        track->update();
    }
    EXPECT_EQ(track->playing_, 1);
    EXPECT_GT(track->fillCount_, 100u);
}

TEST(SoundManager, FourFrameRule) {
    TrackRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(500));
    DSoundManager& manager = rig.start();
    // A name never started may start in frames 3 and 4 as well.
    rig.frames().frameNumber = 3;
    // In frame 3 a missing entry read as "last started in frame 0" would be refused, being only
    // three frames back.
    EXPECT_EQ(manager.isRestartAllowed("b.wav.raw"), 1);
    // The start in frame 100 blocks the name up to and including frame 104, four frames later; 105
    // is the first frame that passes.
    rig.frames().frameNumber = 100;
    EXPECT_NE(manager.getPlayTrack("a.wav.raw", kSoundTypeRaw), nullptr);
    rig.frames().frameNumber = 104;
    EXPECT_EQ(manager.getPlayTrack("a.wav.raw", kSoundTypeRaw), nullptr);
    rig.frames().frameNumber = 105;
    EXPECT_NE(manager.getPlayTrack("a.wav.raw", kSoundTypeRaw), nullptr);
    EXPECT_EQ(manager.trackCount(), 1u);
    // Frames 0 to 2 always pass.
    rig.frames().frameNumber = 2;
    // The last start was in frame 105, so the current frame is now behind it, and the request must
    // still pass.
    EXPECT_EQ(manager.isRestartAllowed("a.wav.raw"), 1);
}

TEST(SoundManager, GetTrackOfALoadedNameReturnsItWithOneMoreUse) {
    TrackRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(500));
    DSoundManager& manager = rig.start();
    DSoundTrack* first = manager.getTrack("a.wav.raw", kSoundTypeRaw);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getUseCount(), 1);
    EXPECT_EQ(manager.getTrack("a.wav.raw", kSoundTypeRaw), first);
    EXPECT_EQ(first->getUseCount(), 2);
    EXPECT_EQ(manager.trackCount(), 1u);
    // A count of 0 makes the track eligible for release. The pointer in first must not be used
    // after the next call, which deletes the track.
    first->setUseCount(0);
    manager.releaseUnusedTracks();
    EXPECT_EQ(manager.trackCount(), 0u);
}

TEST(SoundManager, FailedLoadIsNotCachedAndIsTriedAgain) {
    TrackRig rig;
    DSoundManager& manager = rig.start();
    EXPECT_EQ(manager.getPlayTrack("missing.wav.raw", kSoundTypeRaw), nullptr);
    EXPECT_EQ(manager.trackCount(), 0u);
    EXPECT_EQ(manager.getTrack("missing.wav.raw", kSoundTypeRaw), nullptr);
    // Not refused by the four-frame rule either: it never started.
    rig.frames().frameNumber = 101;
    EXPECT_EQ(manager.isRestartAllowed("missing.wav.raw"), 1);
    const std::string log = rig.folder().log();
    // Each failed load leaves the decoder's file name in the log once. Two requests must therefore
    // give two matches; a remembered failure would give only one.
    size_t failures = 0;
    for (size_t at = log.find("raw_wav_decoder.cpp"); at != std::string::npos;
         at = log.find("raw_wav_decoder.cpp", at + 1)) {
        ++failures;
    }
    EXPECT_EQ(failures, 2u) << log;
}

TEST(SoundManager, ClearBgmDeletesTracksLongerThanTenSeconds) {
    TrackRig rig;
    rig.folder().addRaw("ten.wav.raw", toneMs(10000));
    rig.folder().addRaw("longer.wav.raw", toneMs(10001));
    DSoundManager& manager = rig.start();
    DSoundTrack* ten = manager.getTrack("ten.wav.raw", kSoundTypeRaw);
    DSoundTrack* longer = manager.getTrack("longer.wav.raw", kSoundTypeRaw);
    ASSERT_NE(ten, nullptr);
    ASSERT_NE(longer, nullptr);
    std::vector<DSoundTrack*> told;
    // The callback stores just the pointer. The track is gone once clearBgm returns, so the test
    // compares the address and does not follow it.
    manager.onTrackDelete_ = [&told](DSoundTrack* t) { told.push_back(t); };
    manager.clearBgm();
    ASSERT_EQ(manager.trackCount(), 1u);
    EXPECT_EQ(manager.tracks_.front().get(), ten);
    EXPECT_EQ(told, std::vector<DSoundTrack*>{longer});
}

TEST(SoundTrack, VolumeRequestsAndClamping) {
    TrackRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(500));
    DSoundTrack* track = rig.start().getTrack("a.wav.raw", kSoundTypeRaw);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->setVolume(-20000), S_OK);
    EXPECT_EQ(track->requestedVolume_, -10000);
    EXPECT_EQ(track->appliedVolume_, -10000);
    EXPECT_EQ(track->buffer_->volume(), -10000);
    // The stored value is the clamped one, so asking again applies again.
    track->appliedVolume_ = 0;
    // The request of -20000 is compared with the stored -10000 before clamping, so it differs and
    // is applied. Setting appliedVolume_ to 0 by hand beforehand is what makes this visible.
    ASSERT_EQ(track->setVolume(-20000), S_OK);
    EXPECT_EQ(track->appliedVolume_, -10000);
    // The same request again does nothing.
    track->appliedVolume_ = 0;
    track->setVolume(-10000);
    EXPECT_EQ(track->appliedVolume_, 0);
}

TEST(SoundTrack, ResumeOfASingleFillTrackLoopsUntilTheClockEndsIt) {
    TrackRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(500));
    DSoundTrack* track = rig.start().getPlayTrack("a.wav.raw", kSoundTypeRaw);
    ASSERT_NE(track, nullptr);
    track->play();
    rig.advance(100);
    track->update();
    ASSERT_EQ(track->pause(), S_OK);
    EXPECT_FALSE(track->buffer_->isPlaying());
    ASSERT_EQ(track->resume(), S_OK);
    EXPECT_EQ(track->paused_, 0);
    // Past the ring's end the buffer goes round (looping play).
    rig.advance(2500);
    EXPECT_TRUE(track->buffer_->isPlaying());
    track->update();
    EXPECT_EQ(track->playing_, 0);
    EXPECT_FALSE(track->buffer_->isPlaying());
}

namespace {

// Writes a pattern, then fails.
class FailingDecoder : public SoundDecoder {
public:
    // Half the block is written and reported along with the error, so the test can tell the part
    // that was read from the part the track has to clear.
    HRESULT read(uint8_t* buffer, uint32_t bytes, uint32_t* got) override {
        std::memset(buffer, 0x55, bytes / 2);
        *got = bytes / 2;
        return E_FAIL;
    }
};

}  // namespace

TEST(SoundTrack, FailedReadStillCommitsTheLockedBlock) {
    TrackRig rig;
    rig.folder().addRaw("a.wav.raw", toneMs(3000));
    DSoundTrack* track = rig.start().getTrack("a.wav.raw", kSoundTypeRaw);
    ASSERT_NE(track, nullptr);
    track->decoder_ = std::make_unique<FailingDecoder>();
    track->nextBlock_ = 3;
    EXPECT_EQ(track->fillBlock(), E_FAIL);
    // A failed read leaves the position where it was, so the next fill would go to the same block.
    EXPECT_EQ(track->nextBlock_, 3u);
    void* p1;
    void* p2;
    uint32_t n1, n2;
    const uint32_t block = track->blockBytes();
    // Block 3 lies inside the ring and does not wrap, so the first pointer covers all of it. The
    // lock is used here only to look at the bytes.
    ASSERT_EQ(track->buffer_->lock(3 * block, block, &p1, &n1, &p2, &n2), S_OK);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 0x55);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[block - 1], 0x00);
    track->buffer_->unlock(p1, n1, p2, n2);
}

TEST(SoundManager, StreamTrackOpensVoicesInTheirOwnFormat) {
    TrackRig rig;
    rig.folder().addOgg("v\\hello.ogg", sound_synth::tone(300.0, 0.8, 22050, 1, 9000.0));
    DSoundManager& manager = rig.start();
    // The stream track starts out at 44100 Hz with no voice; open then changes both its format and
    // its buffer to suit the file, here 22050 Hz mono.
    DSoundTrack* stream = manager.createStreamTrack(kSoundTypeOgg);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->isStream_, 1);
    EXPECT_EQ(stream->waveFormat_.samplesPerSec, 44100u);
    stream->stopAndRewind();
    EXPECT_EQ(stream->open("v\\hello.ogg"), S_OK);
    EXPECT_EQ(stream->waveFormat_.samplesPerSec, 22050u);
    EXPECT_EQ(stream->buffer_->format().channels, 1);
    EXPECT_EQ(stream->lengthMs_, 800u);
    stream->play();
    double peak = 0;
    for (int i = 0; i < 50; ++i) {
        rig.advance(10);
        stream->update();
        for (int16_t s : rig.lastOutput()) {
            peak = std::max(peak, std::fabs(static_cast<double>(s)));
        }
    }
    EXPECT_GT(peak, 4000.0);
    // With the 50 steps of 10 ms before, this makes 900 ms, past the voice's 800 ms, so one update
    // is enough to stop it.
    rig.advance(400);
    stream->update();
    EXPECT_EQ(stream->playing_, 0);
    // The stream track outlives clearBgm and unused-track releases.
    manager.clearBgm();
    manager.releaseUnusedTracks();
    EXPECT_EQ(manager.trackCount(), 1u);
}

namespace {

// Samples are interleaved left and right, hence the step of 2 and the division by half the size.
// The output must not be empty, or this divides zero by zero.
double rmsLeft(const std::vector<int16_t>& out) {
    double sum = 0.0;
    for (size_t i = 0; i < out.size(); i += 2) {
        sum += static_cast<double>(out[i]) * out[i];
    }
    return std::sqrt(sum / static_cast<double>(out.size() / 2));
}

}  // namespace

// A 1 kHz raw entry played through its track: the mixed output's RMS follows
// the track's volume; a 22,050 Hz mono entry keeps its pitch.
TEST(SoundTrack, MixedOutputOfRawEntries) {
    struct Case {
        // Volumes are in hundredths of a decibel, so -600 is -6 dB and gives 10^(-6/20) = 0.5012
        // of full amplitude. The lowest value, -10000, must give true silence.
        int32_t volume;
        double ratio;
    } cases[] = {{0, 1.0}, {-600, 0.5012}, {-10000, 0.0}};
    for (const Case& c : cases) {
        TrackRig rig;
        rig.folder().addRaw("tone.wav.raw", sound_synth::tone(1000.0, 3.0, 44100, 2, 16000.0));
        DSoundTrack* track = rig.start().getPlayTrack("tone.wav.raw", kSoundTypeRaw);
        ASSERT_NE(track, nullptr);
        track->setVolume(c.volume);
        track->play();
        std::vector<int16_t> all;
        for (int i = 0; i < 100; ++i) {  // one second, refilling as it plays
            rig.advance(10);
            track->update();
            all.insert(all.end(), rig.lastOutput().begin(), rig.lastOutput().end());
        }
        // A sine's RMS is its peak divided by the square root of 2, here about 11314.
        const double full = 16000.0 / std::sqrt(2.0);
        if (c.ratio == 0.0) {
            EXPECT_EQ(rmsLeft(all), 0.0);
        } else {
            EXPECT_NEAR(rmsLeft(all) / full, c.ratio, c.ratio * 0.02) << c.volume;
        }
    }
    TrackRig rig;
    rig.folder().addRaw("mono.wav.raw", sound_synth::tone(1000.0, 3.0, 22050, 1, 12000.0));
    DSoundTrack* track = rig.start().getPlayTrack("mono.wav.raw", kSoundTypeRaw);
    ASSERT_NE(track, nullptr);
    track->play();
    // Counts the steps from a negative to a non-negative sample, one per cycle, so a 1000 Hz tone
    // gives about 1000 in one second. Played at 44100 Hz without conversion, the 22050 Hz entry
    // would give about twice that.
    int rising = 0;
    // Kept outside the loop so that a crossing between two 10 ms outputs is counted as well.
    int16_t last = 0;
    for (int i = 0; i < 100; ++i) {
        rig.advance(10);
        track->update();
        for (size_t k = 0; k < rig.lastOutput().size(); k += 2) {
            const int16_t s = rig.lastOutput()[k];
            rising += last < 0 && s >= 0;
            last = s;
        }
    }
    EXPECT_NEAR(rising, 1000, 2);
}

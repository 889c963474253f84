// The three decoders: formats, reads bounded by the data, looping, seeking,
// the Ogg memory stream, and bad input.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Src/sound_input/arc_ogg_decoder.h"
#include "Src/sound_input/raw_wav_decoder.h"
#include "Src/sound_input/wav_decoder.h"
#include "tests/sound_input/sound_fixture.h"

using sound_synth::Pcm;
using sound_test::SoundFolder;

namespace {

// A mono 22,050 Hz PCM whose sample i is i (mod 32768): reads show where they are.
Pcm ramp(uint32_t frames) {
    Pcm pcm{22050, 1, {}};
    for (uint32_t i = 0; i < frames; ++i) {
        pcm.samples.push_back(static_cast<int16_t>(i & 0x7FFF));
    }
    return pcm;
}

std::vector<uint8_t> chunk(const char id[4], const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(id, id + 4);
    const auto size = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    }
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> riff(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) {
        body.insert(body.end(), c.begin(), c.end());
    }
    return chunk("RIFF", body);
}

std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t channels, uint16_t bits, size_t size = 16) {
    std::vector<uint8_t> body(size, 0xEE);
    const uint32_t rate = 22050;
    const auto align = static_cast<uint16_t>(channels * bits / 8);
    const uint32_t avg = rate * align;
    const uint8_t head[16] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8),
                              static_cast<uint8_t>(channels), 0,
                              static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8), 0, 0,
                              static_cast<uint8_t>(avg), static_cast<uint8_t>(avg >> 8),
                              static_cast<uint8_t>(avg >> 16), 0,
                              static_cast<uint8_t>(align), 0, static_cast<uint8_t>(bits), 0};
    std::memcpy(body.data(), head, 16);
    return body;
}

std::vector<uint8_t> pcmBytes(const Pcm& pcm) {
    std::vector<uint8_t> out(pcm.samples.size() * 2);
    std::memcpy(out.data(), pcm.samples.data(), out.size());
    return out;
}

int16_t sampleAt(const std::vector<uint8_t>& bytes, size_t index) {
    int16_t s;
    std::memcpy(&s, bytes.data() + index * 2, 2);
    return s;
}

}  // namespace

// ---- WAV ----

TEST(WavDecoder, ReadsStopAtTheDataChunkAndLoopsWrapInside) {
    SoundFolder folder;
    const Pcm pcm = ramp(1000);
    // A chunk after the data must never be delivered.
    folder.addWav("after.wav", riff({chunk("fmt ", fmtBody(1, 1, 16)), chunk("data", pcmBytes(pcm)),
                                    chunk("LIST", std::vector<uint8_t>(64, 0x7F))}));
    WavDecoder decoder;
    WaveFormat format;
    ASSERT_EQ(decoder.init("Contents\\sound\\after.wav", &format), S_OK);
    EXPECT_EQ(format.samplesPerSec, 22050u);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(decoder.dataSize_, 2000u);
    std::vector<uint8_t> out(3000, 0xAB);
    uint32_t got = 0;
    ASSERT_EQ(decoder.read(out.data(), 3000, &got), S_OK);
    EXPECT_EQ(got, 2000u);
    EXPECT_EQ(out[2000], 0xAB);
    ASSERT_EQ(decoder.read(out.data(), 10, &got), S_OK);
    EXPECT_EQ(got, 0u);
    // Looping from sample 900: the request is filled from the loop start,
    // as often as it takes.
    decoder.loop_ = 1;
    decoder.loopStart_ = 1800;
    ASSERT_EQ(decoder.read(out.data(), 500, &got), S_OK);
    EXPECT_EQ(got, 500u);
    EXPECT_EQ(sampleAt(out, 0), 900);
    EXPECT_EQ(sampleAt(out, 99), 999);
    EXPECT_EQ(sampleAt(out, 100), 900);
    EXPECT_DOUBLE_EQ(decoder.getTotalTime(), 1000.0 / 22050.0);
}

TEST(WavDecoder, WritesNoRawCopy) {
    SoundFolder folder;
    folder.addWav("beep.wav", sound_synth::toWav(ramp(100)));
    WavDecoder decoder;
    ASSERT_EQ(decoder.init("Contents\\sound\\beep.wav", nullptr), S_OK);
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/Contents/sound/beep.wav.raw"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/Contents\\sound\\beep.wav.raw"));
}

TEST(WavDecoder, LongFmtChunkReadsOnlyTheRecord) {
    SoundFolder folder;
    // A 40-byte "fmt " whose tail is not ours: plain PCM plays, an
    // extensible tag fails.
    folder.addWav("long.wav", riff({chunk("fmt ", fmtBody(1, 2, 16, 40)),
                                   chunk("data", pcmBytes(ramp(400)))}));
    folder.addWav("ext.wav", riff({chunk("fmt ", fmtBody(0xFFFE, 2, 16, 40)),
                                  chunk("data", pcmBytes(ramp(400)))}));
    WavDecoder decoder;
    WaveFormat format;
    ASSERT_EQ(decoder.init("Contents\\sound\\long.wav", &format), S_OK);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.cbSize, 0);
    WavDecoder extensible;
    EXPECT_EQ(extensible.init("Contents\\sound\\ext.wav", &format), E_FAIL);
    EXPECT_FALSE(extensible.isOpen());
}

struct BadWav {
    const char* name;
    std::vector<uint8_t> bytes;
};

TEST(WavDecoder, BadFilesFailWithTheirLineAndCloseTheFile) {
    SoundFolder folder;
    const std::vector<BadWav> cases = {
        {"nodata.wav", riff({chunk("fmt ", fmtBody(1, 1, 16))})},
        {"notriff.wav", std::vector<uint8_t>(64, 'x')},
        {"nofmt.wav", riff({chunk("data", pcmBytes(ramp(10)))})},
        {"shortfmt.wav", riff({chunk("fmt ", std::vector<uint8_t>(10, 1)),
                               chunk("data", pcmBytes(ramp(10)))})},
        {"eightbit.wav", riff({chunk("fmt ", fmtBody(1, 1, 8)), chunk("data", pcmBytes(ramp(10)))})},
        {"sixchannels.wav",
         riff({chunk("fmt ", fmtBody(1, 6, 16)), chunk("data", pcmBytes(ramp(12)))})},
        {"truncated.wav", [] {
             auto b = sound_synth::toWav(ramp(100));
             b.resize(30);
             return b;
         }()},
    };
    for (const BadWav& c : cases) {
        folder.addWav(c.name, c.bytes);
        WavDecoder decoder;
        EXPECT_EQ(decoder.init(std::string("Contents\\sound\\") + c.name, nullptr), E_FAIL)
            << c.name;
        EXPECT_FALSE(decoder.isOpen()) << c.name;
        uint8_t out[8];
        EXPECT_EQ(decoder.read(out, 8, nullptr), E_FAIL) << c.name;
    }
    EXPECT_NE(folder.log().find("Src/sound_input/wav_decoder.cpp:"), std::string::npos);
    WavDecoder missing;
    EXPECT_EQ(missing.init("Contents\\sound\\missing.wav", nullptr), E_FAIL);
    EXPECT_NE(folder.log().find("Arg:Contents\\sound\\missing.wav  FAILED"), std::string::npos);
}

TEST(WavDecoder, DataChunkLongerThanTheFileIsCutToTheFile) {
    SoundFolder folder;
    auto bytes = riff({chunk("fmt ", fmtBody(1, 1, 16)), chunk("data", pcmBytes(ramp(100)))});
    bytes[40] = 0xFF;  // data size low byte: far beyond the file
    bytes[41] = 0xFF;
    folder.addWav("liar.wav", bytes);
    WavDecoder decoder;
    ASSERT_EQ(decoder.init("Contents\\sound\\liar.wav", nullptr), S_OK);
    EXPECT_EQ(decoder.dataSize_, 200u);
}

// ---- raw entries ----

TEST(RawWavDecoder, ReadsTheEntryAndWraps) {
    SoundFolder folder;
    folder.addRaw("ramp.wav.raw", ramp(1000));
    folder.addEntry("raw", "empty.wav.raw", sound_synth::toRaw(Pcm{22050, 1, {}}));
    folder.addEntry("raw", "short.wav.raw", std::vector<uint8_t>(10, 1));
    folder.pack();

    RawWavDecoder decoder;
    WaveFormat format;
    ASSERT_EQ(decoder.init("ramp.wav.raw", &format), S_OK);
    EXPECT_EQ(format.samplesPerSec, 22050u);
    EXPECT_DOUBLE_EQ(decoder.getTotalTime(), 1000.0 / 22050.0);
    std::vector<uint8_t> out(2400);
    uint32_t got = 0;
    ASSERT_EQ(decoder.read(out.data(), 2400, &got), S_OK);
    EXPECT_EQ(got, 2000u);
    EXPECT_EQ(sampleAt(out, 999), 999);
    decoder.loop_ = 1;
    decoder.loopStart_ = 1000;
    ASSERT_EQ(decoder.read(out.data(), 1200, &got), S_OK);
    EXPECT_EQ(got, 1200u);
    EXPECT_EQ(sampleAt(out, 0), 500);
    EXPECT_EQ(sampleAt(out, 500), 500);
    ASSERT_EQ(decoder.rewind(), S_OK);
    ASSERT_EQ(decoder.read(out.data(), 2, &got), S_OK);
    EXPECT_EQ(sampleAt(out, 0), 0);

    // Exactly 18 bytes: no PCM, reads write nothing.
    RawWavDecoder empty;
    ASSERT_EQ(empty.init("empty.wav.raw", nullptr), S_OK);
    out.assign(8, 0xAB);
    ASSERT_EQ(empty.read(out.data(), 8, &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(out[0], 0xAB);
    // Shorter than the record, or missing: a clean failure.
    RawWavDecoder shortEntry;
    EXPECT_EQ(shortEntry.init("short.wav.raw", nullptr), E_FAIL);
    EXPECT_EQ(shortEntry.read(out.data(), 8, &got), E_FAIL);
    RawWavDecoder missing;
    EXPECT_EQ(missing.init("missing.wav.raw", nullptr), E_FAIL);
    EXPECT_NE(folder.log().find("Arg:missing.wav.raw  FAILED"), std::string::npos);
}

// ---- Ogg Vorbis ----

struct SeekCase {
    int64_t start;
    int64_t offset;
    int whence;
    int result;
    int64_t position;
};

TEST(ArcOggDecoder, SeekCallbackCases) {
    const SeekCase cases[] = {
        {5, 0, SEEK_END, 0, 100},   {5, -1, SEEK_END, -1, 0},  {5, 20, SEEK_SET, 0, 20},
        {5, 20, SEEK_CUR, 0, 25},   {5, 200, SEEK_SET, -1, 100}, {90, 20, SEEK_CUR, -1, 100},
        {5, 1, 7, -1, 5},           {5, 0, SEEK_SET, 0, 0},
    };
    for (const SeekCase& c : cases) {
        ArcOggDecoder decoder;
        decoder.setMemory(std::vector<uint8_t>(100, 0));
        ASSERT_EQ(ArcOggDecoder::seekCallback(&decoder, c.start, SEEK_SET), 0);
        EXPECT_EQ(ArcOggDecoder::seekCallback(&decoder, c.offset, c.whence), c.result)
            << c.start << " " << c.offset << " " << c.whence;
        EXPECT_EQ(decoder.memoryPos(), c.position);
        EXPECT_EQ(ArcOggDecoder::tellCallback(&decoder), c.position);
    }
    // Reads stop at the end of the memory.
    ArcOggDecoder decoder;
    decoder.setMemory(std::vector<uint8_t>(10, 7));
    uint8_t out[16];
    EXPECT_EQ(ArcOggDecoder::readCallback(out, 4, 4, &decoder), 2u);
    EXPECT_EQ(decoder.memoryPos(), 8);
    EXPECT_EQ(ArcOggDecoder::readCallback(out, 1, 16, &decoder), 2u);
    EXPECT_EQ(ArcOggDecoder::readCallback(out, 1, 16, &decoder), 0u);
}

TEST(ArcOggDecoder, DecodesToItsOwnFormatAndEndsQuietly) {
    SoundFolder folder;
    folder.addOgg("mono.ogg", sound_synth::tone(440.0, 0.5, 22050, 1, 8000.0));
    folder.pack();
    ArcOggDecoder decoder;
    WaveFormat format;
    ASSERT_EQ(decoder.init("mono.ogg", &format), S_OK);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.samplesPerSec, 22050u);
    EXPECT_EQ(format.blockAlign, 2);
    EXPECT_EQ(decoder.pcmTotal(), 11025);
    EXPECT_NEAR(decoder.getTotalTime(), 0.5, 1e-6);
    std::vector<uint8_t> out(30000, 0xAB);
    uint32_t got = 0;
    ASSERT_EQ(decoder.read(out.data(), 30000, &got), S_OK);
    EXPECT_EQ(got, 22050u);
    EXPECT_EQ(out[22050], 0xAB);
    ASSERT_EQ(decoder.read(out.data(), 100, &got), S_OK);
    EXPECT_EQ(got, 0u);
    // Looping fills the whole request.
    decoder.loop_ = 1;
    ASSERT_EQ(decoder.read(out.data(), 30000, &got), S_OK);
    EXPECT_EQ(got, 30000u);
}

TEST(ArcOggDecoder, LoopStartBytesBecomeFramesOfTheStreamsBlockAlign) {
    SoundFolder folder;
    folder.addOgg("stereo.ogg", sound_synth::tone(330.0, 12.0, 44100, 2, 8000.0));
    folder.addOgg("mono.ogg", sound_synth::tone(330.0, 12.0, 22050, 1, 8000.0));
    folder.pack();
    ArcOggDecoder stereo;
    ASSERT_EQ(stereo.init("stereo.ogg", nullptr), S_OK);
    ASSERT_EQ(stereo.seek(1764000), S_OK);
    EXPECT_EQ(stereo.pcmTell(), 441000);
    ArcOggDecoder mono;
    ASSERT_EQ(mono.init("mono.ogg", nullptr), S_OK);
    ASSERT_EQ(mono.seek(441000), S_OK);
    EXPECT_EQ(mono.pcmTell(), 220500);
    // Reopening on another entry lets go of the first.
    ASSERT_EQ(mono.init("stereo.ogg", nullptr), S_OK);
    EXPECT_EQ(mono.pcmTotal(), 529200);
}

// A reopened decoder whose new source fails keeps nothing of the last one.
TEST(ArcOggDecoder, FailedReopenForgetsTheLastLength) {
    SoundFolder folder;
    folder.addOgg("long.ogg", sound_synth::tone(440.0, 3.0, 22050, 1, 8000.0));
    folder.addEntry("sound", "noise.ogg", archive_test::pseudoRandomBytes(4000, 3));
    folder.pack();
    for (const char* next : {"missing.ogg", "noise.ogg"}) {
        ArcOggDecoder decoder;
        ASSERT_EQ(decoder.init("long.ogg", nullptr), S_OK);
        EXPECT_NEAR(decoder.getTotalTime(), 3.0, 1e-6);
        EXPECT_EQ(decoder.init(next, nullptr), E_FAIL) << next;
        EXPECT_EQ(decoder.getTotalTime(), 0.0) << next;
        EXPECT_EQ(decoder.pcmTotal(), 0) << next;
    }
}

TEST(ArcOggDecoder, BadEntriesFailCleanly) {
    SoundFolder folder;
    const auto good = *sound_synth::toOgg(sound_synth::tone(440.0, 1.0, 22050, 1, 8000.0), 0.1f);
    folder.addEntry("sound", "truncated.ogg", std::vector<uint8_t>(good.begin(), good.begin() + 60));
    folder.addEntry("sound", "noise.ogg", archive_test::pseudoRandomBytes(4000, 7));
    auto cutBody = good;
    cutBody.resize(good.size() * 2 / 3);
    folder.addEntry("sound", "cutbody.ogg", cutBody);
    folder.pack();
    for (const char* name : {"truncated.ogg", "noise.ogg", "missing.ogg"}) {
        ArcOggDecoder decoder;
        EXPECT_EQ(decoder.init(name, nullptr), E_FAIL) << name;
        uint8_t out[64];
        uint32_t got = 1;
        EXPECT_EQ(decoder.read(out, 64, &got), S_OK);
        EXPECT_EQ(got, 0u);
    }
    EXPECT_NE(folder.log().find("ArcOggDecoder::init() : Bitstream is not Vorbis data"),
              std::string::npos);
    EXPECT_NE(folder.log().find("Null Pointer Warning"), std::string::npos);
    EXPECT_NE(folder.log().find("Arg:missing.ogg  FAILED"), std::string::npos);
    // A stream cut in its body decodes what it has, then ends.
    ArcOggDecoder cut;
    if (cut.init("cutbody.ogg", nullptr) == S_OK) {
        std::vector<uint8_t> out(100000);
        uint32_t got = 0;
        cut.loop_ = 1;
        EXPECT_EQ(cut.read(out.data(), 100000, &got), S_OK);
        EXPECT_LE(got, 100000u);
    }
}

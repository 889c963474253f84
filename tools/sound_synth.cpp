/*
 * Computes sounds sample by sample from sines, seeded noise and decaying envelopes, and packs the
 * result for storage. The generators each return a Pcm of interleaved 16-bit samples, which toWav,
 * toRaw and toOgg take as it is; wavToRaw starts from bytes and finds the chunks through the RIFF
 * helpers. toWav and toRaw write the same 16-byte format record, so for mono and stereo wavToRaw
 * turns toWav's bytes into what toRaw gives. The noise seeds and the Ogg serial are fixed, which
 * keeps the output repeatable.
 */
#include "tools/sound_synth.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Src/sound_input/riff_reader.h"

namespace sound_synth {

namespace {

constexpr double kTau = 6.283185307179586;

// Clamps before rounding, so the cast cannot overflow. The range is symmetric and -32,768 never
// comes out: 40,000 becomes 32,767, and -12.5 becomes -13 because lround takes halves away from
// zero.
int16_t clampSample(double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0)));
}

// Low byte first whatever the machine's own order: 0x1234 is written as 34 12.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void putTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(tag[i]));
    }
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The 16 bytes are format 1 (PCM), channels, rate, bytes per second, bytes per frame and bits per
// sample. For stereo at 44,100 Hz the derived two are 176,400 and 4.
void putFormat(std::vector<uint8_t>& out, uint32_t rate, uint16_t channels) {
    put16(out, 1);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * channels * 2u);
    put16(out, static_cast<uint16_t>(channels * 2));
    put16(out, 16);
}

// Our own generator (the engine's LCG), for noise.
struct Lcg {
    uint32_t state;
    double next() {
        // The unsigned state wraps modulo 2^32, which the generator needs. Bits 16 to 30 give 0 to
        // 32,767, and dividing by 16,383.5 and taking off 1 maps that onto -1 to 1, both ends
        // included.
        state = state * 214013u + 2531011u;
        return static_cast<double>((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
    }
};

}  // namespace

Pcm tone(double hz, double seconds, uint32_t rate, uint16_t channels, double amplitude) {
    Pcm pcm{rate, channels, {}};
    // The conversion cuts off a part frame: 0.25 s at 44,100 Hz gives 11,025 frames, and 0.00001 s
    // gives none.
    const auto frames = static_cast<uint32_t>(seconds * rate);
    pcm.samples.reserve(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t s = clampSample(amplitude * std::sin(kTau * hz * i / rate));
        for (uint16_t c = 0; c < channels; ++c) {
            pcm.samples.push_back(s);
        }
    }
    return pcm;
}

namespace {

using Chords = double[4][3];

// Four chords of `bar` seconds each, a pad with an arpeggio of eighths on
// top and a bass an octave below the root.
Pcm chordLoop(double seconds, const Chords& chords, double bar) {
    Pcm pcm{44100, 2, {}};
    const auto frames = static_cast<uint32_t>(seconds * pcm.rate);
    pcm.samples.resize(static_cast<size_t>(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / pcm.rate;
        // Bars are counted from the start and the chords begin again after the fourth: with bars
        // of 1.5 s, t = 7 s lies in bar 4 and so plays chord 0.
        const auto chord = static_cast<size_t>(t / bar) % 4;
        double pad = 0.0;
        for (double hz : chords[chord]) {
            pad += std::sin(kTau * hz * t) * 0.18;
        }
        const double eighth = bar / 8.0;
        // Eighths are counted over the whole loop, not per bar, so the arpeggio's three-note
        // pattern runs across bar lines: bar 1 begins at step 8 and opens on the chord's third
        // note (8 % 3 = 2). inNote restarts at 0 with each eighth, which gives every lead note a
        // fresh attack and decay.
        const auto step = static_cast<size_t>(t / eighth);
        const double inNote = t - static_cast<double>(step) * eighth;
        const double lead = std::sin(kTau * chords[chord][step % 3] * 2.0 * t) *
                            std::exp(-inNote * 9.0) * 0.30;
        const double bass = std::sin(kTau * chords[chord][0] * 0.5 * t) * 0.25;
        // The lead is weaker on the left and stronger on the right, which places it off centre.
        // The right side can reach 0.54 + 0.39 + 0.25 = 1.18, or 23,600 after scaling, so the
        // music stays under the clamp.
        pcm.samples[i * 2] = clampSample((pad + lead * 0.7 + bass) * 20000.0);
        pcm.samples[i * 2 + 1] = clampSample((pad + lead * 1.3 + bass) * 20000.0);
    }
    return pcm;
}

}  // namespace

Pcm musicLoop(double seconds) {
    // Am, F, C, G; each chord a bar of 1.5 s.
    static const Chords chords = {{220.00, 261.63, 329.63}, {174.61, 220.00, 261.63},
                                  {261.63, 329.63, 392.00}, {196.00, 246.94, 293.66}};
    return chordLoop(seconds, chords, 1.5);
}

Pcm seaMusicLoop(double seconds) {
    // Dm, B flat, F, C; each chord a bar of 1.2 s.
    static const Chords chords = {{293.66, 349.23, 440.00}, {233.08, 293.66, 349.23},
                                  {174.61, 220.00, 261.63}, {261.63, 329.63, 392.00}};
    return chordLoop(seconds, chords, 1.2);
}

Pcm shotEffect() {
    Pcm pcm{44100, 1, {}};
    const uint32_t frames = 44100 / 8;
    double phase = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / pcm.rate;
        // The phase is summed step by step because the pitch changes; multiplying the current
        // pitch by t would make it fall twice as fast. Over the 0.125 s it drops from 1,800 to
        // about 675 Hz.
        phase += kTau * (1800.0 - 9000.0 * t) / pcm.rate;
        pcm.samples.push_back(clampSample(std::sin(phase) * std::exp(-t * 18.0) * 14000.0));
    }
    return pcm;
}

Pcm playerShotEffect() {
    Pcm pcm{22050, 1, {}};
    const uint32_t frames = 22050 / 20;
    Lcg noise{777};
    double phase = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / pcm.rate;
        phase += kTau * (1200.0 - 8000.0 * t) / pcm.rate;
        // Only the sine's sign is used, which makes a square wave, with noise of up to 0.25 on
        // top. At most 0.85 × 9,000 = 7,650 comes out.
        const double body = (std::sin(phase) > 0.0 ? 0.6 : -0.6) + noise.next() * 0.25;
        pcm.samples.push_back(clampSample(body * std::exp(-t * 60.0) * 9000.0));
    }
    return pcm;
}

Pcm defeatEffect() {
    Pcm pcm{22050, 1, {}};
    const uint32_t frames = 22050 / 2;
    Lcg noise{12345};
    double low = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / pcm.rate;
        // Each step moves `low` a quarter of the way to the new noise value, a one-pole low-pass
        // filter: slow changes get through and fast ones are damped.
        low += (noise.next() - low) * 0.25;  // a darker noise
        // The phase is 90t - 60t² turns, so the pitch heard is its slope, 90 - 120t: it falls from
        // 90 to 30 Hz over the half second, not to 60.
        const double thump = std::sin(kTau * (90.0 - 60.0 * t) * t) * std::exp(-t * 6.0);
        pcm.samples.push_back(clampSample((low * 0.8 + thump * 0.6) * std::exp(-t * 4.0) * 20000.0));
    }
    return pcm;
}

Pcm voiceLine(double pitchHz, double seconds) {
    Pcm pcm{22050, 1, {}};
    const auto frames = static_cast<uint32_t>(seconds * pcm.rate);
    double phase = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / pcm.rate;
        // The glide swings 15% to either side 1.3 times a second: 180 Hz moves between 153 and 207
        // Hz.
        const double pitch = pitchHz * (1.0 + 0.15 * std::sin(kTau * 1.3 * t));
        phase += kTau * pitch / pcm.rate;
        // A buzz through two formant-like partial weightings.
        double v = 0.0;
        // The weights depend on a harmonic's frequency, not on its number, so the resonances near
        // 700 and 1,200 Hz stay put while the pitch glides, as in a vowel. At 180 Hz the fourth
        // harmonic (720 Hz) is the loudest before the division by h. All harmonics use multiples
        // of one phase and so stay aligned.
        for (int h = 1; h <= 12; ++h) {
            const double f = pitch * h;
            const double weight = std::exp(-std::pow((f - 700.0) / 300.0, 2)) +
                                  0.6 * std::exp(-std::pow((f - 1200.0) / 400.0, 2)) + 0.05;
            v += std::sin(phase * h) * weight / h;
        }
        // Fades in over 0.05 s and out over the last 0.1 s, so the line neither starts nor ends
        // with a click. t stays below `seconds`, which keeps the factor from turning negative.
        const double envelope = std::min(1.0, t * 20.0) * std::min(1.0, (seconds - t) * 10.0);
        const double syllables = 0.6 + 0.4 * std::sin(kTau * 4.0 * t);
        pcm.samples.push_back(clampSample(v * envelope * syllables * 16000.0));
    }
    return pcm;
}

std::vector<uint8_t> toWav(const Pcm& pcm) {
    const auto dataBytes = static_cast<uint32_t>(pcm.samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes less 8 are 36. For
    // 11,025 mono frames the data is 22,050 bytes and this field 22,086. The data length is always
    // even, so no padding byte is due.
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    putFormat(out, pcm.rate, pcm.channels);
    putTag(out, "data");
    put32(out, dataBytes);
    for (int16_t s : pcm.samples) {
        put16(out, static_cast<uint16_t>(s));
    }
    return out;
}

std::vector<uint8_t> toRaw(const Pcm& pcm) {
    std::vector<uint8_t> out;
    putFormat(out, pcm.rate, pcm.channels);
    // Brings the format record to 18 bytes. The samples follow at once with no length of their
    // own, so their size is the entry's size less 18.
    put16(out, 0);
    for (int16_t s : pcm.samples) {
        put16(out, static_cast<uint16_t>(s));
    }
    return out;
}

std::optional<std::vector<uint8_t>> wavToRaw(const std::vector<uint8_t>& wav) {
    if (wav.size() < 12) {
        return std::nullopt;
    }
    const auto end = riff::formEnd(wav.data(), wav.size(), "WAVE");
    if (!end) {
        return std::nullopt;
    }
    const auto readHeader = [&wav](uint64_t at, uint8_t* header) {
        std::memcpy(header, wav.data() + at, 8);  // the walk stays below the form's end
        return true;
    };
    // Two separate searches, so "fmt " and "data" are found whichever comes first, with other
    // chunks between them.
    const auto fmtChunk = riff::findChunk(*end, "fmt ", readHeader);
    const auto dataChunk = riff::findChunk(*end, "data", readHeader);
    if (!fmtChunk || fmtChunk->dataSize < 16 || !dataChunk) {
        return std::nullopt;
    }
    const uint8_t* fmt = wav.data() + fmtChunk->dataOffset;
    const uint8_t* data = wav.data() + dataChunk->dataOffset;
    const size_t dataSize = dataChunk->dataSize;
    // 16-bit PCM, one or two channels.
    if (fmt[0] != 1 || fmt[1] != 0 ||
        (fmt[2] != 1 && fmt[2] != 2) || fmt[3] != 0 || fmt[14] != 16 || fmt[15] != 0) {
        return std::nullopt;
    }
    // Only the first 16 format bytes are kept. A longer format chunk loses its extension, and the
    // two zero bytes take the place of that extension's size.
    std::vector<uint8_t> out(fmt, fmt + 16);
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), data, data + dataSize);
    return out;
}

std::optional<std::vector<uint8_t>> toOgg(const Pcm& pcm, float quality) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, pcm.channels, static_cast<long>(pcm.rate), quality) != 0) {
        vorbis_info_clear(&vi);
        return std::nullopt;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x4D61726F);  // fixed serial: the same bytes every build
    std::vector<uint8_t> out;
    // A page points into the stream's own memory and holds only until the next call on the stream,
    // so its bytes are copied out at once.
    auto append = [&out](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // Flushing forces the header packets out now, because Vorbis wants the audio to begin on a
    // fresh page.
    while (ogg_stream_flush(&os, &page) != 0) {
        append(page);
    }
    const uint32_t frames = pcm.frames();
    const uint32_t chunk = 4096;
    bool ended = false;
    for (uint32_t at = 0; !ended;) {
        // The final round has n == 0, and writing 0 samples tells the encoder that the input is
        // over. 10,000 frames go in as 4,096, 4,096 and 1,808, then 0; an empty Pcm starts with
        // that closing round.
        const uint32_t n = std::min(chunk, frames - at);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (uint32_t i = 0; i < n; ++i) {
                for (uint16_t c = 0; c < pcm.channels; ++c) {
                    // The encoder takes one buffer per channel and values from -1 to 1, so the
                    // interleaved samples are separated and scaled here.
                    buffer[c][i] = pcm.samples[(at + i) * pcm.channels + c] / 32768.0f;
                }
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            at += n;
        }
        // A write may complete no block or several, so blocks, their packets and the full pages
        // are each drained until none is left before more samples go in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    append(page);
                    if (ogg_page_eos(&page) != 0) {
                        ended = true;
                    }
                }
            }
        }
        // Ends the loop even when no page marked as the last came out above; without it the loop
        // would keep reporting the end of the input.
        if (n == 0 && !ended) {
            while (ogg_stream_flush(&os, &page) != 0) {
                append(page);
            }
            ended = true;
        }
    }
    // Taken down in reverse order of set-up: the block and the encoder state refer to `vi`, which
    // therefore goes last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace sound_synth

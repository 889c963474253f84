#pragma once
// Sound synthesis for the demo content and the sound tests: tones, a short
// music loop, effects and voice-like lines as 16-bit PCM, written as WAV
// files, raw pack entries (the 18-byte format record and the PCM) or Ogg
// Vorbis (libvorbisenc). Everything is deterministic.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sound_synth {

struct Pcm {
    uint32_t rate = 44100;
    uint16_t channels = 2;
    std::vector<int16_t> samples;  // interleaved
    uint32_t frames() const { return static_cast<uint32_t>(samples.size() / channels); }
};

// A sine of `hz` at `amplitude` (of 32767) for `seconds`.
Pcm tone(double hz, double seconds, uint32_t rate, uint16_t channels, double amplitude);
// The demo music: a four-chord loop of `seconds`, stereo 44,100 Hz.
Pcm musicLoop(double seconds);
// The second stage's music, in the same form.
Pcm seaMusicLoop(double seconds);
// Effects: a falling laser chirp and a noise burst with a low thump.
Pcm shotEffect();
Pcm defeatEffect();
// The pilot's shot: a short, soft click (22,050 Hz mono).
Pcm playerShotEffect();
// A voice-like line: a vowel buzz gliding in pitch, mono 22,050 Hz.
Pcm voiceLine(double pitchHz, double seconds);

// RIFF/WAVE bytes of the PCM.
std::vector<uint8_t> toWav(const Pcm& pcm);
// A raw entry made from WAV bytes (16-bit PCM only); nothing when the bytes
// are no such WAV.
std::optional<std::vector<uint8_t>> wavToRaw(const std::vector<uint8_t>& wav);
// The 18-byte record and the PCM.
std::vector<uint8_t> toRaw(const Pcm& pcm);
// Ogg Vorbis at a VBR quality (0 to 1); nothing when the encoder fails.
std::optional<std::vector<uint8_t>> toOgg(const Pcm& pcm, float quality = 0.3f);

}  // namespace sound_synth

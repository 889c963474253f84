#pragma once
// Sound decoders: the sources a streaming track (DSoundTrack) reads 16-bit
// PCM from, one per format, chosen by the sound type code.
//
// A decoder delivers the source's own PCM (little-endian signed 16-bit,
// interleaved, its own rate and channel count); the mixer converts. Byte
// positions (seek, loop starts) are offsets into that PCM. Looping is the
// decoder's business: with `loop_` set, reading past the end goes on from
// `loopStart_` in the same request, so the track sees one endless stream.
//
// Calling order: one init, then read, rewind and seek in any order; init again
// (the voice stream track) first releases the previous source.
//
// Thread rule: no locks of their own; driven by one thread at a time (the
// sound-object manager's lock serialises the archive worker's loads with the
// main thread).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "Src/bulletml/document_services.h"
#include "base/hresult.h"
#include "platform/audio/audio_device.h"

using WaveFormat = platform::audio::WaveFormat;

// Chooses the decoder: a WAV file under "Contents\sound\", a raw PCM entry of
// the pack "raw", anything else an Ogg Vorbis entry of the pack "sound".
using SoundTypeCode = int32_t;
inline constexpr SoundTypeCode kSoundTypeOgg = 1555;
inline constexpr SoundTypeCode kSoundTypeWav = 1556;
// kSoundTypeRaw (1557) comes with the document preloader's services.

class SoundDecoder {
public:
    SoundDecoder() = default;
    virtual ~SoundDecoder() = default;
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    // Opens the source and writes its PCM format.
    virtual HRESULT init(const std::string& /*name*/, WaveFormat* /*format*/) { return S_OK; }
    // Writes up to `bytes` bytes of PCM at `buffer`, continuing where the last
    // read stopped; `*got` (when given) receives how many. At the end of a
    // source that does not loop fewer bytes come, then none.
    virtual HRESULT read(uint8_t* /*buffer*/, uint32_t /*bytes*/, uint32_t* got) {
        if (got != nullptr) {
            *got = 0;
        }
        return S_OK;
    }
    virtual HRESULT close() { return S_OK; }
    // Back to the first PCM byte.
    virtual HRESULT rewind() { return S_OK; }
    // Seconds.
    virtual double getCurrentTime() { return 0.0; }
    virtual double getTotalTime() { return 0.0; }
    // To a byte offset within the PCM data.
    virtual HRESULT seek(uint32_t /*bytePosition*/) { return S_OK; }

    // 0 play once; otherwise wrap to loopStart_ (bytes) at the end. Written
    // together with the owning track's loop flag.
    int32_t loop_ = 0;
    uint32_t loopStart_ = 0;
    // PCM bytes (WAV).
    uint32_t dataSize_ = 0;
    std::string name_;
    double totalTime_ = 0.0;

protected:
    // SoundDecoder::read for a decoder that delivers stored PCM bytes as they
    // are (WAV, raw): a stretch of `size` bytes of which `position` have been
    // delivered. `fetch(dst, n)` reads up to `n` bytes at the source's
    // position: fewer where the source ends, -1 on a read error (E_FAIL,
    // `*got` what came before it). Looping wraps through seek(loopStart_),
    // once per stretch of data: a loop region with nothing in it ends the
    // read instead of spinning.
    template <class Fetch>
    HRESULT readStored(bool open, uint32_t& position, uint32_t size, uint8_t* buffer,
                       uint32_t bytes, uint32_t* got, Fetch&& fetch);
    // The seconds `bytes` PCM bytes last in `format` (0 without a byte rate).
    static double secondsOf(uint32_t bytes, const WaveFormat& format) {
        return format.avgBytesPerSec != 0 ? static_cast<double>(bytes) / format.avgBytesPerSec
                                          : 0.0;
    }
};

template <class Fetch>
HRESULT SoundDecoder::readStored(bool open, uint32_t& position, uint32_t size, uint8_t* buffer,
                                 uint32_t bytes, uint32_t* got, Fetch&& fetch) {
    uint32_t total = 0;
    if (got != nullptr) {
        *got = 0;
    }
    if (!open) {
        return E_FAIL;
    }
    if (buffer == nullptr) {
        return E_POINTER;
    }
    bool wrapped = false;
    while (total < bytes) {
        if (position >= size) {
            if (loop_ == 0 || wrapped || loopStart_ >= size) {
                break;
            }
            seek(loopStart_);
            wrapped = true;
            continue;
        }
        const uint32_t n = std::min(bytes - total, size - position);
        const int64_t r = fetch(buffer + total, n);
        if (r < 0) {
            if (got != nullptr) {
                *got = total;
            }
            return E_FAIL;
        }
        position += static_cast<uint32_t>(r);
        total += static_cast<uint32_t>(r);
        if (r < n) {
            break;  // the source ended inside its data
        }
        wrapped = false;
    }
    if (got != nullptr) {
        *got = total;
    }
    return S_OK;
}

// The decoder for a type code, in its default state.
std::unique_ptr<SoundDecoder> createSoundDecoder(SoundTypeCode type);

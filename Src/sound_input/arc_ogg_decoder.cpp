/*
 * Decodes Ogg Vorbis data held wholly in memory to 16-bit PCM through libvorbisfile. init reads an
 * entry of the "sound" archive and passes its bytes to openMemory, which opens the stream over
 * them; read then pulls PCM and wraps to loopStart_ when looping. The library reaches the bytes
 * only through the static callbacks, which receive the decoder itself as source and move
 * memoryPos_ over memory_. The decoder must therefore stay at its address while a stream is open,
 * and a stream must be closed before memory_ changes. opened_ guards the calls that need a stream.
 */
#include "Src/sound_input/arc_ogg_decoder.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

#include "Src/core/archive_manager.h"
#include "shared/debug_info.h"

ArcOggDecoder::ArcOggDecoder() : vorbisFile_(std::make_unique<OggVorbis_File>()) {
    // close() runs ov_clear even if no stream was ever opened; a zeroed struct gives it nothing to
    // free.
    std::memset(vorbisFile_.get(), 0, sizeof(OggVorbis_File));
}

ArcOggDecoder::~ArcOggDecoder() { release(); }

void ArcOggDecoder::release() {
    // The stream goes first, while the bytes its callbacks read still exist.
    close();
    memory_.clear();
    memory_.shrink_to_fit();
    memorySize_ = 0;
    memoryPos_ = 0;
    pcmTotal_ = 0;
}

void ArcOggDecoder::setMemory(std::vector<uint8_t> bytes) {
    memory_ = std::move(bytes);
    memorySize_ = static_cast<int64_t>(memory_.size());
    memoryPos_ = 0;
}

size_t ArcOggDecoder::readCallback(void* ptr, size_t size, size_t count, void* source) {
    auto* self = static_cast<ArcOggDecoder*>(source);
    // Returning 0 tells the library that the data has ended. The size test also protects the
    // division below.
    if (size == 0 || self->memoryPos_ < 0 || self->memoryPos_ >= self->memorySize_) {
        return 0;
    }
    size_t n = size * count;
    const auto left = static_cast<size_t>(self->memorySize_ - self->memoryPos_);
    // Near the end only whole items are copied: with size 4, count 10 and 30 bytes left, count
    // becomes 7 and n 28.
    if (n >= left) {
        count = left / size;
        n = count * size;
    }
    std::memcpy(ptr, self->memory_.data() + self->memoryPos_, n);
    self->memoryPos_ += static_cast<int64_t>(n);
    return count;
}

int ArcOggDecoder::seekCallback(void* source, int64_t offset, int whence) {
    auto* self = static_cast<ArcOggDecoder*>(source);
    if (self->memoryPos_ < 0) {
        return -1;
    }
    // A negative offset fails for every whence, SEEK_CUR and SEEK_END included, and leaves the
    // position at the start.
    if (offset < 0) {
        self->memoryPos_ = 0;
        return -1;
    }
    switch (whence) {
        case SEEK_SET:
            self->memoryPos_ = offset;
            break;
        case SEEK_CUR:
            self->memoryPos_ += offset;
            break;
        case SEEK_END:
            self->memoryPos_ = self->memorySize_ + offset;
            break;
        default:
            return -1;
    }
    // Standing exactly at the end is allowed: the library seeks there and asks for the position to
    // learn the length. Anything beyond is clamped and reported as a failure.
    if (self->memoryPos_ > self->memorySize_) {
        self->memoryPos_ = self->memorySize_;
        return -1;
    }
    if (self->memoryPos_ < 0) {
        self->memoryPos_ = 0;
        return -1;
    }
    return 0;
}

// ov_clear calls this, but the bytes belong to the decoder and stay until release() or the next
// setMemory().
int ArcOggDecoder::closeCallback(void* /*source*/) { return 0; }

long ArcOggDecoder::tellCallback(void* source) {
    return static_cast<long>(static_cast<ArcOggDecoder*>(source)->memoryPos_ & 0xFFFFFFFF);
}

HRESULT ArcOggDecoder::init(const std::string& name, WaveFormat* format) {
    // A reopened decoder (the voice stream track) lets go of its last source.
    release();
    name_ = name;
    uint32_t offset = 0, size = 0;
    ArchiveFile file = openArchiveEntry("sound", name, offset, size);
    if (!file) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);
        return E_FAIL;
    }
    std::vector<uint8_t> bytes(size);
    // Cut to what was really read, so that a short read leaves no zero padding counted in
    // memorySize_.
    bytes.resize(file.read(bytes.data(), size));
    file.close();
    return openMemory(std::move(bytes), format);
}

HRESULT ArcOggDecoder::openMemory(std::vector<uint8_t> bytes, WaveFormat* format) {
    // The old stream still refers to memory_, so it is closed before setMemory replaces the bytes.
    close();
    setMemory(std::move(bytes));
    const ov_callbacks callbacks{&ArcOggDecoder::readCallback, &ArcOggDecoder::seekCallback,
                                 &ArcOggDecoder::closeCallback, &ArcOggDecoder::tellCallback};
    const int result = ov_open_callbacks(this, vorbisFile_.get(), nullptr, 0, callbacks);
    // The codes are only logged here; the failure itself is returned by the stream info test
    // below.
    switch (result) {
        case OV_EREAD:
            writeDebugLine("ArcOggDecoder::init() : A read from media returned an error");
            break;
        case OV_ENOTVORBIS:
            writeDebugLine("ArcOggDecoder::init() : Bitstream is not Vorbis data");
            break;
        case OV_EBADHEADER:
            writeDebugLine("ArcOggDecoder::init() : Invalid Vorbis bitstream header");
            break;
        case OV_EVERSION:
            writeDebugLine("ArcOggDecoder::init() : Vorbis version mismatch");
            break;
        case OV_EFAULT:
            writeDebugLine(
                "ArcOggDecoder::init() : Internal logic fault; indicates a bug or heap/stack "
                "corruption");
            break;
        default:
            break;
    }
    // A failed open leaves the stream state cleared: no stream info.
    opened_ = result == 0;
    const vorbis_info* info = opened_ ? ov_info(vorbisFile_.get(), -1) : nullptr;
    // Only mono and stereo pass, so blockAlign_ is 2 or 4 after a successful open.
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
        VELLIS_LOG_NULL();
        close();
        return E_FAIL;
    }
    WaveFormat f;
    f.formatTag = 1;
    f.channels = static_cast<uint16_t>(info->channels);
    f.samplesPerSec = static_cast<uint32_t>(info->rate);
    f.blockAlign = static_cast<uint16_t>(f.channels * 2);
    // Stereo at 44100 Hz gives 4 * 44100 = 176400 bytes per second.
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    f.bitsPerSample = 16;
    f.cbSize = 0;
    blockAlign_ = f.blockAlign;
    if (format != nullptr) {
        *format = f;
    }
    totalTime_ = ov_time_total(vorbisFile_.get(), -1);
    pcmTotal_ = ov_pcm_total(vorbisFile_.get(), -1);
    return S_OK;
}

HRESULT ArcOggDecoder::read(uint8_t* buffer, uint32_t bytes, uint32_t* got) {
    // Cleared first, so that the early returns report no data. Every path returns S_OK; the caller
    // learns of the end or an error only from a count below bytes.
    if (got != nullptr) {
        *got = 0;
    }
    if (buffer == nullptr) {
        VELLIS_LOG_NULL();
        return S_OK;
    }
    if (!opened_ || bytes == 0) {
        return S_OK;
    }
    uint32_t total = 0;
    bool wrapped = false;
    int bitstream = 0;
    int holes = 0;
    while (total < bytes) {
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. One call may give
        // far less than asked for, hence the loop.
        const long r = ov_read(vorbisFile_.get(), reinterpret_cast<char*>(buffer + total),
                               static_cast<int>(bytes - total), 0, 2, 1, &bitstream);
        if (r > 0) {
            total += static_cast<uint32_t>(r);
            wrapped = false;
            holes = 0;
            continue;
        }
        // Seven gaps in a row are skipped; the eighth falls through and ends the read as an error.
        // Decoded data resets the count.
        if (r == OV_HOLE && ++holes < 8) {
            continue;  // a gap in the stream; decoding goes on after it
        }
        // The end (or a stream that cannot go on): wrap once per stretch of
        // data when looping.
        if (loop_ == 0 || wrapped || r < 0) {
            break;
        }
        seek(loopStart_);
        // If nothing decodes after the jump, as with loopStart_ at the end of the stream, the next
        // pass stops instead of seeking forever.
        wrapped = true;
    }
    if (got != nullptr) {
        *got = total;
    }
    return S_OK;
}

// Keeps memory_, which only release() frees. Calling it twice is harmless, and openMemory does so
// after init's release().
HRESULT ArcOggDecoder::close() {
    ov_clear(vorbisFile_.get());
    std::memset(vorbisFile_.get(), 0, sizeof(OggVorbis_File));
    opened_ = false;
    // Nothing of a closed source stays: a track that asks for the length of
    // a source that failed to open gets 0, not the last one's.
    totalTime_ = 0.0;
    pcmTotal_ = 0;
    return S_OK;
}

HRESULT ArcOggDecoder::rewind() {
    if (opened_) {
        ov_time_seek(vorbisFile_.get(), 0.0);
    }
    return S_OK;
}

double ArcOggDecoder::getCurrentTime() { return opened_ ? ov_time_tell(vorbisFile_.get()) : 0.0; }

// Needs no opened_ test, because close() sets the value to 0.
double ArcOggDecoder::getTotalTime() { return totalTime_; }

HRESULT ArcOggDecoder::seek(uint32_t bytePosition) {
    if (opened_) {
        // Turns a byte position of decoded PCM into a sample frame: 176400 in stereo is frame
        // 44100. The division drops a remainder, so playback never starts inside a frame.
        ov_pcm_seek(vorbisFile_.get(), bytePosition / blockAlign_);
    }
    return S_OK;
}

// Counts sample frames, not the bytes that seek() takes.
int64_t ArcOggDecoder::pcmTell() const { return opened_ ? ov_pcm_tell(vorbisFile_.get()) : 0; }

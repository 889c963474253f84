/*
 * Opens a WAV file, checks that its format can be played, and hands out the bytes of its data
 * chunk. init must succeed first: it finds the format, then the data, and leaves the file at the
 * first sample. After that read, rewind and seek work on one pair of values, the file's own
 * position and position_, which must always move together. The current and total times are worked
 * out from byte counts and the format.
 */
#include "Src/sound_input/wav_decoder.h"

#include <algorithm>
#include <cstring>

#include "Src/sound_input/riff_reader.h"
#include "platform/os/file_system.h"
#include "shared/debug_info.h"

namespace {

// Archive-style paths keep their '\'; on disk they are '/'.
std::string diskPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

WavDecoder::~WavDecoder() { close(); }

HRESULT WavDecoder::init(const std::string& path, WaveFormat* format) {
    // Lets one decoder be opened again for another file without leaking the first.
    close();
    name_ = path;
    position_ = 0;
    // Only a regular file: a FIFO or a device in its place would block.
    platform::os::FileError error;
    file_ = platform::os::openRegularFile(diskPath(path), &error);
    if (file_ == nullptr) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
        writeDebugLine(diskPath(path) + ": " + error.reason);
        return E_FAIL;
    }
    RiffReader riff(file_);
    if (!riff.openForm("WAVE")) {
        // Failures after the open close the file, so isOpen does not report a half-read one.
        close();
        VELLIS_LOG_FAILED(E_FAIL);
        return E_FAIL;
    }
    uint32_t offset = 0, size = 0;
    if (!riff.findChunk("fmt ", &offset, &size)) {
        close();
        VELLIS_LOG_FAILED(E_FAIL);
        return E_FAIL;
    }
    // At most the 18-byte record; a longer (extensible) record is not ours to
    // read, and only plain 16-bit PCM in one or two channels plays.
    uint8_t record[platform::audio::kWaveFormatBytes] = {};
    // A 16-byte chunk fills the first 16 bytes and leaves the rest of the record zero; a 40-byte
    // one is cut to the record's size.
    const uint32_t want = std::min(size, platform::audio::kWaveFormatBytes);
    if (size < 16 || std::fseek(file_, offset, SEEK_SET) != 0 ||
        std::fread(record, 1, want, file_) != want) {
        close();
        VELLIS_LOG_FAILED(E_FAIL);
        return E_FAIL;
    }
    format_ = platform::audio::readWaveFormat(record);
    format_.cbSize = 0;
    if (!platform::audio::isPlayableFormat(format_)) {
        close();
        VELLIS_LOG_FAILED(E_FAIL);
        return E_FAIL;
    }
    // Recomputed, so a wrong rate in the file has no effect: 44100 samples of 4 bytes give 176400.
    format_.avgBytesPerSec = format_.samplesPerSec * format_.blockAlign;
    if (format != nullptr) {
        *format = format_;
    }
    if (!riff.findChunk("data", &offset, &size)) {
        close();
        VELLIS_LOG_FAILED(E_FAIL);
        return E_FAIL;
    }
    dataOffset_ = offset;
    // Drops a partial last block: 1003 bytes with 4-byte blocks count as 1000. The format must be
    // known by now, as blockAlign is the divisor.
    dataSize_ = size - size % format_.blockAlign;
    totalTime_ = getTotalTime();
    std::fseek(file_, static_cast<long>(dataOffset_), SEEK_SET);
    return S_OK;
}

HRESULT WavDecoder::read(uint8_t* buffer, uint32_t bytes, uint32_t* got) {
    return readStored(file_ != nullptr, position_, dataSize_, buffer, bytes, got,
                      [this](uint8_t* out, uint32_t n) -> int64_t {
                          const size_t r = std::fread(out, 1, n, file_);
                          // An error counts only when nothing was read; bytes that arrived before
                          // it are still delivered, and the end of the file gives 0.
                          return r == 0 && std::ferror(file_) != 0 ? -1 : static_cast<int64_t>(r);
                      });
}

HRESULT WavDecoder::close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    return S_OK;
}

HRESULT WavDecoder::rewind() {
    if (file_ != nullptr) {
        std::fseek(file_, static_cast<long>(dataOffset_), SEEK_SET);
        position_ = 0;
    }
    return S_OK;
}

double WavDecoder::getCurrentTime() { return secondsOf(position_, format_); }

double WavDecoder::getTotalTime() { return secondsOf(dataSize_, format_); }

HRESULT WavDecoder::seek(uint32_t bytePosition) {
    if (file_ != nullptr) {
        // Rounds down to a whole block, so channels and sample halves stay in step, then caps at
        // the end: with 4-byte blocks 1003 becomes 1000.
        bytePosition = std::min(bytePosition - bytePosition % format_.blockAlign, dataSize_);
        std::fseek(file_, static_cast<long>(dataOffset_ + bytePosition), SEEK_SET);
        position_ = bytePosition;
    }
    return S_OK;
}

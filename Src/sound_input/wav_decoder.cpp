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
    dataSize_ = size - size % format_.blockAlign;
    totalTime_ = getTotalTime();
    std::fseek(file_, static_cast<long>(dataOffset_), SEEK_SET);
    return S_OK;
}

HRESULT WavDecoder::read(uint8_t* buffer, uint32_t bytes, uint32_t* got) {
    uint32_t total = 0;
    if (got != nullptr) {
        *got = 0;
    }
    if (file_ == nullptr) {
        return E_FAIL;
    }
    if (buffer == nullptr) {
        return E_POINTER;
    }
    bool wrapped = false;
    while (total < bytes) {
        if (position_ >= dataSize_) {
            // One wrap per stretch of data: a loop region with nothing in it
            // ends the read instead of spinning.
            if (loop_ == 0 || wrapped || loopStart_ >= dataSize_) {
                break;
            }
            seek(loopStart_);
            wrapped = true;
            continue;
        }
        const uint32_t n = std::min(bytes - total, dataSize_ - position_);
        const size_t r = std::fread(buffer + total, 1, n, file_);
        if (r == 0 && std::ferror(file_) != 0) {
            if (got != nullptr) {
                *got = total;
            }
            return E_FAIL;
        }
        position_ += static_cast<uint32_t>(r);
        total += static_cast<uint32_t>(r);
        if (r < n) {
            break;  // the file ended inside its data chunk
        }
        wrapped = false;
    }
    if (got != nullptr) {
        *got = total;
    }
    return S_OK;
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

double WavDecoder::getCurrentTime() {
    return format_.avgBytesPerSec != 0 ? static_cast<double>(position_) / format_.avgBytesPerSec
                                       : 0.0;
}

double WavDecoder::getTotalTime() {
    return format_.avgBytesPerSec != 0 ? static_cast<double>(dataSize_) / format_.avgBytesPerSec
                                       : 0.0;
}

HRESULT WavDecoder::seek(uint32_t bytePosition) {
    if (file_ != nullptr) {
        bytePosition = std::min(bytePosition - bytePosition % format_.blockAlign, dataSize_);
        std::fseek(file_, static_cast<long>(dataOffset_ + bytePosition), SEEK_SET);
        position_ = bytePosition;
    }
    return S_OK;
}

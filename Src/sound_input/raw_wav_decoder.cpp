/*
 * Streams 16-bit PCM out of one entry of the "raw" archive pack. A successful init must come
 * first: it checks the leading format record and works out where the samples start and how many
 * bytes they take. After that position_, counted from the first sample byte, must move together
 * with the file's own position, which is why rewind and seek set both.
 */
#include "Src/sound_input/raw_wav_decoder.h"

#include <algorithm>

#include "shared/debug_info.h"

HRESULT RawWavDecoder::init(const std::string& name, WaveFormat* format) {
    close();
    name_ = name;
    position_ = 0;
    rawSize_ = 0;
    uint32_t offset = 0, size = 0;
    file_ = openArchiveEntry("raw", name, offset, size);
    if (!file_) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);
        return E_FAIL;
    }
    uint8_t record[platform::audio::kWaveFormatBytes];
    // Checking the size first also keeps the later subtraction of the record's size from wrapping
    // below zero.
    if (size < sizeof record || file_.read(record, sizeof record) != sizeof record) {
        close();
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);
        return E_FAIL;
    }
    format_ = platform::audio::readWaveFormat(record);
    if (!platform::audio::isPlayableFormat(format_)) {
        close();
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);
        return E_FAIL;
    }
    format_.avgBytesPerSec = format_.samplesPerSec * format_.blockAlign;
    format_.cbSize = 0;
    if (format != nullptr) {
        *format = format_;
    }
    dataOffset_ = static_cast<uint64_t>(offset) + sizeof record;
    rawSize_ = size - static_cast<uint32_t>(sizeof record);
    // Drops an incomplete last sample frame: with 4-byte frames, 1003 bytes count as 1000.
    rawSize_ -= rawSize_ % format_.blockAlign;
    totalTime_ = getTotalTime();
    return S_OK;
}

HRESULT RawWavDecoder::read(uint8_t* buffer, uint32_t bytes, uint32_t* got) {
    return readStored(static_cast<bool>(file_), position_, rawSize_, buffer, bytes, got,
                      [this](uint8_t* out, uint32_t n) {
                          return static_cast<int64_t>(file_.read(out, n));
                      });
}

HRESULT RawWavDecoder::close() {
    if (!file_) {
        return E_FAIL;
    }
    file_.close();
    return S_OK;
}

HRESULT RawWavDecoder::rewind() {
    if (!file_) {
        return E_FAIL;
    }
    file_.seek(dataOffset_);
    position_ = 0;
    return S_OK;
}

double RawWavDecoder::getCurrentTime() { return secondsOf(position_, format_); }

double RawWavDecoder::getTotalTime() { return secondsOf(rawSize_, format_); }

HRESULT RawWavDecoder::seek(uint32_t bytePosition) {
    if (!file_) {
        return E_FAIL;
    }
    // Rounds down to a whole frame, so playback cannot start in the middle of a sample or with the
    // channels swapped. rawSize_ is itself a whole number of frames, so the clamp keeps the
    // alignment.
    bytePosition = std::min(bytePosition - bytePosition % format_.blockAlign, rawSize_);
    file_.seek(dataOffset_ + bytePosition);
    position_ = bytePosition;
    return S_OK;
}

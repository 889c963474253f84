#pragma once
// RawWavDecoder: an entry of the archive pack "raw": the 18-byte format
// record, then 16-bit PCM (one or two channels). Entries are named after
// their WAV source plus ".raw" ("<name>.wav.raw").

#include "Src/core/archive_manager.h"
#include "Src/sound_input/sound_decoder.h"

class RawWavDecoder : public SoundDecoder {
public:
    RawWavDecoder() = default;
    ~RawWavDecoder() override = default;

    HRESULT init(const std::string& name, WaveFormat* format) override;
    HRESULT read(uint8_t* buffer, uint32_t bytes, uint32_t* got) override;
    HRESULT close() override;
    HRESULT rewind() override;
    double getCurrentTime() override;
    double getTotalTime() override;
    HRESULT seek(uint32_t bytePosition) override;

    bool isOpen() const { return static_cast<bool>(file_); }

private:
    ArchiveFile file_;
    WaveFormat format_;
    uint32_t position_ = 0;    // bytes delivered since the PCM's start
    uint64_t dataOffset_ = 0;  // first PCM byte in arc.dat
    uint32_t rawSize_ = 0;     // PCM bytes
};

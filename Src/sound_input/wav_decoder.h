#pragma once
// WavDecoder: a RIFF/WAVE file on disk ("Contents\sound\<name>", the folders
// given by the caller), 16-bit PCM with one or two channels. Reads are
// bounded by the data chunk.

#include <cstdio>

#include "Src/sound_input/sound_decoder.h"

class WavDecoder : public SoundDecoder {
public:
    WavDecoder() = default;
    ~WavDecoder() override;

    HRESULT init(const std::string& path, WaveFormat* format) override;
    HRESULT read(uint8_t* buffer, uint32_t bytes, uint32_t* got) override;
    HRESULT close() override;
    HRESULT rewind() override;
    double getCurrentTime() override;
    double getTotalTime() override;
    HRESULT seek(uint32_t bytePosition) override;

    bool isOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    WaveFormat format_;
    uint32_t position_ = 0;  // bytes delivered since the data chunk's start
    uint32_t dataOffset_ = 0;
};

#pragma once
// ArcOggDecoder: an Ogg Vorbis entry of the archive pack "sound", read whole
// into memory and decoded by vorbisfile through memory callbacks.

#include <memory>
#include <vector>

#include "Src/sound_input/sound_decoder.h"

struct OggVorbis_File;

class ArcOggDecoder : public SoundDecoder {
public:
    ArcOggDecoder();
    ~ArcOggDecoder() override;

    HRESULT init(const std::string& name, WaveFormat* format) override;
    HRESULT read(uint8_t* buffer, uint32_t bytes, uint32_t* got) override;
    // Releases the stream state; the memory stays until init or destruction.
    HRESULT close() override;
    HRESULT rewind() override;
    double getCurrentTime() override;
    double getTotalTime() override;
    // To sample frame bytePosition / the stream's block align.
    HRESULT seek(uint32_t bytePosition) override;

    // The in-memory stream vorbisfile reads (public for tests).
    static size_t readCallback(void* ptr, size_t size, size_t count, void* source);
    static int seekCallback(void* source, int64_t offset, int whence);
    static int closeCallback(void* source);
    static long tellCallback(void* source);

    // Opens Ogg Vorbis bytes already in memory (init after reading the
    // entry; benchmarks).
    HRESULT openMemory(std::vector<uint8_t> bytes, WaveFormat* format);
    // Sets the memory stream directly (tests of the callbacks).
    void setMemory(std::vector<uint8_t> bytes);
    int64_t memoryPos() const { return memoryPos_; }
    int64_t memorySize() const { return memorySize_; }
    // Sample frames (per channel) of the stream; its current frame.
    int64_t pcmTotal() const { return pcmTotal_; }
    int64_t pcmTell() const;
    bool isOpen() const { return opened_; }

private:
    void release();

    std::vector<uint8_t> memory_;
    int64_t memorySize_ = 0;
    int64_t memoryPos_ = 0;
    std::unique_ptr<OggVorbis_File> vorbisFile_;
    bool opened_ = false;
    uint32_t blockAlign_ = 4;
    int64_t pcmTotal_ = 0;
};

#pragma once
// DSoundTrack: one loaded sound: a two-second secondary buffer cut into 20
// blocks, and the decoder that fills it. Each frame its owner calls update(),
// which refills the block the play cursor has just left (at most one block,
// 100 ms at the primary format, per call). A sound shorter than the buffer is
// decoded once and played without looping. A sound that does not loop is
// stopped by the track: by the clock up to 10 s, by counting refills beyond,
// muted just before the stop.
//
// Ownership: tracks belong to the DSoundManager's list; sound objects borrow
// them. The buffer and the decoder are the track's own, made when the track
// loads (or, for the voice stream track, when it opens a sound), so update,
// play and stop allocate nothing.
//
// Thread rule: the sound-object manager's lock (main thread, archive worker).

#include <cstdint>
#include <memory>
#include <string>

#include "Src/core/resource_object.h"
#include "Src/sound_input/sound_decoder.h"
#include "platform/audio/audio_device.h"

class DSoundTrack : public ResourceObject {
public:
    static constexpr uint32_t kBlockCount = 20;

    DSoundTrack() = default;
    ~DSoundTrack() override;

    // Restart: back to the start (rewound and refilled unless single-fill);
    // the name and use count stay.
    void reset() override;
    // The per-frame step; not called while paused.
    virtual void update();

    // An empty stream buffer in the primary format (the voice stream track).
    HRESULT create(SoundTypeCode type, platform::audio::AudioDevice* device);
    // Opens a sound in a created track's decoder and fills its first block;
    // a sound in another format gets a buffer of its own format. Always 0.
    HRESULT open(const std::string& name);
    // Makes this track the sound of that name: decoder, buffer, all blocks.
    HRESULT load(platform::audio::AudioDevice* device, const std::string& name,
                 SoundTypeCode type);

    HRESULT play();
    // Stops, rewinds and (unless single-fill) refills.
    HRESULT stop();
    // Stops and rewinds without refilling (before the stream track reopens).
    void stopAndRewind();
    HRESULT pause();
    HRESULT resume();
    // Hundredths of a decibel, clamped to -10000..0.
    HRESULT setVolume(int32_t volume);
    // Fills the next block from the decoder; what the decoder does not
    // deliver is silence.
    HRESULT fillBlock();

    // Bytes of one block (the last block also takes the remainder).
    uint32_t blockBytes() const;

    platform::audio::AudioDevice* device_ = nullptr;
    std::unique_ptr<platform::audio::SoundBuffer> buffer_;
    WaveFormat waveFormat_;
    uint32_t bufferBytes_ = 0;
    int32_t bufferSeconds_ = 2;
    uint32_t blockCount_ = kBlockCount;
    uint32_t nextBlock_ = 0;
    uint32_t lengthMs_ = 0;
    // Blocks filled since the last load or reset (stop's refills count too).
    uint32_t fillCount_ = 0;
    std::unique_ptr<SoundDecoder> decoder_;
    // Written by the code that starts a sound, with the decoder's loop_ and
    // loopStart_.
    int32_t looping_ = 0;
    uint32_t loopStart_ = 0;
    uint32_t startTime_ = 0;  // platform clock at the last play, ms
    int32_t requestedVolume_ = 0;
    int32_t appliedVolume_ = 0;
    int32_t playing_ = 0;
    int32_t singleFill_ = 0;
    int32_t paused_ = 0;
    int32_t isStream_ = 0;

private:
    HRESULT makeBuffer(const WaveFormat& format);
    // A buffer in waveFormat_ at volume 0 (the logged failure otherwise).
    HRESULT makeSilentBuffer();
    HRESULT fillAllBlocks();
    // Back to the start, unpaused: the buffer at position 0 and, unless
    // single-fill (the buffer holds the whole sound), the decoder rewound.
    void rewindToStart();
    void mute();
};

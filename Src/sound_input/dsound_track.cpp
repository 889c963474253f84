/*
 * Streams a decoded sound through a ring of blocks in a device buffer. load or create prepares
 * decoder and buffer, play starts the buffer, and update then follows the play cursor, calling
 * fillBlock at nextBlock_ until that index meets the block being played. fillCount_ and startTime_
 * tell update when a sound that does not loop is over. requestedVolume_ is what the owner wants
 * and appliedVolume_ what the buffer was last told, so mute can silence the end without losing the
 * wanted volume.
 */
#include "Src/sound_input/dsound_track.h"

#include <algorithm>
#include <cstring>

#include "platform/os/clock.h"
#include "shared/debug_info.h"

using platform::audio::AudioDevice;

namespace {

// Whole milliseconds of a length in seconds. The nudge keeps a length that
// is a whole number of milliseconds (10.001 s) from truncating to the one
// below through its binary fraction.
uint32_t lengthInMs(double seconds) {
    return seconds > 0.0 ? static_cast<uint32_t>(seconds * 1000.0 + 1e-6) : 0u;
}

}  // namespace

DSoundTrack::~DSoundTrack() {
    if (buffer_) {
        buffer_->stop();
    }
}

// Rounded down to whole sample frames so that no block starts inside one. At 11025 Hz, 16-bit
// stereo, the buffer has 88200 bytes: 88200 / 20 = 4410, cut to 4408, and the last block takes the
// remaining 4448.
uint32_t DSoundTrack::blockBytes() const {
    const uint32_t align = std::max<uint32_t>(waveFormat_.blockAlign, 1);
    const uint32_t size = bufferBytes_ / blockCount_;
    return std::max(size - size % align, align);
}

HRESULT DSoundTrack::makeBuffer(const WaveFormat& format) {
    // The old buffer goes first, so after a failure the track has none, and play and fillBlock
    // return E_FAIL.
    buffer_.reset();
    if (device_ == nullptr) {
        return E_FAIL;
    }
    bufferBytes_ = format.avgBytesPerSec * static_cast<uint32_t>(bufferSeconds_);
    HRESULT hr = device_->createBuffer(format, bufferBytes_, &buffer_);
    if (FAILED(hr)) {
        return hr;
    }
    // Block offsets are worked out from the size the buffer reports, not from the size asked for.
    bufferBytes_ = buffer_->size();
    nextBlock_ = 0;
    appliedVolume_ = 0;
    return S_OK;
}

HRESULT DSoundTrack::makeSilentBuffer() {
    HRESULT hr = makeBuffer(waveFormat_);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    hr = setVolume(0);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
    }
    return hr;
}

HRESULT DSoundTrack::create(SoundTypeCode type, AudioDevice* device) {
    device_ = device;
    paused_ = 0;
    decoder_ = createSoundDecoder(type);
    waveFormat_ = platform::audio::deviceFormat();
    const HRESULT hr = makeSilentBuffer();
    if (FAILED(hr)) {
        return hr;
    }
    // Keeps update refilling even when the opened sound is shorter than the buffer, and keeps
    // clearBgm from deleting the track.
    isStream_ = 1;
    return S_OK;
}

HRESULT DSoundTrack::open(const std::string& name) {
    // The decoder writes into a copy, so waveFormat_ goes on describing the existing buffer until
    // a new one is needed.
    WaveFormat format = waveFormat_;
    if (decoder_ && SUCCEEDED(decoder_->init(name, &format)) &&
        std::memcmp(&format, &waveFormat_, sizeof format) != 0 && buffer_) {
        // A sound in another format than the buffer's: a buffer of its own.
        waveFormat_ = format;
        if (SUCCEEDED(makeBuffer(waveFormat_))) {
            // makeBuffer has set appliedVolume_ to 0, so the volume asked for earlier is given to
            // the new buffer.
            appliedVolume_ = requestedVolume_;
            buffer_->setVolume(appliedVolume_);
        }
    }
    nextBlock_ = 0;
    // Only one block is filled here; update adds one per call until nextBlock_ comes round to the
    // cursor's block.
    fillBlock();
    lengthMs_ = decoder_ ? lengthInMs(decoder_->getTotalTime()) : 0;
    singleFill_ = 0;
    return S_OK;
}

HRESULT DSoundTrack::load(AudioDevice* device, const std::string& name, SoundTypeCode type) {
    device_ = device;
    paused_ = 0;
    setName(name);
    decoder_ = createSoundDecoder(type);
    // Must come before makeSilentBuffer, which takes the buffer's size and format from
    // waveFormat_.
    HRESULT hr = decoder_->init(name, &waveFormat_);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    hr = makeSilentBuffer();
    if (FAILED(hr)) {
        return hr;
    }
    fillCount_ = 0;
    fillAllBlocks();
    lengthMs_ = lengthInMs(decoder_->getTotalTime());
    // With a two-second buffer, 1999 ms is single-fill and 2000 ms is not.
    if (lengthMs_ < static_cast<uint32_t>(bufferSeconds_) * 1000) {
        singleFill_ = 1;
    }
    return S_OK;
}

HRESULT DSoundTrack::fillAllBlocks() {
    nextBlock_ = 0;
    HRESULT last = S_OK;
    for (uint32_t i = 0; i < blockCount_; ++i) {
        // A failed fill does not advance nextBlock_, so the next round tries the same block again.
        const HRESULT hr = fillBlock();
        if (FAILED(hr)) {
            last = hr;
        }
    }
    return last;
}

HRESULT DSoundTrack::play() {
    if (!buffer_) {
        return E_FAIL;
    }
    // After mute the applied volume differs from the requested one, so this brings the sound back
    // on a restart.
    const int32_t volume = std::clamp(requestedVolume_, -10000, 0);
    if (volume != appliedVolume_) {
        buffer_->setVolume(volume);
        appliedVolume_ = volume;
    }
    const HRESULT hr = buffer_->play(singleFill_ == 0);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    startTime_ = platform::os::tickCountMs();
    playing_ = 1;
    paused_ = 0;
    return S_OK;
}

HRESULT DSoundTrack::fillBlock() {
    // Counts attempts, failed ones included; update measures the end of long sounds with it.
    ++fillCount_;
    if (!buffer_) {
        return E_FAIL;
    }
    const uint32_t block = blockBytes();
    const uint32_t offset = std::min(nextBlock_ * block, bufferBytes_ - block);
    // The last block runs to the end of the buffer and so takes the bytes lost to rounding in
    // blockBytes.
    const uint32_t size = nextBlock_ + 1 >= blockCount_ ? bufferBytes_ - offset : block;
    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    HRESULT hr = buffer_->lock(offset, size, &region1, &bytes1, &region2, &bytes2);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    // What the decoder does not deliver (the end of a sound that does not
    // loop) is silence, so nothing stale plays before the end rule stops it.
    auto readInto = [this](void* region, uint32_t bytes) {
        uint32_t got = 0;
        HRESULT result = decoder_ ? decoder_->read(static_cast<uint8_t*>(region), bytes, &got)
                                  : S_OK;
        // Keeps `bytes - got` from wrapping round in the unsigned subtraction below, should the
        // decoder report more than was asked.
        got = std::min(got, bytes);
        std::memset(static_cast<uint8_t*>(region) + got, 0, bytes - got);
        return result;
    };
    const HRESULT readResult = readInto(region1, bytes1);
    if (SUCCEEDED(readResult) && region2 != nullptr && bytes2 != 0) {
        readInto(region2, bytes2);
    }
    // The block is unlocked whatever the read gave.
    hr = buffer_->unlock(region1, bytes1, region2, bytes2);
    // Returning here leaves nextBlock_ as it was, so the next call fills the same block again.
    if (FAILED(readResult)) {
        VELLIS_LOG_FAILED(readResult);
        return readResult;
    }
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    nextBlock_ = (nextBlock_ + 1) % blockCount_;
    return S_OK;
}

void DSoundTrack::mute() {
    if (appliedVolume_ != -10000) {
        appliedVolume_ = -10000;
        if (buffer_) {
            buffer_->setVolume(-10000);
        }
    }
}

void DSoundTrack::update() {
    if (playing_ == 0) {
        return;
    }
    // Lead of the mute before the stop, in ms: a single-fill sound of 1500 ms is muted from 1480,
    // a refilled one of 5000 ms from 4900.
    const uint32_t margin = singleFill_ != 0 ? 20 : 100;
    if (looping_ == 0) {
        if (lengthMs_ > 10000) {
            // A 12000 ms sound is muted at fill 168 and stopped at fill 169. The 20 fills made by
            // load or reset are part of the count.
            if (fillCount_ >= lengthMs_ / 100 + 48) {
                mute();
            }
            if (fillCount_ >= lengthMs_ / 100 + 49) {
                if (buffer_) {
                    buffer_->stop();
                }
                playing_ = 0;
            }
        } else {
            // The unsigned difference stays right when the 32-bit clock value wraps between start
            // and now.
            const uint32_t elapsed = platform::os::tickCountMs() - startTime_;
            if (elapsed + margin >= lengthMs_) {
                mute();
            }
            if (elapsed >= lengthMs_) {
                if (buffer_) {
                    buffer_->stop();
                }
                playing_ = 0;
            }
            // The buffer already holds the whole sound. This also covers exactly 2000 ms, which
            // load does not mark single-fill.
            if (static_cast<uint32_t>(bufferSeconds_) * 1000 >= lengthMs_ && isStream_ == 0) {
                return;
            }
        }
    }
    if (singleFill_ != 0 || !buffer_) {
        return;
    }
    uint32_t cursor = 0;
    const HRESULT hr = buffer_->getCurrentPosition(&cursor);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        cursor = 0;
    }
    // The longer last block can push the quotient to 20: byte 88199 / 4408 gives 20, which is held
    // to 19.
    const uint32_t block = std::min(cursor / blockBytes(), blockCount_ - 1);
    // With nextBlock_ at 5 nothing happens while block 5 plays; once the cursor is in block 6,
    // block 5 is refilled and nextBlock_ becomes 6.
    if (block != nextBlock_) {
        fillBlock();
    }
}

HRESULT DSoundTrack::stop() {
    // Cleared before anything can fail, so the owner sees the track as ended even when an error is
    // returned.
    playing_ = 0;
    if (!buffer_) {
        return E_FAIL;
    }
    HRESULT hr = buffer_->stop();
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    hr = buffer_->setCurrentPosition(0);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    if (decoder_) {
        hr = decoder_->rewind();
        if (FAILED(hr)) {
            VELLIS_LOG_FAILED(hr);
            return hr;
        }
    }
    // Comes after the decoder's rewind, so the blocks hold the start of the sound and the next
    // play begins at once.
    if (singleFill_ == 0) {
        hr = fillAllBlocks();
    }
    return hr;
}

void DSoundTrack::rewindToStart() {
    if (buffer_) {
        buffer_->setCurrentPosition(0);
    }
    paused_ = 0;
    if (singleFill_ == 0 && decoder_) {
        const HRESULT hr = decoder_->rewind();
        if (FAILED(hr)) {
            VELLIS_LOG_FAILED(hr);
        }
    }
}

void DSoundTrack::stopAndRewind() {
    if (buffer_) {
        buffer_->stop();
    }
    rewindToStart();
    // The blocks still hold the old sound; the next fill starts at the first one.
    nextBlock_ = 0;
}

void DSoundTrack::reset() {
    rewindToStart();
    // Cleared before the refill, so the count stands at 20 as after load and the end rule in
    // update works the same for a restart.
    fillCount_ = 0;
    if (singleFill_ == 0) {
        fillAllBlocks();
    }
}

HRESULT DSoundTrack::pause() {
    if (!buffer_) {
        return E_FAIL;
    }
    const HRESULT hr = buffer_->stop();
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    // playing_ stays 1, so the pause is not taken for the end of the sound.
    paused_ = 1;
    return S_OK;
}

HRESULT DSoundTrack::resume() {
    if (paused_ == 0) {
        return S_OK;
    }
    if (!buffer_) {
        return E_FAIL;
    }
    const HRESULT hr = buffer_->play(true);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    // Cleared only once the buffer plays, so a failed resume can be tried again.
    paused_ = 0;
    return S_OK;
}

HRESULT DSoundTrack::setVolume(int32_t volume) {
    // Repeating the volume already requested does not reach the buffer, so a muted track stays
    // muted until play. Without a buffer the value is only stored, and play applies it.
    const bool changed = volume != requestedVolume_;
    requestedVolume_ = std::clamp(volume, -10000, 0);
    if (changed && buffer_) {
        appliedVolume_ = requestedVolume_;
        const HRESULT hr = buffer_->setVolume(appliedVolume_);
        if (FAILED(hr)) {
            VELLIS_LOG_FAILED(hr);
            return hr;
        }
    }
    return S_OK;
}

/*
 * Keeps the loaded sounds in a list and lends out pointers to them, so a sound is loaded once and
 * then found again by name. init must come first, because loading hands device_ to the new track.
 * getPlayTrack and getTrack search the list and fall back on loadNew; getPlayTrack also checks and
 * records start frames in lastStartFrames_, which getTrack leaves alone. A lent pointer is good
 * only until the track is deleted, and deleteTracks calls onTrackDelete_ first so that a borrower
 * can let go.
 */
#include "Src/sound_input/dsound_manager.h"

#include <string>

#include "Src/core/frame_counter.h"
#include "shared/debug_info.h"

using platform::audio::AudioDevice;
namespace caps = platform::audio::caps_flags;

namespace {

// Shared by all managers and read only in init, so a factory set later does not change a device
// already open.
DSoundManager::DeviceFactory deviceFactory = nullptr;

}  // namespace

// Gives 0 while there is no frame counter, which isRestartAllowed treats as an early frame and
// lets every start through.
uint32_t soundFrameNumber() { return frameCounter != nullptr ? frameCounter->frameNumber : 0u; }

void DSoundManager::setDeviceFactory(DeviceFactory factory) { deviceFactory = factory; }

DSoundManager::~DSoundManager() {
    // The tracks go before the device, because each track's destructor still stops a buffer that
    // this device created.
    tracks_.clear();
    device_.reset();
}

HRESULT DSoundManager::init() {
    device_ = deviceFactory != nullptr ? deviceFactory() : AudioDevice::open();
    if (!device_) {
        // Without any device every later call still has one to talk to.
        device_ = AudioDevice::createNull();
    }
    // On failure the error is returned but device_ stays set.
    const HRESULT hr = logCaps();
    if (FAILED(hr)) {
        writeDebugLine(kBanner79);
        writeDebugLine("DirectSound のデバイス情報取得に失敗しました。");
        writeDebugLine("");
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    return S_OK;
}

HRESULT DSoundManager::logCaps() {
    writeDebugLine(kBanner79);
    writeDebugLine("サウンドボードの能力を調査中");
    writeDebugLine("");
    const HRESULT hr = device_->getCaps(&caps_);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    struct FlagLine {
        uint32_t flag;
        const char* set;
        const char* clear;
    };
    static constexpr FlagLine lines[] = {
        {caps::kCertified, "Device is certified", "Device is NOT certified"},
        {caps::kContinuousRate, "Continuous rate", "NOT continuous rate"},
        {caps::kEmulDriver, "No DirectSound driver", "DirectSound driver found"},
        {caps::kPrimary16Bit, "Primary 16bit supported", "Primary 16bit NOT supported"},
        {caps::kPrimary8Bit, "Primary 8bit supported", "Primary 8bit NOT supported"},
        {caps::kPrimaryMono, "Primary Mono supported", "Primary Mono NOT supported"},
        {caps::kPrimaryStereo, "Primary Stereo supported", "Primary Stereo NOT supported"},
    };
    for (const FlagLine& line : lines) {
        writeDebugLine((caps_.flags & line.flag) != 0 ? line.set : line.clear);
    }
    auto number = [](const char* label, uint32_t value) {
        writeDebugLine(std::string(label) + " " + std::to_string(value));
    };
    number("Max Secondary Buffer Sample Rate : ", caps_.maxSecondarySampleRate);
    number("Min Secondary Buffer Sample Rate : ", caps_.minSecondarySampleRate);
    number("Max H/W Mixing All Buffer : ", caps_.maxHwMixingAllBuffers);
    number("Max H/W Mixing Static Buffers : ", caps_.maxHwMixingStaticBuffers);
    writeDebugLine("Sound Memory :  " + std::to_string(caps_.freeHwMemBytes) + " / " +
                   std::to_string(caps_.totalHwMemBytes));
    writeDebugLine("");
    return S_OK;
}

int DSoundManager::isRestartAllowed(const std::string& name) {
    return isRestartAllowed(NameId::intern(name));
}

// With a last start at frame 100, frame 104 is refused (100 + 4 < 104 is false) and frame 105 is
// allowed. The check records nothing; getPlayTrack stores the frame once it has a track.
int DSoundManager::isRestartAllowed(NameId name) {
    const uint32_t frame = soundFrameNumber();
    if (frame <= 2) {
        return 1;
    }
    const auto it = lastStartFrames_.find(name);
    // A name never started may start at once.
    return it == lastStartFrames_.end() || it->second + 4 < frame ? 1 : 0;
}

DSoundTrack* DSoundManager::loadNew(const std::string& name, SoundTypeCode type) {
    auto track = std::make_unique<DSoundTrack>();
    const HRESULT hr = track->load(device_.get(), name, type);
    if (FAILED(hr)) {
        // Not cached: the next start of the name tries again.
        VELLIS_LOG_FAILED(hr);
        return nullptr;
    }
    // The new track starts with one use, so getTrack must not count again after loading.
    track->addUseCount();
    tracks_.push_back(std::move(track));
    return tracks_.back().get();
}

DSoundTrack* DSoundManager::getPlayTrack(const std::string& name, SoundTypeCode type) {
    const NameId id = NameId::intern(name);
    // Checked before the search, so a refused start leaves a track that is still sounding
    // untouched.
    if (isRestartAllowed(id) == 0) {
        return nullptr;
    }
    for (const auto& track : tracks_) {
        if (track->hasNameId(id)) {
            // Rewinds and refills but does not start the buffer; the caller still has to call
            // play. The track keeps the decoder of its first load, so `type` matters only for a
            // name not yet loaded.
            track->reset();
            lastStartFrames_[id] = soundFrameNumber();
            return track.get();
        }
    }
    DSoundTrack* track = loadNew(name, type);
    // A failed load records no start frame, so the name can be tried again in the very next frame.
    if (track != nullptr) {
        lastStartFrames_[id] = soundFrameNumber();
    }
    return track;
}

DSoundTrack* DSoundManager::getTrack(const std::string& name, SoundTypeCode type) {
    const NameId id = NameId::intern(name);
    for (const auto& track : tracks_) {
        if (track->hasNameId(id)) {
            track->addUseCount();
            return track.get();
        }
    }
    return loadNew(name, type);
}

// Sets no name and adds no use; releaseUnusedTracks passes over it because it is unnamed.
DSoundTrack* DSoundManager::createStreamTrack(SoundTypeCode type) {
    auto track = std::make_unique<DSoundTrack>();
    if (FAILED(track->create(type, device_.get()))) {
        return nullptr;
    }
    tracks_.push_back(std::move(track));
    return tracks_.back().get();
}

template <class Pred>
void DSoundManager::deleteTracks(Pred pred) {
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        if (pred(**it)) {
            if (onTrackDelete_) {
                // Called while the track is still alive; the erase below destroys it, and its
                // destructor stops the buffer.
                onTrackDelete_(it->get());
            }
            it = tracks_.erase(it);
        } else {
            ++it;
        }
    }
}

void DSoundManager::clearBgm() {
    // The voice stream track stays: its length is that of the last voice.
    deleteTracks([](const DSoundTrack& t) { return t.lengthMs_ > 10000 && t.isStream_ == 0; });
}

void DSoundManager::releaseUnusedTracks() {
    // The name test spares the stream track, whose use count is not raised when it is created.
    deleteTracks([](const DSoundTrack& t) {
        return t.getUseCount() == 0 && t.getNameId() != NameId();
    });
}

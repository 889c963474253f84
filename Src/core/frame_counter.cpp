/*
 * Turns one wrapping millisecond clock into frame counts, fps values, waits and section timings.
 * tick() advances the counters once per presented frame and closes a second or a profiler window
 * when its time has run out; each closed second can add to fpsRecord or use up an entry of
 * fpsPlayback. waitFrame() holds the frame back and stores the end of the wait in lastFrameTime,
 * from which the next wait measures. updateFpsMode() measures between its own calls and sets the
 * fpsMode that picks the next frame time. beginLoop() must run before the loop so that these start
 * times agree.
 */
#include "Src/core/frame_counter.h"

#include "platform/os/clock.h"

FrameCounter* frameCounter = nullptr;

namespace {

const FrameClockEnvironment defaultEnvironment;

uint32_t now() { return platform::os::tickCountMs(); }

}  // namespace

FrameCounter::FrameCounter() : env_(&defaultEnvironment) {
    secondStart = now();
    playStart = secondStart;
    // The monotonic clock already has 1 ms resolution for the whole run;
    // there is no timer resolution to raise or restore.
}

FrameCounter::~FrameCounter() = default;

// env_ is never null, so the other methods call through it unchecked.
void FrameCounter::setEnvironment(const FrameClockEnvironment* environment) {
    env_ = environment != nullptr ? environment : &defaultEnvironment;
}

void FrameCounter::beginLoop(uint32_t startedMsAgo) {
    // May wrap below zero just after the clock starts; the unsigned differences taken later still
    // come out right.
    const uint32_t t = now() - startedMsAgo;
    secondStart = t;
    profileWindowStart = t;
    lastTickTime = t;
    lastFrameTime = t;
    lastModeTime = t;
    framesThisSecond = 0;
    frameNumber = 0;
    sceneFirstStepTaken = false;
    stagePlayFrame = 0;
    fpsRecord.clear();
}

void FrameCounter::tick() {
    const uint32_t t = now();

    // A late tick counts as one drop however long the gap: 19 ms and 200 ms both add 1. Playback
    // and pauses are left out.
    if (t - lastTickTime > kDropThresholdMs && env_->replayExists() && env_->replayActive() &&
        !env_->replayPlayingBack() && !env_->gamePaused() && env_->playerMovementEnabled()) {
        ++droppedFrames;
        ++stageDroppedFrames;
    }
    lastTickTime = t;

    if (t - profileWindowStart >= 500) {
        for (auto& [name, counter] : sections_) {
            // A section not entered in this window keeps its previous average, and the test
            // prevents a division by zero.
            if (counter.count != 0) {
                counter.average =
                    static_cast<float>(counter.total) / static_cast<float>(counter.count);
                counter.total = 0;
                counter.count = 0;
            }
        }
        profileWindowStart = now();
    }

    if (t - secondStart < 1000) {
        ++framesThisSecond;
    } else {
        fps = static_cast<float>(framesThisSecond);
        // The tick that closes a second is counted as the first of the next one. A gap of several
        // seconds still closes only one.
        framesThisSecond = 1;
        secondStart = t;
        if (env_->replayExists() && env_->replayActive()) {
            if (!env_->replayPlayingBack()) {
                fpsRecord.push_back(static_cast<uint16_t>(static_cast<int32_t>(fps)));
            } else if (!fpsPlayback.empty()) {
                // Dropping one entry per second keeps the front of fpsPlayback at the value for
                // the second being shown.
                fpsPlayback.pop_front();
            }
        }
    }

    ++frameNumber;

    const bool paused = env_->gamePaused();
    if (env_->gameStateExists() && !paused) {
        ++playFrames;
        ++stagePlayFrames;
        if (!env_->cutinOrInterruptMode()) {
            ++activeFrames;
            if (env_->clickGroupsFree()) {
                ++freeFrames;
            }
        }
    }
    if (paused) {
        ++pausedFrames;
    }
}

uint32_t FrameCounter::frameTimeOfMode() const {
    switch (fpsMode) {
    case 30:
        return kFrameMs30;
    case 20:
        return kFrameMs20;
    default:
        // Three frames in a row take 16 + 17 + 17 = 50 ms, which is exactly 60 fps in whole
        // milliseconds.
        return frameNumber % 3 == 0 ? kFrameMs60Short : kFrameMs60Long;
    }
}

void FrameCounter::waitOutFrameTime() {
    const uint32_t frameMs = frameTimeOfMode();
    for (uint32_t elapsed = now() - lastFrameTime; elapsed < frameMs;
         elapsed = now() - lastFrameTime) {
        // Sleeping is coarse: only early in the frame, then poll.
        if (elapsed < 5) {
            platform::os::sleepMs(1);
        } else {
            platform::os::pollPause();
        }
    }
}

bool FrameCounter::devicePacingFails(const PacingSettings& pacing) {
    if (!pacing.swapIntervalAccepted) {
        return true;
    }
    if (deviceIntervalIgnored_) {
        return true;
    }
    // lastFrameTime is the end of the previous wait, so this is the previous
    // frame's work plus its present: under an honoured interval at least most
    // of a vertical-blank period.
    if (now() - lastFrameTime >= kUnpacedPresentMs) {
        // One slow enough frame restarts the count: two fast frames, one slow and two fast do not
        // latch, but three fast in a row do.
        unpacedFramesInARow_ = 0;
        return false;
    }
    if (++unpacedFramesInARow_ >= kUnpacedFramesToLatch) {
        deviceIntervalIgnored_ = true;
    }
    return true;
}

void FrameCounter::waitFrame(const PacingSettings& pacing) {
    if (pacing.vblankPolling) {
        // Waits for the clock to move on, so that two waits cannot end within the same
        // millisecond.
        while (now() == lastFrameTime) {
            platform::os::pollPause();
        }
        bool inVBlank = false;
        if (env_->queryRasterStatus(inVBlank)) {
            while (!inVBlank && env_->queryRasterStatus(inVBlank)) {
                platform::os::pollPause();
            }
        } else {
            // No vertical-blank signal: pace by the clock.
            waitOutFrameTime();
        }
    } else if (pacing.selfPaced || devicePacingFails(pacing)) {
        waitOutFrameTime();
    }
    // Taken after the wait, so the next difference covers work and present but not this wait.
    lastFrameTime = now();
}

void FrameCounter::updateFpsMode(const PacingSettings& pacing) {
    const uint32_t t = now();
    if (pacing.selfPaced && !pacing.vblankPolling) {
        fpsMode = 60;
    } else {
        fpsMode = t - lastModeTime < kSlowFrameMs ? 60 : 30;
    }
    lastModeTime = t;
}

PerformanceCounter& FrameCounter::counterFor(std::string_view section) {
    // Creates a zeroed counter for a new name, so even a query such as profileAverage() adds the
    // section and returns 0.
    return sections_[NameId::intern(section)];
}

void FrameCounter::profileBegin(std::string_view section) {
    PerformanceCounter& counter = counterFor(section);
    ++counter.count;
    counter.start = now();
}

// Needs an earlier profileBegin() of the same section, since the time is measured from its start.
uint32_t FrameCounter::profileEnd(std::string_view section) {
    PerformanceCounter& counter = counterFor(section);
    const uint32_t elapsed = now() - counter.start;
    counter.total += elapsed;
    if (elapsed > counter.maximum) {
        counter.maximum = elapsed;
    }
    return elapsed;
}

float FrameCounter::profileAverage(std::string_view section) { return counterFor(section).average; }

const PerformanceCounter& FrameCounter::section(std::string_view name) { return counterFor(name); }

bool FrameCounter::isReplaySkipFrame() const {
    if (!env_->replayExists() || !env_->replayPlayingBack()) {
        return false;
    }
    const int32_t speed = env_->replaySpeed();
    // At speed 4, frames 4 and 8 are drawn and 5, 6 and 7 skipped. Testing speed > 1 first keeps
    // zero out of the modulo.
    return speed > 1 && frameNumber % static_cast<uint32_t>(speed) != 0;
}

void FrameCounter::startPlayTimer() {
    playStart = now();
    playSecondsBefore = 0;
}

int32_t FrameCounter::getPlaySeconds() const {
    return static_cast<int32_t>((now() - playStart) / 1000) + playSecondsBefore;
}

int32_t FrameCounter::getAverageFps100() const {
    if (fpsRecord.empty()) {
        return 0;
    }
    uint64_t sum = 0;
    for (const uint16_t value : fpsRecord) {
        sum += value;
    }
    // Multiplying before dividing keeps two decimals: 60 and 59 give 11900 / 2 = 5950, meaning
    // 59.50 fps.
    return static_cast<int32_t>(sum * 100 / fpsRecord.size());
}

std::unique_ptr<uint8_t[]> FrameCounter::saveFpsHistory(size_t& length) const {
    length = fpsRecord.size() * 2;
    // An empty record still yields a one-byte buffer, with length 0.
    auto bytes = std::make_unique<uint8_t[]>(length == 0 ? 1 : length);
    size_t i = 0;
    for (const uint16_t value : fpsRecord) {
        bytes[i++] = static_cast<uint8_t>(value >> 8);
        bytes[i++] = static_cast<uint8_t>(value);
    }
    return bytes;
}

size_t FrameCounter::loadFpsHistory(const uint8_t* bytes, size_t length) {
    fpsPlayback.clear();
    const size_t count = bytes == nullptr ? 0 : length / 2;
    for (size_t i = 0; i < count; ++i) {
        // The bytes 0x01, 0x2C give 300, matching the order saveFpsHistory() writes.
        fpsPlayback.push_back(static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]));
    }
    return count;
}

uint16_t FrameCounter::getRecordedFps() const {
    return fpsPlayback.empty() ? 0 : fpsPlayback.front();
}

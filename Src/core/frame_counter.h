#pragma once
// FrameCounter: the engine's clock.
//
// One instance is ticked: the global `frameCounter`, created by the game
// initialisation and deleted by the orderly release. It counts presented
// frames and frames per second, chooses the pacing mode (60, 30 or 20 drawn
// frames per second) for the next frame, waits after each frame so that the
// game never runs faster than its mode, times named sections of the frame for
// the debug display, records the fps of every second into replays and plays
// them back, keeps a play timer and holds the frame counters that the game
// logic advances and resets and that documents read as system variables.
//
// Times are milliseconds of platform::os::tickCountMs() (32-bit, wrapping;
// every difference is taken in unsigned arithmetic). Main thread only.
// Scripts may construct further instances; only the global one is ticked.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string_view>

#include "Src/core/name_id.h"

// What the clock reads of the subsystems that sit above the core: the replay
// manager, the game state and the clickable manager. The defaults answer as if
// none of them existed; the executable installs the real answers.
class FrameClockEnvironment {
public:
    virtual ~FrameClockEnvironment() = default;

    // Replay manager: exists; recording or playing back (active); playing back;
    // the playback speed factor (frames are skipped when above 1).
    virtual bool replayExists() const { return false; }
    virtual bool replayActive() const { return false; }
    virtual bool replayPlayingBack() const { return false; }
    virtual int32_t replaySpeed() const { return 1; }

    // Game state: exists; paused; player movement enabled; cut-in mode or
    // interrupt-icon mode on.
    virtual bool gameStateExists() const { return false; }
    virtual bool gamePaused() const { return false; }
    virtual bool playerMovementEnabled() const { return true; }
    virtual bool cutinOrInterruptMode() const { return false; }

    // Clickable manager exists and none of the click groups 1, 2 and 3 is
    // disabled.
    virtual bool clickGroupsFree() const { return false; }

    // One raster-status query of the device (swap chain 0): false when the
    // query failed, else `inVBlank` tells whether the beam is in vertical blank.
    // The default has no vertical-blank signal to read and fails, so that the
    // wait paces by the clock instead.
    virtual bool queryRasterStatus(bool& inVBlank) const {
        inVBlank = false;
        return false;
    }
};

// One profiler section. Times in ms.
class PerformanceCounter {
public:
    virtual ~PerformanceCounter() = default;

    uint32_t start = 0;
    uint32_t total = 0;    // summed since the current window began
    uint32_t count = 0;    // calls since the current window began
    uint32_t maximum = 0;  // longest single call, never reset
    float average = 0.0f;  // ms per call over the last completed window
};

// How the frame wait paces frames (set by the settings dialog and by the
// game-configuration key "force60fps").
struct PacingSettings {
    bool selfPaced = false;      // the clock waits out each frame itself
    bool vblankPolling = false;  // ... by polling the raster for vertical blank
    // The display's swap interval of one vertical blank was asked for and
    // accepted. Without it a device-paced frame is paced by the clock.
    bool swapIntervalAccepted = true;
};

class FrameCounter {
public:
    // The pacing frame times of mode 60: 16 ms on frame numbers divisible by 3,
    // else 17 (50 ms per three frames).
    static constexpr uint32_t kFrameMs60Short = 16;
    static constexpr uint32_t kFrameMs60Long = 17;
    static constexpr uint32_t kFrameMs30 = 33;
    static constexpr uint32_t kFrameMs20 = 50;
    // A pacing decision after this many ms falls back to 30 fps.
    static constexpr uint32_t kSlowFrameMs = 26;
    // A device-paced frame that comes sooner than this after the previous one
    // shows the swap interval is not honoured (headless drivers, displays that
    // ignore it): that frame is paced by the clock, and after
    // kUnpacedFramesToLatch such frames in a row every later one is.
    static constexpr uint32_t kUnpacedPresentMs = 8;
    static constexpr uint32_t kUnpacedFramesToLatch = 3;
    // A tick this many ms or less after the previous one is not dropped.
    static constexpr uint32_t kDropThresholdMs = 18;
    // The initial value of the frames-since counters ("long ago").
    static constexpr uint32_t kFramesSinceIdle = 360000;

    FrameCounter();
    virtual ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    // The answers of the subsystems above the core; null restores the default.
    // The environment must outlive its use by this clock.
    void setEnvironment(const FrameClockEnvironment* environment);

    // Just before the message loop: restarts the second, the profiler window and
    // the tick and frame times, clears the frame numbers and the fps record.
    // Also sets lastModeTime, so the first pacing decision measures a frame.
    // `startedMsAgo` dates that restart back: the first frame then measures
    // as if the loop had waited that long before it, without the wait.
    void beginLoop(uint32_t startedMsAgo = 0);

    // Once per presented frame.
    void tick();
    // The wait after a frame, by the pacing settings. Whenever nothing else
    // would pace the frame (the swap interval refused or not honoured, or no
    // vertical-blank signal to poll) it waits out the mode's frame time, so the
    // game never runs faster than its mode.
    void waitFrame(const PacingSettings& pacing);
    // True once device-paced frames were seen to come too fast and the clock
    // paces them for the rest of the run.
    bool deviceIntervalIgnored() const { return deviceIntervalIgnored_; }
    // Chooses fpsMode for the next frame.
    void updateFpsMode(const PacingSettings& pacing);

    void profileBegin(std::string_view section);
    uint32_t profileEnd(std::string_view section);
    float profileAverage(std::string_view section);
    // The section's counter (created when missing); for the debug display.
    const PerformanceCounter& section(std::string_view name);

    // True while a replay plays back at speed n > 1 and frameNumber is not a
    // multiple of n: the renderer skips drawing and presenting.
    bool isReplaySkipFrame() const;

    void startPlayTimer();
    int32_t getPlaySeconds() const;

    int32_t getAverageFps100() const;
    // fpsRecord, two bytes per value, high byte first.
    std::unique_ptr<uint8_t[]> saveFpsHistory(size_t& length) const;
    // Replaces fpsPlayback by length / 2 big-endian values (an odd last byte is
    // ignored); returns the number of values.
    size_t loadFpsHistory(const uint8_t* bytes, size_t length);
    uint16_t getRecordedFps() const;

    // The counters that other subsystems advance, reset and read.
    uint32_t framesThisSecond = 0;
    uint32_t frameNumber = 0;
    uint32_t secondStart = 0;
    uint32_t profileWindowStart = 0;
    float fps = 1.0f;
    int32_t fpsMode = 60;
    uint32_t lastTickTime = 0;
    uint32_t lastFrameTime = 0;
    uint32_t lastModeTime = 0;
    std::deque<uint16_t> fpsRecord;
    std::deque<uint16_t> fpsPlayback;
    uint32_t genCounter = 0;
    uint32_t stageStartFrame = 0;
    uint32_t pausedFrames = 0;
    uint32_t sceneStartFrame = 0;
    // Whether the logic step that a scene's first frame skips has run. A
    // frame can hold several logic steps (30 and 20 fps), and only the first
    // of them is skipped, wherever the switch fell among them: a replay
    // watched later in a session then polls its first key where the
    // recording did.
    bool sceneFirstStepTaken = false;
    uint32_t ttcFrame = kFramesSinceIdle;
    uint32_t deathFrame = kFramesSinceIdle;
    uint32_t buzzFrame = kFramesSinceIdle;
    uint32_t eventFrame4 = kFramesSinceIdle;
    uint32_t eventFrame5 = kFramesSinceIdle;
    uint32_t stagePlayFrame = 0;
    uint32_t droppedFrames = 0;
    uint32_t stageDroppedFrames = 0;
    uint32_t playFrames = 0;
    uint32_t stagePlayFrames = 0;
    uint32_t activeFrames = 0;
    uint32_t freeFrames = 0;
    uint32_t playStart = 0;
    int32_t playSecondsBefore = 0;

private:
    PerformanceCounter& counterFor(std::string_view section);
    uint32_t frameTimeOfMode() const;
    // Waits until the mode's frame time has passed since lastFrameTime.
    void waitOutFrameTime();
    // Whether a device-paced frame must be paced by the clock; watches how
    // soon frames come.
    bool devicePacingFails(const PacingSettings& pacing);

    const FrameClockEnvironment* env_;
    bool deviceIntervalIgnored_ = false;
    uint32_t unpacedFramesInARow_ = 0;
    std::map<NameId, PerformanceCounter> sections_;
};

// The ticked clock; null before the game initialisation and after the release.
extern FrameCounter* frameCounter;

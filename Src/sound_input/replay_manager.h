#pragma once
// The replay manager: recording and playing back stages.
//
// Least implementation for the application shell until the replay subsystem
// is built: it never records or plays back, so the frame clock counts no
// dropped frames and the crash handlers have nothing to save.

#include <cstdint>

class NewReplayManager {
public:
    static constexpr uint32_t kModePlayback = 1;
    static constexpr uint32_t kModeRecordingFinished = 2;

    NewReplayManager() = default;
    virtual ~NewReplayManager() = default;

    void init() {}
    bool isActive() const { return recording_ || mode_ == kModePlayback; }
    bool isPlayingBack() const { return mode_ == kModePlayback; }

    // The crash handlers' sequence.
    void recordStage() {}
    void endReplay() {}
    int32_t findFreeSlot() const { return 0; }
    void commitReplay(int32_t slot) { (void)slot; }

    uint32_t mode_ = 0;
    bool recording_ = false;
    bool stageActive_ = false;
    int32_t speed_ = 1;
    // The slot the menus chose (-1: none) and the restart request.
    int32_t selectedSlot_ = -1;
    int32_t restart_ = 0;
};

extern NewReplayManager* replayManager;

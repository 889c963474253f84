#pragma once
// What the game state asks of subsystems that are built on top of it.
//
// The replay manager (sound, input and replays), the score data (scores and
// online services) and the frame clock install themselves here at start-up;
// until one does, the game state behaves as if that service were absent,
// exactly as the game does when such a manager was never created. Main thread
// only; the pointers are set before the first frame and cleared at shutdown.

#include <cstdint>

// The replay manager as the game state sees it.
class ReplayStateView {
public:
    virtual ~ReplayStateView() = default;
    // 0 record, 1 playback, 2 playback then record.
    virtual int32_t mode() const = 0;
    // The game flags belong to a played replay of another machine (from the
    // stage start that found it so until clearReplay): the second game-flag
    // table is in use, and endings are not recorded.
    virtual bool isActive() const = 0;
};

// The score data (score2.dat and the score tables) as the game state sees it.
class ScoreDataHooks {
public:
    virtual ~ScoreDataHooks() = default;
    // Writes score2.dat (called by the game state's shutdown outside practice
    // and replay playback).
    virtual int32_t writeScoreFile() = 0;
    // The name-entry screen changed a character of the temporary name.
    virtual void noteNameChanged() = 0;
};

struct GameStateServices {
    const ReplayStateView* replay = nullptr;  // null: no replay manager
    ScoreDataHooks* scoreData = nullptr;      // null: no score data
    // The frame clock's frame number; null reads 0.
    uint32_t (*frameNumber)() = nullptr;

    // Convenience reads with the "absent" answers.
    bool replayExists() const { return replay != nullptr; }
    bool replayPlaysBack() const { return replay != nullptr && replay->mode() == 1; }
    bool replayActive() const { return replay != nullptr && replay->isActive(); }
    uint32_t currentFrame() const { return frameNumber != nullptr ? frameNumber() : 0; }
};

extern GameStateServices gameStateServices;

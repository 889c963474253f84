#pragma once
// The score data over a real game state, frame counter and replay manager,
// with this test process's own user-data root.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Src/core/frame_counter.h"
#include "Src/progress/score_data_manager.h"
#include "Src/runtime/game_var_names.h"
#include "Src/sound_input/replay_manager.h"
#include "tests/runtime/game_state_fixture.h"

class ScoreDataTest : public GameStateTest {
protected:
    void SetUp() override {
        GameStateTest::SetUp();
        std::filesystem::create_directories(systemInfo->getBaseDir() + "UserData/data");
        startUp();
        frameCounter = new FrameCounter();
        replayManager = new NewReplayManager();
        scoreDataManager = new ScoreDataManager();
        gameStateServices.scoreData = scoreDataManager;
    }

    void TearDown() override {
        gameStateServices.scoreData = nullptr;
        releaseGameState();
        delete scoreDataManager;
        scoreDataManager = nullptr;
        delete replayManager;
        replayManager = nullptr;
        delete frameCounter;
        frameCounter = nullptr;
        GameStateTest::TearDown();
    }

    ScoreDataManager& scores() { return *scoreDataManager; }

    // A finished run that records: difficulty d, "vellistype" type, the score.
    void prepareRun(uint64_t score, int d = 0, int type = 1) {
        gameInfo->setVarById(game_var::difficulty, d);
        gameInfo->setVarById(game_var::vellisType, type);
        gameInfo->setVarById(game_var::continueNum, 0);
        gameInfo->setVarById(game_var::practiceMode, 0);
        gameInfo2->score_ = UInt128{score};
    }

    // Stage `stage` ended with stage flag `flag` after `frames` frames.
    void finishStage(int stage, int flag, uint64_t score, uint32_t frames = 600) {
        gameInfo->setVarById(game_var::stageNum, stage);
        gameInfo->setVarById(game_var::stageFlag, flag);
        gameInfo2->score_ = UInt128{score};
        frameCounter->stagePlayFrames = frames;
        scores().commitStageScore();
    }

    static uint64_t scoreOf(const ScoreRecord& r) {
        return r.words[ScoreRecord::kScore] |
               static_cast<uint64_t>(r.words[ScoreRecord::kScore + 1]) << 32;
    }
};

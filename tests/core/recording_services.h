/*
 * Stands in for the services the shell drives, so a test can check which calls were made and in
 * which order. Actions append a short fixed name to one shared list, and the const queries answer
 * from public fields the test sets beforehand. Those queries leave no trace in the list, so a test
 * sees their effect only through the actions that follow. Nothing is drawn, played or sent.
 */
#pragma once
// A ShellServices that records the order of the calls the shell makes.

#include <string>
#include <vector>

#include "Src/core/shell_services.h"

// The default answers describe a running game: object manager, sound, device and player exist,
// play is on, and no pause or scene switch is waiting. A test changes only the field it is about.
class RecordingServices : public ShellServices {
public:
    // Grows in call order and is not cleared here, so a test that checks one step clears it or
    // compares the whole list.
    std::vector<std::string> calls;
    bool objectManager = true;
    bool switchPending = false;
    bool sound = true;
    bool paused = false;
    bool inPlay = true;
    bool stageActive = true;
    bool player = true;
    bool d3d = true;
    std::optional<double> difficulty;

    void wakeNetworkClient() override { calls.push_back("wake"); }
    bool objectManagerExists() const override { return objectManager; }
    void clearEnemyQueryCache() override { calls.push_back("clearEnemyCache"); }
    void kickLoaders() override { calls.push_back("kick"); }
    // The one query that is recorded, because the moment of the test within a step matters as well
    // as its answer.
    bool sceneSwitchPending() override {
        calls.push_back("switchTest");
        return switchPending;
    }
    // Clears the pending flag, so a switch asked for once is carried out once and the next test
    // answers false.
    void switchScene() override {
        calls.push_back("switchScene");
        switchPending = false;
    }
    void applyPauseToggle() override { calls.push_back("pauseToggle"); }
    bool gamePaused() const override { return paused; }
    bool gameInPlay() const override { return inPlay; }
    bool replayStageActive() const override { return stageActive; }
    void countPlayFrame() override { calls.push_back("countPlayFrame"); }
    void decayPRate() override { calls.push_back("decayPRate"); }
    void stepSupporterFrame() override { calls.push_back("supporter"); }
    // A fixed point with two different coordinates, so swapped x and y would show. With player
    // false the answer is empty.
    std::optional<std::pair<float, float>> playerCentre() const override {
        if (!player) {
            return std::nullopt;
        }
        return std::make_pair(12.0f, 34.0f);
    }
    void updateInput() override { calls.push_back("input"); }
    void recordPlayerStepStart() override { calls.push_back("recordPlayer"); }
    void mouseStep() override { calls.push_back("mouse"); }
    void execBullet() override { calls.push_back("execBullet"); }
    void lightScriptCollection() override { calls.push_back("gc"); }
    void execCollision() override { calls.push_back("execCollision"); }
    void afterLogicStep() override { calls.push_back("afterStep"); }
    bool soundManagerExists() const override { return sound; }
    void updateSound() override { calls.push_back("sound"); }
    void render() override { calls.push_back("render"); }
    void present() override { calls.push_back("present"); }
    void updateWithoutDraw() override { calls.push_back("noDraw"); }
    void pauseAllSound() override { calls.push_back("pauseSound"); }
    void restartSound() override { calls.push_back("restartSound"); }
    bool direct3DExists() const override { return d3d; }
    void toggleWindowed() override { calls.push_back("toggleWindowed"); }
    void resetDevice() override { calls.push_back("resetDevice"); }
    void markMeshRedrawNeeded() override { calls.push_back("meshRedraw"); }
    void stopNetworkClient() override { calls.push_back("stopNetwork"); }
    std::optional<double> globalDifficulty() const override { return difficulty; }

    // Exact match on the whole name: "sound" does not count "pauseSound". An unknown name gives 0.
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& call : calls) {
            n += call == name ? 1 : 0;
        }
        return n;
    }
};

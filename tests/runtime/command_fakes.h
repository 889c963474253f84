/*
 * Puts one recording object behind the global command hooks, so that a command run by a test ends
 * in a log instead of a real subsystem. Building the object stores its address in commandTargets
 * and in the replay slot of gameStateServices; destroying it takes the address out again. In
 * between, code that goes through those hooks lands in the overrides, which append to the shared
 * call list in the order they are reached. The plain queries (money, volume, request queue, replay
 * mode) add nothing to the log and answer from public fields that the test may set beforehand.
 */
#pragma once
// Recording stand-ins for the subsystems that the `system`, `network` and
// money commands drive: every call is appended to one log as "control.call
// args", so a test states the exact sequence a word causes.

#include <string>
#include <vector>

#include "Src/runtime/command_targets.h"
#include "Src/runtime/game_state_services.h"
#include "shared/online/network_request_queue.h"

// A single object implements all the interfaces because separate fakes would lose the order of
// calls between subsystems. Keep one instance alive at a time: a second takes over the hooks, and
// the destructor of either clears them for both.
class RecordingTargets final : public ReplayControl,
                               public InputControl,
                               public ScoreDataControl,
                               public SoundControl,
                               public RenderControl,
                               public PartyControl,
                               public ScoreServerLink,
                               public ReplayStateView {
public:
    RecordingTargets() {
        commandTargets.replay = this;
        commandTargets.input = this;
        commandTargets.scores = this;
        commandTargets.sound = this;
        commandTargets.render = this;
        commandTargets.party = this;
        commandTargets.network = this;
        // Records the code and returns, so the caller goes on running after an exit request. The
        // code goes to its own list and not to calls, so its place among the other calls is not
        // visible.
        commandTargets.exitProcess = [](int code) { exitCodes().push_back(code); };
        gameStateServices.replay = this;
    }
    // Resets commandTargets as a whole, but of gameStateServices only the replay slot, because a
    // fixture may have set other members there, such as frameNumber. The exit codes are static and
    // would otherwise carry over into the next test.
    ~RecordingTargets() override {
        commandTargets = CommandTargets{};
        gameStateServices.replay = nullptr;
        exitCodes().clear();
    }

    // Static so that the exit lambda, which captures nothing, can reach the list without an
    // instance.
    static std::vector<int>& exitCodes() {
        static std::vector<int> codes;
        return codes;
    }

    // ReplayControl
    void setMode(int32_t mode) override { add("replay.setMode", mode); }
    void setSelectedSlot(int32_t slot) override { add("replay.setSelectedSlot", slot); }
    void setRestart(int32_t on) override { add("replay.setRestart", on); }
    void startReplay() override { add("replay.startReplay"); }
    void endReplay() override { add("replay.endReplay"); }
    // Reports success whatever the slot, as the other result-returning replay calls do with S_OK
    // or 0.
    HRESULT commitReplay(int32_t slot) override {
        add("replay.commitReplay", slot);
        return S_OK;
    }
    int32_t commitReplayAuto() override {
        add("replay.commitReplayAuto");
        return 0;
    }
    int32_t commitHiscoreReplay() override {
        add("replay.commitHiscoreReplay");
        return 0;
    }
    void loadAllReplay() override { add("replay.loadAllReplay"); }
    HRESULT selectReplay(int32_t slot) override {
        add("replay.selectReplay", slot);
        return S_OK;
    }
    int32_t clearReplay() override {
        add("replay.clearReplay");
        return 0;
    }
    int32_t removeReplay(int32_t slot) override {
        add("replay.removeReplay", slot);
        return 0;
    }

    // InputControl
    void setInputEnabled(int32_t on) override { add("input.setInputEnabled", on); }
    void resetReplay() override { add("input.resetReplay"); }
    void clearKeyState() override { add("input.clearKeyState"); }
    void saveKeyConfig() override { add("input.saveKeyConfig"); }
    void clearKeyConfig() override { add("input.clearKeyConfig"); }

    // ScoreDataControl
    void setHiscoreInfo() override { add("scores.setHiscoreInfo"); }
    void commitStageScore() override { add("scores.commitStageScore"); }
    void clearSidebar() override { add("scores.clearSidebar"); }
    void updateScore() override { add("scores.updateScore"); }
    int32_t writeScoreFile() override {
        add("scores.writeScoreFile");
        return 0;
    }
    void updateScoreName() override { add("scores.updateScoreName"); }
    // Joined by hand because add takes at most one number: the arguments 1, 2, 3 give
    // "scores.setOnlineReplay 1 2 3".
    void setOnlineReplay(int32_t a, int32_t b, int32_t c) override {
        add("scores.setOnlineReplay " + std::to_string(a) + " " + std::to_string(b) + " " +
            std::to_string(c));
    }
    void setOnlineReplayStage(int32_t stage) override { add("scores.setOnlineReplayStage", stage); }
    void requestOnlineReplay(int32_t a0, int32_t a1) override {
        add("scores.requestOnlineReplay " + std::to_string(a0) + " " + std::to_string(a1));
    }

    // SoundControl
    void pauseAll() override { add("sound.pauseAll"); }
    void restartSound() override { add("sound.restartSound"); }
    void vanishSound() override { add("sound.vanishSound"); }
    void clearBgm() override { add("sound.clearBgm"); }
    // The new level is counted from 3 and not from the previous level, so a delta of 1 gives 4
    // however often it is sent.
    int32_t addCategoryLevel(int32_t category, int32_t delta) override {
        add("sound.addCategoryLevel " + std::to_string(category) + " " + std::to_string(delta));
        soundLevel_ = 3 + delta;
        return soundLevel_;
    }
    // A made-up level table: 1000 hundredths of a decibel per level below 5.
    int32_t categoryVolume(int32_t /*category*/) const override { return (soundLevel_ - 5) * 1000; }
    // One level serves every category. The initial 3 makes categoryVolume return (3 - 5) * 1000 =
    // -2000; after a delta of 1 it returns -1000.
    int32_t soundLevel_ = 3;

    // RenderControl
    void setFogEnabled(int32_t on) override { add("render.setFogEnabled", on); }
    void setRenderTargetEnabled(int32_t index, int32_t on) override {
        add("render.setRenderTargetEnabled " + std::to_string(index) + " " + std::to_string(on));
    }
    void setFullDraw(int32_t on) override { add("render.setFullDraw", on); }
    void clearBumpModes() override { add("render.clearBumpModes"); }
    void removeVisibleMeshes() override { add("render.removeVisibleMeshes"); }
    void destroyAllMeshes() override { add("render.destroyAllMeshes"); }

    // PartyControl
    UInt128 money() const override { return money_; }
    // The log entry carries no amount; a test reads the amount from money_, which money() also
    // returns from then on.
    void setMoneyValue(const UInt128& money) override {
        money_ = money;
        add("party.setMoneyValue");
    }

    // ScoreServerLink
    NetworkRequestQueue* requestQueue() override { return hasClient_ ? &queue_ : nullptr; }

    // ReplayStateView
    int32_t mode() const override { return replayMode_; }
    bool isActive() const override { return false; }

    std::vector<std::string> calls;
    UInt128 money_;
    NetworkRequestQueue queue_;
    // Set to false to make requestQueue return null; queue_ itself keeps its contents.
    bool hasClient_ = true;
    // Only the test changes this: setMode logs its argument but does not store it, so mode() keeps
    // its answer.
    int32_t replayMode_ = 0;

private:
    void add(std::string call) { calls.push_back(std::move(call)); }
    void add(const std::string& call, int32_t value) {
        calls.push_back(call + " " + std::to_string(value));
    }
};

#pragma once
// The game's answers to the application shell: every call the shell makes
// into the subsystems above the core, wired to their managers. Read in the
// order the program runs them:
//   game_startup.cpp       the program's run, start-up and the game
//                          initialisation's steps (managers made in order)
//   game_frame.cpp         the frame: logic step, sound, drawing, input
//   game_scene_switch.cpp  what each manager clears when the scene changes
//   game_release.cpp       the release steps, each manager undone in order
// game_managers.* holds the joins a manager's creation and release share.

#include "Src/core/shell_services.h"
#include "Src/game/game_hosts.h"
#include "Src/game/mouse_step.h"

// Not final: the whole-game tests and benchmarks derive from it to watch
// each frame of the real game run in their own process.
class GameServices : public ShellServices {
public:
    GameServices();

    // Start-up.
    void registerSystemVariables() override;
    void createGameState() override;
    void createScoreData() override;
    void initGameState() override;
    void loadScoreData() override;
    void createScriptManager() override;
    void createArchiveManager() override;
    void createDocumentLoaders() override;
    void readGameConfiguration() override;
    void packLooseFolders() override;
    HRESULT initGame(bool colour16, bool verticalSync) override;

    // Score-server client.
    void createNetworkManager() override;
    bool networkManagerExists() const override;
    bool networkConnected() const override;
    void setNetworkConnected(bool connected) override;
    void startNetworkClient(const std::string& host, uint16_t port) override;
    void updateScoreName() override;
    void queueNetworkRequest(int32_t code) override;
    void wakeNetworkClient() override;
    void awaitNetworkClient(uint32_t guardMs) override;
    std::optional<int32_t> networkClientState() const override;
    bool newerVersionAvailable() const override;
    int32_t downloadPatch() override;
    void stopNetworkClient() override;

    // Direct3D object.
    HRESULT initDirect3D() override;
    bool direct3DExists() const override;
    bool direct3DWindowed() const override;
    void toggleWindowed() override;
    void resetDevice() override;
    std::vector<DisplayModeEntry> displayModes(bool fullScreen) const override;

    // The frame.
    bool frameDevicesReady() const override;
    bool objectManagerExists() const override;
    void clearEnemyQueryCache() override;
    void kickLoaders() override;
    bool sceneSwitchPending() override;
    void switchScene() override;
    void execBullet() override;
    void execCollision() override;
    void afterLogicStep() override;
    void mouseStep() override;
    void markMeshRedrawNeeded() override;
    void applyPauseToggle() override;
    bool gameStateExists() const override;
    bool gamePaused() const override;
    bool playerMovementEnabled() const override;
    bool cutinOrInterruptMode() const override;
    bool gameInPlay() const override;
    bool replayStageActive() const override;
    void countPlayFrame() override;
    void decayPRate() override;
    void stepSupporterFrame() override;
    std::optional<std::pair<float, float>> playerCentre() const override;
    void recordPlayerStepStart() override;
    std::optional<double> globalDifficulty() const override;
    void dumpGameVariables() override;
    void lightScriptCollection() override;
    bool soundManagerExists() const override;
    void updateSound() override;
    void render() override;
    void present() override;
    void updateWithoutDraw() override;
    void updateInput() override;

    // Window procedure.
    void pauseAllSound() override;
    void restartSound() override;

    // Release and crash report.
    void saveRunningReplay(bool afterCrash) override;

    // Frame clock environment.
    bool replayExists() const override;
    bool replayActive() const override;
    bool replayPlayingBack() const override;
    int32_t replaySpeed() const override;

private:
    void wireSceneSwitch();

    // Scenes whose document has been activated since the launch.
    int32_t scenesActivated_ = 0;
    // One mouse step for the life of the game: it keeps its script handle.
    GameMouseStepHost mouseHost_;
    MouseStep mouseStep_{mouseHost_};
};

// The game program: installs `services`, runs the game to its end and closes
// the video. Answers the exit code; when threadsKeptAlive() the caller must
// end the process at once, without running static destructors.
int runGameProgram(GameServices& services);

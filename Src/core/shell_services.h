#pragma once
// ShellServices: everything the application shell calls in the subsystems
// above the core (documents, objects, game state, rendering, sprites, sound,
// input, replays, scripts, scores, network).
//
// The core owns this interface and the subsystems implement it: the link
// graph runs one way, so the shell never names a later subsystem's class.
// The executable installs one object (`installShellServices`) before start-up.
// Every operation has a default that acts as if the manager behind it did
// not exist, except `objectManagerExists`, which answers true so that the
// logic steps, the drawing and the frame clock run before the object model is
// wired. Main thread only, unless an operation says otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Src/core/frame_counter.h"
#include "base/hresult.h"

// One entry of the renderer's full-screen mode list or window-size list.
struct DisplayModeEntry {
    std::string caption;
    int32_t width = 0;
    int32_t height = 0;
};

class ShellServices : public FrameClockEnvironment {
public:
    ~ShellServices() override = default;

    // ---- Start-up: the global objects, in the order start-up calls them ----
    // System-variable registry.
    virtual void registerSystemVariables() {}
    // `GameInfo` and `GameInfo2` are created.
    virtual void createGameState() {}
    // `ScoreDataManager` is created.
    virtual void createScoreData() {}
    // `GameInfo::init` and `GameInfo::reset`; the global script variable
    // "difficulty" = SystemInfo's difficulty; `GameInfo2` in its start-of-play
    // state (start values, the four digit updates, reset).
    virtual void initGameState() {}
    // `ScoreDataManager::readScoreFile` then `ScoreDataManager::loadCache`.
    virtual void loadScoreData() {}
    // `XtalManager` is created and initialised.
    virtual void createScriptManager() {}
    // `ArchiveManager` is created (starts its preload worker).
    virtual void createArchiveManager() {}
    // `XMLManagerManager` is created (starts its two loaders).
    virtual void createDocumentLoaders() {}
    // "init.xml" is parsed at once on this thread; it fills SystemInfo and
    // queues the first scene's document on the standby loader.
    virtual void readGameConfiguration() {}
    // The optional packing of loose folders into archives.
    virtual void packLooseFolders() {}
    // The game initialisation (pools, device, input, replays, sound, the
    // managers, database, script interface, render state, font, targets);
    // negative when it failed. Creates the global `frameCounter`.
    virtual HRESULT initGame(bool colour16, bool verticalSync) {
        (void)colour16;
        (void)verticalSync;
        return S_OK;
    }

    // ---- Score-server client (`NetworkManager`, `WindowsSocket`) ----
    virtual void createNetworkManager() {}
    virtual bool networkManagerExists() const { return false; }
    virtual bool networkConnected() const { return false; }
    virtual void setNetworkConnected(bool connected) { (void)connected; }
    virtual void startNetworkClient(const std::string& host, uint16_t port) {
        (void)host;
        (void)port;
    }
    virtual void updateScoreName() {}
    // Queues a request with all eight further arguments 0.
    virtual void queueNetworkRequest(int32_t code) { (void)code; }
    virtual void wakeNetworkClient() {}
    // Waits in real time, at most guardMs per batch of requests, until the
    // client answered or failed what it was woken for (the hand-driven clock).
    virtual void awaitNetworkClient(uint32_t guardMs) { (void)guardMs; }
    // The client's state (0 to 18), nothing while there is no client.
    virtual std::optional<int32_t> networkClientState() const { return std::nullopt; }
    virtual bool newerVersionAvailable() const { return false; }
    // Offers and downloads the patch; above 0 when it was started.
    virtual int32_t downloadPatch() { return 0; }
    // Shutdown: quit flag, work event reset, quit event set, then the bounded
    // join of the client thread before anything it uses is deleted.
    virtual void stopNetworkClient() {}

    // ---- Direct3D object ----
    virtual HRESULT initDirect3D() { return S_OK; }
    virtual bool direct3DExists() const { return false; }
    virtual bool direct3DWindowed() const { return true; }
    virtual void toggleWindowed() {}
    virtual void resetDevice() {}
    // The full-screen modes (fullScreen true) or the window sizes, in order.
    virtual std::vector<DisplayModeEntry> displayModes(bool fullScreen) const {
        (void)fullScreen;
        return {};
    }

    // ---- The frame ----
    // The Direct3D object, its device and the input manager all exist.
    virtual bool frameDevicesReady() const { return true; }
    virtual bool objectManagerExists() const { return true; }
    virtual void clearEnemyQueryCache() {}
    // `VirtualXMLManager::kick` on loader 0, then loader 1.
    virtual void kickLoaders() {}
    // The scene-switch test on the standby loader (sets and returns its
    // switch-pending flag).
    virtual bool sceneSwitchPending() { return false; }
    virtual void switchScene() {}
    // Game state in `stepGameClock`: pause toggle request (clears it and
    // inverts the pause flag), in play, replay stage active.
    virtual void applyPauseToggle() {}
    virtual bool gameInPlay() const { return false; }
    virtual bool replayStageActive() const { return false; }
    virtual void countPlayFrame() {}
    virtual void decayPRate() {}
    // When `GameInfo::getSpFlag` is 0, `GameInfo::incSpFrame`.
    virtual void stepSupporterFrame() {}
    // The player object's centre, nothing when there is no player.
    virtual std::optional<std::pair<float, float>> playerCentre() const { return std::nullopt; }
    virtual void updateInput() {}
    // Keeps the player's centre at the start of this logic step: objects
    // that follow the player move by how far it goes from there.
    virtual void recordPlayerStepStart() {}
    virtual void mouseStep() {}
    virtual void execBullet() {}
    virtual void lightScriptCollection() {}
    virtual void execCollision() {}
    // After the collision pass of every logic step (the per-step trace).
    virtual void afterLogicStep() {}
    virtual bool soundManagerExists() const { return false; }
    // `DSoundObjectManager::update` then `DSoundObjectManager::sweep`.
    virtual void updateSound() {}
    virtual void render() {}
    // Presentation with the frame wait and `FrameCounter::tick`.
    virtual void present() {}
    virtual void updateWithoutDraw() {}

    // ---- Window procedure ----
    virtual void pauseAllSound() {}
    virtual void restartSound() {}
    virtual void markMeshRedrawNeeded() {}

    // ---- Release and crash report ----
    // The global script variable "difficulty", nothing without a game state.
    virtual std::optional<double> globalDifficulty() const { return std::nullopt; }
    // `GameInfo::dumpVars` into the crash log (when the game state exists).
    virtual void dumpGameVariables() {}
    // The replay being recorded is saved into a free slot. `afterCrash`
    // selects the crash handler's sequence (stage recorded first, mode 2 back
    // to 0) over the invalid-parameter handler's (`endReplay`).
    virtual void saveRunningReplay(bool afterCrash) { (void)afterCrash; }
};

// The installed services (a do-nothing default until one is installed).
ShellServices& shellServices();
// Installs the executable's services; null restores the default. The object
// must outlive the run.
void installShellServices(ShellServices* services);

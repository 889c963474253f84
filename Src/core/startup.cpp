#include "Src/core/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/core/crash_report.h"
#include "Src/core/fatal.h"
#include "Src/core/frame_step.h"
#include "Src/core/release_order.h"
#include "Src/core/settings_dialog.h"
#include "Src/core/shell_services.h"
#include "Src/core/static_names.h"
#include "Src/core/window_proc.h"
#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/file_system.h"
#include "platform/os/process_prep.h"
#include "platform/os/single_instance.h"
#include "platform/os/stop_signals.h"
#include "platform/ui/cursor.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_pump.h"
#include "platform/ui/window.h"
#include "shared/debug_info.h"
#include "shared/online/patch_download.h"
#include "shared/user_file.h"


namespace {

std::unique_ptr<platform::os::SingleInstanceLock> instanceLock;

// When beginNetworkStart woke the client it started; empty when no start
// awaits its second half.
std::optional<uint32_t> networkWokenAt;
// The pause between the first two wakes of a network start, in milliseconds.
constexpr uint32_t kNetworkSettleMs = 100;
// How long the orderly end after a stop request may take: the frame that
// runs (its scripts and patterns stop at once), then the release, which
// waits up to 15 s for a document loader.
constexpr std::chrono::milliseconds kStopBound{30000};
// How long before the first frame the frame clock starts when connected.
constexpr uint32_t kConnectedLoopStartMs = 1000;

// Client states in which a request awaits its reply.
bool isPendingState(int32_t state) { return (state >= 7 && state <= 9) || (state >= 11 && state <= 18); }

Rect toRect(const platform::ui::ScreenRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The main window's outer rectangle for the stored window size.
platform::ui::ScreenRect mainWindowBounds() {
    const Rect desktop = toRect(platform::ui::desktopRect());
    const Rect client =
        centredWindowRect(desktop, systemInfo->windowWidth_, systemInfo->windowHeight_);
    const platform::ui::ScreenRect adjusted = platform::ui::adjustWindowRect(toScreenRect(client));
    // The unadjusted corner with the adjusted size.
    return {client.left, client.top, client.left + adjusted.width(),
            client.top + adjusted.height()};
}

}  // namespace

// Temporary files of saves and replay commits whose process was killed
// between the write and the rename, and of patch downloads that never ended.
// Runs under the single-instance lock, so no other instance of the game is
// writing there.
void removeStaleUserTemporaries() {
    const std::string root = systemInfo->getBaseDir();
    for (const char* folder : {"UserData", "UserData/data", "UserData/savedata", "UserData/replay",
                               "UserData/oldreplay", "UserData/hiscorereplay"}) {
        for (const std::string& name : platform::os::removeStaleTemporaries(root + folder)) {
            writeDebugLine(std::string(kStaleTemporaryRemoved) + folder + "/" + name);
        }
    }
    // A replay commit writes the new file whole as "<name>.rpy.new", moves
    // every file of its slot ("replay<n>_*.rpy", one of the same name too)
    // to oldreplay, then renames the staged file into place. A staged file
    // is complete (it is written under a temporary name first) and the
    // newest of its slot: whatever the kill interrupted, the commit is
    // finished here, and no older file of the slot stays listed beside it.
    const std::string replays = root + "UserData/replay/";
    const std::string oldReplays = root + "UserData/oldreplay/";
    for (const std::string& name : platform::os::listDirectory(replays)) {
        if (!name.ends_with(".rpy.new") || !platform::os::regularFileStamp(replays + name)) {
            continue;
        }
        const std::string staged = replays + name;
        const std::string target = staged.substr(0, staged.size() - 4);
        const size_t underscore = name.find('_');
        const std::string slotPrefix = underscore == std::string::npos ? name : name.substr(0, underscore + 1);
        for (const std::string& older : platform::os::listDirectory(replays)) {
            if (older.starts_with(slotPrefix) && older.ends_with(".rpy") &&
                platform::os::regularFileStamp(replays + older)) {
                platform::os::createDirectories(oldReplays);
                platform::os::renameReplacing(replays + older, oldReplays + older);
            }
        }
        if (!platform::os::pathExists(target) && platform::os::renameFile(staged, target)) {
            writeDebugLine(std::string(kStagedReplayFinished) + "UserData/replay/" + name);
        } else if (std::remove(staged.c_str()) == 0) {
            writeDebugLine(std::string(kStaleTemporaryRemoved) + "UserData/replay/" + name);
        }
    }
    // Patch downloads that a kill or a stall interrupted.
    for (const std::string& name : removePartialDownloads(root + "UserData/patch")) {
        writeDebugLine(std::string(kStaleTemporaryRemoved) + "UserData/patch/" + name);
    }
}

namespace {

// The user-data folders must exist and take new files, or nothing the
// player does could be saved. Empty when they do, else why not.
std::string userDataFolderProblem() {
    const std::string root = platform::os::applicationDataDirectory() + "/NIVREX/";
    for (const char* folder : {"UserData", "UserData/data", "UserData/savedata"}) {
        const std::string path = root + folder;
        platform::os::createDirectories(path);
        if (!platform::os::isWritableDirectory(path)) {
            return path + ": " + (platform::os::isDirectory(path) ? "not writable" : "cannot be created");
        }
    }
    return {};
}

void createGlobalObjects() {
    ShellServices& services = shellServices();
    services.registerSystemVariables();

    systemInfo = new SystemInfo();
    systemInfo->readOsInfo();
    systemInfo->readMemoryStatus();
    systemInfo->startCpuClockMeasurement();
    // The root comes before gameconfig.dat so that the file is read from the
    // folder it is written to, and the log exists to report a broken file.
    systemInfo->resolveUserDataRoot();
    debugInfo = new DebugInfo(systemInfo->getBaseDir(), "debug.txt");
    debugInfo->writeLine("VellisEngine   : " + kEngineVersionText);
    removeStaleUserTemporaries();
    systemInfo->readGameConfig();
    systemInfo->setVersion();

    services.createGameState();
    services.createScoreData();
    services.initGameState();
    services.loadScoreData();
    services.createScriptManager();
    services.createArchiveManager();
    services.createDocumentLoaders();
    services.readGameConfiguration();

    debugInfo->writeLine("GameInstance  : " + systemInfo->getTitle());
    debugInfo->writeLine("ScriptVersion : " + systemInfo->getScriptVersion());
    debugInfo->writeLine("");
    systemInfo->writeMachineReport();
}

// Asks the connected client to say goodbye.
void disconnect(ShellServices& services) {
    services.queueNetworkRequest(6);
    services.wakeNetworkClient();
    services.setNetworkConnected(false);
}

bool createMainWindow() {
    const std::string title = systemInfo->getTitle() + " " + systemInfo->getVersionText();
    const platform::ui::ScreenRect bounds = mainWindowBounds();
    if (!platform::ui::createMainWindow(title, bounds, true)) {
        writeDebugLine("ウィンドウの作成に失敗しました");
        return false;
    }
    systemInfo->storeWindowRect(toRect(bounds));
    return true;
}

// Every way out after the global objects exist releases them in order.
// The log could not take its lines (a full disk): the player hears of it
// on standard error and in a message box, and the run counts as failed.
void reportFailedSaves() {
    const std::vector<std::string> lines = failedUserFileSaves();
    if (lines.empty()) {
        return;
    }
    std::string text = kSaveFailedText;
    for (const std::string& line : lines) {
        std::cerr << "Marovin: " << line << std::endl;
        text += "\r\n" + line;
    }
    platform::ui::showMessageBox(text, kSaveFailedCaption, platform::ui::MessageBoxButtons::Ok);
}

// The end of a run after the release: failed saves, then a log that could not
// be written, each told on standard error and in a box.
int reportLogFailure(int exitCode) {
    reportFailedSaves();
    if (debugInfo == nullptr || !debugInfo->failed()) {
        return exitCode;
    }
    const std::string text = std::string(kLogFailedText) + debugInfo->failure();
    std::cerr << "Marovin: " << text << std::endl;
    platform::ui::showMessageBox(text, kLogFailedCaption, platform::ui::MessageBoxButtons::Ok);
    return exitCode != 0 ? exitCode : EXIT_FAILURE;
}

int endOrderly(int exitCode) {
    platform::ui::showCursor(true);
    releaseAll();
    return reportLogFailure(exitCode);
}

}  // namespace

Rect centredWindowRect(const Rect& desktop, int32_t width, int32_t height) {
    Rect rect;
    rect.left = (desktop.right - width) / 2;
    rect.top = (desktop.bottom - height) / 2;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return rect;
}

std::string direct3DFailureText(HRESULT hr) {
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        return "Direct3D の初期化に失敗しました。\r\nビデオメモリが不足しています。";
    }
    return "Direct3D の初期化に失敗しました。\r\nビデオカードが DirectX9 "
           "に対応していない可能性があります。";
}

InstanceCheck checkSingleInstance(std::string* reason) {
    if (instanceLock != nullptr) {
        return InstanceCheck::ThisInstance;  // this process is the instance
    }
    const std::string appData = platform::os::applicationDataDirectory();
    if (appData.empty()) {
        if (reason != nullptr) {
            *reason = "no user-data folder: neither XDG_DATA_HOME nor HOME is an absolute path";
        }
        return InstanceCheck::Failed;
    }
    using Lock = platform::os::SingleInstanceLock;
    Lock::Outcome outcome = Lock::Outcome::Failed;
    instanceLock = Lock::acquire(appData + "/NIVREX/" + kInstanceName + ".lock", &outcome, reason);
    if (instanceLock != nullptr) {
        return InstanceCheck::ThisInstance;
    }
    return outcome == Lock::Outcome::Held ? InstanceCheck::AnotherInstance : InstanceCheck::Failed;
}

bool acquireSingleInstance() { return checkSingleInstance() != InstanceCheck::ThisInstance; }

void reportStartFailure(const std::string& reason) {
    const std::string text = "ユーザーデータフォルダを使用できません: " + reason;
    std::cerr << "Marovin: " << text << std::endl;
    // The log only when its folder exists already and takes it; the failure
    // is usually that the folder cannot be written.
    const std::string appData = platform::os::applicationDataDirectory();
    if (debugInfo == nullptr && !appData.empty() && platform::os::isDirectory(appData + "/NIVREX/UserData")) {
        if (const auto log = DebugInfo::openNamed(appData + "/NIVREX/", "debug.txt"); log && log->isOpen()) {
            log->writeLine(text);
        }
    }
    platform::ui::showMessageBox(text, kStartFailedCaption, platform::ui::MessageBoxButtons::Ok);
}

void reportFatalError(const std::string& reason) {
    std::cerr << "Marovin: " << reason << std::endl;
    platform::ui::showCursor(true);
    platform::ui::showMessageBox(reason, kFatalErrorCaption, platform::ui::MessageBoxButtons::Ok);
}

void releaseSingleInstance() { instanceLock.reset(); }

void beginNetworkStart() {
    ShellServices& services = shellServices();
    networkWokenAt.reset();
    if (!services.networkManagerExists()) {
        services.createNetworkManager();
    }
    if (systemInfo->online_ == 0 && services.networkConnected()) {
        disconnect(services);
    }
    if (systemInfo->online_ != 0 && !services.networkConnected()) {
        const ScoreServerAddress server = scoreServerAddress();
        services.startNetworkClient(server.host, server.port);
        services.updateScoreName();
        services.queueNetworkRequest(1);
        services.queueNetworkRequest(9);
        services.queueNetworkRequest(13);
        services.wakeNetworkClient();
        networkWokenAt = platform::os::tickCountMs();
    }
}

void finishNetworkStart() {
    if (!networkWokenAt) {
        return;
    }
    const uint32_t waited = platform::os::tickCountMs() - *networkWokenAt;
    networkWokenAt.reset();
    if (waited < kNetworkSettleMs) {
        platform::os::sleepMs(kNetworkSettleMs - waited);
    }
    ShellServices& services = shellServices();
    services.wakeNetworkClient();
    services.setNetworkConnected(true);
    for (int check = 0; check < 20; ++check) {
        const auto state = services.networkClientState();
        if (state && isPendingState(*state)) {
            platform::os::sleepMs(100);
        }
    }
}

void startNetwork() {
    beginNetworkStart();
    finishNetworkStart();
}

HRESULT initDirect3DObject() {
    const HRESULT hr = shellServices().initDirect3D();
    if (FAILED(hr)) {
        writeDebugLine(kDirect3DFailedLog);
        platform::ui::showMessageBox(direct3DFailureText(hr), kDirect3DFailedCaption,
                                     platform::ui::MessageBoxButtons::Ok);
    }
    return hr;
}

int runSettingsStep() {
    ShellServices& services = shellServices();
    if (systemInfo->showDialog_ != 0) {
        if (systemInfo->hasNoDialogFile()) {
            systemInfo->vsync_ = 1;
            systemInfo->scrollVertical_ = 1;
        } else if (!runSettingsDialog()) {
            return -1;
        }
    }
    if (systemInfo->online_ == 0 && services.networkConnected()) {
        disconnect(services);
    } else if (systemInfo->online_ != 0 && !services.networkConnected()) {
        startNetwork();
    }
    if (systemInfo->online_ != 0 && services.networkClientState() &&
        services.newerVersionAvailable()) {
        if (services.downloadPatch() > 0) {
            return -1;
        }
    }
    return 0;
}

void beginLoop() {
    ShellServices& services = shellServices();
    if (frameCounter != nullptr) {
        // Connected, the loop used to sleep a second here for the client's
        // replies; the client's thread needs no such pause, but the frame
        // clock still starts that second early, so the first frame paces
        // exactly as it did after the pause.
        frameCounter->beginLoop(services.networkConnected() ? kConnectedLoopStartMs : 0);
    }
    if (systemInfo->windowed_ == 0 && services.direct3DExists() && services.direct3DWindowed()) {
        services.toggleWindowed();
    }
}

int runMessageLoop() {
    platform::ui::WindowMessage message;
    for (;;) {
        if (platform::ui::peekMessage(message)) {
            if (message.kind == platform::ui::MessageKind::Quit) {
                return message.code;  // 0, or the code of a fatal end on a worker thread
            }
            mainWindowProc(message);
            continue;
        }
        if (const int result = idleStep(); result != 0) {
            return result;
        }
    }
}

int runGame() {
    recordMainThread();
    // SIGTERM and SIGINT end the game in order from any state (before SDL
    // starts, so that it leaves the two signals to us): the message pump
    // closes, running scripts and patterns stop, dialogs close. The
    // watchdog ends the process if that has not happened in time.
    platform::os::installStopSignals();
    platform::os::armStopWatchdog(kStopBound);
    std::string lockFailure;
    switch (checkSingleInstance(&lockFailure)) {
    case InstanceCheck::ThisInstance:
        break;
    case InstanceCheck::AnotherInstance:
        return 0;
    case InstanceCheck::Failed:
        reportStartFailure(lockFailure);
        return EXIT_FAILURE;
    }
    if (const std::string problem = userDataFolderProblem(); !problem.empty()) {
        reportStartFailure(problem);
        releaseSingleInstance();
        return EXIT_FAILURE;
    }

    // Process preparation. The runtime library of this platform has no
    // invalid-parameter notification to install into; invalidParameterHandler
    // serves the checks of our own code.
    platform::os::initComponentRuntime();
    platform::os::prepareFloatingPoint();
    platform::ui::initVideo();  // also asks the compositor to stand aside
    platform::os::recordWindowPlacements();
    platform::os::raiseTimerResolution();
    installCrashHandlers();
    setFatalNoticeHandler(&reportFatalError);
    setFatalReleaseHandler([] {
        platform::ui::showCursor(true);
        releaseAll();
        reportFailedSaves();  // the fatal path ends the process next
    });
    setReleaseLockHandler(&releaseSingleInstance);
    SystemInfo::cursorClipHook = [](const Rect* rect) {
        if (rect == nullptr) {
            platform::ui::clipCursor(nullptr);
            return;
        }
        const platform::ui::ScreenRect screen = toScreenRect(*rect);
        platform::ui::clipCursor(&screen);
    };

    createGlobalObjects();
    prepareCrashReport();  // the log and the user-data folder exist now
    beginNetworkStart();  // its waits run beside the window and device creation

    if (!createMainWindow()) {
        return endOrderly(EXIT_FAILURE);
    }
    if (FAILED(initDirect3DObject())) {
        return endOrderly(0);
    }
    finishNetworkStart();
    if (runSettingsStep() < 0) {
        return endOrderly(0);
    }

    const platform::ui::ScreenRect bounds = mainWindowBounds();
    platform::ui::setMainWindowBounds(bounds);
    platform::ui::showMainWindow();
    systemInfo->storeWindowRect(toRect(bounds));

    if (systemInfo->drawBg_ == 0) {
        systemInfo->quality_ = 0;
    }
    const bool colour16 = systemInfo->bitsPerPixel_ == 16;
    const bool verticalSync = systemInfo->vsync_ != 0;
    shellServices().packLooseFolders();
    platform::ui::showCursor(false);

    if (FAILED(shellServices().initGame(colour16, verticalSync))) {
        return endOrderly(0);
    }
    systemInfo->storeWindowRect(toRect(platform::ui::mainWindowRect()));
    if (systemInfo->windowed_ != 0 &&
        (systemInfo->windowWidth_ != 1024 || systemInfo->windowHeight_ != 576)) {
        shellServices().resetDevice();
    }

    beginLoop();
    const int exitCode = runMessageLoop();
    noticeKeptFatalReason();  // a document loader's fatal error closed the window
    // A user file that could not be read or saved (logged where it
    // happened) makes an otherwise orderly end a failing one.
    return reportLogFailure(exitCode != 0 ? exitCode : (userFileFailed() ? EXIT_FAILURE : 0));
}

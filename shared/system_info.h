#pragma once
// SystemInfo: the process-wide record of settings and machine facts.
//
// Created second at start-up, filled from the machine, from
// "UserData/data/gameconfig.dat", from the game-configuration document and
// from the settings dialog, read everywhere, and written back to
// gameconfig.dat at shutdown. Main thread only, except the read-only strings
// that the loader threads read after start-up.
//
// The user-data root: every user file lives at `baseDir_` + a path that
// begins with "UserData/". On this platform the root is always
// "<application-data folder>/NIVREX/" (the folder the game uses when its own
// folder is not writable), so the game folder itself is never written.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/system_report.h"

class DebugInfo;

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// gameconfig.dat: 27 little-endian signed 32-bit words, no header.
inline constexpr int kGameConfigWords = 27;
inline constexpr size_t kGameConfigBytes = kGameConfigWords * 4;
// What gameconfig.dat may hold: volumes from silence (-100 dB) to full
// (0 dB) in hundredths of a decibel; window and screen sizes in pixels.
inline constexpr int32_t kMinVolume = -10000;
inline constexpr int32_t kMaxVolume = 0;
inline constexpr int32_t kMaxScreenSize = 16384;

class SystemInfo {
public:
    SystemInfo();
    virtual ~SystemInfo();
    SystemInfo(const SystemInfo&) = delete;
    SystemInfo& operator=(const SystemInfo&) = delete;

    // Start-up fill, in this order (the root first, so that gameconfig.dat is
    // read from the same place it is written to).
    void readOsInfo();
    void measureCpuClock(uint32_t windowMs = 1000);
    // The same measurement on a thread of its own, so that its busy-wait
    // runs beside the rest of start-up instead of before it. A machine report
    // written before the value is in holds the log from the clock line on
    // (DebugInfo::holdLines); the measuring thread writes the rest of the
    // report and releases the held lines, so the log keeps its order.
    void startCpuClockMeasurement(uint32_t windowMs = 1000);
    // Ends a measurement started above (its rate is taken over the time
    // waited so far: a game closed within the window does not wait for the
    // rest of it) and waits for the report lines it writes; nothing when none
    // is running. The release calls it before its first line; the destructor
    // too.
    void finishCpuClockMeasurement();
    void readMemoryStatus();
    void resolveUserDataRoot();
    // Unreadable: something stands at the path that is not a readable file
    // (logged; the first save keeps it as gameconfig.dat.bad).
    enum class ConfigRead { Loaded, Missing, WrongSize, Unreadable };
    ConfigRead readGameConfig();
    void setVersion();

    // The machine report in the main log (see startCpuClockMeasurement).
    void writeMachineReport();
    // gameconfig.dat through a temporary file and a rename; false when it
    // could not be written (logged; the old file then stays as it was).
    bool writeGameConfig() const;

    std::array<int32_t, kGameConfigWords> encodeGameConfig() const;
    void decodeGameConfig(const std::array<int32_t, kGameConfigWords>& words);

    std::string getBaseDir() const { return baseDir_; }
    void setBaseDir(const std::string& dir) { baseDir_ = dir; }
    std::string getTitle() const { return title_; }
    std::string getScriptVersion() const { return scriptVersion_; }
    std::string getVersionText() const { return versionText_; }
    std::string gameConfigPath() const { return baseDir_ + "UserData/data/gameconfig.dat"; }

    void setClientWidth(int32_t width);
    void setClientHeight(int32_t height);
    void storeWindowRect(const Rect& rect) { windowRect_ = rect; }
    Rect getWindowRect() const { return windowRect_; }

    // Stores the clip mode and asks the window layer to apply it: windowed,
    // mode 1 clips the cursor to the window and any other mode releases it;
    // full screen clips to the client rectangle.
    void setCursorClip(int32_t mode);
    // Installed by the window layer: applies a clip rectangle (null = release).
    static inline std::function<void(const Rect*)> cursorClipHook;

    // The file whose presence skips the start-up settings dialog.
    std::string noDialogFilePath() const { return baseDir_ + "UserData/nodialog.txt"; }
    void createNoDialogFile() const;
    bool hasNoDialogFile() const;

    std::string title_ = "VellisEngine";
    std::string scriptVersion_;
    platform::os::OsVersion osVersion_;
    std::string osName_;
    std::string osVersionText_;
    std::string osBuildText_;
    std::string baseDir_;
    platform::os::MemoryStatus memoryStatus_;
    int32_t cpuMHz_ = 0;
    int32_t windowWidth_ = 1024;
    int32_t windowHeight_ = 576;
    int32_t clientWidth_ = 1024;
    int32_t clientHeight_ = 576;
    Rect clientRect_{0, 0, 1024, 576};
    Rect windowRect_{0, 0, 1024, 576};
    int32_t bitsPerPixel_ = 32;
    int32_t vsync_ = 1;
    int32_t showDialog_ = 0;
    int32_t scrollVertical_ = 1;
    int32_t windowed_ = 1;
    int32_t windowedAtStart_ = 1;
    int32_t collisionDisplay_ = 0;
    int32_t debugDisplay_ = 0;
    int32_t sysType_ = 0;
    int32_t useVertexBuffers_ = 1;
    int32_t replayEnable_ = 1;
    int32_t screenChange_ = 1;
    int32_t blurEnabled_ = 1;
    int32_t drawBg_ = 1;
    int32_t force60fps_ = 0;
    int32_t imgArchive_ = 0;
    int32_t noDamage_ = 0;
    int32_t flagDebug_ = 0;
    int32_t noGameOver_ = 0;
    int32_t allStage_ = 0;
    int32_t online_ = 1;
    int32_t readSkipEnable_ = 1;
    int32_t wideScreen_ = 1;
    int32_t forceNoPractice_ = 0;
    int32_t soundArchive_ = 0;
    int32_t vsyncMode_ = 0;
    int32_t prologueSkipEnable_ = 0;
    int32_t noCollection_ = 0;
    int32_t sharedDataEnabled_ = 0;  // publish the shared-data block (gml "shareddatamgr")
    int32_t quitRequested_ = 0;
    int32_t resetScriptVersion_ = 0;
    int32_t cursorClipDirty_ = 0;
    int32_t dontWaitFrame_ = 0;
    int32_t replaySlot_ = 0;
    int32_t bgmVolume_ = -500;
    int32_t seVolume_ = -500;
    int32_t voiceVolume_ = -500;
    int32_t maxContinue_ = 3;
    int32_t clickMode_ = 1;
    int32_t cursorClipMode_ = 0;
    int32_t reservedSetting27_ = 0;
    int32_t majorVersion_ = 1;
    int32_t minorVersion_ = 0;
    std::string versionText_ = "ver0.00";
    int32_t waitFrame_ = 0;
    int32_t quality_ = 3;
    int32_t reservedSetting15_ = 5;
    int32_t reservedSetting22_ = 1;
    int32_t rightCancelOff_ = 0;
    int32_t middleCancelOff_ = 1;
    int32_t difficulty_ = 0;
    int32_t blurPassesOff_ = 0;

private:
    // The report's lines from the CPU clock on.
    std::vector<std::string> machineReportTail() const;

    // The asynchronous CPU-clock measurement; the flags under the mutex.
    std::jthread cpuClockThread_;
    std::mutex cpuClockMutex_;
    bool cpuClockPending_ = false;     // measuring; cpuMHz_ not stored yet
    DebugInfo* reportHeldIn_ = nullptr;  // the log holding the report's tail
};

// The one instance; created by start-up and never deleted during the run.
extern SystemInfo* systemInfo;

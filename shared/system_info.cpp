/*
 * Fills the settings record from the machine and from gameconfig.dat, and writes the settings
 * back. baseDir_ has to be set before readGameConfig or writeGameConfig runs, because their path
 * is built on it. encodeGameConfig and decodeGameConfig share one word order, so a change to
 * either needs the matching change in the other. The CPU clock can be measured on its own thread;
 * cpuClockMutex_ then settles whether writeMachineReport or that thread writes the end of the
 * report.
 */
#include "shared/system_info.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "platform/os/file_system.h"
#include "shared/byte_order.h"
#include "shared/debug_info.h"
#include "shared/user_file.h"

SystemInfo* systemInfo = nullptr;

namespace {

int32_t flag(bool value) { return value ? 1 : 0; }

}  // namespace

SystemInfo::SystemInfo() = default;

// The destructor does not write gameconfig.dat: the orderly release writes it
// once, and a SystemInfo made by a test must not touch the user's file.
SystemInfo::~SystemInfo() { finishCpuClockMeasurement(); }

void SystemInfo::readOsInfo() {
    osVersion_ = platform::os::readOsVersion();
    osName_ = osVersion_.name;
    osVersionText_ = std::to_string(osVersion_.major) + "." + std::to_string(osVersion_.minor);
    // Only the low 16 bits of the build number are shown: 65537 would read as 1.
    osBuildText_ = std::to_string(osVersion_.build & 0xFFFF);
}

void SystemInfo::measureCpuClock(uint32_t windowMs) {
    cpuMHz_ = static_cast<int32_t>(platform::os::measureCpuMHz(windowMs));
}

void SystemInfo::startCpuClockMeasurement(uint32_t windowMs) {
    // An earlier thread must end first, or it could clear the pending flag that the next line sets
    // for the new one.
    finishCpuClockMeasurement();
    cpuClockPending_ = true;
    cpuClockThread_ = std::jthread([this, windowMs](std::stop_token stop) {
        // Measured without the lock, so that writeMachineReport does not wait for the whole
        // window.
        const auto mhz = static_cast<int32_t>(platform::os::measureCpuMHz(windowMs, stop));
        // The value, the pending flag and the held log change under one lock: a report either
        // finds the clock ready and writes its own tail, or leaves it to this thread. The tail
        // also reads memoryStatus_, so readMemoryStatus belongs before the report.
        std::lock_guard lock(cpuClockMutex_);
        cpuMHz_ = mhz;
        cpuClockPending_ = false;
        if (reportHeldIn_ != nullptr) {
            reportHeldIn_->releaseHeld(machineReportTail());
            reportHeldIn_ = nullptr;
        }
    });
}

// The mutex must not be held here, since the thread needs it to store its value before it can be
// joined. After the join the thread is no longer joinable, so a second call does nothing.
void SystemInfo::finishCpuClockMeasurement() {
    if (cpuClockThread_.joinable()) {
        cpuClockThread_.request_stop();
        cpuClockThread_.join();
    }
}

void SystemInfo::readMemoryStatus() { memoryStatus_ = platform::os::readMemoryStatus(); }

void SystemInfo::resolveUserDataRoot() {
    std::cout << platform::os::currentDirectory() << std::endl;
    baseDir_.clear();
    const std::string appData = platform::os::applicationDataDirectory();
    const std::string root = appData + "/NIVREX";
    // Creation failures are ignored: the log and the files then stay silent.
    platform::os::createDirectories(root + "/UserData/data");
    platform::os::createDirectory(root + "/UserData/savedata");
    baseDir_ = root + "/";
    std::cout << baseDir_ << std::endl;
}

std::array<int32_t, kGameConfigWords> SystemInfo::encodeGameConfig() const {
    return {bgmVolume_,
            seVolume_,
            voiceVolume_,
            maxContinue_,
            flag(windowedAtStart_ != 0),
            flag(bitsPerPixel_ != 32),
            flag(force60fps_ != 0),
            flag(drawBg_ == 0),
            flag(online_ == 0),
            flag(readSkipEnable_ != 0),
            flag(wideScreen_ != 0),
            flag(vsyncMode_ != 0),
            flag(prologueSkipEnable_ != 0),
            quality_,
            reservedSetting15_,
            clientWidth_,
            clientHeight_,
            windowWidth_,
            windowHeight_,
            clickMode_,
            cursorClipMode_,
            reservedSetting22_,
            rightCancelOff_,
            middleCancelOff_,
            difficulty_,
            blurPassesOff_,
            reservedSetting27_};
}

void SystemInfo::decodeGameConfig(const std::array<int32_t, kGameConfigWords>& w) {
    // Volumes are attenuations in hundredths of a decibel: silence to full.
    bgmVolume_ = std::clamp(w[0], kMinVolume, kMaxVolume);
    seVolume_ = std::clamp(w[1], kMinVolume, kMaxVolume);
    voiceVolume_ = std::clamp(w[2], kMinVolume, kMaxVolume);
    maxContinue_ = w[3];
    windowed_ = windowedAtStart_ = flag(w[4] != 0);
    // words 6 (colour depth) and 8 (background) are written but not read back
    force60fps_ = flag(w[6] != 0);
    // The word numbers in the comment above count from one: the skipped words are w[5] and w[7],
    // and this one is w[8].
    online_ = flag(w[8] == 0);
    readSkipEnable_ = flag(w[9] != 0);
    wideScreen_ = flag(w[10] != 0);
    vsyncMode_ = flag(w[11] != 0);
    prologueSkipEnable_ = flag(w[12] != 0);
    // An out-of-range quality leaves the current value, where the volumes are clamped to the
    // nearest limit.
    if (w[13] >= 0 && w[13] <= 3) {
        quality_ = w[13];
    }
    reservedSetting15_ = std::clamp(w[14], 0, 5);
    // A size of 0 or less, or beyond any display, would make an unusable
    // window: keep the default.
    const auto sizeOk = [](int32_t size) { return size > 0 && size <= kMaxScreenSize; };
    if (sizeOk(w[15])) {
        // Goes through the setter so that clientRect_ follows the new size.
        setClientWidth(w[15]);
    }
    if (sizeOk(w[16])) {
        setClientHeight(w[16]);
    }
    if (sizeOk(w[17])) {
        windowWidth_ = w[17];
    }
    if (sizeOk(w[18])) {
        windowHeight_ = w[18];
    }
    clickMode_ = w[19];
    // Must come after windowed_ and the client size are decoded: the hook is called at once and,
    // in full screen, receives clientRect_.
    setCursorClip(w[20]);
    reservedSetting22_ = w[21];
    rightCancelOff_ = w[22];
    middleCancelOff_ = w[23];
    difficulty_ = w[24];
    blurPassesOff_ = w[25];
    reservedSetting27_ = w[26];
}

// The settings change only when the result is Loaded; the other results leave the current values
// in place.
SystemInfo::ConfigRead SystemInfo::readGameConfig() {
    // Anything larger than this is not a configuration file.
    constexpr uint64_t kMaxConfigBytes = 64 * 1024;
    const auto bytes = readUserFile(gameConfigPath(), kMaxConfigBytes);
    if (!bytes) {
        // readUserFile returns nothing in both cases, so a second look at the path tells an absent
        // file from an unusable one.
        return platform::os::pathExists(gameConfigPath()) ? ConfigRead::Unreadable : ConfigRead::Missing;
    }
    // The size must be exactly 27 * 4 = 108 bytes; the format has no header to check instead.
    if (bytes->size() != kGameConfigBytes) {
        writeDebugLine("gameconfig.dat のサイズが不正です (" + std::to_string(bytes->size()) +
                       " bytes): 既定の設定を使います");
        // Makes the next saveUserFile move the rejected file aside before writing a new one.
        markUserFileDamaged(gameConfigPath());
        return ConfigRead::WrongSize;
    }
    std::array<int32_t, kGameConfigWords> words{};
    for (int i = 0; i < kGameConfigWords; ++i) {
        // Word i starts at byte i * 4, so the last one fills bytes 104 to 107. The cast restores
        // the sign: 0xFFFFD8F0 becomes -10000.
        words[i] = static_cast<int32_t>(loadLE32(bytes->data() + i * 4));
    }
    decodeGameConfig(words);
    return ConfigRead::Loaded;
}

bool SystemInfo::writeGameConfig() const {
    std::vector<uint8_t> bytes(kGameConfigBytes);
    const auto words = encodeGameConfig();
    for (int i = 0; i < kGameConfigWords; ++i) {
        storeLE32(bytes.data() + i * 4, static_cast<uint32_t>(words[i]));
    }
    return saveUserFile(gameConfigPath(), bytes);
}

void SystemInfo::setVersion() {
    majorVersion_ = 1;
    minorVersion_ = 0;
    versionText_ = "ver" + std::to_string(majorVersion_) + ".00";
}

void SystemInfo::writeMachineReport() {
    if (debugInfo == nullptr) {
        return;
    }
    DebugInfo& log = *debugInfo;
    log.writeLine(kBanner79);
    log.writeLine("コンピュータの能力を調査中");
    log.writeLine("");
    log.writeLine("オペレーティングシステム   = " + osName_ + " " + osVersionText_ + " (Build " +
                  osBuildText_ + ")");
    std::lock_guard lock(cpuClockMutex_);
    if (cpuClockPending_) {
        // Holding starts under the lock, so the measuring thread cannot release the lines before
        // they are held.
        log.holdLines();
        reportHeldIn_ = &log;
        return;
    }
    for (const std::string& line : machineReportTail()) {
        log.writeLine(line);
    }
}

// Takes no lock itself: both callers already hold cpuClockMutex_, which cannot be locked twice by
// one thread. Memory is divided by 1000000 and rounded down, so 8589934592 is shown as 8589 MB.
std::vector<std::string> SystemInfo::machineReportTail() const {
    return {"CPU クロック数（実測値）   = " + std::to_string(cpuMHz_) + " MHz",
            "物理メモリの総量           = " + std::to_string(memoryStatus_.totalPhysical / 1000000) +
                " MB",
            "利用可能な物理メモリ       = " +
                std::to_string(memoryStatus_.availablePhysical / 1000000) + " MB",
            "メモリ使用率               = " + std::to_string(memoryStatus_.loadPercent) + " %",
            ""};
}

void SystemInfo::setClientWidth(int32_t width) {
    clientWidth_ = width;
    clientRect_ = Rect{0, 0, clientWidth_, clientHeight_};
}

void SystemInfo::setClientHeight(int32_t height) {
    clientHeight_ = height;
    clientRect_ = Rect{0, 0, clientWidth_, clientHeight_};
}

void SystemInfo::setCursorClip(int32_t mode) {
    // Stored before the hook is checked, so the mode is kept even when no window layer is
    // listening.
    cursorClipMode_ = mode;
    if (!cursorClipHook) {
        return;
    }
    if (windowed_ == 0) {
        cursorClipHook(&clientRect_);
    } else if (mode == 1) {
        cursorClipHook(&windowRect_);
    } else {
        cursorClipHook(nullptr);
    }
}

void SystemInfo::createNoDialogFile() const {
    platform::os::touchFile(noDialogFilePath());
}

bool SystemInfo::hasNoDialogFile() const {
    return platform::os::fileExists(noDialogFilePath());
}

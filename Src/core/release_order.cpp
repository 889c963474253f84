/*
 * Runs the shutdown as a table walk: subsystems register a function per step, and releaseAll calls
 * them in enum order, writing the log lines as it goes. Before the walk it returns to the window,
 * stops the network client and reads what it still needs from the game state. During the walk it
 * writes the game configuration just ahead of the frame clock's step, and afterwards it gives up
 * the lock and the cursor clip. A step's enum value indexes both the function table and the log
 * lines.
 */
#include "Src/core/release_order.h"

#include <array>

#include "Src/core/frame_counter.h"
#include "Src/core/shell_services.h"
#include "platform/ui/cursor.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

namespace {

constexpr size_t kStepCount = static_cast<size_t>(ReleaseStep::Count);

// Entry i belongs to the step with value i, so a change to the enum needs the same change here. A
// missing entry still compiles: the array's tail is filled with empty views, and the later lines
// shift to the wrong steps.
constexpr std::array<std::string_view, kStepCount> kLogLines = {
    "Water Manager を開放しました",
    "Shared Data Manager を開放しました",
    "RPG Save Manager を開放しました",
    "Key Config Manager を開放しました",
    "Magic Manager を開放しました",
    "Character Info Manager を開放しました",
    "Clickable Manager を開放しました",
    "Bullet Manager を開放しました",
    "DirectSound Manager を開放しました",
    "Mesh Manager を開放しました",
    "Sprite Circle Manager を開放しました",
    "Sprite Manager を開放しました",
    "Particle Manager を開放しました",
    "Sprite Particle Manager を開放しました",
    "Texture Manager を開放しました",
    "Effect Manager を開放しました",
    "BISHAMON Manager を開放しました",
    "Direct3D Manager を開放しました",
    "DirectInput Manager を開放しました",
    "非同期 XML 読み込みを停止しました",
    "XML Manager を開放しました",
    "Network Manager を開放しました",
    "RPGGameInfo Manager を開放しました",
    "GameInfo Manager を開放しました",
    "GameInfo2 Manager を開放しました",
    "ScoreData Manager を開放しました",
    "Replay Manager を開放しました",
    "Frame Manager を開放しました",
    "Archive Manager を開放しました",
    "",
    "Xtal Manager を開放しました",
};

// Built on the first call, so registration works even from another file's static initialiser.
std::array<std::function<void()>, kStepCount>& steps() {
    static std::array<std::function<void()>, kStepCount> table;
    return table;
}

std::function<void()>& lockHandler() {
    static std::function<void()> handler;
    return handler;
}

void runStep(ReleaseStep step) {
    auto& release = steps()[static_cast<size_t>(step)];
    if (release) {
        release();
    }
    const std::string_view line = kLogLines[static_cast<size_t>(step)];
    if (!line.empty()) {
        writeDebugLine(line);
    }
}

}  // namespace

std::string_view releaseLogLine(ReleaseStep step) { return kLogLines[static_cast<size_t>(step)]; }

// Replaces any earlier function for the step; an empty one unregisters it. The index is unchecked,
// so step must be below Count.
void setReleaseStep(ReleaseStep step, std::function<void()> release) {
    steps()[static_cast<size_t>(step)] = std::move(release);
}

void clearReleaseSteps() {
    for (auto& release : steps()) {
        release = nullptr;
    }
    lockHandler() = nullptr;
}

void setReleaseLockHandler(std::function<void()> releaseLock) {
    lockHandler() = std::move(releaseLock);
}

void releaseAll() {
    ShellServices& services = shellServices();
    // Back to the window before anything is released.
    if (services.direct3DExists() && !services.direct3DWindowed()) {
        services.toggleWindowed();
    }
    // The client thread is told to quit and joined (bounded) before the
    // managers it writes into go.
    services.stopNetworkClient();
    // A CPU-clock measurement still running holds back the machine report
    // and the lines after it: they come first.
    if (systemInfo != nullptr) {
        systemInfo->finishCpuClockMeasurement();
    }

    writeDebugLine(kBanner53);
    writeDebugLine(kReleaseStartLine);
    // Read before the walk, since the GameInfo step comes ahead of the configuration write. The
    // cast drops the fraction: 2.7 is stored as 2.
    if (systemInfo != nullptr) {
        if (const auto difficulty = services.globalDifficulty()) {
            systemInfo->difficulty_ = static_cast<int32_t>(*difficulty);
        }
    }

    for (size_t i = 0; i < kStepCount; ++i) {
        const auto step = static_cast<ReleaseStep>(i);
        if (step == ReleaseStep::FrameCounter && systemInfo != nullptr) {
            systemInfo->writeGameConfig();
        }
        if (step == ReleaseStep::FrameCounter && !steps()[i]) {
            // The clock is the core's own: released here unless a subsystem
            // took the step over.
            delete frameCounter;
            frameCounter = nullptr;
            writeDebugLine(kLogLines[i]);
            continue;
        }
        runStep(step);
    }

    // Comes after the walk, so the lock is held until the steps have run and the configuration is
    // written.
    if (auto& releaseLock = lockHandler()) {
        releaseLock();
    }
    writeDebugLine(kReleaseEndLine);
    platform::ui::clipCursor(nullptr);
}

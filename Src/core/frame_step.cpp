#include "Src/core/frame_step.h"

#include <exception>

#include "Src/core/crash_report.h"
#include "Src/core/frame_counter.h"
#include "Src/core/release_order.h"
#include "Src/core/shell_services.h"
#include "platform/os/clock.h"
#include "platform/os/crash_signals.h"
#include "platform/os/process_prep.h"
#include "platform/ui/cursor.h"
#include "platform/ui/message_pump.h"
#include "platform/ui/window.h"
#include "shared/system_info.h"

namespace {

// The part of a logic step before the scene-switch test: FPU reset, client
// wake, loader kicks, the switch test. Returns false when the step ends here
// (scene switched or no object manager).
//
// On the hand-driven clock frames take no real time while the score client
// answers in real time, so scenes that wait for it by frames would see its
// answers at a step that depends on the machine's load. There the step
// first waits for the client to answer or fail what it was woken for, so
// answers land on the same step in every run; a batch that outlasts
// kManualClockNetworkGuardMs goes on as with a slow server.
bool beginLogicStep(ShellServices& services) {
    platform::os::resetFloatingPoint();
    services.wakeNetworkClient();
    if (platform::os::manualClockActive()) {
        services.awaitNetworkClient(kManualClockNetworkGuardMs);
    }
    if (!services.objectManagerExists()) {
        return false;
    }
    services.clearEnemyQueryCache();
    services.kickLoaders();
    if (services.sceneSwitchPending()) {
        services.switchScene();
        return false;
    }
    return true;
}

void runLogic(ShellServices& services) {
    stepGameClock();
    services.mouseStep();
    services.execBullet();
    services.lightScriptCollection();
    services.execCollision();
    services.afterLogicStep();
}

void drawnStep(ShellServices& services) {
    if (!beginLogicStep(services) || !services.objectManagerExists()) {
        return;
    }
    runLogic(services);
    if (services.soundManagerExists()) {
        services.updateSound();
        services.render();
        services.present();
        if (frameCounter != nullptr) {
            frameCounter->updateFpsMode(pacingFromSystemInfo());
        }
    }
}

}  // namespace

PacingSettings pacingFromSystemInfo() {
    PacingSettings pacing;
    if (systemInfo != nullptr) {
        pacing.selfPaced = systemInfo->force60fps_ != 0;
        pacing.vblankPolling = systemInfo->vsyncMode_ != 0;
    }
    pacing.swapIntervalAccepted = platform::ui::swapIntervalPaces();
    return pacing;
}

int idleStep() {
    if (systemInfo != nullptr && systemInfo->cursorClipDirty_ != 0) {
        systemInfo->setCursorClip(systemInfo->cursorClipMode_);
        systemInfo->cursorClipDirty_ = 0;
    }
    {
        platform::os::CrashGuard guard;
        try {
            platform::os::crashTestPoint();
            frameStep();
        } catch (const std::exception& error) {
            handleFrameException(error.what());
        } catch (...) {
            handleFrameException("unknown exception");
        }
    }
    if (systemInfo != nullptr && systemInfo->quitRequested_ != 0) {
        platform::ui::showCursor(true);
        releaseAll();
        platform::ui::postQuitMessage(0);
    }
    return 0;
}

int frameStep() {
    if (frameCounter != nullptr && frameCounter->fpsMode < 60) {
        return frameStepSlow(frameCounter->fpsMode);
    }
    drawnStep(shellServices());
    return 0;
}

int frameStepSlow(int fpsMode) {
    ShellServices& services = shellServices();
    const int extraSteps = fpsMode == 20 ? 2 : 1;
    for (int i = 0; i < extraSteps; ++i) {
        if (!beginLogicStep(services)) {
            return 0;
        }
        runLogic(services);
        if (!services.soundManagerExists()) {
            return 0;
        }
        services.updateSound();
        services.updateWithoutDraw();
    }
    drawnStep(services);
    return 0;
}

HRESULT stepGameClock() {
    ShellServices& services = shellServices();
    if (!services.frameDevicesReady()) {
        return E_FAIL;
    }
    FrameCounter* clock = frameCounter;
    if (clock != nullptr && clock->frameNumber == clock->sceneStartFrame && !clock->sceneFirstStepTaken) {
        clock->sceneFirstStepTaken = true;
        return S_OK;  // the first step after a scene switch counts nothing
    }
    services.applyPauseToggle();
    if (!services.gamePaused() && services.gameInPlay() && services.replayStageActive()) {
        if (clock != nullptr) {
            ++clock->ttcFrame;
            ++clock->deathFrame;
            ++clock->buzzFrame;
            ++clock->eventFrame4;
        }
        services.countPlayFrame();
        services.decayPRate();
        services.stepSupporterFrame();
    }
    pollInputForPlayer();
    return S_OK;
}

void pollInputForPlayer() {
    ShellServices& services = shellServices();
    const auto centre = services.playerCentre();
    if (!centre) {
        return;
    }
    services.updateInput();
    services.recordPlayerStepStart();
    if (FrameCounter* clock = frameCounter) {
        ++clock->eventFrame5;
        ++clock->stagePlayFrame;
    }
}

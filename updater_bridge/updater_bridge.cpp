/*
 * Asks the score server whether an update exists and, if so, downloads the patch, with message
 * boxes as its only visible part. WinMain calls InitInstance, which does the whole job in one
 * pass: hidden window, log, network client, a bounded wait for the answer, then download or
 * notice. The objects it creates live in the globals here, and systemInfo and debugInfo point into
 * them. The stop flag is looked at during the wait and again before each outcome, so a stop
 * request ends the run without a download or box.
 */
#include "updater_bridge/updater_bridge.h"

#include "platform/os/clock.h"
#include "platform/os/stop_signals.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_pump.h"
#include "platform/ui/window.h"
#include "resources/updater_bridge/bridge_resources.h"
#include "shared/debug_info.h"
#include "shared/online/deployment_settings.h"
#include "shared/online/patch_download.h"
#include "shared/online/windows_socket.h"
#include "shared/system_info.h"

namespace updater_bridge {
namespace {

// The program's globals: created by InitInstance and kept until the process
// ends (the score-server client is stopped by WndProc's Destroy or by the
// end of InitInstance).
std::unique_ptr<SystemInfo> bridgeSystemInfo;
std::unique_ptr<DebugInfo> bridgeDebugInfo;
std::unique_ptr<WindowsSocket> bridgeNetwork;

// Needs bridgeSystemInfo to be set. The folder name is joined on directly, so the base directory
// must end in a separator.
std::string patchFile() { return bridgeSystemInfo->getBaseDir() + "UserData/" + kPatchFile; }

// Can be called twice: the reset leaves a null pointer, so whichever of WndProc and InitInstance
// comes second does nothing.
void stopNetwork() {
    if (bridgeNetwork != nullptr) {
        bridgeNetwork->stop();
        bridgeNetwork.reset();
    }
}

// The announced patch: downloaded from the update host only, to its fixed
// name below UserData/, checked by its fixed size, the pinned SHA-256 and
// its signature; without a usable public key nothing is downloaded.
int downloadPatch(platform::os::ProcessStarter& starter) {
    const score_protocol::UpdateInfo announced = bridgeNetwork->updateInfo();
    const ServerAddress host = updateHost();
    // A non-empty string is the reason for refusal. The announced host is only compared; the
    // download below uses the one from updateHost.
    if (const std::string refusal = refusalOfHost(announced.host, host); !refusal.empty()) {
        writeDebugLine("更新情報を受け付けません: " + refusal);
        platform::ui::showMessageBox(kRefusedText + refusal, kStartCaption, platform::ui::MessageBoxButtons::Ok);
        return 0;
    }
    std::optional<PatchPublicKey> publicKey = patchKeyOrExplain(patchPublicKeySetting(), KeyProblemShown::LogAndBox);
    if (!publicKey) {
        return 0;
    }
    UpdateInfo info;
    info.expectedSize_ = kPatchSize;
    info.expectedCrc_ = 0;
    // No CRC is compared, so expectedCrc_ is just a placeholder; size and SHA-256 are the values
    // set for the check.
    info.compareCrc_ = false;
    info.pinnedSha256_ = bridgePatchSha256();
    info.setVersions(121, 100);
    info.host_ = host;
    info.path_ = kPatchPath;
    info.localFile_ = patchFile();
    info.baseMessage_ = kDownloadMessage;
    info.publicKey_ = publicKey;
    return runPatchDownload(std::move(info), bridge_resources::kProgressTitle, starter);
}

}  // namespace

// Null until InitInstance has created the client and again after stopNetwork.
WindowsSocket* networkClient() {
    return bridgeNetwork.get();
}

WindowClass registerWindowClass() {
    return {bridge_resources::kClassName, bridge_resources::kMenu, bridge_resources::kLargeIconFile,
            bridge_resources::kSmallIconFile};
}

// Returns false on both paths, so WinMain ends with 0 whether the window failed, a patch was
// downloaded or nothing was found.
bool InitInstance(platform::os::ProcessStarter& starter) {
    // Never shown: it owns the boxes.
    if (!platform::ui::createMainWindow(kWindowTitle, {400, 0, 600, 1}, false)) {
        return false;
    }
    platform::ui::showMessageBox(kStartText, kStartCaption, platform::ui::MessageBoxButtons::Ok);

    bridgeSystemInfo = std::make_unique<SystemInfo>();
    bridgeSystemInfo->resolveUserDataRoot();
    systemInfo = bridgeSystemInfo.get();
    // The log needs the base directory, so it follows resolveUserDataRoot; debugInfo is set before
    // the first line is written.
    bridgeDebugInfo = std::make_unique<DebugInfo>(bridgeSystemInfo->getBaseDir(), kLogFile);
    debugInfo = bridgeDebugInfo.get();
    writeDebugLine(bridgeSystemInfo->getBaseDir());
    // What a killed or stalled download of an earlier run left.
    if (removePartialDownload(patchFile())) {
        writeDebugLine("残っていた一時ファイルを削除しました: " + partialDownloadName(patchFile()));
    }

    ScoreClientOptions options;
    const ServerAddress server = scoreServerAddress();
    options.host = server.host;
    options.port = server.port;
    bridgeNetwork =
        std::make_unique<WindowsSocket>(std::move(options), std::make_shared<UpdateOnlySink>());
    bridgeNetwork->init();
    // All three requests are queued before the single wake.
    bridgeNetwork->queueRequest(1);
    bridgeNetwork->queueRequest(9);
    bridgeNetwork->queueRequest(13);
    bridgeNetwork->wake();

    // Relaxed order is enough, as the flag is only polled and no other data is read on the
    // strength of it.
    const auto stopping = [] { return platform::os::stopRequested().load(std::memory_order_relaxed); };
    // Ends at an answer, a stop request or after kWaitRounds sleeps of kWaitStepMs each, so a
    // silent server cannot hold the program here.
    for (int round = 0; round < kWaitRounds && !bridgeNetwork->updateAnswered() && !stopping(); ++round) {
        platform::os::sleepMs(kWaitStepMs);
    }
    if (bridgeNetwork->updateAvailable() && !stopping()) {
        downloadPatch(starter);
    } else if (!stopping()) {
        // Tells "no update" from "no answer": the wait may have run out without a reply, and the
        // user gets a different text for each.
        const bool answered = bridgeNetwork->updateAnswered();
        writeDebugLine(answered ? "更新はありません" : "更新情報の応答がありません");
        platform::ui::showMessageBox(answered ? kUpToDateText : kNoAnswerText, kStartCaption,
                                     platform::ui::MessageBoxButtons::Ok);
    }
    stopNetwork();
    return false;
}

int About() {
    platform::ui::showMessageBox(
        std::string(bridge_resources::kAboutLine1) + "\r\n" + bridge_resources::kAboutLine2,
        bridge_resources::kAboutTitle, platform::ui::MessageBoxButtons::Ok);
    return platform::ui::kDialogOk;
}

int WndProc(Message message, int command) {
    switch (message) {
        case Message::Command:
            if (command == bridge_resources::kCommandAbout) {
                About();
            } else if (command == bridge_resources::kCommandExit) {
                platform::ui::destroyWindow();
            }
            return 0;
        case Message::Paint:
            return 0;
        case Message::Destroy:
            // The client is stopped before the quit message is posted, so it is gone by the time
            // the message loop ends.
            stopNetwork();
            platform::ui::postQuitMessage(0);
            return 0;
    }
    return 0;
}

int WinMain(platform::os::ProcessStarter& starter) {
    registerWindowClass();
    if (!InitInstance(starter)) {
        return 0;
    }
    // Never reached: InitInstance always ends the program.
    platform::ui::WindowMessage message;
    while (true) {
        while (!platform::ui::peekMessage(message)) {
            platform::os::sleepMs(kWaitStepMs);
        }
        if (message.kind == platform::ui::MessageKind::Quit) {
            return message.code;
        }
        if (message.kind == platform::ui::MessageKind::Destroy) {
            WndProc(Message::Destroy);
        }
    }
}

}  // namespace updater_bridge

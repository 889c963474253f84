/*
 * Takes an update announcement through a chain of checks and, if the player agrees, hands it to
 * the patch download. Each step that fails returns 0, and start-up goes on. The question comes
 * last, so the player is asked only about an update that passed the checks before it.
 */
#include "Src/progress/online_update.h"

#include "Src/progress/network_manager.h"
#include "platform/os/file_system.h"
#include "platform/ui/message_box.h"
#include "shared/debug_info.h"
#include "shared/online/patch_download.h"
#include "shared/system_info.h"

int downloadPatch() {
    if (networkManager == nullptr || networkManager->socket_ == nullptr || systemInfo == nullptr) {
        return 0;
    }
    platform::os::DetachedProcessStarter starter;
    // The same major × 100 + minor form that NetworkManager::start gives the client.
    const auto ownVersion =
        static_cast<uint32_t>(systemInfo->majorVersion_ * 100 + systemInfo->minorVersion_);
    return downloadPatch(networkManager->socket_->updateInfo(), updateHost(), ownVersion,
                         patchPublicKeySetting(), starter);
}

int downloadPatch(const score_protocol::UpdateInfo& announced, const ServerAddress& updateHost,
                  uint32_t ownVersion, const std::string& publicKeySetting,
                  platform::os::ProcessStarter& starter) {
    // Having no update is the normal case and is not logged, unlike a refusal.
    if (!announced.offersUpdate()) {
        return 0;
    }
    if (const std::string refusal = refusalOfGameUpdate(announced, updateHost, ownVersion);
        !refusal.empty()) {
        writeDebugLine(kUpdateRefusedLog + refusal);
        return 0;
    }
    // Nothing is offered that could never be started; a build without a
    // usable key says so in its log, and the player goes on unasked.
    std::optional<PatchPublicKey> publicKey = patchKeyOrExplain(publicKeySetting, KeyProblemShown::LogOnly);
    if (!publicKey) {
        return 0;
    }
    if (platform::ui::confirm(offerText(announced.fromVersion, announced.toVersion),
                              kOfferCaption) != platform::ui::MessageBoxAnswer::Ok) {
        return 0;
    }
    // The download's own type, not score_protocol::UpdateInfo. setVersions takes the new version
    // first, while offerText takes the old one first.
    UpdateInfo info;
    info.expectedSize_ = announced.size;
    info.expectedCrc_ = announced.crc;
    info.setVersions(announced.toVersion, announced.fromVersion);
    info.host_ = updateHost;
    info.path_ = announced.path;
    // Needs systemInfo to be set; the overload without arguments checks it.
    const std::string folder = systemInfo->getBaseDir() + "UserData/patch/";
    platform::os::createDirectories(folder);
    info.localFile_ = folder + announced.fileName;
    info.baseMessage_ = kGameDownloadMessage;
    info.publicKey_ = publicKey;
    return runPatchDownload(std::move(info), kGameProgressTitle, starter);
}

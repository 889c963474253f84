/*
 * Translates between SystemInfo and the settings dialog's controls. runSettingsDialog builds a
 * model from the renderer's two size lists, fills a state, lets the view edit it, and on OK
 * applies it back. The lists travel to the view as captions and come back as indexes, so fill and
 * apply must work on the same lists in the same order.
 */
#include "Src/core/settings_dialog.h"

#include "platform/os/file_system.h"

namespace {

// Falls back to index 0 when no entry matches, and also for an empty list, where entryAt later
// rejects that index. With an unlisted size the first entry is thus selected, and OK stores it
// unless another is picked.
int findEntry(const std::vector<DisplayModeEntry>& entries, int32_t width, int32_t height) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].width == width && entries[i].height == height) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

std::vector<std::string> captions(const std::vector<DisplayModeEntry>& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
        out.push_back(entry.caption);
    }
    return out;
}

// The index comes back from the view, so its range is checked here; null makes apply keep the
// present size.
const DisplayModeEntry* entryAt(const std::vector<DisplayModeEntry>& entries, int index) {
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        return nullptr;
    }
    return &entries[static_cast<size_t>(index)];
}

}  // namespace

SettingsDialogModel::SettingsDialogModel(std::vector<DisplayModeEntry> fullScreenModes,
                                         std::vector<DisplayModeEntry> windowSizes)
    : fullScreenModes_(std::move(fullScreenModes)), windowSizes_(std::move(windowSizes)) {}

const char* SettingsDialogModel::onlineStatusText(std::optional<int32_t> clientState) {
    if (!clientState) {
        return kOfflineStatusText;
    }
    switch (*clientState) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 10:
        return kOfflineStatusText;
    default:
        return kOnlineStatusText;
    }
}

std::string SettingsDialogModel::dontShowAgainLabel(const SystemInfo& info,
                                                    const std::string& home) {
    std::string path = info.noDialogFilePath();
    if (!home.empty() && home != "/") {
        // The closing slash keeps the match to whole folder names: with home /home/u, the path
        // /home/u/x/nodialog.txt becomes ~/x/nodialog.txt, while /home/u2/x/nodialog.txt stays as
        // it is.
        const std::string prefix = home.back() == '/' ? home : home + "/";
        if (path.rfind(prefix, 0) == 0) {
            path = "~/" + path.substr(prefix.size());
        }
    }
    return "次回以降このダイアログを開かない\n（再表示するには " + path + " を削除)";
}

platform::ui::SettingsDialogState SettingsDialogModel::fill(
    const SystemInfo& info, std::optional<int32_t> clientState) const {
    platform::ui::SettingsDialogState state;
    state.stayOffline = info.online_ == 0;
    state.onlineStatus = onlineStatusText(clientState);
    state.wideScreen = info.wideScreen_ == 1;
    state.fullScreen = info.windowed_ != 1;
    // Three choices come from two fields: with force60fps_ at 1, a non-zero vsyncMode_ gives 1 and
    // zero gives 2; otherwise the choice is 0 whatever vsyncMode_ holds.
    if (info.force60fps_ != 1) {
        state.sync = 0;
    } else {
        state.sync = info.vsyncMode_ != 0 ? 1 : 2;
    }
    state.quality = info.quality_ >= 1 && info.quality_ <= 3 ? info.quality_ : 0;
    state.fullScreenModes = captions(fullScreenModes_);
    state.fullScreenMode = findEntry(fullScreenModes_, info.clientWidth_, info.clientHeight_);
    state.windowSizes = captions(windowSizes_);
    state.windowSize = findEntry(windowSizes_, info.windowWidth_, info.windowHeight_);
    state.dontShowAgainLabel = dontShowAgainLabel(info, platform::os::homeDirectory());
    return state;
}

void SettingsDialogModel::apply(const platform::ui::SettingsDialogState& state,
                                SystemInfo& info) const {
    if (const DisplayModeEntry* mode = entryAt(fullScreenModes_, state.fullScreenMode)) {
        info.setClientWidth(mode->width);
        info.setClientHeight(mode->height);
    }
    if (const DisplayModeEntry* size = entryAt(windowSizes_, state.windowSize)) {
        info.windowWidth_ = size->width;
        info.windowHeight_ = size->height;
    }
    info.wideScreen_ = state.wideScreen ? 1 : 0;
    info.vsync_ = 1;
    info.windowed_ = state.fullScreen ? 0 : 1;
    // Copies the value just stored, so it must stay after that assignment.
    info.windowedAtStart_ = info.windowed_;
    info.scrollVertical_ = 1;
    switch (state.sync) {
    case 0:
        info.force60fps_ = 0;
        info.vsyncMode_ = 0;
        break;
    case 1:
        info.force60fps_ = 1;
        info.vsyncMode_ = 1;
        break;
    // Choice 2, and any value outside 0 to 2, stores 1 and 0, which fill reads back as 2.
    default:
        info.force60fps_ = 1;
        info.vsyncMode_ = 0;
        break;
    }
    // Values outside 1 to 3 become 0, as in fill: 4 is stored as 0.
    info.quality_ = state.quality >= 1 && state.quality <= 3 ? state.quality : 0;
    if (state.dontShowAgain) {
        info.createNoDialogFile();
    }
    info.online_ = state.stayOffline ? 0 : 1;
}

bool runSettingsDialog() {
    if (systemInfo == nullptr) {
        return false;
    }
    const ShellServices& services = shellServices();
    const SettingsDialogModel model(services.displayModes(true), services.displayModes(false));
    platform::ui::SettingsDialogState state =
        model.fill(*systemInfo, services.networkClientState());
    // Any answer other than Ok returns before apply, so the edits stay in the local state.
    if (platform::ui::showSettingsDialog(state) != platform::ui::DialogAnswer::Ok) {
        return false;
    }
    model.apply(state, *systemInfo);
    return true;
}

#pragma once
// The start-up settings dialog's model: what the dialog shows, filled from
// SystemInfo, and what OK writes back. The view (platform/ui) only edits the
// state; tests drive the model with a scripted answer.
//
// The dialog writes SystemInfo alone; start-up acts on the result.

#include <optional>
#include <vector>

#include "Src/core/shell_services.h"
#include "platform/ui/settings_dialog_view.h"
#include "shared/system_info.h"

inline constexpr const char* kOnlineStatusText = "オンライン状態です";
inline constexpr const char* kOfflineStatusText = "オフライン状態です";

class SettingsDialogModel {
public:
    SettingsDialogModel(std::vector<DisplayModeEntry> fullScreenModes,
                        std::vector<DisplayModeEntry> windowSizes);

    // The controls as the dialog opens. `clientState` is the score-server
    // client's state, nothing when there is no client.
    platform::ui::SettingsDialogState fill(const SystemInfo& info,
                                           std::optional<int32_t> clientState) const;
    // OK: the controls into SystemInfo (and nodialog.txt when asked for).
    void apply(const platform::ui::SettingsDialogState& state, SystemInfo& info) const;

    static const char* onlineStatusText(std::optional<int32_t> clientState);
    // The last box's text: how to have the dialog again, with the place of
    // nodialog.txt under the user-data root (the home folder written "~"),
    // on a line of its own.
    static std::string dontShowAgainLabel(const SystemInfo& info, const std::string& home);

private:
    std::vector<DisplayModeEntry> fullScreenModes_;
    std::vector<DisplayModeEntry> windowSizes_;
};

// Shows the dialog for the global SystemInfo with the renderer's lists;
// true on OK (SystemInfo then holds the choices), false on Cancel (nothing
// changed).
bool runSettingsDialog();

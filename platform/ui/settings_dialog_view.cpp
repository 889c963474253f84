/*
 * Draws the settings dialog with Dear ImGui and lets the controls edit the caller's state
 * directly, so Cancel does not undo the edits. A frame first notes a close request, then moves a
 * waiting status text into the state, then draws the controls, which may give the answer. Other
 * threads hand in status texts through one slot under statusMutex; the state and the script hook
 * have no lock. A script, once set, takes the place of the window.
 */
#include "platform/ui/settings_dialog_view.h"

#include <imgui.h>

#include <mutex>
#include <optional>

#include "platform/ui/imgui_dialog.h"

namespace platform::ui {
namespace {

SettingsDialogScript settingsScript;

std::mutex statusMutex;
// One slot, not a queue: if "A" and then "B" arrive between two frames, the dialog shows "B"
// alone.
std::optional<std::string> pendingStatus;
bool dialogOpen = false;  // under statusMutex

// Returns true in the frame an entry is clicked. A selection outside the list, or an empty list,
// gives a blank preview. The preview is chosen before the click is handled, so the closed box
// shows a new choice from the next frame on.
bool combo(const char* id, int& selected, const std::vector<std::string>& items) {
    const char* preview = selected >= 0 && selected < static_cast<int>(items.size())
                              ? items[static_cast<size_t>(selected)].c_str()
                              : "";
    bool changed = false;
    if (ImGui::BeginCombo(id, preview)) {
        for (size_t i = 0; i < items.size(); ++i) {
            const bool isSelected = static_cast<int>(i) == selected;
            if (ImGui::Selectable(items[i].c_str(), isSelected)) {
                selected = static_cast<int>(i);
                changed = true;
            }
            if (isSelected) {
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

// The caption of a group box.
void groupTitle(const char* text) {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextUnformatted(text);
}

// One frame of the dialog's controls; returns the answer once given.
std::optional<DialogAnswer> drawControls(SettingsDialogState& state) {
    std::optional<DialogAnswer> answer;
    ImGui::Checkbox("フルスクリーンで起動する", &state.fullScreen);
    ImGui::Checkbox("フルスクリーン時黒枠無し", &state.wideScreen);

    groupTitle("画面解像度");
    ImGui::TextUnformatted("フルスクリーンモード");
    ImGui::SetNextItemWidth(-1.0f);
    combo("##fullscreenmode", state.fullScreenMode, state.fullScreenModes);
    ImGui::TextDisabled("ウィンドウモード");
    ImGui::SetNextItemWidth(-1.0f);
    combo("##windowsize", state.windowSize, state.windowSizes);

    groupTitle("3D背景描画品質");
    ImGui::RadioButton("綺麗（HDR/影/バンプ環境マッピング）", &state.quality, 3);
    ImGui::RadioButton("普通（影/バンプ環境マッピング）", &state.quality, 2);
    ImGui::RadioButton("簡易", &state.quality, 1);

    groupTitle("垂直同期");
    ImGui::RadioButton("垂直同期待ち(DirectX)", &state.sync, 0);
    ImGui::RadioButton("垂直同期待ち(V-Blank)", &state.sync, 1);
    ImGui::RadioButton("無し", &state.sync, 2);

    groupTitle("ネットワークの状態");
    // Passed through "%s" so that a percent sign in the status is not read as a format.
    ImGui::TextDisabled("%s", state.onlineStatus.c_str());
    ImGui::Checkbox("ネットワークに接続しない", &state.stayOffline);
    // This box's text names a folder of any length: it wraps at the window's
    // edge, and a click on it toggles the box as a click on the box does.
    ImGui::Checkbox("##dontshowagain", &state.dontShowAgain);
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(state.dontShowAgainLabel.c_str());
    ImGui::PopTextWrapPos();
    // This asks about the item submitted last, here the text, so no other widget may come between
    // the two.
    if (ImGui::IsItemClicked()) {
        state.dontShowAgain = !state.dontShowAgain;
    }

    ImGui::Separator();
    if (ImGui::Button("ゲーム開始", ImVec2(140, 0)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) {
        answer = DialogAnswer::Ok;
    }
    ImGui::SameLine();
    if (ImGui::Button("キャンセル", ImVec2(140, 0)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        // Enter and Escape pressed in the same frame give Cancel, since this assignment comes
        // second.
        answer = DialogAnswer::Cancel;
    }
    return answer;
}

// Marks the dialog open for its lifetime: status texts sent while no dialog
// is open are dropped, not shown by the next one.
class OpenScope {
public:
    OpenScope() { mark(true); }
    ~OpenScope() { mark(false); }
    OpenScope(const OpenScope&) = delete;
    OpenScope& operator=(const OpenScope&) = delete;

private:
    static void mark(bool open) {
        std::lock_guard lock(statusMutex);
        dialogOpen = open;
        // Cleared on opening and on closing, so a text that arrives after the last frame has
        // picked one up goes with the dialog.
        pendingStatus.reset();
    }
};

}  // namespace

DialogAnswer showSettingsDialog(SettingsDialogState& state) {
    const OpenScope open;
    if (settingsScript) {
        return settingsScript(state);
    }
    std::optional<DialogAnswer> answer;
    const bool shown = runImGuiDialog("マロヴィン", 620, 600, [&](bool closeRequested) {
        if (closeRequested) {
            answer = DialogAnswer::Cancel;
        }
        {
            std::lock_guard lock(statusMutex);
            if (pendingStatus) {
                state.onlineStatus = *pendingStatus;
                pendingStatus.reset();
            }
        }
        if (const auto given = drawControls(state)) {
            // A close request keeps its Cancel even when "ゲーム開始" is pressed in the same frame.
            answer = answer ? answer : given;
        }
        return answer.has_value();
    });
    // Reading the answer relies on a shown dialog ending only after the callback has returned
    // true.
    return shown ? *answer : DialogAnswer::Cancel;
}

void setSettingsDialogOnlineStatus(const std::string& text) {
    std::lock_guard lock(statusMutex);
    if (dialogOpen) {
        pendingStatus = text;
    }
}

void setSettingsDialogScript(SettingsDialogScript newScript) {
    settingsScript = std::move(newScript);
}

}  // namespace platform::ui

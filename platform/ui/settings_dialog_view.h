#pragma once
// The start-up settings dialog as the player sees it: a window of its own
// with the controls of the game's dialog 101, drawn with Dear ImGui, usable
// with mouse and keyboard (Tab moves between controls, Space toggles, Enter
// is "ゲーム開始", Escape is "キャンセル").
//
// The view knows nothing of the game's settings: it shows and edits a
// SettingsDialogState that the game's dialog model fills and applies.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

struct SettingsDialogState {
    bool fullScreen = false;           // "フルスクリーンで起動する"
    bool wideScreen = false;           // "フルスクリーン時黒枠無し"
    std::vector<std::string> fullScreenModes;  // list 1040, in order
    int fullScreenMode = 0;            // selected entry of the list
    std::vector<std::string> windowSizes;      // list 1041, in order
    int windowSize = 0;                // selected entry of the list
    int quality = 0;                   // 3 綺麗, 2 普通, 1 簡易, 0 none checked
    int sync = 0;                      // 0 DirectX, 1 V-Blank, 2 none
    bool stayOffline = false;          // "ネットワークに接続しない"
    bool dontShowAgain = false;        // box 1028
    std::string dontShowAgainLabel;    // its text, naming where nodialog.txt is
    std::string onlineStatus;          // the text of control 1029
};

enum class DialogAnswer { Ok, Cancel };

// Shows the dialog modally and returns the player's answer; the state holds
// what the controls showed when the dialog closed. Closing the window is
// Cancel. A dialog that cannot be shown at all (no display) answers Cancel.
DialogAnswer showSettingsDialog(SettingsDialogState& state);

// Replaces the online-status text while the dialog is open (any thread; the
// score-server client reports its state this way); dropped when no dialog is
// open.
void setSettingsDialogOnlineStatus(const std::string& text);

// Test hook: while set, the dialog is not shown; the script edits the state
// as a player would and gives the answer. An empty function restores the view.
using SettingsDialogScript = std::function<DialogAnswer(SettingsDialogState&)>;
void setSettingsDialogScript(SettingsDialogScript script);

// Test hook for pictures of the dialogs drawn with Dear ImGui (the settings
// and progress dialogs): while set, it is called after each drawn frame with
// the frame's pixels (width × height, ARGB, top row first); returning true
// closes the dialog as its window's close button does. An empty function
// removes it.
using DialogFrameProbe =
    std::function<bool(int width, int height, const std::vector<uint32_t>& argb)>;
void setDialogFrameProbe(DialogFrameProbe probe);

}  // namespace platform::ui

#pragma once
// Marovin_Updater_Bridge: fetches the game's patch body and starts it.
//
// The whole flow runs in InitInstance, inside start-up: a hidden main window
// that owns the boxes, the box that says what will happen, the score-server
// client (requests hello, identify and update information), a wait of at most
// 1000 × 10 ms for the answer, then the download with its progress dialog,
// checks and the player's confirmation (shared/online/patch_download.h); a
// box says so when no update is on offer or no answer came.
// The message loop is never reached. The program reads no arguments.
//
// Main thread only; the score-server client and the download run on threads
// of their own.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/process_starter.h"

class WindowsSocket;

namespace updater_bridge {

inline constexpr uint32_t kPatchSize = 37694383;
inline constexpr const char* kPatchPath = "/nivrex/Marovin_Patch_100_121_contents.exe";
inline constexpr const char* kPatchFile = "Marovin_Patch_100_121_contents.exe";
inline constexpr const char* kWindowTitle = "マロヴィン 1.00→1.20 アップデーター";
inline constexpr const char* kStartText = "マロヴィンパッチ本体をダウンロードします";
inline constexpr const char* kStartCaption = "マロヴィンアップデーター";
// What happens after the download on this system: the signature check and
// the one question; the patch runs as the player, with no elevation prompt.
inline constexpr const char* kDownloadMessage =
    "マロヴィンのパッチ本体のダウンロードを行っています。\r\n"
    "ダウンロードが終わるとパッチの署名を確認し、起動してよいかをお尋ねします。"
    "パッチは管理者の許可を求めずに、このユーザーの権限で起動します。";
// The end of a run without a download: the server offers no update, or
// no answer came in time.
inline constexpr const char* kUpToDateText = "マロヴィンは最新の状態です。アップデートの必要はありません。";
inline constexpr const char* kNoAnswerText =
    "更新情報を受け取れませんでした。ネットワークの接続を確認して、もう一度お試しください。";
// An announcement the bridge refuses (its host is not the update host):
// this text, then the reason the log also gives.
inline constexpr const char* kRefusedText = "更新情報を受け付けませんでした: ";
inline constexpr const char* kLogFile = "updaterdebug.txt";
inline constexpr int kWaitRounds = 1000;
inline constexpr uint32_t kWaitStepMs = 10;

// What registerWindowClass registered: the class name, menu and icons.
struct WindowClass {
    std::string className;
    int menu = 0;
    std::string largeIcon;
    std::string smallIcon;
};

// The program: 0.
int WinMain(platform::os::ProcessStarter& starter);
WindowClass registerWindowClass();
// The whole flow; always false (the program then ends).
bool InitInstance(platform::os::ProcessStarter& starter);

// The messages the hidden window handles.
enum class Message { Command, Paint, Destroy };
// Command 104 shows the version box, 105 destroys the window; Destroy stops
// the score-server client and posts the quit message. 0 when handled.
int WndProc(Message message, int command = 0);
// The version box (dialog 103); the id it ended with.
int About();

// The client while the flow runs (tests).
WindowsSocket* networkClient();

}  // namespace updater_bridge

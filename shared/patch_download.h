#pragma once
// The patch download of both programs: the announced file is fetched over
// HTTP on a worker thread while a modal progress dialog shows the bytes
// received, checked, and started once the player confirmed.
//
// Authenticity: the score server's announcement carries no proof of origin,
// and the CRC-32 only catches transmission errors. Whoever controls the
// score server, a name lookup or the network path can announce and serve any
// file with a matching size and CRC. So a file is started only when the
// announcement names the one update host this build was set up for (and,
// for the game, a path and file name of the allowed form and a newer version
// than its own), the file passed every check (size; CRC-32 or, for the
// bridge, the pinned SHA-256 when one is set), and the player confirmed a
// question that says its origin cannot be verified.
//
// Files: the body goes to "<localFile_>.part" (truncated when it exists);
// only after every check is it renamed over `localFile_`. A cancelled or
// failed download leaves neither; what a killed one leaves is removed by the
// next start (removePartialDownloads).
//
// A stalled server cannot hold the download: the connection, the first byte
// of the answer and every further piece each have a time-out
// (downloadTimeouts(), shared/deployment_settings.h); a transfer that misses
// one ends with kPatchStalled.
//
// Threads: the main thread runs runPatchDownload (dialog, confirmation,
// start); the worker runs open, exec and check. They share one
// DownloadState, owned jointly, so the main thread's bounded wait for the
// worker never frees what the worker still uses; cancelling stops the
// transfer within one chunk of 131072 bytes.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_get.h"
#include "platform/os/event.h"
#include "platform/os/process_starter.h"
#include "platform/ui/progress_dialog.h"
#include "shared/deployment_settings.h"
#include "shared/score_protocol.h"

// What is downloaded, where to, and what the progress dialog shows.
class UpdateInfo {
public:
    virtual ~UpdateInfo() = default;

    // from / 100, (from / 10) mod 10, from mod 10; the same for `to`.
    void setVersions(uint32_t to, uint32_t from);

    std::array<int32_t, 3> fromDigits_{1, 0, 0};
    std::array<int32_t, 3> toDigits_{1, 1, 0};
    ServerAddress host_{"", kUpdatePort};
    std::string path_ = "/nivrex/DummyExe.exe";
    std::string localFile_ = "patch.exe";
    uint32_t expectedSize_ = 0;
    uint32_t expectedCrc_ = 0;
    bool compareCrc_ = true;    // the bridge compares the size and the pin only
    std::string pinnedSha256_;  // lower-case hex; empty: no pin
    platform::net::HttpTimeouts timeouts_ = downloadTimeouts();
    std::string message_;
    std::string baseMessage_;
};

// (v / 100) "." (v mod 100), both plain decimal: 121 → "1.21", 105 → "1.5".
std::string formatVersion(uint32_t version);
// The text of the offer box for an update from `from` to `to`.
std::string offerText(uint32_t from, uint32_t to);
// The progress line after `total` of `expected` bytes, appended to `base`.
std::string progressText(const std::string& base, uint64_t total, uint32_t expected);

// check() results.
enum PatchCheck : int {
    kPatchSound = 0,
    kPatchCannotOpen = 1,
    kPatchSizeDiffers = 2,
    kPatchCannotRead = 3,
    kPatchCrcDiffers = 4,
    kPatchHashDiffers = 5,
    kPatchStalled = 6,  // a time-out ended the transfer
};
const char* patchCheckText(int code);

inline constexpr const char* kOfferCaption = "マロヴィン 更新確認";
inline constexpr const char* kGameProgressTitle = "マロヴィン パッチダウンロード";
inline constexpr const char* kGameDownloadMessage = "マロヴィンのパッチダウンロードを行います\r\n";
inline constexpr const char* kConfirmCaption = "マロヴィン パッチの起動";
inline constexpr const char* kConfirmText =
    "ダウンロードしたパッチを起動します。\r\n"
    "このファイルの配布元を検証することはできません。"
    "提供元を信頼できる場合のみ OK を押してください。";
inline constexpr const char* kCannotStartText = "パッチを起動できませんでした";

// Why the game refuses an announcement (empty: it is acceptable): the host
// is not the update host, the path is not "/" followed by printable ASCII
// without spaces or ".." segments, the file name is not 1 to 64 of
// [A-Za-z0-9._-] (nor "." or ".."), the from-version is not `ownVersion` or
// the to-version is not higher.
std::string refusalOfGameUpdate(const score_protocol::UpdateInfo& info,
                                const ServerAddress& updateHost, uint32_t ownVersion);
// The bridge's part of the same: only the host.
std::string refusalOfHost(const std::string& announcedHost, const ServerAddress& updateHost);

// The temporary file a download of `localFile` writes.
std::string partialDownloadName(const std::string& localFile);
// What killed or stalled downloads left behind: removes every "*.part" file
// in `folder` (a folder that holds downloads only) and returns their names.
std::vector<std::string> removePartialDownloads(const std::string& folder);
// The same for the one download of `localFile`; true when one was removed.
bool removePartialDownload(const std::string& localFile);

// Shared by the main thread and the worker.
struct DownloadState {
    explicit DownloadState(UpdateInfo info) : info_(std::move(info)) {}

    UpdateInfo info_;                 // written by the worker while it runs
    platform::net::HttpCancel stop_;  // the stop request
    platform::os::Event doneEvent_{platform::os::Event::Reset::Manual};
    platform::ui::ProgressDialogChannel dialog_;
    std::atomic<bool> checked_{false};  // the file passed every check and is in place
    std::atomic<int> patchStarted_{0};
};

// The HTTP part: request, transfer into the temporary file, check.
class WindowsHTTP {
public:
    explicit WindowsHTTP(DownloadState& state) : state_(state) {}

    void open();
    // True when the whole body is in the temporary file; false when the
    // transfer failed or was cancelled (the temporary file is then gone and
    // `failure_` holds the check code to show; 0 when cancelled).
    bool exec();
    // 0 when the temporary file is sound, else a PatchCheck code.
    int check();
    // Moves the checked file into place; false (logged) when it cannot.
    bool install();
    // Removes the temporary file.
    void discard();

    int failure_ = 0;

private:
    std::string temporaryFile() const { return partialDownloadName(state_.info_.localFile_); }
    void showText(const std::string& text);

    DownloadState& state_;
    platform::net::HttpRequest request_;
};

// The worker: open, exec and check; on success the file is installed and the
// dialog ended with kDialogOk, on failure the code's text is shown. Sets
// doneEvent_ last.
void downloadThread(std::shared_ptr<DownloadState> state);

// The whole download from the progress dialog on: 1 when the patch was
// started, else 0. `title` is the progress dialog's; `stopWaitMs` bounds the
// wait for the worker after the dialog closed.
int runPatchDownload(UpdateInfo info, std::string_view title, platform::os::ProcessStarter& starter,
                     uint32_t stopWaitMs = 60000);

// Makes `path` executable and starts it; false (logged and told to the
// player) when it cannot be started.
bool runPatch(const std::string& path, platform::os::ProcessStarter& starter);

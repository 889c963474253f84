#pragma once
// The patch download of both programs: the announced file is fetched over
// HTTP on a worker thread while a modal progress dialog shows the bytes
// received, checked, and started once the player confirmed.
//
// Authenticity: the score server's announcement carries no proof of origin,
// and the CRC-32 only catches transmission errors. So a file is started only
// when it carries a detached Ed25519 signature ("<path>.sig" from the same
// host, shared/online/patch_signature.h) that the public key of this build
// (MAROVIN_PATCH_PUBLIC_KEY) accepts; without a key nothing is downloaded or
// started. Besides, the announcement must name the one update host this
// build was set up for (and, for the game, a path and file name of the
// allowed form and a newer version than its own), the file must pass the
// other checks (size; CRC-32 or, for the bridge, the pinned SHA-256 when one
// is set), and the player must confirm.
//
// Files: the body goes to "<localFile_>.part" (truncated when it exists);
// only after every check is it renamed over `localFile_`. A cancelled or
// failed download leaves neither; what a killed one leaves is removed by the
// next start (removePartialDownloads).
//
// A stalled server cannot hold the download: the connection, the first byte
// of the answer and every further piece each have a time-out
// (downloadTimeouts(), shared/online/deployment_settings.h); a transfer that misses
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
#include "shared/online/deployment_settings.h"
#include "shared/online/patch_signature.h"
#include "shared/online/score_protocol.h"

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
    std::optional<PatchPublicKey> publicKey_;  // none: no file passes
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
    kPatchCancelled = -1,  // the player cancelled: nothing to show
    kPatchSound = 0,
    kPatchCannotOpen = 1,
    kPatchSizeDiffers = 2,
    kPatchCannotRead = 3,
    kPatchCrcDiffers = 4,
    kPatchHashDiffers = 5,
    kPatchStalled = 6,  // a time-out ended the transfer
    kPatchSignatureMissing = 7,
    kPatchSignatureInvalid = 8,  // unreadable, truncated, or not made with the key
};
const char* patchCheckText(int code);

inline constexpr const char* kOfferCaption = "マロヴィン 更新確認";
inline constexpr const char* kGameProgressTitle = "マロヴィン パッチダウンロード";
inline constexpr const char* kGameDownloadMessage = "マロヴィンのパッチダウンロードを行います\r\n";
inline constexpr const char* kConfirmCaption = "マロヴィン パッチの起動";
inline constexpr const char* kConfirmText =
    "ダウンロードしたパッチを起動します。\r\n"
    "パッチの署名はこのビルドの公開鍵で確認しました。"
    "起動してよければ OK を押してください。";
inline constexpr const char* kCannotStartText = "パッチを起動できませんでした";
inline constexpr const char* kNoPatchKeyText =
    "このビルドにはパッチを検証する公開鍵 (MAROVIN_PATCH_PUBLIC_KEY) が設定されていないため、"
    "パッチを起動しません";
inline constexpr const char* kBadPatchKeyText =
    "パッチを検証する公開鍵 (MAROVIN_PATCH_PUBLIC_KEY) が 64 桁の 16 進数ではないため、"
    "パッチを起動しません";

// Who is told that the build's key is unusable. The game's player can do
// nothing about a build setting: the log says it. The updater bridge, which
// the player starts only to update, also says it in a box.
enum class KeyProblemShown { LogOnly, LogAndBox };

// The key patches are verified with, from the text of
// MAROVIN_PATCH_PUBLIC_KEY; when it is empty or malformed, one line says why
// no patch will be started (in the log, and in a box for LogAndBox), and
// nothing comes back.
std::optional<PatchPublicKey> patchKeyOrExplain(const std::string& setting, KeyProblemShown shown);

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
    // `failure_` holds the PatchCheck code).
    bool exec();
    // 0 when the temporary file is sound, else a PatchCheck code.
    int check();
    // After a sound check: fetches "<path>.sig" and verifies it against the
    // file's digest with `publicKey_`; 0 when it holds, else a PatchCheck code.
    int verifySignature();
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
    std::string digest_;  // the SHA-256 check() computed, hex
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

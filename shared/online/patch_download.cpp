/*
 * Downloads an update patch on a worker thread behind a progress dialog, checks it, and starts it
 * once the user confirms. The worker writes to a temporary file, compares size, checksums and
 * signature, and only then renames the file to its final name. Both threads share one
 * DownloadState through a shared_ptr: the main thread cancels through stop_, the worker reports
 * through checked_, the dialog and doneEvent_. The steps must run in order, since exec() uses the
 * request filled by open() and verifySignature() uses the digest left by check(). The refusal
 * functions vet an announced update and return an empty string when they have no objection.
 */
#include "shared/online/patch_download.h"

#include <cstdio>
#include <thread>
#include <vector>

#include "platform/os/file_system.h"
#include "platform/ui/message_box.h"
#include "shared/crc32.h"
#include "shared/debug_info.h"
#include "shared/sha256.h"

namespace {

constexpr const char* kUserAgent = "WinHTTP Example/1.1";

// Folds ASCII letters only, independent of the locale, which is enough for host names in ASCII
// form.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool isAllowedPath(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    for (const char c : path) {
        // Spaces and control characters such as CR or LF would break up the HTTP request line.
        // Bytes above 127 are refused whether char is signed (negative, so below ' ') or unsigned
        // (above '~').
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    // Walks the segments between slashes: in "/a/../b" the first is "a" (start 1, slash 2) and the
    // next is ".." (start 3, slash 5), which is refused. A name such as "..a" is a different
    // segment and passes.
    for (size_t start = 1; start <= path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        if (path.substr(start, slash - start) == "..") {
            return false;
        }
        start = slash + 1;
    }
    return true;
}

// No slash, backslash or colon can occur, so the name cannot point into another folder or drive.
bool isAllowedFileName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

void logCheck(std::initializer_list<std::string> words) {
    writeDebugLine("WindowsHTTP::check()");
    std::string line;
    for (const std::string& word : words) {
        line += word;
        line += ' ';
    }
    writeDebugLine(line);
}

}  // namespace

void UpdateInfo::setVersions(uint32_t to, uint32_t from) {
    const auto digits = [](uint32_t v) {
        // Splits a version into hundreds, tens and ones: 123 becomes {1, 2, 3}. The first element
        // is not limited to one digit, so 1234 becomes {12, 3, 4}.
        return std::array<int32_t, 3>{static_cast<int32_t>(v / 100),
                                      static_cast<int32_t>(v / 10 % 10),
                                      static_cast<int32_t>(v % 10)};
    };
    fromDigits_ = digits(from);
    toDigits_ = digits(to);
}

std::string formatVersion(uint32_t version) {
    return std::to_string(version / 100) + "." + std::to_string(version % 100);
}

std::string offerText(uint32_t from, uint32_t to) {
    return "Ver " + formatVersion(from) + " から Ver " + formatVersion(to) +
           " への更新パッチが利用可能です\r\nダウンロードしますか？";
}

std::string progressText(const std::string& base, uint64_t total, uint32_t expected) {
    return base + "\r\nDownloaded : " + std::to_string(total) + " Bytes / " +
           std::to_string(expected) + " Bytes";
}

const char* patchCheckText(int code) {
    switch (code) {
        case kPatchCannotOpen:
            return "ファイルが開けませんでした";
        case kPatchSizeDiffers:
            return "ファイルサイズが一致しませんでした";
        case kPatchCannotRead:
            return "ファイルが読み込めませんでした";
        case kPatchCrcDiffers:
        case kPatchHashDiffers:
            return "ダウンロードしたファイルのチェックサムが一致しませんでした";
        case kPatchStalled:
            return "サーバーからの応答が途絶えたため、ダウンロードを中止しました";
        case kPatchSignatureMissing:
            return "パッチの署名が見つからないため、ダウンロードしたファイルを削除しました";
        case kPatchSignatureInvalid:
            return "パッチの署名が正しくないため、ダウンロードしたファイルを削除しました";
        // Codes that have no failure to explain, such as a sound patch or a cancelled download,
        // give an empty text.
        default:
            return "";
    }
}

std::string refusalOfHost(const std::string& announcedHost, const ServerAddress& updateHost) {
    if (!equalsIgnoringCase(announcedHost, updateHost.host)) {
        return "host \"" + announcedHost + "\" is not the update host " + updateHost.host;
    }
    return {};
}

std::string refusalOfGameUpdate(const score_protocol::UpdateInfo& info,
                                const ServerAddress& updateHost, uint32_t ownVersion) {
    if (std::string host = refusalOfHost(info.host, updateHost); !host.empty()) {
        return host;
    }
    if (!isAllowedPath(info.path)) {
        return "path \"" + info.path + "\" is not allowed";
    }
    if (!isAllowedFileName(info.fileName)) {
        return "file name \"" + info.fileName + "\" is not allowed";
    }
    // The patch must start at exactly the running version and lead upwards: at 120 an offer of 120
    // to 121 passes, while 119 to 121 and 120 to 120 are refused.
    if (info.fromVersion != ownVersion || info.toVersion <= info.fromVersion) {
        return "versions " + std::to_string(info.fromVersion) + " to " +
               std::to_string(info.toVersion) + " do not update " + std::to_string(ownVersion);
    }
    return {};
}

std::optional<PatchPublicKey> patchKeyOrExplain(const std::string& setting, KeyProblemShown shown) {
    std::string line = kNoPatchKeyText;
    if (!setting.empty()) {
        std::string error;
        if (std::optional<PatchPublicKey> key = parsePatchPublicKey(setting, &error)) {
            return key;
        }
        line = kBadPatchKeyText;
        // The parser's detail goes to the log only; the box below shows the plain sentence.
        writeDebugLine(line + " (" + error + ")");
    } else {
        writeDebugLine(line);
    }
    if (shown == KeyProblemShown::LogAndBox) {
        platform::ui::showMessageBox(line, kConfirmCaption, platform::ui::MessageBoxButtons::Ok);
    }
    return std::nullopt;
}

std::string partialDownloadName(const std::string& localFile) { return localFile + ".part"; }

std::vector<std::string> removePartialDownloads(const std::string& folder) {
    std::vector<std::string> removed;
    for (const std::string& name : platform::os::listDirectory(folder)) {
        // The cheap suffix test comes first. A file that cannot be deleted is skipped without an
        // error, so the result holds only names that are really gone, without their folder.
        if (name.ends_with(".part") && platform::os::fileExists(folder + "/" + name) &&
            std::remove((folder + "/" + name).c_str()) == 0) {
            removed.push_back(name);
        }
    }
    return removed;
}

bool removePartialDownload(const std::string& localFile) {
    const std::string partial = partialDownloadName(localFile);
    // False covers both cases, no partial file and one that could not be deleted.
    return platform::os::fileExists(partial) && std::remove(partial.c_str()) == 0;
}

// ---- WindowsHTTP ---------------------------------------------------------------------

void WindowsHTTP::showText(const std::string& text) {
    // The text is also kept in info_, because downloadThread() builds its failure message on the
    // last progress text.
    state_.info_.message_ = text;
    state_.dialog_.setText(text);
}

// Only fills in the request; nothing is sent yet. verifySignature() later copies it, so host, port
// and time-outs are the same for the patch and its signature.
void WindowsHTTP::open() {
    const UpdateInfo& info = state_.info_;
    request_.host = info.host_.host;
    request_.port = info.host_.port;
    request_.path = info.path_;
    request_.maxBytes = info.expectedSize_;
    request_.userAgent = kUserAgent;
    request_.timeouts = info.timeouts_;
}

bool WindowsHTTP::exec() {
    UpdateInfo& info = state_.info_;
    const std::string temporary = temporaryFile();
    std::FILE* file = std::fopen(temporary.c_str(), "wb");  // truncates a stale one
    if (file == nullptr) {
        writeDebugLine("WindowsHTTP::exec() cannot create " + temporary);
        failure_ = kPatchCannotOpen;
        return false;
    }
    uint64_t total = 0;
    bool written = true;
    const platform::net::HttpResult result =
        platform::net::httpGet(request_, state_.stop_, [&](std::span<const uint8_t> chunk) {
            // A short write, on a full disk for instance, is remembered here and also reported to
            // httpGet() through the return value.
            written = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
            total += chunk.size();
            showText(progressText(info.baseMessage_, total, info.expectedSize_));
            return written;
        });
    // fclose() stands first so that the file is closed even after a failed write. It also flushes
    // the last buffered bytes, so its own failure counts as a failed write.
    written = std::fclose(file) == 0 && written;
    if (result.status == platform::net::HttpStatus::Ok && written) {
        return true;
    }
    discard();
    // Cancelling is the user's choice, not a fault, so it returns before the log line.
    if (result.status == platform::net::HttpStatus::Cancelled) {
        failure_ = kPatchCancelled;
        return false;
    }
    writeDebugLine("WindowsHTTP::exec() " +
                   std::string(platform::net::httpStatusName(result.status)) + " (HTTP " +
                   std::to_string(result.httpCode) + ", " + std::to_string(total) + " bytes) " +
                   result.error);
    switch (result.status) {
        case platform::net::HttpStatus::CannotConnect:
            failure_ = kPatchCannotOpen;
            break;
        case platform::net::HttpStatus::TimedOut:
            failure_ = kPatchStalled;
            break;
        // Takes in every other outcome, including a complete response that could not be written to
        // disk.
        default:
            failure_ = kPatchSizeDiffers;
            break;
    }
    return false;
}

int WindowsHTTP::check() {
    const UpdateInfo& info = state_.info_;
    std::FILE* file = std::fopen(temporaryFile().c_str(), "rb");
    if (file == nullptr) {
        logCheck({"Cannot open"});
        return kPatchCannotOpen;
    }
    std::vector<uint8_t> buffer(platform::net::kHttpChunkBytes);
    Crc32 crc;
    Sha256 sha;
    uint64_t size = 0;
    // One pass over the file feeds both checksums and counts the bytes, so the patch is never held
    // in memory as a whole.
    for (size_t got = 0; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
        crc.add(std::span(buffer.data(), got));
        sha.add(std::span(buffer.data(), got));
        size += got;
    }
    // The error flag belongs to the stream and must be read before fclose(). Without it a read
    // error would look like a shorter file.
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    // Stored before the comparisons, since verifySignature() checks the signature against this
    // digest and does not read the file again.
    digest_ = sha.hexDigest();
    if (readFailed) {
        logCheck({"ReadFile Error", std::to_string(size), std::to_string(info.expectedSize_)});
        return kPatchCannotRead;
    }
    if (size != info.expectedSize_) {
        logCheck({"File Size Error", std::to_string(size), std::to_string(info.expectedSize_)});
        return kPatchSizeDiffers;
    }
    if (info.compareCrc_ && crc.value() != info.expectedCrc_) {
        logCheck(
            {"Checksum Error", std::to_string(crc.value()), std::to_string(info.expectedCrc_)});
        return kPatchCrcDiffers;
    }
    // An empty pin skips this test. The comparison is exact text, so letter case matters.
    if (!info.pinnedSha256_.empty() && digest_ != info.pinnedSha256_) {
        logCheck({"SHA-256 Error", digest_, info.pinnedSha256_});
        return kPatchHashDiffers;
    }
    return kPatchSound;
}

int WindowsHTTP::verifySignature() {
    const UpdateInfo& info = state_.info_;
    // Without a key nothing can be verified, so the patch is turned down before any request is
    // made.
    if (!info.publicKey_) {
        logCheck({"No public key to verify the signature with"});
        return kPatchSignatureInvalid;
    }
    // A copy, so that the changed path and the smaller size limit do not touch the patch's own
    // request.
    platform::net::HttpRequest request = request_;
    request.path = info.path_ + kPatchSignatureSuffix;
    request.maxBytes = kPatchSignatureMaxBytes;
    std::vector<uint8_t> file;
    const platform::net::HttpResult result =
        platform::net::httpGet(request, state_.stop_, [&file](std::span<const uint8_t> chunk) {
            file.insert(file.end(), chunk.begin(), chunk.end());
            return true;
        });
    switch (result.status) {
        case platform::net::HttpStatus::Ok:
            break;
        case platform::net::HttpStatus::Cancelled:
            return kPatchCancelled;
        case platform::net::HttpStatus::TimedOut:
            logCheck({"Signature", request.path, result.error});
            return kPatchStalled;
        // An oversized answer means there is a file but not a usable signature, hence invalid. The
        // default branch below reports missing, which also covers a failed connection.
        case platform::net::HttpStatus::TooLarge:
            logCheck({"Signature unreadable:", request.path, "longer than",
                      std::to_string(kPatchSignatureMaxBytes), "bytes"});
            return kPatchSignatureInvalid;
        default:
            logCheck({"Signature missing:", request.path,
                      platform::net::httpStatusName(result.status),
                      "(HTTP " + std::to_string(result.httpCode) + ")"});
            return kPatchSignatureMissing;
    }
    std::string error;
    const std::optional<PatchSignature> signature = parsePatchSignature(file, &error);
    if (!signature) {
        logCheck({"Signature unreadable:", request.path, error});
        return kPatchSignatureInvalid;
    }
    if (!verifyPatchSignature(*info.publicKey_, *signature, digest_)) {
        logCheck({"Signature Error", request.path, digest_});
        return kPatchSignatureInvalid;
    }
    return kPatchSound;
}

void WindowsHTTP::discard() { std::remove(temporaryFile().c_str()); }

// Called only after every check has passed; until then the downloaded bytes exist only under the
// temporary name. If the rename fails, the temporary file is deleted too.
bool WindowsHTTP::install() {
    if (std::rename(temporaryFile().c_str(), state_.info_.localFile_.c_str()) != 0) {
        writeDebugLine("WindowsHTTP::install() cannot replace " + state_.info_.localFile_);
        discard();
        return false;
    }
    return true;
}

// ---- The worker and the main thread -------------------------------------------------

void downloadThread(std::shared_ptr<DownloadState> state) {
    // http works on the shared state by reference. This thread's own shared_ptr keeps that state
    // alive even when runPatchDownload() has given up waiting and returned.
    WindowsHTTP http(*state);
    http.open();
    // failure_ is read only when exec() returned false, the case in which it has been set.
    int code = http.exec() ? http.check() : http.failure_;
    if (code == kPatchSound) {
        code = http.verifySignature();
    }
    if (code == kPatchSound && !http.install()) {
        code = kPatchCannotOpen;
    }
    // exec() and install() may already have deleted the file; a second remove() then simply fails
    // and changes nothing.
    if (code != kPatchSound) {
        http.discard();
    }
    UpdateInfo& info = state->info_;
    if (code == kPatchSound) {
        // Set before the dialog is ended, so the main thread finds it true once the dialog returns
        // OK.
        state->checked_.store(true);
        state->dialog_.end(platform::ui::kDialogOk);
    } else if (code != kPatchCancelled) {
        // The reason is added below the last progress text after a blank line, so the user still
        // sees how far the download came. A cancelled download gets no text: runPatchDownload()
        // cancels only after its dialog has closed.
        info.baseMessage_ = info.message_ + "\r\n";
        info.message_ = info.baseMessage_ + "\r\n" + patchCheckText(code);
        info.baseMessage_ = info.message_ + "\r\n";
        state->dialog_.setText(info.message_);
    }
    state->dialog_.finish();
    // Comes last, because the main thread takes this signal to mean that the worker has nothing
    // left to do but return.
    state->doneEvent_.set();
}

bool runPatch(const std::string& path, platform::os::ProcessStarter& starter) {
    std::string error;
    // A file that cannot be made executable is never started; the error text in the log line is
    // then empty.
    if (platform::os::makeOwnerExecutable(path) && starter.start(path, &error)) {
        return true;
    }
    writeDebugLine("WindowsHTTP::runPatch() " + path + " FAILED " + error);
    platform::ui::showMessageBox(kCannotStartText, kConfirmCaption,
                                 platform::ui::MessageBoxButtons::Ok);
    return false;
}

int runPatchDownload(UpdateInfo info, std::string_view title, platform::os::ProcessStarter& starter,
                     uint32_t stopWaitMs) {
    info.message_ = info.baseMessage_;
    // Copied before info is moved into the state, as the name is needed again for runPatch().
    const std::string localFile = info.localFile_;
    auto state = std::make_shared<DownloadState>(std::move(info));
    // Set before the worker starts, so this first text cannot overwrite one of its progress texts.
    state->dialog_.setText(state->info_.message_);
    std::thread worker(downloadThread, state);
    const int answer = platform::ui::showProgressDialog(title, state->dialog_);
    // Runs however the dialog ended; after a finished download there is nothing left to stop.
    state->stop_.cancel();
    if (!state->doneEvent_.wait(stopWaitMs)) {
        writeDebugLine("WindowsHTTP: the download did not end in time");
        // A thread object destroyed while still joinable would end the program, so a late worker
        // is detached and finishes on its own share of the state.
        worker.detach();
        return 0;
    }
    // The worker has signalled and is only returning: joining lets its
    // thread-local state (the TLS library's) go before the program ends.
    worker.join();
    // Both are needed: the dialog's OK alone does not prove that the checks passed, and a finished
    // check does not override a user who closed the dialog.
    if (answer != platform::ui::kDialogOk || !state->checked_.load()) {
        return 0;
    }
    if (platform::ui::confirm(kConfirmText, kConfirmCaption) !=
        platform::ui::MessageBoxAnswer::Ok) {
        return 0;
    }
    if (!runPatch(localFile, starter)) {
        return 0;
    }
    state->patchStarted_.store(1);
    // The only path that returns 1; refusal, failure and time-out all return 0.
    return state->patchStarted_.load();
}

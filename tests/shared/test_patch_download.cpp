// The patch download against a local HTTP server: version texts, the
// checks on announcements, and one table of downloads from the transfer to
// the (recorded) start.

#include "shared/online/patch_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ui/message_box.h"
#include "shared/crc32.h"
#include "shared/debug_info.h"
#include "shared/online/patch_signature.h"
#include "shared/sha256.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ui = platform::ui;
using test_support::HttpTestServer;

constexpr uint32_t kSize = 300000;  // two full chunks and a part
// How long a dialog waits for its download to end: only a broken download
// takes that long.
constexpr int kGuardMs = 60000;

// Gives 0 for a missing file as well as for an empty one. The download table uses this to expect 0
// where no file may be left.
uint64_t fileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// A version is its major number times 100 plus the minor one. The text drops a leading zero of the
// minor part, so 105 reads "1.5", while the digit arrays keep each decimal digit: 121 becomes 1,
// 2, 1.
TEST(PatchTexts, VersionsOfferAndProgress) {
    EXPECT_EQ(formatVersion(121), "1.21");
    EXPECT_EQ(formatVersion(130), "1.30");
    EXPECT_EQ(formatVersion(105), "1.5");
    EXPECT_EQ(offerText(121, 130),
              "Ver 1.21 から Ver 1.30 への更新パッチが利用可能です\r\nダウンロードしますか？");
    UpdateInfo info;
    // The new version comes first and the old one second, the opposite of the order offerText
    // takes.
    info.setVersions(130, 121);
    EXPECT_EQ(info.fromDigits_, (std::array<int32_t, 3>{1, 2, 1}));
    EXPECT_EQ(info.toDigits_, (std::array<int32_t, 3>{1, 3, 0}));
}

// An empty refusal means accepted. The host must match the update host, ignoring case. The path
// must start with '/' and hold no "..", space or control character. The file name must be a plain
// name, neither empty nor as long as 65 characters. With version 100 running, an update from 99 is
// refused, and so is one to 100 or 99.
TEST(PatchAnnouncement, RefusedUnlessHostPathNameAndVersionsFit) {
    const ServerAddress updateHost{"patches.example.org", 80};
    const std::string longName(65, 'a');
    struct Case {
        const char* host;
        const char* path;
        const char* file;
        uint32_t from;
        uint32_t to;
        bool accepted;
    };
    const Case cases[] = {
        {"patches.example.org", "/marovin/patch101.exe", "patch101.exe", 100, 101, true},
        {"PATCHES.example.org", "/a/b.c", "a-b_c.1", 100, 130, true},
        {"evil.example.org", "/marovin/patch101.exe", "patch101.exe", 100, 101, false},
        {"patches.example.org", "marovin/patch.exe", "patch.exe", 100, 101, false},
        {"patches.example.org", "/a/../etc/passwd", "patch.exe", 100, 101, false},
        {"patches.example.org", "/a b", "patch.exe", 100, 101, false},
        {"patches.example.org", "/a\x7f", "patch.exe", 100, 101, false},
        {"patches.example.org", "/p", "../x", 100, 101, false},
        {"patches.example.org", "/p", "/etc/x", 100, 101, false},
        {"patches.example.org", "/p", "a b", 100, 101, false},
        {"patches.example.org", "/p", "..", 100, 101, false},
        {"patches.example.org", "/p", "", 100, 101, false},
        {"patches.example.org", "/p", longName.c_str(), 100, 101, false},
        {"patches.example.org", "/p", "p.exe", 99, 101, false},
        {"patches.example.org", "/p", "p.exe", 100, 100, false},
        {"patches.example.org", "/p", "p.exe", 100, 99, false},
    };
    for (const Case& c : cases) {
        score_protocol::UpdateInfo info;
        info.host = c.host;
        info.path = c.path;
        info.fileName = c.file;
        info.fromVersion = c.from;
        info.toVersion = c.to;
        info.size = 1;
        EXPECT_EQ(refusalOfGameUpdate(info, updateHost, 100).empty(), c.accepted)
            << c.host << " " << c.path << " " << c.file << " " << c.from << " " << c.to;
    }
}

// Runs whole downloads without a window: scripts answer the message boxes and the progress dialog,
// a local server supplies the files, and a recording starter notes what would have been started.
// Tests set confirmAnswer_ and cancelAfterFirstChunk_ before the run, then read boxes_,
// firstProgress_ and lastText_ after it.
class PatchDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.path() + "/UserData");
        log_ = std::make_unique<DebugInfo>(dir_.path() + "/", "debug.txt");
        debugInfo = log_.get();
        ui::setMessageBoxScript(
            [this](std::string_view text, std::string_view, ui::MessageBoxButtons) {
                boxes_.emplace_back(text);
                return confirmAnswer_;
            });
        // Plays the user at the progress dialog. To cancel, it waits until a byte count is shown,
        // keeps that text and returns cancel. Otherwise it waits for the download to end or finish
        // and returns the end code. If there is no end code, because just the finished state is
        // set or the guard time ran out, the answer is cancel too.
        ui::setProgressDialogScript([this](std::string_view, ui::ProgressDialogChannel& channel) {
            if (cancelAfterFirstChunk_) {
                channel.waitUntil(
                    [](const auto& s) { return s.text.find("Downloaded") != std::string::npos; },
                    kGuardMs);
                firstProgress_ = channel.snapshot().text;
                return ui::kDialogCancel;
            }
            channel.waitUntil([](const auto& s) { return s.ended || s.finished; }, kGuardMs);
            lastText_ = channel.snapshot().text;
            return channel.snapshot().ended.value_or(ui::kDialogCancel);
        });
    }
    // The scripts capture this fixture, so they are removed before it is destroyed.
    void TearDown() override {
        ui::setMessageBoxScript({});
        ui::setProgressDialogScript({});
        debugInfo = nullptr;
    }

    // Describes a patch whose announced size is kSize and whose key matches the signatures made by
    // signatureOf. The caller passes the checksum, so a test can announce one that fits its body.
    UpdateInfo info(uint32_t crc) const {
        UpdateInfo update;
        update.host_ = {"127.0.0.1", server_.port()};
        update.path_ = "/marovin/patch.exe";
        update.localFile_ = target();
        update.expectedSize_ = kSize;
        update.expectedCrc_ = crc;
        update.baseMessage_ = kGameDownloadMessage;
        update.publicKey_ = parsePatchPublicKey(keys().publicHex, nullptr);
        return update;
    }
    // One key pair for every test of the process.
    static const PatchKeyPair& keys() {
        // The pair is made on the first call and then shared, so keys used in different tests
        // agree. If generation fails, value() throws.
        static const PatchKeyPair pair = generatePatchKeyPair().value();
        return pair;
    }
    // The signature file of `bytes` under keys().
    static std::string signatureOf(std::span<const uint8_t> bytes) {
        // The signer takes the hex SHA-256 digest of the file rather than its bytes, so a
        // signature is tied to one exact content.
        Sha256 sha;
        sha.add(bytes);
        return signPatchDigest(keys().secretHex, sha.hexDigest(), nullptr).value();
    }
    std::string target() const { return dir_.path() + "/UserData/patch.exe"; }
    std::string logText() const { return test_support::fileText(dir_.path() + "/UserData/debug.txt"); }

    // Destroyed after log_, since members go in reverse order: the log file is closed before its
    // folder is removed.
    test_support::TempDir dir_;
    std::unique_ptr<DebugInfo> log_;
    HttpTestServer server_;
    platform::os::RecordingProcessStarter starter_;
    ui::MessageBoxAnswer confirmAnswer_ = ui::MessageBoxAnswer::Ok;
    bool cancelAfterFirstChunk_ = false;
    std::string firstProgress_;
    std::string lastText_;
    std::vector<std::string> boxes_;
};

// Each row sends one reply through the entire path: transfer, size, checksum, signature,
// confirmation, start. A row spoils one step and leaves the others sound, so the expected failure
// text tells which check stopped it. The confirmation is asked after the checks, and a failed
// check must leave neither the file nor its ".part" behind.
TEST_F(PatchDownloadTest, OnlyASoundConfirmedFileIsStarted) {
    const auto good = HttpTestServer::prefixedBody("#!/bin/sh\n");
    std::vector<uint8_t> goodBytes(kSize);
    // Fills the buffer from offset 0 with the same generator the server uses for its body, so the
    // checksum and signature computed here fit what is downloaded.
    good(0, goodBytes);
    const uint32_t goodCrc = crc32(goodBytes);
    const std::string goodSignature = signatureOf(goodBytes);
    std::vector<uint8_t> otherBytes = goodBytes;
    // One flipped bit in the last byte makes a different file. Its signature is well formed and
    // made with the right key, yet must not pass for the good file.
    otherBytes[kSize - 1] ^= 1;
    const std::string otherSignature = signatureOf(otherBytes);
    const std::string truncatedSignature = goodSignature.substr(0, 100);
    // Adding as many spaces as the cap allows puts the text over the cap whatever the length of
    // the signature. The table holds views of these strings, so they must outlive it.
    const std::string paddedSignature = goodSignature + std::string(kPatchSignatureMaxBytes, ' ');
    // Flips one bit of byte 1000 and keeps the length, so the size check passes and the checksum
    // has to catch it. The body is produced in pieces, hence the range test: for a piece at offset
    // 512 with 1024 bytes, the byte to change is out[488].
    auto changed = [good](uint64_t offset, std::span<uint8_t> out) {
        good(offset, out);
        if (offset <= 1000 && 1000 < offset + out.size()) {
            out[1000 - offset] ^= 1;
        }
    };
    struct Case {
        const char* name;
        // The rows fill this in order: status, announced length (nullopt for none), bytes really
        // sent, body generator and, where given, the count after which the server holds the
        // connection. "disconnect mid-body" announces 300000 bytes and sends 150000.
        HttpTestServer::Reply reply;
        bool staleFiles = false;
        ui::MessageBoxAnswer confirm = ui::MessageBoxAnswer::Ok;
        bool cancel = false;
        bool starterWorks = true;
        // Expected:
        int result = 0;
        const char* failureText = nullptr;  // the dialog's last line
        bool confirmed = false;             // the confirmation was asked
        // The body of the reply to "<path>.sig" (empty: the good file's
        // signature) and its status.
        std::string_view signature = {};
        int signatureStatus = 200;
    };
    const Case cases[] = {
        {"sound",
         {200, kSize, kSize, good},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         1,
         nullptr,
         true},
        {"one changed byte",
         {200, kSize, kSize, changed},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         0,
         "ダウンロードしたファイルのチェックサムが一致しませんでした"},
        {"one byte short",
         {200, kSize - 1, kSize - 1, good},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         0,
         "ファイルサイズが一致しませんでした"},
        {"404 of the right size",
         {404, kSize, kSize, good},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         0,
         "ファイルサイズが一致しませんでした"},
        {"longer than announced",
         {200, std::nullopt, kSize + 200000, good},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         0,
         "ファイルサイズが一致しませんでした"},
        {"disconnect mid-body",
         {200, kSize, kSize / 2, good},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         0,
         "ファイルサイズが一致しませんでした"},
        {"stale longer file replaced",
         {200, kSize, kSize, good},
         true,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         1,
         nullptr,
         true},
        {"cancel at the confirmation",
         {200, kSize, kSize, good},
         false,
         ui::MessageBoxAnswer::Cancel,
         false,
         true,
         0,
         nullptr,
         true},
        {"cancel mid-way",
         {200, kSize, kSize, good, 131072},
         false,
         ui::MessageBoxAnswer::Ok,
         true,
         true,
         0},
        {"cannot be started",
         {200, kSize, kSize, good},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         false,
         0,
         nullptr,
         true},
        {"no signature",
         {200, kSize, kSize, good},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         0,
         "パッチの署名が見つからないため、ダウンロードしたファイルを削除しました",
         false,
         "not found",
         404},
        {"signature of another file",
         {200, kSize, kSize, good},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         0,
         "パッチの署名が正しくないため、ダウンロードしたファイルを削除しました",
         false,
         otherSignature},
        {"truncated signature",
         {200, kSize, kSize, good},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         0,
         "パッチの署名が正しくないため、ダウンロードしたファイルを削除しました",
         false,
         truncatedSignature},
        {"signature past its cap",
         {200, kSize, kSize, good},
         false,
         ui::MessageBoxAnswer::Ok,
         false,
         true,
         0,
         "パッチの署名が正しくないため、ダウンロードしたファイルを削除しました",
         false,
         paddedSignature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left in place by the previous row would otherwise be taken for this row's result.
        std::filesystem::remove(target());
        // Both leftovers are longer than the patch (305000 and 307000 bytes against 300000). If
        // the download wrote over them without cutting them off, the final size would be wrong.
        if (c.staleFiles) {
            std::ofstream(target(), std::ios::binary) << std::string(kSize + 5000, 'o');
            std::ofstream(target() + ".part", std::ios::binary) << std::string(kSize + 7000, 'p');
        }
        server_.setReply(c.reply);
        // The signature is fetched from the patch's own path with ".sig" added. Rows that name no
        // signature get the good one, so their outcome depends on something else.
        server_.setReplyFor("/marovin/patch.exe.sig",
                            HttpTestServer::textReply(
                                std::string(c.signature.empty() ? goodSignature : c.signature),
                                c.signatureStatus));
        boxes_.clear();
        confirmAnswer_ = c.confirm;
        cancelAfterFirstChunk_ = c.cancel;
        lastText_.clear();
        // A new starter for each row, so started() lists nothing from earlier rows.
        platform::os::RecordingProcessStarter starter;
        starter.succeed = c.starterWorks;

        const int result = runPatchDownload(info(goodCrc), kGameProgressTitle, starter);

        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(std::filesystem::exists(target() + ".part"));
        // Once the checks have passed, the file is in place and stays there, even when the user
        // then declines or the start fails. In the other rows the size must read 0, meaning no
        // file.
        const bool inPlace = c.result == 1 || c.confirmed;
        EXPECT_EQ(fileSize(target()), inPlace ? kSize : 0);
        const bool asked = !boxes_.empty() && boxes_.front() == kConfirmText;
        EXPECT_EQ(asked, c.confirmed);
        // The starter records an attempt even when it is set to fail, so the "cannot be started"
        // row still expects the target in the list.
        const bool mayStart = c.confirmed && c.confirm == ui::MessageBoxAnswer::Ok;
        EXPECT_EQ(starter.started(),
                  mayStart ? std::vector<std::string>{target()} : std::vector<std::string>{});
        if (c.failureText != nullptr) {
            EXPECT_TRUE(lastText_.ends_with(std::string("\r\n\r\n") + c.failureText)) << lastText_;
            // Never more than the expected size reaches the file.
            const size_t count = lastText_.rfind("Downloaded : ");
            // The label is 13 characters long, and stoull stops at the space before "Bytes". A
            // text without any count is skipped.
            if (count != std::string::npos) {
                EXPECT_LE(std::stoull(lastText_.substr(count + 13)), kSize);
            }
        }
        if (!c.starterWorks) {
            // The first box is the confirmation and the second reports the failed start, which is
            // also written to the log.
            ASSERT_EQ(boxes_.size(), 2u);
            EXPECT_EQ(boxes_[1], kCannotStartText);
            EXPECT_NE(logText().find("WindowsHTTP::runPatch() " + target() + " FAILED"),
                      std::string::npos);
        }
        // The server stops after 131072 bytes and holds the connection, so the count seen at the
        // moment of cancelling is exact and does not depend on timing.
        if (c.cancel) {
            EXPECT_EQ(firstProgress_, std::string(kGameDownloadMessage) +
                                          "\r\nDownloaded : 131072 Bytes / 300000 Bytes");
        }
    }
    // The held reply of the cancelled row ended when its client went away
    // (the next row's connection is served only after that).
    EXPECT_TRUE(server_.clientLeftWhileHeld());
    // The first row is the sound one: its patch is requested before its signature.
    EXPECT_EQ(server_.requests().front(), "/marovin/patch.exe");
    EXPECT_EQ(server_.requests()[1], "/marovin/patch.exe.sig");
}

// Without a key nothing passes, whatever the signature file says.
TEST_F(PatchDownloadTest, WithoutAKeyNoFileIsStarted) {
    // Body, size, checksum and signature are all good here, so the missing key alone must cause
    // the refusal. The downloaded file is then deleted, and the dialog ends with the text for an
    // invalid signature.
    const auto good = HttpTestServer::prefixedBody("#!/bin/sh\n");
    std::vector<uint8_t> goodBytes(kSize);
    good(0, goodBytes);
    server_.setReply({200, kSize, kSize, good});
    server_.setReplyFor("/marovin/patch.exe.sig", HttpTestServer::textReply(signatureOf(goodBytes)));
    UpdateInfo update = info(crc32(goodBytes));
    update.publicKey_.reset();

    EXPECT_EQ(runPatchDownload(update, kGameProgressTitle, starter_), 0);

    EXPECT_TRUE(starter_.started().empty());
    EXPECT_FALSE(std::filesystem::exists(target()));
    EXPECT_FALSE(std::filesystem::exists(target() + ".part"));
    EXPECT_TRUE(lastText_.ends_with(patchCheckText(kPatchSignatureInvalid))) << lastText_;
}

// The line that says why no patch can be started, for a missing and for a
// malformed key, in the log and, where asked, in a box; a well-formed key
// comes back without a word.
TEST_F(PatchDownloadTest, AMissingOrMalformedKeyIsExplainedOnce) {
    struct Case {
        std::string setting;
        const char* line;  // null: the key is usable
        KeyProblemShown shown;
    };
    const Case cases[] = {
        {"", kNoPatchKeyText, KeyProblemShown::LogAndBox},
        {keys().publicHex.substr(0, 40), kBadPatchKeyText, KeyProblemShown::LogAndBox},
        {keys().publicHex, nullptr, KeyProblemShown::LogAndBox},
        {"", kNoPatchKeyText, KeyProblemShown::LogOnly},
        {keys().publicHex.substr(0, 40), kBadPatchKeyText, KeyProblemShown::LogOnly},
    };
    for (const Case& c : cases) {
        boxes_.clear();
        // The log grows across the rows. Cutting off its earlier length leaves just what this call
        // wrote, which must be one line that begins with the expected text, or nothing for a
        // usable key.
        const std::string logBefore = logText();
        const std::optional<PatchPublicKey> key = patchKeyOrExplain(c.setting, c.shown);
        EXPECT_EQ(key.has_value(), c.line == nullptr) << c.setting;
        const std::string logged = logText().substr(logBefore.size());
        if (c.line == nullptr) {
            EXPECT_TRUE(boxes_.empty());
            EXPECT_EQ(logged, "");
        } else {
            EXPECT_EQ(boxes_, c.shown == KeyProblemShown::LogAndBox ? std::vector<std::string>{c.line}
                                                                   : std::vector<std::string>{});
            EXPECT_EQ(logged.rfind(c.line, 0), 0u) << logged;
            EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        }
    }
}

// A server that accepts and never answers, stops mid-body, or trickles a
// byte at a time (each one well within the idle time-out) ends the download
// with the stall text once the time-out or the pace window passes; nothing
// is left and nothing started.
TEST_F(PatchDownloadTest, AStalledServerEndsTheDownloadWithinItsTimeOut) {
    const auto body = HttpTestServer::prefixedBody("#!/bin/sh\n");
    struct Case {
        const char* name;
        HttpTestServer::Reply reply;
        bool held = true;  // the server holds the connection until the client leaves
    };
    HttpTestServer::Reply silent{200, kSize, kSize, body};
    silent.holdHead = true;
    HttpTestServer::Reply trickle{200, kSize, kSize, body};
    // The first half arrives at full speed, then single bytes follow every 20 ms. That is about 50
    // bytes a second, so the transfer never falls silent but is far too slow.
    trickle.trickleAfter = kSize / 2;
    trickle.trickleMs = 20;
    const Case cases[] = {
        {"never answers", silent},
        {"stops mid-body", {200, kSize, kSize, body, kSize / 2}},
        {"trickles", trickle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own for each row, so a connection held in one row cannot delay the next
        // or count as its departed client.
        HttpTestServer server;
        server.setReply(c.reply);
        // The checksum 0 is never compared, because none of these transfers completes.
        UpdateInfo update = info(0);
        update.host_ = {"127.0.0.1", server.port()};
        // The short limits end the silent rows after about 200 ms. Trickled bytes come every 20 ms
        // and so stay inside those limits, which leaves the 600 ms pace window to stop that row.
        update.timeouts_ = {kGuardMs, 200, 200, 600};
        lastText_.clear();

        EXPECT_EQ(runPatchDownload(update, kGameProgressTitle, starter_), 0);

        EXPECT_TRUE(lastText_.ends_with(std::string("\r\n\r\n") + patchCheckText(kPatchStalled)))
            << lastText_;
        // The client closed the held connection (the server sees it soon).
        const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        // The server notices the closed connection a little after the client has returned, so the
        // test polls for it, up to the guard time. The trickling row holds no connection and skips
        // the wait.
        while (c.held && !server.clientLeftWhileHeld() && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(server.clientLeftWhileHeld(), c.held);
        EXPECT_FALSE(std::filesystem::exists(target() + ".part"));
        EXPECT_FALSE(std::filesystem::exists(target()));
        EXPECT_TRUE(starter_.started().empty());
        EXPECT_NE(logText().find("timed out"), std::string::npos);
    }
}

// What killed downloads left in the download folder goes; other files stay.
TEST(PartialDownloads, OnlyPartFilesAreRemoved) {
    test_support::TempDir dir;
    for (const char* name : {"a.exe.part", "b.part", "keep.exe", "part", "c.part.txt"}) {
        std::ofstream(dir.path() + "/" + name) << "x";
    }
    std::filesystem::create_directory(dir.path() + "/folder.part");

    auto removed = removePartialDownloads(dir.path());
    // A folder listing has no fixed order, so the names are sorted before the comparison.
    std::sort(removed.begin(), removed.end());

    EXPECT_EQ(removed, (std::vector<std::string>{"a.exe.part", "b.part"}));
    for (const char* name : {"keep.exe", "part", "c.part.txt", "folder.part"}) {
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/" + name)) << name;
    }
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(removePartialDownloads(dir.path() + "/missing").empty());
    std::ofstream(dir.path() + "/keep.exe.part") << "x";
    // The single form takes the final name and removes the ".part" file beside it. It returns true
    // when it removed one, so the second call returns false, and the finished file stays in both
    // cases.
    EXPECT_TRUE(removePartialDownload(dir.path() + "/keep.exe"));
    EXPECT_FALSE(removePartialDownload(dir.path() + "/keep.exe"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/keep.exe"));
}

}  // namespace

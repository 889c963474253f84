// The game's offer of an announced patch: refused announcements offer
// nothing and log one line; without a usable key one line says why and
// nothing is offered; the offer's answer decides whether anything is
// downloaded; an accepted one lands in UserData/patch/ and is started.

#include "Src/progress/online_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ui/message_box.h"
#include "platform/ui/progress_dialog.h"
#include "shared/crc32.h"
#include "shared/debug_info.h"
#include "shared/online/patch_download.h"
#include "shared/online/patch_signature.h"
#include "shared/sha256.h"
#include "shared/system_info.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ui = platform::ui;
using test_support::HttpTestServer;

// Runs a table of announcements through downloadPatch against one local HTTP server, with scripted
// dialogs in place of a player. The server, log and temp directory are shared by the whole table,
// so each case measures what it added: requests are compared with a count taken before the call,
// and refusal lines with the running total.
TEST(GameUpdateOffer, RefusedAnnouncementsOfferNothingAndAcceptedOnesStart) {
    test_support::TempDir dir;
    // The log is read back from UserData/debug.txt, so the directory is made before DebugInfo is
    // constructed.
    std::filesystem::create_directories(dir.path() + "/UserData");
    DebugInfo log(dir.path() + "/", "debug.txt");
    debugInfo = &log;
    SystemInfo system;
    system.setBaseDir(dir.path() + "/");
    systemInfo = &system;

    constexpr uint32_t kSize = 1000;
    HttpTestServer server;
    const auto body = HttpTestServer::prefixedBody("#!/bin/sh\n");
    // This reply answers every path without one of its own, so the patch itself is served from
    // here and only the .sig path needs setReplyFor.
    server.setReply({200, kSize, kSize, body});
    std::vector<uint8_t> bytes(kSize);
    // Filled from offset 0 by the same generator the server uses, so the checksum and the
    // signature below are taken over exactly the bytes that get served.
    body(0, bytes);
    const ServerAddress updateHost{"127.0.0.1", server.port()};
    const PatchKeyPair keys = generatePatchKeyPair().value();
    Sha256 sha;
    sha.add(bytes);
    server.setReplyFor("/p/patch.exe.sig", HttpTestServer::textReply(
                                               signPatchDigest(keys.secretHex, sha.hexDigest(), nullptr).value()));

    std::vector<std::string> boxes;
    ui::MessageBoxAnswer offerAnswer = ui::MessageBoxAnswer::Ok;
    // Both captures are by reference, so a case changes the answer by assigning offerAnswer. The
    // text is stored before the size is tested, which makes size 1 the offer itself; later boxes
    // in the same case get Ok.
    ui::setMessageBoxScript([&](std::string_view text, std::string_view, ui::MessageBoxButtons) {
        boxes.emplace_back(text);
        return boxes.size() == 1 ? offerAnswer : ui::MessageBoxAnswer::Ok;
    });
    ui::setProgressDialogScript([](std::string_view, ui::ProgressDialogChannel& channel) {
        // Waits for the download to end or finish, with a limit so that a stuck one cannot hang
        // the test. If no end value was set by then, the dialog counts as cancelled.
        channel.waitUntil([](const auto& s) { return s.ended || s.finished; }, 20000);
        return channel.snapshot().ended.value_or(ui::kDialogCancel);
    });

    struct Case {
        const char* host;
        const char* path;
        const char* file;
        uint32_t from;
        uint32_t to;
        ui::MessageBoxAnswer offer;
        bool refused;
        int result;
        // Owns its text because one row passes the temporary from substr, which a const char*
        // would outlive.
        std::string key;            // MAROVIN_PATCH_PUBLIC_KEY
        const char* keyLine = nullptr;  // the line that says the key is unusable
    };
    // Each refused row spoils one thing in an otherwise good announcement: another host, a path
    // with "..", three bad file names, a start of 121 against the 100 passed to the call, and a
    // range of 100 to 100 that goes nowhere. The last two rows keep the announcement good and
    // spoil the key, once empty and once short of its first two hex digits.
    const Case cases[] = {
        {"127.0.0.2", "/p/patch.exe", "patch.exe", 100, 130, ui::MessageBoxAnswer::Ok, true, 0, keys.publicHex},
        {"127.0.0.1", "/p/../patch.exe", "patch.exe", 100, 130, ui::MessageBoxAnswer::Ok, true, 0, keys.publicHex},
        {"127.0.0.1", "/p/patch.exe", "../x", 100, 130, ui::MessageBoxAnswer::Ok, true, 0, keys.publicHex},
        {"127.0.0.1", "/p/patch.exe", "/etc/x", 100, 130, ui::MessageBoxAnswer::Ok, true, 0, keys.publicHex},
        {"127.0.0.1", "/p/patch.exe", "a b", 100, 130, ui::MessageBoxAnswer::Ok, true, 0, keys.publicHex},
        {"127.0.0.1", "/p/patch.exe", "patch.exe", 121, 130, ui::MessageBoxAnswer::Ok, true, 0, keys.publicHex},
        {"127.0.0.1", "/p/patch.exe", "patch.exe", 100, 100, ui::MessageBoxAnswer::Ok, true, 0, keys.publicHex},
        {"127.0.0.1", "/p/patch.exe", "patch.exe", 100, 130, ui::MessageBoxAnswer::Cancel, false,
         0, keys.publicHex},
        {"127.0.0.1", "/p/patch.exe", "patch.exe", 100, 130, ui::MessageBoxAnswer::Ok, false, 1, keys.publicHex},
        {"127.0.0.1", "/p/patch.exe", "patch.exe", 100, 130, ui::MessageBoxAnswer::Ok, false, 0, "",
         kNoPatchKeyText},
        {"127.0.0.1", "/p/patch.exe", "patch.exe", 100, 130, ui::MessageBoxAnswer::Ok, false, 0,
         keys.publicHex.substr(2), kBadPatchKeyText},
    };
    // The log grows across cases, so this holds the total so far. The seven refused rows take it
    // from 0 to 7, and the remaining four must leave it at 7.
    size_t refusalsSeen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.path + " " + c.file);
        score_protocol::UpdateInfo announced{c.from, c.to,   kSize, crc32(bytes),
                                             c.host, c.path, c.file};
        // Emptied for each case, or the script would no longer see the offer as the first box.
        boxes.clear();
        offerAnswer = c.offer;
        platform::os::RecordingProcessStarter starter;
        const size_t requestsBefore = server.requests().size();

        EXPECT_EQ(downloadPatch(announced, updateHost, 100, c.key, starter), c.result);

        std::ifstream in(dir.path() + "/UserData/debug.txt");
        std::stringstream text;
        text << in.rdbuf();
        size_t refusals = 0;
        // Stepping one past each hit keeps find from returning the same line again.
        for (size_t at = 0; (at = text.str().find(kUpdateRefusedLog, at)) != std::string::npos;
             ++at) {
            ++refusals;
        }
        EXPECT_EQ(refusals - refusalsSeen, c.refused ? 1u : 0u);
        refusalsSeen = refusals;
        EXPECT_EQ(boxes.empty(), c.refused || c.keyLine != nullptr);
        if (c.keyLine != nullptr) {
            // The player is not stopped by a build setting: the log says it.
            EXPECT_EQ(boxes, std::vector<std::string>{});
            EXPECT_NE(text.str().find(c.keyLine), std::string::npos);
        } else if (!c.refused) {
            EXPECT_EQ(boxes.front(), offerText(c.from, c.to));
        }
        // The patch and its signature.
        const bool downloads = c.offer == ui::MessageBoxAnswer::Ok && !c.refused && c.keyLine == nullptr;
        // A declined offer must cause no requests at all, not even for the signature.
        EXPECT_EQ(server.requests().size() - requestsBefore, downloads ? 2u : 0u);
        const std::string patch = dir.path() + "/UserData/patch/patch.exe";
        EXPECT_EQ(starter.started(),
                  c.result == 1 ? std::vector<std::string>{patch} : std::vector<std::string>{});
    }
    // The scripts refer to locals and the two globals point at them, so all four are reset before
    // those locals go out of scope.
    ui::setMessageBoxScript({});
    ui::setProgressDialogScript({});
    systemInfo = nullptr;
    debugInfo = nullptr;
}

}  // namespace

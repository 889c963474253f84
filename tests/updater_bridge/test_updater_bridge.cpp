// Marovin_Updater_Bridge: the hidden window's procedure with injected
// messages, and the program itself, headless, with and without a server.

#include "updater_bridge/updater_bridge.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/child_process.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_pump.h"
#include "resources/updater_bridge/bridge_resources.h"
#include "shared/online/patch_download.h"
#include "tests/support/fifo_marker.h"
#include "tests/support/http_test_server.h"
#include "tests/support/running_child.h"
#include "tests/support/score_server_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

namespace ui = platform::ui;

std::vector<std::string> lines(const std::string& path) { return test_support::readLines(path); }

TEST(UpdaterBridgeWindow, CommandsOpenTheVersionBoxAndEndTheProgram) {
    const updater_bridge::WindowClass windowClass = updater_bridge::registerWindowClass();
    EXPECT_EQ(windowClass.className, "MAROVIN_UPDATER_BRIDGE");
    EXPECT_EQ(windowClass.menu, 109);

    std::vector<std::string> boxes;
    ui::setMessageBoxScript(
        [&](std::string_view text, std::string_view caption, ui::MessageBoxButtons) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
            return ui::MessageBoxAnswer::Ok;
        });
    ui::resetMessagePump();
    using updater_bridge::Message;
    EXPECT_EQ(updater_bridge::WndProc(Message::Command, 104), 0);
    EXPECT_EQ(boxes,
              (std::vector<std::string>{
                  "バージョン情報 Marovin_Updater_Bridge|Marovin_Updater_Bridge, Version 1.0\r\n" +
                  std::string(bridge_resources::kAboutLine2)}));
    EXPECT_EQ(updater_bridge::WndProc(Message::Paint), 0);
    ui::WindowMessage message;
    EXPECT_FALSE(ui::peekMessage(message));

    EXPECT_EQ(updater_bridge::WndProc(Message::Command, 105), 0);
    ASSERT_TRUE(ui::peekMessage(message));
    EXPECT_EQ(message.kind, ui::MessageKind::Destroy);
    EXPECT_EQ(updater_bridge::WndProc(Message::Destroy), 0);
    ASSERT_TRUE(ui::peekMessage(message));
    EXPECT_EQ(message.kind, ui::MessageKind::Quit);
    EXPECT_EQ(message.code, 0);
    EXPECT_EQ(updater_bridge::networkClient(), nullptr);
    ui::setMessageBoxScript({});
    ui::resetMessagePump();
}

class UpdaterBridgeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ignored;
        std::filesystem::remove_all(test_support::userDataRoot() + "UserData", ignored);
    }

    // Runs the bridge headless with every box answered OK; its exit code.
    int run(std::vector<std::pair<std::string, std::string>> environment) {
        platform::os::ChildProcess child;
        child.program = MAROVIN_BRIDGE_BINARY;
        environment.emplace_back("MAROVIN_ANSWERS", "ok");
        child.environment = std::move(environment);
        child.workingDirectory = scratch_.path();
        child.outputFile = output();
        return platform::os::runChildProcess(child);
    }
    std::string output() const { return scratch_.file("output.txt"); }
    std::string childOutput() const {
        std::string text;
        for (const std::string& line : lines(output())) {
            text += line + "\n";
        }
        return text;
    }
    // The boxes the bridge showed, in order.
    std::vector<std::string> dialogLines() const {
        std::vector<std::string> dialogs;
        for (const std::string& line : lines(output())) {
            if (line.rfind("[dialog]", 0) == 0) {
                dialogs.push_back(line);
            }
        }
        return dialogs;
    }
    std::string patch() const {
        return test_support::userDataRoot() + "UserData/Marovin_Patch_100_121_contents.exe";
    }
    // Runs the score server's tool with `arguments`; its exit code. What it
    // printed is in toolOutput().
    int tool(std::vector<std::string> arguments) {
        platform::os::ChildProcess child;
        child.program = VELLIS_SCORE_SERVER;
        child.arguments = std::move(arguments);
        child.outputFile = scratch_.file("tool.txt");
        return platform::os::runChildProcess(child);
    }
    std::vector<std::string> toolOutput() const { return lines(scratch_.file("tool.txt")); }
    // An update-information file that announces the bridge's update (1.00
    // to 1.21) from `host`; its path.
    std::string announcement(const std::string& host) const {
        const std::string path = scratch_.file("update.txt");
        std::ofstream(path) << "from = 100\nto = 121\nsize = 1\ncrc = 0\nhost = " << host
                            << "\npath = /nivrex/x\nfile = x\n";
        return path;
    }

    test_support::TempDir scratch_;
};

TEST_F(UpdaterBridgeProgram, WithoutAServerItShowsItsBoxAndEnds) {
    // What a killed download of an earlier run left goes at the start.
    std::filesystem::create_directories(test_support::userDataRoot() + "UserData");
    std::ofstream(patch() + ".part") << "half";
    ASSERT_EQ(run({{"MAROVIN_SCORE_SERVER", "127.0.0.1:1"}, {"MAROVIN_MANUAL_CLOCK", "1"}}), 0);
    EXPECT_EQ(dialogLines(),
              (std::vector<std::string>{
                  "[dialog] マロヴィンアップデーター | マロヴィンパッチ本体をダウンロードします",
                  std::string("[dialog] マロヴィンアップデーター | ") + updater_bridge::kNoAnswerText}));
    const auto log = lines(test_support::userDataRoot() + "UserData/updaterdebug.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), test_support::userDataRoot());
    EXPECT_FALSE(std::filesystem::exists(patch() + ".part"));
}

// A server that offers no update: the bridge says the game is up to date as
// soon as the answer is in, and downloads nothing.
TEST_F(UpdaterBridgeProgram, WithNoUpdateOnOfferItSaysTheGameIsUpToDate) {
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, scratch_.file("scores.db"), {});
    ASSERT_NE(server.port(), 0);
    ASSERT_EQ(run({{"MAROVIN_SCORE_SERVER", "127.0.0.1:" + std::to_string(server.port())}}), 0);
    EXPECT_EQ(dialogLines(),
              (std::vector<std::string>{
                  "[dialog] マロヴィンアップデーター | マロヴィンパッチ本体をダウンロードします",
                  std::string("[dialog] マロヴィンアップデーター | ") + updater_bridge::kUpToDateText}))
        << childOutput();
    EXPECT_FALSE(std::filesystem::exists(patch()));
}

// An announcement from another host than the update host: the bridge
// downloads nothing and says why it refused, in a box and in its log.
TEST_F(UpdaterBridgeProgram, ARefusedAnnouncementIsExplained) {
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, scratch_.file("scores.db"),
                                            {"--update-info", announcement("127.0.0.9")});
    ASSERT_NE(server.port(), 0);
    test_support::HttpTestServer http;
    ASSERT_EQ(run({{"MAROVIN_SCORE_SERVER", "127.0.0.1:" + std::to_string(server.port())},
                   {"MAROVIN_UPDATE_HOST", "127.0.0.1:" + std::to_string(http.port())}}),
              0)
        << childOutput();
    const std::vector<std::string> dialogs = dialogLines();
    ASSERT_EQ(dialogs.size(), 2u) << childOutput();
    EXPECT_EQ(dialogs.back().rfind(std::string("[dialog] マロヴィンアップデーター | ") + updater_bridge::kRefusedText, 0),
              0u)
        << dialogs.back();
    EXPECT_NE(dialogs.back().find("127.0.0.9"), std::string::npos) << dialogs.back();
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(patch()));
    const auto log = test_support::fileText(test_support::userDataRoot() + "UserData/updaterdebug.txt");
    EXPECT_NE(log.find("127.0.0.9"), std::string::npos) << log;
}

// Against the score server announcing the update and the HTTP server: the
// body of the fixed size, signed with the tool's key pair, is downloaded,
// confirmed and run; one byte short, a body that misses the pinned SHA-256,
// a missing, wrong or truncated signature, or a stalled or trickling server:
// refused and never run. Without a key nothing is downloaded at all.
TEST_F(UpdaterBridgeProgram, DownloadsChecksAndRunsThePatchBody) {
    test_support::FifoMarker marker(scratch_.file("marker"));
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, scratch_.file("scores.db"),
                                            {"--update-info", announcement("127.0.0.1")});
    ASSERT_NE(server.port(), 0);
    test_support::HttpTestServer http;
    const auto body = test_support::HttpTestServer::prefixedBody("#!/bin/sh\necho ran > '" +
                                                                 marker.path() + "'\nexit 0\n");

    // The maintainers' steps: a key pair, and the signature of the body.
    const std::string secret = scratch_.file("patch.key");
    ASSERT_EQ(tool({"keygen", "--secret", secret}), 0);
    ASSERT_EQ(toolOutput().size(), 1u);
    const std::string publicKey = toolOutput().front();
    const std::string signedBody = scratch_.file("body.exe");
    {
        std::vector<uint8_t> bytes(updater_bridge::kPatchSize);
        body(0, bytes);
        std::ofstream(signedBody, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(tool({"sign-patch", "--secret", secret, signedBody}), 0);
    const std::string goodSignature = test_support::fileText(signedBody + ".sig");
    ASSERT_EQ(goodSignature.size(), 129u);
    ASSERT_EQ(tool({"keygen", "--secret", scratch_.file("other.key")}), 0);
    ASSERT_EQ(tool({"sign-patch", "--secret", scratch_.file("other.key"), signedBody}), 0);
    const std::string otherSignature = test_support::fileText(signedBody + ".sig");

    const std::string progressLine = "[dialog] マロヴィン　パッチ本体ダウンロード | ";
    const std::string signatureTarget = std::string(updater_bridge::kPatchPath) + ".sig";
    struct Case {
        const char* name;
        uint64_t size;
        const char* pin;
        const char* failure;  // the progress dialog's last words; null: the patch ran
        uint64_t holdAfter = UINT64_MAX;  // the server stalls after this many bytes
        const char* timeoutMs = "";       // MAROVIN_DOWNLOAD_TIMEOUT_MS
        std::string_view signature = {};  // the signature file; empty: none (404)
        std::string_view key = {};        // MAROVIN_PATCH_PUBLIC_KEY
        uint64_t trickleAfter = UINT64_MAX;  // then one byte every 100 ms
    };
    const std::string wrongPin(64, '0');
    const std::string truncated = goodSignature.substr(0, 64);
    const char* badSignatureText = "パッチの署名が正しくないため、ダウンロードしたファイルを削除しました";
    const Case cases[] = {
        {"exact size", updater_bridge::kPatchSize, "", nullptr, UINT64_MAX, "", goodSignature,
         publicKey},
        {"one byte short", updater_bridge::kPatchSize - 1, "",
         "ファイルサイズが一致しませんでした", UINT64_MAX, "", goodSignature, publicKey},
        {"pinned hash missed", updater_bridge::kPatchSize, wrongPin.c_str(),
         "ダウンロードしたファイルのチェックサムが一致しませんでした", UINT64_MAX, "", goodSignature,
         publicKey},
        {"stalled mid-body", updater_bridge::kPatchSize, "",
         "サーバーからの応答が途絶えたため、ダウンロードを中止しました", 1000000, "300", goodSignature,
         publicKey},
        {"trickling mid-body", updater_bridge::kPatchSize, "",
         "サーバーからの応答が途絶えたため、ダウンロードを中止しました", UINT64_MAX, "1000", goodSignature,
         publicKey, 1000000},
        {"no signature", updater_bridge::kPatchSize, "",
         "パッチの署名が見つからないため、ダウンロードしたファイルを削除しました", UINT64_MAX, "", {},
         publicKey},
        {"signed with another key", updater_bridge::kPatchSize, "", badSignatureText, UINT64_MAX, "",
         otherSignature, publicKey},
        {"truncated signature", updater_bridge::kPatchSize, "", badSignatureText, UINT64_MAX, "", truncated,
         publicKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::HttpTestServer::Reply reply{200, c.size, c.size, body, c.holdAfter};
        reply.trickleAfter = c.trickleAfter;
        http.setReply(reply);
        http.setReplyFor(signatureTarget,
                         test_support::HttpTestServer::textReply(std::string(c.signature),
                                                                 c.signature.empty() ? 404 : 200));
        ASSERT_EQ(run({{"MAROVIN_SCORE_SERVER", "127.0.0.1:" + std::to_string(server.port())},
                       {"MAROVIN_UPDATE_HOST", "127.0.0.1:" + std::to_string(http.port())},
                       {"MAROVIN_BRIDGE_PATCH_SHA256", c.pin},
                       {"MAROVIN_DOWNLOAD_TIMEOUT_MS", c.timeoutMs},
                       {"MAROVIN_PATCH_PUBLIC_KEY", std::string(c.key)}}),
                  0)
            << childOutput();
        std::string progress;
        for (const std::string& line : lines(output())) {
            progress = line.rfind(progressLine, 0) == 0 ? line : progress;
        }
        // The dialog tells what happens here, not a prompt of another system.
        EXPECT_EQ(progress.find("Windows"), std::string::npos) << progress;
        EXPECT_NE(progress.find("パッチの署名を確認し、起動してよいかをお尋ねします"), std::string::npos)
            << progress;
        if (c.failure == nullptr) {
            EXPECT_EQ(marker.read(30000), "ran\n");
            EXPECT_EQ(std::filesystem::file_size(patch()), updater_bridge::kPatchSize);
            EXPECT_NE(progress.find("Downloaded : 37694383 Bytes / 37694383 Bytes"),
                      std::string::npos);
        } else {
            EXPECT_TRUE(progress.ends_with(c.failure)) << progress;
            EXPECT_EQ(marker.read(0), "");
            EXPECT_FALSE(std::filesystem::exists(patch()));
            EXPECT_FALSE(std::filesystem::exists(patch() + ".part"));
        }
        std::filesystem::remove(patch());
    }
    EXPECT_EQ(http.requests().front(), updater_bridge::kPatchPath);
    EXPECT_EQ(http.requests()[1], signatureTarget);

    // Without a key: one line says why, and nothing is fetched.
    const size_t requests = http.requests().size();
    ASSERT_EQ(run({{"MAROVIN_SCORE_SERVER", "127.0.0.1:" + std::to_string(server.port())},
                   {"MAROVIN_UPDATE_HOST", "127.0.0.1:" + std::to_string(http.port())}}),
              0)
        << childOutput();
    EXPECT_NE(childOutput().find(std::string("[dialog] マロヴィン パッチの起動 | ") + kNoPatchKeyText),
              std::string::npos)
        << childOutput();
    EXPECT_EQ(http.requests().size(), requests);
    EXPECT_EQ(marker.read(0), "");
    const auto log = test_support::fileText(test_support::userDataRoot() + "UserData/updaterdebug.txt");
    EXPECT_NE(log.find(kNoPatchKeyText), std::string::npos);
}

// SIGTERM while the server holds the download (and no time-out would end
// it for ten minutes): the bridge ends at once, in order, with no file
// left and no patch started.
TEST_F(UpdaterBridgeProgram, ATerminationRequestEndsAStalledDownload) {
    test_support::FifoMarker marker(scratch_.file("marker"));
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, scratch_.file("scores.db"),
                                            {"--update-info", announcement("127.0.0.1")});
    ASSERT_NE(server.port(), 0);
    test_support::HttpTestServer http;
    const auto body = test_support::HttpTestServer::prefixedBody("#!/bin/sh\necho ran > '" +
                                                                 marker.path() + "'\nexit 0\n");
    http.setReply({200, updater_bridge::kPatchSize, updater_bridge::kPatchSize, body, 1000000});
    // Without a key the bridge would download nothing at all.
    ASSERT_EQ(tool({"keygen", "--secret", scratch_.file("patch.key")}), 0);
    ASSERT_EQ(toolOutput().size(), 1u);
    test_support::RunningChild bridge;
    ASSERT_TRUE(bridge.start(MAROVIN_BRIDGE_BINARY, scratch_.path(),
                             {{"MAROVIN_ANSWERS", "ok"},
                              {"MAROVIN_PATCH_PUBLIC_KEY", toolOutput().front()},
                              {"MAROVIN_SCORE_SERVER", "127.0.0.1:" + std::to_string(server.port())},
                              {"MAROVIN_UPDATE_HOST", "127.0.0.1:" + std::to_string(http.port())},
                              {"MAROVIN_DOWNLOAD_TIMEOUT_MS", "600000"}},
                             output()));
    // The download has begun once the server has the request.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (http.requests().empty() && bridge.running() && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(http.requests().empty()) << childOutput();
    bridge.signal(SIGTERM);
    EXPECT_EQ(bridge.waitForExit(), 0) << childOutput();
    EXPECT_EQ(marker.read(0), "");
    EXPECT_FALSE(std::filesystem::exists(patch()));
    EXPECT_FALSE(std::filesystem::exists(patch() + ".part"));
}

}  // namespace

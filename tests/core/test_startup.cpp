/*
 * Tests the steps of the start-up one by one: window placement, the Direct3D failure box, the
 * network start, the settings step, the first frame and the single-instance lock. The network
 * tests run against a fake client whose flags say what exists and whose list of calls records what
 * was asked, in order. The network start can run whole through startNetwork, or as
 * beginNetworkStart and later finishNetworkStart, and both ways must leave the same calls. A
 * manual clock makes pauses exact, since waiting moves its time instead of taking any.
 */
#include "Src/core/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Src/core/frame_counter.h"
#include "platform/os/clock.h"
#include "platform/os/single_instance.h"
#include "platform/ui/message_box.h"
#include "tests/core/recording_services.h"
#include "tests/core/shell_fixture.h"

namespace {

// Keeps the network in two flags that tests set and read directly, and adds starts and requests to
// the call list of RecordingServices, so their order relative to its own entries such as "wake"
// can be checked.
class NetworkServices : public RecordingServices {
public:
    bool networkManagerExists() const override { return created; }
    void createNetworkManager() override { created = true; }
    bool networkConnected() const override { return connected; }
    void setNetworkConnected(bool value) override { connected = value; }
    void startNetworkClient(const std::string& host, uint16_t port) override {
        calls.push_back("start " + host + ":" + std::to_string(port));
    }
    void queueNetworkRequest(int32_t code) override {
        calls.push_back("request " + std::to_string(code));
    }
    std::optional<int32_t> networkClientState() const override { return 0; }
    bool created = false;
    bool connected = false;
};

class StartupTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        installShellServices(&services);
    }
    void TearDown() override {
        platform::ui::setMessageBoxScript(nullptr);
        installShellServices(nullptr);
        ShellFixture::TearDown();
    }
    NetworkServices services;
};

}  // namespace

TEST(Startup, WindowIsCentredOnTheDesktop) {
    // Half of what is left over goes to each side: (1920 - 1024) / 2 = 448 and (1080 - 576) / 2 =
    // 252. Right and bottom are these plus the window size, 1472 and 828.
    const Rect rect = centredWindowRect({0, 0, 1920, 1080}, 1024, 576);
    EXPECT_EQ(rect.left, 448);
    EXPECT_EQ(rect.top, 252);
    EXPECT_EQ(rect.right, 1472);
    EXPECT_EQ(rect.bottom, 828);
}

// Lack of video memory has its own text; the general E_FAIL gets the one about the video card.
TEST(Startup, Direct3DFailureTextsByResult) {
    EXPECT_EQ(direct3DFailureText(D3DERR_OUTOFVIDEOMEMORY),
              "Direct3D の初期化に失敗しました。\r\nビデオメモリが不足しています。");
    EXPECT_EQ(direct3DFailureText(E_FAIL),
              "Direct3D の初期化に失敗しました。\r\nビデオカードが DirectX9 "
              "に対応していない可能性があります。");
}

TEST_F(StartupTest, OfflineStartCreatesNoClient) {
    systemInfo->online_ = 0;
    startNetwork();
    // The manager is made offline too; only the client's start and its requests depend on online_.
    EXPECT_TRUE(services.created);
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(StartupTest, OnlineStartAsksHelloIdentifyAndUpdate) {
    systemInfo->online_ = 1;
    startNetwork();
    // The order matters: the client is started before anything is queued, and the three requests
    // are queued before the first wake.
    const std::vector<std::string> expected = {
        "start 127.0.0.1:1", "request 1", "request 9", "request 13", "wake",
        "wake"};
    EXPECT_EQ(services.calls, expected);
    EXPECT_TRUE(services.connected);
}

TEST_F(StartupTest, TheScoreServerComesFromTheEnvironmentOrTheBuild) {
    // Copied into a string because setenv and unsetenv below may invalidate the pointer getenv
    // returned. It is put back at the end for the tests that follow.
    const std::string kept = std::getenv("MAROVIN_SCORE_SERVER");  // the tests' main sets it
    // A value without a port keeps its host and gets 6555. A value that cannot be used falls back
    // as a whole: "host:70000" exceeds the 65535 a port can hold, so its host is dropped too, and
    // ":7000" loses its port along with the empty host.
    struct Case {
        const char* value;  // nullptr: unset
        std::string host;
        uint16_t port;
    } const cases[] = {
        {nullptr, scoreServerHost(), 6555},
        {"scores.example.org:7000", "scores.example.org", 7000},
        {"10.0.0.5", "10.0.0.5", 6555},
        {"host:notaport", scoreServerHost(), 6555},
        {"host:70000", scoreServerHost(), 6555},
        {":7000", scoreServerHost(), 6555},
    };
    for (const Case& c : cases) {
        if (c.value == nullptr) {
            ::unsetenv("MAROVIN_SCORE_SERVER");
        } else {
            ::setenv("MAROVIN_SCORE_SERVER", c.value, 1);
        }
        // The variable is read on each call, so a changed value counts at once.
        const ScoreServerAddress address = scoreServerAddress();
        EXPECT_EQ(address.host, c.host) << (c.value ? c.value : "unset");
        EXPECT_EQ(address.port, c.port) << (c.value ? c.value : "unset");
    }
    ::setenv("MAROVIN_SCORE_SERVER", kept.c_str(), 1);
}

// The network start's halves around the window and device creation: the
// second sleeps only what is left of the 100 ms after the first wake, and the
// client sees the same calls as from the whole start.
TEST_F(StartupTest, SplitNetworkStartSleepsOnlyTheRestOfItsPause) {
    struct Case {
        uint32_t between;  // ms spent between the halves
        uint32_t end;      // the clock when the second half returns
    };
    // After 30 ms between the halves the second sleeps the other 70 and ends at 100. At 100
    // nothing is left to wait for, and at 250 the clock must stay at 250 and not gain another 100.
    for (const Case c : {Case{0, 100}, Case{30, 100}, Case{100, 100}, Case{250, 250}}) {
        // The loop reuses one fixture, so the flags and calls of the last round must go before the
        // next.
        services.created = false;
        services.connected = false;
        services.calls.clear();
        systemInfo->online_ = 1;
        platform::os::ManualClock clock(0);
        beginNetworkStart();
        // Only the second half reports the connection.
        EXPECT_FALSE(services.connected);
        clock.advance(c.between);
        finishNetworkStart();
        EXPECT_EQ(clock.now(), c.end) << c.between;
        EXPECT_TRUE(services.connected);
        const std::vector<std::string> expected = {
            "start 127.0.0.1:1", "request 1", "request 9", "request 13", "wake",
            "wake"};
        EXPECT_EQ(services.calls, expected) << c.between;
    }
}

// The second half is harmless when the first started no client, even when called twice: no pause,
// no wake, no connected flag.
TEST_F(StartupTest, SecondHalfWithoutAStartedClientDoesNothing) {
    systemInfo->online_ = 0;
    platform::os::ManualClock clock(0);
    beginNetworkStart();
    finishNetworkStart();
    finishNetworkStart();
    EXPECT_EQ(clock.now(), 0u);
    EXPECT_TRUE(services.calls.empty());
    EXPECT_FALSE(services.connected);
}

// The first frame follows at once, connected or not; connected, the frame
// clock starts a second early, as if the loop had waited for the client.
TEST_F(StartupTest, BeginLoopDoesNotWaitForTheClient) {
    for (const bool connected : {false, true}) {
        services.created = true;
        services.connected = connected;
        platform::os::ManualClock clock(5000);
        FrameCounter counter;
        frameCounter = &counter;
        beginLoop();
        // The global points to a local of this round and must be cleared before that counter is
        // gone.
        frameCounter = nullptr;
        EXPECT_EQ(clock.now(), 5000u);
        // Connected, the time is set back by 1000 ms, from 5000 to 4000, while the clock itself
        // does not move.
        EXPECT_EQ(counter.lastModeTime, connected ? 4000u : 5000u);
        EXPECT_TRUE(services.calls.empty());
    }
}

// The dialog is off here, so the step works from the stored online_ = 0 alone. Meeting a live
// connection, it queues request 6, wakes the client to send it and clears the connected flag, yet
// returns 0 so that the start-up goes on.
TEST_F(StartupTest, SwitchingOfflineInTheDialogSaysGoodbye) {
    services.created = true;
    services.connected = true;
    systemInfo->showDialog_ = 0;
    systemInfo->online_ = 0;
    EXPECT_EQ(runSettingsStep(), 0);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"request 6", "wake"}));
    EXPECT_FALSE(services.connected);
}

TEST_F(StartupTest, FailingDirect3DShowsItsBox) {
    struct Failing : NetworkServices {
        HRESULT initDirect3D() override { return D3DERR_OUTOFVIDEOMEMORY; }
    } failing;
    installShellServices(&failing);
    std::string caption;
    platform::ui::setMessageBoxScript(
        [&](std::string_view, std::string_view shownCaption, platform::ui::MessageBoxButtons) {
            caption = shownCaption;
            return platform::ui::MessageBoxAnswer::Ok;
        });
    // The failure code comes back unchanged after the box and the log line, so the caller can
    // still tell which failure it was.
    EXPECT_EQ(initDirect3DObject(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(caption, kDirect3DFailedCaption);
    EXPECT_EQ(logLines().back(), kDirect3DFailedLog);
}

TEST(Startup, SecondInstanceIsRefused) {
    // Must be the same path acquireSingleInstance locks; with another one the two would never
    // collide.
    const std::string path =
        platform::os::applicationDataDirectory() + "/NIVREX/" + kInstanceName + ".lock";
    {
        const auto other = platform::os::SingleInstanceLock::acquire(path);
        ASSERT_NE(other, nullptr);
        // True means that another holder has the lock and this start must be refused. The inner
        // block ends that holder's life and with it the lock.
        EXPECT_TRUE(acquireSingleInstance());
    }
    EXPECT_FALSE(acquireSingleInstance());
    EXPECT_FALSE(acquireSingleInstance());  // held already by this process
    // The lock excludes a second holder within the same process as well, which is what lets one
    // process test it.
    EXPECT_EQ(platform::os::SingleInstanceLock::acquire(path), nullptr);
    releaseSingleInstance();
    EXPECT_NE(platform::os::SingleInstanceLock::acquire(path), nullptr);
}

/*
 * Tests what mainWindowProc does with each window message. Messages are passed to it directly;
 * what it sends on is read from the platform's message queue, and what it asks of the shell from
 * the recorded calls. Closing runs in stages, each started by a message of its own: Close asks the
 * player, Destroy releases the game and Quit ends the loop. A stage posts the next one and does
 * not run it, so each test sees one stage alone.
 */
#include "Src/core/window_proc.h"

#include <gtest/gtest.h>

#include "Src/core/release_order.h"
#include "platform/ui/cursor.h"
#include "platform/ui/message_box.h"
#include "tests/core/recording_services.h"
#include "tests/core/shell_fixture.h"

namespace {

using platform::ui::MessageKind;
using platform::ui::WindowMessage;

class WindowProcTest : public ShellFixture {
protected:
    // The pump is emptied because its queue outlives a test; a message left in it would appear in
    // the next test's posted().
    void SetUp() override {
        ShellFixture::SetUp();
        installShellServices(&services);
        platform::ui::resetMessagePump();
        platform::ui::setFrameLimit(0);
    }
    // The message box script captures the fixture and the release steps are kept outside it, so
    // both are cleared before it goes.
    void TearDown() override {
        platform::ui::setMessageBoxScript(nullptr);
        platform::ui::resetMessagePump();
        clearReleaseSteps();
        installShellServices(nullptr);
        ShellFixture::TearDown();
    }

    static WindowMessage message(MessageKind kind) {
        WindowMessage m;
        m.kind = kind;
        return m;
    }
    static WindowMessage sysKey(platform::ui::SysKey key) {
        WindowMessage m = message(MessageKind::SysKeyDown);
        m.key = key;
        return m;
    }
    // The messages posted so far, in order.
    static std::vector<MessageKind> posted() {
        // Reading takes the messages off the queue, so a second call in one test returns only what
        // was posted since the first.
        std::vector<MessageKind> kinds;
        WindowMessage m;
        while (platform::ui::peekMessage(m)) {
            kinds.push_back(m.kind);
        }
        return kinds;
    }
    // Scripts the player's answer to the message box. Each box adds its text and then its caption
    // to `asked`, so one box gives two entries.
    void answer(platform::ui::MessageBoxAnswer given) {
        platform::ui::setMessageBoxScript(
            [this, given](std::string_view text, std::string_view caption,
                          platform::ui::MessageBoxButtons buttons) {
                asked.emplace_back(text);
                asked.emplace_back(caption);
                EXPECT_EQ(buttons, platform::ui::MessageBoxButtons::OkCancel);
                return given;
            });
    }

    RecordingServices services;
    std::vector<std::string> asked;
};

}  // namespace

TEST_F(WindowProcTest, CancelOnTheCloseQuestionKeepsTheGameRunning) {
    answer(platform::ui::MessageBoxAnswer::Cancel);
    EXPECT_EQ(mainWindowProc(message(MessageKind::Close)), 0);
    EXPECT_EQ(asked, (std::vector<std::string>{"ゲームを終了しますか？", "マロヴィンの終了"}));
    EXPECT_TRUE(posted().empty());
    // The sound is paused while the question is open and restarted because the game goes on.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"pauseSound", "restartSound"}));
}

TEST_F(WindowProcTest, OkOnTheCloseQuestionDestroysTheWindow) {
    answer(platform::ui::MessageBoxAnswer::Ok);
    mainWindowProc(message(MessageKind::Close));
    // The window is not released within the Close message; that waits for the posted Destroy.
    EXPECT_EQ(posted(), std::vector<MessageKind>{MessageKind::Destroy});
}

TEST_F(WindowProcTest, DestroyReleasesEverythingAndQuits) {
    mainWindowProc(message(MessageKind::Destroy));
    // The release line must be the last one logged, which shows that the release ran to its end.
    // Only Quit is left in the queue.
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kReleaseEndLine);
    EXPECT_EQ(posted(), std::vector<MessageKind>{MessageKind::Quit});
}

// With screenChange_ on, Alt+Enter switches between window and full screen, and Alt+F4 posts
// Destroy at once, passing over the question that Close would ask.
TEST_F(WindowProcTest, SystemKeysWithScreenChangeOn) {
    systemInfo->screenChange_ = 1;
    mainWindowProc(sysKey(platform::ui::SysKey::Return));
    EXPECT_EQ(services.calls, std::vector<std::string>{"toggleWindowed"});
    mainWindowProc(sysKey(platform::ui::SysKey::F4));
    EXPECT_EQ(posted(), std::vector<MessageKind>{MessageKind::Destroy});
}

// With it off, Alt+Enter does nothing and Alt+F4 takes the way of the close button, through the
// question.
TEST_F(WindowProcTest, AltF4WithScreenChangeOffAsksFirst) {
    systemInfo->screenChange_ = 0;
    mainWindowProc(sysKey(platform::ui::SysKey::Return));
    EXPECT_TRUE(services.calls.empty());
    mainWindowProc(sysKey(platform::ui::SysKey::F4));
    EXPECT_EQ(posted(), std::vector<MessageKind>{MessageKind::Close});
}

TEST_F(WindowProcTest, ScreenSaverAndMonitorPowerAreRefused) {
    const struct {
        platform::ui::SysCommand command;
        // The result 1 tells the system that the command was dealt with, so neither the screen
        // saver nor the power saving starts; other commands give 0.
        int64_t result;
    } cases[] = {{platform::ui::SysCommand::ScreenSave, 1},
                 {platform::ui::SysCommand::MonitorPower, 1},
                 {platform::ui::SysCommand::Other, 0}};
    for (const auto& c : cases) {
        WindowMessage m = message(MessageKind::SysCommand);
        m.command = c.command;
        EXPECT_EQ(mainWindowProc(m), c.result);
    }
}

TEST_F(WindowProcTest, MoveAndSizeMarkTheCursorClip) {
    for (const auto kind : {MessageKind::Move, MessageKind::Size}) {
        // Cleared in each round, so both messages must set the mark on their own.
        systemInfo->cursorClipDirty_ = 0;
        mainWindowProc(message(kind));
        EXPECT_EQ(systemInfo->cursorClipDirty_, 1);
    }
}

TEST_F(WindowProcTest, FocusLossShowsAndFreesTheCursorFocusGainHidesIt) {
    // showCursor keeps a count, and the cursor is visible from 0 upwards. Two hides push the count
    // down, so losing focus must raise it as far as needed, not by a single step.
    platform::ui::showCursor(false);
    platform::ui::showCursor(false);
    const platform::ui::ScreenRect clip{0, 0, 10, 10};
    platform::ui::clipCursor(&clip);
    mainWindowProc(message(MessageKind::KillFocus));
    EXPECT_EQ(services.calls, std::vector<std::string>{"meshRedraw"});
    EXPECT_EQ(platform::ui::currentCursorClip(), nullptr);
    // The call adds one and returns the new count, so one less is the count as the handler left
    // it; the hide after it restores that count.
    const int shown = platform::ui::showCursor(true) - 1;
    platform::ui::showCursor(false);
    EXPECT_GE(shown, 0);

    services.calls.clear();
    mainWindowProc(message(MessageKind::SetFocus));
    EXPECT_EQ(services.calls, std::vector<std::string>{"resetDevice"});
    // Gaining focus takes exactly one off the count.
    EXPECT_EQ(platform::ui::showCursor(true) - 1, shown - 1);
}

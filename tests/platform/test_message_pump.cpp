/*
 * Checks the order in which the message pump hands out messages, and the window, message box and
 * cursor calls around it. Posted messages come back from peekMessage in the order they were
 * posted; once none are left, a frame limit can add a single Destroy, while a stop request puts
 * its Destroy ahead of the whole queue. Queue, frame limit and box script outlive a single test,
 * so the tests reset what they use, and the stop request, which cannot be taken back, is tried in
 * a forked child.
 */
#include "platform/ui/message_pump.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/stop_signals.h"
#include "platform/ui/cursor.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"

namespace {

using platform::ui::MessageKind;
using platform::ui::WindowMessage;

// Clears the queue and the frame limit on both sides of each test, so that neither leftovers from
// earlier tests nor this test's own messages reach another one. A limit of 0 means no limit.
class MessagePumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::resetMessagePump();
        platform::ui::setFrameLimit(0);
    }
    void TearDown() override {
        platform::ui::resetMessagePump();
        platform::ui::setFrameLimit(0);
    }
};

}  // namespace

TEST_F(MessagePumpTest, PostedMessagesComeFirstInOrder) {
    WindowMessage close;
    close.kind = MessageKind::Close;
    platform::ui::postMessage(close);
    // No window is open here, yet the call still queues a Destroy behind the Close.
    platform::ui::destroyWindow();
    platform::ui::postQuitMessage(7);
    WindowMessage m;
    ASSERT_TRUE(platform::ui::peekMessage(m));
    EXPECT_EQ(m.kind, MessageKind::Close);
    ASSERT_TRUE(platform::ui::peekMessage(m));
    EXPECT_EQ(m.kind, MessageKind::Destroy);
    ASSERT_TRUE(platform::ui::peekMessage(m));
    EXPECT_EQ(m.kind, MessageKind::Quit);
    EXPECT_EQ(m.code, 7);
    EXPECT_FALSE(platform::ui::peekMessage(m));
}

TEST_F(MessagePumpTest, FrameLimitDestroysTheWindowAfterThatManyIdlePasses) {
    platform::ui::setFrameLimit(3);
    WindowMessage m;
    // Each call that finds nothing counts as one idle pass. With a limit of 3, calls one to three
    // return false, the fourth delivers Destroy and the fifth is idle again.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(platform::ui::peekMessage(m)) << frame;
    }
    ASSERT_TRUE(platform::ui::peekMessage(m));
    EXPECT_EQ(m.kind, MessageKind::Destroy);
    EXPECT_FALSE(platform::ui::peekMessage(m));  // only once
}

TEST_F(MessagePumpTest, OffscreenWindowOpensAndPresents) {
    ASSERT_TRUE(platform::ui::initVideo());
    // The four numbers are left, top, right and bottom edges, so the size is 330 - 10 = 320 by 200
    // - 20 = 180.
    const platform::ui::ScreenRect rect{10, 20, 330, 200};
    ASSERT_TRUE(platform::ui::createMainWindow("test", rect, true));
    platform::ui::showMainWindow();
    platform::ui::setSwapInterval(false);
    platform::ui::presentClearedFrame(0.0f, 0.0f, 0.0f);
    const auto shown = platform::ui::mainWindowRect();
    EXPECT_EQ(shown.width(), 320);
    EXPECT_EQ(shown.height(), 180);
    EXPECT_FALSE(platform::ui::fullScreenModes().empty());
    platform::ui::shutdownVideo();
    EXPECT_FALSE(platform::ui::mainWindowExists());
}

TEST(MessageBox, ScriptAnswersInsteadOfShowing) {
    // The script stands in for the real box, which would wait for a user. It answers Cancel to
    // this one text and Ok to others, so the Cancel below shows that the text reached it and its
    // answer came back.
    platform::ui::setMessageBoxScript(
        [](std::string_view text, std::string_view, platform::ui::MessageBoxButtons) {
            return text == "q" ? platform::ui::MessageBoxAnswer::Cancel
                               : platform::ui::MessageBoxAnswer::Ok;
        });
    EXPECT_EQ(platform::ui::showMessageBox("q", "c", platform::ui::MessageBoxButtons::OkCancel),
              platform::ui::MessageBoxAnswer::Cancel);
    // Removes the script again, since it would go on answering boxes in later tests.
    platform::ui::setMessageBoxScript(nullptr);
}

TEST(Cursor, DisplayCountAndClip) {
    // showCursor returns a running count, not a state: hiding takes it from 0 to -1 and showing
    // brings it back to 0, where the test leaves it.
    EXPECT_EQ(platform::ui::showCursor(false), -1);
    EXPECT_EQ(platform::ui::showCursor(true), 0);
    const platform::ui::ScreenRect rect{1, 2, 3, 4};
    platform::ui::clipCursor(&rect);
    ASSERT_NE(platform::ui::currentCursorClip(), nullptr);
    EXPECT_EQ(*platform::ui::currentCursorClip(), rect);
    platform::ui::clipCursor(nullptr);
    EXPECT_EQ(platform::ui::currentCursorClip(), nullptr);
}

TEST_F(MessagePumpTest, AStopRequestBringsOneDestroyBeforeEverythingAndNoQuestion) {
    // In a child process: the request is process-wide and lasts.
    const pid_t pid = fork();
    if (pid == 0) {
        platform::ui::setMessageBoxScript([](std::string_view, std::string_view, platform::ui::MessageBoxButtons) {
            _exit(3);  // no box may be shown once the program is ending
            return platform::ui::MessageBoxAnswer::Cancel;
        });
        // The Close is posted before the stop is requested, so getting Destroy first shows that
        // the request overtakes the queue and is not appended to it.
        WindowMessage close;
        close.kind = MessageKind::Close;
        platform::ui::postMessage(close);
        platform::os::requestStop();
        WindowMessage m;
        if (!platform::ui::peekMessage(m) || m.kind != MessageKind::Destroy || m.code != 0) {
            _exit(1);
        }
        // Then the rest in order, and no second Destroy.
        if (!platform::ui::peekMessage(m) || m.kind != MessageKind::Close || platform::ui::peekMessage(m)) {
            _exit(2);
        }
        // The answer is not looked at here; what matters is that the call returns without running
        // the script, which would end the child with 3.
        platform::ui::showMessageBox("text", "caption", platform::ui::MessageBoxButtons::OkCancel);
        // The child reports through its exit code, as its checks cannot reach the parent's test: 1
        // for a wrong first message, 2 for a wrong remainder, 3 for a box that was shown, 4 for an
        // answer other than Cancel. Leaving by _exit keeps it from running the parent's remaining
        // tests and exit handlers.
        _exit(platform::ui::confirm("text", "caption") == platform::ui::MessageBoxAnswer::Cancel ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code has meaning only if the child ended by itself; one killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

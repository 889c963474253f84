// Boxes and the dialogs without a script, headless: a question that cannot
// be shown counts as Cancel, a box with OK alone as OK; the progress dialog
// draws in its own window and closes with the worker's result; the settings
// dialog draws as its reference picture.

#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/message_box.h"
#include "platform/ui/progress_dialog.h"
#include "platform/ui/settings_dialog_view.h"
#include "tests/support/reference_image.h"

namespace {

namespace ui = platform::ui;

TEST(Dialogs, AnUnshownConfirmationIsCancel) {
    EXPECT_EQ(ui::confirm("run?", "caption"), ui::MessageBoxAnswer::Cancel);
    EXPECT_EQ(ui::showMessageBox("note", "caption", ui::MessageBoxButtons::Ok), ui::MessageBoxAnswer::Ok);
}

TEST(Dialogs, ProgressDialogClosesWithTheWorkersResult) {
    ui::ProgressDialogChannel channel;
    std::thread worker([&channel] {
        channel.setText("Downloaded : 131072 Bytes / 300000 Bytes");
        channel.end(ui::kDialogOk);
        channel.finish();
    });
    EXPECT_EQ(ui::showProgressDialog("title", channel), ui::kDialogOk);
    worker.join();
    EXPECT_EQ(channel.snapshot().text, "Downloaded : 131072 Bytes / 300000 Bytes");
}

// The settings dialog as the player first sees it, at its third frame (the
// first lays the controls out): every kind of control, the selected radio
// buttons as filled discs, the label naming nodialog.txt's folder.
TEST(Dialogs, SettingsDialogDrawsAsItsReference) {
    ui::SettingsDialogState state;
    state.fullScreenModes = {"1920 x 1080", "1280 x 720"};
    state.windowSizes = {"1024 x 576", "1280 x 720"};
    state.windowSize = 1;
    state.quality = 2;
    state.sync = 1;
    state.wideScreen = true;
    state.onlineStatus = "オフライン状態です";
    state.dontShowAgainLabel =
        "次回以降このダイアログを開かない\n（再表示するには ~/.local/share/NIVREX/UserData/nodialog.txt を削除)";
    vellis_tools::Image picture;
    int frames = 0;
    ui::setDialogFrameProbe([&](int width, int height, const std::vector<uint32_t>& argb) {
        if (++frames == 3) {
            picture.width = static_cast<uint32_t>(width);
            picture.height = static_cast<uint32_t>(height);
            picture.argb = argb;
        }
        return frames >= 3;
    });
    const ui::DialogAnswer answer = ui::showSettingsDialog(state);
    ui::setDialogFrameProbe(nullptr);
    EXPECT_EQ(answer, ui::DialogAnswer::Cancel);
    ASSERT_GE(frames, 3) << "no dialog was drawn";
    test_support::expectReferenceImage(MAROVIN_REFERENCE_DIR "/settings_dialog.png", picture);
}

}  // namespace

// Boxes and the progress dialog without a script, headless: a question that
// cannot be shown counts as Cancel, a box with OK alone as OK; the progress
// dialog draws in its own window and closes with the worker's result.

#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/message_box.h"
#include "platform/ui/progress_dialog.h"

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

}  // namespace

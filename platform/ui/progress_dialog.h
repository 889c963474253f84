#pragma once
// A modal progress dialog: its title, a text that a worker thread replaces
// as it goes, and "キャンセル". The worker posts text and never draws; the
// main thread shows the dialog and draws the latest text each frame.
//
// The dialog ends when the worker ends it (with the worker's result), or
// when the player presses "キャンセル" or closes the window (kDialogCancel).
// A worker that finishes without ending it leaves it open, showing its last
// text, until the player closes it. When no window can be shown the dialog
// waits for the worker the same way and answers as if the player had closed
// it then.
//
// MAROVIN_ANSWERS (see environment_answers.h) and the test script below
// replace the window.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

// Shared by the dialog and its worker; every operation is thread-safe.
class ProgressDialogChannel {
public:
    struct Snapshot {
        std::string text;
        std::optional<int> ended;  // the worker's result, once it ended the dialog
        bool finished = false;     // the worker has nothing more to report
    };

    void setText(std::string text);
    // Closes the dialog with `result`; only the first end counts.
    void end(int result);
    void finish();

    Snapshot snapshot() const;
    // Waits until `ready` holds for a snapshot or `timeoutMs` passed; false
    // on timeout.
    bool waitUntil(const std::function<bool(const Snapshot&)>& ready, uint32_t timeoutMs) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Snapshot state_;
};

// Shows the dialog modally (main thread) and returns as described above.
int showProgressDialog(std::string_view title, ProgressDialogChannel& channel);

// Test hook: while set, the dialog is not shown; the script acts as the
// player and returns the dialog's result. An empty function restores the view.
using ProgressDialogScript = std::function<int(std::string_view title, ProgressDialogChannel&)>;
void setProgressDialogScript(ProgressDialogScript script);

}  // namespace platform::ui

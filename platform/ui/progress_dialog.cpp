/*
 * Connects a worker thread with the dialog that shows its progress. The worker changes the
 * channel's state under a mutex and wakes waiters; the dialog copies a snapshot in each frame.
 * Without a window, the main thread blocks on the channel instead.
 */
#include "platform/ui/progress_dialog.h"

#include <imgui.h>

#include <chrono>

#include "platform/ui/environment_answers.h"
#include "platform/ui/imgui_dialog.h"

namespace platform::ui {
namespace {

ProgressDialogScript progressScript;

// Waits for the worker as a player who closes the dialog as soon as there is
// nothing more to see.
int awaitWorker(ProgressDialogChannel& channel) {
    constexpr uint32_t kForever = 0xFFFFFFFFu;
    channel.waitUntil(
        [](const ProgressDialogChannel::Snapshot& s) { return s.ended || s.finished; }, kForever);
    // A worker that finished without calling end counts as cancelled.
    return channel.snapshot().ended.value_or(kDialogCancel);
}

}  // namespace

void ProgressDialogChannel::setText(std::string text) {
    {
        std::lock_guard lock(mutex_);
        state_.text = std::move(text);
    }
    // Notifying after the lock is released spares a woken waiter from blocking on the mutex again.
    changed_.notify_all();
}

void ProgressDialogChannel::end(int result) {
    {
        std::lock_guard lock(mutex_);
        // The first result wins: end(1) followed by end(2) leaves 1.
        if (!state_.ended) {
            state_.ended = result;
        }
    }
    changed_.notify_all();
}

void ProgressDialogChannel::finish() {
    {
        std::lock_guard lock(mutex_);
        state_.finished = true;
    }
    changed_.notify_all();
}

ProgressDialogChannel::Snapshot ProgressDialogChannel::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool ProgressDialogChannel::waitUntil(const std::function<bool(const Snapshot&)>& ready,
                                      uint32_t timeoutMs) const {
    // The condition runs with the mutex held, so it must use the snapshot it is given and not call
    // the channel's methods.
    std::unique_lock lock(mutex_);
    const auto test = [&] { return ready(state_); };
    if (timeoutMs == 0xFFFFFFFFu) {
        changed_.wait(lock, test);
        return true;
    }
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), test);
}

int showProgressDialog(std::string_view title, ProgressDialogChannel& channel) {
    if (progressScript) {
        return progressScript(title, channel);
    }
    const std::string caption(title);
    if (answersFromEnvironment()) {
        const int result = awaitWorker(channel);
        printShownDialog(caption, channel.snapshot().text);
        return result;
    }
    std::optional<int> result;
    std::string text;
    const bool shown = runImGuiDialog(caption.c_str(), 632, 360, [&](bool closeRequested) {
        ProgressDialogChannel::Snapshot now = channel.snapshot();
        text = std::move(now.text);
        // The "%s" keeps a percent sign in the worker's text from being read as a format.
        ImGui::TextWrapped("%s", text.c_str());
        ImGui::SetCursorPosY(ImGui::GetWindowHeight() - ImGui::GetFrameHeightWithSpacing() - 8.0f);
        ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 116.0f);
        if (ImGui::Button("キャンセル", ImVec2(100, 0)) || closeRequested ||
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            // Cancelling is not written to the channel, so the worker may still be running when
            // the function returns.
            result = kDialogCancel;
        }
        // A cancel in the same frame takes precedence. Finishing without a result does not close
        // the dialog; the player can still read the text.
        if (now.ended && !result) {
            result = now.ended;
        }
        return result.has_value();
    });
    // The dereference relies on runImGuiDialog returning true only after the frame function did,
    // which requires a result.
    return shown ? *result : awaitWorker(channel);
}

void setProgressDialogScript(ProgressDialogScript newScript) {
    progressScript = std::move(newScript);
}

}  // namespace platform::ui

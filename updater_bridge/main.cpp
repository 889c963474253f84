// Marovin_Updater_Bridge: see updater_bridge.h. Reads no arguments.

#include <chrono>

#include "platform/os/process_starter.h"
#include "platform/os/stop_signals.h"
#include "platform/ui/window.h"
#include "updater_bridge/updater_bridge.h"

int main() {
    // SIGTERM and SIGINT end the bridge in order: the wait and the download
    // stop within a second, no box waits for an answer, no patch starts.
    // The watchdog ends it if that has not happened in time.
    platform::os::installStopSignals();
    platform::os::armStopWatchdog(std::chrono::seconds(30));
    platform::os::DetachedProcessStarter starter;
    const int code = updater_bridge::WinMain(starter);
    platform::ui::shutdownVideo();
    return code;
}

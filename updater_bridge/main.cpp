// Marovin_Updater_Bridge: see updater_bridge.h. Reads no arguments.

#include "platform/os/process_starter.h"
#include "platform/ui/window.h"
#include "updater_bridge/updater_bridge.h"

int main() {
    platform::os::DetachedProcessStarter starter;
    const int code = updater_bridge::WinMain(starter);
    platform::ui::shutdownVideo();
    return code;
}

// Entry of the game program Marovin. The program reads no command-line
// arguments; everything it does is the shell's start-up (Src/core/startup.h).

#include <cstdio>

#include "Src/core/fatal.h"
#include "Src/core/manager_gate.h"
#include "Src/core/shell_services.h"
#include "Src/core/startup.h"
#include "Src/game_services.h"
#include "platform/os/crash_output.h"
#include "platform/ui/window.h"

int main() {
    recordMainThread();
    static GameServices services;
    installShellServices(&services);
    const int exitCode = runGame();
    platform::ui::shutdownVideo();
    if (threadsKeptAlive()) {
        // A document loader still runs on what static storage holds (the
        // pools, the interned names): end without destroying any of it.
        std::fflush(nullptr);
        platform::os::exitImmediately(exitCode);
    }
    return exitCode;
}

// Entry of the game program Marovin. The program reads no command-line
// arguments; everything it does is the shell's start-up (Src/core/startup.h).

#include "Src/core/fatal.h"
#include "Src/core/shell_services.h"
#include "Src/core/startup.h"
#include "Src/game_services.h"
#include "platform/ui/window.h"

int main() {
    recordMainThread();
    static GameServices services;
    installShellServices(&services);
    const int exitCode = runGame();
    platform::ui::shutdownVideo();
    return exitCode;
}

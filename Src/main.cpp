// Entry of the game program Marovin. The program reads no command-line
// arguments; everything it does is the shell's start-up (Src/core/startup.h).

#include <cstdio>

#include "Src/core/manager_gate.h"
#include "Src/core/startup.h"
#include "Src/game/game_services.h"
#include "platform/os/crash_output.h"
#include "platform/os/memory_advice.h"

int main() {
    platform::os::reserveHugePageHeap(kStartHeapBytes);
    static GameServices services;
    const int exitCode = runGameProgram(services);
    if (threadsKeptAlive()) {
        // A document loader still runs on what static storage holds (the
        // pools, the interned names): end without destroying any of it.
        std::fflush(nullptr);
        platform::os::exitImmediately(exitCode);
    }
    return exitCode;
}

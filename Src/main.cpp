// Entry of the game program Marovin.
//
// Start-up creates the process-wide objects in their fixed order, writes the
// start-up lines and the machine report to the debug log and runs the game.

#include <cstdlib>

#include "Src/core/static_names.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

int main() {
    systemInfo = new SystemInfo();
    systemInfo->readOsInfo();
    systemInfo->readMemoryStatus();
    systemInfo->measureCpuClock();
    // The root comes before gameconfig.dat so that the file is read from the
    // folder it is written to.
    systemInfo->resolveUserDataRoot();

    debugInfo = new DebugInfo(systemInfo->getBaseDir(), "debug.txt");
    debugInfo->writeLine("VellisEngine   : " + kEngineVersionText);
    systemInfo->readGameConfig();
    systemInfo->setVersion();

    debugInfo->writeLine("GameInstance  : " + systemInfo->getTitle());
    debugInfo->writeLine("ScriptVersion : " + systemInfo->getScriptVersion());
    debugInfo->writeLine("");
    systemInfo->writeMachineReport();

    systemInfo->writeGameConfig();
    return EXIT_SUCCESS;
}

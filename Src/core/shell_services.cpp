/*
 * Keeps the pointer to the services in use, which is never null.
 */
#include "Src/core/shell_services.h"

namespace {

ShellServices defaultServices;
ShellServices* installed = &defaultServices;

}  // namespace

ShellServices& shellServices() { return *installed; }

void installShellServices(ShellServices* services) {
    installed = services != nullptr ? services : &defaultServices;
    // A clock that already exists must be pointed at the new services too.
    if (frameCounter != nullptr) {
        frameCounter->setEnvironment(installed);
    }
}

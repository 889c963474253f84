// Commands whose subsystem is not built yet: screen particles.
// Each writes one log line the first time its id runs and then does nothing,
// returning 0 as an unknown id does, so documents that use them still run.
// The subsystem that lands replaces its entries here with real handlers.

#include <array>
#include <bitset>
#include <string>

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "shared/debug_info.h"

namespace {

using C = BulletMLCommand;

std::bitset<bulletml_ids::kCommandCount> logged;

int pendingCommand(int32_t id) {
    if (!logged.test(static_cast<size_t>(id))) {
        logged.set(static_cast<size_t>(id));
        writeDebugLine("command not available in this build: " + nameOf(id).text());
    }
    return 0;
}

#define VELLIS_PENDING_LIST(X) \
    X(setupparticle) \
    X(createparticle)

constexpr std::array<bool, bulletml_ids::kCommandCount> pendingIds() {
    std::array<bool, bulletml_ids::kCommandCount> ids{};
#define VELLIS_MARK(name) ids[static_cast<size_t>(idOf(C::name))] = true;
    VELLIS_PENDING_LIST(VELLIS_MARK)
#undef VELLIS_MARK
    return ids;
}

}  // namespace

bool isPendingCommand(int32_t id) {
    static constexpr std::array<bool, bulletml_ids::kCommandCount> ids = pendingIds();
    return id >= 0 && id < bulletml_ids::kCommandCount && ids[static_cast<size_t>(id)];
}

namespace bml_commands {

#define VELLIS_DEFINE(name)                                                   \
    int cmd_##name(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) { \
        return pendingCommand(idOf(C::name));                                 \
    }
VELLIS_PENDING_LIST(VELLIS_DEFINE)
#undef VELLIS_DEFINE

}  // namespace bml_commands

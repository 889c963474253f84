#include "Src/runtime/command_dispatch.h"

const std::array<CommandHandler, bulletml_ids::kCommandCount> kCommandHandlers = {
#define VELLIS_COMMAND(id, name) &bml_commands::cmd_##name,
#include "Src/bulletml/vocabulary.def"
};

namespace bml_commands {

// Id 0 is the document root: never run (a program has no command for it), listed so
// that the table is indexed by id.
int cmd_none(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) { return 0; }

}  // namespace bml_commands

namespace {

// The table is indexed by id: the list must hold every id once, in order.
constexpr std::array<int32_t, bulletml_ids::kCommandCount> kListedIds = {
#define VELLIS_COMMAND(id, name) id,
#include "Src/bulletml/vocabulary.def"
};

constexpr bool idsInOrder() {
    for (size_t i = 0; i < kListedIds.size(); ++i) {
        if (kListedIds[i] != static_cast<int32_t>(i)) {
            return false;
        }
    }
    return true;
}

constexpr size_t kListedCount = 0
#define VELLIS_COMMAND(id, name) +1
#include "Src/bulletml/vocabulary.def"
    ;

static_assert(kListedCount == bulletml_ids::kCommandCount, "one handler per command id");
static_assert(idsInOrder(), "command ids are listed in order from 0");

}  // namespace

// The entry point that gives every system variable its reader, and the
// helpers the reader files share.

#include <array>
#include <string>

#include "Src/core/fatal.h"
#include "Src/core/name_id.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/system_variable_readers.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/runtime/system_variables_internal.h"
#include "shared/debug_info.h"

SystemVariableSources systemVariableSources;

namespace sysvar {
namespace {

const std::array<NameId, 5> kArgNames = {
    NameId::intern("_arg0"), NameId::intern("_arg1"), NameId::intern("_arg2"),
    NameId::intern("_arg3"), NameId::intern("_arg4"),
};

// Which ids installSystemVariableReaders has given a reader (main thread,
// start-up and tests only).
std::array<bool, kSystemVariableCount + 1> installed{};

}  // namespace

void install(std::string_view name, SystemVariableReader reader) {
    const int32_t id = findSystemVariable(NameId::intern(name));
    if (id == 0) {
        // A misspelt name in this module: the readers would silently be
        // incomplete, so stop before any document runs.
        fatalError(std::string(name) + " is not a system variable");
    }
    setSystemVariableReader(id, reader);
    installed[static_cast<size_t>(id)] = true;
}

int32_t arg(int index) {
    if (gameInfo == nullptr || index < 0 || index >= static_cast<int>(kArgNames.size())) {
        return 0;
    }
    return truncToInt32(gameInfo->getVarById(kArgNames[static_cast<size_t>(index)]));
}

int32_t figure(int64_t value) {
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int32_t count = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++count;
    }
    return count;
}

int32_t digit(int64_t value, int32_t n) {
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    for (int32_t i = 0; i < n && magnitude != 0; ++i) {
        magnitude /= 10;
    }
    return static_cast<int32_t>(magnitude % 10);
}

}  // namespace sysvar

void installSystemVariableReaders() {
    registerSystemVariables();
    sysvar::installObjectVariables();
    sysvar::installEngineVariables();
    sysvar::installGameStateVariables();
    sysvar::installRecordVariables();
}

std::vector<int32_t> systemVariablesWithoutReader() {
    std::vector<int32_t> missing;
    for (int32_t id = 1; id <= kSystemVariableCount; ++id) {
        if (!sysvar::installed[static_cast<size_t>(id)]) {
            missing.push_back(id);
        }
    }
    return missing;
}

#include "Src/bulletml/system_variables.h"

#include <array>
#include <unordered_map>

#include "shared/debug_info.h"

namespace {

constexpr const char* kNames[kSystemVariableCount + 1] = {
    "",
#define VELLIS_SYSTEM_VARIABLE(id, name) name,
#include "Src/bulletml/system_variables.def"
};

struct Registry {
    std::unordered_map<NameId, int32_t> idByName;
    std::array<NameId, kSystemVariableCount + 1> nameById{};

    Registry() {
        idByName.reserve(kSystemVariableCount);
        for (int32_t id = 1; id <= kSystemVariableCount; ++id) {
            nameById[id] = NameId::intern(kNames[id]);
            idByName.emplace(nameById[id], id);
        }
    }
};

const Registry& registry() {
    static const Registry instance;
    return instance;
}

std::array<SystemVariableReader, kSystemVariableCount + 1> readers{};

}  // namespace

void registerSystemVariables() { (void)registry(); }

int32_t findSystemVariable(NameId name) {
    const auto& map = registry().idByName;
    const auto it = map.find(name);
    return it != map.end() ? it->second : 0;
}

int32_t lookupSystemVariable(NameId name) {
    const int32_t id = findSystemVariable(name);
    if (id == 0 && debugInfo != nullptr) {
        debugInfo->write(name.text());
        debugInfo->writeLine("が定義されていません");
    }
    return id;
}

NameId systemVariableName(int32_t id) {
    return (id >= 1 && id <= kSystemVariableCount) ? registry().nameById[id] : NameId();
}

double evaluateSystemVariable(int32_t id) {
    if (id < 1 || id > kSystemVariableCount) {
        return 0.0;
    }
    const SystemVariableReader reader = readers[id];
    return reader != nullptr ? reader() : 0.0;
}

void setSystemVariableReader(int32_t id, SystemVariableReader reader) {
    if (id >= 1 && id <= kSystemVariableCount) {
        readers[id] = reader;
    }
}

#pragma once
// The game-wide script fixture with what the role-playing, magic and
// database classes' tests read of the engine.

#include <string>
#include <vector>

#include "Src/script/script_rpg_classes.h"
#include "tests/script/game_script_fixture.h"

class RpgScriptTest : public GameScriptTest {
protected:
    RPGPartyCommonInfo& party() { return rpgCharacterInfoManager->getPartyCommonInfo(); }
    RPGCharacterInfo& character(int32_t c) { return *rpgCharacterInfoManager->party(c); }

    // The script names of a filed class's methods, in registration order.
    static std::vector<std::string> methodNames(const char* filedName) {
        std::vector<std::string> names;
        for (const script::Method& m : script::rpgClassMethods(filedName)) {
            names.push_back(m.name);
        }
        return names;
    }
};

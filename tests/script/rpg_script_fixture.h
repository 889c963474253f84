#pragma once
// The game-wide script fixture with the magic manager and the in-memory
// database added: every role-playing, magic and database class reaches its
// engine singleton.

#include <string>
#include <vector>

#include "Src/progress/db_manager.h"
#include "Src/progress/magic_manager.h"
#include "Src/script/script_rpg_classes.h"
#include "tests/script/game_script_fixture.h"

class RpgScriptTest : public GameScriptTest {
protected:
    void SetUp() override {
        GameScriptTest::SetUp();
        magicManager = new MagicManager(*rpgCharacterInfoManager);
        dbManager = new DBManager();
        ASSERT_TRUE(dbManager->open(":memory:"));
    }
    void TearDown() override {
        deleteAll(dbManager, magicManager);
        GameScriptTest::TearDown();
    }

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

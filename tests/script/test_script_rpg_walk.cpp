// Every method of the role-playing, magic and database classes, called on
// the engine's objects and on constructed ones with in-range, out-of-range,
// negative and extreme arguments (and every argument count up to four):
// nothing crashes, and the sanitizer builds report nothing.

#include <gtest/gtest.h>

#include <string>

#include "tests/script/rpg_script_fixture.h"

namespace {

using ScriptRpgWalk = RpgScriptTest;

TEST_F(ScriptRpgWalk, EveryMethodWithEveryKindOfArgument) {
    struct Target {
        const char* filed;
        const char* reference;    // Lua giving the engine's object
        const char* constructed;  // Lua constructing one
    };
    const Target targets[] = {
        {script::kRPGCharacterInfoManagerClass, "GetCharacterInfoManager()", "CharacterInfoManager()"},
        {script::kRPGPartyCommonInfoClass, "GetCharacterInfoManager():getPartyCommonInfo()", "PartyCommonInfo()"},
        {script::kRPGCharacterInfoClass, "GetCharacterInfoManager():getCharacterInfo(1, 1)", "CharacterInfo()"},
        {script::kRPGCharacterInfoClass, "GetCharacterInfoManager():getCharacterLevelInfo(1, 2)",
         "CharacterInfoManager():getCharacterInfo(2, 3)"},
        {script::kRPGGameInfoClass, "GetRPGGameInfo()", "RPGGameInfo()"},
        {script::kRPGSaveDataInfoClass, "GetSaveDataInfo(0)", "RPGSaveDataInfo()"},
        {script::kMagicManagerClass, "GetMagicManager()", "MagicManager()"},
        {script::kDBManagerClass, "GetDBManager()", "DBManager()"},
    };
    run(R"(
      function Walk(object, names)
        local values = {1, 19, 20, 28, 1000, -7, 2147483647, -2147483648, 0.5}
        local calls = 0
        for _, name in ipairs(names) do
          for _, v in ipairs(values) do
            for n = 0, 4 do
              local args = {}
              for i = 1, n do args[i] = v end
              if pcall(object[name], object, table.unpack(args)) then calls = calls + 1 end
            end
          end
        end
        return calls
      end)");
    captureOutput();
    for (const Target& t : targets) {
        std::string names = "{";
        for (const script::Method& m : script::rpgClassMethods(t.filed)) {
            names += "'" + m.name + "',";
        }
        names += "}";
        for (const char* object : {t.reference, t.constructed}) {
            run("calls = Walk(" + std::string(object) + ", " + names + ")");
            ASSERT_FALSE(runtime().hasPendingError()) << object;
            // Every method runs once per value with its own argument count.
            EXPECT_EQ(number("calls"), 9.0 * static_cast<double>(script::rpgClassMethods(t.filed).size()))
                << object;
        }
    }
    for (int step = 0; step < 3; ++step) {
        magicManager->updateParty();
        magicManager->updateEnemy();
    }
    runtime().collectFull();
    output();
}

}  // namespace

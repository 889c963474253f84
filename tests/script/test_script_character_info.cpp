// "CharacterInfo": one character's stats as scripts see them, on objects the
// script constructs and on references to the engine's records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/script/rpg_script_fixture.h"

namespace {

using ScriptCharacterInfo = RpgScriptTest;

// Checks the stat arithmetic of CharacterInfo, its effect on engine records and the order of its
// method table. The first test runs rows of Lua statements, each on a new object, and compares one
// expression with a number. The second changes an engine record through a reference and looks at
// the fields from C++. The last builds the expected method names, partly by combining stat names
// with prefixes and suffixes, and compares the whole list in order, so adding or moving a method
// means updating it here.
TEST_F(ScriptCharacterInfo, StatsAndDigits) {
    struct Case {
        std::string statements;  // on a new c = CharacterInfo()
        const char* expression;
        double expected;
    };
    // These give a current maximum of 100 + 20 = 120, the ceiling that later HP changes are held
    // to.
    const char* hp = "c:setMaxBaseHP(100) c:setHP_Acs(20) ";
    // Setting 500 is cut to the ceiling, leaving 120.
    const std::string hp120 = std::string(hp) + "c:setHP(500) ";
    // HP has no floor at zero: 120 - 150 leaves -30. MP does have one, as the row taking 50 from
    // 30 shows.
    const std::string hpMinus30 = hp120 + "c:subHP(150) ";
    // Fig counts digits and NumFig picks one, with place 0 as the units. A negative value keeps
    // its sign in the digit, so place 1 of -30 is -3, while the Zero forms treat it as 0. The Diff
    // forms add their last argument first: 95 + 5 = 100 has three digits, and place 2 is 1. Speeds
    // lose their fraction after that sum: -2.5 + 10 = 7.5 gives 7. Strength adds base, Acs and
    // Buff, 10 + 5 + 2 = 17, and leaves out TmpBuff. NoMove and NoAttack act on one shared flag.
    const Case cases[] = {
        {hp120, "c:getHP()", 120},
        {hpMinus30, "c:getHP()", -30},
        {hpMinus30, "c:getHP_Fig_Zero()", 1},
        {hpMinus30, "c:getHP_NumFig_Zero(0)", 0},
        {hpMinus30, "c:getHP_Fig()", 2},
        {hpMinus30, "c:getHP_NumFig(1)", -3},
        {"c:setMaxBaseMP(40) c:setMP(30) c:subMP(50)", "c:getMP()", 0},
        {"c:setMaxBaseMP(40) c:setMP_Acs(5) c:setMP_Buff(3) c:addMP(1000)", "c:getMP()", 48},
        {"c:setMaxBaseMP(40) c:setMP(30) c:subMP(-20)", "c:getMP()", 40},
        {hp120 + "c:mulHP(0)", "c:getHP()", 0},
        {hp120 + "c:mulMaxBaseHP(2)", "c:getHP()", 120},
        {hp120 + "c:mulMaxBaseHP(2)", "c:getMaxBaseHP()", 200},
        {hp120 + "c:setHP_Buff(7)", "c:getMaxCurrHP()", 127},
        {"c:setMaxBaseHP(95) c:setHP(3)", "c:getHP_Fig_Diff(5)", 3},
        {"c:setMaxBaseHP(95)", "c:getHP_NumFig_Diff(2, 5)", 1},
        {"c:setMaxBaseHP(95) c:subMaxBaseHP(-5) c:addMaxBaseHP(1)", "c:getMaxBaseHP_Fig()", 3},
        {"c:setSpeedBase(1.5) c:addSpeedAcs(0.25)", "c:getSpeedCurr()", 1.75},
        {"c:setSpeedBase(1.5) c:addSpeedAcs(0.25)", "c:getSpeedCurr_Fig()", 1},
        {"c:setSpeedBase(1.5) c:addSpeedAcs(0.25)", "c:getSpeedAcs()", 0.25},
        {"c:setSpeedBase(2.9)", "c:getSpeedBase_NumFig(0)", 2},
        {"c:setSpeedBase(-2.5)", "c:getSpeedBase_NumFig_Diff(0, 10)", 7},
        {"c:setSpeedBase(9.5)", "c:getSpeedBase_Fig_Diff(1)", 2},
        {"c:setStrBase(10) c:addStrAcs(5) c:setStrBuff(2) c:setStrTmpBuff(100)", "c:getStrCurr()", 17},
        {"c:setStrBase(10) c:setStrTmpBuff(100)", "c:getStrTmpBuff()", 100},
        {"c:setDefBase(998) c:addDefBase(1)", "c:getDefBase_Fig_Diff(1)", 4},
        {"c:setAglBase(123) c:setAglAcs(4)", "c:getAglCurr_NumFig(0)", 7},
        {"c:setAglAcs(45)", "c:getAglAcs_NumFig(1)", 4},
        {"c:setLucky(7) c:setLuckyAcs(50) c:setLuckyBuff(50)", "c:getLucky()", 7},
        {"c:setLucky(7)", "c:getLucky_NumFig_Diff(1, 5)", 1},
        {"c:setNoAttack(1)", "c:getNoMove()", 1},
        {"c:setNoMove(1) c:setNoAttack(0)", "c:getNoMove()", 0},
        {"c:setExp(1234) c:setLevel(9)", "c:getExp_NumFig(2) * 10 + c:getLevel_Fig()", 21},
        {"", "c:getAutoSightRange() + c:getAutoWait()", 860},
    };
    for (const Case& c : cases) {
        // A new object for each row keeps rows independent; the row without statements therefore
        // reads the constructor's defaults.
        run("c = CharacterInfo() " + c.statements + " v = " + c.expression);
        EXPECT_DOUBLE_EQ(number("v"), c.expected) << c.statements << " | " << c.expression;
    }
}

TEST_F(ScriptCharacterInfo, AReferenceChangesTheEngineRecord) {
    RPGCharacterInfo& hero = character(2);
    // Both fields are filled from C++ because the method table has getters for them but no
    // setters.
    hero.keepRate_ = 0.5f;
    hero.guardTerm_ = 30;
    // The script's lookup must reach the same record as character(2). Adding 80 HP stops at the
    // maximum of 50.
    run("c = GetCharacterInfoManager():getCharacterInfo(1, 2) c:setMaxBaseHP(50) c:addHP(80) "
        "c:setSemiAutoOn(1) k = c:getKeepRate() g = c:getGuardTerm() c:setAvailable(1)");
    EXPECT_EQ(hero.hp_, 50);
    EXPECT_EQ(hero.semiAutoOn_, 1);
    EXPECT_EQ(hero.available_, 1);
    EXPECT_EQ(number("k"), 0.5);
    EXPECT_EQ(number("g"), 30.0);
}

// The registration order: HP, MP, the stat families, then the rest.
TEST_F(ScriptCharacterInfo, RegistrationOrderOfAll165Methods) {
    std::vector<std::string> expected = {
        "getHP", "getHP_Fig", "getHP_NumFig", "getHP_Fig_Diff", "getHP_NumFig_Diff", "getHP_Fig_Zero",
        "getHP_NumFig_Zero", "setHP", "mulHP", "addHP", "subHP", "setHP_Acs", "addHP_Acs", "getHP_Acs",
        "getHP_Acs_Fig", "getHP_Acs_NumFig", "setHP_Buff", "getMaxBaseHP", "getMaxBaseHP_Fig",
        "getMaxBaseHP_NumFig", "setMaxBaseHP", "mulMaxBaseHP", "addMaxBaseHP", "subMaxBaseHP", "getMaxCurrHP",
        "getMaxCurrHP_Fig", "getMaxCurrHP_NumFig",
        "getMP", "getMP_Fig", "getMP_NumFig", "getMP_Fig_Diff", "getMP_NumFig_Diff", "setMP", "mulMP", "addMP",
        "subMP", "setMP_Acs", "addMP_Acs", "getMP_Acs", "getMP_Acs_Fig", "getMP_Acs_NumFig", "setMP_Buff",
        "getMaxBaseMP", "getMaxBaseMP_Fig", "getMaxBaseMP_NumFig", "setMaxBaseMP", "mulMaxBaseMP",
        "addMaxBaseMP", "subMaxBaseMP", "getMaxCurrMP", "getMaxCurrMP_Fig", "getMaxCurrMP_NumFig"};
    const std::vector<std::string> four = {"Str", "Def", "Speed", "Agl"};
    // Lucky joins only the Acs and Buff families; its own value and digit methods come near the
    // end of the list, with neither Base nor Curr in their names.
    const std::vector<std::string> five = {"Str", "Def", "Speed", "Agl", "Lucky"};
    // Appends one name per stat, so the stats vary fastest: getStrBase, getDefBase, getSpeedBase,
    // getAglBase, then the next family.
    const auto family = [&](const std::vector<std::string>& stats, const std::string& prefix,
                            const std::string& suffix) {
        for (const std::string& stat : stats) {
            expected.push_back(prefix + stat + suffix);
        }
    };
    family(four, "get", "Base");
    family(four, "set", "Base");
    family(four, "add", "Base");
    family(four, "get", "Curr");
    for (const char* f : {"setAcs", "addAcs", "setBuff", "setTmpBuff", "getTmpBuff"}) {
        // The first three letters are the verb and the rest is the suffix: "setTmpBuff" with Str
        // becomes setStrTmpBuff. An entry whose verb is not three letters long would be split
        // wrongly.
        family(five, std::string(f, 3), f + 3);
    }
    // The digit forms nest as part, digits, stat: all Base names come before the first Curr name,
    // adding 2 * 4 * 4 = 32.
    for (const char* part : {"Base", "Curr"}) {
        for (const char* digits : {"_Fig", "_NumFig", "_Fig_Diff", "_NumFig_Diff"}) {
            family(four, "get", std::string(part) + digits);
        }
    }
    family(four, "get", "Acs");
    family(four, "get", "Acs_Fig");
    family(four, "get", "Acs_NumFig");
    for (const char* name :
         {"getExp", "setExp", "getExp_Fig", "getExp_NumFig", "setLevel", "getLevel", "getLevel_Fig",
          "getLevel_NumFig", "getLucky", "setLucky", "getLucky_Fig", "getLucky_NumFig", "getLucky_Fig_Diff",
          "getLucky_NumFig_Diff", "setAvailable", "getAvailable", "setAutoSightRange", "getAutoSightRange",
          "setAutoWait", "getAutoWait", "setSemiAutoOn", "getSemiAutoOn", "setNoMove", "getNoMove", "setNoAttack",
          "getNoAttack", "getGuardTerm", "getKeepRate"}) {
        expected.push_back(name);
    }
    // Guards the list built above: 27 HP, 25 MP, 85 family and 28 remaining names make 165. A slip
    // in the loops stops the test here, before the long comparison.
    ASSERT_EQ(expected.size(), 165u);
    EXPECT_EQ(methodNames(script::kRPGCharacterInfoClass), expected);
    const script::ClassId cls = script::scriptClass(script::kRPGCharacterInfoClass);
    for (const std::string& name : expected) {
        // Beyond the order of the table, each name must also be found by lookup on the class
        // registered with the runtime.
        EXPECT_TRUE(runtime().hasMethod(cls, name)) << name;
    }
}

}  // namespace

// The registry of the script interface: every global function once with its
// signature, the signature statistics, the bound classes and the built-in
// globals.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "Src/core/script_class_registry.h"
#include "tests/script/script_fixture.h"

namespace {

// Compares the function, statistics and class tables of the script namespace with fixed
// expectations, and the functions and classes also with the live runtime of the fixture. Function
// names must resolve as library names and must be absent from the script globals, while the
// built-in globals are looked up as globals. Classes go from a registration by name to a class id,
// and from the id to the base and the methods. Binding another function means raising the counts
// here as well.
TEST_F(ScriptTest, TheLibraryHoldsEveryFunctionOnceWithItsSignature) {
    const auto list = script::scriptFunctionList();
    // The total equals the sum of the per-result counts in the statistics test, 284 + 45 + 18 +
    // 116 = 463, so the two tests change together.
    ASSERT_EQ(list.size(), 463u);
    std::set<std::string> names;
    for (const script::ScriptFunctionInfo& info : list) {
        EXPECT_TRUE(names.insert(info.name).second) << info.name << " is listed twice";
        EXPECT_TRUE(runtime().hasLibraryName(info.name)) << info.name;
        EXPECT_TRUE(runtime().global(info.name).empty()) << info.name << " is not a script global";
    }
    // Spot checks of the list against the signatures scripts rely on.
    struct Expected {
        const char* name;
        const char* result;
        const char* params;
    } expected[] = {
        {"GetThis", "value", ""},
        {"SetGlobalVar", "none", "value, float"},
        {"CreateBulletEnemy_ChildRev", "value", "float, float, value, value"},
        {"SyncToObject", "none", "BulletObject"},
        {"GetBackLogTextAt", "value", "int"},
        {"ChangeColor2", "none", "float, float, float, float, int"},
        {"ShareData", "none", ""},
    };
    for (const Expected& e : expected) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const script::ScriptFunctionInfo& i) { return i.name == std::string(e.name); });
        // Fatal, because the next lines dereference the iterator; the rows after a missing name
        // are then not checked.
        ASSERT_NE(it, list.end()) << e.name;
        EXPECT_EQ(it->result, e.result) << e.name;
        EXPECT_EQ(it->params, e.params) << e.name;
    }
}

TEST_F(ScriptTest, TheSignatureStatisticsAreThoseOfTheInterface) {
    const script::SignatureStatistics stats = script::scriptFunctionStatistics();
    EXPECT_EQ(stats.byResult.at("none"), 284);
    EXPECT_EQ(stats.byResult.at("int"), 45);
    EXPECT_EQ(stats.byResult.at("float"), 18);
    EXPECT_EQ(stats.byResult.at("value"), 116);
    EXPECT_EQ(stats.invokers, 57u);
    const std::map<std::string, int> lists = {
        {"none()", 61},
        {"none(int)", 31},
        {"none(value)", 27},
        {"none(float, float, float)", 20},
        {"none(float)", 18},
        {"none(float, float, float, float)", 16},
        {"none(BulletObject)", 3},
        {"int()", 23},
        {"int(value)", 8},
        {"float()", 13},
        {"float(float, float)", 1},
        {"value(float, float, value, value)", 106},
        {"value(int)", 3},
    };
    // The rows are a sample and not the full breakdown: the seven "none" lists add up to 176 of
    // 284. A list that is absent makes at() throw, which fails the test as a wrong count does.
    for (const auto& [list, count] : lists) {
        EXPECT_EQ(stats.byList.at(list), count) << list;
    }
}

TEST_F(ScriptTest, TheEighteenClassesAreFiledWithTheirBases) {
    const std::pair<const char*, const char*> classes[] = {
        {"Xtal_ColorARGB", nullptr},
        {"ResourceObject", nullptr},
        {"GameObject", "ResourceObject"},
        {"BulletObject", "GameObject"},
        {"DBManager", nullptr},
        {"MagicManager", nullptr},
        {"DBResult", nullptr},
        {"GameInfo", nullptr},
        {"SystemInfo", nullptr},
        {"FrameCounter", nullptr},
        {"ClickableManager", nullptr},
        {"IntBulletObjectManager", nullptr},
        {"BulletObjectManager", "IntBulletObjectManager"},
        {"RPGCharacterInfoManager", nullptr},
        {"RPGPartyCommonInfo", nullptr},
        {"RPGCharacterInfo", nullptr},
        {"RPGGameInfo", nullptr},
        {"RPGSaveDataInfo", nullptr},
    };
    for (const auto& [name, base] : classes) {
        SCOPED_TRACE(name);
        // Fatal, because the next line calls preBind() through the pointer.
        ASSERT_NE(findScriptClassRegistration(name), nullptr);
        EXPECT_NE(findScriptClassRegistration(name)->preBind(), nullptr);
        const platform::script::ClassId cls = script::scriptClass(name);
        ASSERT_NE(cls, platform::script::kNoClass);
        const platform::script::ClassId baseClass = runtime().classInfo(cls).base;
        // A null base in the table stands for a root class, whose base id must be kNoClass. The
        // others name their direct base only, so BulletObject is checked against GameObject, and
        // GameObject against ResourceObject in its own row.
        if (base == nullptr) {
            EXPECT_EQ(baseClass, platform::script::kNoClass);
        } else {
            ASSERT_NE(baseClass, platform::script::kNoClass);
            EXPECT_EQ(runtime().classInfo(baseClass).name, base);
        }
    }
    // Named for scripts: the object classes and the colour class.
    for (const char* name : {"ResourceObject", "GameObject", "BulletObject", "Xtal_ColorARGB"}) {
        EXPECT_TRUE(runtime().hasLibraryName(name)) << name;
    }
    // A class can be filed, with a valid class id as checked above, and still have no name that
    // scripts can use.
    EXPECT_FALSE(runtime().hasLibraryName("DBResult"));
    EXPECT_TRUE(runtime().hasMethod(script::scriptClass("BulletObject"), "getCx")) << "inherited";
    // Inheritance works in one direction: a lookup goes from a class to its bases, and GameObject
    // must not answer for getSpeed.
    EXPECT_FALSE(runtime().hasMethod(script::scriptClass("GameObject"), "getSpeed"));
}

TEST_F(ScriptTest, TheTwoBuiltinGlobalsExist) {
    EXPECT_TRUE(runtime().isCallable(runtime().global("MouseMoveObject_Button")));
    // Only its presence is required, not that it can be called.
    EXPECT_FALSE(runtime().global("MouseMoveObject_Button_ii").empty());
}

}  // namespace

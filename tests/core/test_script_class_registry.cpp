/*
 * Checks the table of script classes: the order in which it lists its registrations, and the
 * lookup by script name that hands back an entry whose functions are filled in afterwards.
 */
#include "Src/core/script_class_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ScriptClassRegistry, RegistrationsKeepTheirOrder) {
    std::vector<std::string> names;
    for (const auto& registration : scriptClassRegistrations()) {
        names.push_back(registration.scriptName());
        EXPECT_EQ(registration.preBind(), nullptr);  // nothing bound before the runtime
    }
    // Compared as a whole list, so a missing, extra or swapped name fails, not only a wrong one.
    const std::vector<std::string> expected = {
        "Xtal_ColorARGB",   "ResourceObject",          "GameObject",         "BulletObject",
        "DBManager",        "MagicManager",            "DBResult",           "GameInfo",
        "SystemInfo",       "FrameCounter",            "ClickableManager",   "IntBulletObjectManager",
        "BulletObjectManager", "RPGCharacterInfoManager", "RPGPartyCommonInfo", "RPGCharacterInfo",
        "RPGGameInfo",      "RPGSaveDataInfo"};
    EXPECT_EQ(names, expected);
}

TEST(ScriptClassRegistry, BindingSuppliesFunctionsLater) {
    // Static, so the lambda can count its calls without a capture; a lambda with no captures
    // converts to a plain function pointer.
    static int called = 0;
    ScriptClassRegistration* registration = findScriptClassRegistration("GameObject");
    ASSERT_NE(registration, nullptr);
    registration->setFunctions([] { ++called; }, nullptr);
    registration->preBind()();
    EXPECT_EQ(called, 1);
    registration->setFunctions(nullptr, nullptr);  // unbound again for the other tests
    EXPECT_EQ(findScriptClassRegistration("NoSuchClass"), nullptr);
}

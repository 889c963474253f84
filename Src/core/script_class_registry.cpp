/*
 * Holds the fixed table of script class names with their set-up functions. The binding finds an
 * entry by name and fills in its functions through setFunctions; whoever walks the table then
 * reads them in table order. Because lookups hand out pointers into the one static table, such a
 * change is seen by later callers.
 */
#include "Src/core/script_class_registry.h"

#include <cstring>

ScriptClassRegistration::ScriptClassRegistration(const char* scriptName, SetupFunction preBind,
                                                 SetupFunction bind)
    : scriptName_(scriptName), preBind_(preBind), bind_(bind) {}

void ScriptClassRegistration::setFunctions(SetupFunction preBind, SetupFunction bind) {
    preBind_ = preBind;
    bind_ = bind;
}

std::span<ScriptClassRegistration> scriptClassRegistrations() {
    // Classes marked "no binding" only become known to scripts as bases.
    static ScriptClassRegistration registrations[] = {
        {"Xtal_ColorARGB", nullptr, nullptr},
        {"ResourceObject", nullptr, nullptr},
        {"GameObject", nullptr, nullptr},
        {"BulletObject", nullptr, nullptr},
        {"DBManager", nullptr, nullptr},
        {"MagicManager", nullptr, nullptr},
        {"DBResult", nullptr, nullptr},
        {"GameInfo", nullptr, nullptr},
        {"SystemInfo", nullptr, nullptr},
        {"FrameCounter", nullptr, nullptr},
        {"ClickableManager", nullptr, nullptr},
        {"IntBulletObjectManager", nullptr, nullptr},
        {"BulletObjectManager", nullptr, nullptr},
        {"RPGCharacterInfoManager", nullptr, nullptr},
        {"RPGPartyCommonInfo", nullptr, nullptr},
        {"RPGCharacterInfo", nullptr, nullptr},
        {"RPGGameInfo", nullptr, nullptr},
        {"RPGSaveDataInfo", nullptr, nullptr},
    };
    // The span stays valid for the rest of the run, as the array is static and has a fixed size.
    return registrations;
}

// Compares the text exactly, case included, so gameobject finds nothing. scriptName must not be
// null, as strcmp reads it.
ScriptClassRegistration* findScriptClassRegistration(const char* scriptName) {
    for (ScriptClassRegistration& registration : scriptClassRegistrations()) {
        if (std::strcmp(registration.scriptName(), scriptName) == 0) {
            return &registration;
        }
    }
    return nullptr;
}

/*
 * Answers the evaluator's variable lookups from live game state and keeps the pointer to the
 * installed runtime services. Object and parent lookups search the local variables of the current
 * object or its parent, and globals go through gameInfo. A missing object, parent, entry or game
 * state reads as 0, so an expression can be evaluated outside any object.
 */
#include "Src/runtime/runtime_host.h"

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/runtime_services.h"

namespace {

PatternRuntimeServices defaultServices;
PatternRuntimeServices* installedServices = &defaultServices;

}  // namespace

double RuntimeEvaluationHost::objectVariable(NameId name) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0.0;
    }
    const auto* entry = object->findLocalVar(name);
    return entry != nullptr ? entry->second : 0.0;
}

double RuntimeEvaluationHost::parentVariable(NameId name) {
    BulletObject* object = currentObject();
    BulletObject* parent = object != nullptr ? object->getParent() : nullptr;
    if (parent == nullptr) {
        return 0.0;
    }
    const auto* entry = parent->findLocalVar(name);
    return entry != nullptr ? entry->second : 0.0;
}

double RuntimeEvaluationHost::globalVariable(NameId name) {
    return gameInfo != nullptr ? gameInfo->getGlobalVarById(name) : 0.0;
}

RuntimeEvaluationHost& runtimeEvaluationHost() {
    static RuntimeEvaluationHost host;
    return host;
}

PatternRuntimeServices& patternRuntimeServices() { return *installedServices; }

void setPatternRuntimeServices(PatternRuntimeServices* services) {
    // Only the pointer is stored, so the services must outlive their installation, or null must be
    // passed before they are destroyed.
    installedServices = services != nullptr ? services : &defaultServices;
}

/*
 * Stores the name, flags and use count of engine objects, and reports the end of script-boxed ones
 * through a hook.
 */
#include "Src/core/resource_object.h"

void (*scriptObjectGone)(const ResourceObject* object) = nullptr;

ResourceObject::~ResourceObject() {
    // Derived parts are already destroyed by now, so the hook must not use the object as its
    // derived type.
    if (scriptBoxed_ != 0 && scriptObjectGone != nullptr) {
        scriptObjectGone(this);
    }
}

int ResourceObject::init(int /*unused*/) {
    vanish_ = 0;
    visible_ = 0;
    useCount_ = 0;
    return 0;
}

void ResourceObject::reset() {
    name_ = NameId();
    vanish_ = 0;
    visible_ = 0;
    useCount_ = 0;
}

void ResourceObject::setName(std::string_view text) {
    name_ = NameId::intern(text);
    named_ = 1;
}

void ResourceObject::setNameId(NameId name) {
    name_ = name;
    named_ = 1;
}

int ResourceObject::setVisible(int visible) {
    visible_ = visible != 0 ? 1 : 0;
    return visible;
}

uint8_t ResourceObject::setVanish(uint8_t vanish) {
    vanish_ = vanish;
    return vanish;
}

/*
 * Tries the names in order and keeps the first handle; when all of them fail, dlerror() gives the
 * reason for the last one.
 */
#include "platform/os/shared_library.h"

#include <dlfcn.h>

namespace platform::os {

SharedLibrary::SharedLibrary(const std::string& label,
                             std::initializer_list<const char*> fileNames)
    : label_(label) {
    for (const char* name : fileNames) {
        handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            return;
        }
    }
    const char* why = dlerror();
    error_ = label_ + " could not be loaded: " + (why != nullptr ? why : "");
}

void* SharedLibrary::symbol(const char* name) {
    // bind() calls this only while error_ is empty, so handle_ is set; null would search the
    // global scope instead.
    void* found = dlsym(handle_, name);
    if (found == nullptr) {
        error_ = label_ + " has no " + name;
    }
    return found;
}

}  // namespace platform::os

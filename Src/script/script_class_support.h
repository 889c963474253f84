#pragma once
// What the files that bind script classes share: filing a class with its
// constructor and destructor, and defining its methods. Main thread only,
// with a live runtime (they run inside the class callbacks).

#include <type_traits>

#include "Src/script/script_binding.h"

namespace script {

// Files a class under `filedName` deriving from the filed class `base`
// (null: none); `create` null means the class has no constructor.
ClassId defineClass(const char* filedName, const char* base, void* (*create)(), void (*destroy)(void*));

template <typename Self, typename Sig>
void defineMethod(ClassId cls, const char* name, Sig* function) {
    platform::script::Runtime::live()->defineMethod(cls, name, MethodInvoker<Self, Sig>::value,
                                                    reinterpret_cast<void*>(function));
}

// A class's own default constructor and destructor, as holder callbacks.
template <typename T>
void* createObject() {
    T* object = ::new T();
    if constexpr (std::is_base_of_v<ResourceObject, T>) {
        return static_cast<ResourceObject*>(object);
    } else {
        return object;
    }
}

template <typename T>
void destroyObject(void* p) {
    ::delete SelfTraits<T>::fromBox(p);
}

}  // namespace script

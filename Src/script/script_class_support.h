#pragma once
// What the files that bind script classes share: filing a class with its
// constructor and destructor, the class id of a filed name, and method
// lists with their definition. Main thread only, with a live runtime (they
// run inside the class callbacks).

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "Src/script/script_binding.h"
#include "Src/script/script_functions.h"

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

// The class id of a filed name in the live runtime, looked up once per
// runtime (methods ask for it on every call).
template <const char* Name>
ClassId cachedClassId() {
    static ClassId id = kNoClass;
    static uint32_t serial = 0;
    platform::script::Runtime* runtime = platform::script::Runtime::live();
    if (runtime == nullptr) {
        return kNoClass;
    }
    if (id == kNoClass || serial != runtime->serial()) {
        id = scriptClass(Name);
        serial = runtime->serial();
    }
    return id;
}

// One method of a class: its script name and the engine function.
struct Method {
    std::string name;
    platform::script::Invoker invoker;
    void* function;
};

template <typename Self, typename Sig>
Method method(std::string name, Sig* function) {
    return {std::move(name), MethodInvoker<Self, Sig>::value, reinterpret_cast<void*>(function)};
}

// A member function as a method of its own class: R C::f(A...) becomes
// R call(C&, A...).
template <auto Member>
struct MemberCall;
template <typename C, typename R, typename... A, R (C::*Member)(A...)>
struct MemberCall<Member> {
    using Self = C;
    static R call(C& self, A... a) { return (self.*Member)(a...); }
};
template <typename C, typename R, typename... A, R (C::*Member)(A...) const>
struct MemberCall<Member> {
    using Self = C;
    static R call(C& self, A... a) { return (self.*Member)(a...); }
};

template <auto Member>
Method member(std::string name) {
    using Call = MemberCall<Member>;
    return method<typename Call::Self>(std::move(name), &Call::call);
}

// Defines the methods of the filed class in list order.
inline void defineMethods(const char* filedName, std::span<const Method> methods) {
    platform::script::Runtime* runtime = platform::script::Runtime::live();
    const ClassId cls = scriptClass(filedName);
    for (const Method& m : methods) {
        runtime->defineMethod(cls, m.name, m.invoker, m.function);
    }
}

// The pre-bind and bind callbacks of a filed class.
struct ClassFiling {
    const char* name;
    void (*preBind)();
    void (*bind)();
};

template <typename T, const char* Name, const char* Base = nullptr>
void preBind() {
    defineClass(Name, Base, &createObject<T>, &destroyObject<T>);
}

template <const char* Name, std::span<const Method> (*List)()>
void bind() {
    defineMethods(Name, List());
}

}  // namespace script

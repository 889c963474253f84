#pragma once
// The script binding frame: how engine functions and methods become script
// functions, how their arguments arrive and their results leave.
//
// Argument kinds (the C++ parameter type says which):
//   int32_t       a script number, truncated toward zero; NaN or a value
//                 outside int32 is an argument error
//   float         a script number, narrowed to 32 bits
//   double        the same, then widened (32-bit precision at most)
//   ScriptValue   any script value, unconverted
//   BulletObject* a BulletObject box (holder or reference; nil or a box
//                 whose object is gone arrive as null)
// Result kinds: void (none), int32_t (a script integer; truths are 1 and 0),
// float or double (a 32-bit float), ScriptResult (a value).
//
// An invoker checks the argument count and every kind before the engine
// function runs; a mismatch is the script's argument error and the engine
// function does not run. One invoker exists per distinct engine signature.
//
// Boxes of the ResourceObject family hold the object as a ResourceObject*,
// so any class of the family reads it with a static_cast after the class
// check; other classes hold their own pointer.
//
// Main thread only.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Src/core/resource_object.h"
#include "platform/script/script_runtime.h"

class BulletObject;
class GameObject;

namespace script {

using platform::script::ClassId;
using platform::script::kNoClass;
using platform::script::NativeCall;
using platform::script::ScriptRef;

// A value argument: a view of the script value for the duration of the call.
class ScriptValue {
public:
    ScriptValue() = default;
    ScriptValue(NativeCall& call, int index) : call_(&call), index_(index) {}
    // The value's text (strings as they are, numbers as Lua writes them).
    std::string_view text() const { return call_->text(index_); }
    bool isNil() const { return call_->kind(index_) == NativeCall::Kind::Nil; }
    // A string or a number: a value that names something.
    bool isName() const {
        const NativeCall::Kind kind = call_->kind(index_);
        return kind == NativeCall::Kind::String || call_->isNumber(index_);
    }
    bool isNumber() const { return call_->isNumber(index_); }
    double number() const { return call_->number(index_); }
    // The value held beyond the call.
    ScriptRef hold() const { return call_->ref(index_); }
    // The engine object of a box of the ResourceObject family; null for any
    // other value or a box whose object is gone.
    ResourceObject* resourceObject() const;
    BulletObject* bulletObject() const;
    // The object of a box of exactly that class (or one derived from it)
    // outside the ResourceObject family; null for any other value.
    void* plainObject(ClassId cls) const;

private:
    NativeCall* call_ = nullptr;
    int index_ = 0;
};

// A value result.
class ScriptResult {
public:
    enum class Kind : uint8_t { Nil, Text, Object, Value, Boolean };

    ScriptResult() = default;
    static ScriptResult text(std::string value);
    // A reference to an engine object of that bound class; nil for null.
    static ScriptResult object(ResourceObject* object, ClassId cls);
    static ScriptResult bullet(BulletObject* object);
    // A reference to an engine object of a bound class outside the
    // ResourceObject family; nil for null. Whoever destroys such an object
    // while the runtime lives calls forgetEngineObject first.
    static ScriptResult plain(void* object, ClassId cls);
    static ScriptResult value(ScriptRef ref);
    static ScriptResult boolean(bool value);

    void store(NativeCall& call) const;

private:
    Kind kind_ = Kind::Nil;
    std::string text_;
    void* object_ = nullptr;
    ClassId cls_ = kNoClass;
    ScriptRef ref_;
    bool boolean_ = false;
};

// ---- Class ids -------------------------------------------------------------
// The ids the runtime gave the bound classes (kNoClass before binding).
struct BoundClasses {
    ClassId resourceObject = kNoClass;
    ClassId gameObject = kNoClass;
    ClassId bulletObject = kNoClass;
    ClassId colorArgb = kNoClass;
};
BoundClasses& boundClasses();

// ---- Names from scripts ------------------------------------------------------
// A name a script gives (a variable's name, a text kept by name, a sound's
// name) interned as the engine's names are, which the process keeps to its
// end. So that scripts cannot grow the pool without end, a script whose
// new name would take the pool past kScriptNamePoolCap is stopped
// (LimitStop) and the name is not pooled; names already in the pool always
// work. The game's own names number a
// few thousand.
inline constexpr size_t kScriptNamePoolCap = 250'000;
NameId scriptName(std::string_view text);
WNameId scriptWideName(std::wstring_view text);

// Clears the box of an engine object that is about to be destroyed, so a
// script holding it sees no object (nothing without a live runtime).
void forgetEngineObject(const void* object);

// The box handed to scripts for an engine object of the ResourceObject
// family, marking the object so that its destructor clears the box.
void* boxPointer(ResourceObject* object);

template <typename T>
struct SelfTraits {
    static constexpr bool kResource = std::is_base_of_v<ResourceObject, T>;
    static T* fromBox(void* p) {
        if constexpr (kResource) {
            return static_cast<T*>(static_cast<ResourceObject*>(p));
        } else {
            return static_cast<T*>(p);
        }
    }
};

// ---- Argument readers ------------------------------------------------------
namespace detail {

template <typename T>
struct Arg;

template <>
struct Arg<int32_t> {
    static constexpr const char* kName = "int";
    static bool read(NativeCall& call, int i, int32_t& out) {
        if (!call.isNumber(i)) {
            return false;
        }
        const double v = std::trunc(call.number(i));
        if (!(v >= -2147483648.0 && v <= 2147483647.0)) {
            return false;  // NaN or out of range
        }
        out = static_cast<int32_t>(v);
        return true;
    }
};

template <>
struct Arg<float> {
    static constexpr const char* kName = "float";
    static bool read(NativeCall& call, int i, float& out) {
        if (!call.isNumber(i)) {
            return false;
        }
        out = static_cast<float>(call.number(i));
        return true;
    }
};

template <>
struct Arg<double> {
    static constexpr const char* kName = "float";
    static bool read(NativeCall& call, int i, double& out) {
        if (!call.isNumber(i)) {
            return false;
        }
        out = static_cast<double>(static_cast<float>(call.number(i)));
        return true;
    }
};

template <>
struct Arg<ScriptValue> {
    static constexpr const char* kName = "value";
    static bool read(NativeCall& call, int i, ScriptValue& out) {
        out = ScriptValue(call, i);
        return true;
    }
};

template <>
struct Arg<BulletObject*> {
    static constexpr const char* kName = "BulletObject";
    static bool read(NativeCall& call, int i, BulletObject*& out);
};

// Storage for an argument before it is read. Every kind is trivially
// destructible, so an argument error leaves nothing to unwind.
template <typename T>
struct Slot {
    static_assert(std::is_trivially_destructible_v<T>);
    T value{};
};

template <typename R>
void storeResult(NativeCall& call, R&& result) {
    using T = std::decay_t<R>;
    if constexpr (std::is_same_v<T, int32_t>) {
        call.returnInt(result);
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        call.returnFloat(static_cast<float>(result));
    } else {
        static_assert(std::is_same_v<T, ScriptResult>, "unsupported result kind");
        result.store(call);
    }
}

// The kind's default, for a method on a box whose object is gone.
template <typename R>
void storeDefault(NativeCall& call) {
    if constexpr (std::is_same_v<R, int32_t>) {
        call.returnInt(0);
    } else if constexpr (std::is_same_v<R, float> || std::is_same_v<R, double>) {
        call.returnFloat(0.0f);
    } else if constexpr (std::is_same_v<R, ScriptResult>) {
        call.returnNil();
    }
}

// Reads arguments first..first+N-1 into the slots; false after reporting
// the first mismatch.
template <typename... A, size_t... I>
bool readArgs(NativeCall& call, int first, std::tuple<Slot<A>...>& slots, std::index_sequence<I...>) {
    bool ok = true;
    ((ok = ok && (Arg<A>::read(call, first + static_cast<int>(I), std::get<I>(slots).value) ||
                  (call.argError(first + static_cast<int>(I), Arg<A>::kName), false))),
     ...);
    return ok;
}

bool checkCount(NativeCall& call, int expected);

}  // namespace detail

// The invoker of global functions with the engine signature R(A...).
template <typename R, typename... A>
void invokeFunction(NativeCall& call, void* function) {
    if (!detail::checkCount(call, static_cast<int>(sizeof...(A)))) {
        return;
    }
    std::tuple<detail::Slot<A>...> slots;
    if (!detail::readArgs<A...>(call, 1, slots, std::index_sequence_for<A...>{})) {
        return;
    }
    auto* fn = reinterpret_cast<R (*)(A...)>(function);
    std::apply(
        [&](auto&... s) {
            if constexpr (std::is_void_v<R>) {
                fn(s.value...);
            } else {
                detail::storeResult(call, fn(s.value...));
            }
        },
        slots);
}

// The invoker of methods R(Self&, A...): self is argument 1 and must be a
// box of Self's class or a class derived from it. On a box whose object is
// gone the method does nothing and returns its kind's default.
template <typename Self>
ClassId classIdOf();

template <typename Self, typename R, typename... A>
void invokeMethod(NativeCall& call, void* function) {
    const ClassId selfClass = classIdOf<Self>();
    if (!detail::checkCount(call, static_cast<int>(sizeof...(A)) + 1)) {
        return;
    }
    bool ok = false;
    void* self = call.object(1, selfClass, ok);
    if (!ok) {
        call.argError(1, call.runtime().classInfo(selfClass).name.c_str());
        return;
    }
    std::tuple<detail::Slot<A>...> slots;
    if (!detail::readArgs<A...>(call, 2, slots, std::index_sequence_for<A...>{})) {
        return;
    }
    if (self == nullptr) {
        detail::storeDefault<R>(call);
        return;
    }
    auto* fn = reinterpret_cast<R (*)(Self&, A...)>(function);
    Self& object = *SelfTraits<Self>::fromBox(self);
    std::apply(
        [&](auto&... s) {
            if constexpr (std::is_void_v<R>) {
                fn(object, s.value...);
            } else {
                detail::storeResult(call, fn(object, s.value...));
            }
        },
        slots);
}

template <>
ClassId classIdOf<GameObject>();
template <>
ClassId classIdOf<BulletObject>();

template <typename Sig>
struct FunctionInvoker;
template <typename R, typename... A>
struct FunctionInvoker<R(A...)> {
    static constexpr platform::script::Invoker value = &invokeFunction<R, A...>;
};

template <typename Self, typename Sig>
struct MethodInvoker;
template <typename Self, typename R, typename... A>
struct MethodInvoker<Self, R(Self&, A...)> {
    static constexpr platform::script::Invoker value = &invokeMethod<Self, R, A...>;
};

// The kind words of a C++ type, for the signature statistics.
template <typename T>
constexpr const char* kindOf() {
    if constexpr (std::is_void_v<T>) {
        return "none";
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return "int";
    } else if constexpr (std::is_same_v<T, float>) {
        return "float";
    } else if constexpr (std::is_same_v<T, double>) {
        return "double";
    } else if constexpr (std::is_same_v<T, ScriptValue> || std::is_same_v<T, ScriptResult>) {
        return "value";
    } else {
        static_assert(std::is_same_v<T, BulletObject*>, "unsupported kind");
        return "BulletObject";
    }
}

}  // namespace script

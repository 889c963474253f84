// The global script functions: the list of script_functions.def turned into
// registrations and statistics.

#include "Src/script/script_functions.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/script/script_binding.h"
#include "Src/script/script_game_functions.h"
#include "Src/script/script_mesh_functions.h"
#include "Src/script/script_object_functions.h"
#include "Src/script/script_text_functions.h"
#include "Src/script/xtal_manager.h"

using platform::script::Runtime;

// ---- Back log -----------------------------------------------------------------------------

namespace {
// Turns the entries of script_functions.def into a checked list of descriptions and invokers, and
// registers that list with the live runtime. registerScriptFunctions files and names the classes
// first, then walks the list, which is built once; the statistics are counted from the same list.
// Names coming from scripts go through scriptName and scriptWideName, which enforce a cap. The
// back log is a separate vector shared by the whole program and created on first use.
std::mutex backLogMutex_;
std::vector<std::string>* backLog_ = nullptr;
}  // namespace

// The mutex covers only the creation and is released on return, so it does not guard what callers
// then do with the vector.
std::vector<std::string>& getBackLog() {
    std::lock_guard<std::mutex> lock(backLogMutex_);
    if (backLog_ == nullptr) {
        backLog_ = new std::vector<std::string>();  // lives for the whole run
    }
    return *backLog_;
}

namespace script {

namespace {

// ---- Engine functions bound so far ----------------------------------------------------

void shareData() {}

// ---- The list ---------------------------------------------------------------------------

enum FunctionIndex : size_t {
// Each entry becomes one enumerator, so a name listed twice fails to compile and kFunctionCount
// equals the number of entries.
#define SCRIPT_FUNCTION(family, name, R, P, engine) k##name,
#include "Src/script/script_functions.def"
#undef SCRIPT_FUNCTION
    kFunctionCount
};

// script() shows double as "float" while engine() keeps the real word, so two functions can look
// alike to scripts and still differ in engine signature.
template <typename T>
struct KindWord {
    static std::string script() {
        const std::string word = kindOf<T>();
        return word == "double" ? "float" : word;
    }
    static std::string engine() { return kindOf<T>(); }
};

template <typename Sig>
struct Describe;
template <typename R, typename... A>
struct Describe<R(A...)> {
    // Words "a" and "b" give "a, b"; no words give an empty string, which is what a function
    // without parameters shows.
    static std::string join(std::initializer_list<std::string> words) {
        std::string out;
        for (const std::string& word : words) {
            out += out.empty() ? word : ", " + word;
        }
        return out;
    }
    static std::string result() { return KindWord<R>::script(); }
    static std::string params() { return join({KindWord<A>::script()...}); }
    static std::string engine() { return KindWord<R>::engine() + "(" + join({KindWord<A>::engine()...}) + ")"; }
};

template <typename Sig>
ScriptFunctionInfo describe(const char* family, const char* name, Sig* function) {
    return {family,
            name,
            Describe<Sig>::result(),
            Describe<Sig>::params(),
            Describe<Sig>::engine(),
            FunctionInvoker<Sig>::value,
            reinterpret_cast<void*>(function)};
}

std::vector<ScriptFunctionInfo> buildList() {
    std::vector<ScriptFunctionInfo> list;
    list.reserve(kFunctionCount);
// Reads the list a second time. The assert names the entry whose engine function differs from its
// listed types; the check belongs here because describe erases the type to void* and the invoker
// relies on the listed signature.
#define SCRIPT_FUNCTION(family, name, R, P, engine)                                 \
    static_assert(std::is_same_v<decltype(engine), R P>, #name ": wrong signature"); \
    list.push_back(describe<R P>(#family, #name, &engine));
#include "Src/script/script_functions.def"
#undef SCRIPT_FUNCTION
    return list;
}

}  // namespace

std::span<const ScriptFunctionInfo> scriptFunctionList() {
    // Built on the first call and kept for the run, so the returned span stays valid.
    static const std::vector<ScriptFunctionInfo> list = buildList();
    return list;
}

SignatureStatistics scriptFunctionStatistics() {
    SignatureStatistics stats;
    std::set<std::string> signatures;
    for (const ScriptFunctionInfo& info : scriptFunctionList()) {
        ++stats.byResult[info.result];
        ++stats.byList[info.result + "(" + info.params + ")"];
        signatures.insert(info.engineSignature);
    }
    // The invoker is chosen by signature alone, so functions with equal engine signatures share
    // one and the set's size gives the count.
    stats.invokers = signatures.size();
    return stats;
}

namespace {

[[noreturn]] void stopAtNamePoolCap() {
    throw platform::script::LimitStop("its names passed the cap of " + std::to_string(kScriptNamePoolCap) + " names");
}

}  // namespace

// An empty result from the pool means the cap was met; the throw then takes the place of a return,
// so callers always get a usable id.
NameId scriptName(std::string_view text) {
    if (const std::optional<NameId> id = NameId::internWithin(text, kScriptNamePoolCap)) {
        return *id;
    }
    stopAtNamePoolCap();
}

WNameId scriptWideName(std::wstring_view text) {
    if (const std::optional<WNameId> id = WNameId::internWithin(text, kScriptNamePoolCap)) {
        return *id;
    }
    stopAtNamePoolCap();
}

void registerScriptFunctions() {
    Runtime* runtime = Runtime::live();
    if (runtime == nullptr) {
        return;
    }
    // Must come before the scriptClass calls below, which find the callbacks in the registry and
    // would give kNoClass without them.
    fileScriptClasses();
    for (const char* name : {"ResourceObject", "GameObject", "BulletObject"}) {
        runtime->defineClassName(name, scriptClass(name));
    }
    // Scripts can make colour values by name.
    runtime->defineClassName("Xtal_ColorARGB", scriptClass("Xtal_ColorARGB"));
    for (const ScriptFunctionInfo& info : scriptFunctionList()) {
        runtime->defineFunction(info.name, info.invoker, info.function);
    }
}

}  // namespace script

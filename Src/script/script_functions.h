#pragma once
// The engine's script interface: the bound classes and the global functions
// of script_functions.def, their registration and their signature
// statistics, and the back-log store that four of the functions share.
//
// Main thread only (getBackLog's creation is locked; the list is not).

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/script/script_runtime.h"

namespace script {

// One global function as the list names it.
struct ScriptFunctionInfo {
    const char* family;
    const char* name;
    // Script kinds: "none", "int", "float", "value"; parameters joined by
    // ", " (a double parameter counts as float).
    std::string result;
    std::string params;
    // The engine function's own signature, e.g. "none(value, double)".
    std::string engineSignature;
    platform::script::Invoker invoker;
    void* function;
};

// Every global function, in registration order.
std::span<const ScriptFunctionInfo> scriptFunctionList();

struct SignatureStatistics {
    std::map<std::string, int> byResult;  // result kind -> functions
    std::map<std::string, int> byList;    // "result(params)" -> functions
    size_t invokers = 0;                  // distinct engine signatures
};
SignatureStatistics scriptFunctionStatistics();

// Files the pre-bind and bind callbacks of the 18 bound classes with the
// class registry (idempotent).
void fileScriptClasses();
// The class of that filed name in the live runtime, making it (and its
// bases) on first use by running its callbacks; kNoClass when not filed.
platform::script::ClassId scriptClass(const char* filedName);

// Defines the object classes and the global functions in the library
// namespace of the live runtime; once per runtime, after the database has
// been opened.
void registerScriptFunctions();

}  // namespace script

// The process-wide back log (created empty on first use, never freed).
std::vector<std::string>& getBackLog();

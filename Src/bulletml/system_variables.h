#pragma once
// The system-variable registry: 344 names beginning with "_", each with a
// fixed id 1..344 (system_variables.def), read by documents as values.
//
// The registry is built once (on first use, or by registerSystemVariables at
// start-up) and never changes afterwards: lookups from any thread only read
// it. Unknown names are never entered; they have id 0, and id 0 (like any id
// outside 1..344) reads 0.
//
// Evaluation dispatches through a table of readers, one per id. The module
// that owns the game state installs the readers at start-up, before any
// document runs; an id without a reader reads 0.

#include <cstdint>

#include "Src/core/name_id.h"

inline constexpr int32_t kSystemVariableCount = 344;

// Builds the registry now (start-up calls it before any document is read).
void registerSystemVariables();

// The id of a name (leading "_" included); 0 for an unknown name, after one
// debug-log line: the name, a space and "が定義されていません".
int32_t lookupSystemVariable(NameId name);
// The same without the log line (expressions resolve their names silently).
int32_t findSystemVariable(NameId name);
// The name of an id; the empty name outside 1..344.
NameId systemVariableName(int32_t id);

// The current value of a variable; main thread only.
double evaluateSystemVariable(int32_t id);

using SystemVariableReader = double (*)();
// Installs (or, with null, removes) the reader of one id; ignored outside
// 1..344. Start-up and tests only, never while documents are evaluated.
void setSystemVariableReader(int32_t id, SystemVariableReader reader);

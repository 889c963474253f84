#pragma once
// The per-step state trace of test runs: MAROVIN_HASH_TRACE=<file> (read
// once, here only) makes the game write one line after each logic step of a
// running stage:
//
//   <stage number> <stage step> <state hash, 16 hex digits>
//
// The file is created (replacing an older one) at the first line and flushed
// after every line, so that a run that ends abnormally keeps what it wrote.
// A file that cannot be created is reported once on standard error and the
// game runs on without a trace. Main thread only.

#include <cstdint>
#include <string>

namespace platform::os {

// True when MAROVIN_HASH_TRACE names a file.
bool hashTraceEnabled();
// Appends one line (nothing when the trace is off).
void writeHashTrace(int32_t stage, uint32_t step, uint64_t hash);
// Closes the file (the next line creates it again). Tests may name another
// file; an empty path switches the trace off.
void closeHashTrace();
void setHashTracePath(const std::string& path);

}  // namespace platform::os

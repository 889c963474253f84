#pragma once
// vellis_pack's whole command line, apart from main() so that tests and the
// fuzzer can run it in-process. See pack_tool.cpp for the commands.

#include <cstdint>
#include <string>
#include <vector>

// The largest pack files the tool reads: an index of a million records, and
// every byte a 32-bit offset and size can reach.
inline constexpr uint64_t kMaxPackIndexBytes = uint64_t{264} << 20;
inline constexpr uint64_t kMaxPackDataBytes = uint64_t{1} << 33;

// The arguments after the program name. Exit status: 0 done, 1 failed,
// 2 wrong usage.
int packToolMain(std::vector<std::string> args);

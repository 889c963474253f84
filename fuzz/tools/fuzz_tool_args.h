#pragma once
// Command lines from fuzz input: arguments separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_support {

inline std::vector<std::string> splitArguments(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[i]));
        }
    }
    if (args.size() == 1 && args.front().empty()) {
        args.clear();
    }
    return args;
}

}  // namespace fuzz_support

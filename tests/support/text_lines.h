#pragma once
// The lines of a text file (logs, program output) for the tests.

#include <fstream>
#include <string>
#include <vector>

namespace test_support {

// Every line of the file at `path`, without line ends; none when it cannot
// be read.
inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The lines that start with `prefix`, in order.
inline std::vector<std::string> linesStartingWith(const std::vector<std::string>& all, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : all) {
        if (line.rfind(prefix, 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

}  // namespace test_support

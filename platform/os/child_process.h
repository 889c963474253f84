#pragma once
// Running another program to its end (tools that drive the game), and
// scratch folders for them.

#include <string>
#include <utility>
#include <vector>

namespace platform::os {

struct ChildProcess {
    std::string program;                 // path of the executable
    std::vector<std::string> arguments;  // after the program name
    // Added to (or replacing in) this process's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string workingDirectory;  // empty: this process's
    // Standard output and error go to this file (created); empty: inherited.
    std::string outputFile;
};

// Starts the program and waits for it. Its exit code; 128 + the signal
// number when a signal ended it; -1 when it could not be started.
int runChildProcess(const ChildProcess& child);

// A new empty folder below the system's temporary folder whose name starts
// with `prefix`; empty when none could be made.
std::string makeTemporaryDirectory(const std::string& prefix);

}  // namespace platform::os

#pragma once
// Points the main debug log at a temporary file for one test and reads it.

#include <memory>
#include <string>

#include "shared/debug_info.h"
#include "tests/support/temp_dir.h"

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;

private:
    test_support::TempDir root_;
    std::unique_ptr<DebugInfo> log_;
    DebugInfo* previous_;
};

// Thrown by the fatal override that FatalCatcher installs.
struct FatalStopSeen {};

// Makes fatalStop throw FatalStopSeen for the lifetime of the object.
class FatalCatcher {
public:
    FatalCatcher();
    ~FatalCatcher();
};

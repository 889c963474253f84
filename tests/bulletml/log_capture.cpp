/*
 * Redirects the global debugInfo to a log in a temporary folder, and turns a fatal stop into an
 * exception a test can catch.
 */
#include "tests/bulletml/log_capture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Src/core/fatal.h"

LogCapture::LogCapture() : previous_(debugInfo) {
    std::filesystem::create_directories(root_.path() + "/UserData");
    log_ = std::make_unique<DebugInfo>(root_.path() + "/", "debug.txt");
    debugInfo = log_.get();
}

// Runs before log_ is destroyed, so debugInfo does not point at a dead log.
LogCapture::~LogCapture() { debugInfo = previous_; }

std::string LogCapture::text() const {
    std::ifstream in(root_.path() + "/UserData/debug.txt", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

FatalCatcher::FatalCatcher() {
    setFatalOverride([] { throw FatalStopSeen{}; });
}

FatalCatcher::~FatalCatcher() { setFatalOverride(nullptr); }

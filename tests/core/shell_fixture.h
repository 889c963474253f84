#pragma once
// A SystemInfo and a main log below the test process's own user-data root.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/file_system.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"
#include "tests/support/temp_dir.h"

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test_support::userDataRoot();
        // Every test starts without what earlier tests of this process left
        // (nodialog.txt, crash logs, gameconfig.dat).
        std::error_code ignored;
        std::filesystem::remove_all(root_ + "UserData", ignored);
        platform::os::createDirectories(root_ + "UserData/data");
        systemInfo = new SystemInfo();
        systemInfo->setBaseDir(root_);
        debugInfo = new DebugInfo(root_, "debug.txt");
    }
    void TearDown() override {
        delete debugInfo;
        debugInfo = nullptr;
        delete systemInfo;
        systemInfo = nullptr;
    }

    // The main log's lines so far.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        const auto bytes = platform::os::readFile(root_ + "UserData/debug.txt");
        if (!bytes) {
            return lines;
        }
        std::string line;
        for (const uint8_t byte : *bytes) {
            if (byte == '\n') {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                lines.push_back(line);
                line.clear();
            } else {
                line.push_back(static_cast<char>(byte));
            }
        }
        return lines;
    }

    std::string root_;
};

/*
 * Gives a test a scratch folder of its own and reads back the files that the test, or a program it
 * starts, leaves behind. Reading reports no errors: a file that cannot be opened yields empty
 * text, so waitForFileText simply polls again while a log does not exist yet, and crashReportsText
 * yields nothing for a missing folder.
 */
#include "tests/support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "marovin-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so `pattern` must be writable and holds the real
    // folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, which inside a
    // destructor would end the process.
    std::filesystem::remove_all(path_, ignored);
}

std::string userDataRoot() { return std::string(std::getenv("XDG_DATA_HOME")) + "/NIVREX/"; }

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string waitForFileText(const std::string& path, const std::string& text) {
    std::string content;
    // 600 rounds of 100 ms make the one-minute limit; after it the last content read is returned,
    // without `text`.
    for (int i = 0; i < 600; ++i) {
        content = fileText(path);
        if (content.find(text) != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return content;
}

std::string crashReportsText(const std::string& root) {
    std::string text;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root + "UserData", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("errorlog", 0) == 0) {
            text += "--- " + name + "\n" + fileText(entry.path().string());
        }
    }
    return text;
}

}  // namespace test_support

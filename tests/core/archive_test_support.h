#pragma once
// Helpers of the archive tests: a working folder with "Contents/", files
// written by hand, the main log captured, fatal stops seen as exceptions.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/core/fatal.h"
#include "shared/debug_info.h"
#include "tests/support/temp_dir.h"

namespace archive_test {

struct FatalStopSeen {};

inline std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Deterministic bytes (our own LCG), `alphabet` distinct values.
inline std::vector<uint8_t> pseudoRandomBytes(size_t size, uint32_t seed, unsigned alphabet = 256) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed;
    for (uint8_t& byte : bytes) {
        state = state * 214013u + 2531011u;
        byte = static_cast<uint8_t>(((state >> 16) & 0x7FFF) % alphabet);
    }
    return bytes;
}

// Runs the test in a fresh folder (the game folder), with a main log below
// the test's user-data root and fatal stops thrown as FatalStopSeen.
class ArchiveFolder {
public:
    ArchiveFolder() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir_.path());
        std::filesystem::create_directories(test_support::userDataRoot() + "UserData");
        log_ = new DebugInfo(test_support::userDataRoot(), "debug.txt");
        debugInfo = log_;
        setFatalOverride([] { throw FatalStopSeen{}; });
    }
    ~ArchiveFolder() {
        setFatalOverride(nullptr);
        debugInfo = nullptr;
        delete log_;
        std::filesystem::current_path(previous_);
    }
    ArchiveFolder(const ArchiveFolder&) = delete;
    ArchiveFolder& operator=(const ArchiveFolder&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string log() const {
        std::ifstream in(test_support::userDataRoot() + "UserData/debug.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    test_support::TempDir dir_;
    std::filesystem::path previous_;
    DebugInfo* log_;
};

}  // namespace archive_test

#include "Src/runtime/score_file.h"

#include <vector>

#include "platform/os/file_system.h"

bool writeMachineIdToScoreFile(const std::string& path, const std::array<uint32_t, 2>& machineId) {
    std::vector<uint8_t> bytes;
    if (platform::os::fileExists(path)) {
        auto existing = platform::os::readFile(path);
        if (!existing) {
            return false;  // never replace a file we could not read
        }
        bytes = std::move(*existing);
    }
    const size_t end = kScoreFileMachineIdOffset + 8;
    if (bytes.size() < end) {
        bytes.resize(end, 0);
    }
    for (size_t word = 0; word < 2; ++word) {
        for (size_t b = 0; b < 4; ++b) {
            bytes[kScoreFileMachineIdOffset + word * 4 + b] =
                static_cast<uint8_t>(machineId[word] >> (8 * b));
        }
    }
    return platform::os::writeFileAtomic(path, bytes);
}

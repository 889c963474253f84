/*
 * Reads the whole score file, overlays the two id words in memory and saves everything again, so
 * the other bytes pass through unchanged.
 */
#include "Src/runtime/score_file.h"

#include <vector>

#include "shared/user_file.h"

bool writeMachineIdToScoreFile(const std::string& path, const std::array<uint32_t, 2>& machineId) {
    // A file that cannot be read is kept as score.dat.bad by the save.
    std::vector<uint8_t> bytes = readUserFile(path, kMaxScoreFileBytes).value_or(std::vector<uint8_t>{});
    const size_t end = kScoreFileMachineIdOffset + 8;
    if (bytes.size() < end) {
        bytes.resize(end, 0);
    }
    for (size_t word = 0; word < 2; ++word) {
        for (size_t b = 0; b < 4; ++b) {
            // Low byte first: byte 2 of word 1 lands at 4 + 4 + 2 = 10.
            bytes[kScoreFileMachineIdOffset + word * 4 + b] =
                static_cast<uint8_t>(machineId[word] >> (8 * b));
        }
    }
    return saveUserFile(path, bytes);
}

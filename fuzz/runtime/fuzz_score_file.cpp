// score.dat as it may lie on disk: any bytes. The machine id goes to bytes
// 4-11 and every other byte stays as it was; the file never shrinks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Src/runtime/score_file.h"
#include "fuzz/shared/fuzz_support.h"
#include "shared/user_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = fuzz_support::scratchRoot() + "UserData/data";
    fuzz_support::clearFolder(folder);
    resetUserFileRecords();
    const std::string path = folder + "/score.dat";
    fuzz_support::writeFile(path, data, size);
    if (!writeMachineIdToScoreFile(path, {0x44332211u, 0x88776655u})) {
        std::abort();
    }
    const auto saved = platform::os::readFile(path);
    if (!saved || saved->size() < 12) {
        std::abort();
    }
    const uint8_t id[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    if (std::memcmp(saved->data() + 4, id, 8) != 0) {
        std::abort();
    }
    if (size <= kMaxScoreFileBytes) {
        if (saved->size() != std::max<size_t>(size, 12)) {
            std::abort();
        }
        for (size_t i = 0; i < size; ++i) {
            if ((i < 4 || i >= 12) && (*saved)[i] != data[i]) {
                std::abort();
            }
        }
    }
    return 0;
}

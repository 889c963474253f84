// textread.dat read from disk as the game state does at start-up, then saved
// at shutdown: a file that does not decode is kept as textread.dat.bad, byte
// for byte, and the saved file always decodes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Src/runtime/read_text_set.h"
#include "fuzz/shared/fuzz_support.h"
#include "shared/user_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = fuzz_support::scratchRoot() + "UserData/data";
    fuzz_support::clearFolder(folder);
    resetUserFileRecords();
    const std::string path = folder + "/textread.dat";
    fuzz_support::writeFile(path, data, size);

    std::set<int32_t> ids;
    const auto bytes = readUserFile(path, kMaxReadTextBytes);
    if (!bytes) {
        std::abort();  // a regular file within the cap is always read
    }
    const auto decoded = decodeReadText(*bytes);
    if (decoded) {
        ids = *decoded;
    } else {
        markUserFileDamaged(path);
    }
    ids.insert(static_cast<int32_t>(size));  // the player read one more text
    if (!saveUserFile(path, encodeReadText(ids))) {
        std::abort();
    }
    const auto saved = platform::os::readFile(path);
    if (!saved || decodeReadText(*saved) != ids) {
        std::abort();
    }
    const auto kept = platform::os::readFile(path + ".bad");
    if (kept.has_value() == decoded.has_value() || (kept && kept->size() != size)) {
        std::abort();
    }
    return 0;
}

// textread.dat as it may lie on disk: any bytes. A file that decodes must
// encode back to the same set, and the decoder must never read past the end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Src/runtime/read_text_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto ids = decodeReadText(std::span(data, size));
    if (ids) {
        const auto again = decodeReadText(encodeReadText(*ids));
        if (!again || *again != *ids) {
            std::abort();
        }
    }
    return 0;
}

// Decodes arbitrary bytes as a CHC_Mem_ii stream. A stream that decodes must
// survive encode-then-decode unchanged; nothing may read or write out of
// bounds or allocate beyond what the stream's bits can describe.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Src/core/chc_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> decoded;
    if (!CHC_Mem_ii::decodeInto({data, size}, decoded)) {
        if (!decoded.empty()) {
            std::abort();  // a failed decode hands out nothing
        }
        return 0;
    }
    CHC_Mem_ii codec;
    const auto stream = codec.encode(decoded);
    std::vector<uint8_t> again;
    if (!CHC_Mem_ii::decodeInto(stream, again) || again != decoded) {
        std::abort();
    }
    return 0;
}

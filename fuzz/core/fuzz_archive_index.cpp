// Reads arbitrary bytes as a pack index (idx.dat). Every complete record must
// give a name of at most 255 bytes without NUL, the cut-off tail must be
// counted, and re-encoding the records must read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Src/core/archive_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const archive::IndexFile index = archive::parseIndex({data, size});
    if (index.records.size() != size / archive::kRecordSize || index.tailBytes != size % archive::kRecordSize) {
        std::abort();
    }
    std::vector<uint8_t> rewritten;
    for (const archive::IndexRecord& record : index.records) {
        if (record.name.size() > archive::kMaxNameLength || record.name.find('\0') != std::string::npos) {
            std::abort();
        }
        const auto bytes = archive::encodeIndexRecord(record.name, record.offset, record.size);
        rewritten.insert(rewritten.end(), bytes.begin(), bytes.end());
    }
    const archive::IndexFile again = archive::parseIndex(rewritten);
    for (size_t i = 0; i < index.records.size(); ++i) {
        const auto& a = index.records[i];
        const auto& b = again.records[i];
        if (a.name != b.name || a.offset != b.offset || a.size != b.size) {
            std::abort();
        }
    }
    return 0;
}

/*
 * Turns the bytes of a pack's index into records and back, and applies the XOR mask used for names
 * and for scrambled entries. parseIndex and encodeIndexRecord mirror each other: both start the
 * mask at position 0 for a name field and XOR the offset and size words with their own constants.
 * checkEntryName tells beforehand whether a name survives that round trip, while packFolder and
 * recoverPack deal with the pack's place on disk.
 */
#include "Src/core/archive_format.h"

#include "platform/os/file_system.h"

#include <array>
#include <cstring>

#include "shared/byte_order.h"

namespace archive {

namespace {

// The key and the step repeat every 1280 positions; the third term changes
// only every 256, so a 1280-byte table plus one XOR per byte does the work.
constexpr size_t kMaskPeriod = 1280;

// A function-local static is built once even if several threads arrive together, as the manager's
// read-ahead tasks may.
const std::array<uint8_t, kMaskPeriod>& periodicMasks() {
    static const std::array<uint8_t, kMaskPeriod> masks = [] {
        std::array<uint8_t, kMaskPeriod> table{};
        for (size_t i = 0; i < kMaskPeriod; ++i) {
            table[i] = static_cast<uint8_t>(kScrambleKey[i % 5] ^ static_cast<uint8_t>(i * kScrambleStep));
        }
        return table;
    }();
    return masks;
}

}  // namespace

void scrambleBytes(std::span<uint8_t> bytes, uint64_t position) {
    const auto& masks = periodicMasks();
    size_t done = 0;
    while (done < bytes.size()) {
        const uint64_t pos = position + done;
        // A run that keeps one value of pos / 256 and does not wrap the table.
        const size_t toBlockEnd = static_cast<size_t>(256 - pos % 256);
        // With position 250 and 20 bytes, the first run is 6 bytes with high 0 and the second 14
        // bytes with high 1.
        const size_t run = std::min(bytes.size() - done, toBlockEnd);
        const uint8_t high = static_cast<uint8_t>(pos >> 8);
        const uint8_t* mask = masks.data() + pos % kMaskPeriod;  // 1280 is a multiple of 256
        uint8_t* out = bytes.data() + done;
        for (size_t i = 0; i < run; ++i) {
            out[i] ^= static_cast<uint8_t>(mask[i] ^ high);
        }
        done += run;
    }
}

std::string packFolder(std::string_view pack) {
    std::string folder = "Contents/";
    for (const char c : pack) {
        folder.push_back(c == '\\' ? '/' : c);
    }
    // Callers add "/" and a file name themselves. An empty pack name ends up as "Contents".
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

bool recoverPack(const std::string& folder) {
    const std::string targets[] = {folder + "/" + kDataFileName, folder + "/" + kIndexFileName};
    return platform::os::recoverFileSet(folder + "/" + kReplaceJournalName, targets);
}

IndexFile parseIndex(std::span<const uint8_t> bytes) {
    IndexFile index;
    // 600 bytes give 2 records and a tail of 72.
    const size_t count = bytes.size() / kRecordSize;
    index.records.reserve(count);
    index.tailBytes = bytes.size() % kRecordSize;
    uint8_t field[kNameFieldSize];
    for (size_t r = 0; r < count; ++r) {
        const uint8_t* record = bytes.data() + r * kRecordSize;
        std::memcpy(field, record, kNameFieldSize);
        scrambleBytes(field);
        size_t length = 0;
        while (length < kMaxNameLength && field[length] != 0) {
            ++length;
        }
        IndexRecord& out = index.records.emplace_back();
        out.name.assign(reinterpret_cast<const char*>(field), length);
        out.offset = loadLE32(record + kNameFieldSize) ^ kOffsetScramble;
        out.size = loadLE32(record + kNameFieldSize + 4) ^ kSizeScramble;
    }
    return index;
}

std::vector<uint8_t> encodeIndexRecord(std::string_view name, uint32_t offset, uint32_t size) {
    std::vector<uint8_t> record(kRecordSize, 0);
    // Byte 255 stays 0 even under the longest name. The zero padding is scrambled along with the
    // name.
    std::memcpy(record.data(), name.data(), std::min(name.size(), kMaxNameLength));
    scrambleBytes(std::span(record).first(kNameFieldSize));
    storeLE32(record.data() + kNameFieldSize, offset ^ kOffsetScramble);
    storeLE32(record.data() + kNameFieldSize + 4, size ^ kSizeScramble);
    return record;
}

std::string checkEntryName(std::string_view name) {
    if (name.empty()) {
        return "empty entry name";
    }
    // 255 bytes still pass. A longer name would be cut by encodeIndexRecord, and one with a NUL
    // would be cut by parseIndex.
    if (name.size() > kMaxNameLength) {
        return "entry name longer than 255 bytes";
    }
    if (name.find('\0') != std::string_view::npos) {
        return "entry name holds a NUL byte";
    }
    return {};
}

}  // namespace archive

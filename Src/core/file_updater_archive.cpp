/*
 * Unpacks a scrambled data file, uarc.dat, into a target folder as directed by its index,
 * uidx.dat. reload() empties the name lists, readIndex() fills them and fileSizes_, and unpack()
 * walks fileNames_ in index order. The index holds sizes but no offsets: the blocks lie one after
 * another, so each must be read in turn to reach the next.
 */
#include "Src/core/file_updater_archive.h"

#include <cstdio>
#include <cstring>

#include "platform/os/file_system.h"
#include "shared/byte_order.h"
#include "shared/debug_info.h"

namespace manual_archive {

// XOR with the same mask undoes itself, so one function both scrambles and restores; the same
// holds for scrambleData.
void scrambleName(std::span<uint8_t, kNameFieldSize> field) {
    for (size_t i = 0; i < kNameFieldSize; ++i) {
        field[i] ^= nameMask(i);
    }
}

// `position` is the place of bytes[0] in the mask sequence. A block can be handled in parts: after
// 100 bytes, the next call passes 100.
void scrambleData(std::span<uint8_t> bytes, uint64_t position) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] ^= dataMask(position + i);
    }
}

// Refusing separators and the two dot names keeps a target directly inside its folder. The
// explicit length 3 makes the NUL part of the searched set.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace manual_archive

namespace {

int32_t loadI32(const uint8_t* p) { return static_cast<int32_t>(loadLE32(p)); }

// The name of a scrambled 128-byte field; `complete` is false when the field
// holds no NUL (the name is then cut to 127 bytes).
std::string nameOfField(const uint8_t* scrambled, bool* complete) {
    uint8_t field[manual_archive::kNameFieldSize];
    std::memcpy(field, scrambled, sizeof field);
    manual_archive::scrambleName(field);
    size_t length = 0;
    // The limit leaves field[length] inside the array even when no NUL is found.
    while (length < manual_archive::kMaxNameLength && field[length] != 0) {
        ++length;
    }
    if (complete != nullptr) {
        *complete = field[length] == 0;
    }
    return std::string(reinterpret_cast<const char*>(field), length);
}

}  // namespace

// A result of 0 means either an unknown name or an empty file.
uint32_t FileUpdater_Archive::fileSize(const std::string& name) const {
    const auto it = fileSizes_.find(NameId::intern(name));
    return it == fileSizes_.end() ? 0 : it->second;
}

void FileUpdater_Archive::reload(const std::string& sourceFolder, const std::string& targetFolder) {
    listedNames_.clear();
    fileNames_.clear();
    if (!readIndex(sourceFolder + "/uidx.dat")) {
        return;
    }
    unpack(sourceFolder + "/uarc.dat", targetFolder);
}

bool FileUpdater_Archive::readIndex(const std::string& indexPath) {
    const auto bytes = platform::os::readFile(indexPath);
    if (!bytes) {
        return false;
    }
    if (bytes->size() < 8) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, indexPath);
        return false;
    }
    const uint8_t* data = bytes->data();
    // Negative counts are taken as 0.
    const int64_t listed = std::max<int32_t>(loadI32(data), 0);
    const int64_t files = std::max<int32_t>(loadI32(data + 4), 0);
    constexpr int64_t kField = manual_archive::kNameFieldSize;
    // Checked once so that the loops below need no bounds tests. 64-bit arithmetic keeps large
    // counts from overflowing. With 128-byte fields, 2 listed names and 3 files need 8 + 256 + 396
    // = 660 bytes.
    if (8 + listed * kField + files * (4 + kField) > static_cast<int64_t>(bytes->size())) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, indexPath);  // counts beyond the file
        return false;
    }
    const uint8_t* p = data + 8;
    for (int64_t i = 0; i < listed; ++i, p += kField) {
        listedNames_.push_back(nameOfField(p, nullptr));
    }
    for (int64_t i = 0; i < files; ++i, p += 4 + kField) {
        const uint32_t size = static_cast<uint32_t>(loadI32(p));
        bool complete = false;
        std::string name = nameOfField(p + 4, &complete);
        if (!complete) {
            name.clear();  // no terminator: not a name we can trust; skipped on unpacking
        }
        fileSizes_[NameId::intern(name)] = size;
        fileNames_.push_back(std::move(name));
    }
    return true;
}

void FileUpdater_Archive::unpack(const std::string& dataPath, const std::string& targetFolder) {
    if (fileNames_.empty()) {
        return;
    }
    std::FILE* file = std::fopen(dataPath.c_str(), "rb");
    if (file == nullptr) {
        return;
    }
    int64_t remaining = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        remaining = std::ftell(file);
    }
    if (remaining < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return;
    }
    std::vector<uint8_t> bytes;
    for (const std::string& name : fileNames_) {
        const uint32_t size = fileSizes_[NameId::intern(name)];
        // Tested before the resize, so a damaged size cannot ask for gigabytes of memory.
        if (size > remaining) {
            VELLIS_LOG_FAILED_ARGS(E_FAIL, dataPath, name);  // uarc.dat ends early
            break;
        }
        bytes.resize(size);
        if (std::fread(bytes.data(), 1, size, file) != size) {
            VELLIS_LOG_FAILED_ARGS(E_FAIL, dataPath, name);  // short read
            break;
        }
        remaining -= size;
        // A refused name is skipped only after its bytes were read, which leaves the file at the
        // start of the next block.
        if (!manual_archive::isPlainFileName(name)) {
            writeDebugLine("マニュアルのファイル名が不正なため飛ばしました: " + name);
            continue;
        }
        manual_archive::scrambleData(bytes);
        const std::string target = targetFolder + "/" + name;
        if (!platform::os::writeFileAtomic(target, bytes)) {
            VELLIS_LOG_FAILED_ARGS(E_FAIL, target);
            // A failed write ends the unpacking; files written before it stay in place.
            break;
        }
    }
    std::fclose(file);
}

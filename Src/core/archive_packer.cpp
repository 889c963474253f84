/*
 * Builds a pack from a folder's loose files. The core routine lists and sorts the files, then
 * reads, encodes and appends them one by one to an index and a data buffer held in memory, and
 * hands both buffers to one replacement step at the end. A failure while gathering therefore
 * returns before the new pack is written. The entry points at the bottom run it with the pack's
 * own folder as source and target, and make the global manager drop its cached state before and
 * after.
 */
#include "Src/core/archive_packer.h"

#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "Src/core/archive_format.h"
#include "Src/core/archive_manager.h"
#include "Src/core/chc_codec.h"
#include "platform/os/file_system.h"
#include "shared/debug_info.h"

namespace archive {

namespace {

// Always gives E_FAIL, so a caller can store the reason and return in one statement; a null
// `error` just discards the text.
HRESULT failWith(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
    return E_FAIL;
}

// Kept apart because the caller words each failure differently, and writes the byte counts only
// for CannotRead.
enum class ReadResult { Ok, CannotOpen, CannotRead, TooLarge };

// Reads a whole source file. `expected` is the length found on opening,
// `got` what was read.
ReadResult readSource(const std::string& path, std::vector<uint8_t>& bytes, int64_t& expected,
                      size_t& got) {
    // Only a regular file: a FIFO or a device in its place would block.
    std::FILE* file = platform::os::openRegularFile(path);
    if (file == nullptr) {
        return ReadResult::CannotOpen;
    }
    ReadResult result = ReadResult::Ok;
    // Stays -1 when the seek to the end or ftell fails, which the next test turns into CannotRead.
    expected = -1;
    got = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        expected = std::ftell(file);
    }
    if (expected < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        // Sizes must fit the 32-bit index fields: 4294967295 bytes pass, 4294967296 are refused
        // before the buffer is resized.
        result = ReadResult::CannotRead;
    } else if (static_cast<uint64_t>(expected) > std::numeric_limits<uint32_t>::max()) {
        result = ReadResult::TooLarge;
    } else {
        bytes.resize(static_cast<size_t>(expected));
        got = std::fread(bytes.data(), 1, bytes.size(), file);
        // A file that shrank after it was measured ends here. An empty file passes, since 0 bytes
        // are wanted and 0 are read.
        if (got != bytes.size()) {
            result = ReadResult::CannotRead;
        }
    }
    std::fclose(file);
    return result;
}

}  // namespace

HRESULT packFolder(const std::string& sourceFolder, const std::string& packFolder, PackMode mode,
                   std::string* error) {
    if (!platform::os::isDirectory(sourceFolder)) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, sourceFolder + "/*.*");
        return failWith(error, "cannot list the folder " + sourceFolder);
    }
    // A replacement a crash interrupted is settled before the folder is
    // listed, so none of its files is taken for an entry.
    recoverPack(packFolder);
    // The source may itself hold a pack with an interrupted replacement; when both paths are equal
    // it was settled just above.
    if (packFolder != sourceFolder) {
        recoverPack(sourceFolder);
    }
    // Ordered by bytes: upper-case letters come before lower-case ones.
    std::map<std::string, std::string> files;  // name -> path
    for (const std::string& name : platform::os::listDirectory(sourceFolder)) {
        const std::string path = sourceFolder + "/" + name;
        // When packing in place, this keeps the old pack from becoming an entry of the new one.
        if (platform::os::isDirectory(path) || name == kIndexFileName || name == kDataFileName) {
            continue;
        }
        files.emplace(name, path);
    }

    std::vector<uint8_t> index;
    index.reserve(files.size() * kRecordSize);
    std::vector<uint8_t> data;
    CHC_Mem_ii codec;
    std::vector<uint8_t> source;
    for (const auto& [name, path] : files) {
        // One bad name fails the whole pack instead of being skipped, and is caught before its
        // file is opened.
        if (const std::string problem = checkEntryName(name); !problem.empty()) {
            VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
            return failWith(error, problem + ": " + path);
        }
        int64_t expected = 0;
        size_t got = 0;
        switch (readSource(path, source, expected, got)) {
            case ReadResult::Ok:
                break;
            case ReadResult::CannotOpen:
                VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
                return failWith(error, "cannot open " + path);
            case ReadResult::CannotRead:
                // Expected length first, then bytes read; -1 and 0 mean the length could not be
                // found.
                writeDebugLine(std::to_string(expected));
                writeDebugLine(std::to_string(got));
                VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
                return failWith(error, "cannot read " + path);
            case ReadResult::TooLarge:
                VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
                return failWith(error, "file of 4 GiB or more: " + path);
        }

        // A view, not a copy: without compression it looks into `source`, which the next file
        // overwrites, so the bytes must be appended to `data` within this pass.
        std::span<const uint8_t> stored = source;
        if (mode == PackMode::Compressed) {
            // Compression has the lower limit of 2147483647 bytes; the other modes accept files up
            // to the 32-bit limit.
            if (source.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
                VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
                return failWith(error, "file too large to compress: " + path);
            }
            stored = codec.encode(source);
        }
        // Taken before the append, so it is the entry's first byte. Stored sizes of 10 and 5 give
        // offsets 0 and 10 and leave 15 bytes in `data`.
        const size_t offset = data.size();
        // Tests the end of the entry, not just its start, so both casts to uint32_t below lose
        // nothing.
        if (offset + stored.size() > std::numeric_limits<uint32_t>::max()) {
            VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
            return failWith(error, "pack would reach 4 GiB at " + path);
        }
        data.insert(data.end(), stored.begin(), stored.end());
        if (mode != PackMode::Plain) {
            // Covers only the bytes just appended; starting at 0 would scramble the earlier
            // entries again.
            scrambleBytes(std::span(data).subspan(offset));
        }
        const auto record = encodeIndexRecord(name, static_cast<uint32_t>(offset),
                                              static_cast<uint32_t>(stored.size()));
        index.insert(index.end(), record.begin(), record.end());
    }

    platform::os::createDirectories(packFolder);
    const std::string dataPath = packFolder + "/" + kDataFileName;
    const std::string indexPath = packFolder + "/" + kIndexFileName;
    const platform::os::FileContent outputs[] = {{dataPath, data}, {indexPath, index}};
    if (!platform::os::replaceFileSet(packFolder + "/" + kReplaceJournalName, outputs)) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, indexPath);
        return failWith(error, "cannot write " + indexPath + " and " + dataPath);
    }
    return S_OK;
}

}  // namespace archive

namespace {

// Forgets the pack twice: the second call drops whatever other threads looked up in the old files
// while packing ran. It also runs after a failure, where it only costs a fresh read of the index.
HRESULT packInPlace(const std::string& pack, archive::PackMode mode) {
    const std::string folder = archive::packFolder(pack);
    // An entry of the pack still being read ahead is finished and dropped
    // first: its reader must not settle the pack while it is replaced.
    if (archiveManager != nullptr) {
        archiveManager->forgetPack(pack);
    }
    const HRESULT hr = archive::packFolder(folder, folder, mode);
    if (archiveManager != nullptr) {
        archiveManager->forgetPack(pack);
    }
    return hr;
}

}  // namespace

HRESULT packArchive(const std::string& pack) { return packInPlace(pack, archive::PackMode::Plain); }

HRESULT packArchiveCompressed(const std::string& pack) {
    return packInPlace(pack, archive::PackMode::Compressed);
}

/*
 * Finds entries in packs on disk and reads them plain, unscrambled or decompressed. A request goes
 * through lookup(), which answers from a cache of found locations or from the parsed index that
 * packIndex() keeps, and then opens arc.dat anew for the read. mutex_ guards the index caches and
 * prefetchMutex_ the entries being decoded ahead by std::async tasks; neither is held while entry
 * data is read. The global readers at the end wrap the one shared manager, and those that must
 * return an entry stop the program when it cannot be had.
 */
#include "Src/core/archive_manager.h"

#include <filesystem>
#include <utility>

#include "Src/core/chc_codec.h"
#include "Src/core/fatal.h"
#include "platform/os/file_system.h"
#include "shared/debug_info.h"

ArchiveManager* archiveManager = nullptr;

namespace {

// The decoded length of this thread's most recent compressed read.
thread_local int32_t lastDecodedSize_ = 0;

std::string indexPathOf(const std::string& pack) {
    return archive::packFolder(pack) + "/" + archive::kIndexFileName;
}

std::string dataPathOf(const std::string& pack) {
    return archive::packFolder(pack) + "/" + archive::kDataFileName;
}

// Leaves the file positioned at its end, so callers have to seek before they read. Returns a
// negative value on failure.
int64_t fileLength(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    return static_cast<int64_t>(std::ftell(file));
}

// Does not return. The loaders rely on that: they use the optional's value right after this check.
[[noreturn]] void entryNotFound(const std::string& name) {
    logNotFound(name);
    fatalStop(name + " が見つかりません");
}

// A name the pack's index does not hold: a damaged index is named as such,
// since the name may be among the records it lost.
[[noreturn]] void entryNotFound(const std::string& pack, const std::string& name) {
    // damagedIndex() takes mutex_ itself, so this is called only after the failed read has let go
    // of it. An index without a cut-off tail, or one that cannot be read, gets the plain message.
    if (archiveManager != nullptr) {
        if (const std::optional<std::string> index = archiveManager->damagedIndex(pack)) {
            fatalError(*index + kEntryDamagedSuffix + " (記録の途中で終わっているため " + name +
                       " が見つかりません)");
        }
    }
    entryNotFound(name);
}

// The lookup's report of an index that ends inside a record: the failure
// line goes to the log only; what the reader is told is that the index is
// damaged (entryNotFound).
void logCutOffIndex(int line, const std::string& name) {
    writeDebugLine(failureLineArgs(__FILE__, line, {name}));
    writeDebugHResult(E_FAIL);
}

[[noreturn]] void entryDamaged(const std::string& name) {
    fatalError(name + kEntryDamagedSuffix);
}

// The largest idx.dat read: a million records.
constexpr uint64_t kMaxIndexBytes = uint64_t{archive::kRecordSize} << 20;

}  // namespace

// ---------------------------------------------------------------- ArchiveFile

ArchiveFile::~ArchiveFile() { close(); }

// The source is left with a null handle, so exactly one object closes the file.
ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept {
    // Without this test a self-move would close the file and leave the object empty.
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, nullptr);
    }
    return *this;
}

size_t ArchiveFile::read(void* out, size_t size) {
    // An empty ArchiveFile reads 0 bytes, which looks the same as the end of the file.
    return file_ != nullptr ? std::fread(out, 1, size, file_) : 0;
}

bool ArchiveFile::seek(uint64_t position) {
    return file_ != nullptr && std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
}

uint64_t ArchiveFile::tell() const {
    if (file_ == nullptr) {
        return 0;
    }
    const long position = std::ftell(file_);
    // 0 also stands for an error or an empty object, not only for the start of the file.
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

void ArchiveFile::close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

// ------------------------------------------------------------- ArchiveManager

ArchiveManager::ArchiveManager() : preloadThread_([this] { preloadLoop(); }) {}

ArchiveManager::~ArchiveManager() {
    // An entry still being read ahead is waited for here, while the caches
    // it reads through still stand.
    std::unordered_map<std::string, Prefetch> prefetches;
    {
        std::lock_guard lock(prefetchMutex_);
        // The map is emptied under the lock but destroyed outside it. Dropping the last future of
        // a std::async task blocks until the task has ended, and the tasks use `this`, so they
        // have to be finished before the members go.
        prefetches.swap(prefetches_);
    }
    prefetches.clear();
    {
        // The flags change under the mutex and before the notify, so a waiter that tests them
        // under the same mutex cannot miss the change and leave join() hanging.
        std::lock_guard lock(preloadMutex_);
        preloadWork_ = false;
        preloadQuit_ = true;
    }
    preloadWake_.notify_all();
    if (preloadThread_.joinable()) {
        preloadThread_.join();
    }
}

// Callers hold mutex_, and must keep holding it while they use the returned pointer, since another
// thread's call could replace or erase the index behind it.
const ArchiveManager::PackIndex* ArchiveManager::packIndex(const std::string& indexPath) {
    namespace fs = std::filesystem;
    std::error_code sizeError;
    std::error_code timeError;
    // The error_code overloads are used because a missing file is an ordinary case here and must
    // not throw.
    auto size = fs::file_size(indexPath, sizeError);
    auto modified = fs::last_write_time(indexPath, timeError);

    auto it = packIndexes_.find(indexPath);
    // Size and modification time both have to match for the parsed index to be reused; a failed
    // query of either leads to a fresh read.
    if (it != packIndexes_.end() && !sizeError && !timeError &&
        it->second.fileSize == static_cast<int64_t>(size) &&
        it->second.modified ==
            static_cast<int64_t>(modified.time_since_epoch().count())) {
        return &it->second;
    }
    // A pack whose replacement a crash interrupted is settled before its
    // index is read, so the index always matches arc.dat.
    const size_t slash = indexPath.rfind('/');
    if (slash != std::string::npos && archive::recoverPack(indexPath.substr(0, slash))) {
        // Settling may have replaced the files, so what was asked above no longer describes the
        // index.
        sizeError.clear();
        timeError.clear();
        size = fs::file_size(indexPath, sizeError);
        modified = fs::last_write_time(indexPath, timeError);
    }
    // The time was taken before the read. If the file is written in between, the older stamp no
    // longer matches on the next call and the index is read again.
    const int64_t stamp = timeError ? 0 : static_cast<int64_t>(modified.time_since_epoch().count());
    platform::os::FileError error;
    const auto bytes = platform::os::readFile(indexPath, kMaxIndexBytes, &error);
    if (!bytes) {
        // A missing index is left to the caller's own failure line; other causes are logged with
        // their reason.
        if (error.kind != platform::os::FileError::Kind::Missing) {
            writeDebugLine(indexPath + ": " + error.reason);
        }
        // The old index goes as well, so that it cannot answer for a file that can no longer be
        // read.
        if (it != packIndexes_.end()) {
            packIndexes_.erase(it);
        }
        return nullptr;
    }
    const archive::IndexFile file = archive::parseIndex(*bytes);
    PackIndex index;
    index.entries.reserve(file.records.size());
    for (const archive::IndexRecord& record : file.records) {
        // try_emplace keeps the first of several records with one name: if "a" is listed at offset
        // 0 and again at 100, 0 is used.
        index.entries.try_emplace(record.name, Location{record.offset, record.size});
    }
    index.tailBytes = file.tailBytes;
    // The size of what was actually parsed, not the size asked for earlier, so a file that grew in
    // between is noticed next time.
    index.fileSize = static_cast<int64_t>(bytes->size());
    index.modified = stamp;
    PackIndex& stored = packIndexes_[indexPath];
    stored = std::move(index);
    return &stored;
}

std::optional<ArchiveManager::Location> ArchiveManager::lookup(const std::string& pack,
                                                               const std::string& name) {
    std::lock_guard lock(mutex_);
    // The key is the index path in its '\' form with the entry name directly behind it;
    // forgetPack() depends on that prefix. keyBuffer_ is shared by callers and needs mutex_.
    keyBuffer_.assign("Contents\\").append(pack).append("\\idx.dat").append(name);
    const NameId key = NameId::intern(keyBuffer_);
    // A hit is answered without a look at the disk, so a location found once stays in use until
    // forgetPack() drops it.
    if (const auto hit = indexCache_.find(key); hit != indexCache_.end()) {
        return hit->second;
    }
    const std::string indexPath = indexPathOf(pack);
    const PackIndex* index = packIndex(indexPath);
    if (index == nullptr) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, indexPath, dataPathOf(pack), name);
        return std::nullopt;
    }
    if (const auto found = index->entries.find(name); found != index->entries.end()) {
        // Only found entries are cached. A miss goes through packIndex() again each time, so an
        // entry added to the pack later can still be found.
        indexCache_.emplace(key, found->second);
        return found->second;
    }
    // Not in the complete records; a cut-off last record is reported by the
    // field it lacks.
    if (index->tailBytes >= archive::kNameFieldSize + 4) {
        logCutOffIndex(__LINE__, name);  // size word cannot be read
    } else if (index->tailBytes >= archive::kNameFieldSize) {
        logCutOffIndex(__LINE__, name);  // offset word cannot be read
    } else if (index->tailBytes > 0) {
        logCutOffIndex(__LINE__, name);  // a cut-off name
    } else {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);  // end of the index
    }
    return std::nullopt;
}

std::optional<ArchiveManager::Location> ArchiveManager::findEntry(const std::string& pack,
                                                                  const std::string& name) {
    return lookup(pack, name);
}

// Answers from the same caches as lookup() but adds no location to them, and returns false without
// a failure line when a whole index lacks the name.
bool ArchiveManager::entryExists(const std::string& pack, const std::string& name) {
    std::lock_guard lock(mutex_);
    keyBuffer_.assign("Contents\\").append(pack).append("\\idx.dat").append(name);
    if (indexCache_.contains(NameId::intern(keyBuffer_))) {
        return true;
    }
    const std::string indexPath = indexPathOf(pack);
    const PackIndex* index = packIndex(indexPath);
    if (index == nullptr) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, indexPath, dataPathOf(pack), name);
        return false;
    }
    if (index->entries.contains(name)) {
        return true;
    }
    if (index->tailBytes >= archive::kNameFieldSize && index->tailBytes < archive::kNameFieldSize + 4) {
        logCutOffIndex(__LINE__, name);  // offset word cannot be read
    }
    return false;
}

std::optional<std::string> ArchiveManager::damagedIndex(const std::string& pack) {
    std::lock_guard lock(mutex_);
    const std::string indexPath = indexPathOf(pack);
    const PackIndex* index = packIndex(indexPath);
    // An index that cannot be read is not called damaged here; only a cut-off last record counts.
    if (index == nullptr || index->tailBytes == 0) {
        return std::nullopt;
    }
    return indexPath;
}

// The returned file stands at the entry's first byte and holds the bytes as stored. It does not
// end where the entry ends, so the caller needs the size from `location`, which is written only on
// success.
ArchiveFile ArchiveManager::openEntry(const std::string& pack, const std::string& name,
                                      Location* location) {
    const auto found = lookup(pack, name);
    if (!found) {
        return {};
    }
    platform::os::FileError error;
    std::FILE* file = platform::os::openRegularFile(dataPathOf(pack), &error);
    if (file == nullptr) {
        if (error.kind != platform::os::FileError::Kind::Missing) {
            writeDebugLine(dataPathOf(pack) + ": " + error.reason);
        }
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);
        return {};
    }
    // Takes ownership before the checks, so the early return below closes the file.
    ArchiveFile result(file);
    const int64_t length = fileLength(file);
    // The cast comes before the addition because two 32-bit values can wrap: 0xFFFFFFF0 + 0x20
    // would become 0x10 and pass the test. The seek is also what undoes fileLength()'s move to the
    // end.
    if (length < 0 || static_cast<uint64_t>(found->offset) + found->size > static_cast<uint64_t>(length) ||
        !result.seek(found->offset)) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);  // the entry lies outside arc.dat
        return {};
    }
    if (location != nullptr) {
        *location = *found;
    }
    return result;
}

// Returns the bytes exactly as stored. An entry of size 0 gives an empty vector, not nullopt. The
// file is opened per call, so threads reading at the same time do not share a file position.
std::optional<std::vector<uint8_t>> ArchiveManager::readStored(const std::string& pack,
                                                               const std::string& name) {
    const auto found = lookup(pack, name);
    if (!found) {
        return std::nullopt;
    }
    platform::os::FileError error;
    std::FILE* raw = platform::os::openRegularFile(dataPathOf(pack), &error);
    if (raw == nullptr) {
        if (error.kind != platform::os::FileError::Kind::Missing) {
            writeDebugLine(dataPathOf(pack) + ": " + error.reason);
        }
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);
        return std::nullopt;
    }
    ArchiveFile file(raw);
    const int64_t length = fileLength(raw);
    if (length < 0 || found->offset > static_cast<uint64_t>(length) || !file.seek(found->offset)) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);  // cannot move to the entry
        return std::nullopt;
    }
    // The buffer is the entry's own size, and only when arc.dat holds all of
    // it: a damaged index cannot make us allocate or read past the file.
    if (static_cast<uint64_t>(found->offset) + found->size > static_cast<uint64_t>(length)) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);  // entry cut off in arc.dat
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(found->size);
    // arc.dat may have become shorter since its length was taken, so the count is still checked.
    if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);  // short read
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> ArchiveManager::readEntry(const std::string& pack,
                                                              const std::string& name,
                                                              bool unscramble) {
    auto bytes = readStored(pack, name);
    if (bytes && unscramble) {
        // The entry starts at mask position 0 wherever it lies in arc.dat, which works because it
        // is read whole.
        archive::scrambleBytes(*bytes);
    }
    return bytes;
}

// Unscrambles first and decodes second, the reverse of how the entry was stored. `damaged` is set
// only when the stream does not decode; an entry that is missing or cut off just comes back
// without bytes. lastDecodedSize_ is left to the callers, because this may run on a read-ahead
// thread.
ArchiveManager::Decoded ArchiveManager::decodeEntry(const std::string& pack,
                                                    const std::string& name) {
    Decoded result;
    auto stored = readStored(pack, name);
    if (!stored) {
        return result;
    }
    archive::scrambleBytes(*stored);
    std::vector<uint8_t> decoded;
    std::string error;
    if (!CHC_Mem_ii::decodeInto(*stored, decoded, &error)) {
        writeDebugLine(error);
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);  // broken entry
        result.damaged = true;
        return result;
    }
    result.bytes = std::move(decoded);
    return result;
}

namespace {
std::string prefetchKey(const std::string& pack, const std::string& name) {
    // The separator keeps pairs apart that would otherwise join to the same string: "a" with "bc"
    // gives "a\nbc", "ab" with "c" gives "ab\nc".
    return pack + '\n' + name;
}
}  // namespace

// Starts decoding an entry in the background for a known number of later reads. Calls for the same
// entry add up: 2 uses and then 1 more allow three reads from a single decode, and the third one
// releases the record.
void ArchiveManager::prefetchCompressedEntry(const std::string& pack, const std::string& name,
                                             uint32_t uses) {
    // takePrefetch() counts down to 0, so a record must hold at least one use.
    if (uses == 0) {
        return;
    }
    std::lock_guard lock(prefetchMutex_);
    Prefetch& prefetch = prefetches_[prefetchKey(pack, name)];
    // Zero uses mark a record that operator[] has just made, so the task is started once per
    // record.
    if (prefetch.uses == 0) {
        prefetch.pack = pack;
        // launch::async makes the task run on its own thread rather than lazily in the first
        // get(). Pack and name are captured by value because the task outlives this call.
        prefetch.result = std::async(std::launch::async,
                                     [this, pack, name] {
                                         Decoded decoded = decodeEntry(pack, name);
                                         SharedDecoded shared;
                                         shared.damaged = decoded.damaged;
                                         if (decoded.bytes) {
                                             shared.bytes = std::make_shared<const std::vector<uint8_t>>(
                                                 std::move(*decoded.bytes));
                                         }
                                         return shared;
                                     })
                              .share();
    }
    prefetch.uses += uses;
}

// Uses up one of the announced reads. It only hands out the future; waiting for the result is up
// to the caller, after prefetchMutex_ has been released.
std::optional<std::shared_future<ArchiveManager::SharedDecoded>> ArchiveManager::takePrefetch(
    const std::string& pack, const std::string& name) {
    std::lock_guard lock(prefetchMutex_);
    if (prefetches_.empty()) {
        return std::nullopt;
    }
    const auto it = prefetches_.find(prefetchKey(pack, name));
    if (it == prefetches_.end()) {
        return std::nullopt;
    }
    // Copied before the erase, which would destroy the original. The copy also keeps the task's
    // state alive, so erasing the record does not wait for the task under the lock.
    std::shared_future<SharedDecoded> result = it->second.result;
    if (--it->second.uses == 0) {
        prefetches_.erase(it);
    }
    return result;
}

std::optional<std::vector<uint8_t>> ArchiveManager::readCompressedEntry(const std::string& pack,
                                                                        const std::string& name,
                                                                        bool* damaged) {
    if (damaged != nullptr) {
        *damaged = false;
    }
    // A prefetched failure is final for this read: null bytes are returned as nullopt without a
    // second attempt.
    if (const auto prefetched = takePrefetch(pack, name)) {
        // Other users may share the prefetched buffer: this caller gets a
        // copy of its own.
        const SharedDecoded& shared = prefetched->get();
        if (damaged != nullptr) {
            *damaged = shared.damaged;
        }
        if (shared.bytes == nullptr) {
            return std::nullopt;
        }
        // Set here and not in the task, since the variable is thread-local and must belong to the
        // thread that asked. A failed read leaves the earlier value in place.
        lastDecodedSize_ = static_cast<int32_t>(shared.bytes->size());
        return *shared.bytes;
    }
    Decoded decoded = decodeEntry(pack, name);
    if (damaged != nullptr) {
        *damaged = decoded.damaged;
    }
    if (decoded.bytes) {
        lastDecodedSize_ = static_cast<int32_t>(decoded.bytes->size());
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole buffer
    // would be copied.
    return std::move(decoded.bytes);
}

// Like readCompressedEntry(), but a prefetched buffer is handed out without a copy. Several
// callers may then hold the same bytes, which is why they are const.
std::shared_ptr<const std::vector<uint8_t>> ArchiveManager::readCompressedEntryShared(
    const std::string& pack, const std::string& name, bool* damaged) {
    if (damaged != nullptr) {
        *damaged = false;
    }
    if (const auto prefetched = takePrefetch(pack, name)) {
        // get() blocks until the task is done and refers into the state held by `prefetched`,
        // which therefore has to live as long as `shared` is used.
        const SharedDecoded& shared = prefetched->get();
        if (damaged != nullptr) {
            *damaged = shared.damaged;
        }
        if (shared.bytes != nullptr) {
            lastDecodedSize_ = static_cast<int32_t>(shared.bytes->size());
        }
        return shared.bytes;
    }
    Decoded decoded = decodeEntry(pack, name);
    if (damaged != nullptr) {
        *damaged = decoded.damaged;
    }
    if (!decoded.bytes) {
        return nullptr;
    }
    lastDecodedSize_ = static_cast<int32_t>(decoded.bytes->size());
    return std::make_shared<const std::vector<uint8_t>>(std::move(*decoded.bytes));
}

void ArchiveManager::forgetPack(const std::string& pack) {
    {
        // The block releases mutex_ before the prefetches are erased. Erasing one that is still
        // running waits for its task, and that task needs mutex_ in lookup(); holding it here
        // would lock both up for good.
        std::lock_guard lock(mutex_);
        // "\idx.dat" is part of the prefix so that forgetting "bgm" does not also drop the entries
        // of "bgm2".
        const std::string prefix = "Contents\\" + pack + "\\idx.dat";
        std::erase_if(indexCache_,
                      [&](const auto& entry) { return entry.first.text().starts_with(prefix); });
        packIndexes_.erase(indexPathOf(pack));
    }
    std::lock_guard lock(prefetchMutex_);
    std::erase_if(prefetches_, [&](const auto& entry) { return entry.second.pack == pack; });
}

size_t ArchiveManager::cachedEntryCount() const {
    // Counts the locations found so far, not the records of the loaded indexes.
    std::lock_guard lock(mutex_);
    return indexCache_.size();
}

// ------------------------------------------------------------ global readers

ArchiveManager* createArchiveManager() {
    // A second call returns the manager that already exists.
    if (archiveManager == nullptr) {
        archiveManager = new ArchiveManager();
    }
    return archiveManager;
}

void destroyArchiveManager() {
    // Waits for the read-ahead tasks and the preload thread in the destructor. With the pointer
    // null afterwards, the global readers take their no-manager path.
    delete archiveManager;
    archiveManager = nullptr;
}

// Reports failure by an empty file instead of stopping the program; `offset` and `size` are then
// left as they were.
ArchiveFile openArchiveEntry(const std::string& pack, const std::string& name, uint32_t& offset,
                             uint32_t& size) {
    if (archiveManager == nullptr) {
        VELLIS_LOG_NULL();
        return {};
    }
    ArchiveManager::Location location;
    ArchiveFile file = archiveManager->openEntry(pack, name, &location);
    if (file) {
        offset = location.offset;
        size = location.size;
    }
    return file;
}

// Returns the stored bytes or does not return at all. An entry of size 0 is a valid result here.
std::vector<uint8_t> loadArchiveEntry(const std::string& pack, const std::string& name) {
    if (archiveManager == nullptr) {
        VELLIS_LOG_NULL();
        entryNotFound(name);
    }
    auto bytes = archiveManager->readEntry(pack, name, false);
    if (!bytes) {
        entryNotFound(pack, name);
    }
    return std::move(*bytes);
}

std::vector<uint8_t> loadArchiveEntryUnscrambled(const std::string& pack, const std::string& name) {
    if (archiveManager == nullptr) {
        VELLIS_LOG_NULL();
        entryNotFound(name);
    }
    auto bytes = archiveManager->readEntry(pack, name, true);
    if (!bytes) {
        entryNotFound(pack, name);
    }
    return std::move(*bytes);
}

std::vector<uint8_t> loadCompressedArchiveEntry(const std::string& pack, const std::string& name) {
    if (archiveManager == nullptr) {
        VELLIS_LOG_NULL();
        entryNotFound(name);
    }
    bool damaged = false;
    auto bytes = archiveManager->readCompressedEntry(pack, name, &damaged);
    if (!bytes) {
        // Tested first, because a stream that does not decode also comes back without bytes and
        // would otherwise be reported as not found.
        if (damaged) {
            entryDamaged(name);
        }
        entryNotFound(pack, name);
    }
    return std::move(*bytes);
}

std::shared_ptr<const std::vector<uint8_t>> loadCompressedArchiveEntryShared(
    const std::string& pack, const std::string& name) {
    if (archiveManager == nullptr) {
        VELLIS_LOG_NULL();
        entryNotFound(name);
    }
    bool damaged = false;
    auto bytes = archiveManager->readCompressedEntryShared(pack, name, &damaged);
    if (bytes == nullptr) {
        if (damaged) {
            entryDamaged(name);
        }
        entryNotFound(pack, name);
    }
    return bytes;
}

uint32_t getArchiveEntrySize(const std::string& pack, const std::string& name) {
    if (archiveManager == nullptr) {
        VELLIS_LOG_NULL();
        entryNotFound(name);
    }
    const auto location = archiveManager->findEntry(pack, name);
    // Unlike the loaders, this treats an entry of size 0 as not found. For a compressed pack the
    // result is the stored size, not the decoded one.
    if (!location || location->size == 0) {
        entryNotFound(pack, name);
    }
    return location->size;
}

bool archiveEntryExists(const std::string& pack, const std::string& name) {
    // Without a manager the answer is false, with no log line and no stop.
    return archiveManager != nullptr && archiveManager->entryExists(pack, name);
}

// Belongs to the calling thread: 0 until it has read a compressed entry successfully, and
// unaffected by reads on other threads.
int32_t lastDecodedSize() { return lastDecodedSize_; }

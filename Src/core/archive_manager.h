#pragma once
// The archive manager: finds entries of the packs under "Contents/" by pack
// and name, and reads them plainly, unscrambled or decoded.
//
// Invariants:
//   - an entry found once is answered from `indexCache_` for the rest of the
//     manager's life, without touching idx.dat again (only the packers, when
//     they rewrite a pack in this process, drop its cached entries);
//   - a lookup never scans records: each idx.dat is parsed once into a hash
//     index, re-read only when the file on disk changed;
//   - when one name appears twice in an index, the first record wins;
//   - every read returns a buffer of its own, sized to the entry; nothing the
//     manager keeps escapes its lock.
//
// Thread rule: every operation is safe from any thread. One mutex guards the
// caches; the file reads and decoding work on the caller's own buffers.
//
// The readers that cannot give their entry (loadArchiveEntry,
// loadArchiveEntryUnscrambled, loadCompressedArchiveEntry,
// getArchiveEntrySize) write "<name> が見つかりません" to the log and take the
// fatal path (fatalStop), which does not return; a compressed entry that is
// there but does not decode exactly is reported as "<name> が破損しています"
// instead. A pack file that is not a regular file (a folder, a FIFO) is
// refused without waiting on it and reported with its path. openArchiveEntry and
// archiveEntryExists leave the decision to their callers.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Src/core/archive_format.h"
#include "Src/core/name_id.h"
#include "platform/os/event.h"

// An arc.dat opened for reading and positioned at an entry's first byte.
// Owns the file; closed when it goes. Empty (false) when the entry could not
// be had.
inline constexpr const char* kEntryDamagedSuffix = " が破損しています";

class ArchiveFile {
public:
    ArchiveFile() = default;
    ~ArchiveFile();
    ArchiveFile(ArchiveFile&& other) noexcept;
    ArchiveFile& operator=(ArchiveFile&& other) noexcept;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    explicit operator bool() const { return file_ != nullptr; }

    // Reads up to `size` bytes from the current position; returns how many.
    size_t read(void* out, size_t size);
    // Moves to a position counted from the start of arc.dat.
    bool seek(uint64_t position);
    // The current position from the start of arc.dat.
    uint64_t tell() const;
    void close();

private:
    friend class ArchiveManager;
    explicit ArchiveFile(std::FILE* file) : file_(file) {}
    std::FILE* file_ = nullptr;
};

// What the preload worker asks to warm. The sprite and sound managers
// implement it; its calls come on the worker thread, so the implementation
// must be safe against its manager's use on the main thread.
class ArchivePreloadTarget {
public:
    virtual ~ArchivePreloadTarget() = default;
    // Kind 1: load the image's texture and hide what the load shows.
    virtual void preloadImage(const std::string& name) = 0;
    // Kinds 2, 3, 4: load the sound as raw PCM.
    virtual void preloadSound(const std::string& name) = 0;
};

class ArchiveManager {
public:
    // The worker's pause after a work signal before it takes the queue.
    static constexpr uint32_t kPreloadDelayMs = 20;

    struct Location {
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    // Starts the preload worker.
    ArchiveManager();
    // Stops the worker (a request being handled finishes; the rest are dropped).
    virtual ~ArchiveManager();
    ArchiveManager(const ArchiveManager&) = delete;
    ArchiveManager& operator=(const ArchiveManager&) = delete;

    // Index lookup: the entry's location, or nothing after a failure report.
    std::optional<Location> findEntry(const std::string& pack, const std::string& name);
    // Whether the index holds the name; reports only when idx.dat cannot be
    // opened or a record is cut off; caches nothing new.
    bool entryExists(const std::string& pack, const std::string& name);
    // The path of the pack's index when it is damaged (it ends inside a
    // record, so the names after the cut cannot be found); nothing when it is
    // whole or cannot be read.
    std::optional<std::string> damagedIndex(const std::string& pack);
    // arc.dat at the entry's first byte, with its location.
    ArchiveFile openEntry(const std::string& pack, const std::string& name, Location* location);
    // The stored bytes, optionally unscrambled.
    std::optional<std::vector<uint8_t>> readEntry(const std::string& pack, const std::string& name,
                                                  bool unscramble);
    // The stored bytes unscrambled and decoded. A broken stream is reported
    // and gives nothing; `damaged` then says the entry was there but its
    // stream did not decode exactly.
    std::optional<std::vector<uint8_t>> readCompressedEntry(const std::string& pack,
                                                            const std::string& name,
                                                            bool* damaged = nullptr);

    // The same bytes held by a shared buffer: a prefetched entry is handed
    // over without a copy, so every user of one large entry (the game font)
    // can share the one decoded buffer. Null after a failure, as above.
    std::shared_ptr<const std::vector<uint8_t>> readCompressedEntryShared(
        const std::string& pack, const std::string& name, bool* damaged = nullptr);

    // Starts reading and decoding a compressed entry on a thread of its
    // own, ahead of need: the next `uses` readCompressedEntry (or
    // readCompressedEntryShared) calls of that entry wait for it and answer
    // its bytes instead of reading again (the bytes are let go after the
    // last of them). A missing or broken entry
    // is reported by the worker as by a plain read, and the calls that wait
    // for it answer as a plain read of it would (the loaders then take the
    // fatal path on their own thread, at first use). A second prefetch of
    // an entry still waiting adds to its uses.
    void prefetchCompressedEntry(const std::string& pack, const std::string& name,
                                 uint32_t uses);

    // Drops what is cached of one pack, prefetched entries included; the
    // packers call it after rewriting the pack, so no cached offset or
    // entry points into the old data.
    void forgetPack(const std::string& pack);

    // Number of cached entries (diagnostics and tests).
    size_t cachedEntryCount() const;

    // Preload worker. Appends a request and signals the worker.
    void queuePreload(int32_t kind, std::string name);
    // Signals the worker without a request.
    void signalPreloadWork();
    // Sets what the worker's requests load (null: requests do nothing).
    void setPreloadTarget(ArchivePreloadTarget* target);
    // Waits until the worker has emptied the queue after a signal (consumes
    // that signal). False on timeout.
    bool waitPreloadDone(uint32_t timeoutMs);

private:
    struct PackIndex {
        std::unordered_map<std::string, Location> entries;  // first record of each name
        size_t tailBytes = 0;
        int64_t fileSize = -1;
        int64_t modified = 0;
    };
    struct PreloadRequest {
        int32_t kind;
        std::string name;
    };
    // A compressed entry read ahead (prefetchCompressedEntry).
    struct Decoded {
        std::optional<std::vector<uint8_t>> bytes;
        bool damaged = false;
    };
    // A prefetched entry's result, shared by the calls that wait for it.
    struct SharedDecoded {
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        bool damaged = false;
    };
    struct Prefetch {
        std::string pack;
        std::shared_future<SharedDecoded> result;
        uint32_t uses = 0;
    };

    // Caller holds mutex_. Null when idx.dat cannot be read.
    const PackIndex* packIndex(const std::string& indexPath);
    std::optional<Location> lookup(const std::string& pack, const std::string& name);
    std::optional<std::vector<uint8_t>> readStored(const std::string& pack, const std::string& name);
    Decoded decodeEntry(const std::string& pack, const std::string& name);
    // The prefetched result for the entry, counting one use; none when no
    // prefetch waits for it.
    std::optional<std::shared_future<SharedDecoded>> takePrefetch(const std::string& pack,
                                                            const std::string& name);
    void preloadLoop();
    void handlePreload(const PreloadRequest& request);

    mutable std::mutex mutex_;
    // Key: "Contents\" + pack + "\idx.dat" followed by the entry name.
    std::unordered_map<NameId, Location> indexCache_;
    // Parsed indexes by index path.
    std::unordered_map<std::string, PackIndex> packIndexes_;
    std::string keyBuffer_;

    // Prefetched entries by pack + '\n' + name.
    std::mutex prefetchMutex_;
    std::unordered_map<std::string, Prefetch> prefetches_;

    std::mutex preloadMutex_;
    std::condition_variable preloadWake_;
    std::deque<PreloadRequest> preloadQueue_;
    bool preloadWork_ = false;
    bool preloadQuit_ = false;
    ArchivePreloadTarget* preloadTarget_ = nullptr;
    platform::os::Event preloadDone_{platform::os::Event::Reset::Auto};
    platform::os::Event preloadEnded_{platform::os::Event::Reset::Auto};
    std::thread preloadThread_;
};

// The manager; null until start-up creates it and after shutdown.
extern ArchiveManager* archiveManager;

// Start-up: creates the manager (and its worker) and sets archiveManager.
ArchiveManager* createArchiveManager();
// Shutdown: deletes the manager and sets archiveManager to null (no-op when
// there is none). The caller writes the release line.
void destroyArchiveManager();

// Readers on the global manager. Pack and entry names are byte strings.
ArchiveFile openArchiveEntry(const std::string& pack, const std::string& name, uint32_t& offset,
                             uint32_t& size);
std::vector<uint8_t> loadArchiveEntry(const std::string& pack, const std::string& name);
std::vector<uint8_t> loadArchiveEntryUnscrambled(const std::string& pack, const std::string& name);
std::vector<uint8_t> loadCompressedArchiveEntry(const std::string& pack, const std::string& name);
// The same bytes in a buffer that its users share (no copy of a prefetched
// entry); never null: a missing or broken entry takes the fatal path.
std::shared_ptr<const std::vector<uint8_t>> loadCompressedArchiveEntryShared(
    const std::string& pack, const std::string& name);
// The stored size; a stored size of 0 counts as not found.
uint32_t getArchiveEntrySize(const std::string& pack, const std::string& name);
bool archiveEntryExists(const std::string& pack, const std::string& name);
// The decoded length of the calling thread's most recent
// loadCompressedArchiveEntry (0 before the first).
int32_t lastDecodedSize();

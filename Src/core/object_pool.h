#pragma once
// Object pools.
//
// Classes created and destroyed by the thousand per scene never reach the
// general heap on the hot path. Each has one allocator singleton that keeps
//   - raw blocks of the class's size that hold no object, and
//   - ready objects already constructed in such blocks (most classes).
// Blocks are reserved in bulk at start and objects are built in idle moments
// (topUp, one per call); a pooled class routes its operator new/delete to its
// allocator, so an ordinary delete runs the destructors and gives the block
// back to the raw list, and a throwing constructor gives its block back too.
// A pool only grows; blocks go back to the heap at shutdown (freeAll), if at
// all. A steady frame therefore makes no heap call: the lists are vectors
// whose capacity is reserved at prefill and only grows when a pool grows.
//
// Thread rule: main thread only, except allocators made with
// PoolLocking::Locked (the document node pool, which the loader threads use).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "Src/core/huge_page_array.h"

enum class PoolLocking { None, Locked };
enum class PoolWhenEmpty { NewBlock, Null };

// Prefill counts and top-up caps of every allocator. The game initialisation
// prefills in the order of the ordinals.
namespace pool_sizes {
inline constexpr size_t kSpritePrefill = 500;             // 1st, cap 250
inline constexpr size_t kSpriteCap = 250;
inline constexpr size_t kSpriteCirclePrefill = 100;       // 2nd, cap 50
inline constexpr size_t kSpriteCircleCap = 50;
inline constexpr size_t kSpriteRingPrefill = 100;         // 3rd, cap 50
inline constexpr size_t kSpriteRingCap = 50;
inline constexpr size_t kBMLRuntimePrefill = 500;         // 4th, cap 250
inline constexpr size_t kBMLRuntimeCap = 250;
inline constexpr size_t kBulletObjectPrefill = 500;       // 5th, cap 250
inline constexpr size_t kBulletObjectCap = 250;
inline constexpr size_t kDSoundObjectPrefill = 60;        // 6th
inline constexpr size_t kSelectableObjectPrefill = 10;    // 7th
inline constexpr size_t kBulletMLNodePrefill = 10000;     // 8th, all constructed
inline constexpr size_t kLaserObjectPrefill = 1000;       // 9th, null when empty
inline constexpr size_t kLaserSpritePrefill = 100;        // 10th
inline constexpr size_t kLaserSpriteEntryPrefill = 1000;  // 11th
inline constexpr size_t kMeshPrefill = 200;               // 12th
inline constexpr size_t kVecParamPrefill = 20000;         // static initialisation, cap 1000
inline constexpr size_t kVecParamCap = 1000;
// The rows of objects outside every list (the pools' ready objects, lasers,
// sounds...): one slab on first use.
inline constexpr size_t kOwnRowPrefill = 1024;
}  // namespace pool_sizes

// Raw blocks of one size, back to the heap only in freeAll() and at exit.
// The prefill takes one heap block per block; a pool that grows past what it
// holds takes a slab (one heap allocation) of many blocks at once, a larger
// one each time, so that a burst of creations costs a few heap calls and
// touches each page once. Blocks never move; a slab goes back to the heap
// only when every block of it is raw.
//
// The raw blocks are the raw list (given back and prefilled blocks, handed
// out last in first out) and, below it, the part of the newest grown slab
// not handed out yet, lowest address first: a burst that grows the pool
// takes its blocks from the slab in order without first writing each one's
// address onto the list.
class BlockPool {
public:
    BlockPool(size_t blockSize, size_t alignment, PoolLocking locking, PoolWhenEmpty whenEmpty,
              const char* name);
    virtual ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Allocates n raw blocks onto the raw list, as one slab: its pages are
    // touched only when its blocks are, so a prefill the first frames do
    // not use costs no memory traffic. The blocks are handed out highest
    // address first.
    void prefill(size_t n);
    // Allocates raw blocks until the raw list holds n (none when it does):
    // a set-up that runs again does not add n blocks each time.
    void prefillTo(size_t n) {
        const size_t have = rawCount();
        if (have < n) {
            prefill(n - have);
        }
    }
    // A raw block, or one of a new slab when the list is empty (null for
    // pools that refuse to grow: the debug log then gets "<name> EMPTY").
    void* takeRawBlock() {
        // The common case of an unlocked pool (a volley's creations): a
        // block off the list or the newest slab, without a lock object.
        if (locking_ == PoolLocking::None) {
            if (!raw_.empty()) {
                void* block = raw_.back();
                raw_.pop_back();
                return block;
            }
            if (fresh_ != freshEnd_) {
                void* block = fresh_;
                fresh_ += stride_;
                return block;
            }
        }
        return takeRawBlockSlow();
    }
    void releaseBlock(void* block) noexcept;
    // Frees the blocks of the raw list (objects in use or ready stay): each
    // slab (the prefill's included) whose blocks are all raw. The raw blocks
    // of a slab that still holds objects stay on the raw list.
    void freeAll();

    size_t rawCount() const;
    // The raw block that the n-th next takeRawBlock hands out (0: the next),
    // or null; unlocked, for a prefetch ahead of a burst of creations.
    const void* upcomingRawBlock(size_t n) const {
        if (n < raw_.size()) {
            return raw_[raw_.size() - 1 - n];
        }
        const size_t offset = (n - raw_.size()) * stride_;
        return offset < static_cast<size_t>(freshEnd_ - fresh_) ? fresh_ + offset : nullptr;
    }
    size_t blockSize() const { return blockSize_; }
    // Blocks ever taken from the heap (growth beyond the prefill shows here).
    size_t heapBlocks() const;
    // Room on the raw list (it grows geometrically, never by one).
    size_t rawCapacity() const;
    // Heap allocations made for slabs (each prefill, and growth past it).
    size_t slabCount() const;

    // Memory for raw blocks made and first touched ahead of the burst that
    // uses them, so that the burst neither allocates nor waits for the
    // kernel to zero fresh pages. Made on any thread (makeTouchedSlab reads
    // only the pool's block layout), handed to the pool on its own thread
    // (adoptSlab); freed with it when never adopted.
    class TouchedSlab {
    public:
        TouchedSlab() = default;
        TouchedSlab(TouchedSlab&& other) noexcept
            : base_(std::exchange(other.base_, nullptr)),
              blocks_(std::exchange(other.blocks_, 0)) {}
        TouchedSlab& operator=(TouchedSlab&& other) noexcept {
            if (this != &other) {
                std::free(base_);
                base_ = std::exchange(other.base_, nullptr);
                blocks_ = std::exchange(other.blocks_, 0);
            }
            return *this;
        }
        ~TouchedSlab() { std::free(base_); }
        size_t blocks() const { return blocks_; }

    private:
        friend class BlockPool;
        char* base_ = nullptr;
        size_t blocks_ = 0;
    };
    // At least `blocks` blocks of this pool's size in one slab (widened to
    // whole huge pages as a grown slab is), every page written once; empty
    // when blocks is 0 or the heap refused. Any thread.
    TouchedSlab makeTouchedSlab(size_t blocks) const;
    // The slab's blocks become raw blocks of the pool, handed out after the
    // ones it holds now (those of a grown slab not handed out yet go onto
    // the raw list first, in their order), lowest address first. An empty
    // slab changes nothing.
    void adoptSlab(TouchedSlab slab);

    // Blocks of the first slab; each later slab holds as many blocks as the
    // pool held before it, up to kMaxSlabBytes.
    static constexpr size_t kMinSlabBlocks = 64;
    static constexpr size_t kMaxSlabBytes = size_t{64} << 20;

protected:
    struct Slab {
        char* base;
        size_t blocks;
    };

    void* takeRawBlockLocked();
    // takeRawBlock under the lock, growing the pool when it is empty.
    void* takeRawBlockSlow();
    bool hasRawBlock() const { return !raw_.empty() || fresh_ != freshEnd_; }
    // Blocks of the newest slab not handed out yet.
    size_t freshCount() const { return static_cast<size_t>(freshEnd_ - fresh_) / stride_; }
    // Puts the newest slab's blocks not handed out yet on the raw list, in
    // the order they would have been handed out (for a walk over every raw
    // block).
    void listFreshBlocks();
    // Held only by locked pools (an empty lock otherwise).
    std::unique_lock<std::mutex> lock() const {
        return locking_ == PoolLocking::Locked ? std::unique_lock(mutex_)
                                               : std::unique_lock<std::mutex>();
    }
    size_t strideBytes() const { return stride_; }
    // Adds a slab's blocks to the raw list; false when the heap refused.
    bool growBySlab();
    // A new slab of `blocks` blocks, recorded and counted, with room on the
    // raw list for all of them; null when the heap refused. `roundToHugePages`
    // widens a slab of an eighth of a huge page or more to whole huge pages.
    char* allocateSlab(size_t& blocks, bool roundToHugePages);
    // allocateSlab's heap block, not recorded (any thread).
    char* allocateSlabMemory(size_t& blocks, bool roundToHugePages) const;
    // Records a slab of this pool's and makes room on the raw list for its
    // blocks.
    void recordSlab(char* base, size_t blocks);
    // Frees the raw blocks that can go (see freeAll).
    void releaseRaw();

    mutable std::mutex mutex_;
    // Grows to a slot for every block; long enough in a volley to want
    // huge pages.
    std::vector<void*, HugePageArrayAllocator<void*>> raw_;
    // [fresh_, freshEnd_): the newest slab's blocks not handed out yet.
    char* fresh_ = nullptr;
    char* freshEnd_ = nullptr;
    std::vector<Slab> slabs_;  // by base address
    size_t blockSize_;
    size_t alignment_;
    size_t stride_;  // blockSize_ rounded up to alignment_
    size_t heapBlocks_ = 0;
    PoolLocking locking_;
    PoolWhenEmpty whenEmpty_;
    const char* name_;
};

// The name and options of a class's allocator, declared next to the class
// with VELLIS_POOL_TRAITS.
template <class T>
struct PoolTraits;

// A pool of T with a ready list. T routes its operator new/delete here with
// VELLIS_POOLED_CLASS(T).
template <class T>
class ObjectAllocator : public BlockPool {
public:
    ObjectAllocator()
        : BlockPool(sizeof(T), alignof(T), PoolTraits<T>::kLocking, PoolTraits<T>::kWhenEmpty,
                    PoolTraits<T>::kName) {}

    // Ready objects are destroyed at process exit with the allocator; their
    // blocks go back with the raw ones.
    ~ObjectAllocator() override {
        for (T* object : ready_) {
            object->~T();
            raw_.push_back(object);
        }
        ready_.clear();
    }

    // The singleton, built on first use (static initialisation or later).
    static ObjectAllocator& instance() {
        static ObjectAllocator allocator;
        return allocator;
    }

    // A ready object, or one constructed with T() in a raw block; null only
    // for pools that refuse to grow.
    T* acquire() {
        if (T* object = takeReady()) {
            return object;
        }
        void* block = takeRawBlock();
        return block != nullptr ? constructIn(block) : nullptr;
    }

    // A ready object, or null when none is ready: a caller that builds its
    // objects with a constructor of its own (in a block of takeRawBlock)
    // still hands out the ones made ahead first.
    T* takeReady() {
        if constexpr (PoolTraits<T>::kLocking == PoolLocking::None) {
            // The common case (a volley's creations), without a lock object.
            if (ready_.empty()) {
                return nullptr;
            }
            T* object = ready_.back();
            ready_.pop_back();
            return object;
        }
        auto guard = lock();
        if (ready_.empty()) {
            return nullptr;
        }
        T* object = ready_.back();
        ready_.pop_back();
        return object;
    }

    // Builds one object ahead when the raw list is not empty and the ready
    // list holds `cap` objects or fewer (so it settles at cap + 1).
    void topUp(size_t cap) {
        auto guard = lock();
        if (!hasRawBlock() || ready_.size() > cap) {
            return;
        }
        void* block = takeRawBlockLocked();
        if (guard.owns_lock()) {
            guard.unlock();
        }
        T* object = constructIn(block);
        if (guard.mutex() != nullptr) {
            guard.lock();
        }
        if (ready_.size() == ready_.capacity()) {
            ready_.reserve(cap + 1 > ready_.size() * 2 ? cap + 1 : ready_.size() * 2);
        }
        ready_.push_back(object);
    }

    // Allocates n blocks and constructs an object in each onto the ready list.
    void prefillConstructed(size_t n) {
        prefill(n);
        {
            auto guard = lock();
            ready_.reserve(ready_.size() + n);  // topUp then never grows the list
        }
        for (size_t i = 0; i < n; ++i) {
            topUp(static_cast<size_t>(-2));
        }
    }

    size_t readyCount() const {
        auto guard = lock();
        return ready_.size();
    }

private:
    static T* constructIn(void* block) {
        try {
            return ::new (block) T();
        } catch (...) {
            instance().releaseBlock(block);
            throw;
        }
    }

    std::vector<T*> ready_;
};

// Inside a pooled class: `VELLIS_POOLED_CLASS(BulletObject)`; after it, at
// namespace scope the traits (below). A subclass of a pooled class that is
// deleted through a base pointer needs its own pool: the deleting destructor
// uses the operator delete of the dynamic class.
//   VELLIS_POOL_TRAITS(BulletObject, "BulletObjectAllocator", PoolLocking::None,
//                      PoolWhenEmpty::NewBlock).
#define VELLIS_POOLED_CLASS(Class)                                                  \
public:                                                                             \
    static void* operator new(std::size_t) {                                        \
        void* block = ObjectAllocator<Class>::instance().takeRawBlock();            \
        if (block == nullptr) throw std::bad_alloc();                               \
        return block;                                                               \
    }                                                                               \
    static void* operator new(std::size_t, void* where) noexcept { return where; }  \
    static void operator delete(void* block) noexcept {                             \
        ObjectAllocator<Class>::instance().releaseBlock(block);                     \
    }

#define VELLIS_POOL_TRAITS(Class, Name, Locking, WhenEmpty)   \
    template <>                                                \
    struct PoolTraits<Class> {                                 \
        static constexpr const char* kName = Name;             \
        static constexpr PoolLocking kLocking = Locking;       \
        static constexpr PoolWhenEmpty kWhenEmpty = WhenEmpty; \
    };

// Parameter blocks: a 32-bit count, a second 32-bit word and room for 15
// values ($1 to $15). A block handed out from the raw list, and every block
// that topUp prepares, has its count and values zeroed; the second word keeps
// whatever it held.
struct ParamBlock {
    uint32_t count;
    uint32_t extra;
    double values[15];
};

// Built during static initialisation with its 20000 raw blocks.
class VecParamAllocator : public BlockPool {
public:
    VecParamAllocator();
    ~VecParamAllocator() override;
    static VecParamAllocator& instance();

    ParamBlock* acquire();
    // Gives a block back to the raw list.
    void release(ParamBlock* block) noexcept { releaseBlock(block); }
    // Prepares one zeroed block ahead while the ready list holds `cap` or fewer.
    void topUp(size_t cap = pool_sizes::kVecParamCap);
    size_t readyCount() const;

private:
    static void clear(ParamBlock* block);
    std::vector<ParamBlock*> ready_;
};

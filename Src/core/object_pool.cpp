#include "Src/core/object_pool.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/os/memory_advice.h"
#include "shared/debug_info.h"

BlockPool::BlockPool(size_t blockSize, size_t alignment, PoolLocking locking,
                     PoolWhenEmpty whenEmpty, const char* name)
    : blockSize_(blockSize),
      alignment_(alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : alignment),
      stride_((blockSize + alignment_ - 1) / alignment_ * alignment_),
      locking_(locking),
      whenEmpty_(whenEmpty),
      name_(name) {}

// Allocators are static and die at process exit; what they still hold goes
// back to the heap then, so leak checkers see only real leaks.
BlockPool::~BlockPool() { releaseRaw(); }

void BlockPool::prefill(size_t n) {
    if (n == 0) {
        return;
    }
    auto guard = lock();
    size_t blocks = n;
    char* base = allocateSlab(blocks, false);
    if (base == nullptr) {
        throw std::bad_alloc();
    }
    // Lowest address first onto the list: the highest is handed out first,
    // as from blocks allocated one after another.
    const size_t stride = strideBytes();
    for (size_t i = 0; i < blocks; ++i) {
        raw_.push_back(base + i * stride);
    }
}

void* BlockPool::takeRawBlockLocked() {
    if (!raw_.empty()) {
        void* block = raw_.back();
        raw_.pop_back();
        return block;
    }
    if (fresh_ == freshEnd_ && (whenEmpty_ == PoolWhenEmpty::Null || !growBySlab())) {
        return nullptr;
    }
    void* block = fresh_;
    fresh_ += strideBytes();
    return block;
}

bool BlockPool::growBySlab() {
    const size_t most = std::max<size_t>(1, kMaxSlabBytes / strideBytes());
    size_t blocks = std::min(std::max(kMinSlabBlocks, heapBlocks_), most);
    char* base = allocateSlab(blocks, true);
    if (base == nullptr) {
        return false;
    }
    // Handed out lowest address first, so a burst walks the slab's pages in
    // order.
    fresh_ = base;
    freshEnd_ = base + blocks * strideBytes();
    return true;
}

void BlockPool::listFreshBlocks() {
    const size_t stride = strideBytes();
    for (char* block = freshEnd_; block != fresh_;) {
        block -= stride;
        raw_.push_back(block);  // capacity reserved for every heap block
    }
    fresh_ = freshEnd_ = nullptr;
}

char* BlockPool::allocateSlab(size_t& blocks, bool roundToHugePages) {
    char* base = allocateSlabMemory(blocks, roundToHugePages);
    if (base != nullptr) {
        recordSlab(base, blocks);
    }
    return base;
}

char* BlockPool::allocateSlabMemory(size_t& blocks, bool roundToHugePages) const {
    const size_t stride = stride_;
    const size_t huge = platform::os::kHugePageBytes;
    // A slab of an eighth of a huge page or more fills whole huge pages:
    // the rest of its last huge page would be faulted in with the first
    // block anyway, and a burst of creations (a volley growing the bullet
    // pool past its prefill) then takes huge pages from its first slab on.
    // Its blocks may fall short of the last huge page by less than one.
    bool hugePages = false;
    if (roundToHugePages && blocks * stride >= huge / 8) {
        blocks = std::max(blocks, (blocks * stride + huge - 1) / huge * huge / stride);
        hugePages = true;
    }
    // Page-aligned, so that the slab's pages are its own; a slab of a huge
    // page or more is aligned to huge pages and asks for them, so that
    // filling it faults once per huge page rather than once per page.
    constexpr size_t kPage = 4096;
    const size_t raw = blocks * stride;
    hugePages = hugePages || raw >= huge;
    const size_t align = std::max(alignment_, hugePages ? huge : kPage);
    const size_t bytes = (raw + align - 1) / align * align;
    auto* base = static_cast<char*>(std::aligned_alloc(align, bytes));
    if (base == nullptr) {
        return nullptr;
    }
    if (align == huge) {
        platform::os::adviseHugePages(base, bytes);
    }
    return base;
}

void BlockPool::recordSlab(char* base, size_t blocks) {
    const Slab slab{base, blocks};
    slabs_.insert(std::upper_bound(slabs_.begin(), slabs_.end(), slab,
                                   [](const Slab& a, const Slab& b) { return a.base < b.base; }),
                  slab);
    heapBlocks_ += blocks;
    // Room on the raw list for the return of every block, so that giving one
    // back never allocates; grown geometrically.
    if (raw_.capacity() < heapBlocks_) {
        raw_.reserve(std::max(heapBlocks_, raw_.capacity() * 2));
    }
}

BlockPool::TouchedSlab BlockPool::makeTouchedSlab(size_t blocks) const {
    TouchedSlab slab;
    if (blocks == 0) {
        return slab;
    }
    char* base = allocateSlabMemory(blocks, true);
    if (base == nullptr) {
        return slab;
    }
    // One write a page makes the kernel back it (a huge page at once where
    // the slab got them); the blocks are raw, so what they hold is no one's.
    constexpr size_t kPage = 4096;
    volatile char* const pages = base;
    for (size_t at = 0; at < blocks * stride_; at += kPage) {
        pages[at] = 0;
    }
    slab.base_ = base;
    slab.blocks_ = blocks;
    return slab;
}

void BlockPool::adoptSlab(TouchedSlab slab) {
    if (slab.base_ == nullptr) {
        return;
    }
    auto guard = lock();
    const size_t blocks = slab.blocks_;
    char* base = std::exchange(slab.base_, nullptr);
    slab.blocks_ = 0;
    recordSlab(base, blocks);
    if (fresh_ != freshEnd_) {
        // The grown slab's rest goes onto the raw list under the blocks
        // already there, in its order: the raw list keeps going first, then
        // that rest, then the new slab (the list hands out from its back;
        // room is reserved for every block).
        const std::vector<void*> held(raw_.begin(), raw_.end());
        raw_.clear();
        listFreshBlocks();
        raw_.insert(raw_.end(), held.begin(), held.end());
    }
    fresh_ = base;
    freshEnd_ = base + blocks * strideBytes();
}

void BlockPool::releaseRaw() {
    listFreshBlocks();
    const size_t stride = strideBytes();
    // The slab holding a block, or slabs_.size() for one of no slab.
    const auto slabOf = [&](const void* block) {
        const auto* at = static_cast<const char*>(block);
        auto after = std::upper_bound(slabs_.begin(), slabs_.end(), at,
                                      [](const char* p, const Slab& s) { return p < s.base; });
        if (after != slabs_.begin()) {
            const Slab& slab = *std::prev(after);
            if (at < slab.base + slab.blocks * stride) {
                return static_cast<size_t>(std::prev(after) - slabs_.begin());
            }
        }
        return slabs_.size();
    };
    std::vector<size_t> rawInSlab(slabs_.size(), 0);
    for (void* block : raw_) {
        const size_t slab = slabOf(block);
        if (slab < slabs_.size()) {
            ++rawInSlab[slab];
        }
    }
    // Blocks of the slabs that stay remain raw.
    size_t kept = 0;
    for (void* block : raw_) {
        const size_t slab = slabOf(block);
        if (slab == slabs_.size()) {
            std::free(block);
            --heapBlocks_;
        } else if (rawInSlab[slab] != slabs_[slab].blocks) {
            raw_[kept++] = block;
        }
    }
    raw_.resize(kept);  // keeps its capacity: a block given back never allocates
    size_t held = 0;
    for (size_t i = 0; i < slabs_.size(); ++i) {
        if (rawInSlab[i] == slabs_[i].blocks) {
            std::free(slabs_[i].base);
            heapBlocks_ -= slabs_[i].blocks;
        } else {
            slabs_[held++] = slabs_[i];
        }
    }
    slabs_.resize(held);
}

void* BlockPool::takeRawBlockSlow() {
    void* block = nullptr;
    {
        auto guard = lock();
        block = takeRawBlockLocked();
    }
    if (block == nullptr && whenEmpty_ == PoolWhenEmpty::Null) {
        writeDebugLine(std::string(name_) + " EMPTY");
    }
    return block;
}

void BlockPool::releaseBlock(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    auto guard = lock();
    raw_.push_back(block);  // capacity reserved for every heap block
}

void BlockPool::freeAll() {
    auto guard = lock();
    releaseRaw();
}

size_t BlockPool::slabCount() const {
    auto guard = lock();
    return slabs_.size();
}

size_t BlockPool::rawCapacity() const {
    auto guard = lock();
    return raw_.capacity();
}

size_t BlockPool::rawCount() const {
    auto guard = lock();
    return raw_.size() + freshCount();
}

size_t BlockPool::heapBlocks() const {
    auto guard = lock();
    return heapBlocks_;
}

VecParamAllocator::VecParamAllocator()
    : BlockPool(sizeof(ParamBlock), alignof(ParamBlock), PoolLocking::None,
                PoolWhenEmpty::NewBlock, "VecParamAllocator") {
    prefill(pool_sizes::kVecParamPrefill);
}

VecParamAllocator::~VecParamAllocator() {
    raw_.insert(raw_.end(), ready_.begin(), ready_.end());
}

VecParamAllocator& VecParamAllocator::instance() {
    static VecParamAllocator allocator;
    return allocator;
}

void VecParamAllocator::clear(ParamBlock* block) {
    block->count = 0;
    for (double& value : block->values) {
        value = 0.0;
    }
}

ParamBlock* VecParamAllocator::acquire() {
    if (!ready_.empty()) {
        ParamBlock* block = ready_.back();
        ready_.pop_back();
        return block;
    }
    auto* block = static_cast<ParamBlock*>(takeRawBlock());
    if (block != nullptr) {
        clear(block);
    }
    return block;
}

void VecParamAllocator::topUp(size_t cap) {
    if (!hasRawBlock() || ready_.size() > cap) {
        return;
    }
    auto* block = static_cast<ParamBlock*>(takeRawBlockLocked());
    clear(block);
    if (ready_.capacity() == ready_.size()) {
        ready_.reserve(cap + 1);
    }
    ready_.push_back(block);
}

size_t VecParamAllocator::readyCount() const { return ready_.size(); }

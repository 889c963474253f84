#include "Src/core/object_pool.h"

#include <algorithm>
#include <cstring>

#include "shared/debug_info.h"

BlockPool::BlockPool(size_t blockSize, size_t alignment, PoolLocking locking,
                     PoolWhenEmpty whenEmpty, const char* name)
    : blockSize_(blockSize),
      alignment_(alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : alignment),
      locking_(locking),
      whenEmpty_(whenEmpty),
      name_(name) {}

// Allocators are static and die at process exit; what they still hold goes
// back to the heap then, so leak checkers see only real leaks.
BlockPool::~BlockPool() {
    for (void* block : raw_) {
        std::free(block);
    }
}

std::unique_lock<std::mutex> BlockPool::lock() const {
    return locking_ == PoolLocking::Locked ? std::unique_lock(mutex_)
                                           : std::unique_lock<std::mutex>();
}

void BlockPool::prefill(size_t n) {
    auto guard = lock();
    raw_.reserve(raw_.size() + n);
    for (size_t i = 0; i < n; ++i) {
        void* block = std::aligned_alloc(alignment_, (blockSize_ + alignment_ - 1) / alignment_ *
                                                         alignment_);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        ++heapBlocks_;
        raw_.push_back(block);
    }
}

void* BlockPool::takeRawBlockLocked() {
    if (!raw_.empty()) {
        void* block = raw_.back();
        raw_.pop_back();
        return block;
    }
    if (whenEmpty_ == PoolWhenEmpty::Null) {
        return nullptr;
    }
    void* block =
        std::aligned_alloc(alignment_, (blockSize_ + alignment_ - 1) / alignment_ * alignment_);
    if (block != nullptr) {
        ++heapBlocks_;
        // Room on the raw list for the block's return, so that giving it back
        // never allocates; grown geometrically, so that a pool growing by
        // many blocks in a row does not copy the list for each one.
        if (raw_.capacity() < heapBlocks_) {
            raw_.reserve(std::max(heapBlocks_, raw_.capacity() * 2));
        }
    }
    return block;
}

void* BlockPool::takeRawBlock() {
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
    for (void* block : raw_) {
        std::free(block);
    }
    heapBlocks_ -= raw_.size();
    raw_.clear();
}

size_t BlockPool::rawCapacity() const {
    auto guard = lock();
    return raw_.capacity();
}

size_t BlockPool::rawCount() const {
    auto guard = lock();
    return raw_.size();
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
    for (ParamBlock* block : ready_) {
        std::free(block);
    }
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
    if (raw_.empty() || ready_.size() > cap) {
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

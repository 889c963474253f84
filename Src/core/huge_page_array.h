#pragma once
// The allocator of long arrays that a burst fills at once (a list's row
// array, a pool's raw-block list): an array of a megabyte or more is
// aligned to huge pages, rounded up to whole ones and asks for them, so that
// filling it faults once per 2 MiB rather than once per 4 KiB. Smaller
// arrays come from the ordinary heap.

#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/os/memory_advice.h"

template <class T>
struct HugePageArrayAllocator {
    using value_type = T;
    static constexpr size_t kHugeFrom = size_t{1} << 20;

    HugePageArrayAllocator() = default;
    template <class U>
    HugePageArrayAllocator(const HugePageArrayAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < kHugeFrom) {
            return static_cast<T*>(::operator new(bytes));
        }
        const size_t huge = platform::os::kHugePageBytes;
        const size_t rounded = (bytes + huge - 1) / huge * huge;
        void* block = std::aligned_alloc(huge, rounded);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        platform::os::adviseHugePages(block, rounded);
        return static_cast<T*>(block);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) < kHugeFrom) {
            ::operator delete(p);
        } else {
            std::free(p);
        }
    }
    template <class U>
    bool operator==(const HugePageArrayAllocator<U>&) const noexcept {
        return true;
    }
};

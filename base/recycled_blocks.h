#pragma once
// Heap blocks of one class kept for the next object of that class: a class
// whose objects come and go in play routes its operator new and delete here,
// so that making one allocates nothing once as many have lived at once.
//
//   static void* operator new(size_t size) { return RecycledBlocks<T>::take(size); }
//   static void operator delete(void* p, size_t size) noexcept { RecycledBlocks<T>::give(p, size); }
//
// Blocks of another size (a derived class) go to and come from the heap.
// Kept blocks are never given back (bounded by the most objects alive at
// once). One thread only: the class's objects are made and deleted on one.

#include <cstddef>
#include <new>

namespace base {

template <class T>
class RecycledBlocks {
public:
    static void* take(std::size_t size) {
        if (size == sizeof(T) && free_ != nullptr) {
            Free* block = free_;
            free_ = block->next;
            return block;
        }
        return ::operator new(size);
    }

    static void give(void* block, std::size_t size) noexcept {
        if (block == nullptr) {
            return;
        }
        if (size != sizeof(T)) {
            ::operator delete(block);
            return;
        }
        free_ = ::new (block) Free{free_};
    }

private:
    struct Free {
        Free* next;
    };
    static_assert(sizeof(T) >= sizeof(Free));
    static inline Free* free_ = nullptr;
};

}  // namespace base

#pragma once
// InlineStack: a last-in-first-out stack of trivially copyable values with
// room for N of them inside the owning object.
//
// The runtime's stacks are a few entries deep in every document we know; the
// runtime itself lives in a pooled block, so keeping those entries inline
// means that creating and running a runtime touches no heap. Deeper nesting
// moves the stack to the heap once and keeps that storage until the stack is
// destroyed (clear() keeps it too).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

template <class T, size_t N>
class InlineStack {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    InlineStack() = default;
    ~InlineStack() {
        if (data_ != inline_) {
            std::free(data_);
        }
    }
    InlineStack(const InlineStack&) = delete;
    InlineStack& operator=(const InlineStack&) = delete;

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }

    void push(T value) {
        if (size_ == capacity_) {
            grow();
        }
        data_[size_++] = value;
    }
    // The top entry; the stack must not be empty.
    T top() const { return data_[size_ - 1]; }
    // Removes and returns the top entry; the stack must not be empty.
    T pop() { return data_[--size_]; }
    // Removes and returns the top entry, or `fallback` on an empty stack.
    T popOr(T fallback) { return size_ != 0 ? data_[--size_] : fallback; }
    T operator[](size_t i) const { return data_[i]; }

private:
    void grow() {
        const uint32_t capacity = capacity_ * 2;
        auto* data = static_cast<T*>(std::malloc(capacity * sizeof(T)));
        if (data == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(static_cast<void*>(data), data_, size_ * sizeof(T));
        if (data_ != inline_) {
            std::free(data_);
        }
        data_ = data;
        capacity_ = capacity;
    }

    // Header first: the size, the data pointer and the first entries share a
    // cache line.
    T* data_ = inline_;
    uint32_t size_ = 0;
    uint32_t capacity_ = N;
    T inline_[N];
};

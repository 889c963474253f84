#pragma once
// Named shared memory that other processes can open by name (POSIX shm).

#include <cstddef>
#include <string>

namespace platform::os {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the block `name` of `size` bytes and maps all of it read-write;
    // a stale block of that name is taken over and emptied. The block reads
    // as zeros. False when it cannot be made.
    bool create(const std::string& name, size_t size);
    // Unmaps the view and removes the name.
    void close();

    void* data() const { return view_; }
    size_t size() const { return size_; }

private:
    std::string name_;
    void* view_ = nullptr;
    size_t size_ = 0;
};

}  // namespace platform::os

#include "platform/os/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::os {

SharedMemory::~SharedMemory() { close(); }

bool SharedMemory::create(const std::string& name, size_t size) {
    close();
    const std::string shmName = "/" + name;
    const int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // A block left by an earlier run that ended without removing it is
    // emptied first, so the block always starts as zeros.
    void* view = MAP_FAILED;
    if (::ftruncate(fd, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0) {
        view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (view == MAP_FAILED) {
        ::shm_unlink(shmName.c_str());
        return false;
    }
    name_ = shmName;
    view_ = view;
    size_ = size;
    return true;
}

void SharedMemory::close() {
    if (view_ != nullptr) {
        ::munmap(view_, size_);
        ::shm_unlink(name_.c_str());
    }
    view_ = nullptr;
    size_ = 0;
    name_.clear();
}

}  // namespace platform::os

// Reading a path that holds anything: a regular file of any bytes, a folder,
// a FIFO without a writer, a dangling or looping link, a socket. The first
// byte picks the kind, the next two a size cap. Nothing may block or read
// past the cap; only a regular file within the cap gives bytes.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/shared/fuzz_support.h"
#include "shared/user_file.h"

namespace {

void makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::string folder = fuzz_support::scratchRoot() + "UserData/data";
    fuzz_support::clearFolder(folder);
    resetUserFileRecords();
    const std::string path = folder + "/f";
    const uint8_t kind = data[0] % 7;
    const uint64_t cap = static_cast<uint64_t>(data[1]) | static_cast<uint64_t>(data[2]) << 8;
    const uint8_t* body = data + 3;
    const size_t bodySize = size - 3;
    switch (kind) {
    case 0:
        fuzz_support::writeFile(path, body, bodySize);
        break;
    case 1:
        ::mkdir(path.c_str(), 0755);
        break;
    case 2:
        ::mkfifo(path.c_str(), 0600);
        break;
    case 3:
        ::symlink("nowhere", path.c_str());
        break;
    case 4:
        ::symlink("f", path.c_str());  // a link to itself
        break;
    case 5:
        makeSocket(path);
        break;
    default:
        ::symlink("/dev/zero", path.c_str());  // a device: endless bytes
        break;
    }
    platform::os::FileError error;
    const auto bytes = platform::os::readFile(path, cap, &error);
    const bool regular = kind == 0 && bodySize <= cap;
    if (bytes.has_value() != regular || (bytes && (bytes->size() != bodySize ||
                                                   (bodySize > 0 && std::memcmp(bytes->data(), body, bodySize) != 0)))) {
        std::abort();
    }
    if (!bytes && error.reason.empty()) {
        std::abort();
    }
    if (std::FILE* file = platform::os::openRegularFile(path)) {
        if (kind != 0) {
            std::abort();
        }
        std::fclose(file);
    }
    // The user-file path: read, then save over whatever stood there.
    (void)readUserFile(path, cap);
    if (!saveUserFile(path, {body, bodySize}) && kind != 1) {
        std::abort();  // only a folder that cannot be moved aside may refuse
    }
    return 0;
}

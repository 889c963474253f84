/*
 * Appends step hashes to a text file through one Trace object that the functions here share. Its
 * path alone switches tracing on, and the stream is opened lazily by the first write.
 */
#include "platform/os/hash_trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/os/environment.h"

namespace platform::os {
namespace {

struct Trace {
    std::string path;
    std::FILE* file = nullptr;
    bool failed = false;

    Trace() {
        path = environmentPath("MAROVIN_HASH_TRACE").value_or("");
    }
    ~Trace() { close(); }
    void close() {
        if (file != nullptr) {
            std::fclose(file);
            file = nullptr;
        }
        // Forgetting the failure lets the next line try to open the file again.
        failed = false;
    }
};

Trace& trace() {
    static Trace instance;
    return instance;
}

}  // namespace

bool hashTraceEnabled() {
    return !trace().path.empty();
}

void writeHashTrace(int32_t stage, uint32_t step, uint64_t hash) {
    Trace& t = trace();
    if (t.path.empty() || t.failed) {
        return;
    }
    if (t.file == nullptr) {
        // Mode "w" truncates, so the first line after a close starts the file afresh.
        t.file = std::fopen(t.path.c_str(), "w");
        if (t.file == nullptr) {
            t.failed = true;
            std::fprintf(stderr, "MAROVIN_HASH_TRACE: cannot write %s\n", t.path.c_str());
            return;
        }
    }
    std::fprintf(t.file, "%" PRId32 " %" PRIu32 " %016" PRIx64 "\n", stage, step, hash);
    std::fflush(t.file);
}

void closeHashTrace() {
    trace().close();
}

void setHashTracePath(const std::string& path) {
    Trace& t = trace();
    // Closing first matters: writeHashTrace opens the path only when no stream is open.
    t.close();
    t.path = path;
}

}  // namespace platform::os

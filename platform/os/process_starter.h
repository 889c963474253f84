#pragma once
// Starting another program and leaving it to run: the downloaded patch.
//
// The program is started directly (no shell: nothing in the path is
// interpreted), with the path as its only argument (argv[0]), this process's
// environment and working directory, in a session of its own; it is not
// waited for and outlives this process. The caller has made it executable.
//
// Thread rule: any thread.

#include <mutex>
#include <string>
#include <vector>

namespace platform::os {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // True when the program was started (its image was loaded); false when
    // it could not be, with the system's reason in `error`.
    virtual bool start(const std::string& path, std::string* error = nullptr) = 0;
};

// The real starter.
class DetachedProcessStarter final : public ProcessStarter {
public:
    bool start(const std::string& path, std::string* error = nullptr) override;
};

// Test double: records the paths instead of starting anything; answers
// `succeed`.
class RecordingProcessStarter final : public ProcessStarter {
public:
    bool start(const std::string& path, std::string* error = nullptr) override;
    std::vector<std::string> started() const;

    bool succeed = true;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> started_;
};

// Gives the owner read, write and execute permission and takes write
// permission from everyone else; false when the mode could not be set.
bool makeOwnerExecutable(const std::string& path);

}  // namespace platform::os

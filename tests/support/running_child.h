#pragma once
// A program started as a child process that the test may signal while it
// runs: its standard output and error go to a file, and the test waits for
// its end with a generous guard (the machine may be fully loaded).

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

class RunningChild {
public:
    RunningChild() = default;
    ~RunningChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // Starts `program` without arguments in `folder` with the variables of
    // `environment` added; false when it could not be started.
    bool start(const std::string& program, const std::string& folder,
               const std::vector<std::pair<std::string, std::string>>& environment,
               const std::string& outputFile) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            for (const auto& [name, value] : environment) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            if (std::freopen(outputFile.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0) {
                _exit(126);
            }
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid_ > 0;
    }

    // True while the program runs.
    bool running() {
        if (pid_ > 0 && wait4(pid_, &status_, WNOHANG, &usage_) == pid_) {
            pid_ = -1;
        }
        return pid_ > 0;
    }

    void signal(int number) const {
        if (pid_ > 0) {
            kill(pid_, number);
        }
    }

    // The process's name (its /proc "comm") as it ended, read before the end
    // is collected; empty when it had not ended after `guard`. waitForExit
    // then gives the exit code.
    std::string nameAtExit(std::chrono::seconds guard = std::chrono::seconds(180)) const {
        const auto end = std::chrono::steady_clock::now() + guard;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_) {
                std::string name;
                std::getline(std::ifstream("/proc/" + std::to_string(pid_) + "/comm"), name);
                return name;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    // Its exit code once it ends; -1 when a signal ended it, or when it still
    // ran after `guard` (it is then killed).
    int waitForExit(std::chrono::seconds guard = std::chrono::seconds(180)) {
        const auto end = std::chrono::steady_clock::now() + guard;
        while (running() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    // The peak resident size in KiB of the process, once it has ended.
    long peakKiB() const { return usage_.ru_maxrss; }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    struct rusage usage_ {};
};

}  // namespace test_support

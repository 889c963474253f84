#pragma once
// The score server program as a child process (on 127.0.0.1 with a port the
// system picks unless told): started with `serve`, stopped with SIGTERM.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class ScoreServerProcess {
public:
    // `program` is the server's path; `extra` follows "--db DATABASE".
    // Its standard error goes to `errorFile` when one is named; it listens
    // on `listen` (port 0: one the system picks).
    ScoreServerProcess(const std::string& program, const std::string& database,
                       const std::vector<std::string>& extra, const std::string& errorFile = "",
                       const std::string& listen = "127.0.0.1:0") {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            if (!errorFile.empty() && std::freopen(errorFile.c_str(), "w", stderr) == nullptr) {
                _exit(126);
            }
            std::vector<std::string> args = {program, "serve", "--listen", listen, "--db", database};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
        char line[128] = {};
        if (out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr) {
            const std::string text(line);
            if (text.rfind("listening ", 0) == 0 && text.rfind(':') != std::string::npos) {
                port_ = static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
            }
        }
    }
    ~ScoreServerProcess() { stop(); }
    ScoreServerProcess(const ScoreServerProcess&) = delete;
    ScoreServerProcess& operator=(const ScoreServerProcess&) = delete;

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    // SIGTERM; the exit code (-1 when it did not end normally). A server
    // that has not ended a minute later is killed: the test fails instead of
    // hanging.
    int stop() {
        if (pid_ <= 0) {
            return -1;
        }
        kill(pid_, SIGTERM);
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        if (out_ != nullptr) {
            std::fclose(out_);
            out_ = nullptr;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    uint16_t port_ = 0;
};

}  // namespace test_support

/*
 * Runs a program to its end with fork and execve, and creates scratch folders with mkdtemp. The
 * parent builds the strings and pointer arrays first; the child then changes folder, redirects its
 * output and executes. A setup failure in the child reaches the parent as exit code 127, the same
 * as a program that ends with 127 itself.
 */
#include "platform/os/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace platform::os {

int runChildProcess(const ChildProcess& child) {
    // Everything the child needs is built before the fork: after it only
    // async-signal-safe calls are made.
    std::vector<std::string> argumentText;
    argumentText.push_back(child.program);
    argumentText.insert(argumentText.end(), child.arguments.begin(), child.arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentText) {
        // argv points into argumentText, which must not grow from here on: a reallocation would
        // leave these pointers dangling.
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> environmentText;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // "PATH=/bin" gives the name PATH; the inherited entry is dropped when the child sets the
        // same name, so the two never compete.
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [key, value] : child.environment) {
            replaced = replaced || key == name;
        }
        if (!replaced) {
            environmentText.push_back(text);
        }
    }
    for (const auto& [key, value] : child.environment) {
        environmentText.push_back(key + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& text : environmentText) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // The folder changes first, so a relative outputFile or program is resolved from
        // workingDirectory.
        if (!child.workingDirectory.empty() && chdir(child.workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        if (!child.outputFile.empty()) {
            const int fd = open(child.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) {
                _exit(127);
            }
            // Both descriptors share one file offset, so output and errors follow each other
            // instead of overwriting.
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        execve(child.program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // SIGKILL, number 9, gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string makeTemporaryDirectory(const std::string& prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        base = "/tmp";
    }
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

}  // namespace platform::os

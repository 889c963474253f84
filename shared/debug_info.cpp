#include "shared/debug_info.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <ostream>

#include "shared/string_conv.h"

DebugInfo* debugInfo = nullptr;
DebugInfo* errorLog = nullptr;

DebugInfo::DebugInfo(const std::string& baseDir, const std::string& fileName)
    : path_(baseDir + "UserData/" + fileName) {
    errno = 0;
    // Emptied, then kept open for appending: the crash report appends to the
    // same file through a descriptor of its own, and a helper process forked
    // after a crash shares this one; appending keeps every writer's lines.
    out_.open(path_, std::ios::out | std::ios::trunc | std::ios::binary);
    if (out_.is_open()) {
        out_.close();
        out_.open(path_, std::ios::app | std::ios::binary);
    }
    if (!out_.is_open()) {
        std::lock_guard lock(mutex_);
        noteFailure(errno);
    }
}

void DebugInfo::noteFailure(int error) {
    if (!failure_.empty()) {
        return;
    }
    failure_ = path_ + ": " + (error != 0 ? std::strerror(error) : "write failed");
    std::cerr << "Marovin: the log cannot be written: " << failure_
              << " (its lines follow here)" << std::endl;
}

void DebugInfo::checkWritten(std::string_view text) {
    if (out_.good() && failure_.empty()) {
        return;
    }
    noteFailure(errno);
    std::cerr << text << std::flush;
}

bool DebugInfo::failed() const {
    std::lock_guard lock(mutex_);
    return !failure_.empty();
}

std::string DebugInfo::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

std::unique_ptr<DebugInfo> DebugInfo::openNamed(const std::string& baseDir,
                                                const std::string& name) {
    return std::make_unique<DebugInfo>(baseDir, name);
}

DebugInfo::~DebugInfo() {
    // Words of a line that was never ended still reach the file.
    std::lock_guard lock(mutex_);
    writeHeld();
    for (const auto& [thread, text] : pending_) {
        out_ << text;
    }
    out_.flush();
}

void DebugInfo::writeHeld() {
    if (holding_) {
        out_ << held_.str();
        held_.str({});
        holding_ = false;
    }
}

void DebugInfo::holdLines() {
    std::lock_guard lock(mutex_);
    holding_ = out_.is_open();
}

void DebugInfo::releaseHeld(const std::vector<std::string>& first) {
    std::lock_guard lock(mutex_);
    if (!out_.is_open()) {
        return;
    }
    for (const std::string& line : first) {
        out_ << line << '\n';
    }
    writeHeld();
    out_.flush();
    checkWritten({});
}

std::string DebugInfo::takePending() {
    const auto it = pending_.find(std::this_thread::get_id());
    if (it == pending_.end()) {
        return {};
    }
    std::string text = std::move(it->second);
    pending_.erase(it);
    return text;
}

void DebugInfo::writeLine(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Built in a buffer the log keeps, and the thread's pending words are
    // emptied in place: a line written in play allocates nothing once the
    // buffers have grown to the longest line.
    std::string& line = line_;
    line.clear();
    if (const auto it = pending_.find(std::this_thread::get_id()); it != pending_.end()) {
        line.append(it->second);
        it->second.clear();
    }
    line.append(text);
    line.push_back('\n');
    if (!out_.is_open()) {
        checkWritten(line);
        return;
    }
    errno = 0;
    sink() << line;
    sink().flush();
    checkWritten(line);
}

void DebugInfo::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!out_.is_open()) {
        return;
    }
    std::string& line = pending_[std::this_thread::get_id()];
    line.append(text);
    line.push_back(' ');
}

void DebugInfo::writeWide(std::wstring_view text) { write(toNarrowString(text)); }

void DebugInfo::writeFormatted(const std::function<void(std::ostream&)>& writer) {
    std::lock_guard lock(mutex_);
    if (!out_.is_open()) {
        return;
    }
    std::ostream& out = sink();
    out << takePending();
    writer(out);
    out.flush();
    checkWritten({});
}

void writeDebugLine(std::string_view text) {
    if (debugInfo != nullptr) {
        debugInfo->writeLine(text);
    }
}

namespace {

std::mutex& problemMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::string& lastProblem() {
    static std::string* text = new std::string;
    return *text;
}

std::atomic<bool> echoWithoutLog{false};

// Standard error and the last-problem note, for a line the main log got.
void noteProblem(std::string_view text) {
    if (debugInfo == nullptr && !echoWithoutLog.load()) {
        return;
    }
    std::lock_guard lock(problemMutex());
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    lastProblem().assign(text);
}

}  // namespace

void writeDebugProblem(std::string_view text) {
    writeDebugLine(text);
    noteProblem(text);
}

void echoDebugProblemsWithoutLog(bool on) { echoWithoutLog.store(on); }

std::string lastDebugProblem() {
    std::lock_guard lock(problemMutex());
    return lastProblem();
}

void writeDebugHResult(HRESULT hr) { writeDebugLine(hresultName(hr)); }

void writeDebugInt(int32_t value) {
    if (debugInfo != nullptr) {
        debugInfo->write(std::to_string(value));
    }
}

void writeDebugIntLine(int32_t value) { writeDebugLine(std::to_string(value)); }

void writeErrorLogHex(uint32_t value) {
    if (errorLog != nullptr) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", value);
        errorLog->writeLine(text);
    }
}

void writeDebugWideLine(std::wstring_view text) { writeDebugLine(toNarrowString(text)); }

namespace {

// The build maps the source folder away from __FILE__; a build that names
// its sources by relative paths (a build folder inside the tree, or a
// compiler cache that rewrites paths below a base folder) leaves "./" and
// "../" steps in front instead, which name no place in the tree.
std::string_view treePath(const char* sourcePath) {
    std::string_view path(sourcePath);
    for (;;) {
        if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else {
            return path;
        }
    }
}

std::string sourceLine(const char* sourcePath, int line) {
    return std::string(treePath(sourcePath)) + ":" + std::to_string(line);
}

}  // namespace

std::string failureLine(const char* sourcePath, int line) {
    return sourceLine(sourcePath, line) + "  FAILED";
}

std::string failureLineArgs(const char* sourcePath, int line,
                            std::initializer_list<std::string_view> args) {
    std::string text = sourceLine(sourcePath, line) + "  Arg:";
    bool first = true;
    for (const std::string_view arg : args) {
        if (!first) {
            text.push_back(' ');
        }
        text.append(arg);
        first = false;
    }
    text.append("  FAILED");
    return text;
}

void logFailed(const char* sourcePath, int line, HRESULT hr) {
    const std::string first = failureLine(sourcePath, line);
    writeDebugLine(first);
    writeDebugHResult(hr);
    noteProblem(first + " " + hresultName(hr));
}

void logFailedArgs(const char* sourcePath, int line, std::initializer_list<std::string_view> args,
                   HRESULT hr) {
    const std::string first = failureLineArgs(sourcePath, line, args);
    writeDebugLine(first);
    writeDebugHResult(hr);
    noteProblem(first + " " + hresultName(hr));
}

void logNullPointer(const char* sourcePath, int line) {
    writeDebugProblem(sourceLine(sourcePath, line) + "  Null Pointer Warning");
}

void logNotFound(std::string_view name) {
    writeDebugProblem(std::string(name) + " が見つかりません");
}

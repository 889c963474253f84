#pragma once
// The program's text log and the shapes of its failure lines.
//
// One main log (`debugInfo`, "UserData/debug.txt" below the user-data root)
// lives for the whole run; the crash handler opens a second one (`errorLog`).
// Every whole line is flushed as it is written, so the log is complete up to
// the last line when the process ends abruptly.
//
// Thread rule: any thread may write. Each log has one mutex, held for each
// whole line; words written with write() collect per thread until that
// thread's next writeLine(), so lines of two threads never interleave.
// A log whose file could not be opened, or that could not take a line (a
// full disk), records the failure: from then on its lines go to standard
// error instead, after one line there that names the file and the reason,
// and the program reports the failure at its end (failed(), failure()).
//
// Holding: while a line early in the log waits for a value that is still
// being measured on another thread, holdLines() keeps every later whole line
// in memory, in order, and releaseHeld() writes the awaited lines and then
// the held ones. A log destroyed while holding still writes what it held.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/hresult.h"

class DebugInfo {
public:
    // Opens `baseDir` + "UserData/" + `fileName` for writing, truncating an
    // earlier run's file. The main log passes "debug.txt".
    DebugInfo(const std::string& baseDir, const std::string& fileName);
    // The crash log: `baseDir` + "UserData/" + `name`.
    static std::unique_ptr<DebugInfo> openNamed(const std::string& baseDir, const std::string& name);
    virtual ~DebugInfo();
    DebugInfo(const DebugInfo&) = delete;
    DebugInfo& operator=(const DebugInfo&) = delete;

    bool isOpen() const { return out_.is_open() && out_.good(); }
    // True once the file could not be opened or a line could not be written.
    bool failed() const;
    // "<path>: <the system's reason>" of the first failure; empty before.
    std::string failure() const;

    // The text and a line end; flushed.
    void writeLine(std::string_view text);
    // The text and one space, no line end; the line is ended by this thread's
    // next writeLine().
    void write(std::string_view text);
    // A wide text converted to UTF-8 and one space, no line end.
    void writeWide(std::wstring_view text);

    // Formatted output straight to the stream (under the log's lock), for
    // callers that write other kinds of values; the callback ends its line.
    void writeFormatted(const std::function<void(std::ostream&)>& writer);

    // Keeps the lines written from now on in memory until releaseHeld().
    void holdLines();
    // Writes `first` (one line each), then the held lines; ends the hold.
    void releaseHeld(const std::vector<std::string>& first);

    // The trace switch (documents set it with the `system` words "traceon"
    // and "traceoff"); 0 after opening.
    void setTrace(int32_t on) { trace_.store(on); }
    int32_t trace() const { return trace_.load(); }

private:
    std::string takePending();
    // The file, or the held lines while holding. Under mutex_.
    std::ostream& sink() { return holding_ ? static_cast<std::ostream&>(held_) : out_; }
    void writeHeld();
    // After a write of `text` (a whole line or more): records a failure of
    // the stream and sends the text to standard error. Under mutex_.
    void checkWritten(std::string_view text);
    void noteFailure(int error);

    mutable std::mutex mutex_;
    std::string path_;
    std::ofstream out_;
    std::string failure_;
    std::ostringstream held_;
    bool holding_ = false;
    // Per thread, the words of its unended line (kept empty between lines).
    std::unordered_map<std::thread::id, std::string> pending_;
    // writeLine's line, reused. Under mutex_.
    std::string line_;
    std::atomic<int32_t> trace_{0};
};

// The main log; null until start-up creates it, then never deleted.
extern DebugInfo* debugInfo;
// The crash log; null except while a crash report is written.
extern DebugInfo* errorLog;

// Main log: one line with the symbolic name of the code ("Unknown" when the
// code is not known).
void writeDebugHResult(HRESULT hr);
// Main log: the value in decimal and one space, no line end.
void writeDebugInt(int32_t value);
// Main log: one line with the value in decimal.
void writeDebugIntLine(int32_t value);
// Crash log: one line "0x" and the value in upper-case hex, no leading zeros.
void writeErrorLogHex(uint32_t value);
// Main log: one line with the wide text converted to UTF-8.
void writeDebugWideLine(std::wstring_view text);
// Main log: one line with the text (no-op while there is no main log).
void writeDebugLine(std::string_view text);
// A warning or an error: one line in the main log and the same line on
// standard error, so that a player who started the program from a terminal
// sees what went wrong (the full log stays in the file). The failure lines
// below go the same way (a failed call as one line with the code's name).
// Nothing while there is no main log, unless a tool without a log asks for
// the lines (echoDebugProblemsWithoutLog). Any thread.
void writeDebugProblem(std::string_view text);
void echoDebugProblemsWithoutLog(bool on);
// The last line that went to standard error that way (the fatal path names
// it when it has no reason of its own); empty when none.
std::string lastDebugProblem();

// Failure lines, built once here so that every report looks alike:
//   "<source path>:<line>  FAILED"            then the code's name
//   "<source path>:<line>  Arg:a b  FAILED"  then the code's name (E_FAIL when none)
//   "<source path>:<line>  Null Pointer Warning"
//   "<name> が見つかりません"
std::string failureLine(const char* sourcePath, int line);
std::string failureLineArgs(const char* sourcePath, int line,
                            std::initializer_list<std::string_view> args);
void logFailed(const char* sourcePath, int line, HRESULT hr);
void logFailedArgs(const char* sourcePath, int line, std::initializer_list<std::string_view> args,
                   HRESULT hr = E_FAIL);
void logNullPointer(const char* sourcePath, int line);
void logNotFound(std::string_view name);

// The source path is our own file's, relative to the tree (the build maps
// the source directory away from __FILE__).
#define VELLIS_LOG_FAILED(hr) ::logFailed(__FILE__, __LINE__, (hr))
#define VELLIS_LOG_FAILED_ARGS(hr, ...) ::logFailedArgs(__FILE__, __LINE__, {__VA_ARGS__}, (hr))
#define VELLIS_LOG_NULL() ::logNullPointer(__FILE__, __LINE__)

// Banners that open log sections.
inline constexpr std::string_view kBanner79 =
    "*******************************************************************************";
inline constexpr std::string_view kBanner53 =
    "*****************************************************";

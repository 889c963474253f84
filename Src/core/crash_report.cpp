/*
 * Writes the last report of a crashing process and then ends it. installCrashHandlers stores a
 * folder, a log descriptor and a time offset in `prepared` and registers writeCrashReport;
 * handleFrameException enters the same function for a C++ exception. The report formats each line
 * in a RawLine, writes the exception, registers and stack into a new crash log, lets helperMain
 * run game code in a child, and appends the child's file. invalidParameterHandler takes a shorter
 * way through the same helper. prepareCrashReport has to run first: without its folder
 * createCrashLogFile returns -1.
 */
#include "Src/core/crash_report.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Src/core/shell_services.h"
#include "platform/os/crash_output.h"
#include "platform/os/file_system.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"
#include "shared/system_info.h"

namespace {

constexpr int kMaxExceptionParams = 15;
constexpr int kMaxBacktrace = 62;
constexpr int kStackRows = 8;
// The limit also ends a frame chain that loops back on itself, where every read would succeed.
constexpr int kMaxFrames = 80;
// Reports in one second get "_1", "_2"... up to this many.
constexpr int kMaxNameCounter = 999;

// What the report captured before anything could fail. Written by
// prepareCrashReport on the main thread, read only by the report.
struct PreparedReport {
    int mainLogFd = -1;
    // An empty string means that no user-data root is known.
    char folder[4096] = {};  // "<user-data root>UserData/"
    int32_t utcOffsetSeconds = 0;
};
PreparedReport prepared;

// The crash log opened through DebugInfo (openCrashLog); lives until the
// process ends.
std::unique_ptr<DebugInfo> crashLog;

// One line formatted into a fixed buffer; text past the buffer is cut.
class RawLine {
public:
    RawLine& text(const char* s) {
        // Stopping one byte short of the end keeps room for the newline of writeLineTo or the NUL
        // of cString: at most 1023 bytes of text, 1024 with the newline.
        while (*s != '\0' && used_ < sizeof buffer_ - 1) {
            buffer_[used_++] = *s++;
        }
        return *this;
    }
    RawLine& text(std::string_view s) {
        for (const char c : s) {
            if (used_ >= sizeof buffer_ - 1) {
                break;
            }
            buffer_[used_++] = c;
        }
        return *this;
    }
    // Upper-case hexadecimal, at least `width` digits.
    RawLine& hex(uint64_t value, int width = 1) {
        // Digits are collected lowest first and put out in reverse. A 64-bit value has at most 16
        // of them, so the array cannot overflow. For hex(0x1F, 4) it holds F, 1, 0, 0 and the line
        // gets "001F".
        char digits[16];
        int count = 0;
        // The body runs once even for zero, which therefore prints as "0" and not as nothing.
        do {
            digits[count++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (count < width && count < 16) {
            digits[count++] = '0';
        }
        while (count > 0) {
            put(digits[--count]);
        }
        return *this;
    }
    RawLine& decimal(int64_t value, int width = 1) {
        char digits[24];
        int count = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic also gives the right magnitude for the smallest int64_t,
        // whose positive value does not fit the signed type.
        uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        // The sign is not part of the width: decimal(-5, 2) gives "-05".
        while (count < width && count < 20) {
            digits[count++] = '0';
        }
        if (negative) {
            put('-');
        }
        while (count > 0) {
            put(digits[--count]);
        }
        return *this;
    }
    // Ends the line and writes it; the buffer is empty again.
    void writeLineTo(int fd) {
        buffer_[used_++] = '\n';
        platform::os::writeAll(fd, buffer_, used_);
        used_ = 0;
    }
    // The NUL is not counted in used_, so more text may follow. The pointer leads into this
    // object: it lives no longer than the RawLine, and later text overwrites the NUL.
    const char* cString() {
        buffer_[used_] = '\0';
        return buffer_;
    }

private:
    void put(char c) {
        if (used_ < sizeof buffer_ - 1) {
            buffer_[used_++] = c;
        }
    }
    char buffer_[1024];
    size_t used_ = 0;
};

void rawLine(int fd, const char* text) { RawLine().text(text).writeLineTo(fd); }
void rawLine(int fd, std::string_view text) { RawLine().text(text).writeLineTo(fd); }
void rawHex(int fd, uint64_t value) { RawLine().text("0x").hex(value).writeLineTo(fd); }

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civilDate(int64_t days, int& year, int& month, int& day) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula. Day 0 of 1970 becomes 719468: era 4, day 135080 of the era, year
    // 369 of the era, day 306 of that year, month index 10. That gives day 1, month 1 and year 369
    // + 1600 + 1 = 1970.
    days += 719468;
    // Division truncates toward zero; the correction rounds negative day counts down, so that
    // dayOfEra stays within 0..146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Fixed widths make names sort by time: 2024-03-05 07:08:09 with counter 2 gives
// "errorlog20240305070809_2.txt". Counter 0 adds no suffix.
void formatCrashLogName(RawLine& out, int year, int month, int day, int hour, int minute,
                        int second, int counter) {
    out.text("errorlog")
        .decimal(year, 4)
        .decimal(month, 2)
        .decimal(day, 2)
        .decimal(hour, 2)
        .decimal(minute, 2)
        .decimal(second, 2);
    if (counter > 0) {
        out.text("_").decimal(counter);
    }
    out.text(".txt");
}

// Creates the crash log under a name no earlier report has; -1 when the
// folder cannot take it. `name`, when given, receives the file name.
int createCrashLogFile(RawLine* name = nullptr) {
    if (prepared.folder[0] == '\0') {
        return -1;
    }
    const int64_t local = platform::os::realTimeSeconds() + prepared.utcOffsetSeconds;
    // Rounds down for times before 1970 too: local = -1 gives day -1 and second 86399, not day 0
    // and a negative second.
    const int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const int64_t secondOfDay = local - days * 86400;
    int year = 0;
    int month = 0;
    int day = 0;
    civilDate(days, year, month, day);
    for (int counter = 0; counter <= kMaxNameCounter; ++counter) {
        RawLine path;
        path.text(prepared.folder);
        formatCrashLogName(path, year, month, day, static_cast<int>(secondOfDay / 3600),
                           static_cast<int>(secondOfDay / 60 % 60),
                           static_cast<int>(secondOfDay % 60), counter);
        bool exists = false;
        const int fd = platform::os::createExclusive(path.cString(), exists);
        // Only a name that is already taken leads to the next counter. Other failures would repeat
        // for each name, so they end the search at once with -1.
        if (fd >= 0 || !exists) {
            if (name != nullptr) {
                // Formatted a second time because `path` starts with the folder, while the caller
                // wants the bare file name.
                formatCrashLogName(*name, year, month, day, static_cast<int>(secondOfDay / 3600),
                                   static_cast<int>(secondOfDay / 60 % 60),
                                   static_cast<int>(secondOfDay % 60), counter);
            }
            return fd;
        }
    }
    return -1;
}

void writeExceptionRecord(int fd, const platform::os::CrashContext& context) {
    // Signal 0 marks a report without a fault signal: it has no fault address or code to show,
    // only the exception's text.
    if (context.signal == 0) {
        RawLine().text("C++ exception: ").text(context.description.c_str()).writeLineTo(fd);
        rawLine(fd, "");
        return;
    }
    RawLine().text("ExceptionAddress     : 0x").hex(context.rip).writeLineTo(fd);
    RawLine().text("ExceptionCode        : 0x").hex(static_cast<uint64_t>(context.signal)).writeLineTo(fd);
    RawLine()
        .text("ExceptionFlags       : 0x")
        .hex(static_cast<uint32_t>(context.code))
        .writeLineTo(fd);
    // One parameter: the faulting address (fewer than the 15 listed at most).
    const uint64_t params[] = {context.address};
    const int count = std::min<int>(static_cast<int>(std::size(params)), kMaxExceptionParams);
    for (int i = 0; i < count; ++i) {
        RawLine line;
        if (i == 0) {
            line.text("ExceptionInformation ");
        }
        line.text("[").decimal(i).text("] 0x").hex(params[i]).writeLineTo(fd);
    }
    rawLine(fd, "");
}

void writeBacktrace(int fd) {
    rawLine(fd, kBanner53);
    rawLine(fd, "スタックトレースを出力します");
    // The addresses go into a fixed array on the stack and are printed as bare numbers, since
    // looking up symbol names could need the heap.
    uint64_t frames[kMaxBacktrace];
    const int count = platform::os::captureBacktrace(frames, kMaxBacktrace);
    for (int i = 0; i < count; ++i) {
        rawHex(fd, frames[i]);
    }
    rawLine(fd, "");
}

void writeRegisters(int fd, const platform::os::CrashContext& c) {
    rawLine(fd, kBanner53);
    const struct {
        const char* name;
        // All names but the first begin with a space, which separates the entries on the single
        // line. Nine registers take 188 characters, well inside a RawLine.
        uint64_t value;
    } registers[] = {{"rax=", c.rax}, {" rbx=", c.rbx}, {" rcx=", c.rcx},
                     {" rdx=", c.rdx}, {" rsi=", c.rsi}, {" rdi=", c.rdi},
                     {" rbp=", c.rbp}, {" rsp=", c.rsp}, {" rip=", c.rip}};
    RawLine line;
    for (const auto& r : registers) {
        line.text(r.name).hex(r.value, 16);
    }
    line.writeLineTo(fd);
}

// Shows up to 256 bytes from the stack pointer upward, 32 per row. The words are 32 bits wide, so
// on x86-64 the low half of a 64-bit value comes first: 0x00007FFF12345678 appears as "12345678
// 00007FFF".
void writeRawStack(int fd, uint64_t stackPointer) {
    for (int row = 0; row < kStackRows; ++row) {
        uint32_t words[8];
        // The stack pointer may itself be bad after a crash. Reading through readMemory lets an
        // unreadable row end the dump instead of causing a second fault.
        if (!platform::os::readMemory(stackPointer + static_cast<uint64_t>(row) * sizeof words,
                                      words, sizeof words)) {
            break;
        }
        RawLine line;
        for (int w = 0; w < 8; ++w) {
            line.text(w == 0 ? "" : " ").hex(words[w], 8);
        }
        line.writeLineTo(fd);
    }
}

// Follows saved frame pointers: words[0] is the caller's frame, words[1] the return address, and
// the Param columns are just the ten stack words above it. The rows mean something only where the
// code keeps rbp as a frame pointer; otherwise the walk ends at the first unreadable address or at
// kMaxFrames.
void writeFrameChain(int fd, uint64_t framePointer) {
    rawLine(fd,
            "FramePtr ReturnAd Param#1  Param#2  Param#3  Param#4  Param#5  Param#6  Param#7  "
            "Param#8  Param#9  Param#10 MachineCode");
    uint64_t frame = framePointer;
    for (int i = 0; i < kMaxFrames; ++i) {
        uint64_t words[12];
        if (!platform::os::readMemory(frame, words, sizeof words)) {
            break;
        }
        RawLine line;
        for (int w = 0; w < 12; ++w) {
            line.text(w == 0 ? "" : " ").hex(words[w], 16);
        }
        uint8_t code[8];
        // A return address that cannot be read costs only the code bytes; the row is still written
        // and the walk goes on.
        if (platform::os::readMemory(words[1], code, sizeof code)) {
            for (const uint8_t byte : code) {
                line.text(" ").hex(byte, 2);
            }
        }
        line.writeLineTo(fd);
        frame = words[0];
    }
}

// The parts that run the game's own code, in a child process (see the
// header). The child writes the game variables into a file of its own next
// to the crash log; the parent appends that file to the crash log.
struct HelperJob {
    const char* variablesPath = nullptr;
    bool afterCrash = true;
    bool dumpVariables = true;
};

// Runs in the child, which has its own copy of memory: replacing debugInfo and errorLog here
// leaves the parent's pointers alone. Unlike the parent's report it may use the heap, because a
// stall is cut off by the time limit.
void helperMain(void* raw) {
    const HelperJob& job = *static_cast<const HelperJob*>(raw);
    if (job.dumpVariables) {
        // The variables are written as log lines: into a log of their own.
        const std::string path = job.variablesPath;
        // Splits the path into root and file name: "/a/UserData/errorlog.variables.7.txt" gives
        // "/a/" and "errorlog.variables.7.txt". The 9 below is the length of "UserData/".
        const size_t slash = path.rfind("UserData/");
        if (slash != std::string::npos) {
            DebugInfo* variables =
                new DebugInfo(path.substr(0, slash), path.substr(slash + 9));
            debugInfo = variables;
            errorLog = variables;
            shellServices().dumpGameVariables();
            // Deleting the log before the replay is saved finishes the variables file first; the
            // pointers are then cleared so that saving cannot log into a deleted object.
            delete variables;
            debugInfo = nullptr;
            errorLog = nullptr;
        }
    }
    if (systemInfo != nullptr && systemInfo->replaySlot_ != 0) {
        shellServices().saveRunningReplay(job.afterCrash);
    }
}

[[noreturn]] void endAfterReport() {
    rawLine(prepared.mainLogFd, "");
    // The single-instance lock is a lock on a descriptor: it goes with the
    // process.
    platform::os::exitImmediately(kCrashExitCode);
}

}  // namespace

// Returns a std::string, which may need the heap, so the report itself uses formatCrashLogName
// instead.
std::string crashLogName(int year, int month, int day, int hour, int minute, int second,
                         int counter) {
    RawLine name;
    formatCrashLogName(name, year, month, day, hour, minute, second, counter);
    return name.cString();
}

void prepareCrashReport() {
    // Before the user-data root is known there is no folder to write into
    // (the game folder is never written).
    const std::string baseDir = systemInfo != nullptr ? systemInfo->getBaseDir() : std::string();
    const std::string folder = baseDir.empty() ? std::string() : baseDir + "UserData/";
    std::snprintf(prepared.folder, sizeof prepared.folder, "%s", folder.c_str());
    // Closes the descriptor of an earlier call, so that repeated calls do not pile up open files.
    platform::os::closeDescriptor(prepared.mainLogFd);
    prepared.mainLogFd = debugInfo != nullptr && !folder.empty()
                             ? platform::os::openForAppend((folder + "debug.txt").c_str())
                             : -1;
    // Taken now because time zone conversion is not async-signal-safe; the report only adds this
    // number to the clock.
    prepared.utcOffsetSeconds = platform::os::localUtcOffsetSeconds();
}

void openCrashLog() {
    prepareCrashReport();
    RawLine name;
    const int fd = createCrashLogFile(&name);
    if (fd < 0) {
        return;
    }
    // The file was created only to claim its name. DebugInfo then opens it by that name; when no
    // file could be made, errorLog keeps its old value.
    platform::os::closeDescriptor(fd);
    const std::string baseDir = systemInfo != nullptr ? systemInfo->getBaseDir() : std::string();
    crashLog = DebugInfo::openNamed(baseDir, name.cString());
    errorLog = crashLog.get();
}

void writeCrashReport(const platform::os::CrashContext& context) {
    // Armed before the first write, so that a stall anywhere below is covered. Its 4 seconds leave
    // room for the child's 2.
    platform::os::armExitWatchdog(kCrashWatchdogSeconds, kCrashExitCode);
    const int mainLog = prepared.mainLogFd;
    rawLine(mainLog, kBanner53);
    rawLine(mainLog, "例外が捕捉されました");
    const int fd = createCrashLogFile();
    rawLine(fd, "例外が捕捉されました");
    writeExceptionRecord(fd, context);
    writeBacktrace(fd);
    writeRegisters(fd, context);
    writeRawStack(fd, context.rsp);
    writeFrameChain(fd, context.rbp);
    rawLine(fd, "システム変数をダンプします");

    rawLine(mainLog, "リプレイファイルをダンプします");
    RawLine variablesPath;
    // The descriptor number makes the name: descriptor 7 gives "errorlog.variables.7.txt". The job
    // points into this RawLine, which must stay alive and unchanged until the file has been
    // appended.
    variablesPath.text(prepared.folder).text("errorlog.variables.").decimal(fd).text(".txt");
    HelperJob job;
    job.variablesPath = variablesPath.cString();
    job.afterCrash = true;
    platform::os::runBoundedChild(&helperMain, &job, kCrashHelperSeconds);
    // Comes after the child has ended or been stopped, and before fd is closed, so whatever
    // variables it managed to write end up in the crash log.
    platform::os::appendFileAndRemove(fd, job.variablesPath);
    rawLine(fd, "");
    platform::os::closeDescriptor(fd);
    endAfterReport();
}

void handleFrameException(const char* what) {
    // The context is taken here, after the throw, so registers and stack describe this call and
    // not the throwing code.
    platform::os::CrashContext context = platform::os::captureCurrentContext();
    context.description = what != nullptr ? what : "";
    writeCrashReport(context);
}

void invalidParameterHandler(const wchar_t* expression, const wchar_t* function,
                             const wchar_t* file, unsigned line) {
    platform::os::armExitWatchdog(kCrashWatchdogSeconds, kCrashExitCode);
    const int mainLog = prepared.mainLogFd;
    rawLine(mainLog, kBanner53);
    const int fd = createCrashLogFile();
    // Not a signal handler: the texts may be converted on the heap.
    RawLine report;
    report.text(toNarrowString(function != nullptr ? function : L"")).text(" ");
    report.text(toNarrowString(file != nullptr ? file : L"")).text(" ");
    report.decimal(line).text(" ");
    report.text(toNarrowString(expression != nullptr ? expression : L"")).text(" ");
    report.writeLineTo(fd);
    RawLine().text("不正なパラメータが検出されました ")
        .text("不正なパラメータ：リプレイファイルをダンプします")
        .writeLineTo(mainLog);
    HelperJob job;
    job.afterCrash = false;
    // With no variables to dump, helperMain never reads variablesPath, which stays null; the child
    // only saves a running replay.
    job.dumpVariables = false;
    platform::os::runBoundedChild(&helperMain, &job, kCrashHelperSeconds);
    platform::os::closeDescriptor(fd);
    rawLine(mainLog, "");
    platform::os::exitImmediately(kCrashExitCode);
}

void installCrashHandlers() {
    // Must come before the handlers go in: a signal right after that already needs the folder and
    // the descriptor.
    prepareCrashReport();
    platform::os::installCrashSignals(&writeCrashReport, kCrashExitCode);
}

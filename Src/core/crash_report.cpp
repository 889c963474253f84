#include "Src/core/crash_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "Src/core/shell_services.h"
#include "Src/core/startup.h"
#include "platform/os/file_system.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

namespace {

constexpr int kMaxExceptionParams = 15;
constexpr int kMaxBacktrace = 62;
constexpr int kStackRows = 8;
constexpr int kMaxFrames = 80;

// The crash log lives until the process ends.
std::unique_ptr<DebugInfo> crashLog;

void crashLine(const char* text) {
    if (errorLog != nullptr) {
        errorLog->writeLine(text);
    }
}

void crashHex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, value);
    crashLine(text);
}

void writeExceptionRecord(const platform::os::CrashContext& context) {
    if (context.signal == 0) {
        std::string line = "C++ exception: " + context.description;
        crashLine(line.c_str());
        crashLine("");
        return;
    }
    if (errorLog == nullptr) {
        return;
    }
    errorLog->write("ExceptionAddress     :");
    crashHex(context.rip);
    errorLog->write("ExceptionCode        :");
    crashHex(static_cast<uint64_t>(context.signal));
    errorLog->write("ExceptionFlags       :");
    crashHex(static_cast<uint64_t>(static_cast<uint32_t>(context.code)));
    // One parameter: the faulting address (fewer than the 15 listed at most).
    const uint64_t params[] = {context.address};
    const int count = std::min<int>(std::size(params), kMaxExceptionParams);
    for (int i = 0; i < count; ++i) {
        const std::string label =
            (i == 0 ? std::string("ExceptionInformation ") : std::string()) + "[" +
            std::to_string(i) + "]";
        errorLog->write(label);
        crashHex(params[i]);
    }
    crashLine("");
}

void writeBacktrace() {
    crashLine(std::string(kBanner53).c_str());
    crashLine("スタックトレースを出力します");
    uint64_t frames[kMaxBacktrace];
    const int count = platform::os::captureBacktrace(frames, kMaxBacktrace);
    for (int i = 0; i < count; ++i) {
        crashHex(frames[i]);
    }
    crashLine("");
}

void writeRegisters(const platform::os::CrashContext& c) {
    crashLine(std::string(kBanner53).c_str());
    char line[256];
    std::snprintf(line, sizeof line,
                  "rax=%016" PRIX64 " rbx=%016" PRIX64 " rcx=%016" PRIX64 " rdx=%016" PRIX64
                  " rsi=%016" PRIX64 " rdi=%016" PRIX64 " rbp=%016" PRIX64 " rsp=%016" PRIX64
                  " rip=%016" PRIX64,
                  c.rax, c.rbx, c.rcx, c.rdx, c.rsi, c.rdi, c.rbp, c.rsp, c.rip);
    crashLine(line);
}

void writeRawStack(uint64_t stackPointer) {
    for (int row = 0; row < kStackRows; ++row) {
        uint32_t words[8];
        if (!platform::os::readMemory(stackPointer + static_cast<uint64_t>(row) * sizeof words,
                                      words, sizeof words)) {
            break;
        }
        char line[128];
        std::snprintf(line, sizeof line, "%08X %08X %08X %08X %08X %08X %08X %08X", words[0],
                      words[1], words[2], words[3], words[4], words[5], words[6], words[7]);
        crashLine(line);
    }
}

void writeFrameChain(uint64_t framePointer) {
    crashLine(
        "FramePtr ReturnAd Param#1  Param#2  Param#3  Param#4  Param#5  Param#6  Param#7  "
        "Param#8  Param#9  Param#10 MachineCode");
    uint64_t frame = framePointer;
    for (int i = 0; i < kMaxFrames; ++i) {
        uint64_t words[12];
        if (!platform::os::readMemory(frame, words, sizeof words)) {
            break;
        }
        std::string line;
        char cell[24];
        for (int w = 0; w < 12; ++w) {
            std::snprintf(cell, sizeof cell, w == 0 ? "%016" PRIX64 : " %016" PRIX64, words[w]);
            line += cell;
        }
        uint8_t code[8];
        if (platform::os::readMemory(words[1], code, sizeof code)) {
            for (const uint8_t byte : code) {
                std::snprintf(cell, sizeof cell, " %02X", byte);
                line += cell;
            }
        }
        crashLine(line.c_str());
        frame = words[0];
    }
}

[[noreturn]] void endAfterReport() {
    writeDebugLine("");
    releaseSingleInstance();
    std::fflush(nullptr);
    std::_Exit(kCrashExitCode);
}

}  // namespace

std::string crashLogName(int year, int month, int day, int hour, int minute, int second,
                         int counter) {
    char name[64];
    std::snprintf(name, sizeof name, "errorlog%04d%02d%02d%02d%02d%02d", year, month, day, hour,
                  minute, second);
    if (counter > 0) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%d", counter);
        return std::string(name) + suffix + ".txt";
    }
    return std::string(name) + ".txt";
}

void openCrashLog() {
    const std::string baseDir = systemInfo != nullptr ? systemInfo->getBaseDir() : std::string();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string name;
    for (int counter = 0;; ++counter) {
        name = crashLogName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                            local.tm_min, local.tm_sec, counter);
        if (!platform::os::fileExists(baseDir + "UserData/" + name)) {
            break;
        }
    }
    crashLog = DebugInfo::openNamed(baseDir, name);
    errorLog = crashLog.get();
}

void writeCrashReport(const platform::os::CrashContext& context) {
    writeDebugLine(kBanner53);
    writeDebugLine("例外が捕捉されました");
    openCrashLog();
    crashLine("例外が捕捉されました");
    writeExceptionRecord(context);
    writeBacktrace();
    writeRegisters(context);
    writeRawStack(context.rsp);
    writeFrameChain(context.rbp);
    crashLine("システム変数をダンプします");
    shellServices().dumpGameVariables();
    crashLine("");

    writeDebugLine("リプレイファイルをダンプします");
    if (systemInfo != nullptr && systemInfo->replaySlot_ != 0) {
        shellServices().saveRunningReplay(true);
    }
    endAfterReport();
}

void handleFrameException(const char* what) {
    platform::os::CrashContext context = platform::os::captureCurrentContext();
    context.description = what != nullptr ? what : "";
    writeCrashReport(context);
}

void invalidParameterHandler(const wchar_t* expression, const wchar_t* function,
                             const wchar_t* file, unsigned line) {
    writeDebugLine(kBanner53);
    if (debugInfo != nullptr) {
        debugInfo->write("不正なパラメータが検出されました");
    }
    openCrashLog();
    if (errorLog != nullptr) {
        errorLog->writeWide(function != nullptr ? function : L"");
        errorLog->writeWide(file != nullptr ? file : L"");
        errorLog->write(std::to_string(line));
        errorLog->writeWide(expression != nullptr ? expression : L"");
        errorLog->writeLine("");
    }
    writeDebugLine("不正なパラメータ：リプレイファイルをダンプします");
    if (systemInfo != nullptr && systemInfo->replaySlot_ != 0) {
        shellServices().saveRunningReplay(false);
    }
    writeDebugLine("");
    std::fflush(nullptr);
    std::_Exit(kCrashExitCode);
}

void installCrashHandlers() { platform::os::installCrashSignals(&writeCrashReport); }

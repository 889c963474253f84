#include "tools/score_server/server_log.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <mutex>

namespace {

std::mutex logMutex;
std::FILE* logOutput = nullptr;
double tokens = kLogBurst;
std::chrono::steady_clock::time_point lastRefill{};
unsigned long long heldBack = 0;

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        break;
    }
    return "error";
}

std::string timeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, n);
}

void writeLine(LogLevel level, std::string_view peer, std::string_view event) {
    std::string line = timeStamp() + ' ' + levelName(level) + ' ' + std::string(peer.empty() ? "-" : peer) + ' ';
    // One event, one line: line breaks from outside text become spaces.
    for (const char c : event) {
        line += c == '\n' || c == '\r' ? ' ' : c;
    }
    line += '\n';
    std::fputs(line.c_str(), logOutput);
}

}  // namespace

void setServerLogOutput(std::FILE* output) {
    std::lock_guard lock(logMutex);
    logOutput = output;
}

void serverLog(LogLevel level, std::string_view peer, std::string_view event) {
    std::lock_guard lock(logMutex);
    if (logOutput == nullptr) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (lastRefill != std::chrono::steady_clock::time_point{}) {
        tokens = std::min(kLogBurst, tokens + std::chrono::duration<double>(now - lastRefill).count() *
                                                  kLogLinesPerSecond);
    }
    lastRefill = now;
    if (tokens < 1.0) {
        ++heldBack;
        return;
    }
    tokens -= 1.0;
    if (heldBack != 0) {
        writeLine(LogLevel::Warning, "-", std::to_string(heldBack) + " log lines held back (rate limit)");
        heldBack = 0;
    }
    writeLine(level, peer, event);
    std::fflush(logOutput);
}

namespace {

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> passwordsIn(const std::string& where) {
    std::vector<std::string> found;
    // URI: scheme://user:password@host...
    const size_t scheme = where.find("://");
    if (scheme != std::string::npos) {
        const size_t start = scheme + 3;
        const size_t at = where.find('@', start);
        const size_t slash = where.find('/', start);
        const size_t colon = where.find(':', start);
        if (at != std::string::npos && (slash == std::string::npos || at < slash) && colon != std::string::npos &&
            colon < at) {
            found.push_back(where.substr(colon + 1, at - colon - 1));
        }
    }
    // key=value form and URI parameters: password=... up to a space or '&'
    // (or a quoted value).
    for (size_t at = where.find("password"); at != std::string::npos; at = where.find("password", at + 1)) {
        size_t p = at + 8;
        while (p < where.size() && where[p] == ' ') {
            ++p;
        }
        if (p >= where.size() || where[p] != '=') {
            continue;
        }
        ++p;
        while (p < where.size() && where[p] == ' ') {
            ++p;
        }
        std::string value;
        if (p < where.size() && where[p] == '\'') {
            size_t i = p + 1;
            for (; i < where.size() && where[i] != '\''; ++i) {
                if (where[i] == '\\' && i + 1 < where.size()) {
                    ++i;
                }
                value += where[i];
            }
            found.push_back(where.substr(p + 1, i - p - 1));  // as written, escapes included
        } else {
            for (size_t i = p; i < where.size() && where[i] != ' ' && where[i] != '&'; ++i) {
                value += where[i];
            }
        }
        found.push_back(value);
    }
    const size_t written = found.size();
    for (size_t i = 0; i < written; ++i) {
        found.push_back(percentDecoded(found[i]));
    }
    std::erase_if(found, [](const std::string& p) { return p.empty(); });
    // Longest first, so that no part of a longer one is left behind.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return found;
}

std::string withoutPassword(std::string text, const std::string& where) {
    for (const std::string& password : passwordsIn(where)) {
        for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3)) {
            text.replace(at, password.size(), "***");
        }
    }
    return text;
}

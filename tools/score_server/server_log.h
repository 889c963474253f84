#pragma once
// The score server's operator log: one line per event on the output set by
// setServerLogOutput (the program sets standard error; the library alone
// logs nothing), as
//   2026-12-16T13:58:31Z warning 192.0.2.7 dropped: idle time-out
// with the time (UTC), the level, the peer ("-" for none) and the event.
// A flood cannot turn the log into a disk filler: at most kLogBurst lines
// at once and kLogLinesPerSecond on average; the lines held back are
// counted and the count is written with the next line that goes out.
// Thread-safe.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

enum class LogLevel { Info, Warning, Error };

inline constexpr double kLogLinesPerSecond = 10.0;
inline constexpr double kLogBurst = 50.0;

// Where the lines go; nullptr (the default) writes nothing. The stream is
// flushed after every line.
void setServerLogOutput(std::FILE* output);

void serverLog(LogLevel level, std::string_view peer, std::string_view event);

// The passwords `where` (a libpq connection string or URI) holds, as
// written and percent-decoded.
std::vector<std::string> passwordsIn(const std::string& where);

// `text` with every password `where` holds replaced by "***": what a
// message about the database `where` may show.
std::string withoutPassword(std::string text, const std::string& where);

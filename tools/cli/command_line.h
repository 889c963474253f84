#pragma once
// The command line of every vellis_* tool, read one way:
//   --help and -h print the usage on standard output and end with 0;
//   --version prints "<program> <version>" and ends with 0;
//   an option is "--name VALUE" or "--name=VALUE"; "--" ends the options;
//   an option the tool (or its subcommand) does not have is named as
//   unknown; a number outside its range or not a number is refused with
//   the range; a refused line ends with 2 and a reason on standard error.
// Exit codes of every tool: 0 done, 1 failed, 2 wrong usage.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The last line of every usage text.
inline constexpr const char* kExitStatusText = "Exit status: 0 done, 1 failed, 2 wrong usage.\n";

// What --version prints after the program name.
extern const char* const kVersion;

// A whole number written in full (optional sign, decimal digits only)
// within [least, most]; nothing otherwise.
std::optional<long long> wholeNumber(std::string_view text, long long least, long long most);

// A finite decimal number written in full within [least, most].
std::optional<double> realNumber(std::string_view text, double least, double most);

class Reader {
public:
    // `program` names the tool in messages ("vellis_score_server serve");
    // `usage` is what --help prints (ends with a newline).
    Reader(std::string program, std::string usage);

    Reader& flag(const std::string& name, bool& out);
    Reader& text(const std::string& name, std::string& out);
    // A whole number within [least, most], stored as T.
    template <class T>
    Reader& whole(const std::string& name, T& out, long long least, long long most) {
        return value(name, "a whole number from " + std::to_string(least) + " to " + std::to_string(most),
                     [&out, least, most](const std::string& v) {
                         const auto n = wholeNumber(v, least, most);
                         if (n) {
                             out = static_cast<T>(*n);
                         }
                         return n.has_value();
                     });
    }
    // A value `accept` checks and stores; `expected` says what it takes
    // ("text, csv or json") when it refuses one.
    Reader& value(const std::string& name, std::string expected, std::function<bool(const std::string&)> accept);
    // The words that are not options: between `least` and `most` of them.
    Reader& operands(std::vector<std::string>& out, size_t least, size_t most);

    enum class Outcome { Run, Help, Version, Refused };
    // Reads the line without printing: `message` gets the usage (Help), the
    // version line (Version) or the reason (Refused).
    Outcome parse(const std::vector<std::string>& args, std::string& message);

    // Nothing when the tool is to run; otherwise the exit code to end with
    // (0 after printing the usage or the version, 2 after a refused line).
    std::optional<int> read(const std::vector<std::string>& args);

    // Prints "<program>: <reason>" and a pointer to --help; returns 2.
    int refuse(const std::string& reason) const;

    const std::string& program() const { return program_; }

private:
    struct Option {
        std::string name;
        bool takesValue = false;
        std::string expected;
        std::function<bool(const std::string&)> accept;
    };
    const Option* find(std::string_view name) const;

    std::string program_;
    std::string usage_;
    std::vector<Option> options_;
    std::vector<std::string>* operands_ = nullptr;
    size_t leastOperands_ = 0;
    size_t mostOperands_ = 0;
};

// For a tool whose first word is a command: answers --help, --version and
// an unknown option or command given in its place. Nothing when args[0]
// is one of `commands` (the caller runs it); otherwise the exit code.
std::optional<int> readCommand(const std::vector<std::string>& args, const std::string& program,
                               const std::string& usage, const std::vector<std::string>& commands);

// The output of every tool that writes files. A path that cannot be written
// (a file where a folder should be, a folder where a file should be, no
// permission) ends the tool with kExitFailure after one line on standard
// error that names the path and the reason.

// Makes `folder` and its missing parents; false after
// "<program>: cannot make the folder <folder>: <reason>".
bool makeOutputFolder(const std::string& program, const std::string& folder);

// Before the work that makes an output file: false after
// "<program>: cannot write <path>: it is a folder" when a folder stands at
// `path` (anything else is found when the file is written).
bool checkOutputFile(const std::string& program, const std::string& path);

// Writes `bytes` to `path` through a temporary name renamed over it (the
// previous file stays whole when anything fails); false after
// "<program>: cannot write <path> (<the file that failed>: <reason>)".
bool writeOutputFile(const std::string& program, const std::string& path, std::span<const uint8_t> bytes);

}  // namespace cli

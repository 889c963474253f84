/*
 * Reads a tool's argument list into the caller's variables and reports wrong usage and unusable
 * output paths on standard error. Options and operands are registered on a Reader first; each
 * option holds a callback that writes through a reference, so the bound variables must outlive the
 * parse. parse walks the arguments once and calls the callbacks as it goes, and read turns its
 * outcome into output and an exit code. The output helpers return false after their message and
 * leave the exit code to the caller.
 */
#include "tools/cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "platform/os/file_system.h"

namespace cli {

const char* const kVersion = VELLIS_VERSION;

std::optional<long long> wholeNumber(std::string_view text, long long least, long long most) {
    // from_chars takes a minus sign but no plus, so one plus is removed here. "+5" is read as 5,
    // while "+-5" keeps its plus and fails instead of passing as -5.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text: "12x" yields 12 but stops at the x. A number too big
    // for long long arrives as an error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least ||
        value > most) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> realNumber(std::string_view text, double least, double most) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads "inf" and "nan" without an error, and nan compares false with both limits,
    // so the range test alone would let it through.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

Reader::Reader(std::string program, std::string usage) : program_(std::move(program)), usage_(std::move(usage)) {}

Reader& Reader::flag(const std::string& name, bool& out) {
    // The assignment yields true, so it both sets the flag and accepts it. When the option is
    // absent, the caller's initial value stays.
    options_.push_back({name, false, "", [&out](const std::string&) { return out = true; }});
    return *this;
}

Reader& Reader::text(const std::string& name, std::string& out) {
    return value(name, "a value", [&out](const std::string& v) {
        out = v;
        return true;
    });
}

Reader& Reader::value(const std::string& name, std::string expected, std::function<bool(const std::string&)> accept) {
    options_.push_back({name, true, std::move(expected), std::move(accept)});
    return *this;
}

Reader& Reader::operands(std::vector<std::string>& out, size_t least, size_t most) {
    // Until this is called both limits are zero and parse refuses every operand.
    operands_ = &out;
    leastOperands_ = least;
    mostOperands_ = most;
    return *this;
}

// The pointer leads into options_, so registering another option can invalidate it.
const Reader::Option* Reader::find(std::string_view name) const {
    const auto it = std::find_if(options_.begin(), options_.end(), [&](const Option& o) { return o.name == name; });
    return it == options_.end() ? nullptr : &*it;
}

int Reader::refuse(const std::string& reason) const {
    std::cerr << program_ << ": " << reason << "\n"
              << "Try '" << program_ << " --help' for the usage.\n";
    return kExitUsage;
}

Reader::Outcome Reader::parse(const std::vector<std::string>& args, std::string& message) {
    const auto refused = [&message](std::string reason) {
        message = std::move(reason);
        return Outcome::Refused;
    };
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is an operand. "-5" is looked up as an option unless it follows "--" or is
        // taken as an option's value.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Help and version end the walk at once: "--help --bogus" prints the usage, "--bogus
        // --help" is refused.
        if (arg == "--help" || arg == "-h") {
            message = usage_;
            return Outcome::Help;
        }
        if (arg == "--version") {
            // "vellis_score_server serve" is cut to "vellis_score_server"; a name without a space
            // stays whole.
            message = program_.substr(0, program_.find(' ')) + ' ' + kVersion + '\n';
            return Outcome::Version;
        }
        // Only the first equals sign splits, so a value may contain more of them. Without one, the
        // name is the whole argument.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option* option = find(name);
        if (option == nullptr) {
            return refused("unknown option " + name);
        }
        if (!option->takesValue) {
            if (equals != std::string::npos) {
                return refused("option " + name + " takes no value");
            }
            option->accept("");
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken even when it starts with a dash, which lets negative
            // numbers through. Advancing i keeps the loop from reading it again.
            value = args[++i];
        } else {
            return refused("option " + name + " needs " + option->expected);
        }
        if (!option->accept(value)) {
            return refused("option " + name + " takes " + option->expected + ", not '" + value + "'");
        }
    }
    const size_t most = operands_ == nullptr ? 0 : mostOperands_;
    // words[most] is the first surplus word: with a limit of 1, "a b c" names b.
    if (words.size() > most) {
        return refused("unexpected argument '" + words[most] + "'");
    }
    if (words.size() < leastOperands_) {
        return refused("missing argument");
    }
    // Operands are stored only once their count fits, but option callbacks have already run by
    // then, so a refused line can leave some variables changed.
    if (operands_ != nullptr) {
        *operands_ = std::move(words);
    }
    return Outcome::Run;
}

std::optional<int> Reader::read(const std::vector<std::string>& args) {
    std::string message;
    switch (parse(args, message)) {
    case Outcome::Run:
        return std::nullopt;
    case Outcome::Help:
    case Outcome::Version:
        std::cout << message;
        return kExitOk;
    case Outcome::Refused:
        break;
    }
    return refuse(message);
}

std::optional<int> readCommand(const std::vector<std::string>& args, const std::string& program,
                               const std::string& usage, const std::vector<std::string>& commands) {
    // A known command returns before the Reader sees anything, so a --help after it is left to
    // that command.
    if (!args.empty() && std::find(commands.begin(), commands.end(), args[0]) != commands.end()) {
        return std::nullopt;
    }
    Reader reader(program, usage);
    std::vector<std::string> word;
    reader.operands(word, 0, 1);
    // Only the first word is parsed, so whatever follows an unknown command cannot change the
    // message.
    if (const auto code = reader.read(args.empty() ? args : std::vector<std::string>{args[0]})) {
        return code;
    }
    return reader.refuse(args.empty() ? "no command given" : "unknown command '" + args[0] + "'");
}

bool makeOutputFolder(const std::string& program, const std::string& folder) {
    std::error_code ec;
    // create_directories returns false without an error when the folder already exists, hence the
    // second check.
    if (std::filesystem::create_directories(folder, ec) || (!ec && std::filesystem::is_directory(folder, ec))) {
        return true;
    }
    // create_directories reports a file in the folder's place as success
    // on some library versions: the reason then comes from the check.
    const std::string reason = ec ? ec.message() : std::string("a file of that name is in the way");
    std::cerr << program << ": cannot make the folder " << folder << ": " << reason << "\n";
    return false;
}

bool checkOutputFile(const std::string& program, const std::string& path) {
    if (!platform::os::isDirectory(path)) {
        return true;
    }
    std::cerr << program << ": cannot write " << path << ": it is a folder\n";
    return false;
}

bool writeOutputFile(const std::string& program, const std::string& path, std::span<const uint8_t> bytes) {
    if (platform::os::writeFileAtomic(path, bytes)) {
        return true;
    }
    std::cerr << program << ": cannot write " << path << " (" << platform::os::lastWriteError() << ")\n";
    return false;
}

}  // namespace cli

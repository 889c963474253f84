// vellis_m3r: compiles the effect sources of content/bm and prints compiled
// files (tools/m3r_compiler.h).
//
//   vellis_m3r effects <source dir> <out dir>   the ".fx" sources, as "bm" pack entries
//   vellis_m3r assets <source dir> <out dir>    the ".mdl" and ".tex" sources, as
//                                               "texture" pack entries
//   vellis_m3r show <file>                      a compiled file's header and tables

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/file_system.h"
#include "tools/cli/command_line.h"
#include "tools/m3r_compiler.h"

namespace {

// One text serves both the command check and the operand reader below. The leading `std::string`
// makes `+` join strings, so the exit status text ends the message.
const std::string kUsage = std::string("usage: vellis_m3r effects <source dir> <out dir>\n"
                                       "       vellis_m3r assets <source dir> <out dir>\n"
                                       "       vellis_m3r show <file>\n"
                                       "effects compiles the \".fx\" sources as \"bm\" pack entries, assets the\n"
                                       "\".mdl\" and \".tex\" sources as \"texture\" pack entries; show prints a\n"
                                       "compiled file's header and tables.\n") +
                           cli::kExitStatusText;

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A returned code means the run ends here. Going on without one is what lets `args[0]` be read
    // below, so this check must stay ahead of it.
    if (const auto code = cli::readCommand(args, "vellis_m3r", kUsage, {"effects", "assets", "show"})) {
        return *code;
    }
    const std::string& command = args[0];
    std::vector<std::string> operands;
    cli::Reader reader("vellis_m3r " + command, kUsage);
    // Minimum and maximum are equal, so the count is exact: one file for `show`, source and output
    // folder for the other two. The fixed indices into `operands` further down rely on it.
    reader.operands(operands, command == "show" ? 1 : 2, command == "show" ? 1 : 2);
    // The command word itself is skipped, otherwise it would count as an operand.
    if (const auto code = reader.read(std::vector<std::string>(args.begin() + 1, args.end()))) {
        return *code;
    }
    std::string error;
    if (command != "show") {
        // The output folder is prepared before compiling, so a failure here ends the run before
        // any source is compiled.
        if (!cli::makeOutputFolder(reader.program(), operands[1])) {
            return cli::kExitFailure;
        }
        // `show` is excluded by the enclosing test, so whatever is not `effects` here is `assets`.
        const bool ok = command == "effects" ? m3r_tool::compileEffects(operands[0], operands[1], error)
                                             : m3r_tool::compileAssets(operands[0], operands[1], error);
        if (!ok) {
            std::fprintf(stderr, "vellis_m3r: %s\n", error.c_str());
            return cli::kExitFailure;
        }
        return cli::kExitOk;
    }
    const std::string& file = operands[0];
    platform::os::FileError fileError;
    // Reading reports through its own `fileError`, while `error` is left for `describe`; the two
    // failures get different messages.
    const auto bytes = platform::os::readFile(file, platform::os::kDefaultMaxFileBytes, &fileError);
    if (!bytes) {
        std::fprintf(stderr, "vellis_m3r: cannot read %s: %s\n", file.c_str(), fileError.reason.c_str());
        return cli::kExitFailure;
    }
    const std::optional<std::string> text = m3r_tool::describe(*bytes, error);
    if (!text) {
        std::fprintf(stderr, "vellis_m3r: %s: not a valid m3r file: %s\n", file.c_str(), error.c_str());
        return cli::kExitFailure;
    }
    // The text goes out as data, not as a format string, so a percent sign in a name is printed
    // unchanged and no newline is added.
    std::fputs(text->c_str(), stdout);
    return cli::kExitOk;
}

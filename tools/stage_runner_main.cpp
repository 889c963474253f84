// vellis_stage: plays a bullet-pattern document without drawing and writes a
// per-frame trace. See the README ("Headless stage runner") for the options
// and the trace formats.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Src/core/fatal.h"
#include "platform/os/file_system.h"
#include "shared/debug_info.h"
#include "tools/stage_arguments.h"
#include "tools/stage_runner.h"

namespace {

int fail(const std::string& message) {
    std::cerr << "vellis_stage: " << message << '\n';
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    StageArguments arguments;
    std::string error;
    switch (parseStageArguments(std::vector<std::string>(argv + 1, argv + argc), arguments, error)) {
    case StageArgumentsResult::Help:
    case StageArgumentsResult::Version:
        std::cout << error;
        return 0;
    case StageArgumentsResult::Refused:
        return fail(error + "\nTry 'vellis_stage --help' for the usage.");
    case StageArgumentsResult::Run:
        break;
    }
    // Standard output carries the trace alone: what the engine prints while
    // the document runs (script errors, <print> lines, notices) goes to
    // standard error with the tool's own messages.
    std::ostream trace(std::cout.rdbuf());
    std::cout.rdbuf(std::cerr.rdbuf());
    struct RestoreStandardOutput {
        std::streambuf* buffer;
        ~RestoreStandardOutput() { std::cout.rdbuf(buffer); }
    } restoreStandardOutput{trace.rdbuf()};

    StageRunner::Options& options = arguments.options;
    const std::string& file = arguments.file;
    const std::string& folder = arguments.folder;
    const std::string& game = arguments.game;
    const std::string& documentName = arguments.documentName;
    const std::string& label = arguments.label;
    const TraceFormat traceFormat = arguments.format;
    const uint32_t lists = arguments.lists;
    const bool hashOnly = arguments.hashOnly;

    // A content folder is packed into a temporary game folder the way the
    // build packs it; from there on both run as the game reads its packs.
    std::string gameDir = game;
    std::string temporaryGame;
    if (file.empty() && !folder.empty()) {
        std::optional<std::string> made = packFolderAsGame(folder, &error);
        if (!made) {
            return fail(error);
        }
        gameDir = temporaryGame = *made;
    }
    struct RemoveWhenDone {
        std::string folder;
        ~RemoveWhenDone() {
            if (!folder.empty()) {
                std::error_code ec;
                std::filesystem::remove_all(folder, ec);
            }
        }
    } removeWhenDone{temporaryGame};

    std::optional<std::string> text;
    if (!file.empty()) {
        platform::os::FileError fileError;
        const auto bytes = platform::os::readFile(file, platform::os::kDefaultMaxFileBytes, &fileError);
        if (!bytes) {
            return fail("cannot read the document " + file + ": " + fileError.reason);
        }
        text.emplace(bytes->begin(), bytes->end());
    } else if (!gameDir.empty() && !documentName.empty()) {
        text = readPackedDocument(gameDir, documentName, &error);
    }
    if (!text) {
        return fail(error);
    }

    // The document's errors and warnings (with where they are) go to
    // standard error; one the document cannot run with ends the run with the
    // failure code and its reason.
    echoDebugProblemsWithoutLog(true);
    setFatalNoticeHandler([](const std::string& reason) { std::cerr << "vellis_stage: " << reason << '\n'; });
    setFatalReleaseHandler([temporaryGame] {
        if (!temporaryGame.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(temporaryGame, ec);
        }
    });
    StageRunner runner(options);
    // The scripts the game configuration names, as the game loads them.
    std::optional<ScriptSources> scripts = ScriptSources{};
    if (!gameDir.empty()) {
        scripts = readPackedScripts(gameDir, &error);
    }
    if (!scripts) {
        return fail(error);
    }
    // What the document loads later (<loadxtal>) comes from the same packs.
    if (!gameDir.empty() && !runner.useGameFolder(gameDir, &error)) {
        return fail(error);
    }
    if (!scripts->empty()) {
        runner.loadScripts(*scripts);
    }
    const std::string documentShown = file.empty() ? documentName : file;
    if (!runner.loadDocument(*text, &error, documentShown) || !runner.start(label, &error)) {
        return fail(documentShown + ": " + error);
    }
    if (!hashOnly) {
        StageRunner::writeHeader(trace, traceFormat);
    }
    for (int64_t f = 0; f < arguments.frames; ++f) {
        runner.step();
        if (!hashOnly) {
            runner.writeFrame(trace, traceFormat, lists);
        }
    }
    if (hashOnly) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "%016llx\n", static_cast<unsigned long long>(runner.stateHash()));
        trace << hash;
    }
    if (options.collisions) {
        trace << "score " << runner.score() << " items " << runner.tally().itemsCollected << " defeats "
              << runner.tally().defeats << '\n';
    }
    trace.flush();
    return 0;
}

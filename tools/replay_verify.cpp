/*
 * Plays a recorded replay in the real game from a scratch copy and turns the per-step trace the
 * game writes into an exit status. The command entry point checks the replay and the expected
 * trace, fills a GameRun, puts the replay into the scratch user-data folder and starts the run.
 * The run builds the game copy with an edited script pack, starts the game as a child process with
 * its settings in environment variables, and parses the trace file left behind. The helpers share
 * no state but the GameRun and the files under its workDir, so their paths must agree between the
 * writing and the reading side.
 */
#include "tools/replay_verify.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Src/core/archive_packer.h"
#include "Src/sound_input/replay_data.h"
#include "platform/os/child_process.h"
#include "platform/os/file_system.h"
#include "platform/os/program_location.h"
#include "tools/cli/command_line.h"

namespace replay_tool {
namespace fs = std::filesystem;

namespace {

const std::string kUsage =
    std::string("usage: vellis_replay verify FILE [--trace T] [--out O] [--game DIR] [--scripts DIR]\n"
                "                                 [--binary PATH] [--frames N] [--document D]\n"
                "Plays the replay FILE in the game headless and prints its per-step trace, or\n"
                "compares it with the trace T. The game, its folder and the script sources are\n"
                "found beside this program (a build tree or an install prefix) unless given.\n"
                "Exit status: 0 the trace was made (and matches T), 1 it differs or the game\n"
                "failed, 2 wrong usage or an unreadable replay or trace file. The game opens\n"
                "with the document D (default stage1.xml: the demo itself opens at its title).\n");

// The document the played-back game opens with: the demo's first stage (the
// demo itself opens at its title, which plays nothing back).
constexpr const char* kPlaybackDocument = "stage1.xml";

// The game, its folder and the script sources: given, or the first found
// beside this program in a build tree (tools/ beside Src/, game/ and the
// sources two folders up) or an install prefix (bin/ beside share/).
bool findDefault(std::string& path, const std::vector<std::string>& candidates, const std::string& marker,
                 const char* option, std::string& error) {
    // A path the user gave is taken unchecked; the search, and so the marker, matters only for an
    // empty one.
    if (!path.empty()) {
        return true;
    }
    std::vector<std::string> tried;
    if (const auto found = platform::os::findBesideExecutable(candidates, marker, &tried)) {
        // The marker sits inside the folder that was found. For the program the path must name the
        // file itself, so "/Marovin" is added; for "Contents/script" and "init.xml" the folder is
        // already the answer.
        path = *found + (marker == "Marovin" ? "/Marovin" : "");
        return true;
    }
    error = "no " + marker + " beside this program (looked in";
    for (const std::string& folder : tried) {
        error += " " + folder;
    }
    error += "); give " + std::string(option);
    return false;
}

// Frames run beyond the replay's own steps: start-up and the scene switch.
constexpr uint32_t kExtraFrames = 600;

std::optional<std::string> readText(const std::string& path) {
    const auto bytes = platform::os::readFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

// The script pack of the copy: the sources with "replay" in init.xml.
bool packScripts(const GameRun& run, const fs::path& contents, std::string& error) {
    const fs::path staged = fs::path(run.workDir) / "scripts";
    std::error_code ec;
    // Starts from an empty folder, so a script since removed from the sources cannot linger in the
    // pack. The edits below touch this staged copy and leave the sources as they are.
    fs::remove_all(staged, ec);
    fs::create_directories(staged, ec);
    // Takes only the regular files directly in the folder; subfolders are not entered. If the
    // folder cannot be opened, the loop has no rounds and ec carries the reason to the check
    // below.
    for (const auto& entry : fs::directory_iterator(run.scriptDir, ec)) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), staged / entry.path().filename(), ec);
        }
    }
    if (ec) {
        error = "cannot copy the scripts of " + run.scriptDir + ": " + ec.message();
        return false;
    }
    std::optional<std::string> init = readText((staged / "init.xml").string());
    if (!init) {
        error = "no init.xml in " + run.scriptDir;
        return false;
    }
    if (!run.firstDocument.empty()) {
        const std::string open = "<exefile>";
        const size_t from = init->find(open);
        // A missing opening tag passes npos on to `to`, so one check covers both tags. The closing
        // tag is sought from the opening one onwards, so the length computed for the replacement
        // cannot underflow.
        const size_t to = from == std::string::npos ? from : init->find("</exefile>", from);
        if (to == std::string::npos) {
            error = "init.xml of " + run.scriptDir + " has no <exefile>";
            return false;
        }
        // Swaps only the text between the tags. For "<exefile>a.xml</exefile>" at position 0,
        // `from` is 0, the tag has 9 characters and `to` is 14, so 5 characters from position 9
        // are replaced.
        init->replace(from + open.size(), to - from - open.size(), run.firstDocument);
    }
    // A copy, because the run is const and the "replay" key is to join the caller's keys. With
    // neither, init.xml needs no <xbmlconfig> at all.
    std::vector<std::pair<std::string, std::string>> keys = run.configKeys;
    if (run.replaySetting != 0) {
        keys.emplace_back("replay", std::to_string(run.replaySetting));
    }
    if (!keys.empty()) {
        const std::string tag = "<xbmlconfig>";
        const size_t at = init->find(tag);
        if (at == std::string::npos) {
            error = "init.xml of " + run.scriptDir + " has no <xbmlconfig>";
            return false;
        }
        // Builds one line per key, such as <replay>1</replay>, and puts them right behind the
        // opening tag, ahead of the keys already there. Names and values go in verbatim, so they
        // must already be valid as XML text.
        std::string lines;
        for (const auto& [key, value] : keys) {
            lines += "\n    <" + key + ">" + value + "</" + key + ">";
        }
        init->insert(at + tag.size(), lines);
    }
    // The stream is a temporary that closes at the end of this statement, so the text has been
    // flushed before packFolder reads the file.
    std::ofstream(staged / "init.xml", std::ios::binary | std::ios::trunc) << *init;
    const fs::path pack = contents / "script" / "ver1.00";
    fs::create_directories(pack, ec);
    if (FAILED(archive::packFolder(staged.string(), pack.string(), archive::PackMode::Compressed, &error))) {
        return false;
    }
    return true;
}

// Makes a Contents folder of symbolic links to the entries of the real one, with a newly packed
// script folder in place of the game's. An earlier copy in the same workDir is removed first;
// remove_all deletes links themselves and does not follow them, so the real game folder keeps its
// files.
bool makeGameCopy(const GameRun& run, std::string& error) {
    const fs::path contents = fs::path(run.workDir) / "game" / "Contents";
    std::error_code ec;
    fs::remove_all(contents.parent_path(), ec);
    fs::create_directories(contents, ec);
    const fs::path source = fs::path(run.gameDir) / "Contents";
    for (const auto& entry : fs::directory_iterator(source, ec)) {
        // The script folder must not be linked: packScripts writes below that name and would write
        // through the link into the real game folder.
        if (entry.path().filename() != "script") {
            // The target is made absolute because a relative link is resolved from the folder that
            // holds the link, not from the current one.
            fs::create_symlink(fs::absolute(entry.path()), contents / entry.path().filename(), ec);
            // Stops at the first failure, since the next successful call would clear ec and hide
            // it.
            if (ec) {
                break;
            }
        }
    }
    if (ec) {
        error = "cannot copy the game folder " + run.gameDir + ": " + ec.message();
        return false;
    }
    return packScripts(run, contents, error);
}

// The last lines of the game's log in the scratch folder (empty when none).
std::string gameLogTail(const GameRun& run) {
    constexpr size_t kLines = 20;
    const std::optional<std::string> text = readText(userDataFolder(run) + "debug.txt");
    if (!text || text->empty()) {
        return {};
    }
    size_t from = text->size();
    for (size_t lines = 0; from > 0 && lines <= kLines;) {
        --from;
        if ((*text)[from] == '\n' && ++lines > kLines) {
            ++from;
            break;
        }
    }
    return text->substr(from);
}

// Hands the code back so that a caller can report and return in one statement.
int fail(const std::string& message, int code) {
    std::cerr << "vellis_replay: " << message << '\n';
    return code;
}

}  // namespace

bool parseTrace(const std::string& text, std::vector<TraceStep>& out) {
    out.clear();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            continue;
        }
        TraceStep step;
        int used = 0;
        // sscanf leaves %n out of its count, so a full line gives 3, and `used` tells how far it
        // read. For "0 12 00ff" that is 9, the whole line; anything after the hash, even a
        // carriage return, makes the two lengths differ and the line is refused. The entries
        // before a refused line stay in `out`.
        if (std::sscanf(line.c_str(), "%" SCNd32 " %" SCNu32 " %" SCNx64 "%n", &step.stage, &step.step, &step.hash,
                        &used) != 3 ||
            static_cast<size_t>(used) != line.size()) {
            return false;
        }
        out.push_back(step);
    }
    return true;
}

std::string formatTrace(const std::vector<TraceStep>& trace) {
    std::string text;
    // The longest line has 11 + 1 + 10 + 1 + 16 + 1 = 40 characters plus the terminator, so it
    // fits.
    char line[64];
    for (const TraceStep& s : trace) {
        std::snprintf(line, sizeof line, "%" PRId32 " %" PRIu32 " %016" PRIx64 "\n", s.stage, s.step, s.hash);
        text += line;
    }
    return text;
}

std::optional<size_t> firstDifference(const std::vector<TraceStep>& expected, const std::vector<TraceStep>& actual) {
    const size_t common = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < common; ++i) {
        if (!(expected[i] == actual[i])) {
            return i;
        }
    }
    // One trace is the beginning of the other. With 5 expected and 7 actual entries the result is
    // 5, an index that exists only in the longer trace, so callers must check it against both
    // sizes before using it.
    if (expected.size() != actual.size()) {
        return common;
    }
    return std::nullopt;
}

// Must stay below the "data" folder that runGame passes as XDG_DATA_HOME; otherwise the replay
// placed here and the log read from here would not be where the game looks and writes.
std::string userDataFolder(const GameRun& run) {
    return (fs::path(run.workDir) / "data" / "NIVREX" / "UserData").string() + "/";
}

std::string gameOutputFile(const GameRun& run) { return (fs::path(run.workDir) / "game_output.txt").string(); }

namespace {

// Used to clear the old trace, to tell the game where to write and to read the result, so the
// three cannot drift apart.
std::string tracePath(const GameRun& run) { return (fs::path(run.workDir) / "trace.txt").string(); }

}  // namespace

int runGame(const GameRun& run, std::string& error) {
    if (!makeGameCopy(run, error)) {
        return -1;
    }
    const std::string userData = userDataFolder(run);
    platform::os::createDirectories(userData);
    platform::os::touchFile(userData + "nodialog.txt");
    std::error_code ec;
    // Removes the trace of an earlier run in the same workDir; otherwise a game that wrote none
    // would seem to have produced the old one.
    fs::remove(tracePath(run), ec);

    platform::os::ChildProcess child;
    child.program = run.binary;
    child.workingDirectory = (fs::path(run.workDir) / "game").string();
    child.outputFile = gameOutputFile(run);
    child.environment = {{"XDG_DATA_HOME", (fs::path(run.workDir) / "data").string()},
                         {"SDL_VIDEODRIVER", "offscreen"},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"MAROVIN_MANUAL_CLOCK", "1"},
                         {"MAROVIN_FRAMES", std::to_string(run.frames)},
                         {"MAROVIN_HASH_TRACE", tracePath(run)},
                         {"MAROVIN_INPUT", run.keyTimeline},
                         {"MAROVIN_NO_DRAW", run.drawFrames ? "0" : "1"}};
    // The run's own variables replace the defaults of the same name (the
    // audio driver, say).
    for (const auto& variable : run.environment) {
        const std::string& key = variable.first;
        // Removes every entry of that name before adding the new one, so each name occurs once
        // and, when the run lists a name twice, the last value wins.
        std::erase_if(child.environment, [&key](const auto& entry) { return entry.first == key; });
        child.environment.emplace_back(key, variable.second);
    }
    const int code = platform::os::runChildProcess(child);
    if (code != 0) {
        error = "the game ended with code " + std::to_string(code) + " (its log: " + userData + "debug.txt)";
    }
    return code;
}

int runReplayGame(const GameRun& run, std::vector<TraceStep>& trace, std::string& error) {
    trace.clear();
    const int code = runGame(run, error);
    if (code != 0) {
        return code;
    }
    // An exit code of 0 does not prove that a trace exists, so a missing file is a failure of its
    // own.
    const std::optional<std::string> text = readText(tracePath(run));
    if (!text) {
        error = "the game wrote no trace (no stage was played)";
        return -1;
    }
    if (!parseTrace(*text, trace)) {
        error = "the game's trace " + tracePath(run) + " cannot be read";
        return -1;
    }
    return 0;
}

// Everything that can be refused cheaply, such as options, output path, replay, expected trace and
// program paths, is checked before the scratch folder is made and the game started.
int replayToolMain(const std::vector<std::string>& args) {
    if (const auto code = cli::readCommand(args, "vellis_replay", kUsage, {"verify"})) {
        return *code;
    }
    GameRun run;
    // Set before the options are read, so that --document can replace the default document.
    run.replaySetting = 1;
    run.firstDocument = kPlaybackDocument;
    std::vector<std::string> operands;
    std::string expectedPath;
    std::string outPath;
    std::optional<uint32_t> frames;
    cli::Reader reader("vellis_replay verify", kUsage);
    reader.text("--trace", expectedPath)
        .text("--out", outPath)
        .text("--game", run.gameDir)
        .text("--scripts", run.scriptDir)
        .text("--binary", run.binary)
        .text("--document", run.firstDocument)
        .whole("--frames", frames, 1, 100000000)
        .operands(operands, 1, 1);
    if (const auto code = reader.read(std::vector<std::string>(args.begin() + 1, args.end()))) {
        return *code;
    }
    const std::string& file = operands[0];
    // A folder where the trace is to go is refused before the game runs.
    if (!outPath.empty() && !cli::checkOutputFile(reader.program(), outPath)) {
        return cli::kExitFailure;
    }

    // The bytes are kept and later written unchanged into the user-data folder, so the game gets
    // exactly what was checked here.
    const std::optional<std::vector<uint8_t>> bytes = platform::os::readFile(file);
    NewReplayData replay;
    if (!bytes || replay.parse(*bytes, file) != S_OK || replay.stages_.empty()) {
        return fail(file + " is not a readable replay with a recorded stage", 2);
    }
    std::vector<TraceStep> expected;
    if (!expectedPath.empty()) {
        const std::optional<std::string> text = readText(expectedPath);
        if (!text || !parseTrace(*text, expected)) {
            return fail("cannot read the trace " + expectedPath, 2);
        }
    }
    // Every stage's streams must unpack as the playback will unpack them;
    // the steps they record bound the default frame count.
    uint64_t steps = 0;
    for (const auto& [index, stage] : replay.stages_) {
        std::vector<uint8_t> keys;
        std::vector<uint8_t> fps;
        using S = ReplayStageWords;
        // An empty key stream is accepted only when its recorded length is 0 as well, while an
        // empty frame-rate stream is accepted whatever length is recorded.
        const bool keysRead = stage->keyPacked_.empty()
                                  ? stage->word(S::kKeyLength) == 0
                                  : NewReplayData::unpackStream(stage->keyPacked_, stage->word(S::kKeyLength), keys);
        const bool fpsRead = stage->fpsPacked_.empty() ||
                             NewReplayData::unpackStream(stage->fpsPacked_, stage->word(S::kFpsLength), fps);
        if (!keysRead || !fpsRead) {
            return fail(file + ": the recorded " + (keysRead ? "frame-rate" : "key") + " stream of stage " +
                            std::to_string(index + 1) + " does not match its length",
                        2);
        }
        // Two bytes of the unpacked key stream make one step: 12000 bytes add 6000. A stage
        // without a key stream adds nothing.
        steps += keys.size() / 2;
    }
    // With 6000 recorded steps the game gets 6600 frames. A count given with --frames is used as
    // it is, without the extra frames.
    if (!frames) {
        frames = static_cast<uint32_t>(steps + kExtraFrames);
    }
    run.frames = *frames;
    std::string error;
    // The searches run in this order and stop at the first that fails, so the message names that
    // one alone.
    if (!findDefault(run.binary, {".", "../Src"}, "Marovin", "--binary", error) ||
        !findDefault(run.gameDir, {platform::os::installedDataFromPrograms(), "../game"}, "Contents/script", "--game",
                     error) ||
        !findDefault(run.scriptDir,
                     {std::string(platform::os::installedDataFromPrograms()) + "/script-sources/ver1.00",
                      "../../../content/script/ver1.00"},
                     "init.xml", "--scripts", error)) {
        return fail(error, 2);
    }

    run.workDir = platform::os::makeTemporaryDirectory("vellis_replay_");
    if (run.workDir.empty()) {
        return fail("cannot make a scratch folder", 1);
    }
    // The replay can be placed before the run because runGame rebuilds only the "game" folder and
    // leaves the user data in place.
    const std::string userData = userDataFolder(run);
    platform::os::createDirectories(userData + "replay");
    if (!platform::os::writeFileAtomic(userData + "replay/replay1_20000101000000.rpy", *bytes)) {
        return fail("cannot write the replay into the scratch folder " + run.workDir, 1);
    }
    std::vector<TraceStep> trace;
    const int code = runReplayGame(run, trace, error);
    std::error_code ec;
    if (code != 0) {
        // The end of the game's log goes with the reason; the scratch
        // folder goes in any case.
        std::string tail = gameLogTail(run);
        // Deleted only after the tail was read, since the log lies inside this folder.
        fs::remove_all(run.workDir, ec);
        return fail(error + (tail.empty() ? "" : "\nthe end of the game's log:\n" + tail), 1);
    }
    // The trace is in memory by now, so nothing below needs the scratch folder.
    fs::remove_all(run.workDir, ec);
    // Written before the comparison, so the file is there for study when the traces differ.
    if (!outPath.empty()) {
        const std::string text = formatTrace(trace);
        if (!cli::writeOutputFile(reader.program(), outPath,
                                  std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) {
            return cli::kExitFailure;
        }
    }
    if (expectedPath.empty()) {
        std::cout << formatTrace(trace);
        return 0;
    }
    const std::optional<size_t> at = firstDifference(expected, trace);
    if (!at) {
        std::cout << "match: " << trace.size() << " steps\n";
        return 0;
    }
    // Tests the two cases where one trace ended early first. With 1000 expected and 900 played
    // entries that agree so far, the index is 900, which is past the end of `trace`; the last
    // branch may therefore index both.
    if (*at >= trace.size()) {
        std::cout << "differs: the replay ended after " << trace.size() << " steps, the trace has "
                  << expected.size() << "\n";
    } else if (*at >= expected.size()) {
        std::cout << "differs: the replay runs on after the trace's " << expected.size() << " steps\n";
    } else {
        const TraceStep& want = expected[*at];
        const TraceStep& got = trace[*at];
        // The message needs at most 128 characters plus the terminator. It gives stage and step of
        // both sides because entries are paired by position and may belong to different steps.
        char line[160];
        std::snprintf(line, sizeof line,
                      "differs at stage %" PRId32 " step %" PRIu32 ": expected %016" PRIx64 ", got stage %" PRId32
                      " step %" PRIu32 " %016" PRIx64 "\n",
                      want.stage, want.step, want.hash, got.stage, got.step, got.hash);
        std::cout << line;
    }
    return 1;
}

}  // namespace replay_tool

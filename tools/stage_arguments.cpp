/*
 * Turns an argument list into a StageArguments in two stages. The reader first stores the texts
 * and the checked numbers, through callbacks for those that need a range; then the format, the
 * list names and the choice of document are settled from the texts it collected. Options that are
 * not given keep the values `out` came with. The first problem ends the parse with its reason in
 * `error`, and by then `out` may be partly filled, so it is meaningful only after Run.
 */
#include "tools/stage_arguments.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string_view>

#include "tools/cli/command_line.h"

const char* const kStageUsage =
    "usage: vellis_stage (--file DOC.xml | --folder DIR --document NAME | --game DIR --document NAME)\n"
    "                    [--label top] [--frames 600] [--lists bullet,enemy,...]\n"
    "                    [--player X,Y] [--rank N] [--top X,Y]\n"
    "                    [--format text|csv|json] [--hash-only] [--collisions]\n"
    "--collisions runs the collision passes after every update and ends with a\n"
    "line \"score S items I defeats D\".\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage or a document that cannot run.\n";

namespace {

// A coordinate: finite, and still finite as the float the objects keep.
bool parseCoordinate(std::string_view text, float& out) {
    // The bounds are those of float, because casting a larger double to float is undefined: 1e39
    // is a finite double but is refused. `out` is written only on success.
    const double most = std::numeric_limits<float>::max();
    const auto value = cli::realNumber(text, -most, most);
    if (value) {
        out = static_cast<float>(*value);
    }
    return value.has_value();
}

// Splits at the first comma, so "1,2,3" leaves "2,3" as the second coordinate. `a` may already be
// set when `b` is refused.
bool parsePair(std::string_view text, float& a, float& b) {
    const size_t comma = text.find(',');
    return comma != std::string_view::npos && parseCoordinate(text.substr(0, comma), a) &&
           parseCoordinate(text.substr(comma + 1), b);
}

StageArgumentsResult refuse(std::string& error, std::string reason) {
    error = std::move(reason);
    return StageArgumentsResult::Refused;
}

}  // namespace

StageArgumentsResult parseStageArguments(const std::vector<std::string>& args, StageArguments& out,
                                         std::string& error) {
    // The format and the list names are read into locals because they are only words here; they
    // are translated once the reader has accepted the whole line.
    std::string format = "text";
    std::string listNames;
    cli::Reader reader("vellis_stage", kStageUsage);
    reader.flag("--hash-only", out.hashOnly)
        .flag("--collisions", out.options.collisions)
        .text("--file", out.file)
        .text("--folder", out.folder)
        .text("--game", out.game)
        .text("--document", out.documentName)
        .text("--label", out.label)
        .text("--format", format)
        .text("--lists", listNames)
        .value("--frames", "a whole number from 0 to " + std::to_string(kMaxStageFrames),
               [&out](const std::string& v) {
                   // Written as a number ("1e3" too) that is whole.
                   const auto frames = cli::realNumber(v, 0.0, static_cast<double>(kMaxStageFrames));
                   // "1e3" passes as 1,000 and 2.5 is refused. The upper bound of 2^31 is exact as
                   // a double, so the cast loses nothing.
                   if (frames && *frames == std::floor(*frames)) {
                       out.frames = static_cast<int64_t>(*frames);
                       return true;
                   }
                   return false;
               })
        .value("--rank", "a number from -2147483648 to 2147483647 (truncated toward zero)",
               [&out](const std::string& v) {
                   // A double holds both int32 limits exactly, and the range check must come
                   // before the cast, which is undefined outside them. -1.9 becomes -1.
                   const auto rank = cli::realNumber(v, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max());
                   if (rank) {
                       out.options.rank = static_cast<int32_t>(*rank);
                   }
                   return rank.has_value();
               })
        .value("--player", "X,Y (finite numbers)",
               [&out](const std::string& v) {
                   // Parsed into locals so that options.player is set only when both numbers are
                   // good; its mere presence makes the runner create a player.
                   float x = 0;
                   float y = 0;
                   if (!parsePair(v, x, y)) {
                       return false;
                   }
                   out.options.player = std::make_pair(x, y);
                   return true;
               })
        .value("--top", "X,Y (finite numbers)",
               [&out](const std::string& v) { return parsePair(v, out.options.topX, out.options.topY); });
    switch (reader.parse(args, error)) {
    case cli::Reader::Outcome::Help:
        return StageArgumentsResult::Help;
    case cli::Reader::Outcome::Version:
        return StageArgumentsResult::Version;
    case cli::Reader::Outcome::Refused:
        return StageArgumentsResult::Refused;
    case cli::Reader::Outcome::Run:
        break;
    }
    if (format == "text") {
        out.format = TraceFormat::Text;
    } else if (format == "csv") {
        out.format = TraceFormat::Csv;
    } else if (format == "json") {
        out.format = TraceFormat::Json;
    } else {
        return refuse(error, "unknown format " + format + " (text, csv or json)");
    }
    if (!listNames.empty()) {
        // The default mask has all bits set, so it is emptied before the named lists are added.
        // "bullet,enemy" sets bits 4 and 6, which gives 80.
        out.lists = 0;
        std::stringstream names(listNames);
        for (std::string name; std::getline(names, name, ',');) {
            size_t index = 0;
            while (index < kStageTraceCount && name != stageTraceName(index)) {
                ++index;
            }
            // An empty name matches no list, so "bullet,,enemy" is refused, while a comma at the
            // very end adds no further name and passes.
            if (index == kStageTraceCount) {
                return refuse(error, "unknown list " + name);
            }
            out.lists |= 1u << index;
        }
    }
    // --file is enough alone. Otherwise --document is needed together with --folder or --game, and
    // a folder without a document name is refused.
    if (out.file.empty() && (out.documentName.empty() || (out.folder.empty() && out.game.empty()))) {
        return refuse(error, "no document given");
    }
    return StageArgumentsResult::Run;
}

#include "tools/stage_arguments.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string_view>

const char* const kStageUsage =
    "usage: vellis_stage (--file DOC.xml | --folder DIR --document NAME | --game DIR --document NAME)\n"
    "                    [--label top] [--frames 600] [--lists bullet,enemy,...]\n"
    "                    [--player X,Y] [--rank N] [--top X,Y]\n"
    "                    [--format text|csv|json] [--hash-only] [--collisions]\n"
    "--collisions runs the collision passes after every update and ends with a\n"
    "line \"score S items I defeats D\".\n";

namespace {

// A finite number written in full (no trailing text).
bool parseNumber(std::string_view text, double& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// A coordinate: finite, and still finite as the float the objects keep.
bool parseCoordinate(std::string_view text, float& out) {
    double value = 0.0;
    if (!parseNumber(text, value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        return false;
    }
    out = static_cast<float>(value);
    return true;
}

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
    std::string format = "text";
    std::string listNames;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--hash-only") {
            out.hashOnly = true;
            continue;
        }
        if (a == "--collisions") {
            out.options.collisions = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            return StageArgumentsResult::Help;
        }
        if (i + 1 >= args.size()) {
            return refuse(error, "option " + a + " needs a value\n" + kStageUsage);
        }
        const std::string& v = args[++i];
        if (a == "--file") {
            out.file = v;
        } else if (a == "--folder") {
            out.folder = v;
        } else if (a == "--game") {
            out.game = v;
        } else if (a == "--document") {
            out.documentName = v;
        } else if (a == "--label") {
            out.label = v;
        } else if (a == "--format") {
            format = v;
        } else if (a == "--lists") {
            listNames = v;
        } else if (a == "--frames") {
            double frames = 0.0;
            if (!parseNumber(v, frames) || frames < 0 || frames > static_cast<double>(kMaxStageFrames) ||
                frames != std::floor(frames)) {
                return refuse(error, "bad frame count (a whole number from 0 to " +
                                         std::to_string(kMaxStageFrames) + "): " + v);
            }
            out.frames = static_cast<int64_t>(frames);
        } else if (a == "--rank") {
            double rank = 0.0;
            if (!parseNumber(v, rank) || rank < std::numeric_limits<int32_t>::min() ||
                rank > std::numeric_limits<int32_t>::max()) {
                return refuse(error, "bad rank (a number from -2147483648 to 2147483647): " + v);
            }
            out.options.rank = static_cast<int32_t>(rank);
        } else if (a == "--player") {
            float x = 0;
            float y = 0;
            if (!parsePair(v, x, y)) {
                return refuse(error, "bad player position (X,Y, finite numbers): " + v);
            }
            out.options.player = std::make_pair(x, y);
        } else if (a == "--top") {
            if (!parsePair(v, out.options.topX, out.options.topY)) {
                return refuse(error, "bad top position (X,Y, finite numbers): " + v);
            }
        } else {
            return refuse(error, "unknown option " + a + "\n" + kStageUsage);
        }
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
        out.lists = 0;
        std::stringstream names(listNames);
        for (std::string name; std::getline(names, name, ',');) {
            size_t index = 0;
            while (index < kStageTraceCount && name != stageTraceName(index)) {
                ++index;
            }
            if (index == kStageTraceCount) {
                return refuse(error, "unknown list " + name);
            }
            out.lists |= 1u << index;
        }
    }
    if (out.file.empty() && (out.documentName.empty() || (out.folder.empty() && out.game.empty()))) {
        return refuse(error, std::string("no document given\n") + kStageUsage);
    }
    return StageArgumentsResult::Run;
}

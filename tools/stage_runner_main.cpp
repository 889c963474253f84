// vellis_stage: plays a bullet-pattern document without drawing and writes a
// per-frame trace. See the README ("Headless stage runner") for the options
// and the trace formats.

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Src/core/fatal.h"
#include "tools/stage_runner.h"

namespace {

constexpr const char* kUsage =
    "usage: vellis_stage (--file DOC.xml | --folder DIR --document NAME | --game DIR --document NAME)\n"
    "                    [--label top] [--frames 600] [--lists bullet,enemy,...]\n"
    "                    [--player X,Y] [--rank N] [--top X,Y]\n"
    "                    [--format text|csv|json] [--hash-only] [--collisions]\n"
    "--collisions runs the collision passes after every update and ends with a\n"
    "line \"score S items I defeats D\".\n";

bool parseNumber(std::string_view text, double& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

bool parsePair(std::string_view text, float& a, float& b) {
    const size_t comma = text.find(',');
    double x = 0.0;
    double y = 0.0;
    if (comma == std::string_view::npos || !parseNumber(text.substr(0, comma), x) ||
        !parseNumber(text.substr(comma + 1), y)) {
        return false;
    }
    a = static_cast<float>(x);
    b = static_cast<float>(y);
    return true;
}

int fail(const std::string& message) {
    std::cerr << "vellis_stage: " << message << '\n';
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string file, folder, game, documentName, label = "top", format = "text";
    std::string listNames;
    double frames = 600.0;
    double rank = 0.0;
    bool hashOnly = false;
    StageRunner::Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--hash-only") {
            hashOnly = true;
        } else if (a == "--collisions") {
            options.collisions = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (!value(v)) {
            return fail("option " + a + " needs a value\n" + kUsage);
        } else if (a == "--file") {
            file = v;
        } else if (a == "--folder") {
            folder = v;
        } else if (a == "--game") {
            game = v;
        } else if (a == "--document") {
            documentName = v;
        } else if (a == "--label") {
            label = v;
        } else if (a == "--format") {
            format = v;
        } else if (a == "--lists") {
            listNames = v;
        } else if (a == "--frames") {
            if (!parseNumber(v, frames) || frames < 0) {
                return fail("bad frame count: " + v);
            }
        } else if (a == "--rank") {
            if (!parseNumber(v, rank)) {
                return fail("bad rank: " + v);
            }
        } else if (a == "--player") {
            float x = 0, y = 0;
            if (!parsePair(v, x, y)) {
                return fail("bad player position (X,Y): " + v);
            }
            options.player = std::make_pair(x, y);
        } else if (a == "--top") {
            if (!parsePair(v, options.topX, options.topY)) {
                return fail("bad top position (X,Y): " + v);
            }
        } else {
            return fail("unknown option " + a + "\n" + kUsage);
        }
    }
    TraceFormat traceFormat = TraceFormat::Text;
    if (format == "csv") {
        traceFormat = TraceFormat::Csv;
    } else if (format == "json") {
        traceFormat = TraceFormat::Json;
    } else if (format != "text") {
        return fail("unknown format " + format + " (text, csv or json)");
    }
    uint32_t lists = listNames.empty() ? ~0u : 0u;
    std::stringstream names(listNames);
    for (std::string name; std::getline(names, name, ',');) {
        size_t index = 0;
        while (index < kStageListCount && name != kStageListNames[index]) {
            ++index;
        }
        if (index == kStageListCount) {
            return fail("unknown list " + name);
        }
        lists |= 1u << index;
    }

    std::string error;
    std::optional<std::string> text;
    if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return fail("cannot read the document " + file);
        }
        std::stringstream body;
        body << in.rdbuf();
        text = body.str();
    } else if (!folder.empty() && !documentName.empty()) {
        text = readFolderDocument(folder, documentName, &error);
    } else if (!game.empty() && !documentName.empty()) {
        text = readPackedDocument(game, documentName, &error);
    } else {
        return fail(std::string("no document given\n") + kUsage);
    }
    if (!text) {
        return fail(error);
    }

    options.rank = static_cast<int32_t>(rank);
    // A document that names a missing part ends the run with the failure code.
    setFatalReleaseHandler([] { std::cerr << "vellis_stage: the document cannot go on (fatal)\n"; });
    StageRunner runner(options);
    if (!runner.loadDocument(*text, &error, file.empty() ? documentName : file) ||
        !runner.start(label, &error)) {
        return fail(error);
    }
    if (!hashOnly) {
        StageRunner::writeHeader(std::cout, traceFormat);
    }
    const auto count = static_cast<int64_t>(frames);
    for (int64_t f = 0; f < count; ++f) {
        runner.step();
        if (!hashOnly) {
            runner.writeFrame(std::cout, traceFormat, lists);
        }
    }
    if (hashOnly) {
        std::printf("%016llx\n", static_cast<unsigned long long>(runner.stateHash()));
    }
    if (options.collisions) {
        std::printf("score %llu items %lld defeats %lld\n",
                    static_cast<unsigned long long>(runner.score()),
                    static_cast<long long>(runner.tally().itemsCollected),
                    static_cast<long long>(runner.tally().defeats));
    }
    return 0;
}

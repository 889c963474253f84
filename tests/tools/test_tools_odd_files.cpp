// Every tool that reads a file named on its command line, given a folder, a
// FIFO or a file of the wrong content in its place: it neither blocks nor
// aborts, and it ends with a non-zero exit code and a reason that names the
// file. Every tool that writes, given a file where its output folder goes or
// a folder where its output file goes: exit code 1 and a line that names
// the path.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace {

enum class Odd { Folder, Fifo, Invalid };

class ToolOddFileTest : public ::testing::Test {
protected:
    // The odd thing at a fresh path of the scratch folder.
    std::string make(Odd odd, const std::string& name) {
        const std::string path = scratch_.file(name);
        switch (odd) {
            case Odd::Folder: std::filesystem::create_directory(path); break;
            case Odd::Fifo: EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
            case Odd::Invalid: std::ofstream(path, std::ios::binary) << "\x01\x02 not this kind of file\n"; break;
        }
        return path;
    }

    // Runs the command line under a time limit (a hang ends as 137);
    // standard output and error land in `out_`.
    int run(const std::string& command) {
        const test_support::CommandRun r = test_support::runCommand(
            "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout -s KILL 60 " + command, scratch_, true);
        out_ = r.out;
        return r.code;
    }

    test_support::TempDir scratch_;
    std::string out_;
};

}  // namespace

TEST_F(ToolOddFileTest, EveryToolRefusesAFolderAFifoOrAnInvalidFileWithAReason) {
    const struct {
        const char* tool;
        // The command line with %s where the odd file goes.
        std::string arguments;
    } tools[] = {
        {"vellis_m3r show", "'" VELLIS_M3R "' show '%s'"},
        {"vellis_imgdiff", "'" VELLIS_IMGDIFF "' '%s' '%s'"},
        {"vellis_score_server --update-info",
         "'" VELLIS_SCORE_SERVER "' serve --listen 127.0.0.1:0 --db '" + scratch_.file("scores.db") +
             "' --update-info '%s'"},
        {"vellis_fx", "'" VELLIS_FX "' '%s'"},
        {"vellis_stage --file", "'" VELLIS_STAGE "' --file '%s' --frames 1"},
        {"vellis_replay verify", "'" VELLIS_REPLAY "' verify '%s' --out '" + scratch_.file("verify") + "'"},
    };
    const struct {
        Odd odd;
        const char* name;
    } kinds[] = {{Odd::Folder, "folder"}, {Odd::Fifo, "fifo"}, {Odd::Invalid, "invalid"}};
    int n = 0;
    for (const auto& tool : tools) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(tool.tool) + " on a " + kind.name);
            const std::string path = make(kind.odd, std::string(kind.name) + std::to_string(n++));
            std::string command = tool.arguments;
            for (size_t at = command.find("%s"); at != std::string::npos; at = command.find("%s")) {
                command.replace(at, 2, path);
            }
            const int code = run(command);
            EXPECT_NE(code, 0) << out_;
            EXPECT_NE(code, 137) << "hung: " << out_;
            EXPECT_LT(code, 128) << "ended by a signal: " << out_;
            EXPECT_NE(out_.find(path), std::string::npos) << "no file named: " << out_;
        }
    }
}

TEST_F(ToolOddFileTest, EveryToolThatWritesRefusesAPathItCannotWriteAndNamesIt) {
    // A file where a folder goes.
    const std::string file = scratch_.file("afile");
    std::ofstream(file) << "not a folder\n";
    // A folder where a file goes.
    const std::string folder = make(Odd::Folder, "afolder");
    const std::string source = MAROVIN_SOURCE_DIR;
    const struct {
        const char* tool;
        std::string command;
        const std::string& path;
    } cases[] = {
        {"vellis_soundgen generate", "'" VELLIS_SOUNDGEN "' generate '" + file + "'", file},
        {"vellis_soundgen raw", "'" VELLIS_SOUNDGEN "' raw '" + folder + "' '" + file + "'", file},
        {"vellis_fxview --out", "'" VELLIS_FXVIEW "' --game '" MAROVIN_GAME_DIR "' --effect hit_burst --frames 1 --out '" +
                                    file + "'",
         file},
        {"vellis_m3r effects", "'" VELLIS_M3R "' effects '" + source + "/content/bm' '" + file + "'", file},
        {"vellis_texgen", "'" VELLIS_TEXGEN "' '" + file + "'", file},
        {"vellis_meshgen", "'" VELLIS_MESHGEN "' '" + file + "'", file},
        {"vellis_pack pack", "'" VELLIS_PACK "' pack '" + source + "/content/texture' '" + file + "'", file},
        {"vellis_pack extract", "'" VELLIS_PACK "' extract --compressed '" MAROVIN_GAME_DIR "/Contents/texture' demo_checker.bmp '" +
                                    folder + "'",
         folder},
        {"vellis_replay verify --out", "'" VELLIS_REPLAY "' verify '" + source +
                                           "/tests/sound_input/data/demo_stage1.rpy' --out '" + folder + "'",
         folder},
        // Found only when the trace is written, after the game ran.
        {"vellis_replay verify --out below a file", "'" VELLIS_REPLAY "' verify '" + source +
                                                        "/tests/sound_input/data/demo_stage1.rpy' --out '" + file +
                                                        "/trace.txt'",
         file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(run(c.command), 1) << out_;
        EXPECT_NE(out_.find(c.path), std::string::npos) << "no path named: " << out_;
        EXPECT_EQ(out_.find("terminate called"), std::string::npos) << out_;
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
}

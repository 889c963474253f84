// Every vellis_* tool follows the same command-line conventions: --help
// prints the usage on standard output and ends with 0, --version prints the
// name and version, an unknown option is named as unknown and a number that
// is none or out of range is refused, both with exit code 2.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace {

class ToolCommandLineTest : public ::testing::Test {
protected:
    // Runs the command line; its exit code, standard output in `out_` and
    // standard error in `err_`.
    int run(const std::string& command) {
        const test_support::CommandRun r = test_support::runCommand(
            "cd '" + scratch_.path() + "' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout -s KILL 60 " +
                command,
            scratch_);
        out_ = r.out;
        err_ = r.err;
        return r.code;
    }

    test_support::TempDir scratch_;
    std::string out_;
    std::string err_;
};

struct Tool {
    const char* name;
    const char* path;
    // Where the options go: "" or a command word with its operands.
    const char* command;
    // A number option with a value that is no number (nullptr: none).
    const char* badNumber;
};

const Tool kTools[] = {
    {"vellis_pack", VELLIS_PACK, "list packs", nullptr},
    {"vellis_stage", VELLIS_STAGE, "--file doc.xml", "--frames abc"},
    {"vellis_imgdiff", VELLIS_IMGDIFF, "a.png b.png", "--tolerance 1x"},
    {"vellis_texgen", VELLIS_TEXGEN, "out", nullptr},
    {"vellis_meshgen", VELLIS_MESHGEN, "out", nullptr},
    {"vellis_soundgen", VELLIS_SOUNDGEN, "generate out", nullptr},
    {"vellis_replay", VELLIS_REPLAY, "verify demo.rpy", "--frames abc"},
    {"vellis_score_server", VELLIS_SCORE_SERVER, "serve --db scores.db", "--idle-timeout abc"},
    {"vellis_fx", VELLIS_FX, "shader.fx", nullptr},
    {"vellis_m3r", VELLIS_M3R, "show effect.m3r", nullptr},
    {"vellis_fxview", VELLIS_FXVIEW, "--game game --effect e --frames 1 --out out", "--layer abc"},
};

}  // namespace

TEST_F(ToolCommandLineTest, EveryToolAnswersHelpVersionAnUnknownOptionAndABadNumber) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::string program = std::string("'") + tool.path + "' ";
        EXPECT_EQ(run(program + "--help"), 0) << err_;
        EXPECT_EQ(out_.rfind(std::string("usage: ") + tool.name + " ", 0), 0u) << out_;
        EXPECT_NE(out_.find("Exit status: 0"), std::string::npos) << out_;
        EXPECT_EQ(err_, "");

        EXPECT_EQ(run(program + "--version"), 0) << err_;
        EXPECT_EQ(out_, std::string(tool.name) + " " MAROVIN_VERSION "\n");

        EXPECT_EQ(run(program + tool.command + " --frmaes 3"), 2);
        EXPECT_EQ(err_.rfind(tool.name, 0), 0u) << err_;
        EXPECT_NE(err_.find("unknown option --frmaes\n"), std::string::npos) << err_;
        EXPECT_EQ(out_, "");

        // The options of a command also take --help.
        EXPECT_EQ(run(program + tool.command + " --help"), 0) << err_;
        EXPECT_EQ(out_.rfind("usage: ", 0), 0u) << out_;

        if (tool.badNumber != nullptr) {
            EXPECT_EQ(run(program + tool.command + " " + tool.badNumber), 2);
            EXPECT_NE(err_.find("takes a whole number "), std::string::npos) << err_;
            EXPECT_EQ(out_, "");
        }
    }
}

TEST_F(ToolCommandLineTest, NumbersOutOfTheirRangeAndForeignOptionsAreRefused) {
    const std::string server = "'" VELLIS_SCORE_SERVER "' ";
    const struct {
        std::string command;
        const char* reason;
    } cases[] = {
        {server + "serve --db scores.db --max-connections abc", "option --max-connections takes a whole number"},
        {server + "serve --db scores.db --max-connections 0", "option --max-connections takes a whole number"},
        {server + "serve --db scores.db --message-timeout 1.5", "option --message-timeout takes a whole number"},
        {server + "serve --db scores.db --idle-timeout=-1", "option --idle-timeout takes a whole number"},
        {server + "serve --db scores.db --listen 'no such:address'", "bad --listen address"},
        {server + "dump --db scores.db --hostile garbage", "vellis_score_server dump: unknown option --hostile"},
        {server + "migrate --from a.db --to b.db --listen :1", "unknown option --listen"},
        {server + "frobnicate", "unknown command 'frobnicate'"},
        {"'" VELLIS_PACK "' pack --plain --scrambled in out", "one mode"},
        {"'" VELLIS_TEXGEN "' a b", "unexpected argument 'b'"},
        {"'" VELLIS_STAGE "' --file doc.xml --rank 1e20", "option --rank takes a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(run(c.command), 2);
        EXPECT_NE(err_.find(c.reason), std::string::npos) << err_;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch_.file("scores.db")));
}

// A command that only reads a database does not make one where a name is
// mistyped.
TEST_F(ToolCommandLineTest, ReadingANamedDatabaseThatIsNotThereCreatesNothing) {
    const std::string server = "'" VELLIS_SCORE_SERVER "' ";
    EXPECT_EQ(run(server + "dump --db typo.db"), 1);
    EXPECT_NE(err_.find("typo.db: no such database file"), std::string::npos) << err_;
    EXPECT_EQ(run(server + "migrate --from typo.db --to copy.db"), 1);
    EXPECT_FALSE(std::filesystem::exists(scratch_.file("typo.db")));
    EXPECT_FALSE(std::filesystem::exists(scratch_.file("copy.db")));
}

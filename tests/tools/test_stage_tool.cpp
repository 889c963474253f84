// vellis_stage run as a process: the demo's scripted stage from the built
// game and from the content folder, the player trace, an object that follows
// the player, and a document error with where it is.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace {

class StageToolTest : public ::testing::Test {
protected:
    // Runs the tool with the arguments; its exit code, standard output in
    // `out_` and standard error in `err_`.
    int run(const std::string& arguments) {
        const test_support::CommandRun r = test_support::runCommand("'" VELLIS_STAGE "' " + arguments, scratch_);
        out_ = r.out;
        err_ = r.err;
        return r.code;
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = scratch_.file(name);
        std::ofstream(path) << text;
        return path;
    }

    // A content folder whose configuration loads the script `name` (Lua
    // text `lua`) and whose stage.xml waits; the folder of its documents.
    std::string scriptedContent(const std::string& name, const std::string& lua) {
        const std::string content = scratch_.file("content");
        std::filesystem::create_directories(content + "/script/ver1.00");
        std::filesystem::create_directories(content + "/xtal/ver1.00");
        std::ofstream(content + "/script/ver1.00/init.xml") << "<gml><xtalfile>" << name << "</xtalfile></gml>\n";
        std::ofstream(content + "/script/ver1.00/stage.xml")
            << "<exbulletml><action label=\"top\"><wait>1</wait></action></exbulletml>\n";
        std::ofstream(content + "/xtal/ver1.00/" + name) << lua;
        return content + "/script/ver1.00";
    }

    test_support::TempDir scratch_;
    std::string out_;
    std::string err_;
};

// stage_lua.xml loads its script (<loadxtal>) and creates the player from
// Lua: both ways of reading the demo run it, to the same state.
TEST_F(StageToolTest, ADocumentThatLoadsScriptsRunsFromTheGameAndFromTheContentFolder) {
    const std::string args = " --document stage_lua.xml --frames 120 --hash-only";
    ASSERT_EQ(run("--game '" MAROVIN_GAME_DIR "'" + args), 0) << err_;
    const std::string fromGame = out_;
    // The demo's own document reads without a warning.
    EXPECT_EQ(err_, "");
    ASSERT_EQ(run("--folder '" MAROVIN_SOURCE_DIR "/content/script/ver1.00'" + args), 0) << err_;
    EXPECT_EQ(out_, fromGame);
    EXPECT_EQ(fromGame.size(), 17u) << fromGame;  // one hash and its line end

    ASSERT_EQ(run("--game '" MAROVIN_GAME_DIR "' --document stage_lua.xml --frames 2 --lists player --format csv"),
              0)
        << err_;
    EXPECT_NE(out_.find("2,count,player,,,,,,1,\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("2,object,player,"), std::string::npos) << out_;
}

// With a still player, an object following it stays where it is.
TEST_F(StageToolTest, AnObjectFollowingAStillPlayerStays) {
    const std::string doc = write("follow.xml",
                                  "<exbulletml><action label=\"top\"><definedaction type=\"synctoplayerx\"/>"
                                  "<definedaction type=\"synctoplayery\"/><wait>100</wait></action></exbulletml>");
    ASSERT_EQ(run("--file '" + doc + "' --player 512,500 --top 320,100 --frames 4 --lists plainobject,player"), 0)
        << err_;
    EXPECT_NE(out_.find("frame 4 hash"), std::string::npos) << out_;
    const size_t last = out_.rfind("frame 4");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(out_.find(" pos 320 100 ", last), std::string::npos) << out_;
    EXPECT_NE(out_.find(" pos 512 500 ", last), std::string::npos) << out_;
}

// The object areas are the game's: an enemy whose image puts it above the
// screen leaves at once (as in the game, where the image is attached), one
// without an image stays.
TEST_F(StageToolTest, AnEnemyWithAnImageMadeJustAboveTheScreenLeavesAtOnce) {
    const std::string doc = write("above.xml",
                                  "<exbulletml><action label=\"top\">"
                                  "<create><cx>512</cx><cy>-20</cy><enemyref label=\"imaged\"/></create>"
                                  "<create><cx>300</cx><cy>-20</cy><enemyref label=\"plain\"/></create>"
                                  "<wait>1000</wait></action>"
                                  "<enemy label=\"imaged\"><action><img><file type=\"bmp\">enemy</file>"
                                  "<width>32</width><height>32</height></img><wait>1000</wait></action></enemy>"
                                  "<enemy label=\"plain\"><action><wait>1000</wait></action></enemy></exbulletml>");
    ASSERT_EQ(run("--file '" + doc + "' --frames 3 --lists enemy --format csv"), 0) << err_;
    EXPECT_NE(out_.find("1,count,enemy,,,,,,1,\n"), std::string::npos) << out_;
    EXPECT_EQ(out_.find(",object,enemy,1,"), std::string::npos) << out_;
    EXPECT_NE(out_.find("3,count,enemy,,,,,,1,\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("3,object,enemy,2,300,-20,"), std::string::npos) << out_;
}

// A document the runner cannot go on with: the reason names the document,
// the line and the column.
TEST_F(StageToolTest, ADocumentErrorIsPrintedWithWhereItIs) {
    const std::string doc = write("broken.xml", "<exbulletml>\n<action label=\"top\">\n  <wait>1+*</wait>\n"
                                                "</action>\n</exbulletml>\n");
    EXPECT_EQ(run("--file '" + doc + "' --frames 1"), 1);
    EXPECT_NE(err_.find("vellis_stage: 不正な式が見つかりました 1+*: 2 文字目から先を式として読めません (" + doc +
                        ", line 3, column 9)\n"),
              std::string::npos)
        << err_;
    EXPECT_EQ(err_.find("(fatal)"), std::string::npos) << err_;
}

// A script that <loadxtal> names and the pack lacks is named as written;
// a <loadxtal> without its <file> says so, with where it is.
TEST_F(StageToolTest, AScriptThatCannotBeLoadedIsNamedAsWritten) {
    const struct {
        const char* body;
        const char* line;
    } cases[] = {
        {"<loadxtal><file>nosuch.lua</file></loadxtal>", "vellis_stage: nosuch.lua が見つかりません\n"},
        {"<loadxtal>nosuch.lua</loadxtal>",
         "vellis_stage: <loadxtal> に読み込むスクリプトの名前 (<file>) がありません (DOC, line 2, column 35)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string doc =
            write("load.xml", std::string("<exbulletml>\n<action label=\"top\"><wait>1</wait>") + c.body +
                                  "</action>\n</exbulletml>\n");
        EXPECT_EQ(run("--game '" MAROVIN_GAME_DIR "' --file '" + doc + "' --frames 3 --hash-only"), 1);
        std::string line = c.line;
        if (const size_t at = line.find("DOC"); at != std::string::npos) {
            line.replace(at, 3, doc);
        }
        EXPECT_NE(err_.find(line), std::string::npos) << err_;
    }
}

// Documents nested far deeper than a walk over their tree could go (a
// megabyte of nested repeats, 100,000 nested actions): the reader refuses
// them at the first element past its limit, with where it is, and the
// runner ends with its code for a document it cannot read instead of a
// crash.
TEST_F(StageToolTest, ADocumentNestedTooDeepIsRefusedWithWhereItIs) {
    struct Case {
        const char* name;
        const char* open;
        const char* close;
        int levels;
        const char* refused;  // the element past the limit, and its column
        size_t column;
    };
    // <exbulletml> and the top action first: element 257 is the 128th
    // repeat (after 127 of 32 characters) or the 255th nested action.
    const Case cases[] = {
        {"repeats", "<repeat><times>1</times><action>", "</action></repeat>", 30000, "repeat",
         1 + 127 * 32},
        {"actions", "<action>", "</action>", 100000, "action", 1 + 254 * 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "<exbulletml>\n<action label=\"top\">\n";
        for (int i = 0; i < c.levels; ++i) {
            text += c.open;
        }
        text += "<wait>1</wait>";
        for (int i = 0; i < c.levels; ++i) {
            text += c.close;
        }
        text += "</action>\n</exbulletml>\n";
        const std::string doc = write(std::string(c.name) + ".xml", text);
        EXPECT_EQ(run("--file '" + doc + "' --frames 1"), 2);
        EXPECT_NE(err_.find("vellis_stage: " + doc + ": the document could not be read: XML document " +
                            doc + ": <" + c.refused +
                            "> nests deeper than the limit of 256 elements at line 3, column " +
                            std::to_string(c.column)),
                  std::string::npos)
            << err_;
    }
}

// What stops a document for a frame, and a script that does not compile,
// are told on standard error with where they are (they went to a log the
// tool does not keep).
TEST_F(StageToolTest, BudgetStopsTheObjectCapAndScriptErrorsArePrinted) {
    const std::string spin = write(
        "spin.xml", "<exbulletml>\n<action label=\"top\">\n  <repeat><times>1000000000</times>"
                    "<action><global name=\"n\">$__n+1</global></action></repeat>\n</action>\n"
                    "</exbulletml>\n");
    ASSERT_EQ(run("--file '" + spin + "' --frames 1 --hash-only"), 0) << err_;
    EXPECT_NE(err_.find("pattern runtime: command budget spent, stopped for the frame: document " +
                        spin + " label \"top\" (" + spin + ", line 3, column "),
              std::string::npos)
        << err_;

    const std::string copies = write(
        "copies.xml",
        "<exbulletml>\n<action label=\"top\"><fire><bulletref label=\"b\"/></fire></action>\n"
        "<bullet label=\"b\"><speed>0</speed><action><fire><bulletref label=\"b\"/></fire>\n"
        "<fire><bulletref label=\"b\"/></fire></action></bullet>\n</exbulletml>\n");
    ASSERT_EQ(run("--file '" + copies + "' --frames 3 --hash-only"), 0) << err_;
    EXPECT_NE(err_.find("holds its most live objects (131072), creation refused and stopped for "
                        "the frame: document " +
                        copies + " label \"b\" (" + copies + ", line "),
              std::string::npos)
        << err_;

    // A content folder whose configuration names a script with a syntax
    // error on line 11.
    const std::string documents = scriptedContent("mine.lua", std::string(10, '\n') + "print(1 nil)\n");
    run("--folder '" + documents + "' --document stage.xml --frames 2 --hash-only");
    EXPECT_NE(err_.find("mine.lua のコンパイルに失敗しました mine.lua:11: ')' expected near 'nil'\n"),
              std::string::npos)
        << err_;
}

// The JSON trace is JSON as a real parser reads it (python3's, with NaN and
// Infinity refused): a value that is not finite is written as null.
TEST_F(StageToolTest, TheJsonTraceIsValidJsonAlsoForValuesThatAreNotFinite) {
    const std::string doc = write("nan.xml",
                                  "<exbulletml><action label=\"top\"><fire><direction type=\"absolute\">0/0"
                                  "</direction><speed>0/0</speed><bullet/></fire><wait>10</wait></action>"
                                  "</exbulletml>");
    ASSERT_EQ(run("--file '" + doc + "' --frames 2 --format json --top 300,300"), 0) << err_;
    EXPECT_NE(out_.find("\"x\":null"), std::string::npos) << out_;
    const std::string trace = write("trace.json", out_);
    const std::string check =
        "python3 -c 'import json, sys\n"
        "def refuse(name): raise ValueError(name)\n"
        "lines = [json.loads(l, parse_constant=refuse) for l in open(sys.argv[1])]\n"
        "assert [l[\"frame\"] for l in lines] == [1, 2]\n"
        "assert any(o[\"speed\"] is None for o in lines[1][\"objects\"])' '" +
        trace + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << out_;
}

// Standard output carries the trace alone: a script error (with its stack
// traceback) and what the document prints go to standard error, so that the
// JSON trace stays one JSON value a line and the CSV trace rows of fields.
TEST_F(StageToolTest, TheTraceAloneGoesToStandardOutput) {
    const std::string documents = scriptedContent("broken.lua", "local function f() error(\"boom\") end\nf()\n");
    ASSERT_EQ(run("--folder '" + documents + "' --document stage.xml --frames 2 --format json"), 0) << err_;
    EXPECT_NE(err_.find("boom"), std::string::npos) << err_;
    const std::string trace = write("trace.json", out_);
    const std::string check = "python3 -c 'import json, sys\n"
                              "lines = [json.loads(l) for l in open(sys.argv[1])]\n"
                              "assert [l[\"frame\"] for l in lines] == [1, 2]' '" +
                              trace + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << out_;

    // The demo's result scene prints values as it runs.
    ASSERT_EQ(run("--game '" MAROVIN_GAME_DIR "' --document result.xml --frames 30 --format csv"), 0) << err_;
    std::istringstream rows(out_);
    int count = 0;
    for (std::string row; std::getline(rows, row); ++count) {
        EXPECT_NE(row.find(','), std::string::npos) << "not a CSV row: \"" << row << "\"";
    }
    EXPECT_GT(count, 30);
}

}  // namespace

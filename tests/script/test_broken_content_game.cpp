// A content file the game cannot go on with, in the real game: the game ends
// with the failure code, and the player sees why (the message box, here
// printed through MAROVIN_ANSWERS, and standard error) with the file and the
// reason, not only the log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/demo_game_run.h"
#include "tests/support/temp_dir.h"
#include "tools/replay_verify.h"

TEST(BrokenContentGame, ABrokenDocumentEndsTheGameWithItsReasonShownAndOnStandardError) {
    test_support::TempDir work;
    // The demo's documents and one more whose end tag closes the wrong element.
    const std::filesystem::path scripts = std::filesystem::path(work.path()) / "sources";
    std::filesystem::create_directories(scripts);
    for (const auto& entry : std::filesystem::directory_iterator(MAROVIN_DEMO_SCRIPT_DIR)) {
        std::filesystem::copy_file(entry.path(), scripts / entry.path().filename());
    }
    std::ofstream(scripts / "broken.xml") << "<exbulletml>\n<action label=\"top\">\n  <wait>30</fire>\n</action>\n"
                                              "</exbulletml>\n";
    replay_tool::GameRun run = demoGameRun(work, 0, "", 120);
    run.scriptDir = scripts.string();
    run.firstDocument = "broken.xml";
    run.environment.emplace_back("MAROVIN_ANSWERS", "ok");
    std::string error;
    EXPECT_EQ(replay_tool::runGame(run, error), 1) << error;

    const std::string reason =
        "XML document broken.xml: end tag </fire> where </wait> was expected at line 3, column 11";
    std::ifstream in(replay_tool::gameOutputFile(run));
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(output.find("Marovin: " + reason + "\n"), std::string::npos) << output;
    // The reason alone: no internal failure line of the reader before it.
    EXPECT_EQ(output.find("FAILED"), std::string::npos) << output;
    EXPECT_NE(output.find("[dialog] エラー | " + reason + "\n"), std::string::npos) << output;
}

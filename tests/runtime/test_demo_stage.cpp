// The demo stage of the content folder, packed the way the build packs it and
// played for a minute of game time: the final state hash is pinned, so any
// change in how patterns run, fire or move shows here (and the debug and
// release builds must agree).

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/runtime/stage_fixture.h"

TEST_F(StageTest, DemoStagePlaysToItsPinnedHash) {
    ASSERT_NO_FATAL_FAILURE(loadDemoStage());
    std::string error;
    ASSERT_TRUE(runner_->start("top", &error)) << error;
    int most = 0;
    for (int f = 0; f < 3600; ++f) {
        step();
        most = std::max(most, manager().bulletmgr_->count());
    }
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(runner_->stateHash()));
    EXPECT_STREQ(hash, "ce73532621a5dd57");
    EXPECT_GT(most, 200);
    EXPECT_EQ(manager().enemymgr_->count(), 1);  // the boss stays
}

TEST_F(StageTest, MissingDocumentAndLabelGiveClearErrors) {
    std::string error;
    EXPECT_FALSE(readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "nothing.xml", &error).has_value());
    EXPECT_NE(error.find("nothing.xml"), std::string::npos);
    runner_ = std::make_unique<StageRunner>(StageRunner::Options{});
    ASSERT_TRUE(runner_->loadDocument("<exbulletml><action label=\"a\"/></exbulletml>", &error));
    EXPECT_FALSE(runner_->start("top", &error));
    EXPECT_NE(error.find("\"top\""), std::string::npos) << error;
}

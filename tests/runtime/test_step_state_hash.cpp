// The state hash of a logic step: the object hash, the score and the game
// and global variables enter it; variables that read 0 and the tables'
// order do not.

#include "Src/runtime/step_state_hash.h"

#include <gtest/gtest.h>

#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "tests/runtime/game_state_fixture.h"

namespace {

class StepStateHashTest : public GameStateTest {
protected:
    void SetUp() override {
        GameStateTest::SetUp();
        startUp();
    }
    uint64_t hash(uint64_t objects = 7) const { return stepStateHash(objects, gameInfo, gameInfo2); }
};

TEST_F(StepStateHashTest, EveryPartOfTheStateChangesIt) {
    const uint64_t before = hash();
    struct Case {
        const char* what;
        void (*change)();
    };
    const Case cases[] = {
        {"game variable", [] { gameInfo->setVar("tension", 2.0); }},
        {"global variable", [] { gameInfo->setGlobalVar("stagephase", 1.0); }},
        {"score", [] { gameInfo2->score_ = UInt128(0, 0, 1, 0); }},
        {"a variable's value bits", [] { gameInfo->setVar("tension", 2.0000000001); }},
    };
    uint64_t last = before;
    for (const Case& c : cases) {
        c.change();
        const uint64_t now = hash();
        EXPECT_NE(now, last) << c.what;
        last = now;
    }
    EXPECT_NE(hash(8), hash(7));
    // A game variable and a global variable of one name are told apart.
    gameInfo->setVar("tension", 0.0);
    gameInfo->setGlobalVar("stagephase", 0.0);
    const uint64_t cleared = hash();
    gameInfo->setVar("same", 1.0);
    const uint64_t asGame = hash();
    gameInfo->setVar("same", 0.0);
    gameInfo->setGlobalVar("same", 1.0);
    EXPECT_NE(hash(), asGame);
    EXPECT_NE(asGame, cleared);
}

TEST_F(StepStateHashTest, VariablesThatReadZeroAndInsertionOrderDoNotCount) {
    gameInfo->setVar("a", 1.0);
    gameInfo->setVar("b", 2.0);
    const uint64_t first = hash();
    // Reading a variable enters it with 0.
    gameInfo->getVar("never_set");
    gameInfo->getGlobalVar("never_set_either");
    EXPECT_EQ(hash(), first);

    // Many more entries rehash the table: another iteration order.
    for (int i = 0; i < 500; ++i) {
        gameInfo->setVar("filler" + std::to_string(i), 0.0);
    }
    EXPECT_EQ(hash(), first);
    EXPECT_EQ(stepStateHash(7, nullptr, nullptr), stepStateHash(7, nullptr, nullptr));
    EXPECT_NE(stepStateHash(7, nullptr, nullptr), first);
}

}  // namespace

// Documents that loop without yielding, nest references without end or
// create copies of themselves: every frame ends, the runtime stops where its
// budget runs out and says so once, and a reference cycle is refused when
// the document is read.

#include <gtest/gtest.h>

#include <string>

#include "Src/core/fatal.h"
#include "Src/objects/laser_object.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// Lowers the budgets for one test (the defaults would make the loops
// below slow, not different) and puts the defaults back.
class BudgetTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        setRuntimeBudgets({.commandBudget = 5000, .creationBudget = 300});
    }
    void TearDown() override {
        setRuntimeBudgets(kDefaultRuntimeBudgets);
        StageTest::TearDown();
    }

    int budgetLines() const {
        const std::string log = logText();
        int lines = 0;
        for (size_t at = log.find("budget spent"); at != std::string::npos;
             at = log.find("budget spent", at + 1)) {
            ++lines;
        }
        return lines;
    }
};

constexpr const char* kCountingRepeat = R"(<action label="top">
    <repeat><times>%s</times><action label="body">
      <global name="passes">$__passes+1</global>
    </action></repeat>
    <global name="done">1</global>
  </action>)";

std::string withCount(const char* times) {
    std::string text = kCountingRepeat;
    text.replace(text.find("%s"), 2, times);
    return text;
}

}  // namespace

TEST_F(BudgetTest, EveryNegativeCountRepeatsForEverWithinTheCommandBudget) {
    // A repeat's times and an action's repeatcount alike: any count below 0
    // repeats endlessly; each frame ends at the command budget and the loop
    // goes on where it stopped.
    const std::string counted = R"(<action label="top">
        <action label="body"><repeatcount>-2</repeatcount>
          <global name="passes">$__passes+1</global>
        </action>
        <global name="done">1</global>
      </action>)";
    for (const std::string& text : {withCount("-2"), withCount("-5"), withCount("-1000000000"),
                                    withCount("-1/0"), counted}) {
        SCOPED_TRACE(text);
        load(text);
        gameInfo->setGlobalVar("passes", 0.0);
        gameInfo->setGlobalVar("done", 0.0);
        step();
        const double first = global("passes");
        EXPECT_GT(first, 1000.0);
        EXPECT_LT(first, 5000.0);
        step(2);
        EXPECT_GT(global("passes"), 2.5 * first);
        EXPECT_EQ(global("done"), 0.0);
        runner_.reset();
    }
}

TEST_F(BudgetTest, HugeCountsStopForTheFrameAtTheCommandBudget) {
    // 1e9, 2^31 (saturates to the largest count) and 1/0 (infinite, the
    // same): each frame runs at most the budget and ends; the loop goes on
    // where it stopped in the next frame.
    for (const char* times : {"1000000000", "2147483648", "1/0"}) {
        SCOPED_TRACE(times);
        load(withCount(times));
        gameInfo->setGlobalVar("passes", 0.0);
        gameInfo->setGlobalVar("done", 0.0);
        step();
        const double first = global("passes");
        EXPECT_GT(first, 1000.0);
        EXPECT_LT(first, 5000.0);
        step(2);
        EXPECT_GT(global("passes"), 2.5 * first);
        EXPECT_LE(global("passes"), 3.0 * first + 1.0);
        EXPECT_EQ(global("done"), 0.0);
        runner_.reset();
    }
    // One line per runtime (three runs, three runtimes), naming the
    // document and the label being run.
    EXPECT_EQ(budgetLines(), 3);
    EXPECT_NE(logText().find("command budget spent, stopped for the frame: document stage "
                             "label \"body\""),
              std::string::npos)
        << logText();
}

TEST_F(BudgetTest, WorkInsideTheBudgetIsUntouched) {
    load(withCount("1000"));
    gameInfo->setGlobalVar("passes", 0.0);
    step();
    EXPECT_EQ(global("passes"), 1000.0);
    EXPECT_EQ(global("done"), 1.0);
    EXPECT_EQ(budgetLines(), 0);
}

TEST_F(BudgetTest, ObjectThatCreatesCopiesOfItselfStopsAtTheCreationBudget) {
    // Each new bullet fires a copy of itself in its first run, which the
    // update pass reaches in the same frame.
    load(R"(<action label="top"><fire><bulletref label="b"/></fire></action>
            <bullet label="b"><speed>0</speed><action>
              <fire><bulletref label="b"/></fire>
            </action></bullet>)");
    step();
    EXPECT_EQ(bullets().size(), 300u);
    // The copy that was refused fires in the next step, where the chain
    // goes on up to that step's budget: the work of each step stays bounded.
    step(3);
    EXPECT_EQ(bullets().size(), 1200u);
    // One line a step, each from the runtime stopped in it.
    EXPECT_EQ(budgetLines(), 4);
    EXPECT_NE(logText().find("object-creation budget spent"), std::string::npos);
}

TEST_F(BudgetTest, CreationBudgetOpensAgainEachFrameAndLosesNoCommand) {
    // A volley of 1000 against a budget of 300 a step: the command refused
    // in a step runs again in the next, so every bullet of the volley is
    // fired, whatever program the bullet carries.
    struct Case {
        const char* name;
        const char* bullet;
    };
    const Case cases[] = {
        {"bullet without a program", "<fire><speed>0</speed><bullet/></fire>"},
        {"bullet with a program",
         "<fire><speed>0</speed><bullet><action><wait>1000</wait></action></bullet></fire>"},
        {"bullet by reference", "<fire><speed>0</speed><bulletref label=\"b\"/></fire>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string(R"(<action label="top"><repeat><times>1000</times><action>)") + c.bullet +
             R"(</action></repeat><global name="done">1</global></action>
                <bullet label="b"><action><wait>1000</wait></action></bullet>)");
        gameInfo->setGlobalVar("done", 0.0);
        step();
        EXPECT_EQ(bullets().size(), 300u);
        step();
        EXPECT_EQ(bullets().size(), 600u);
        step(2);
        EXPECT_EQ(bullets().size(), 1000u);
        EXPECT_EQ(global("done"), 1.0);
        step(2);
        EXPECT_EQ(bullets().size(), 1000u);
        runner_.reset();
    }
}

// A list holds at most its cap of live objects: creation past it is refused,
// the creating program stops for the frame (so a refused endless loop costs
// one command a frame, not the command budget) and each document writes one
// line a frame.
class LiveObjectCapTest : public BudgetTest {
protected:
    void SetUp() override {
        BudgetTest::SetUp();
        setMaxLiveObjects(50);
    }
    void TearDown() override {
        setMaxLiveObjects(kDefaultMaxLiveObjects);
        BudgetTest::TearDown();
    }

    int fullLines() const {
        const std::string log = logText();
        int lines = 0;
        for (size_t at = log.find("holds its most live objects"); at != std::string::npos;
             at = log.find("holds its most live objects", at + 1)) {
            ++lines;
        }
        return lines;
    }
};

TEST_F(LiveObjectCapTest, EndlessFiringStopsAtTheCapAndTriesOnceAFrame) {
    load(R"(<action label="top"><repeat><times>1000000000</times><action label="spray">
              <global name="tries">$__tries+1</global>
              <fire><speed>0</speed><bullet/></fire></action></repeat></action>)");
    gameInfo->setGlobalVar("tries", 0.0);
    step();
    EXPECT_EQ(bullets().size(), 50u);
    // 50 fired, the 51st refused: the program stopped at it.
    EXPECT_EQ(global("tries"), 51.0);
    // Each frame the refused command alone is tried again (the command
    // before it in the pass does not run again).
    step(3);
    EXPECT_EQ(bullets().size(), 50u);
    EXPECT_EQ(global("tries"), 51.0);
    EXPECT_EQ(fullLines(), 4);
    EXPECT_NE(logText().find("object list bulletmgr_ holds its most live objects (50), creation "
                             "refused and stopped for the frame: document stage label \"spray\""),
              std::string::npos)
        << logText();
    // Room again (the bullets vanish): creation goes on.
    for (BulletObject* bullet : bullets()) {
        bullet->setVanish(1);
    }
    step(2);
    EXPECT_EQ(bullets().size(), 50u);
    EXPECT_GT(global("tries"), 100.0);
}

TEST_F(LiveObjectCapTest, VolleyHeldAtTheCapGoesOnWhenThereIsRoom) {
    // 120 bullets against a cap of 50: the refused command waits for room
    // and the volley ends with all 120 fired.
    load(R"(<action label="top"><repeat><times>120</times><action>
              <fire><speed>0</speed><bullet/></fire></action></repeat>
              <global name="done">1</global></action>)");
    gameInfo->setGlobalVar("done", 0.0);
    step();
    EXPECT_EQ(bullets().size(), 50u);
    // Vanished bullets leave their list at the end of the next step, whose
    // program still finds it full; the step after fires again.
    const size_t expected[] = {50, 20};
    for (size_t live : expected) {
        for (BulletObject* bullet : bullets()) {
            bullet->setVanish(1);
        }
        step();
        EXPECT_EQ(global("done"), 0.0);
        step();
        EXPECT_EQ(bullets().size(), live);
    }
    EXPECT_EQ(global("done"), 1.0);
}

TEST_F(LiveObjectCapTest, BulletsThatFireTwoCopiesOfThemselvesStopAtTheCap) {
    load(R"(<action label="top"><fire><bulletref label="b"/></fire></action>
            <bullet label="b"><speed>0</speed><action>
              <fire><bulletref label="b"/></fire><fire><bulletref label="b"/></fire>
              <wait>1</wait></action></bullet>)");
    step(20);
    EXPECT_EQ(bullets().size(), 50u);
    // One line a frame for the one document, however many programs were
    // refused in it.
    const int lines = fullLines();
    EXPECT_GE(lines, 1);
    step();
    EXPECT_LE(fullLines(), lines + 1);
}

TEST_F(StageTest, DefaultBudgetsFireAHundredThousandBulletsInOneFrame) {
    load(R"(<action label="top"><repeat><times>100000</times><action>
              <fire><direction type="sequence">3.6</direction><speed>2</speed><bullet/></fire>
            </action></repeat><global name="done">1</global></action>)");
    step();
    EXPECT_EQ(bullets().size(), 100000u);
    EXPECT_EQ(global("done"), 1.0);
    EXPECT_EQ(logText().find("budget spent"), std::string::npos);
}

TEST_F(StageTest, ReferenceCycleWithoutAWaitIsAnInvalidDocument) {
    const char* cycles[] = {
        R"(<action label="top"><actionref label="b"/></action>
           <action label="b"><actionref label="top"/></action>)",
        R"(<action label="top"><actionref label="top"/></action>)",
        // A wait inside does not make an endless nesting finite.
        R"(<action label="top"><wait>1</wait><fireref label="f"/></action>
           <fire label="f"><bullet/><actionref label="top"/></fire>)",
    };
    for (const char* body : cycles) {
        SCOPED_TRACE(body);
        EXPECT_EXIT(load(body), ::testing::ExitedWithCode(kFatalExitCode), "");
    }
}

TEST_F(StageTest, ReferencesNestUpToTheLimit) {
    // A chain of n actionrefs, each to the next action.
    auto chain = [](int n) {
        std::string text = "<action label=\"top\"><actionref label=\"a1\"/></action>";
        for (int i = 1; i < n; ++i) {
            text += "<action label=\"a" + std::to_string(i) + "\"><actionref label=\"a" +
                    std::to_string(i + 1) + "\"/></action>";
        }
        text += "<action label=\"a" + std::to_string(n) +
                "\"><global name=\"deep\">1</global></action>";
        return text;
    };
    const int limit = BulletML_Node_Manager::kMaxReferenceDepth;
    load(chain(limit));
    step();
    EXPECT_EQ(global("deep"), 1.0);
    runner_.reset();
    EXPECT_EXIT(load(chain(limit + 1)), ::testing::ExitedWithCode(kFatalExitCode), "");
}

TEST_F(StageTest, ReferenceDepthReportNamesTheDocumentAndTheReference) {
    struct FatalStopSeen {};
    setFatalOverride([] { throw FatalStopSeen{}; });
    runner_ = std::make_unique<StageRunner>(StageRunner::Options{});
    std::string error;
    EXPECT_THROW(runner_->loadDocument(R"(<exbulletml><action label="top"><actionref label="b"/></action>
                   <action label="b"><actionref label="top"/></action></exbulletml>)",
                                       &error, "loop.xml"),
                 FatalStopSeen);
    setFatalOverride(nullptr);
    const std::string log = logText();
    EXPECT_NE(log.find("不正なドキュメントです: loop.xml"), std::string::npos) << log;
    EXPECT_NE(log.find("actionref label=\""), std::string::npos) << log;
}

TEST(StageRunnerPools, ARunnerMadeAgainTakesNoMoreBlocks) {
    // Runners are made over and over in one process (these tests, the fuzz
    // target): each fills the pools up to the game's prefill, not by it.
    { StageRunner first(StageRunner::Options{}); }
    const size_t objects = BulletObjectAllocator::instance().heapBlocks();
    const size_t runtimes = BMLRuntimeAllocator::instance().heapBlocks();
    const size_t lasers = LaserObjectAllocator::instance().heapBlocks();
    for (int i = 0; i < 3; ++i) {
        StageRunner again(StageRunner::Options{});
    }
    EXPECT_EQ(BulletObjectAllocator::instance().heapBlocks(), objects);
    // Runtimes also move from the raw list to the ready one, which settles
    // at its cap.
    EXPECT_LE(BMLRuntimeAllocator::instance().heapBlocks(), runtimes + pool_sizes::kBMLRuntimeCap + 1);
    EXPECT_EQ(LaserObjectAllocator::instance().heapBlocks(), lasers);
}

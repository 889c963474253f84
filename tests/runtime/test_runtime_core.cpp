// The runtime core: waits, repeats and counts, parameter passing, child and
// slot runtimes, the pools, the command table, and the mended faults of the
// stepping rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Src/core/fatal.h"
#include "Src/runtime/command_dispatch.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// The frame (1-based) in which the global "after" first became 1, or 0.
int frameOfAfter(StageTest& test, int frames, const std::function<void(int)>& step,
                 const std::function<double()>& after) {
    (void)test;
    for (int f = 1; f <= frames; ++f) {
        step(f);
        if (after() != 0.0) {
            return f;
        }
    }
    return 0;
}

}  // namespace

TEST_F(StageTest, WaitCountsFrames) {
    // The top action reaches the wait in frame 1; the command after a wait n
    // runs n frames later. A fractional count truncates, a negative one waits
    // for ever.
    const struct {
        const char* count;
        int frame;
    } cases[] = {{"0", 1}, {"1", 2}, {"5", 6}, {"2.9", 3}, {"-1", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        load(std::string("<action label=\"top\"><wait>") + c.count +
             "</wait><global name=\"after\">1</global></action>");
        gameInfo->setGlobalVar("after", 0.0);
        const int frame = frameOfAfter(
            *this, 100, [this](int) { step(); }, [this] { return global("after"); });
        EXPECT_EQ(frame, c.frame);
        runner_.reset();
    }
}

// Waits whose end lies past 2^31 - 1 runs of the runtime still count exactly
// their frames. The frames a wait sleeps through are counted at once, as an
// asleep row's fold counts them, to reach its end.
TEST_F(StageTest, LongWaitsEndExactlyWhenCounted) {
    const struct {
        const char* waits;
        int64_t frame;  // the frame in which the command after them runs
    } cases[] = {
        {"<wait>2147483647</wait>", 1 + 2147483647LL},
        {"<wait>99999999999</wait>", 1 + 2147483647LL},  // the largest count
        {"<wait>2147483646</wait>", 1 + 2147483646LL},
        {"<wait>100</wait><wait>2147483600</wait>", 101 + 2147483600LL},
        {"<repeat><times>2</times><action><wait>1073741823</wait></action></repeat>",
         1 + 2 * 1073741823LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waits);
        load(std::string("<action label=\"top\">") + c.waits +
             "<global name=\"after\">1</global><wait>-1</wait></action>");
        // Each object takes its own step, so that its program runs every frame.
        runner_->objects().setBatchPass(false);
        gameInfo->setGlobalVar("after", 0.0);
        int64_t frame = 200;
        step(200);
        EXPECT_EQ(global("after"), 0.0);
        ExBulletML_Runtime& runtime = topRuntime();
        // Each wait: its frames counted up to its last, that frame, then the
        // frame in which the program goes on.
        for (int wait = 0; wait < 3 && global("after") == 0.0 && frame < c.frame; ++wait) {
            const int32_t asleep = runtime.framesAsleep();
            ASSERT_GT(asleep, 0);
            runtime.countAsleepFrames(asleep - 1);
            frame += asleep - 1;
            step();
            ++frame;
            EXPECT_EQ(runtime.framesAsleep(), 0);
            EXPECT_EQ(global("after"), 0.0);
            step();
            ++frame;
        }
        EXPECT_EQ(global("after"), 1.0);
        EXPECT_EQ(frame, c.frame);
        runner_.reset();
    }
}

// A bullet whose wait ends past the counter's range stays until it ends.
TEST_F(StageTest, BulletWaitingPastTheCounterStays) {
    load(R"(<action label="top"><fire><speed>0</speed><bullet><action>
              <wait>2147483647</wait><vanish/></action></bullet></fire><wait>-1</wait></action>)");
    step(30);
    EXPECT_EQ(bullets().size(), 1u);
}

TEST_F(StageTest, RepeatRunsItsBodyTimesOver) {
    const struct {
        const char* times;
        double passes;
    } cases[] = {{"0", 0}, {"0.5", 0}, {"-0.5", 0}, {"1", 1}, {"4", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.times);
        load(std::string("<action label=\"top\"><repeat><times>") + c.times +
             "</times><action><global name=\"passes\">$__passes+1</global></action></repeat>"
             "<global name=\"done\">1</global></action>");
        gameInfo->setGlobalVar("passes", 0.0);
        step();
        EXPECT_EQ(global("passes"), c.passes);
        EXPECT_EQ(global("done"), 1.0);
        runner_.reset();
    }
}

TEST_F(StageTest, EndlessRepeatIsEvaluatedAgainAfterEachPass) {
    load(R"(<action label="top">
              <repeat><times>$__loops</times><action>
                <global name="passes">$__passes+1</global><wait>1</wait>
              </action></repeat>
              <global name="done">1</global>
            </action>)");
    gameInfo->setGlobalVar("loops", -1.0);
    step(10);
    EXPECT_EQ(global("passes"), 10.0);
    EXPECT_EQ(global("done"), 0.0);
    // 0 ends the repeat at the end of the running pass (the tenth, waiting).
    gameInfo->setGlobalVar("loops", 0.0);
    step();
    EXPECT_EQ(global("passes"), 10.0);
    EXPECT_EQ(global("done"), 1.0);
}

TEST_F(StageTest, EndlessRepeatTurningPositiveCountsItsOwnPasses) {
    // The enclosing repeat keeps its own count: it runs exactly twice, while
    // the inner repeat becomes finite (3 passes counted from its own counter).
    load(R"(<action label="top">
              <repeat><times>2</times><action>
                <global name="outer">$__outer+1</global>
                <repeat><times>$__loops</times><action>
                  <global name="passes">$__passes+1</global><wait>1</wait>
                </action></repeat>
              </action></repeat>
              <global name="done">1</global>
            </action>)");
    gameInfo->setGlobalVar("loops", -1.0);
    step(5);
    gameInfo->setGlobalVar("loops", 3.0);
    step(40);
    EXPECT_EQ(global("outer"), 2.0);
    EXPECT_EQ(global("done"), 1.0);
    // 5 endless passes, 2 more to make 3 of its own, then 3 in the second
    // outer pass.
    EXPECT_EQ(global("passes"), 10.0);
    EXPECT_LE(topRuntime().counterStack_.size(), 4u);
}

TEST_F(StageTest, ReferenceParametersAreScopedToTheReference) {
    load(R"(<action label="top"><actionref label="outer"><param>5</param></actionref></action>
            <action label="outer">
              <fireref label="f"><param>$1*2</param><param>$1+1</param></fireref>
              <global name="after">$1</global>
            </action>
            <fire label="f"><direction type="absolute">$1</direction><speed>$2</speed><bullet/></fire>)");
    step();
    ASSERT_EQ(bullets().size(), 1u);
    EXPECT_FLOAT_EQ(bullets()[0]->direction_, 10.0f);
    EXPECT_FLOAT_EQ(bullets()[0]->speed_, 6.0f);
    EXPECT_EQ(global("after"), 5.0);
}

TEST_F(StageTest, ChildRuntimeCopiesItsParentsValues) {
    // The bullet's program reads $1 of the firing action as it was when the
    // bullet was made; the parent's later block does not reach it.
    load(R"(<action label="top"><actionref label="a"><param>7</param></actionref>
                                <actionref label="a"><param>9</param></actionref></action>
            <action label="a"><fire><direction type="absolute">0</direction><bullet>
              <global name="seen">$__seen*100+$1</global><vanish/></bullet></fire></action>)");
    step(2);
    EXPECT_EQ(global("seen"), 709.0);
}

TEST_F(StageTest, TwoObjectsShareOneDocument) {
    // Two enemies run the same program, started one frame apart; each fires
    // its three bullets on its own frames although they write the same node
    // cursors.
    load(R"(<action label="top">
              <enemy label="e"><cx>100</cx><cy>100</cy><action label="prog">
                <repeat><times>3</times><action>
                  <fire><direction type="absolute">$__dir</direction><bullet/></fire>
                  <wait>2</wait>
                </action></repeat>
              </action></enemy>
              <wait>1</wait>
              <enemyref label="e"/>
            </action>)");
    std::vector<size_t> counts;
    for (int f = 0; f < 8; ++f) {
        step();
        counts.push_back(bullets().size());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 6, 6}));
    ASSERT_EQ(enemies().size(), 2u);
}

TEST_F(StageTest, PresentRefReplacesTheFirstPresentRuntime) {
    load(R"(<action label="top"><presentref label="p1"/><presentref label="p2"/><wait>-1</wait></action>
            <present label="p1"><global name="a">1</global></present>
            <present label="p2"><global name="b">1</global></present>)");
    BMLRuntimeAllocator& pool = BMLRuntimeAllocator::instance();
    const size_t freeBefore = pool.rawCount() + pool.readyCount();
    step();
    ASSERT_NE(top().presentRuntime_, nullptr);
    EXPECT_EQ(global("a"), 0.0);
    EXPECT_EQ(global("b"), 1.0);
    // Two runtimes were taken; the replaced one went back to the pool.
    EXPECT_EQ(pool.rawCount() + pool.readyCount(), freeBefore - 1);
}

TEST_F(StageTest, RuntimePoolPrefillsAndTopsUpToTheCap) {
    load(R"(<action label="top"><wait>-1</wait></action>)");
    BMLRuntimeAllocator& pool = BMLRuntimeAllocator::instance();
    EXPECT_GE(pool.rawCount() + pool.readyCount(), 499u);
    for (int i = 0; i < 400; ++i) {
        endRuntimeFrame();
    }
    EXPECT_EQ(pool.readyCount(), 251u);
    ExBulletML_Runtime* runtime = ExBulletML_Runtime::create();
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(pool.readyCount(), 250u);
    delete runtime;
    endRuntimeFrame();
    endRuntimeFrame();
    EXPECT_EQ(pool.readyCount(), 251u);
}

TEST_F(StageTest, ProgramWithoutChildrenFinishesInItsFirstFrame) {
    load(R"(<action label="top"/>)");
    step();
    EXPECT_EQ(topRuntime().node_, nullptr);
    const size_t counts = topRuntime().countStack_.size();
    const size_t counters = topRuntime().counterStack_.size();
    step();
    EXPECT_EQ(topRuntime().node_, nullptr);
    EXPECT_EQ(topRuntime().countStack_.size(), counts);
    EXPECT_EQ(topRuntime().counterStack_.size(), counters);
}

TEST_F(StageTest, EvalAddStartsFromZeroAndLaterValuesSeeTheSum) {
    load(R"(<action label="top"><evaladd name="n">2</evaladd><evaladd name="n">3</evaladd>
              <global name="seen">$n</global></action>)");
    step();
    EXPECT_EQ(global("seen"), 5.0);
}

TEST(CommandTable, EveryCommandIdHasAHandler) {
    for (int32_t id = 1; id <= bulletml_ids::kLastCommand; ++id) {
        EXPECT_NE(kCommandHandlers[static_cast<size_t>(id)], nullptr) << id;
    }
}

// --- mended faults ------------------------------------------------------------------------

TEST_F(StageTest, SkipWaitOfZeroWithoutEnemiesLeavesTheEnclosingCounter) {
    // The enclosing repeat ends after its 3 passes in the same frame instead of
    // restarting for ever.
    load(R"(<action label="top"><repeat><times>3</times><action>
              <skipwait>0</skipwait><global name="n">$__n+1</global>
            </action></repeat><global name="done">1</global></action>)");
    step();
    EXPECT_EQ(global("n"), 3.0);
    EXPECT_EQ(global("done"), 1.0);
}

TEST_F(StageTest, RepeatCountOnACommandThatSkipsItsChildrenKeepsTheStacksBalanced) {
    load(R"(<action label="top"><repeat><times>4</times><action>
              <bullet><repeatcount>3</repeatcount></bullet><wait>1</wait>
            </action></repeat><global name="done">1</global><wait>-1</wait></action>)");
    size_t deepest = 0;
    for (int f = 0; f < 10; ++f) {
        step();
        deepest = std::max(deepest, topRuntime().counterStack_.size());
    }
    EXPECT_EQ(global("done"), 1.0);
    EXPECT_EQ(bullets().size(), 4u);
    EXPECT_LE(deepest, 3u);
}

TEST_F(StageTest, UnresolvedActionRefEndsTheProcessWithAFailureCode) {
    load(R"(<action label="top"><actionref label="nowhere"/></action>)");
    EXPECT_EXIT(step(), ::testing::ExitedWithCode(kFatalExitCode), "");
}

TEST_F(StageTest, UnresolvedBulletRefEndsTheProcessWithAFailureCode) {
    load(R"(<action label="top"><bulletref label="nowhere"/></action>)");
    EXPECT_EXIT(step(), ::testing::ExitedWithCode(kFatalExitCode), "");
}

TEST_F(StageTest, ExhaustedObjectPoolCreatesNothingAndLogsOnce) {
    load(R"(<action label="top"><repeat><times>3</times><action>
              <fire><bullet/></fire></action></repeat></action>)");
    failNextBulletObjectAcquires(2);
    step();
    EXPECT_EQ(bullets().size(), 1u);
    const std::string log = logText();
    EXPECT_EQ(log.find("BulletObjectAllocator EMPTY"), log.rfind("BulletObjectAllocator EMPTY"));
    EXPECT_NE(log.find("BulletObjectAllocator EMPTY"), std::string::npos);
}

// The flattened programs against the walk of the node tree: the demo and
// battle stages for a minute of game time on each path, every object's
// position, speed, direction, vital, flags, parent and list order compared
// frame by frame; and the compiled form of the small cases the walk is
// subtle about.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "Src/runtime/flat_program.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// One object of one frame, as the trace gives it.
struct Row {
    uint32_t list;
    int32_t id;
    uint32_t x, y, speed, direction;  // bit patterns
    int32_t vital;
    uint32_t flags;  // the pattern flags byte
    int32_t parent;  // the parent's id, 0 without one

    bool operator==(const Row&) const = default;
};

using Frames = std::vector<std::vector<Row>>;

class FlatProgramTest : public StageTest {
protected:
    void TearDown() override {
        setRuntimePath(RuntimePath::Flat);
        StageTest::TearDown();
    }

    Frames play(const char* document, const StageRunner::Options& options, RuntimePath path,
                int frames) {
        std::string error;
        const std::optional<std::string> text =
            readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, document, &error);
        EXPECT_TRUE(text.has_value()) << error;
        return playText(text.value_or(""), options, path, frames);
    }

    Frames playText(const std::string& text, const StageRunner::Options& options,
                    RuntimePath path, int frames) {
        setRuntimePath(path);
        std::string error;
        runner_ = std::make_unique<StageRunner>(options);
        EXPECT_TRUE(runner_->loadDocument(text, &error)) << error;
        EXPECT_TRUE(runner_->start("top", &error)) << error;
        Frames out;
        out.reserve(static_cast<size_t>(frames));
        for (int f = 0; f < frames; ++f) {
            step();
            std::vector<Row>& rows = out.emplace_back();
            for (size_t i = 0; i < kStageListCount; ++i) {
                for (const BulletObject* o : runner_->list(i).objects()) {
                    if (o != nullptr) {
                        rows.push_back({static_cast<uint32_t>(i), o->getId(),
                                        std::bit_cast<uint32_t>(o->cx()),
                                        std::bit_cast<uint32_t>(o->cy()),
                                        std::bit_cast<uint32_t>(o->speed_),
                                        std::bit_cast<uint32_t>(o->direction_), o->getVital(),
                                        o->objectFlags_,
                                        o->parent_ != nullptr ? o->parent_->getId() : 0});
                    }
                }
            }
        }
        runner_.reset();
        return out;
    }

    void expectSamePlay(const char* document, const StageRunner::Options& options) {
        expectSameFrames(play(document, options, RuntimePath::Tree, 3600),
                         play(document, options, RuntimePath::Flat, 3600));
    }

    void expectSameFrames(const Frames& tree, const Frames& flat) {
        ASSERT_EQ(tree.size(), flat.size());
        size_t objects = 0;
        for (size_t f = 0; f < tree.size(); ++f) {
            objects += tree[f].size();
            ASSERT_EQ(tree[f].size(), flat[f].size()) << "frame " << f + 1;
            for (size_t i = 0; i < tree[f].size(); ++i) {
                ASSERT_EQ(tree[f][i], flat[f][i]) << "frame " << f + 1 << ", object " << i;
            }
        }
        EXPECT_GT(objects, tree.size());  // the document did play
    }
};

}  // namespace

TEST_F(FlatProgramTest, DemoStagePlaysTheSameOnBothPaths) {
    StageRunner::Options options;
    options.player = std::make_pair(512.0f, 500.0f);
    expectSamePlay("stage_demo.xml", options);
}

TEST_F(FlatProgramTest, BattleStagePlaysTheSameOnBothPaths) {
    StageRunner::Options options;
    options.collisions = true;
    expectSamePlay("stage_battle.xml", options);
}

TEST_F(FlatProgramTest, FiringValuesAreTheSameOnBothPaths) {
    // The values fire and bullet take from their own elements, from the
    // defaults of the enclosing fire, as expressions (random ones too, so
    // the order of evaluation shows), with every direction and speed kind,
    // links, flags and vitals.
    const std::string document = R"(<exbulletml><action label="top"><repeat><times>40</times><action>
          <fire><direction type="aim">$_rand*30-15</direction><speed type="sequence">0.05</speed>
            <bullet/></fire>
          <fire><direction type="sequence">$_rand*7</direction><speed>1+$_rand</speed><child>1</child>
            <bullet><flag>192</flag><vital>3+$_rand*4</vital></bullet></fire>
          <fire><bullet><direction type="relative">45</direction><speed type="relative">$_rand</speed>
            <child>1</child><action><wait>3</wait><vanish/></action></bullet></fire>
          <fire><direction type="absolute">$_rand*360</direction><bullet><speed>2</speed></bullet></fire>
          <wait>1</wait></action></repeat><wait>-1</wait></action></exbulletml>)";
    StageRunner::Options options;
    options.player = std::make_pair(512.0f, 500.0f);
    expectSameFrames(playText(document, options, RuntimePath::Tree, 120),
                     playText(document, options, RuntimePath::Flat, 120));
}

TEST_F(FlatProgramTest, ProgramIsLinearCodeWithCallsForReferences) {
    load(R"(<action label="top"><repeat><times>2</times><action><actionref label="a"/></action></repeat></action>
            <action label="a"><wait>1</wait></action>)");
    BulletML_Node* top = runner_->document()->findNode(idOf(BulletMLCommand::action),
                                                      WNameId::intern(L"top"));
    ASSERT_NE(top, nullptr);
    const FlatBlock& program = FlatBlock::programOf(*top);
    // top and the inner action do nothing and have no EXEC; the repeat's
    // constant count runs its body, so it has no EXEC either; the inner
    // action's count is 0, so it has no ENTER, LOOP or LEAVE. Left: repeat
    // ENTER; actionref ENTER EXEC CALL(a) LEAVE; repeat LOOP LEAVE; END.
    EXPECT_EQ(disassembleFlatBlock(program),
              "0 ENTER 12\n1 ENTER 6\n2 EXEC 6\n3 CALL 3\n4 LEAVE 3\n5 LOOP 12 -> 1\n"
              "6 LEAVE 3\n7 END 3\n");
    // The program is made once and kept by its node.
    EXPECT_EQ(&FlatBlock::programOf(*top), &program);
    // The called block: ENTER a, its wait as one WAIT, RETURN.
    BulletML_Node* a = runner_->document()->findNode(idOf(BulletMLCommand::action),
                                                    WNameId::intern(L"a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(disassembleFlatBlock(FlatBlock::functionOf(*a)), "0 ENTER 3\n1 WAIT 10\n2 RETURN 3\n");
}

TEST_F(FlatProgramTest, EndlessLoopsJumpAndComputedCountsAreEvaluatedAgain) {
    load(R"(<action label="top"><repeat><times>-1</times><action><wait>2</wait></action></repeat>
            <repeat><times>$__n</times><vanish/></repeat></action>)");
    BulletML_Node* top = runner_->document()->findNode(idOf(BulletMLCommand::action),
                                                      WNameId::intern(L"top"));
    ASSERT_NE(top, nullptr);
    // The constant endless repeat jumps back without a test; the computed
    // one runs its command (a count of 0 skips the body) and evaluates a
    // count of -1 again where its child leaves.
    EXPECT_EQ(disassembleFlatBlock(FlatBlock::programOf(*top)),
              "0 ENTER 12\n1 WAIT 10\n2 JUMP 12 -> 1\n3 LEAVE 3\n4 ENTER 12\n5 EXEC 12\n"
              "6 EXEC 11\n7 REEVAL 12\n8 LOOP 12 -> 5\n9 LEAVE 3\n10 END 3\n");
}

TEST_F(FlatProgramTest, SleepingWaitKeepsTheFramesOfTheTree) {
    // A wait counts runs of its runtime; the flattened program sleeps
    // through them and must wake on the same frame.
    for (RuntimePath path : {RuntimePath::Tree, RuntimePath::Flat}) {
        setRuntimePath(path);
        load(R"(<action label="top"><repeat><times>3</times><action>
                  <global name="ticks">$__ticks+1</global><wait>$__period</wait>
                </action></repeat><global name="done">1</global></action>)");
        gameInfo->setGlobalVar("ticks", 0.0);
        gameInfo->setGlobalVar("done", 0.0);
        gameInfo->setGlobalVar("period", 4.0);
        std::vector<double> seen;
        for (int f = 0; f < 14; ++f) {
            step();
            seen.push_back(global("ticks") * 10 + global("done"));
        }
        EXPECT_EQ(seen, (std::vector<double>{10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30, 31,
                                             31}))
            << (path == RuntimePath::Flat ? "flat" : "tree");
        runner_.reset();
    }
}

namespace {

// Small documents around what the compiled form leaves out or fuses: counts
// that are expressions evaluated again (an endless repeat that ends), loops
// of constant and computed counts, waits of 0, of an expression and nested
// in references, and the stack dump that shows the saved counts.
struct WalkCase {
    const char* name;
    const char* body;
};

const WalkCase kWalkCases[] = {
    {"EndlessCountEvaluatedAgainAfterEachChild",
     R"(<action label="top"><repeat><times>$__n</times>
          <global name="a">$__a+1</global><wait>1</wait><global name="n">$__a-3</global>
        </repeat><global name="b">1</global><wait>-1</wait></action>)"},
    {"EndlessCountEvaluatedAgainAfterAnAction",
     R"(<action label="top"><repeat><times>$__n</times><action>
          <global name="a">$__a+1</global><wait>1</wait><global name="n">$__a-4</global>
        </action></repeat><global name="b">1</global><wait>-1</wait></action>)"},
    {"NestedCountedLoops",
     R"(<action label="top"><repeat><times>3</times><action>
          <repeat><times>2</times><action><global name="a">$__a+1</global><wait>1</wait></action></repeat>
          <global name="b">$__b+1</global>
        </action></repeat><global name="n">7</global><wait>-1</wait></action>)"},
    {"CountsThatRunNothingAndWaitsOfNothing",
     R"(<action label="top"><repeat><times>0</times><global name="a">5</global></repeat>
        <repeat><times>-2</times><global name="a">6</global></repeat><wait>0</wait>
        <global name="b">1</global><wait>$__b*3</wait><global name="n">2</global>
        <repeat><times>$__n</times><wait>$__n</wait><global name="a">$__a+1</global></repeat>
        <wait>-1</wait></action>)"},
    {"ReferencesWithParametersInLoops",
     R"(<action label="top"><repeat><times>3</times><action>
          <actionref label="step"><param>$__a+1</param></actionref>
          <global name="b">$__b+$__a</global>
        </action></repeat><wait>-1</wait></action>
        <action label="step"><global name="a">$1*2</global><wait>1</wait>
          <repeat><times>$1</times><global name="n">$__n+1</global></repeat></action>)"},
    {"StackDumpShowsTheWalksEntries",
     R"(<action label="top"><repeat><times>2</times><action>
          <system><command>dumprepeatcount</command></system>
          <repeat><times>3</times><action><wait>1</wait>
            <system><command>dumprepeatcount</command></system></action></repeat>
          <actionref label="inner"/>
        </action></repeat><wait>-1</wait></action>
        <action label="inner"><action><system><command>dumprepeatcount</command></system></action>
          <system><command>dumprepeatcount</command></system></action>)"},
};

class FlatWalkTest : public StageTest, public ::testing::WithParamInterface<WalkCase> {
protected:
    void TearDown() override {
        setRuntimePath(RuntimePath::Flat);
        StageTest::TearDown();
    }

    // The globals a, b, n after each of 24 frames, then the stack dumps.
    std::vector<std::string> trace(RuntimePath path) {
        setRuntimePath(path);
        const size_t logStart = logText().size();
        load(GetParam().body);
        gameInfo->setGlobalVar("a", 0.0);
        gameInfo->setGlobalVar("b", 0.0);
        gameInfo->setGlobalVar("n", -1.0);
        std::vector<std::string> out;
        for (int f = 0; f < 24; ++f) {
            step();
            out.push_back(std::to_string(global("a")) + " " + std::to_string(global("b")) + " " +
                          std::to_string(global("n")));
        }
        const std::string log = logText().substr(logStart);
        for (size_t at = log.find("repeatcount"); at != std::string::npos;
             at = log.find("repeatcount", at + 1)) {
            out.push_back(log.substr(at, log.find('\n', at) - at));
        }
        runner_.reset();
        return out;
    }
};

}  // namespace

TEST_P(FlatWalkTest, CompiledProgramStepsLikeTheWalk) {
    const std::vector<std::string> tree = trace(RuntimePath::Tree);
    const std::vector<std::string> flat = trace(RuntimePath::Flat);
    EXPECT_EQ(flat, tree);
    EXPECT_NE(tree.front(), tree.back());  // the document did something
}

INSTANTIATE_TEST_SUITE_P(Documents, FlatWalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& param) {
                             return std::string(param.param.name);
                         });

// The flattened programs against the walk of the node tree: the demo and
// battle stages for a minute of game time on each path, every object's
// position, speed, direction and list order compared frame by frame; and
// the compiled form of the small cases the walk is subtle about.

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
        setRuntimePath(path);
        std::string error;
        const std::optional<std::string> text =
            readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, document, &error);
        EXPECT_TRUE(text.has_value()) << error;
        runner_ = std::make_unique<StageRunner>(options);
        EXPECT_TRUE(runner_->loadDocument(*text, &error)) << error;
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
                                        std::bit_cast<uint32_t>(o->direction_)});
                    }
                }
            }
        }
        runner_.reset();
        return out;
    }

    void expectSamePlay(const char* document, const StageRunner::Options& options) {
        const Frames tree = play(document, options, RuntimePath::Tree, 3600);
        const Frames flat = play(document, options, RuntimePath::Flat, 3600);
        ASSERT_EQ(tree.size(), flat.size());
        size_t objects = 0;
        for (size_t f = 0; f < tree.size(); ++f) {
            objects += tree[f].size();
            ASSERT_EQ(tree[f].size(), flat[f].size()) << "frame " << f + 1;
            for (size_t i = 0; i < tree[f].size(); ++i) {
                ASSERT_EQ(tree[f][i], flat[f][i]) << "frame " << f + 1 << ", object " << i;
            }
        }
        EXPECT_GT(objects, 3600u);  // the stage did play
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

TEST_F(FlatProgramTest, ProgramIsLinearCodeWithCallsForReferences) {
    load(R"(<action label="top"><repeat><times>2</times><action><actionref label="a"/></action></repeat></action>
            <action label="a"><wait>1</wait></action>)");
    BulletML_Node* top = runner_->document()->findNode(idOf(BulletMLCommand::action),
                                                      WNameId::intern(L"top"));
    ASSERT_NE(top, nullptr);
    const FlatBlock& program = FlatBlock::programOf(*top);
    // top: EXEC; repeat: ENTER EXEC; action: ENTER EXEC; actionref: ENTER
    // EXEC CALL(a) LOOP LEAVE; LOOP LEAVE (action); LOOP LEAVE (repeat); END.
    EXPECT_EQ(disassembleFlatBlock(program),
              "0 EXEC 3\n1 ENTER 12\n2 EXEC 12\n3 ENTER 3\n4 EXEC 3\n5 ENTER 6\n6 EXEC 6\n"
              "7 CALL 3\n8 LOOP 6 -> 6\n9 LEAVE 3\n10 LOOP 3 -> 4\n11 LEAVE 12\n"
              "12 LOOP 12 -> 2\n13 LEAVE 3\n14 END 3\n");
    // The program is made once and kept by its node.
    EXPECT_EQ(&FlatBlock::programOf(*top), &program);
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

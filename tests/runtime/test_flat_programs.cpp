// The flattened programs: the demo and battle stages played for a minute of
// game time, every object's position, speed, direction, vital, flags, parent
// and list order held to the play a node-by-node walk of the same documents
// gave (pinned as a digest when both ran side by side); the compiled form;
// and the small cases where the counting rules are subtle, held to the
// values that walk gave.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Src/runtime/flat_program.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// Every object of every frame: list, id, position, speed and direction (bit
// patterns), vital, pattern flags and parent, each widened to eight bytes and
// folded into one 64-bit FNV-1a-style digest (the seed is the one the pins
// were taken with); with the number of object-frames, so a changed play
// shows its size.
struct PlayDigest {
    uint64_t hash = 0x14650fb0739d0383ull;
    size_t objects = 0;

    void add(uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }
};

class FlatProgramTest : public StageTest {
protected:
    PlayDigest play(const char* document, const StageRunner::Options& options, int frames) {
        std::string error;
        const std::optional<std::string> text =
            readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, document, &error);
        EXPECT_TRUE(text.has_value()) << error;
        return playText(text.value_or(""), options, frames);
    }

    PlayDigest playText(const std::string& text, const StageRunner::Options& options,
                        int frames) {
        std::string error;
        runner_ = std::make_unique<StageRunner>(options);
        EXPECT_TRUE(runner_->loadDocument(text, &error)) << error;
        EXPECT_TRUE(runner_->start("top", &error)) << error;
        PlayDigest digest;
        for (int f = 0; f < frames; ++f) {
            step();
            uint64_t count = 0;
            for (size_t i = 0; i < kStageListCount; ++i) {
                for (const BulletObject* o : runner_->list(i).objects()) {
                    if (o == nullptr) {
                        continue;
                    }
                    ++count;
                    for (uint32_t value :
                         {static_cast<uint32_t>(i), static_cast<uint32_t>(o->getId()),
                          std::bit_cast<uint32_t>(o->cx()), std::bit_cast<uint32_t>(o->cy()),
                          std::bit_cast<uint32_t>(o->speed_),
                          std::bit_cast<uint32_t>(o->direction_),
                          static_cast<uint32_t>(o->getVital()), uint32_t{o->objectFlags_},
                          static_cast<uint32_t>(o->coldView().parent_ != nullptr
                                                    ? o->coldView().parent_->getId()
                                                    : 0)}) {
                        digest.add(value);
                    }
                }
            }
            digest.add(count);
            digest.objects += count;
        }
        runner_.reset();
        return digest;
    }
};

}  // namespace

TEST_F(FlatProgramTest, DemoStagePlaysItsPinnedMinute) {
    StageRunner::Options options;
    options.player = std::make_pair(512.0f, 500.0f);
    const PlayDigest digest = play("stage_demo.xml", options, 3600);
    EXPECT_EQ(digest.objects, 843552u);
    EXPECT_EQ(digest.hash, 0x5fb54c1fa45247bbull);
}

TEST_F(FlatProgramTest, BattleStagePlaysItsPinnedMinute) {
    StageRunner::Options options;
    options.collisions = true;
    const PlayDigest digest = play("stage_battle.xml", options, 3600);
    EXPECT_EQ(digest.objects, 51065u);
    EXPECT_EQ(digest.hash, 0x3bb531e441cfaefeull);
}

TEST_F(FlatProgramTest, FiringValuesPlayTheirPinnedFrames) {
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
    const PlayDigest digest = playText(document, options, 120);
    EXPECT_EQ(digest.objects, 12420u);
    EXPECT_EQ(digest.hash, 0xe5988fd3dfe8a3aaull);
}

TEST_F(FlatProgramTest, EveryBlockOfAStageIsCompiledWhenItsDocumentIsLoaded) {
    // The demo stage to its boss's volleys: every program a runtime starts
    // and every block a reference calls was there before the first frame,
    // so no frame of play compiles one.
    ASSERT_NO_FATAL_FAILURE(loadDemoStage());
    std::string error;
    std::vector<std::pair<const LinkedCode*, const LinkedCode*>> loaded;
    for (const BulletML_Node* node : runner_->document()->nodes()) {
        loaded.emplace_back(node->program_.get(), node->function_.get());
    }
    ASSERT_TRUE(runner_->start("top", &error)) << error;
    step(2400);
    const std::vector<BulletML_Node*>& nodes = runner_->document()->nodes();
    ASSERT_EQ(nodes.size(), loaded.size());
    size_t compiled = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(nodes[i]->line_);
        EXPECT_EQ(nodes[i]->program_.get(), loaded[i].first);
        EXPECT_EQ(nodes[i]->function_.get(), loaded[i].second);
        compiled += loaded[i].first != nullptr ? 1 : 0;
    }
    EXPECT_GT(compiled, 10u);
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

TEST_F(FlatProgramTest, SleepingWaitWakesOnTheFrameItsCountGives) {
    // A wait counts runs of its runtime; the flattened program sleeps
    // through them and must wake on the frame the count gives.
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
    EXPECT_EQ(seen,
              (std::vector<double>{10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30, 31, 31}));
}

namespace {

// Small documents around what the compiled form leaves out or fuses: counts
// that are expressions evaluated again (an endless repeat that ends), loops
// of constant and computed counts, waits of 0, of an expression and nested
// in references, and the stack dump that shows the saved counts. Each with
// the globals a, b and n after each of 24 frames ("a b n", a run of equal
// frames as "a b n xK") and the stack dumps it writes, as a node-by-node
// walk of the document gave them.
struct WalkCase {
    const char* name;
    const char* body;
    const char* frames;
    const char* dumps;
};

const WalkCase kWalkCases[] = {
    {"EndlessCountEvaluatedAgainAfterEachChild",
     R"(<action label="top"><repeat><times>$__n</times>
          <global name="a">$__a+1</global><wait>1</wait><global name="n">$__a-2</global>
        </repeat><global name="b">1</global><wait>-1</wait></action>)",
     "1 0 -1; 2 0 -1; 2 1 0 x22", ""},
    {"EndlessCountEvaluatedAgainAfterAnAction",
     R"(<action label="top"><repeat><times>$__n</times><action>
          <global name="a">$__a+1</global><wait>1</wait><global name="n">$__a-2</global>
        </action></repeat><global name="b">1</global><wait>-1</wait></action>)",
     "1 0 -1; 2 0 -1; 2 1 0 x22", ""},
    {"NestedCountedLoops",
     R"(<action label="top"><repeat><times>3</times><action>
          <repeat><times>2</times><action><global name="a">$__a+1</global><wait>1</wait></action></repeat>
          <global name="b">$__b+1</global>
        </action></repeat><global name="n">7</global><wait>-1</wait></action>)",
     "1 0 -1; 2 0 -1; 3 1 -1; 4 1 -1; 5 2 -1; 6 2 -1; 6 3 7 x18", ""},
    {"CountsThatRunNothingAndWaitsOfNothing",
     R"(<action label="top"><repeat><times>0</times><global name="a">5</global></repeat>
        <repeat><times>-0.5</times><global name="a">6</global></repeat><wait>0</wait>
        <global name="b">1</global><wait>$__b*3</wait><global name="n">2</global>
        <repeat><times>$__n</times><wait>$__n</wait><global name="a">$__a+1</global></repeat>
        <wait>-1</wait></action>)",
     "0 1 -1 x3; 0 1 2 x2; 1 1 2 x2; 2 1 2 x17", ""},
    {"ReferencesWithParametersInLoops",
     R"(<action label="top"><repeat><times>3</times><action>
          <actionref label="step"><param>$__a+1</param></actionref>
          <global name="b">$__b+$__a</global>
        </action></repeat><wait>-1</wait></action>
        <action label="step"><global name="a">$1*2</global><wait>1</wait>
          <repeat><times>$1</times><global name="n">$__n+1</global></repeat></action>)",
     "2 0 -1; 6 2 0; 14 8 3; 14 22 10 x21", ""},
    {"StackDumpShowsTheWalksEntries",
     R"(<action label="top"><repeat><times>2</times><action>
          <system><command>dumprepeatcount</command></system>
          <repeat><times>3</times><action><wait>1</wait>
            <system><command>dumprepeatcount</command></system></action></repeat>
          <actionref label="inner"/>
        </action></repeat><wait>-1</wait></action>
        <action label="inner"><action><system><command>dumprepeatcount</command></system></action>
          <system><command>dumprepeatcount</command></system></action>)",
     "0 0 -1 x24",
     "repeatcount :  0 / 0 1 / 3 \n"
     "repeatcount :  0 / 0 2 / 5 \n"
     "repeatcount :  0 / 0 2 / 5 \n"
     "repeatcount :  0 / 0 2 / 5 \n"
     "repeatcount :  0 / 0 1 / 6 \n"
     "repeatcount :  0 / 0 1 / 5 \n"
     "repeatcount :  0 / 0 1 / 3 \n"
     "repeatcount :  1 / 0 2 / 5 \n"
     "repeatcount :  1 / 0 2 / 5 \n"
     "repeatcount :  1 / 0 2 / 5 \n"
     "repeatcount :  0 / 0 1 / 6 \n"
     "repeatcount :  0 / 0 1 / 5 \n"},
    // An endless count that becomes 2 at the end of its first pass runs one
    // more pass, its counter saved from then on (the outer pass number on
    // the stack in its second pass only), and the enclosing repeat's counter
    // comes back intact: the outer repeat runs its three passes.
    {"EndlessCountThatBecomesFiniteKeepsTheEnclosingCounter",
     R"(<action label="top"><repeat><times>3</times><action>
          <global name="n">-1</global>
          <repeat><times>$__n</times><global name="a">$__a+1</global><wait>1</wait>
            <system><command>dumprepeatcount</command></system>
            <global name="n">2</global></repeat>
          <global name="b">$__b+1</global>
        </action></repeat><wait>-1</wait></action>)",
     "1 0 -1; 2 0 2; 3 1 -1; 4 1 2; 5 2 -1; 6 2 2; 6 3 2 x18",
     "repeatcount :  0 / -1 1 / 4 \n"
     "repeatcount :  0 / 2 2 / 4 \n"
     "repeatcount :  0 / -1 1 / 4 \n"
     "repeatcount :  1 / 2 2 / 4 \n"
     "repeatcount :  0 / -1 1 / 4 \n"
     "repeatcount :  2 / 2 2 / 4 \n"},
    // A counted node whose command skips its children (a slot reference)
    // ends its passes there: its counter comes back, and the enclosing
    // repeat runs its two passes, not more.
    {"CountedNodeThatSkipsItsChildrenGivesItsCounterBack",
     R"(<action label="top"><repeat><times>2</times><action>
          <presentref label="p"><repeatcount>3</repeatcount></presentref>
          <global name="a">$__a+1</global>
          <system><command>dumprepeatcount</command></system>
        </action></repeat><wait>-1</wait></action>
        <present label="p"><wait>1</wait></present>)",
     "2 0 -1 x24",
     "repeatcount :  0 / 0 1 / 3 \n"
     "repeatcount :  0 / 0 1 / 3 \n"},
    // Any negative count repeats for ever, in a repeat's times and in a
    // node's repeatcount alike.
    {"NegativeCountsRepeatForEver",
     R"(<action label="top"><repeat><times>-2</times>
          <global name="a">$__a+1</global><wait>1</wait></repeat>
        <global name="n">5</global><wait>-1</wait></action>)",
     "1 0 -1; 2 0 -1; 3 0 -1; 4 0 -1; 5 0 -1; 6 0 -1; 7 0 -1; 8 0 -1; 9 0 -1; 10 0 -1; "
     "11 0 -1; 12 0 -1; 13 0 -1; 14 0 -1; 15 0 -1; 16 0 -1; 17 0 -1; 18 0 -1; 19 0 -1; "
     "20 0 -1; 21 0 -1; 22 0 -1; 23 0 -1; 24 0 -1",
     ""},
};

std::string valueText(double value) {
    const double whole = std::trunc(value);
    return whole == value ? std::to_string(static_cast<long long>(whole)) : std::to_string(value);
}

class FlatWalkTest : public StageTest, public ::testing::WithParamInterface<WalkCase> {
protected:
    // The frames as the case writes them, then the stack dumps, one a line.
    std::pair<std::string, std::string> trace() {
        const size_t logStart = logText().size();
        load(GetParam().body);
        gameInfo->setGlobalVar("a", 0.0);
        gameInfo->setGlobalVar("b", 0.0);
        gameInfo->setGlobalVar("n", -1.0);
        std::vector<std::pair<std::string, int>> runs;
        for (int f = 0; f < 24; ++f) {
            step();
            std::string frame = valueText(global("a")) + " " + valueText(global("b")) + " " +
                                valueText(global("n"));
            if (!runs.empty() && runs.back().first == frame) {
                ++runs.back().second;
            } else {
                runs.emplace_back(std::move(frame), 1);
            }
        }
        std::string frames;
        for (const auto& [frame, count] : runs) {
            frames += (frames.empty() ? "" : "; ") + frame +
                      (count > 1 ? " x" + std::to_string(count) : "");
        }
        const std::string log = logText().substr(logStart);
        std::string dumps;
        for (size_t at = log.find("repeatcount"); at != std::string::npos;
             at = log.find("repeatcount", at + 1)) {
            dumps += log.substr(at, log.find('\n', at) - at) + "\n";
        }
        runner_.reset();
        return {frames, dumps};
    }
};

}  // namespace

TEST_P(FlatWalkTest, CompiledProgramStepsLikeTheWalk) {
    const auto [frames, dumps] = trace();
    EXPECT_EQ(frames, GetParam().frames);
    EXPECT_EQ(dumps, GetParam().dumps);
}

INSTANTIATE_TEST_SUITE_P(Documents, FlatWalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& param) {
                             return std::string(param.param.name);
                         });

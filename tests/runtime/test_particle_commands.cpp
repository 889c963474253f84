// The screen-particle commands through the stage runner against a recording
// target: which parameters they read and when an emission is dropped.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Src/core/game_random.h"
#include "Src/runtime/particle_commands.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// Turns each call into one line of text, so a test compares the order and the values of all calls
// as strings.
class RecordingParticles final : public ParticleCommandTarget {
public:
    // The object is the command target for exactly its own lifetime. Create it before the step
    // that runs the commands; the destructor clears the pointer so that none is left to a dead
    // local.
    RecordingParticles() { setParticleCommandTarget(this); }
    ~RecordingParticles() override { setParticleCommandTarget(nullptr); }

    void setupParticles(const std::string& file, const ParticleSetup& s) override {
        std::ostringstream out;
        // Default stream formatting prints 0.5 as "0.5" and -1 as "-1"; the expected strings
        // depend on it.
        out << "setup " << file << " drift " << s.drift[0] << "," << s.drift[1] << ","
            << s.drift[2] << " max " << s.boxMax[0] << "," << s.boxMax[1] << "," << s.boxMax[2]
            << " min " << s.boxMin[0] << "," << s.boxMin[1] << "," << s.boxMin[2] << " size "
            << s.width << "x" << s.height << " mode " << s.orientation;
        calls.push_back(out.str());
    }
    void emitParticle(float x, float y, float z) override {
        std::ostringstream out;
        out << "emit " << x << "," << y << "," << z;
        calls.push_back(out.str());
    }

    std::vector<std::string> calls;
};

// The commands are put inside the top action, and expected holds the recorded calls joined with ";
// ".
struct ParticleCase {
    const char* name;
    const char* commands;
    int32_t drawBg;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Failures then show the case name instead of raw bytes.
void PrintTo(const ParticleCase& c, std::ostream* out) { *out << c.name; }

class ParticleCommands : public StageTest, public ::testing::WithParamInterface<ParticleCase> {};

// Flags are cut towards zero (2.9 gives 2, -1.5 gives -1), and a file without a type gets .dds.
// With drawBg at 0 the emission is dropped but the setup still reaches the target.
const ParticleCase kParticleCases[] = {
    {"SetUpReadsEveryParameterAndTheImageFile",
     R"(<setupparticle><worldvx>0.5</worldvx><worldvy>-1</worldvy><worldvz>0</worldvz>
          <worldmaxx>10</worldmaxx><worldmaxy>20</worldmaxy><worldmaxz>30</worldmaxz>
          <worldminx>-10</worldminx><worldminy>-20</worldminy><worldminz>-30</worldminz>
          <width>1.5</width><height>2</height><flag>2.9</flag><file>snow</file></setupparticle>)",
     1, "setup snow.dds drift 0.5,-1,0 max 10,20,30 min -10,-20,-30 size 1.5x2 mode 2"},
    {"SetUpWithABmpFileAndAbsentParametersAsZero",
     R"(<setupparticle><file type="bmp">flake</file><flag>-1.5</flag></setupparticle>)", 1,
     "setup flake.bmp drift 0,0,0 max 0,0,0 min 0,0,0 size 0x0 mode -1"},
    {"EmissionAtTheWorldPoint",
     R"(<createparticle><worldx>1</worldx><worldy>-2.5</worldy><worldz>3</worldz></createparticle>
        <createparticle/>)",
     1, "emit 1,-2.5,3; emit 0,0,0"},
    {"NoEmissionWhileBackgroundDrawingIsOff",
     R"(<setupparticle><file>snow</file></setupparticle>
        <createparticle><worldx>1</worldx></createparticle>)",
     0, "setup snow.dds drift 0,0,0 max 0,0,0 min 0,0,0 size 0x0 mode 0"},
};

TEST_P(ParticleCommands, CallTheTarget) {
    const ParticleCase& c = GetParam();
    RecordingParticles particles;
    systemInfo->drawBg_ = c.drawBg;
    load(std::string(R"(<action label="top">)") + c.commands + "<wait>-1</wait></action>");
    // The second step must add no calls: the commands run once and the program then stays in its
    // endless wait.
    step(2);
    std::string out;
    for (const std::string& call : particles.calls) {
        out += (out.empty() ? "" : "; ") + call;
    }
    EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ParticleCommands, ::testing::ValuesIn(kParticleCases),
                         [](const ::testing::TestParamInfo<ParticleCase>& c) {
                             // Becomes part of the test name, so case names must be unique and
                             // made of letters, digits or underscores.
                             return std::string(c.param.name);
                         });

}  // namespace

// Random numbers are drawn in the order the element lists its values, in any
// build: x takes the first draw, y the second, z the third.
TEST_F(StageTest, AnEmissionDrawsItsRandomValuesInDocumentOrder) {
    RecordingParticles particles;
    // With background drawing off the emission would be dropped and nothing recorded.
    systemInfo->drawBg_ = 1;
    load(R"(<action label="top">
              <createparticle><worldx>$_rand</worldx><worldy>$_rand+10</worldy>
                <worldz>$_rand+20</worldz></createparticle>
              <wait>-1</wait></action>)");
    // Seeded after loading and right before the step, so that the first draw of the step is the
    // first of the seed.
    gameRandom.seed(77);
    step();
    GameRandom expected;
    expected.seed(77);
    std::ostringstream want;
    // Chained << operands are evaluated left to right since C++17, which fixes the draws as x, y,
    // z. The sum is made in double and then narrowed, as the target receives floats.
    want << "emit " << static_cast<float>(expected.next() / 32768.0) << ","
         << static_cast<float>(expected.next() / 32768.0 + 10) << ","
         << static_cast<float>(expected.next() / 32768.0 + 20);
    // Stops the test here if nothing was recorded, before the first element is read.
    ASSERT_EQ(particles.calls.size(), 1u);
    EXPECT_EQ(particles.calls[0], want.str());
}

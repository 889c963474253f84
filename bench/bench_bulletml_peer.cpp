// The same classic pattern run by Debian's libbulletml (the peer, linked into
// this benchmark only) and by our runtime: thousands of bullets, each turning
// by one degree per frame (a one-frame direction change) and waiting a frame,
// for ever. Reported per bullet per frame.
//
// And bullets under a linear motion change with no program step due: each
// bullet runs a 120-frame accel, changespeed or changedirection, then waits
// 120 frames, for ever (Arg 0, 1, 2). Both sides move their bullets every
// frame: the peer's host by its direction, speed and accelerated speeds, ours
// in the stage runner's whole logic step. For the instructions per
// bullet-frame run both under callgrind (fixed iterations).

#include <benchmark/benchmark.h>

// clang-format off: the peer's parser header needs its base declared first.
#include <bulletml/bulletmlparser.h>
#include <bulletml/bulletmlparser-tinyxml.h>
#include <bulletml/bulletmlrunner.h>
// clang-format on

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/bml_runtime.h"
#include "tools/stage_runner.h"

namespace {

// --- the peer ------------------------------------------------------------------------

struct PeerBullet;

struct PeerWorld {
    std::vector<std::unique_ptr<PeerBullet>> bullets;
    int turn = 0;
};

class PeerRunner : public BulletMLRunner {
public:
    PeerRunner(BulletMLParser* parser, PeerWorld& world) : BulletMLRunner(parser), world_(world) {}
    PeerRunner(BulletMLState* state, PeerWorld& world, double direction, double speed)
        : BulletMLRunner(state), world_(world), direction_(direction), speed_(speed) {}

    double getBulletDirection() override { return direction_; }
    double getAimDirection() override { return 0.0; }
    double getBulletSpeed() override { return speed_; }
    double getDefaultSpeed() override { return 1.0; }
    double getRank() override { return 0.5; }
    void createSimpleBullet(double, double) override {}
    void createBullet(BulletMLState* state, double direction, double speed) override;
    int getTurn() override { return world_.turn; }
    void doVanish() override {}
    void doChangeDirection(double d) override { direction_ = d; }
    void doChangeSpeed(double s) override { speed_ = s; }
    void doAccelX(double v) override { speedX_ = v; }
    void doAccelY(double v) override { speedY_ = v; }
    double getBulletSpeedX() override { return speedX_; }
    double getBulletSpeedY() override { return speedY_; }

    // The host's move of one frame: by the direction (degrees, 0 up) and
    // speed, plus the accelerated speeds.
    void move() {
        const double radians = direction_ * (3.14159265358979323846 / 180.0);
        x_ += std::sin(radians) * speed_ + speedX_;
        y_ += -std::cos(radians) * speed_ + speedY_;
    }

private:
    PeerWorld& world_;
    double direction_ = 0.0;
    double speed_ = 0.0;
    double speedX_ = 0.0;
    double speedY_ = 0.0;
    double x_ = 0.0;
    double y_ = 0.0;
};

struct PeerBullet {
    std::unique_ptr<PeerRunner> runner;
};

void PeerRunner::createBullet(BulletMLState* state, double direction, double speed) {
    auto bullet = std::make_unique<PeerBullet>();
    bullet->runner = std::make_unique<PeerRunner>(state, world_, direction, speed);
    world_.bullets.push_back(std::move(bullet));
}

// A peer document written to a temporary file (the peer's parser reads
// files), parsed, and its top action run once: the bullets it fired are in
// `world`, at turn 1. The file goes with the pattern.
class PeerPattern {
public:
    PeerPattern(const std::string& document, const std::string& stem)
        : file_(std::filesystem::temp_directory_path() / (stem + ".xml")),
          fileName_(file_.string()),
          parser_(writeFile(file_, document)) {
        parser_.build();
        top_ = std::make_unique<PeerRunner>(&parser_, world_);
        top_->run();
        world_.turn = 1;
    }
    ~PeerPattern() { std::filesystem::remove(file_); }
    PeerPattern(const PeerPattern&) = delete;
    PeerPattern& operator=(const PeerPattern&) = delete;

    PeerWorld& world() { return world_; }

private:
    // Writes the document and gives the name the parser keeps (a pointer
    // into fileName_, which lives as long as the parser).
    const char* writeFile(const std::filesystem::path& file, const std::string& document) {
        std::ofstream(file) << document;
        return fileName_.c_str();
    }

    std::filesystem::path file_;
    std::string fileName_;
    BulletMLParserTinyXML parser_;
    // The bullets go before the parser whose nodes they run.
    PeerWorld world_;
    std::unique_ptr<PeerRunner> top_;
};

// The bullet count and the time per bullet per iteration under `perBullet`.
void setPerBulletCounters(benchmark::State& state, size_t bullets, const char* perBullet) {
    state.counters["bullets"] = double(bullets);
    state.counters[perBullet] =
        benchmark::Counter(double(state.iterations()) * double(bullets),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::string classicDocument(int count) {
    return "<?xml version=\"1.0\" ?>\n<bulletml>\n<action label=\"top\"><repeat><times>" +
           std::to_string(count) +
           "</times><action><fire><direction type=\"sequence\">0.1</direction><speed>0</speed>"
           "<bullet><action><repeat><times>99999999</times><action>"
           "<changeDirection><direction type=\"relative\">1</direction><term>1</term>"
           "</changeDirection><wait>1</wait></action></repeat></action></bullet></fire>"
           "</action></repeat></action>\n</bulletml>\n";
}

void BM_PeerLibBulletML(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    PeerPattern peer(classicDocument(n), "peer_" + std::to_string(n));
    PeerWorld& world = peer.world();
    for (auto _ : state) {
        for (auto& b : world.bullets) {
            b->runner->run();
        }
        ++world.turn;
    }
    setPerBulletCounters(state, world.bullets.size(), "ns_per_bullet");
}
BENCHMARK(BM_PeerLibBulletML)->Arg(1000)->Arg(5000);

// --- ours, the same pattern ----------------------------------------------------------------

std::string ourDocument(int count) {
    return "<exbulletml><action label=\"top\"><repeat><times>" + std::to_string(count) +
           "</times><action><fire><direction type=\"sequence\">0.1</direction>"
           "<speed>0</speed><bullet><repeat><times>-1</times><action>"
           "<changedirection><direction type=\"relative\">1</direction><term>1</term>"
           "</changedirection><wait>1</wait></action></repeat></bullet></fire></action>"
           "</repeat><wait>-1</wait></action></exbulletml>";
}

// Loads `document` into the runner, starts its "top" and runs the first
// step (the bullets are fired); false, with the benchmark skipped, on an
// error.
bool startOurs(StageRunner& runner, const std::string& document, benchmark::State& state) {
    std::string error;
    if (!runner.loadDocument(document, &error) || !runner.start("top", &error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    runner.step();
    return true;
}

// Arg: bullets. Run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true to interleave the peer and
// ours in one process.
void BM_OursSamePattern(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    StageRunner runner(StageRunner::Options{});
    if (!startOurs(runner, ourDocument(n), state)) {
        return;
    }
    BulletObjectManager& m = runner.objects();
    const auto& bullets = m.bulletmgr_->objects();
    for (auto _ : state) {
        for (BulletObject* b : bullets) {
            m.current_ = b;
            b->runtime_->exec();
        }
    }
    setPerBulletCounters(state, bullets.size(), "ns_per_bullet");
}
BENCHMARK(BM_OursSamePattern)->Arg(1000)->Arg(5000);

// --- bullets under a motion change ----------------------------------------------------

constexpr int kMotionBullets = 2000;
constexpr int kMotionFrames = 480;  // two cycles of change and wait

// The bullet's endless cycle for kind 0 (accel), 1 (changespeed) or 2
// (changedirection), in the peer's element names or ours.
std::string motionCycle(int kind, bool peer) {
    switch (kind) {
        case 0:
            return "<accel><horizontal>0.05</horizontal><vertical>0.05</vertical><term>120</term>"
                   "</accel><wait>120</wait>";
        case 1:
            return std::string(peer ? "<changeSpeed>" : "<changespeed>") +
                   "<speed>0.3</speed><term>120</term>" +
                   (peer ? "</changeSpeed>" : "</changespeed>") + "<wait>120</wait>" +
                   (peer ? "<changeSpeed>" : "<changespeed>") +
                   "<speed>0.05</speed><term>120</term>" +
                   (peer ? "</changeSpeed>" : "</changespeed>") + "<wait>120</wait>";
        default:
            return std::string(peer ? "<changeDirection>" : "<changedirection>") +
                   "<direction type=\"relative\">90</direction><term>120</term>" +
                   (peer ? "</changeDirection>" : "</changedirection>") + "<wait>120</wait>";
    }
}

std::string motionDocument(int kind, bool peer) {
    const std::string fire = "<fire><direction type=\"sequence\">0.18</direction><speed>0.1</speed>"
                             "<bullet><action><repeat><times>" +
                             std::string(peer ? "99999999" : "-1") + "</times><action>" +
                             motionCycle(kind, peer) + "</action></repeat></action></bullet></fire>";
    const std::string top = "<action label=\"top\"><repeat><times>" +
                            std::to_string(kMotionBullets) + "</times><action>" + fire +
                            "</action></repeat>" + (peer ? "" : "<wait>-1</wait>") + "</action>";
    return peer ? "<?xml version=\"1.0\" ?>\n<bulletml>\n" + top + "\n</bulletml>\n"
                : "<exbulletml>" + top + "</exbulletml>";
}

void BM_PeerMotionChange(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    PeerPattern peer(motionDocument(kind, true), "peer_motion_" + std::to_string(kind));
    PeerWorld& world = peer.world();
    for (auto _ : state) {
        for (auto& b : world.bullets) {
            b->runner->run();
            b->runner->move();
        }
        ++world.turn;
    }
    setPerBulletCounters(state, world.bullets.size(), "ns_per_bullet_frame");
}
BENCHMARK(BM_PeerMotionChange)->ArgName("kind")->DenseRange(0, 2)->Iterations(kMotionFrames);

void BM_OursMotionChange(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    StageRunner runner(StageRunner::Options{});
    if (!startOurs(runner, motionDocument(kind, false), state)) {
        return;
    }
    const size_t fired = static_cast<size_t>(runner.objects().bulletmgr_->count());
    for (auto _ : state) {
        runner.step();
    }
    if (static_cast<size_t>(runner.objects().bulletmgr_->count()) != fired) {
        state.SkipWithError("bullets left the screen: the measure would not be per bullet");
    }
    setPerBulletCounters(state, fired, "ns_per_bullet_frame");
}
BENCHMARK(BM_OursMotionChange)->ArgName("kind")->DenseRange(0, 2)->Iterations(kMotionFrames);

}  // namespace

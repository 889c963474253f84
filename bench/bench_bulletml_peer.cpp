// The same classic pattern run by Debian's libbulletml (the peer, linked into
// this benchmark only) and by our runtime: thousands of bullets, each turning
// by one degree per frame (a one-frame direction change) and waiting a frame,
// for ever. Reported per bullet per frame.

#include <benchmark/benchmark.h>

// clang-format off: the peer's parser header needs its base declared first.
#include <bulletml/bulletmlparser.h>
#include <bulletml/bulletmlparser-tinyxml.h>
#include <bulletml/bulletmlrunner.h>
// clang-format on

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

private:
    PeerWorld& world_;
    double direction_ = 0.0;
    double speed_ = 0.0;
};

struct PeerBullet {
    std::unique_ptr<PeerRunner> runner;
};

void PeerRunner::createBullet(BulletMLState* state, double direction, double speed) {
    auto bullet = std::make_unique<PeerBullet>();
    bullet->runner = std::make_unique<PeerRunner>(state, world_, direction, speed);
    world_.bullets.push_back(std::move(bullet));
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
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("peer_" + std::to_string(n) + ".xml");
    {
        std::ofstream out(file);
        out << classicDocument(n);
    }
    const std::string fileName = file.string();  // the parser keeps the pointer
    BulletMLParserTinyXML parser(fileName.c_str());
    parser.build();
    PeerWorld world;
    PeerRunner top(&parser, world);
    top.run();
    world.turn = 1;
    for (auto _ : state) {
        for (auto& b : world.bullets) {
            b->runner->run();
        }
        ++world.turn;
    }
    std::filesystem::remove(file);
    state.counters["bullets"] = double(world.bullets.size());
    state.counters["ns_per_bullet"] =
        benchmark::Counter(double(state.iterations()) * double(world.bullets.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

// Arg: bullets. Run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true to interleave the peer and
// ours in one process.
void BM_OursSamePattern(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    StageRunner runner(StageRunner::Options{});
    std::string error;
    if (!runner.loadDocument(ourDocument(n), &error) || !runner.start("top", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    runner.step();
    BulletObjectManager& m = runner.objects();
    const auto& bullets = m.bulletmgr_->objects();
    for (auto _ : state) {
        for (BulletObject* b : bullets) {
            m.current_ = b;
            b->runtime_->exec();
        }
    }
    state.counters["bullets"] = double(bullets.size());
    state.counters["ns_per_bullet"] =
        benchmark::Counter(double(state.iterations()) * double(bullets.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OursSamePattern)->Arg(1000)->Arg(5000);

}  // namespace

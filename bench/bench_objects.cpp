// Object hot paths: the motion step per object at 1k, 10k and 100k live
// bullets, the full list pass, the move + edge rule + player hit test of a
// plain bullet, and the collision dispatch per tested pair.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "bench/hot_row_counters.h"

namespace {

// Plain bullets spread over the screen in a free-edged area, so none
// vanishes during the run; every object is live and moving.
void fillBullets(IntBulletObjectManager& list, int n) {
    BulletObjectAllocator::instance().prefill(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        BulletObject* o = list.createObject();
        o->objectKind_ = 3;
        for (uint8_t& side : o->positionProperty_) {
            side = kEdgeWrap;
        }
        o->width_ = 8.0f;
        o->height_ = 8.0f;
        o->updateLimits();
        o->setCx(static_cast<float>((i * 37) % 1024));
        o->setCy(static_cast<float>((i * 53) % 576));
        o->setCollision(kShapeCircle, 0.0f, 0.0f, 4.0f, 0.0f);
        o->setSpeed(1.0f + static_cast<float>(i % 7));
        o->setDirection(static_cast<float>((i * 13) % 360));
    }
}

void BM_MoveStep(benchmark::State& state) {
    BulletObjectManager manager;
    fillBullets(*manager.bulletmgr_, static_cast<int>(state.range(0)));
    const std::vector<BulletObject*> objects(manager.bulletmgr_->objects().begin(), manager.bulletmgr_->objects().end());
    for (auto _ : state) {
        for (BulletObject* o : objects) {
            o->moveStep();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MoveStep)->Arg(1000)->Arg(10000)->Arg(100000);

// move(), its edge rules and one hit test against the player.
void BM_MoveAndPlayerHit(benchmark::State& state) {
    BulletObjectManager manager;
    fillBullets(*manager.bulletmgr_, static_cast<int>(state.range(0)));
    BulletObject player;
    player.setRawCx(512.0f);
    player.setRawCy(400.0f);
    player.setCollision(kShapeCircle, 0.0f, 0.0f, 3.0f, 0.0f);
    const std::vector<BulletObject*> objects(manager.bulletmgr_->objects().begin(), manager.bulletmgr_->objects().end());
    int hits = 0;
    for (auto _ : state) {
        for (BulletObject* o : objects) {
            o->moveStep();
            hits += o->isHit(player) ? 1 : 0;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MoveAndPlayerHit)->Arg(1000)->Arg(10000)->Arg(100000);

// The list pass over plain rows (the batch kernel: move and edge test) and
// the player's collision scan over the same rows (prefilter, then the exact
// test near the player), per bullet; the old path (every object's own step)
// for comparison. Prints the hot row's size and the bytes a plain bullet's
// row gives the pass and the scan per frame.
void BM_PlainPassAndPlayerHit(benchmark::State& state) {
    BulletObjectManager manager;
    manager.setBatchPass(state.range(1) != 0);
    fillBullets(*manager.bulletmgr_, static_cast<int>(state.range(0)));
    BulletObject* player = manager.plainobjectmgr_->createObject();
    player->setCx(512.0f);
    player->setCy(400.0f);
    player->setCollision(kShapeCircle, 0.0f, 0.0f, 3.0f, 0.0f);
    manager.player_ = player;
    manager.bulletmgr_->execObjects();  // the rows turn plain
    for (auto _ : state) {
        manager.bulletmgr_->execObjects();
        manager.execCollision();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel(state.range(1) != 0 ? "batch" : "own step");
    state.counters["ns_per_bullet"] = benchmark::Counter(
        double(state.iterations()) * double(state.range(0)),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    addHotRowCounters(state);
}
BENCHMARK(BM_PlainPassAndPlayerHit)
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({10000, 1});

// The list's full pass (hooks and runtimes absent): the per-object cost the
// update pass pays on top of the motion step.
void BM_ExecObjectsPass(benchmark::State& state) {
    BulletObjectManager manager;
    fillBullets(*manager.bulletmgr_, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        manager.bulletmgr_->execObjects();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExecObjectsPass)->Arg(1000)->Arg(10000)->Arg(100000);

// One dispatch of isHit per tested pair, by the pair of shape kinds.
void BM_HitDispatch(benchmark::State& state) {
    const auto kind = static_cast<int32_t>(state.range(0));
    constexpr int kPairs = 1024;
    std::vector<GameObject> a(kPairs);
    std::vector<GameObject> b(kPairs);
    for (int i = 0; i < kPairs; ++i) {
        a[i].setRawCx(static_cast<float>(i % 64) * 3.0f);
        a[i].setRawCy(static_cast<float>(i / 64) * 3.0f);
        b[i].setRawCx(90.0f);
        b[i].setRawCy(20.0f);
        if (kind == kShapeCircle) {
            a[i].setCollision(kShapeCircle, 0.0f, 0.0f, 4.0f, 0.0f);
        } else {
            a[i].setCollision(kind, -4.0f, -8.0f, 4.0f, 8.0f);
            a[i].collision_.angle = static_cast<float>(i % 360);
        }
        b[i].setCollision(kShapeCircle, 0.0f, 0.0f, 6.0f, 0.0f);
    }
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            hits += a[i].isHit(b[i]) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_HitDispatch)
    ->Arg(kShapeCircle)
    ->Arg(kShapeRect)
    ->Arg(kShapeSync)
    ->ArgName("shape");

}  // namespace

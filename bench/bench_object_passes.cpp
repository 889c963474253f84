// The logic step's passes: the collision passes with 50k enemy bullets
// against the player (plus four party members and an option, which scan the
// bullets again) and 200 shots against 50 enemies, with the candidate filter
// on and off (after one update pass, so that the bullets are plain rows);
// and the update pass over 100k bullets.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "bench/hot_row_counters.h"

namespace {

uint32_t seed = 1;
float next(float range) {
    seed = seed * 214013u + 2531011u;
    return static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f * range;
}

BulletObject* place(IntBulletObjectManager& list, uint8_t kind, float x, float y, float r) {
    BulletObject* o = list.createObject();
    o->objectKind_ = kind;
    o->setRawCx(x);
    o->setRawCy(y);
    o->setRawX(x);
    o->setRawY(y);
    o->setCollision(kShapeCircle, 0.0f, 0.0f, r, 0.0f);
    for (uint8_t& rule : o->positionProperty_) {
        rule = kEdgeWrap;
    }
    o->minX_ = 0.0f;
    o->maxX_ = 1024.0f;
    o->minY_ = 0.0f;
    o->maxY_ = 576.0f;
    return o;
}

// 50k bullets away from the player and the party, 200 piercing shots over
// 50 enemies that cannot die.
void buildBattle(BulletObjectManager& m, int bullets, bool party) {
    seed = 1;
    for (int i = 0; i < bullets; ++i) {
        place(*m.bulletmgr_, 3, next(1024.0f), next(400.0f), 3.0f)->vital_ = 1;
    }
    for (int i = 0; i < 50; ++i) {
        BulletObject* e = place(*m.enemymgr_, 2, 40.0f + 19.0f * i, 100.0f, 16.0f);
        e->vital_ = 2000000000;
    }
    for (int i = 0; i < 200; ++i) {
        BulletObject* s = place(*m.shotmgr_, 4, next(1024.0f), next(576.0f), 4.0f);
        s->vital_ = 1;
        s->breakable_ = 0;
    }
    m.player_ = place(*m.plainobjectmgr_, 1, 512.0f, 520.0f, 3.0f);
    if (party) {
        for (int i = 0; i < 4; ++i) {
            place(*m.partymgr_, 1, 200.0f + 200.0f * i, 540.0f, 8.0f);
        }
        m.optionObject_ = place(*m.optionmgr_, 1, 480.0f, 540.0f, 8.0f);
    }
}

void BM_ExecCollision(benchmark::State& state) {
    BulletObjectManager manager;
    buildBattle(manager, static_cast<int>(state.range(0)), state.range(1) != 0);
    manager.setCollisionBroadPhase(state.range(2) != 0);
    // One update pass, as in every game step: the bullets' rows turn plain.
    manager.execBullet();
    for (auto _ : state) {
        manager.execCollision();
    }
    state.SetLabel(state.range(2) != 0 ? "filtered" : "every pair");
}
BENCHMARK(BM_ExecCollision)
    ->Args({50000, 0, 1})
    ->Args({50000, 0, 0})
    ->Args({50000, 1, 1})
    ->Args({50000, 1, 0})
    ->Unit(benchmark::kMillisecond);

void BM_ExecBullet(benchmark::State& state) {
    BulletObjectManager manager;
    seed = 2;
    for (int i = 0; i < state.range(0); ++i) {
        BulletObject* b = place(*manager.bulletmgr_, 3, next(1024.0f), next(576.0f), 3.0f);
        b->setSpeed(2.0f);
        b->setDirection(next(360.0f));
    }
    for (auto _ : state) {
        manager.execBullet();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    addHotRowCounters(state);
}
BENCHMARK(BM_ExecBullet)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

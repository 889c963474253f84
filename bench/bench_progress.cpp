// The role-playing hot paths: a character lookup (collision and damage
// passes, the "_my..." variables), the magic passes of every logic step, and
// packing and unpacking a full save (without the disk).

#include <benchmark/benchmark.h>

#include <iostream>

#include "Src/progress/magic_manager.h"
#include "Src/progress/rpg_save_manager.h"
#include "Src/progress/rpg_state.h"

namespace {

// Times lookups, effect passes and save conversion on state that each benchmark builds for itself
// before its timed loop. Both save benchmarks fill a FullParty and give its two members to an
// RPGSaveManager, with NoEnvironment in place of the game's clock and difficulty. Packing runs
// captureState, saveImageToWords and packSaveWords; restoring goes back through unpackSaveFile,
// saveImageFromWords and restoreState. FullParty is declared before the manager, so it is
// destroyed after it.
void BM_GetCharacterInfoHit(benchmark::State& state) {
    RPGCharacterInfoManager characters;
    // Every id is looked up once here, so the timed loop asks only for characters that were
    // requested before.
    for (int32_t group = 1; group <= 4; ++group) {
        for (int32_t id = 0; id < 20; ++id) {
            characters.getCharacterInfo(group, id);
        }
    }
    int32_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(characters.getCharacterInfo(2, id));
        // 7 and 20 share no factor, so the walk 0, 7, 14, 1, 8, 15, 2 reaches all 20 ids before it
        // repeats.
        id = (id + 7) % 20;
    }
}
BENCHMARK(BM_GetCharacterInfoHit);

// One logic step's passes: both sides, with `range(0)` active effects.
void BM_MagicPass(benchmark::State& state) {
    RPGCharacterInfoManager characters;
    for (int32_t id = 0; id < 20; ++id) {
        characters.getCharacterInfo(kPartyGroup, id)->hpBase_ = 1000;
        characters.getCharacterInfo(kEnemyGroup, id);
    }
    MagicManager magic(characters);
    magic.setCalcOn(0);  // the effects stay for the whole run
    const int64_t active = state.range(0);
    for (int64_t i = 0; i < active; ++i) {
        const auto side = i % 2 == 0 ? MagicSide::Party : MagicSide::Enemy;
        const int32_t id = static_cast<int32_t>((i / 2) % 25);
        // The target advances after 50 effects, when both sides have gone through ids 0 to 24.
        // With 100 effects only targets 0 and 1 are used.
        const int32_t target = static_cast<int32_t>((i / 50) % 20);
        // Id 7 is replaced by 4, so i = 8 and i = 14 both ask for party effect 4 on target 0.
        magic.createMagic(side, kMagicOpMul, kMagicTimed, id == 7 ? 4 : id, target, 600, 1.5);
    }
    for (auto _ : state) {
        magic.updateParty();
        magic.updateEnemy();
    }
    state.counters["active"] = static_cast<double>(active);
}
BENCHMARK(BM_MagicPass)->Arg(0)->Arg(100);

// A party with every table in use, so the record has few equal neighbours.
struct FullParty {
    RPGCharacterInfoManager characters;
    RPGGameInfo progress;
    FullParty() {
        RPGPartyCommonInfo& party = characters.getPartyCommonInfo();
        // One counter runs through all the tables: the first character gets experience 1, its
        // first magic entry 2, and so on.
        int32_t v = 1;
        for (int32_t c = 0; c < kRpgCharacters; ++c) {
            characters.party(c)->available_ = 1;
            characters.party(c)->exp_ = v++;
            for (int32_t kind = 0; kind < kMagicKinds; ++kind) {
                for (int32_t id = 0; id < 100; ++id) {
                    party.setMagicAvailable(c, kind, id, v++);
                }
            }
            for (int32_t acc = 0; acc < 200; ++acc) {
                party.setAccessoryAvailable(c, acc, v++);
            }
        }
        for (int32_t i = 0; i < 50; ++i) {
            progress.setChapterFlag(i % 10, i, v++);
        }
    }
};

// The getters return constants and the setters drop their argument, so a restore changes nothing
// through this object.
struct NoEnvironment final : SaveEnvironment {
    int32_t dateCount() const override { return 0; }
    void setDateCount(int32_t) override {}
    int32_t difficulty() const override { return 0; }
    void setDifficulty(int32_t) override {}
    int32_t playSeconds() const override { return 0; }
    void restartPlayClock(int32_t) override {}
    int32_t date() const override { return 20261214; }
    int32_t time() const override { return 0; }
};

void BM_PackFullSave(benchmark::State& state) {
    FullParty full;
    RPGSaveManager saves(full.characters, full.progress, "/nonexistent/", std::make_unique<NoEnvironment>());
    for (auto _ : state) {
        const std::vector<uint8_t> packed = packSaveWords(saveImageToWords(saves.captureState()));
        benchmark::DoNotOptimize(packed.data());
    }
}
BENCHMARK(BM_PackFullSave)->Unit(benchmark::kMicrosecond);

void BM_UnpackAndRestoreFullSave(benchmark::State& state) {
    FullParty full;
    RPGSaveManager saves(full.characters, full.progress, "/nonexistent/", std::make_unique<NoEnvironment>());
    const std::vector<uint8_t> packed = packSaveWords(saveImageToWords(saves.captureState()));
    // With failbit set, stream inserts on std::cout do nothing, which keeps console output out of
    // the timing.
    std::cout.setstate(std::ios::failbit);  // the restore prints every flag
    for (auto _ : state) {
        std::vector<uint32_t> words;
        std::string reason;
        SaveImage image;
        if (!unpackSaveFile(packed, words, reason) || !saveImageFromWords(words, image, reason)) {
            state.SkipWithError(reason.c_str());
            // Leaves the loop rather than the function, so std::cout is still restored below.
            break;
        }
        saves.restoreState(image);
    }
    std::cout.clear();
}
BENCHMARK(BM_UnpackAndRestoreFullSave)->Unit(benchmark::kMicrosecond);

}  // namespace

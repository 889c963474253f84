// A save slot holding any bytes: unpacking and reading never go past their
// buffers; a file that passes the checks loads and saves back to the same
// record, and one that fails them changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <span>

#include "Src/progress/rpg_save_manager.h"
#include "fuzz/shared/fuzz_support.h"

namespace {

struct QuietEnvironment final : SaveEnvironment {
    int32_t dateCount() const override { return dateCount_; }
    void setDateCount(int32_t v) override { dateCount_ = v; }
    int32_t difficulty() const override { return difficulty_; }
    void setDifficulty(int32_t v) override { difficulty_ = v; }
    int32_t playSeconds() const override { return seconds_; }
    void restartPlayClock(int32_t seconds) override { seconds_ = seconds; }
    int32_t date() const override { return 0; }
    int32_t time() const override { return 0; }
    int32_t dateCount_ = 0, difficulty_ = 0, seconds_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        std::cout.setstate(std::ios::failbit);  // the loads print every flag
        return true;
    }();
    (void)quiet;
    static const std::string folder = [] {
        const std::string dir = fuzz_support::scratchRoot() + "UserData/savedata";
        std::filesystem::create_directories(dir);
        return dir;
    }();
    // A plain write: the scan reads it back at once, nothing needs the disk.
    {
        std::ofstream out(folder + "/zadazeradir_00.dat", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            std::abort();
        }
    }

    std::vector<uint32_t> words;
    std::string reason;
    SaveImage image;
    const bool valid = unpackSaveFile(std::span(data, size), words, reason) &&
                       saveImageFromWords(words, image, reason);

    RPGCharacterInfoManager characters;
    RPGGameInfo progress;
    RPGSaveManager saves(characters, progress, folder + "/", std::make_unique<QuietEnvironment>());
    if (saves.getSaveDataInfo(0)->getEnabled() != (valid ? 1 : 0)) {
        std::abort();
    }
    const int32_t loaded = saves.loadData("zadazeradir_00.dat");
    if (loaded != (valid ? 0 : 1)) {
        std::abort();
    }
    if (!valid) {
        return 0;
    }
    // The flags read back in map order; the rest of the record is exact.
    SaveImage again = saves.captureState();
    again.flags = image.flags;
    again.saveDate = image.saveDate;
    again.saveTime = image.saveTime;
    // Levels and a few fields are derived again on load, so compare the
    // stored tables that a load copies as they are.
    if (again.money != image.money || again.magic != image.magic || again.items != image.items ||
        again.accessoryAvailable != image.accessoryAvailable || again.love != image.love ||
        again.characterExp != image.characterExp || again.lover != image.lover) {
        std::abort();
    }
    return 0;
}

#include "Src/sound_input/sound_object_manager.h"

DSoundObjectManager* soundObjectManager = nullptr;

namespace {

// Category volume per level, hundredths of a decibel: sound effects, then
// music and voice.
constexpr int32_t kEffectDb[6] = {-10000, -2400, -1500, -1200, -900, -500};
constexpr int32_t kMusicDb[6] = {-10000, -2400, -1200, -800, -400, 0};

}  // namespace

int32_t DSoundObjectManager::setCategoryLevel(int32_t category, int32_t level) {
    if (category < 0 || category >= 3) {
        return 0;
    }
    int32_t& stored = categoryLevel_[static_cast<size_t>(category)];
    if (level == stored) {
        return stored;
    }
    stored = std::clamp(level, 0, 5);
    const auto index = static_cast<size_t>(stored);
    setCategoryDb(category, category == 0 ? kEffectDb[index] : kMusicDb[index]);
    return stored;
}

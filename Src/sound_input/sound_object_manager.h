#pragma once
// The sound-object manager: sound objects, tracks and the category volumes.
//
// Least implementation for the application shell until the sound subsystem
// is built: it keeps the category levels and volumes and plays nothing.

#include <algorithm>
#include <array>
#include <cstdint>

class DSoundObjectManager {
public:
    DSoundObjectManager() = default;
    virtual ~DSoundObjectManager() = default;

    // Category 0 sound effects, 1 music, 2 voice; hundredths of a decibel.
    void setCategoryDb(int32_t category, int32_t db) {
        if (category >= 0 && category < 3) {
            categoryDb_[static_cast<size_t>(category)] = db;
        }
    }
    int32_t getCategoryDb(int32_t category) const {
        return category >= 0 && category < 3 ? categoryDb_[static_cast<size_t>(category)] : 0;
    }

    // Levels 0 to 5 (5 after construction); setting one sets the category
    // volume from the level table. Asking for the stored level changes
    // nothing; other requests are clamped. Returns the stored level.
    int32_t setCategoryLevel(int32_t category, int32_t level);
    int32_t addCategoryLevel(int32_t category, int32_t delta) {
        return setCategoryLevel(category, getCategoryLevel(category) + delta);
    }
    // The stored level, clamped to 0 to 5; 0 for an unknown category.
    int32_t getCategoryLevel(int32_t category) const {
        return category >= 0 && category < 3
                   ? std::clamp(categoryLevel_[static_cast<size_t>(category)], 0, 5)
                   : 0;
    }

    void update() {}
    void sweep() {}
    // Around the exit question.
    void pauseAll() { paused_ = true; }
    void restartSound() { paused_ = false; }
    bool isPaused() const { return paused_; }

private:
    std::array<int32_t, 3> categoryDb_{-500, -500, -500};
    std::array<int32_t, 3> categoryLevel_{5, 5, 5};
    bool paused_ = false;
};

extern DSoundObjectManager* soundObjectManager;

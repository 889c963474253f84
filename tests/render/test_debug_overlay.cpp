// The debug overlay: its two columns of text, the texture memory in MiB,
// the debug screen's watch list and hide flag, and when nothing is drawn.

#include <string>
#include <vector>

#include "Src/core/frame_counter.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/game_info.h"
#include "tests/render/pipeline_test_support.h"

namespace render_test {
namespace {

// One recorded text: the left and top of its rectangle and its exact string. The defaulted
// comparison takes in all three members, so a shift of one pixel or one extra space makes two
// lines differ.
struct Line {
    int32_t x;
    int32_t y;
    std::string text;
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as (10, 0, "x
// = 100.5") instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Line& l) {
    return out << "(" << l.x << ", " << l.y << ", \"" << l.text << "\")";
}

// A debug screen that draws one entry of its own and may hide the rest.
class FakeWatchList final : public DebugOverlayView {
public:
    bool drawWatchList() override {
        ++drawn;
        // Goes through the process-wide d3dObject that record() sets, so this entry lands in the
        // same drawn_ list as the overlay's own texts and its place in the order can be checked.
        d3dObject->drawDebugText(5, 550, "watch", 0xFF102030u);
        return hide;
    }
    uint32_t soundObjectCount() const override { return 3; }
    uint32_t soundTrackCount() const override { return 2; }

    bool hide = false;
    int drawn = 0;
};

// The overlay's inputs as the game holds them: a player, the clock with
// its profiler, the game state, the debug-display setting and the texts
// drawn recorded.
class DebugOverlayTest : public PipelineFixture {
protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        // The globals are saved before they are pointed at members of this fixture, which die with
        // the test; TearDown puts them back.
        previousObjects_ = bulletObjectManager;
        previousClock_ = frameCounter;
        previousInfo_ = gameInfo;
        previousOverlay_ = framePasses.debugOverlay;
        bulletObjectManager = &objects_;
        frameCounter = &clock_;
        gameInfo = &game_;
        framePasses.debugOverlay = &watch_;
        info_.debugDisplay_ = 1;
        info_.versionText_ = "ver1.02";
        // The player is created in a manager's list like other objects, so the "Bullets" line
        // counts it: the player and two bullets give 3.
        objects_.player_ = objects_.partymgr_->createObject();
    }
    void TearDown() override {
        if (object_ != nullptr) {
            // The hook captures this fixture, so it is removed before the base class takes its own
            // state down.
            object_->frameTrace_ = nullptr;
        }
        framePasses.debugOverlay = previousOverlay_;
        gameInfo = previousInfo_;
        frameCounter = previousClock_;
        bulletObjectManager = previousObjects_;
        PipelineFixture::TearDown();
    }
    // The D3DObject as the process-wide one, its debug texts recorded.
    void record(D3DObject& d3d) {
        d3dObject = &d3d;
        d3d.frameTrace_ = [this](const FrameEvent& e) {
            if (e.kind == FrameEvent::kText) {
                drawn_.push_back({e.rect.left, e.rect.top, e.name});
            }
        };
    }
    void setAverage(const char* section, float ms) {
        // Writes the average straight into the clock's own entry, past the constness of what
        // section() returns, so a test gets exact times without running the profiler.
        const_cast<PerformanceCounter&>(clock_.section(section)).average = ms;
    }
    // Returns the first text at exactly this position, or null. The pointer leads into drawn_, so
    // it holds until that vector is next changed.
    const std::string* textAt(int32_t x, int32_t y) const {
        for (const Line& l : drawn_) {
            if (l.x == x && l.y == y) {
                return &l.text;
            }
        }
        return nullptr;
    }

    BulletObjectManager objects_;
    FrameCounter clock_;
    GameInfo game_;
    FakeWatchList watch_;
    std::vector<Line> drawn_;

private:
    BulletObjectManager* previousObjects_ = nullptr;
    FrameCounter* previousClock_ = nullptr;
    GameInfo* previousInfo_ = nullptr;
    DebugOverlayView* previousOverlay_ = nullptr;
};

TEST_F(DebugOverlayTest, TwoColumnsAfterTheWatchListWithoutADevice) {
    record(make());
    // 100.5 is exact in binary and prints short; 0.1f is not, and nine significant digits show it
    // as 0.100000001. The tension below is a double and shows 17 digits.
    objects_.player_->setRawX(100.5f);
    objects_.player_->setRawY(0.1f);
    objects_.bulletmgr_->createObject();
    objects_.bulletmgr_->createObject();
    // Fractions are cut off, not rounded: 59.9 shows as 59, 2.75 as 2 and 9.99 as 9. The one
    // RenderMesh1 average appears in both columns.
    clock_.fps = 59.9f;
    clock_.frameNumber = 1234;
    setAverage("execBullet", 2.75f);
    setAverage("Render", 9.99f);
    setAverage("RenderMesh1", 1.5f);
    setAverage("drawMeshGroup2", 4.0f);
    game_.setVar("tension", 0.1);
    game_.setVar("bulletrevengeframe", 30);
    object_->drawDebugInfo();
    // Every section not given an average never ran: it shows 0.
    const std::vector<Line> expected = {
        {5, 550, "watch"},
        {10, 0, "x = 100.5"},
        {10, 20, "y = 0.100000001"},
        {10, 40, "fps = 59"},
        {10, 80, "Bullets = 3"},  // every listed object, the player too
        {10, 100, "Sprites = 0"},
        {10, 120, "Sound = 3 Track =2"},
        {10, 140, "ExecBullet    2"},
        {10, 160, "Collision     0"},
        {10, 180, "SoundDecode   0"},
        {10, 200, "Render        9"},
        {10, 220, " RenderMesh1  1"},
        {10, 240, " RenderMesh2  0"},
        {10, 260, " RenderSprite1 0"},
        {10, 280, " RenderSprite2 0"},
        {10, 300, "Present       0"},
        {10, 320, "Frame         1234"},
        {10, 340, "UsedTexMem    0"},
        {10, 360, "AvailTexMem   0"},
        {10, 380, "Texture       0"},
        {10, 400, "Mesh          0"},
        {10, 420, "Selectable    0"},
        {10, 440, "Particle    0"},
        {10, 460, "Tension    0.10000000000000001"},
        {10, 480, "RevFrame    30"},
        {240, 0, " RenderMesh1  1"},
        {240, 20, " RenderMesh2  0"},
        {240, 40, " RenderMesh3  0"},
        {240, 60, " RenderMesh4  0"},
        {240, 80, " RenderMesh5  0"},
        {240, 100, "calcMesh1   0"},
        {240, 120, "calcMesh2   0"},
        {240, 140, "calcMesh3   0"},
        {240, 160, "calcMesh4   0"},
        {240, 200, "drawMesh1  0"},
        {240, 220, "drawMesh2  4"},
        {240, 240, "Laser  0"},
        {240, 280, "Vertex  0"},
        {240, 300, "Index   0"},
        {240, 320, "Version ver1.02"},
    };
    EXPECT_EQ(drawn_, expected);
}

TEST_F(DebugOverlayTest, TextureMemoryInMebibytesSinceTheDeviceWasMade) {
    D3DObject& d3d = device();
    record(d3d);
    // 300 MiB when the device was made, 260 MiB available now.
    d3d.textureMemory_ = 300u << 20;
    // What the device has already taken from the budget. Adding it back makes the device report
    // exactly 260 MiB: with a budget of 300 and 290 reported, 10 are taken, and a new budget of
    // 270 reports 260. Used memory is then 300 - 260 = 40.
    const uint64_t given = adapter_.budget - d3d.device()->availableTextureMem();
    adapter_.budget = (260ull << 20) + given;
    d3d.drawDebugInfo();
    ASSERT_NE(textAt(10, 340), nullptr);
    EXPECT_EQ(*textAt(10, 340), "UsedTexMem    40");
    EXPECT_EQ(*textAt(10, 360), "AvailTexMem   260");
}

TEST_F(DebugOverlayTest, WhatIsDrawnBySettingPlayerAndHideFlag) {
    record(make());
    BulletObject* player = objects_.player_;
    struct Case {
        const char* what;
        int32_t debugDisplay;
        bool player;
        bool hide;
        int watchLists;
        size_t texts;
    };
    // The 40 texts are the watch entry, 24 lines on the left and 15 on the right. With the setting
    // off or no player, the watch list is not even asked.
    const Case cases[] = {
        {"on", 1, true, false, 1, 40},
        {"hidden: the watch list only", 1, true, true, 1, 1},
        {"setting off", 0, true, false, 0, 0},
        {"no player", 1, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        info_.debugDisplay_ = c.debugDisplay;
        objects_.player_ = c.player ? player : nullptr;
        watch_.hide = c.hide;
        watch_.drawn = 0;
        drawn_.clear();
        object_->drawDebugInfo();
        EXPECT_EQ(watch_.drawn, c.watchLists);
        EXPECT_EQ(drawn_.size(), c.texts);
    }
}

}  // namespace
}  // namespace render_test

// The collision displays of the debug setting: which image, size and
// texture rectangle each shape kind asks for, replacement, size changes,
// revenge, following the object, and nothing at all with the setting off.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/objects/game_object.h"
#include "shared/system_info.h"
#include "tests/objects/object_fakes.h"

namespace {

using object_fakes::FakeImage;

// Checks the images that make collision shapes visible while collisionDisplay_ is on. A GameObject
// that is given a shape asks DisplayHost for a view; the host records the request as a Display and
// returns a FakeImage, whose position, angle and vanish count the tests then read. The fixture
// installs the host and its own SystemInfo before any shape is set, since both are reached through
// globals. A view that is replaced or dropped must be told to vanish, and the object's pointer
// must follow the change.
struct Display {
    float width, height, left, top, right, bottom;
    std::string image;
    bool operator==(const Display&) const = default;
};

// GoogleTest finds this through argument-dependent lookup and uses it to print a readable request
// when two displays differ.
std::ostream& operator<<(std::ostream& out, const Display& d) {
    return out << d.image << " " << d.width << "x" << d.height << " (" << d.left << ", " << d.top
               << ")-(" << d.right << ", " << d.bottom << ")";
}

// Records every display asked for and hands out fake images.
class DisplayHost final : public ObjectHost {
public:
    ObjectImage* createCollisionView(float width, float height, float left, float top, float right,
                                     float bottom, NameId image) override {
        made.push_back({width, height, left, top, right, bottom, image.text()});
        views.push_back(std::make_unique<FakeImage>());
        return views.back().get();
    }
    // Needs at least one view to have been made, since back() on an empty vector is undefined.
    FakeImage& last() { return *views.back(); }

    std::vector<Display> made;
    // Held through pointers, so a FakeImage reference taken by a test stays valid when a later
    // request makes the vector grow, and an old image can still be checked after its replacement.
    std::vector<std::unique_ptr<FakeImage>> views;
};

class CollisionDisplays : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept so that TearDown can put the global pointer back for the tests that follow.
        previousInfo_ = systemInfo;
        systemInfo = &info_;
        info_.collisionDisplay_ = 1;
        setObjectHost(&host_);
        object_.setRawCx(200.0f);
        object_.setRawCy(100.0f);
    }
    void TearDown() override {
        setObjectHost(nullptr);
        systemInfo = previousInfo_;
    }

    SystemInfo info_;
    DisplayHost host_;
    // Declared after info_ and host_, so it is destroyed before them, while the host still owns
    // the views it points to.
    GameObject object_;

private:
    SystemInfo* previousInfo_ = nullptr;
};

TEST_F(CollisionDisplays, ImageSizeAndRectangleByKindAndSetter) {
    using Set = std::function<void(GameObject&)>;
    struct Case {
        const char* what;
        Set set;
        // A pointer to member lets one loop check the first, second and M view, and so shows
        // whether the setter filled the right one.
        ObjectImage* ObjectCold::*view;
        Display display;
        int32_t geometry;  // 0: left as made
    };
    // A circle of radius 10 asks for (10 + 1) * 2 = 22 on each side, and a rectangle from -15 to
    // 15 for a width of 30. The first circle and the first syncedge give the texture rectangle as
    // 64 by 64 and 32 by 64; the other rows use 1 by 1.
    const Case cases[] = {
        {"first circle", [](GameObject& o) { o.setCollision(kShapeCircle, 0, 0, 10, 0); },
         &ObjectCold::collisionView_, {22, 22, 0, 0, 64, 64, "circle.bmp"}, 0},
        {"second circle", [](GameObject& o) { o.setCollisionOffset(kShapeCircle, 0, 0, 10, 0); },
         &ObjectCold::collision2View_, {22, 22, 0, 0, 1, 1, "circle.bmp"}, 0},
        {"M circle", [](GameObject& o) { o.setMCollision(kShapeCircle, 3, 4, 10, 0); },
         &ObjectCold::mcollisionView_, {22, 22, 0, 0, 1, 1, "circle.bmp"}, 0},
        {"rect", [](GameObject& o) { o.setCollision(kShapeRect, -15, -6, 15, 6); },
         &ObjectCold::collisionView_, {30, 12, 0, 0, 1, 1, "rectwhite.bmp"}, 0},
        {"sync", [](GameObject& o) { o.setCollision(kShapeSync, -15, -6, 15, 6); },
         &ObjectCold::collisionView_, {30, 12, 0, 0, 1, 1, "rectwhite.bmp"}, kShapeSync},
        {"first syncedge", [](GameObject& o) { o.setCollision(kShapeSyncEdge, -5, 0, 5, 20); },
         &ObjectCold::collisionView_, {10, 20, 0, 0, 32, 64, "halfrect.dds"}, kShapeSync},
        {"second syncedge",
         [](GameObject& o) { o.setCollisionOffset(kShapeSyncEdge, -5, 0, 5, 20); },
         &ObjectCold::collision2View_, {10, 20, 0, 0, 1, 1, "halfrect.dds"}, kShapeSync},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameObject o;
        host_.made.clear();
        c.set(o);
        // Comparing the whole vector also proves that exactly one request was made. On a mismatch
        // ASSERT leaves the test before last() is read.
        ASSERT_EQ(host_.made, std::vector<Display>{c.display});
        EXPECT_EQ(o.coldView().*c.view, &host_.last());
        EXPECT_EQ(host_.last().geometry, c.geometry);
        EXPECT_NE(o.extras_ & object_extras::kImages, 0);
    }
}

TEST_F(CollisionDisplays, SettingOffMakesNoDisplay) {
    info_.collisionDisplay_ = 0;
    object_.setCollision(kShapeCircle, 0, 0, 10, 0);
    object_.setCollisionOffset(kShapeRect, -1, -1, 1, 1);
    object_.setMCollision(kShapeCircle, 0, 0, 5, 0);
    // Starts a two-frame size change, because a step of that animation also makes a display when
    // the setting is on.
    object_.changeCollision(0, 0, 20, 0, 2);
    object_.stepCollisionAnim();
    EXPECT_TRUE(host_.made.empty());
    EXPECT_EQ(object_.coldView().collisionView_, nullptr);
    EXPECT_EQ(object_.extras_ & object_extras::kImages, 0);
}

TEST_F(CollisionDisplays, ANewShapeReplacesTheDisplayAndASyncKeepsItsAngle) {
    object_.setCollision(kShapeSync, -15, -6, 15, 6);
    FakeImage& first = host_.last();
    // Turned by hand, so that the angle found on the replacement can be traced to this image.
    first.angleValue = 30.0f;
    object_.setCollision(kShapeSync, -10, -6, 10, 6);
    EXPECT_EQ(first.vanish, 1);
    EXPECT_EQ(object_.coldView().collisionView_, &host_.last());
    EXPECT_EQ(host_.last().angleValue, 30.0f);
    // Placed at the rectangle's top-left corner around the centre.
    EXPECT_EQ(host_.last().x, 190.0f);
    EXPECT_EQ(host_.last().y, 94.0f);
}

TEST_F(CollisionDisplays, CircleWithoutRadiusDropsTheOldDisplayAndMakesNone) {
    object_.setCollision(kShapeCircle, 0, 0, 10, 0);
    FakeImage& old = host_.last();
    // Radius 0 takes the old view away without asking for another, so the number of requests stays
    // at 1.
    object_.setCollision(kShapeCircle, 0, 0, 0, 0);
    EXPECT_EQ(old.vanish, 1);
    EXPECT_EQ(host_.made.size(), 1u);
    EXPECT_EQ(object_.coldView().collisionView_, nullptr);
    EXPECT_EQ(object_.extras_ & object_extras::kImages, 0);
}

TEST_F(CollisionDisplays, SizeChangeRebuildsTheDisplayEveryFrameUntilItLands) {
    object_.setCollision(kShapeCircle, 0, 0, 10, 0);
    object_.changeCollision(0, 0, 30, 0, 10);
    // The radius grows by (30 - 10) / 10 = 2 a frame. At frame 3 it is 16, so the request is (16 +
    // 1) * 2 = 34 wide.
    for (int frame = 1; frame <= 10; ++frame) {
        object_.stepCollisionAnim();
        ASSERT_EQ(host_.made.size(), static_cast<size_t>(1 + frame));
        EXPECT_EQ(host_.made.back().width, (10.0f + 2.0f * static_cast<float>(frame) + 1.0f) * 2.0f);
        // The view before the newest is the one just replaced. The ASSERT above makes sure that
        // this index exists.
        EXPECT_EQ(host_.views[host_.views.size() - 2]->vanish, 1);
    }
    EXPECT_EQ(host_.made.back(), (Display{62, 62, 0, 0, 64, 64, "circle.bmp"}));
    EXPECT_EQ(object_.extras_ & object_extras::kCollisionAnim, 0);
}

TEST_F(CollisionDisplays, DisplayFollowsTheObjectAndRevengeDropsIt) {
    object_.setCollision(kShapeCircle, 5, 0, 10, 0);
    FakeImage& view = host_.last();
    EXPECT_EQ(view.x, 195.0f);  // centre 200 + offset 5 - radius 10
    EXPECT_EQ(view.y, 90.0f);
    // The view already made must move along with the object: 50 to the right takes it from 195 to
    // 245, and 20 up from 90 to 70.
    object_.setX(object_.x() + 50.0f);
    object_.setY(object_.y() - 20.0f);
    EXPECT_EQ(view.x, 245.0f);
    EXPECT_EQ(view.y, 70.0f);
    object_.addFlags(object_flags::kRevenge);
    EXPECT_EQ(view.vanish, 1);
    EXPECT_EQ(object_.coldView().collisionView_, nullptr);
}

}  // namespace

// Images, collision and clicking, called from Lua on the current object:
// images made over the real sprite batches and circle collections (with
// recorded device calls), their sizes, colours, blend kinds and layers,
// collision and click shapes, click states and the character links.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/progress/rpg_state.h"
#include "Src/script/script_functions.h"
#include "Src/sprites/sprite_circle.h"
#include "tests/bulletml/log_capture.h"
#include "tests/objects/object_fakes.h"
#include "tests/script/script_object_fixture.h"
#include "tests/sprites/sprite_services_scope.h"

namespace {

// Texture sides of the two images the batches know.
constexpr uint32_t kBallSide = 64;
constexpr uint32_t kTileSide = 32;

class ImagesTest : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        sprites_ = std::make_unique<sprite_test::SpriteServicesScope>();
        rpgCharacterInfoManager = new RPGCharacterInfoManager();
        sprite_test::SpriteServicesScope::addTexture("ball.dds", kBallSide);
        sprite_test::SpriteServicesScope::addTexture("tile.dds", kTileSide);
        object_ = manager().bulletmgr_->createObject();
        object_->setRawCx(100.0f);
        object_->setRawCy(100.0f);
        manager().current_ = object_;
    }

    // The objects go before the images they point to.
    void TearDown() override {
        runner_.reset();
        delete rpgCharacterInfoManager;
        rpgCharacterInfoManager = nullptr;
        sprites_.reset();
        ScriptObjectTest::TearDown();
    }

    Sprite* sprite() const { return static_cast<Sprite*>(object_->sprite_); }
    Sprite* sprite2() const { return static_cast<Sprite*>(object_->coldView().sprite2_); }
    SpriteCircle* circle() const {
        return static_cast<SpriteCircle*>(object_->coldView().circleSprite_);
    }

    std::unique_ptr<sprite_test::SpriteServicesScope> sprites_;
    BulletObject* object_ = nullptr;
};

// A new image is 1 × 1 back-buffer pixels showing texel (0, 0)-(1, 1),
// white, and makes the object visible; it replaces the slot's image.
TEST_F(ImagesTest, SetImgFileMakesAWhiteOneByOneVisibleSprite) {
    struct Case {
        const char* call;
        bool second;  // the second image's slot, else the main one
    } cases[] = {{"SetImgFile", false}, {"SetImgFile2", true}};
    const auto slot = [this](const Case& c) {
        return c.second ? object_->coldView().sprite2_ : object_->sprite_;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        object_->setVisible(0);
        lua(std::string(c.call) + "('tile.dds')");
        auto* first = static_cast<Sprite*>(slot(c));
        lua(std::string(c.call) + "('ball.dds')");
        auto* made = static_cast<Sprite*>(slot(c));
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made, first);
        EXPECT_NE(first->isVanished(), 0) << "the replaced image goes";
        EXPECT_EQ(made->width(), 1.0f);
        EXPECT_EQ(made->height(), 1.0f);
        EXPECT_FLOAT_EQ(made->uWidth(), 1.0f / static_cast<float>(kBallSide));
        EXPECT_FLOAT_EQ(made->vHeight(), 1.0f / static_cast<float>(kBallSide));
        EXPECT_EQ(made->color().a_, 255.0f);
        EXPECT_EQ(made->color().g_, 255.0f);
        EXPECT_TRUE(made->isVisible());
        EXPECT_TRUE(object_->isVisible());
    }
}

// What a script does to show a whole image (pilot.lua's ShowImage): the
// rectangle in texels, then the size, then the level; the sprite shows the
// texture's full width and height, at that size, in that layer, visible.
TEST_F(ImagesTest, SetImgUVAfterSetImgFileShowsTheWholeImage) {
    lua("SetImgFile('ball.dds')\nSetImgUV(0, 0, 64, 64)\nSetImgSize(10, 12)\nSetDrawLevel(36)");
    ASSERT_NE(sprite(), nullptr);
    EXPECT_EQ(sprite()->uLeft(), 0.0f);
    EXPECT_EQ(sprite()->uWidth(), 1.0f);
    EXPECT_EQ(sprite()->vHeight(), 1.0f);
    EXPECT_EQ(sprite()->width(), 10.0f);
    EXPECT_EQ(sprite()->height(), 12.0f);
    EXPECT_EQ(sprite()->layer(), 36);
    EXPECT_TRUE(sprite()->isVisible());
}

TEST_F(ImagesTest, ChangeImgFileKeepsSizeBlendAndLayerButNotTheRectangle) {
    lua("SetImgFile('ball.dds')\nSetImgSize(100, 50)\nSetImgUV(8, 8, 40, 40)\n"
        "SetImgStateAdd()\nSetDrawLevel(30)");
    Sprite* old = sprite();
    lua("ChangeImgFile('tile.dds')");
    ASSERT_NE(sprite(), old);
    EXPECT_NE(old->isVanished(), 0);
    EXPECT_EQ(sprite()->width(), 100.0f);
    EXPECT_EQ(sprite()->height(), 50.0f);
    EXPECT_EQ(sprite()->imgState(), 4);
    EXPECT_EQ(sprite()->layer(), 30);
    EXPECT_EQ(sprite()->uLeft(), 0.0f);
    EXPECT_FLOAT_EQ(sprite()->uWidth(), 1.0f / static_cast<float>(kTileSide));
    EXPECT_EQ(sprite()->color().r_, 255.0f);
}

// Levels go to the image, the circle and the effect; outside 0..99 they
// are clamped, with one log line above.
TEST_F(ImagesTest, DrawLevelsStayInsideTheSpriteLayers) {
    object_fakes::FakeEffect effect;
    object_->setEffect(&effect);
    lua("SetImgFile('ball.dds')\nSetImgFile2('ball.dds')\nSetCircleImgFile('ball.dds', 8)");
    struct Case {
        int level;
        int layer;
        bool logged;
    } cases[] = {{60, 60, false}, {-5, 0, false}, {150, 99, true}, {99, 99, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        for (const char* call : {"SetDrawLevel", "SetDrawLevel2"}) {
            LogCapture log;
            lua(std::string(call) + "(" + std::to_string(c.level) + ")");
            EXPECT_EQ(log.text().find("drawn at 99") != std::string::npos, c.logged) << log.text();
        }
        EXPECT_EQ(sprite()->layer(), c.layer);
        EXPECT_EQ(sprite2()->layer(), c.layer);
        EXPECT_EQ(circle()->layer_, c.layer);
        EXPECT_EQ(effect.layer, c.layer);
    }
    object_->setEffect(nullptr);
}

// A circle takes the height: radius h × sqrt 2 at render width 1024.
TEST_F(ImagesTest, SetImgSizeOnACircleUsesTheHeight) {
    lua("SetCircleImgFile('ball.dds', 16)");
    for (const char* call : {"SetImgSize(100, 50)", "SetImgSize(7, 50)"}) {
        SCOPED_TRACE(call);
        lua(call);
        EXPECT_FLOAT_EQ(circle()->radius_, 50.0f * 1.4142135f);
    }
    EXPECT_EQ(circle()->segments_, 16);
}

// The object takes its size from its images: a circle's inscribed square,
// the second image's own size (which centres it on the object's middle).
TEST_F(ImagesTest, ImageSizesReachTheObject) {
    lua("SetCircleImgFile('ball.dds', 16)\nSetImgSize(100, 50)");
    EXPECT_FLOAT_EQ(object_->width_, 50.0f);
    EXPECT_FLOAT_EQ(object_->height_, 50.0f);

    object_ = manager().bulletmgr_->createObject();
    object_->setRawCx(100.0f);
    object_->setRawCy(100.0f);
    manager().current_ = object_;
    lua("SetImgFile('ball.dds')\nSetImgSize(40, 20)\nSetImgFile2('tile.dds')\nSetImgSize2(10, 6)");
    EXPECT_FLOAT_EQ(object_->width_, 40.0f);
    EXPECT_FLOAT_EQ(object_->coldView().width2_, 10.0f);
    EXPECT_FLOAT_EQ(object_->coldView().height2_, 6.0f);
    // Placed at the next move: the second image sits on the object's centre.
    object_->setX(object_->x());
    object_->setY(object_->y());
    EXPECT_FLOAT_EQ(sprite2()->x(), object_->cx() - 5.0f);
    EXPECT_FLOAT_EQ(sprite2()->y(), object_->cy() - 3.0f);
}

TEST_F(ImagesTest, ColoursReachTheMainImageAndTheCircle) {
    lua("SetImgFile('ball.dds')\nSetCircleImgFile('ball.dds', 4)\nSetColor(200, 10.9, 20, 30)");
    EXPECT_EQ(sprite()->color().r_, 10.0f) << "channels are truncated";
    EXPECT_EQ(circle()->rimColors_[0].b_, 30.0f);
    lua("ChangeColor(100, 1, 2, 3, 0)\nSetColor2(1, 1, 1, 1)");
    sprite()->updateColor();
    circle()->updateColor();
    EXPECT_EQ(sprite()->color().a_, 100.0f);
    EXPECT_EQ(circle()->rimColors_[4].g_, 2.0f);
    lua("SetColorAlpha(7)\nSetImgStateMaskAdd()");
    EXPECT_EQ(sprite()->color().a_, 7.0f);
    EXPECT_EQ(sprite()->color().r_, 1.0f);
    EXPECT_EQ(circle()->imgState_, 2);
}

// The rim sweep takes an Xtal_ColorARGB; any other first argument changes
// nothing.
TEST_F(ImagesTest, ChangeColorCircleTakesAColourValueOnly) {
    lua("SetCircleImgFile('ball.dds', 4)");
    for (const char* colour : {"1", "nil", "'red'", "{}", "GetThis()"}) {
        SCOPED_TRACE(colour);
        lua(std::string("ChangeColorCircle(") + colour + ", 0, 0, 0, 1)");
        circle()->updateColor();
        EXPECT_EQ(circle()->rimColors_[0].g_, 255.0f);
    }
    lua("c = Xtal_ColorARGB()\nc:set(255, 0, 128, 64)\nChangeColorCircle(c, 0, 0, 0, 1)");
    circle()->updateColor();
    EXPECT_EQ(circle()->rimColors_[0].g_, 128.0f);
    EXPECT_EQ(circle()->rimColors_[0].b_, 64.0f);
    EXPECT_EQ(circle()->rimColors_[0].r_, 0.0f);
}

TEST_F(ImagesTest, ImageDirectionModes) {
    struct Case {
        const char* call;
        int32_t mode;
        float angle;
    } cases[] = {{"SetImgDirection(30)", 1538, 30.0f},
                 {"SetImgDirectionSync(30)", 1541, 210.0f},
                 {"SetImgDirectionSyncEdge(30)", 1567, 210.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        lua(c.call);
        EXPECT_EQ(object_->coldView().imgDirMode_, c.mode);
        EXPECT_EQ(object_->coldView().imgAngle_, c.angle);
    }
}

TEST_F(ImagesTest, CollisionChangesKeepTheShape) {
    lua("SetCollisionCircle(0, 0, 10)\nChangeCollisionSync(2, 4, 20, 5, 10)");
    EXPECT_EQ(object_->collisionShapeId_, kShapeCircle);
    EXPECT_EQ(object_->coldView().collisionAnim_.active, 1);
    EXPECT_EQ(object_->coldView().collisionAnim_.target[2], 20.0f);
    EXPECT_EQ(object_->coldView().collisionAnim_.step[2], 1.0f);

    lua("ChangeMCollisionRect(10, 10, 20, 20, 30)");
    EXPECT_EQ(object_->coldView().mcollisionShapeId_, kShapeRect);
    EXPECT_NE(object_->coldView().mcollision_.right, 0.0f) << "applied at once";
    lua("SetUnmovable(257)\nSetCollisionDirection(45)");
    EXPECT_EQ(object_->blockType_, 1) << "the low byte";
    EXPECT_EQ(object_->coldView().collisionDirection_, 45.0f);
}

// The select flag is its own: the click flag does not answer for it.
TEST_F(ImagesTest, IsSelectEnabledAnswersTheSelectFlag) {
    struct Case {
        const char* calls;
        double click;
        double select;
    } cases[] = {{"DisableSelect()\nEnableClick()", 1, 0},
                 {"EnableSelect()\nDisableClick()", 0, 1},
                 {"SetClickProp(256)", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        lua(std::string(c.calls) + "\nclick = IsClickEnabled()\nselected = IsSelectEnabled()");
        EXPECT_EQ(number("click"), c.click);
        EXPECT_EQ(number("selected"), c.select);
    }
}

TEST_F(ImagesTest, ClickAreasAndStates) {
    lua("SetClickRect(1, 2, 3, 4)\nSetClickGroup(7)\nSetClickID(9)");
    EXPECT_EQ(object_->coldView().clickShapeId_, kShapeRect);
    EXPECT_EQ(object_->coldView().click_[3], 4.0f);
    EXPECT_EQ(object_->coldView().clickEnabled_, 1);
    lua("g = GetClickGroup()\ni = GetClickID()");
    EXPECT_EQ(number("g"), 7.0);
    EXPECT_EQ(number("i"), 9.0);

    // Forcing "decided" only requests it; a later state request wins.
    lua("SetClickableUnselectedFunction('hook', 'menu')\nSetClickDecidedForced()");
    EXPECT_EQ(object_->pendingClickState_, kClickDecided);
    EXPECT_EQ(object_->clickState_, kClickable);
    lua("SetClickState(3)");
    EXPECT_EQ(object_->clickState_, kClickUnselected);
    EXPECT_EQ(object_->pendingClickState_, kClickUnselected);
    ASSERT_NE(object_->coldView().clickFunc_, nullptr);
    object_->coldView().clickFunc_->call();
    EXPECT_EQ(number("calls.menu"), 1.0) << "the function made for the receiver";

    lua("SetClickAction_Object(2, GetThis())\na = GetClickAction()");
    EXPECT_EQ(number("a"), 2.0);
}

// A click function may change its object's click state (a decided button
// making itself clickable again), which replaces the function being called.
TEST_F(ImagesTest, AClickFunctionMayReplaceItselfWhileItRuns) {
    lua("function rearm(_) return function() rearmed = (rearmed or 0) + 1 SetClickState(3) end end\n"
        "SetClickableDecidedFunction('rearm', nil)\nSetClickableUnselectedFunction('hook', 'menu')\n"
        "SetClickState(4)");
    ASSERT_NE(object_->coldView().clickFunc_, nullptr);
    object_->coldView().clickFunc_->call();
    EXPECT_EQ(number("rearmed"), 1.0);
    EXPECT_EQ(object_->clickState_, kClickUnselected);
    object_->coldView().clickFunc_->call();
    EXPECT_EQ(number("calls.menu"), 1.0) << "the unselected function runs from then on";
}

TEST_F(ImagesTest, CancelFunctionsStack) {
    lua("PushClickableCancelFunction('hook', 'a')\nPushClickableCancelFunction('hook', 'b')\n"
        "SetClickableCancelFunction('hook', 'c')");
    EXPECT_EQ(clicks_->cancelDepth(), 2u);
    clicks_->kickCancel();
    clicks_->runCancelFunction();
    EXPECT_EQ(number("calls.c"), 1.0);
    lua("PopClickableCancelFunction()\nPopClickableCancelFunction()\nPopClickableCancelFunction()");
    EXPECT_EQ(clicks_->cancelDepth(), 0u);
    EXPECT_EQ(clicks_->cancelKick_, 0);
}

TEST_F(ImagesTest, GroupIdsCountPerGroupAndLinkTheirCharacter) {
    lua("SetClickGroup(5)\nfirst = AssignGroupID()\nsecond = AssignGroupID()\nSyncCharaInfo()");
    EXPECT_EQ(number("first"), 1.0);
    EXPECT_EQ(number("second"), 2.0);
    EXPECT_EQ(object_->clickId_, 2);
    EXPECT_EQ(object_->coldView().charaInfo_, rpgCharacterInfoManager->findCharacterInfo(5, 2));
    EXPECT_NE(object_->coldView().charaInfo_, nullptr);
}

// Every function of the family on an object without images and on a
// dressed one, with extreme and negative arguments, and images without a
// texture: no script error, at most one log line per call, nothing crashes
// (ASan). A name the texture pack lacks ends the game by the archive's rule.
TEST_F(ImagesTest, BadInputNeverCrashes) {
    const char* numbers[] = {"-1e30", "-2147483648", "-1", "0", "2147483647", "1e30"};
    object_fakes::FakeEffect effect;
    for (const bool dressed : {false, true}) {
        SCOPED_TRACE(dressed);
        if (dressed) {
            object_->setEffect(&effect);
            lua("SetImgFile('ball.dds')\nSetImgFile2('tile.dds')\nSetCircleImgFile('ball.dds', 6)");
        }
        for (const char* n : numbers) {
            std::string code;
            int calls = 0;
            for (const script::ScriptFunctionInfo& info : script::scriptFunctionList()) {
                const std::string name = info.name;
                if (std::string(info.family) != "images" || name.find("Cancel") != std::string::npos ||
                    name.find("ImgFile") != std::string::npos) {
                    continue;
                }
                code += callWithEvery(info, n, "'ball.dds'");
                ++calls;
            }
            LogCapture log;
            const std::string segments = n[0] == '-' ? "-2147483648" : "2147483647";
            lua(code + "SetImgFile('ball.dds')\nChangeImgFile('ball.dds')\n"
                       "SetCircleImgFile('ball.dds', " + segments + ")");
            const std::string text = log.text();
            EXPECT_LE(std::count(text.begin(), text.end(), '\n'), calls + 3) << text;
        }
    }
    object_->setEffect(nullptr);
    // Without textures (no texture manager) images come without one.
    TextureManager* textures = std::exchange(textureManager, nullptr);
    lua("PreloadImg('missing.dds')\nSetImgFile('missing.dds')\nChangeImgFile('missing.dds')\n"
        "SetCircleImgFile('missing.dds', 3)\nSetImgSize(10, 10)\nSetImgUV(0, 0, 5, 5)");
    textureManager = textures;
    EXPECT_EQ(sprite()->getTexture(), nullptr);
}

}  // namespace

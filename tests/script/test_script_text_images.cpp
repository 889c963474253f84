// Script functions of text images, surfaces and the back log, called from
// Lua on a stage whose image target is the real sprite batches on the device.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/objects/game_object.h"
#include "Src/sprites/text_texture.h"
#include "tests/script/script_object_fixture.h"
#include "tests/sprites/text_test_support.h"

namespace {

// Calls the text image functions from Lua on behalf of the manager's current object and inspects
// the sprite and text texture they leave on it. Creating an image gives creator_ its sprite;
// drawing a string then only queues characters, which refreshTextImages puts on the texture frame
// by frame. Tests that need another object to act switch current_ before the Lua call and switch
// it back at the end. The back log is emptied before and after each test, so no lines pass from
// one to the next.
class ScriptTextTest : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        lua("ClearBackLog()");
    }
    void TearDown() override {
        // Comes before the base fixture's teardown, as the call still needs the script runtime.
        lua("ClearBackLog()");
        ScriptObjectTest::TearDown();
    }
    // Null when the object has no sprite or one of another kind, so tests assert it before use.
    Sprite* sprite() const { return dynamic_cast<Sprite*>(creator_->sprite_); }
    TextTexture* shownText() const { return sprite() != nullptr ? textTextureOf(*sprite()) : nullptr; }

    // Members are built in this order before SetUp runs and destroyed in reverse after TearDown,
    // so the device outlives the batches.
    text_test::DeviceScope device_;
    text_test::BatchesScope batches_;
};

// Texture sides from the two ladders; the sprite shows the asked part.
TEST_F(ScriptTextTest, ImagesTakeTheirTextureSides) {
    // u and v are the asked size over the texture's side: 300 / 512 = 0.5859375 and 40 / 64 =
    // 0.625. A surface of 16 gets a side of 64 where a text image gets 16, hence 0.25. Sizes out
    // of range end at the ladder's ends, -5 at 16 and 100000 at 2048; a u of 0 in the table means
    // the shown part is not checked.
    struct Case {
        const char* call;
        uint32_t tw, th;
        float u, v;
    };
    const Case cases[] = {{"CreateImgString(300, 40, 24, 0, 2)", 512, 64, 0.5859375f, 0.625f},
                          {"CreateImgString(16, 16, 24, 0, 2)", 16, 16, 1.0f, 1.0f},
                          {"CreateSurface(16, 16)", 64, 64, 0.25f, 0.25f},
                          {"CreateImgString(-5, 100000, 100000, -1, -3)", 16, 2048, 0, 0}};
    for (const Case& c : cases) {
        lua(c.call);
        ASSERT_NE(sprite(), nullptr) << c.call;
        ASSERT_NE(shownText(), nullptr) << c.call;
        EXPECT_EQ(shownText()->imageInfo().width, c.tw) << c.call;
        EXPECT_EQ(shownText()->imageInfo().height, c.th) << c.call;
        if (c.u > 0) {
            EXPECT_FLOAT_EQ(sprite()->uWidth(), c.u) << c.call;
            EXPECT_FLOAT_EQ(sprite()->vHeight(), c.v) << c.call;
        }
        EXPECT_EQ(sprite()->corners()[0].diffuse, 0xFFFFFFFFu) << c.call;
        EXPECT_TRUE(creator_->isVisible()) << c.call;
    }
    // The third argument arrives as the font size and the fifth as the typewriter's interval.
    lua("CreateImgString(300, 40, 30, 710, 2)");
    EXPECT_EQ(shownText()->fontSize(), 30);
    EXPECT_EQ(shownText()->interval(), 2);
}

// The object's limits follow the image by its area mode.
TEST_F(ScriptTextTest, AreaModesSetTheLimits) {
    // For an image of 300 by 40 in an area of 1024 by 576. Mode 1 keeps it wholly inside, up to
    // 1024 - 300 = 724 and 576 - 40 = 536, and is the one that clamps. Mode 0 lets it leave by its
    // own size at the left and top, mode 2 adds that size at the right and bottom too (1324 and
    // 616), and mode 4 differs from mode 0 in reaching up to -600.
    struct Case {
        uint8_t mode;
        float minX, maxX, minY, maxY;
        uint8_t edge;  // every position rule afterwards
    };
    const Case cases[] = {{4, -300, 1024, -600, 576, kEdgeVanish},
                          {1, 0, 724, 0, 536, kEdgeClamp},
                          {0, -300, 1024, -40, 576, kEdgeVanish},
                          {2, -300, 1324, -40, 616, kEdgeVanish}};
    for (const Case& c : cases) {
        creator_->limitMode_ = c.mode;
        // Set back for each case, so that a clamp seen afterwards was written by this call and not
        // left by mode 1.
        for (uint8_t& rule : creator_->positionProperty_) {
            rule = kEdgeVanish;
        }
        lua("CreateImgString(300, 40, 24, 0, 2)");
        EXPECT_FLOAT_EQ(creator_->minX_, c.minX) << int{c.mode};
        EXPECT_FLOAT_EQ(creator_->maxX_, c.maxX) << int{c.mode};
        EXPECT_FLOAT_EQ(creator_->minY_, c.minY) << int{c.mode};
        EXPECT_FLOAT_EQ(creator_->maxY_, c.maxY) << int{c.mode};
        for (const uint8_t rule : creator_->positionProperty_) {
            EXPECT_EQ(rule, c.edge) << int{c.mode};
        }
    }
}

// The first argument does not enter the colour. The other three are shifted and added without
// being cut to a byte: a green of 256 becomes 256 * 0x100 = 0x10000 and so shows up as a red of 1.
TEST_F(ScriptTextTest, FontColourIsTheUnmaskedSum) {
    lua("CreateImgString(300, 40, 24, 0, 2)");
    struct Case {
        const char* call;
        uint32_t colour;
    };
    for (const Case c : {Case{"SetFontColor(255, 255, 0, 0)", 0xFF0000u},
                         Case{"SetFontColor(0, 0, 256, 0)", 0x10000u},
                         Case{"SetFontColor(0, 1, 2, 3)", 0x010203u}}) {
        lua(c.call);
        EXPECT_EQ(shownText()->textColor(), c.colour) << c.call;
    }
}

// One more character every `interval` frames; the whole rest once drawn at
// once.
TEST_F(ScriptTextTest, TypewriterShowsOneMoreCharacterEveryInterval) {
    lua("CreateImgString(300, 40, 24, 0, 3) width_ = SetDrawString('あいうえ')");
    EXPECT_GT(number("width_"), 0);
    // Each of these characters counts 2, so four start at 8. The first refresh draws one at once
    // and leaves 6; with an interval of 3 the next comes at the fourth refresh, then at the
    // seventh.
    const double expected[] = {6, 6, 6, 4, 4, 4, 2};
    for (const double left : expected) {
        spriteManagerManager->refreshTextImages(false);
        EXPECT_EQ(number("GetImgStringLeftSize()"), left);
    }
    // One character was left, and the added one makes it 4. Asking for the full draw does not draw
    // by itself: the size falls to 0 only at the next refresh.
    lua("AddDrawString('お') FullDrawImgString_Object(GetThis())");
    EXPECT_EQ(number("GetImgStringLeftSize_Object(GetThis())"), 4);
    spriteManagerManager->refreshTextImages(false);
    EXPECT_EQ(number("GetImgStringLeftSize()"), 0);
}

// A line holds 26 of these characters, so sixty make lines of 26, 26 and 8. The two asterisks
// break a text in two and are dropped, and an empty text adds no line: 3 + 2 + 0 = 5.
TEST_F(ScriptTextTest, BackLogLines) {
    std::string sixty;
    for (int i = 0; i < 60; ++i) {
        sixty += "あ";
    }
    lua("AddBackLogText('" + sixty + "') AddBackLogText('AB**CD') AddBackLogText('')");
    EXPECT_EQ(number("GetBackLogLineNum()"), 5);
    // substr counts bytes, and the character takes 3 in UTF-8.
    const std::vector<std::string> lines = {sixty.substr(0, 26 * 3), sixty.substr(26 * 3, 26 * 3),
                                            sixty.substr(52 * 3), "AB", "CD"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(text("GetBackLogTextAt(" + std::to_string(i) + ")"), lines[i]) << i;
    }
    // The line count itself is the first index past the end; there and below zero the answer is an
    // empty string.
    EXPECT_EQ(text("GetBackLogTextAt(GetBackLogLineNum())"), "");
    EXPECT_EQ(text("GetBackLogTextAt(-1)"), "");
    lua("ClearBackLog()");
    EXPECT_EQ(number("GetBackLogLineNum()"), 0);
}

// Without an image, a text, a parent or an object the functions do nothing
// and answer 0; an image without a texture loads nothing.
TEST_F(ScriptTextTest, MissingImagesDoNothing) {
    lua(R"(
      CreateDupImg(64, 64)
      SetFontColor(255, 1, 2, 3) SetFontSize(30) ClearSurface() LoadSurface('none.dds')
      r1 = SetDrawString('abc') r2 = AddDrawString('d') r3 = GetImgStringLeftSize()
      r4 = GetImgStringLeftSize_Parent() r5 = GetImgStringLeftSize_Object(nil)
      r6 = GetImgStringLeftSize_Object(5) r7 = FullDrawImgString_Object('x'))");
    EXPECT_EQ(creator_->sprite_, nullptr);
    for (const char* result : {"r1", "r2", "r3", "r4", "r5", "r6", "r7"}) {
        EXPECT_EQ(number(result), 0) << result;
    }
    // From here the sprite exists but its texture is taken away, the other way an image can be
    // missing.
    lua("CreateSurface(16, 16)");
    ASSERT_NE(sprite(), nullptr);
    sprite()->setTexture(nullptr);
    lua("LoadSurface('none.dds') ClearSurface() r8 = SetDrawString('abc')");
    EXPECT_EQ(number("r8"), 0);
    EXPECT_EQ(logText().find("FAILED"), std::string::npos) << logText();
}

// A copy takes its parent's text image as source, its font size and black.
TEST_F(ScriptTextTest, CopyOfTheParentText) {
    lua("CreateImgString(300, 40, 30, 0, 2)");
    TextTexture* source = shownText();
    ASSERT_NE(source, nullptr);
    BulletObject* child = manager().createEnemyFromCurrent();
    ASSERT_NE(child, nullptr);
    child->cold().parent_ = creator_;
    // Script functions act on the current object, so from here the child is the one that gets the
    // copy.
    manager().current_ = child;
    lua("CreateDupImg(300, 40)");
    auto* copySprite = dynamic_cast<Sprite*>(child->sprite_);
    ASSERT_NE(copySprite, nullptr);
    TextTexture* copy = textTextureOf(*copySprite);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isDuplicate());
    EXPECT_EQ(copy->fontSize(), 30);
    // Opaque black, where an image with its own text starts out white.
    EXPECT_EQ(copySprite->corners()[0].diffuse, 0xFF000000u);
    EXPECT_EQ(number("GetImgStringLeftSize_Parent()"), 0);
    // The text is set on the parent, then read through the child: two characters at 2 each are 4.
    manager().current_ = creator_;
    lua("SetDrawString('あい')");
    manager().current_ = child;
    EXPECT_EQ(number("GetImgStringLeftSize_Parent()"), 4);
    // The link and the current object are put back before the fixture tears the stage down.
    child->cold().parent_ = nullptr;
    manager().current_ = creator_;
}

}  // namespace

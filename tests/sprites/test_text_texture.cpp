// Text images on the device with the game font: layout, typewriter, glyph
// pixels, duplicates, and the pattern commands' text through the sprite
// batches.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/runtime/game_info.h"
#include "Src/runtime/runtime_services.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/text_texture.h"
#include "tests/runtime/stage_fixture.h"
#include "tests/sprites/text_test_support.h"
#include "tests/support/allocation_counter.h"

namespace {

using State = TextTexture::State;
using text_test::DeviceScope;
using text_test::pixelsOf;

class TextTextureTest : public ::testing::Test {
protected:
    // A text image of w × h pixels on a tw × th texture, font size 24.
    std::shared_ptr<TextTexture> make(int32_t w, int32_t h, uint32_t tw = 512, uint32_t th = 512,
                                      int32_t size = 24) {
        auto t = std::make_shared<TextTexture>();
        t->create(tw, th, platform::gfx::Format::A8R8G8B8);
        t->setTextSize(w, h);
        t->setFont(size, 0);
        return t;
    }
    // The advance of one character in the size-24 font.
    int32_t advanceOf(const std::string& character) {
        auto t = make(100000, 100000);
        return t->setText(character);
    }

    DeviceScope device_;
};

TEST(TextFont, HeightsFromTheSize) {
    struct Case {
        int32_t size, fontHeight, lineHeight;
    };
    for (const Case c : {Case{24, -32, 36}, Case{1, -1, 5}, Case{0, 0, 4}, Case{-3, 4, 8}}) {
        EXPECT_EQ(TextTexture::fontHeightOf(c.size), c.fontHeight) << c.size;
        EXPECT_EQ(TextTexture::lineHeightOf(c.size), c.lineHeight) << c.size;
    }
}

// Cells and their units: two-unit characters, one-unit ASCII, "**" breaks
// and the number texts' space-and-digit pairs drawn as one digit.
TEST(TextCells, CountPerCharacter) {
    struct Case {
        const char* text;
        std::u32string drawn;  // U'\0' for a break
        int32_t units;
    };
    const Case cases[] = {{"あいう", U"あいう", 6},
                          {"ab", U"ab", 2},
                          {"AB**CD", std::u32string(U"AB") + U'\0' + U"CD", 6},
                          {" 3 0 5", U"305", 6},
                          {" - 1 2", U"-12", 6},
                          {"ｱあ", U"ｱあ", 3}};
    for (const Case& c : cases) {
        TextTexture t;
        t.setText(c.text);
        std::u32string drawn;
        for (const TextTexture::Cell& cell : t.cells()) {
            drawn += cell.code;
        }
        EXPECT_EQ(drawn, c.drawn) << c.text;
        EXPECT_EQ(t.remaining(), c.units) << c.text;
    }
}

TEST_F(TextTextureTest, LayoutWrapsAndStops) {
    const int32_t adv = advanceOf("あ");
    ASSERT_GT(adv, 0);
    struct Case {
        const char* name;
        const char* text;
        int32_t wrap, limit;
        size_t placed;
        size_t cell;  // the cell whose slot is checked
        int32_t x, y;
    };
    const Case cases[] = {
        {"advance reaching the wrap width wraps", "ああ", 2 * adv, 1000, 2, 1, 0, 36},
        {"advance below it stays", "ああ", 2 * adv + 1, 1000, 2, 1, adv, 0},
        {"height limit keeps y 0 and 36", "あああ", adv + 1, 100, 2, 1, 0, 36},
        {"break first moves down a line", "**あ", 1000, 1000, 2, 1, 0, 36},
        {"break mid-line", "あ**あ", 1000, 1000, 3, 2, 0, 36},
    };
    for (const Case& c : cases) {
        auto t = make(c.wrap, c.limit);
        t->setText(c.text);
        EXPECT_EQ(t->state(), State::LaidOut) << c.name;
        EXPECT_EQ(t->placedCount(), c.placed) << c.name;
        ASSERT_LT(c.cell, t->slots().size()) << c.name;
        EXPECT_EQ(t->slots()[c.cell].x, c.x) << c.name;
        EXPECT_EQ(t->slots()[c.cell].y, c.y) << c.name;
    }
}

// Text with spaces wraps before whole words; a word wider than a line, and
// Japanese text, wrap where they reach the width.
TEST_F(TextTextureTest, LayoutWrapsLatinTextBetweenWords) {
    const int32_t adv = advanceOf("a");
    ASSERT_GT(adv, 0);
    for (const char* letter : {"b", "c", "d", "e", "f", "g", "x", " "}) {
        ASSERT_EQ(advanceOf(letter), adv) << "the game font's ASCII is fixed-pitch: " << letter;
    }
    struct Case {
        const char* name;
        const char* text;
        int32_t wrap;
        size_t cell;  // the cell whose slot is checked
        int32_t x, y;
    };
    const int32_t fourWide = 4 * adv + 1;  // four characters fit
    const Case cases[] = {
        {"the word that overflows moves whole", "ab cd", fourWide, 3, 0, 36},
        {"its letters follow it", "ab cd", fourWide, 4, adv, 36},
        {"a word wider than a line moves, then wraps at the width", "a bcdefg", fourWide, 6, 0, 72},
        {"... its first line", "a bcdefg", fourWide, 2, 0, 36},
        {"a space at the wrap takes no room", "abcd efg", fourWide, 5, 0, 36},
        {"a word after Japanese text moves whole", "あab", advanceOf("あ") + adv + 1, 1, 0, 36},
    };
    for (const Case& c : cases) {
        auto t = make(c.wrap, 1000);
        t->setText(c.text);
        ASSERT_LT(c.cell, t->slots().size()) << c.name;
        EXPECT_EQ(t->slots()[c.cell].x, c.x) << c.name;
        EXPECT_EQ(t->slots()[c.cell].y, c.y) << c.name;
    }

    // A drawn word that added text extends stays where it was drawn; laid
    // out anew, the same text moves it.
    auto typed = make(6 * adv + 1, 1000);
    typed->setText("xx ab");
    typed->advanceText();
    typed->addText("cd");
    EXPECT_EQ(typed->slots()[3].y, 0);
    EXPECT_EQ(typed->slots()[6].x, 0);
    EXPECT_EQ(typed->slots()[6].y, 36);
    typed->setText("xx abcd");
    EXPECT_EQ(typed->slots()[3].x, 0);
    EXPECT_EQ(typed->slots()[3].y, 36);
    EXPECT_EQ(typed->slots()[6].x, 3 * adv);
}

// Drawn cells and the text state after each typewriter step.
TEST_F(TextTextureTest, TypewriterSteps) {
    struct Case {
        const char* name;
        int32_t interval;
        bool showAll;
        std::vector<size_t> drawn;
        std::vector<State> states;
    };
    const Case cases[] = {
        {"interval 0 draws all at once", 0, false, {3, 3}, {State::Drew, State::Quiet}},
        {"show-all draws all at once", 5, true, {3, 3}, {State::Drew, State::Quiet}},
        {"interval 3 draws on calls 1, 4, 7",
         3,
         false,
         {1, 1, 1, 2, 2, 2, 3},
         {State::Drew, State::Quiet, State::Quiet, State::Drew, State::Quiet, State::Quiet,
          State::Drew}},
    };
    for (const Case& c : cases) {
        auto t = make(1000, 1000);
        t->setInterval(c.interval);
        t->setText("あいう");
        if (c.showAll) {
            t->showAll();
        }
        for (size_t call = 0; call < c.drawn.size(); ++call) {
            t->advanceText();
            EXPECT_EQ(t->drawnCount(), c.drawn[call]) << c.name << " call " << call + 1;
            EXPECT_EQ(t->state(), c.states[call]) << c.name << " call " << call + 1;
            EXPECT_EQ(t->remaining(), 6 - 2 * static_cast<int32_t>(c.drawn[call])) << c.name;
        }
    }
}

// A score redrawn as it changes: once every text has been shown once (the
// longest first), showing one again (laid out and drawn) takes nothing from
// the heap, and its pixels are those of a fresh image showing it.
TEST_F(TextTextureTest, ANewTextOfNoGreaterLengthAllocatesNothing) {
    const char* const texts[] = {" 1 2 3 4 5 6 7 8", " 4 0", "", "得点 - 7", " 1 0 0 0 0 0 0 0"};
    auto score = make(400, 100, 256, 64);
    for (const char* text : texts) {
        score->setText(text);
        score->advanceText();
    }
    for (const char* text : texts) {
        const long before = test_support::heapAllocationCount();
        score->setText(text);
        score->advanceText();
        EXPECT_EQ(test_support::heapAllocationCount(), before) << text;
        auto fresh = make(400, 100, 256, 64);
        fresh->setText(text);
        fresh->advanceText();
        EXPECT_EQ(score->remaining(), fresh->remaining()) << text;
        EXPECT_EQ(pixelsOf(*score), pixelsOf(*fresh)) << text;
    }
}

// Blanks draw nothing, so the state stays laid out; a glyph turns it to
// drawn, and a step that draws nothing to quiet.
TEST_F(TextTextureTest, StateStaysLaidOutThroughBlankSteps) {
    auto t = make(1000, 1000);
    t->setInterval(1);
    t->setText("  あ");
    const State expected[] = {State::LaidOut, State::LaidOut, State::Drew, State::Quiet};
    for (const State s : expected) {
        t->advanceText();
        EXPECT_EQ(t->state(), s);
    }
}

// Each glyph takes the colour set when it was laid out; the grey level is
// the alpha byte.
TEST_F(TextTextureTest, GlyphsTakeTheirLayoutColour) {
    auto t = make(1000, 100, 512, 64);
    t->setTextColor(0x00FF0000);
    t->setText("■");
    t->setTextColor(0x000000FF);
    t->addText("■");
    t->advanceText();
    const std::vector<uint32_t> px = pixelsOf(*t);
    const int32_t second = t->slots()[1].x;
    uint32_t first = 0;
    uint32_t other = 0;
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < second; ++x) {
            first |= px[static_cast<size_t>(y) * 512 + x];
        }
        for (int32_t x = second; x < 512; ++x) {
            other |= px[static_cast<size_t>(y) * 512 + x];
        }
    }
    EXPECT_EQ(first, 0xFFFF0000u);
    EXPECT_EQ(other, 0xFF0000FFu);
}

// A glyph crossing the right and bottom edges is clipped per pixel: what
// lands inside a 16 × 16 image is exactly the top-left of the same glyph on
// a large image, with nothing wrapped into later rows or past the end.
TEST_F(TextTextureTest, GlyphsAreClippedToTheImage) {
    auto small = make(1000, 1000, 16, 16);
    auto large = make(1000, 1000, 64, 64);
    for (const auto& t : {small, large}) {
        t->setText("■あ");
        t->advanceText();
    }
    const std::vector<uint32_t> a = pixelsOf(*small);
    const std::vector<uint32_t> b = pixelsOf(*large);
    uint32_t ink = 0;
    for (size_t y = 0; y < 16; ++y) {
        for (size_t x = 0; x < 16; ++x) {
            EXPECT_EQ(a[y * 16 + x], b[y * 64 + x]) << x << "," << y;
            ink |= a[y * 16 + x];
        }
    }
    EXPECT_NE(ink, 0u);
}

// A glyph whose bitmap is larger than 64 KiB is drawn whole.
TEST_F(TextTextureTest, LargeGlyphsAreDrawnWhole) {
    auto t = make(2048, 2048, 512, 512, 300);
    t->setText("■");
    t->advanceText();
    const std::vector<uint32_t> px = pixelsOf(*t);
    int32_t lowest = -1;
    for (int32_t y = 0; y < 512; ++y) {
        for (int32_t x = 0; x < 512; ++x) {
            if (px[static_cast<size_t>(y) * 512 + x] != 0) {
                lowest = y;
            }
        }
    }
    // A 400-pixel font: the square's ink reaches below the 200-odd rows a
    // 64 KiB bitmap of its width could hold.
    EXPECT_GT(lowest, 300);
}

TEST(TextDuplicate, ThickensAlongTheDiagonalsClippedAtTheEdges) {
    // Source pixel (x, y) holds bit y * 3 + x.
    std::vector<uint32_t> source(9);
    for (uint32_t i = 0; i < 9; ++i) {
        source[i] = 1u << i;
    }
    const auto bit = [](int x, int y) { return 1u << (y * 3 + x); };
    struct Case {
        int x, y;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 1, bit(1, 1) | bit(0, 0) | bit(2, 0) | bit(0, 2) | bit(2, 2)},
        {0, 0, bit(0, 0) | bit(1, 1)},
        {1, 0, bit(1, 0) | bit(0, 1) | bit(2, 1)},
        {2, 2, bit(2, 2) | bit(1, 1)},
        {3, 3, bit(2, 2)},  // outside the source, beside its corner
        {4, 1, 0},
    };
    // The copy is larger than the source, each taken at its own size.
    std::vector<uint32_t> out(5 * 5, 0xDEADBEEF);
    thickenDiagonally({source.data(), 3, 3, 3}, {out.data(), 5, 5, 5});
    for (const Case& c : cases) {
        EXPECT_EQ(out[static_cast<size_t>(c.y) * 5 + c.x], c.expected) << c.x << "," << c.y;
    }
}

// A duplicate follows its source in the frames in which the source drew or
// was laid out; a copy larger than its source reads nothing past it.
TEST_F(TextTextureTest, DuplicateFollowsItsSource) {
    auto source = make(1000, 1000, 16, 16);
    auto copy = make(1000, 1000, 64, 64);
    copy->setDupSource(source);
    source->setText("■");
    source->advanceText();
    ASSERT_EQ(copy->refreshDuplicate(), 0);
    const std::vector<uint32_t> s = pixelsOf(*source);
    const std::vector<uint32_t> d = pixelsOf(*copy);
    for (size_t y = 0; y < 64; ++y) {
        for (size_t x = 0; x < 64; ++x) {
            if (x > 16 || y > 16) {
                EXPECT_EQ(d[y * 64 + x], 0u) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(d[5 * 64 + 5] & s[5 * 16 + 5], s[5 * 16 + 5]);
    EXPECT_NE(d[5 * 64 + 5], 0u);
    // Quiet source: the copy is left as it is.
    source->advanceText();
    copy->clearSurface();
    copy->refreshDuplicate();
    EXPECT_EQ(pixelsOf(*copy)[5 * 64 + 5], 0u);
}

// When the source cannot be locked the copy is left unchanged (and
// unlocked), and the failure is answered.
TEST_F(TextTextureTest, DuplicateSkipsAFailedLock) {
    auto source = make(1000, 1000, 16, 16);
    auto copy = make(1000, 1000, 16, 16);
    copy->setDupSource(source);
    source->setText("■");
    copy->setText("■");
    copy->advanceText();
    const std::vector<uint32_t> before = pixelsOf(*copy);
    source->release();  // the source's level can no longer be locked
    EXPECT_TRUE(FAILED(copy->refreshDuplicate()));
    EXPECT_EQ(pixelsOf(*copy), before);
}

// ---- The pattern commands' text through the sprite batches ----

class DecideKey final : public PatternRuntimeServices {
public:
    int32_t decideKeyState() override { return bits; }
    int32_t bits = 0;
};

class TextCommands : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        setPatternRuntimeServices(&keys_);
    }
    void TearDown() override {
        setPatternRuntimeServices(nullptr);
        StageTest::TearDown();
    }
    // One frame: the runtime's step, then the sprite pass's text refresh.
    void frame() {
        step();
        spriteManagerManager->refreshTextImages(false);
    }
    TextTexture* text() {
        auto* sprite = dynamic_cast<Sprite*>(top().sprite_);
        return sprite != nullptr ? textTextureOf(*sprite) : nullptr;
    }

    DeviceScope device_;
    text_test::BatchesScope batches_;
    SpriteImageCommands& link_ = batches_.link;
    DecideKey keys_;
};

// The wait holds while text remains; the typewriter reveals one character
// every two frames until a fresh decide press shows the rest. The interval
// after the wait shows when it let the runtime go on.
TEST_F(TextCommands, WaitDrawStringHoldsUntilTheTextIsShown) {
    load(R"(<action label="top">
              <imgstring><width>300</width><height>40</height></imgstring>
              <setstringwait><term>2</term></setstringwait>
              <setstring><string>あいうえお</string></setstring>
              <waitdrawstring/>
              <setstringwait><term>9</term></setstringwait><wait>-1</wait></action>)");
    struct Frame {
        int32_t keyBits;
        int32_t remaining;  // after the frame's refresh
        int32_t interval;   // 9 once the wait let go
    };
    const Frame frames[] = {{0, 8, 2}, {0, 8, 2}, {0, 6, 2}, {3, 6, 2},
                            {1, 0, 2}, {0, 0, 9}};
    int n = 0;
    for (const Frame& f : frames) {
        keys_.bits = f.keyBits;
        frame();
        ++n;
        ASSERT_NE(text(), nullptr);
        EXPECT_EQ(text()->remaining(), f.remaining) << "frame " << n;
        EXPECT_EQ(text()->interval(), f.interval) << "frame " << n;
    }
}

// A copy of a text image mirrors it: the sprite pass advances the source,
// then refreshes the copy; the copy is named "shadow".
TEST_F(TextCommands, CopyMirrorsItsSourceText) {
    auto* sourceSprite = static_cast<Sprite*>(
        link_.createBlankImage(BlankImage::Text, 64, 64, 64, 64, nullptr, false));
    auto* copySprite = static_cast<Sprite*>(
        link_.createBlankImage(BlankImage::Copy, 64, 64, 64, 64, sourceSprite, false));
    ASSERT_NE(sourceSprite, nullptr);
    ASSERT_NE(copySprite, nullptr);
    TextTexture* copy = textTextureOf(*copySprite);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isDuplicate());
    EXPECT_TRUE(copy->hasName("shadow"));
    textTextureOf(*sourceSprite)->setText("■");
    spriteManagerManager->refreshTextImages(false);
    uint32_t ink = 0;
    for (const uint32_t p : pixelsOf(*copy)) {
        ink |= p;
    }
    EXPECT_EQ(ink >> 24, 0xFFu);
    // Paused: only pause-time texts take their step.
    textTextureOf(*sourceSprite)->setText("■■");
    spriteManagerManager->refreshTextImages(true);
    EXPECT_EQ(textTextureOf(*sourceSprite)->drawnCount(), 0u);
}

}  // namespace

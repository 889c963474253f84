// PNG files, the screenshot settings, the glyph rasteriser and an effect
// file's declared reach in its shaders.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>

#include "platform/gfx/effect_file.h"
#include "platform/gfx/glyph_font.h"
#include "platform/gfx/png_file.h"
#include "platform/gfx/screenshots.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform::gfx;

// Six 0xAARRGGBB values go out as a 3 by 2 picture and must come back equal in the same order.
// 0x000000FF has alpha 0 but still carries blue, so a writer that multiplied colour by alpha would
// lose it, and 0x01020304 has four different bytes, so a swap of two channels shows.
TEST(PngFile, RoundTripKeepsEveryChannel) {
    test_support::TempDir dir;
    const std::vector<uint32_t> argb{0x80FF0000u, 0xFF00FF00u, 0x000000FFu, 0xFF123456u,
                                     0x01020304u, 0xFFFFFFFFu};
    std::string error;
    ASSERT_TRUE(writePng(dir.file("a.png"), 3, 2, argb, true, error)) << error;
    uint32_t w = 0;
    uint32_t h = 0;
    std::vector<uint32_t> back;
    ASSERT_TRUE(readPng(dir.file("a.png"), w, h, back, error)) << error;
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(back, argb);
    // Without alpha the image reads back opaque.
    ASSERT_TRUE(writePng(dir.file("b.png"), 3, 2, argb, false, error)) << error;
    ASSERT_TRUE(readPng(dir.file("b.png"), w, h, back, error)) << error;
    // The first pixel went in as 0x80FF0000: its alpha is replaced by FF and its red is left
    // alone, not blended against a background.
    EXPECT_EQ(back[0], 0xFFFF0000u);
    // A file that does not exist is reported through the return value, like other failures to
    // read.
    EXPECT_FALSE(readPng(dir.file("missing.png"), w, h, back, error));
}

// The fast compression keeps every pixel of a picture with detail and
// flat areas alike; only the file's size may differ.
TEST(PngFile, FastCompressionKeepsThePixels) {
    test_support::TempDir dir;
    constexpr uint32_t kWidth = 256;
    constexpr uint32_t kHeight = 64;
    std::vector<uint32_t> argb(kWidth * kHeight);
    // The fixed seed gives the same picture on each run. The arithmetic below wraps modulo 2^32,
    // which is well defined for uint32_t.
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < argb.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // i / kWidth is the row, so rows 0 to 31 are noise and rows 32 to 63 one flat colour:
        // pixel 8191 is the last noisy one, 8192 the first flat one. Shifting the seed by 8 leaves
        // the top byte clear for the opaque alpha.
        argb[i] = (i / kWidth) < kHeight / 2 ? 0xFF000000u | (seed >> 8) : 0xFF204080u;
    }
    // Since each pixel is opaque, the file written without alpha must give back the same values as
    // the one with it, and one expectation serves both passes.
    for (const bool alpha : {false, true}) {
        std::string error;
        const std::string small = dir.file(alpha ? "small_a.png" : "small.png");
        const std::string fast = dir.file(alpha ? "fast_a.png" : "fast.png");
        ASSERT_TRUE(writePng(small, kWidth, kHeight, argb, alpha, error)) << error;
        ASSERT_TRUE(writePng(fast, kWidth, kHeight, argb, alpha, error, PngCompression::Fast))
            << error;
        uint32_t w = 0;
        uint32_t h = 0;
        std::vector<uint32_t> back;
        ASSERT_TRUE(readPng(fast, w, h, back, error)) << error;
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        EXPECT_EQ(back, argb);
        std::vector<uint32_t> smallBack;
        ASSERT_TRUE(readPng(small, w, h, smallBack, error)) << error;
        // Both files are checked, so a mismatch tells whether the fast path or the default one
        // changed the pixels.
        EXPECT_EQ(smallBack, back);
    }
}

// problem stands for two results that must agree: configure returns a message, and the writer
// stays disabled.
struct SettingCase {
    const char* frames;
    bool folderOk;
    bool problem;
    std::vector<uint64_t> due;  // of takeDue(1000)
};

TEST(ScreenshotSettings, ParseListsAndCheckTheFolder) {
    test_support::TempDir dir;
    const std::string file = dir.file("plain_file");
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the loop offers it as a folder.
    std::ofstream(file) << "x";
    // A list is sorted and stripped of repeats: "600,60,60" comes due as 60, 600. One bad element
    // spoils the whole list, so "60,,600" leaves nothing due rather than 60 and 600. Zero is
    // refused as a frame number.
    for (const SettingCase& c : {SettingCase{"60,600", true, false, {60, 600}},
                                 SettingCase{"600,60,60", true, false, {60, 600}},
                                 SettingCase{"", true, true, {}},
                                 SettingCase{"60,,600", true, true, {}},
                                 SettingCase{"0", true, true, {}},
                                 SettingCase{"sixty", true, true, {}},
                                 SettingCase{"60", false, true, {}}}) {
        // Each case needs a new writer, because takeDue uses up the frames it returns.
        ScreenshotWriter writer;
        // The bad folder is the path of a plain file, which cannot hold screenshots. The good one
        // is a path this test does not create itself.
        const std::string folder = c.folderOk ? dir.file("shots") : file;
        const std::string problem = writer.configure(folder.c_str(), c.frames);
        EXPECT_EQ(!problem.empty(), c.problem) << c.frames << " " << problem;
        EXPECT_EQ(writer.enabled(), !c.problem) << c.frames;
        // Frame 1000 lies past every number in the table, so one call returns the complete
        // accepted list.
        EXPECT_EQ(writer.takeDue(1000), c.due) << c.frames;
    }
    ScreenshotWriter off;
    // A null folder means screenshots are switched off. That is no error, so the message is empty
    // although the writer is not enabled.
    EXPECT_TRUE(off.configure(nullptr, "60").empty());
    EXPECT_FALSE(off.enabled());
}

TEST(ScreenshotSettings, FramesComeDueOnceInOrder) {
    test_support::TempDir dir;
    ScreenshotWriter writer;
    ASSERT_TRUE(writer.configure(dir.path().c_str(), "5,6,9").empty());
    EXPECT_TRUE(writer.takeDue(4).empty());
    // Frame 5 was not asked for by itself, yet it is still handed over with 6: a caller that skips
    // frames loses none. The next call with 6 is empty because both have been taken.
    EXPECT_EQ(writer.takeDue(6), (std::vector<uint64_t>{5, 6}));
    EXPECT_TRUE(writer.takeDue(6).empty());
    // The number is padded to six digits, and the path can be asked for before frame 9 is due.
    EXPECT_EQ(writer.pathOf(9), dir.path() + "/frame_000009.png");
}

// Stream buffer iterators copy raw bytes without skipping white space, which a binary font needs.
// If the file cannot be opened the vector is empty, and the tests then stop at their check of the
// created font.
std::vector<uint8_t> gameFont() {
    std::ifstream in(MAROVIN_TEST_FONT, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GlyphFont, MetricsAreGdiLike) {
    std::string error;
    const auto font = GlyphFont::create(gameFont(), 20, true, error);
    ASSERT_NE(font, nullptr) << error;
    EXPECT_EQ(font->height(), 20);
    // The requested 20 is the height of the whole cell, ascent and descent together, not of the em
    // square.
    EXPECT_EQ(font->ascent() + font->descent(), 20);
    EXPECT_GT(font->ascent(), font->descent());
    GlyphMetrics m;
    std::vector<uint8_t> bitmap;
    ASSERT_TRUE(font->glyph(U'M', m, bitmap));
    EXPECT_GT(m.cellIncX, 0);
    EXPECT_GT(m.blackBoxX, 0u);
    EXPECT_LE(m.originY, font->ascent());
    // Rows are padded to a multiple of four bytes, so in GDI's layout a box 13 wide takes 16 bytes
    // per row. Code that walks the bitmap must step by the pitch, not by blackBoxX.
    EXPECT_EQ(bitmap.size(), GlyphFont::bitmapPitch(m.blackBoxX) * m.blackBoxY);
    EXPECT_EQ(GlyphFont::bitmapPitch(m.blackBoxX) % 4, 0u);
    uint8_t most = 0;
    for (const uint8_t v : bitmap) {
        most = std::max(most, v);
    }
    EXPECT_EQ(most, 64);  // 65 levels, full coverage 64
    // A space has an advance and no ink.
    ASSERT_TRUE(font->glyph(U' ', m, bitmap));
    EXPECT_TRUE(bitmap.empty());
    // The box of a space is one wide although its bitmap is empty, so the size formula above does
    // not hold for it. Test the bitmap, not the box, for ink.
    EXPECT_EQ(m.blackBoxX, 1u);
    EXPECT_GT(m.cellIncX, 0);
    // Full-width characters advance about twice as far as ASCII.
    GlyphMetrics wide;
    ASSERT_TRUE(font->glyph(U'あ', wide, bitmap));
    GlyphMetrics narrow;
    ASSERT_TRUE(font->glyph(U'a', narrow, bitmap));
    // The one pixel of slack allows for rounding: advances of 10.5 and 21 become 11 and 21, and 21
    // still meets 11 * 2 - 1.
    EXPECT_GE(wide.cellIncX, narrow.cellIncX * 2 - 1);
}

// The advance alone matches the rendered glyph's for every style; an
// italic "|" leans right: its top row's ink starts right of its bottom row's.
TEST(GlyphFont, StylesAndAdvances) {
    const std::vector<uint8_t> face = gameFont();
    // Gives the column of a row's first inked byte, or -1 for a blank row. The cast is needed
    // because both returns of the lambda must deduce the same type.
    const auto firstInk = [](const std::vector<uint8_t>& bitmap, uint32_t pitch, uint32_t row) {
        for (uint32_t x = 0; x < pitch; ++x) {
            if (bitmap[row * pitch + x] != 0) {
                return static_cast<int32_t>(x);
            }
        }
        return -1;
    };
    for (const auto& [bold, italic] : {std::pair{false, false}, std::pair{true, false},
                                       std::pair{false, true}, std::pair{true, true}}) {
        std::string error;
        const auto font = GlyphFont::create(face, 32, bold, error, italic);
        ASSERT_NE(font, nullptr) << error;
        GlyphMetrics m;
        std::vector<uint8_t> bitmap;
        // A thin glyph, a full-width one and one without ink: the advance must not depend on there
        // being a bitmap.
        for (const char32_t c : {U'|', U'あ', U' '}) {
            ASSERT_TRUE(font->glyph(c, m, bitmap));
            EXPECT_EQ(font->advance(c), m.cellIncX) << bold << italic;
        }
        // The bar is fetched again because the loop leaves m and bitmap describing the space.
        ASSERT_TRUE(font->glyph(U'|', m, bitmap));
        const uint32_t pitch = GlyphFont::bitmapPitch(m.blackBoxX);
        const int32_t top = firstInk(bitmap, pitch, 0);
        const int32_t bottom = firstInk(bitmap, pitch, m.blackBoxY - 1);
        if (italic) {
            // The lean must exceed two columns, while upright bars may differ by one, so a soft
            // edge cannot pass for a slant.
            EXPECT_GT(top, bottom + 2) << bold;
        } else {
            EXPECT_LE(std::abs(top - bottom), 1) << bold;
        }
    }
}

TEST(GlyphFont, BadFaceIsRefused) {
    std::string error;
    EXPECT_EQ(GlyphFont::create({1, 2, 3, 4}, 20, false, error), nullptr);
    EXPECT_FALSE(error.empty());
}

// Fonts of several sizes made of one shared face hold that buffer (no copy
// of their own) for as long as they live, after the caller has let it go,
// and draw exactly what fonts made of a copy draw.
TEST(GlyphFont, SharedFaceIsHeldNotCopied) {
    const std::vector<uint8_t> copy = gameFont();
    auto shared = std::make_shared<const std::vector<uint8_t>>(copy);
    // A weak pointer does not add to the use count, so it can watch the buffer without keeping it
    // alive.
    const std::weak_ptr<const std::vector<uint8_t>> watch = shared;
    std::string error;
    auto small = GlyphFont::create(shared, 16, false, error);
    ASSERT_NE(small, nullptr) << error;
    auto large = GlyphFont::create(shared, 40, true, error);
    ASSERT_NE(large, nullptr) << error;
    // The test's own pointer and one per font make three; a font that copied the bytes would leave
    // the count lower.
    EXPECT_EQ(shared.use_count(), 3);
    shared.reset();
    ASSERT_FALSE(watch.expired());
    for (const auto& [font, height, bold] :
         {std::tuple{small.get(), 16, false}, std::tuple{large.get(), 40, true}}) {
        // The reference font is built from the separate vector, so it adds no owner to the buffer
        // being watched.
        const auto own = GlyphFont::create(copy, height, bold, error);
        ASSERT_NE(own, nullptr) << error;
        EXPECT_EQ(font->ascent(), own->ascent());
        for (const char32_t c : {U'M', U'あ'}) {
            GlyphMetrics m;
            GlyphMetrics ownM;
            std::vector<uint8_t> bitmap;
            std::vector<uint8_t> ownBitmap;
            ASSERT_TRUE(font->glyph(c, m, bitmap));
            ASSERT_TRUE(own->glyph(c, ownM, ownBitmap));
            EXPECT_EQ(bitmap, ownBitmap) << height;
            EXPECT_EQ(m.cellIncX, ownM.cellIncX);
            EXPECT_EQ(m.blackBoxY, ownM.blackBoxY);
        }
    }
    // With the first font gone the second alone must keep the buffer; it may expire when the last
    // one goes.
    small.reset();
    EXPECT_FALSE(watch.expired());
    large.reset();
    EXPECT_TRUE(watch.expired());
    // No face, or an empty one, is refused as an unreadable one is.
    EXPECT_EQ(GlyphFont::create(FaceBytes{}, 20, false, error), nullptr);
    EXPECT_EQ(GlyphFont::create(std::make_shared<const std::vector<uint8_t>>(), 20, false, error),
              nullptr);
}

// Every shader of a file that declares a reach holds it as a GLSL float
// constant that reads back as the declared float, however it was written;
// a file without one declares no constant.
TEST(EffectFile, TheDeclaredReachIsEveryShadersConstant) {
    // This text has no reach line, so it can follow a reach line in the loop and stand alone for
    // the last check.
    const std::string shaders =
        "vertex V\nvoid main() { gl_Position = vellisFromScreen(aPosition); }\nend\n"
        "fragment F\nvoid main() { vellis_Color = vec4(1.0); }\nend\n"
        "technique T\npass P V F\n";
    // "1" and "3E1" carry no decimal point, and 0.333333343 needs all nine digits to return to the
    // same float.
    for (const char* written : {"0.25", "1", "0.1", "3E1", "2e-3", "0.333333343"}) {
        SCOPED_TRACE(written);
        EffectDesc desc;
        std::string error;
        ASSERT_TRUE(parseEffect(std::string("reach ") + written + "\n" + shaders, desc, error))
            << error;
        ASSERT_EQ(desc.shaders.size(), 2u);
        for (const EffectShader& shader : desc.shaders) {
            const std::string source = effectShaderSource(desc, shader);
            const std::string declaration = "const float vellis_Reach = ";
            const size_t at = source.find(declaration);
            ASSERT_NE(at, std::string::npos) << source;
            const size_t from = at + declaration.size();
            const std::string literal = source.substr(from, source.find(';', from) - from);
            // GLSL reads a number with neither point nor exponent as an int, so a reach of 1 must
            // not be written as a bare 1.
            EXPECT_NE(literal.find_first_of(".e"), std::string::npos) << literal;
            // The comparison is exact: the literal must have enough digits to restore the float,
            // not just come close.
            EXPECT_EQ(std::stof(literal), desc.reach) << literal;
        }
    }
    EffectDesc none;
    std::string error;
    ASSERT_TRUE(parseEffect(shaders, none, error)) << error;
    EXPECT_EQ(effectShaderSource(none, none.shaders[0]).find("vellis_Reach"), std::string::npos);
}

TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
    EXPECT_EQ(decodeUtf8("aあ"), U"aあ");
    // The string is split because a hex escape takes as many hex digits as follow, and b would be
    // one. The bad byte costs one replacement character and decoding goes on with b.
    EXPECT_EQ(decodeUtf8(std::string("a\xFF" "b")), U"a\uFFFDb");
    // These are the first two bytes of a three-byte character. The unfinished sequence becomes one
    // replacement, not one per byte.
    EXPECT_EQ(decodeUtf8(std::string("\xE3\x81")), U"\uFFFD");
}

}  // namespace

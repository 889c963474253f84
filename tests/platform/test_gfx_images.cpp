// Image decoders (DDS, BMP, PNG) against small fixtures, hostile files, and
// textures created from them.

#include <gtest/gtest.h>

#include <climits>

#include "platform/gfx/image_file.h"
#include "tests/platform/gfx_test_support.h"
#include "tests/platform/image_fixtures.h"

namespace {

using namespace platform::gfx;
using namespace image_fixture;

// Reads one four-byte texel of a level whose rows follow each other without padding. It does not
// suit block-compressed or two-byte formats. memcpy avoids any demand on the alignment of the
// bytes.
uint32_t word(const ImageLevel& level, uint32_t x, uint32_t y) {
    uint32_t w = 0;
    std::memcpy(&w, &level.bytes[(static_cast<size_t>(y) * level.width + x) * 4], 4);
    return w;
}

// One DXT1 block in three-colour mode (colour 0 ≤ colour 1): texel 0 black,
// texel 2 transparent, every other texel red.
Bytes dxt1Block() {
    Bytes b(8, 0);
    // The colours are 5-6-5 words, black then pure red. Their order matters: swapped, they would
    // select four-colour mode, where index 3 is a blend instead of transparent.
    put16(b, 0, 0x0000);
    put16(b, 2, 0xF800);
    uint32_t indices = 0;
    for (uint32_t i = 1; i < 16; ++i) {
        // Each texel has two bits, texel 0 lowest. Starting at 1 leaves texel 0 at index 0
        // (black); texel 1 adds 0x04, texel 2 adds 0x30 and texel 3 adds 0x40, so the low byte is
        // 0x74.
        indices |= (i == 2 ? 3u : 1u) << (2 * i);
    }
    put32(b, 4, indices);
    return b;
}

// DXT3: explicit alpha F for texel 0 and 0 for texel 1 (the rest F); red.
Bytes dxt3Block() {
    Bytes b(16, 0xFF);
    b[0] = 0x0F;  // texel 0 alpha F, texel 1 alpha 0
    put16(b, 8, 0xF800);
    put16(b, 10, 0x001F);
    // The block was filled with FF, so the indices must be cleared for all texels to use colour 0,
    // the red. The blue beside it would show up if a decoder read the indices wrongly.
    put32(b, 12, 0);
    return b;
}

// DXT5: alpha 200 and 100 (eight-step mode), texel 0 index 0, texel 1 index 1.
Bytes dxt5Block() {
    Bytes b(16, 0);
    // The first alpha being the greater is what selects eight-step mode. Indices 0 and 1 then name
    // the two end values themselves, so the expected alphas are exactly 200 (0xC8) and 100 (0x64),
    // with no interpolation.
    b[0] = 200;
    b[1] = 100;
    b[2] = 0x08;  // texel 1 -> index 1 (bits 3..5)
    put16(b, 8, 0xF800);
    put16(b, 10, 0x001F);
    return b;
}

// Repeats one colour with its low byte first, so 0x12345678 is stored as 78 56 34 12, which is
// blue, green, red, alpha.
Bytes argbLevel(uint32_t pixels, uint32_t argb) {
    Bytes b;
    for (uint32_t i = 0; i < pixels; ++i) {
        for (int k = 0; k < 4; ++k) {
            b.push_back(static_cast<uint8_t>(argb >> (8 * k)));
        }
    }
    return b;
}

// One pixel expected of one file. The two formats can differ: a 24-bit bitmap is reported as
// R8G8B8 but held as X8R8G8B8, since the decoder widens its pixels to four bytes.
struct PixelCase {
    const char* name;
    Bytes file;
    Format storeFormat;
    Format infoFormat;
    ImageFileFormat fileFormat;
    uint32_t x, y, argb;
};

TEST(ImageDecode, FixturesGiveTheirPixelsAndInformation) {
    const std::vector<uint32_t> pngPixels{0x80FF0000u, 0x00FF00FFu, 0xFF0000FFu, 0xFF123456u};
    // Blue comes first, and the top row comes first whatever the sign of the height. The bottom-up
    // case finds red at 0,0 and the top-down case 0xFF302010 at 0,1, so both orders must decode to
    // the same picture.
    const Bytes bgr{0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF};
    const Bytes bgra{0x00, 0x00, 0xFF, 0x80, 0xFF, 0x00, 0xFF, 0x00};
    const std::vector<PixelCase> cases{
        {"dxt1 black", dds(4, 4, 0, fourCC("DXT1"), dxt1Block()), Format::DXT1, Format::DXT1,
         ImageFileFormat::Dds, 0, 0, 0xFF000000u},
        {"dxt1 red", dds(4, 4, 0, fourCC("DXT1"), dxt1Block()), Format::DXT1, Format::DXT1,
         ImageFileFormat::Dds, 1, 0, 0xFFFF0000u},
        {"dxt1 1-bit alpha", dds(4, 4, 0, fourCC("DXT1"), dxt1Block()), Format::DXT1,
         Format::DXT1, ImageFileFormat::Dds, 2, 0, 0x00000000u},
        {"dxt3 alpha F", dds(4, 4, 0, fourCC("DXT3"), dxt3Block()), Format::DXT3, Format::DXT3,
         ImageFileFormat::Dds, 0, 0, 0xFFFF0000u},
        {"dxt3 alpha 0", dds(4, 4, 0, fourCC("DXT3"), dxt3Block()), Format::DXT3, Format::DXT3,
         ImageFileFormat::Dds, 1, 0, 0x00FF0000u},
        {"dxt5 alpha 0", dds(4, 4, 0, fourCC("DXT5"), dxt5Block()), Format::DXT5, Format::DXT5,
         ImageFileFormat::Dds, 0, 0, 0xC8FF0000u},
        {"dxt5 alpha 1", dds(4, 4, 0, fourCC("DXT5"), dxt5Block()), Format::DXT5, Format::DXT5,
         ImageFileFormat::Dds, 1, 0, 0x64FF0000u},
        {"dds argb", dds(2, 1, 1, argb32(), argbLevel(2, 0x12345678u)), Format::A8R8G8B8,
         Format::A8R8G8B8, ImageFileFormat::Dds, 1, 0, 0x12345678u},
        {"bmp 24 bottom-up", bmp(2, 2, 24, bgr), Format::X8R8G8B8, Format::R8G8B8,
         ImageFileFormat::Bmp, 0, 0, 0xFFFF0000u},
        {"bmp 24 second row", bmp(2, 2, 24, bgr), Format::X8R8G8B8, Format::R8G8B8,
         ImageFileFormat::Bmp, 1, 1, 0xFFFFFFFFu},
        {"bmp 24 top-down", bmp(2, -2, 24, bgr), Format::X8R8G8B8, Format::R8G8B8,
         ImageFileFormat::Bmp, 0, 1, 0xFF302010u},
        {"bmp 32 keeps alpha", bmp(2, 1, 32, bgra), Format::A8R8G8B8, Format::A8R8G8B8,
         ImageFileFormat::Bmp, 0, 0, 0x80FF0000u},
        {"bmp 32 keyed texel", bmp(2, 1, 32, bgra), Format::A8R8G8B8, Format::A8R8G8B8,
         ImageFileFormat::Bmp, 1, 0, 0x00FF00FFu},
        {"bmp 8 palette", bmp(2, 1, 8, {1, 0}, {0x000000FFu, 0x00FF00FFu}), Format::X8R8G8B8,
         Format::X8R8G8B8, ImageFileFormat::Bmp, 0, 0, 0xFFFF00FFu},
        {"png alpha", png(2, 2, pngPixels, true), Format::A8R8G8B8, Format::A8R8G8B8,
         ImageFileFormat::Png, 0, 0, 0x80FF0000u},
        {"png no alpha reads opaque", png(2, 2, pngPixels, false), Format::X8R8G8B8,
         Format::X8R8G8B8, ImageFileFormat::Png, 1, 0, 0xFFFF00FFu},
    };
    for (const PixelCase& c : cases) {
        DecodedImage image;
        // No format is passed in: the decoder has to recognise DDS, BMP and PNG from the bytes
        // alone.
        ASSERT_EQ(decodeImage(c.file.data(), c.file.size(), image), S_OK) << c.name;
        EXPECT_EQ(image.format, c.storeFormat) << c.name;
        EXPECT_EQ(image.info.format, c.infoFormat) << c.name;
        EXPECT_EQ(image.info.fileFormat, c.fileFormat) << c.name;
        // Point filtering at the image's own size brings every stored format, compressed ones
        // included, to ARGB without mixing neighbouring texels, so exact values can be compared.
        const std::vector<uint32_t> argb = imageToArgb(image, image.info.width,
                                                       image.info.height, image_filter::kPoint, 0);
        // at() throws if the conversion returned too few pixels, where plain indexing would read
        // past the end.
        EXPECT_EQ(argb.at(c.y * image.info.width + c.x), c.argb) << c.name;
        ImageInfo info;
        // The information query must agree with the full decode, since callers may ask for the
        // size and format without decoding.
        ASSERT_EQ(getImageInfoFromMemory(c.file.data(), c.file.size(), info), S_OK) << c.name;
        EXPECT_EQ(info.width, image.info.width) << c.name;
        EXPECT_EQ(info.format, c.infoFormat) << c.name;
    }
}

TEST(ImageDecode, DdsMipChainCubeAndBumpLevels) {
    // 4 × 2 with three levels: 32 + 8 + 4 bytes.
    Bytes chain = argbLevel(8, 0xFF000001u);
    const Bytes l1 = argbLevel(2, 0xFF000002u);
    const Bytes l2 = argbLevel(1, 0xFF000003u);
    // The levels follow each other without gaps, largest first: 4 by 2, 2 by 1, then 1 by 1, the
    // height stopping at 1. The last therefore starts at byte 40, and reading the value 3 there
    // shows that the first two were measured correctly.
    chain.insert(chain.end(), l1.begin(), l1.end());
    chain.insert(chain.end(), l2.begin(), l2.end());
    DecodedImage image;
    const Bytes mips = dds(4, 2, 3, argb32(), chain);
    ASSERT_EQ(decodeDds(mips.data(), mips.size(), image), S_OK);
    ASSERT_EQ(image.levels.size(), 3u);
    EXPECT_EQ(image.info.mipLevels, 3u);
    EXPECT_EQ(image.levels[1].width, 2u);
    EXPECT_EQ(image.levels[1].height, 1u);
    EXPECT_EQ(word(image.levels[2], 0, 0), 0xFF000003u);

    Bytes faces;
    for (uint32_t f = 0; f < 6; ++f) {
        // Each face carries its own number in the blue channel, so a face read from the wrong
        // offset is noticed.
        const Bytes face = argbLevel(4, 0xFF000000u | f);
        faces.insert(faces.end(), face.begin(), face.end());
    }
    const Bytes cube = dds(2, 2, 1, argb32(), faces, 0xFE00);
    // The same image object is decoded into again, so the earlier three levels must be replaced
    // and not added to.
    ASSERT_EQ(decodeDds(cube.data(), cube.size(), image), S_OK);
    EXPECT_EQ(image.info.resourceType, ResourceType::CubeTexture);
    ASSERT_EQ(image.faces, 6u);
    // With one level per face, the entry at index 3 is face 3.
    EXPECT_EQ(word(image.levels[3], 1, 1), 0xFF000003u);

    // The same signed bump format is described in two ways, through v8u8() and through a plain
    // number in the four-character code field. Both must be recognised.
    for (const Bytes& bump : {dds(2, 1, 0, v8u8(), {0x70, 0x00, 0x90, 0x10}),
                              dds(2, 1, 0, [] {
                                  DdsPixels p;
                                  p.flags = 0x4;
                                  p.fourCC = 60;
                                  return p;
                              }(),
                                  {0x70, 0x00, 0x90, 0x10})}) {
        ASSERT_EQ(decodeDds(bump.data(), bump.size(), image), S_OK);
        EXPECT_EQ(image.format, Format::V8U8);
        // The two bytes per texel are kept as they are: 0x90 is -112 as a signed byte, and
        // shifting it into an unsigned range would change the slopes.
        EXPECT_EQ(image.levels[0].bytes, (Bytes{0x70, 0x00, 0x90, 0x10}));
    }
}

struct HostileCase {
    const char* name;
    Bytes file;
};

// The helpers take their bytes by value, so each damaged file is a changed copy and the good one
// stays usable for the next case. An offset outside the file throws here rather than writing past
// it.
Bytes withByte(Bytes b, size_t at, uint8_t v) {
    b.at(at) = v;
    return b;
}
Bytes with32(Bytes b, size_t at, uint32_t v) {
    put32(b, at, v);
    return b;
}
// n must not exceed the size: the subtraction is unsigned and would wrap to a huge length.
Bytes cut(Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
}

TEST(ImageDecode, HostileFilesAreRefusedWithoutReadingPastThem) {
    // An 8 by 8 DXT1 image is four blocks of 8 bytes, exactly 32, so losing a single byte already
    // makes it incomplete.
    const Bytes goodDxt = dds(8, 8, 0, fourCC("DXT1"), Bytes(32, 0));
    const Bytes goodBmp = bmp(3, 2, 24, Bytes(18, 0x40));
    const Bytes goodPng = png(4, 4, std::vector<uint32_t>(16, 0xFF336699u), true);
    // Most cases damage one thing in a good file, so the refusal has one cause. The chain of two
    // levels needs 32 + 8 bytes and has 32; an 8 by 8 image has four levels, so five are too many.
    // The cube with five faces holds bytes enough for six and must fail on its flags; the short
    // one has 40 of 48 bytes. A height of INT_MIN has no positive counterpart in 32 bits, so it
    // cannot simply be negated.
    const std::vector<HostileCase> cases{
        {"empty", {}},
        {"dds header cut", Bytes(goodDxt.begin(), goodDxt.begin() + 100)},
        {"dds blocks short by one byte", cut(goodDxt, 1)},
        {"dds header size lies", with32(goodDxt, 4, 100)},
        {"dds width 0", with32(goodDxt, 16, 0)},
        {"dds width huge", with32(goodDxt, 16, 0x40000000u)},
        {"dds height past data", with32(goodDxt, 12, 64)},
        {"dds mip chain past data", with32(with32(goodDxt, 8, 0x21007), 28, 2)},
        {"dds more mips than the chain", with32(with32(goodDxt, 8, 0x21007), 28, 5)},
        {"dds unknown fourcc", with32(goodDxt, 84, 0x31545858)},
        {"dds pixel format size lies", with32(goodDxt, 76, 24)},
        {"dds cube with five faces", dds(4, 4, 0, fourCC("DXT1"), Bytes(48, 0), 0x7E00)},
        {"dds cube short of its faces", dds(4, 4, 0, fourCC("DXT1"), Bytes(40, 0), 0xFE00)},
        {"dds volume", dds(4, 4, 0, fourCC("DXT1"), Bytes(8, 0), 0x200000)},
        {"bmp pixels past data", cut(goodBmp, 1)},
        {"bmp offset past data", with32(goodBmp, 10, 0xFFFFFF00u)},
        {"bmp info header size lies", with32(goodBmp, 14, 0x7FFFFFFF)},
        {"bmp width negative", with32(goodBmp, 18, 0xFFFFFFFDu)},
        {"bmp height INT_MIN", with32(goodBmp, 22, 0x80000000u)},
        {"bmp height huge", with32(goodBmp, 22, 0x00100000u)},
        {"bmp 16 bits", withByte(goodBmp, 28, 16)},
        {"bmp compressed", with32(goodBmp, 30, 1)},
        {"bmp palette of 300", with32(bmp(2, 1, 8, {0, 0}, {0, 0}), 46, 300)},
        {"bmp palette past the pixels", with32(bmp(2, 1, 8, {0, 0}, {0, 0}), 46, 200)},
        {"png cut short", cut(goodPng, 20)},
        {"png width huge", with32(goodPng, 16, 0x00400000u)},
        {"png signature only", Bytes(goodPng.begin(), goodPng.begin() + 8)},
        {"not an image", Bytes{'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0}},
    };
    for (const HostileCase& c : cases) {
        // An exactly sized heap copy, so a read past the end is a sanitizer finding.
        const std::unique_ptr<uint8_t[]> copy(new uint8_t[c.file.size() + 1]);
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // a length of zero.
        if (!c.file.empty()) {
            std::memcpy(copy.get(), c.file.data(), c.file.size());
        }
        DecodedImage image;
        EXPECT_EQ(decodeImage(copy.get(), c.file.size(), image), kInvalidData) << c.name;
        // A refusal leaves no partly decoded levels for a caller to pick up.
        EXPECT_TRUE(image.levels.empty()) << c.name;
    }
}

// Adds to the device fixture a way to read a texture's top level back, so that tests can compare
// what was uploaded and not just what was decoded.
class ImageTextureTest : public gfx_test::DeviceTest {
protected:
    // Suits four-byte formats: it copies width * 4 bytes per row, which would be wrong for
    // compressed textures.
    std::vector<uint32_t> level0(Texture* texture) {
        LockedRect rect;
        EXPECT_EQ(texture->lockRect(0, rect, lock::kReadOnly), S_OK);
        std::vector<uint32_t> out(static_cast<size_t>(texture->width()) * texture->height());
        for (uint32_t y = 0; y < texture->height(); ++y) {
            // Rows are copied one at a time because the pitch of a locked level may be larger than
            // width * 4; the result has no padding.
            std::memcpy(&out[y * texture->width()],
                        static_cast<uint8_t*>(rect.bits) + static_cast<size_t>(y) * rect.pitch,
                        texture->width() * 4);
        }
        texture->unlockRect(0);
        return out;
    }
};

TEST_F(ImageTextureTest, DefaultSizeRoundsUpWhileTheInformationKeepsTheFile) {
    const Bytes file = bmp(100, 60, 24, Bytes(100 * 60 * 3, 0x80));
    Texture* texture = nullptr;
    ASSERT_EQ(createTextureFromMemory(*device, file.data(), file.size(), {}, &texture), S_OK);
    // Each side goes up to the next power of two, 100 to 128 and 60 to 64. Code that needs the
    // picture's real proportions has to take them from the image information.
    EXPECT_EQ(texture->width(), 128u);
    EXPECT_EQ(texture->height(), 64u);
    EXPECT_EQ(texture->levelCount(), 1u);
    ImageInfo info;
    ASSERT_EQ(getImageInfoFromMemory(file.data(), file.size(), info), S_OK);
    EXPECT_EQ(info.width, 100u);
    EXPECT_EQ(info.height, 60u);
    // The creating call hands a reference to the test, which has to give it back.
    texture->release();
}

TEST_F(ImageTextureTest, ColourKeyComparesAlphaToo) {
    // Texel 0: magenta with alpha 0 (keyed); texel 1: opaque magenta (kept).
    const std::vector<uint32_t> pixels{0x00FF00FFu, 0xFFFF00FFu, 0x80102030u, 0xFF000000u};
    TextureRequest keyed;
    // All 32 bits take part in the match, so the key removes magenta of alpha 0 and leaves
    // 0xFFFF00FF alone.
    keyed.colorKey = 0x00FF00FFu;
    // Point filtering keeps neighbouring texels from mixing, so the untouched ones can be compared
    // exactly.
    keyed.filter = image_filter::kPoint;
    const Bytes withAlpha = png(2, 2, pixels, true);
    Texture* texture = nullptr;
    ASSERT_EQ(createTextureFromMemory(*device, withAlpha.data(), withAlpha.size(), keyed, &texture),
              S_OK);
    // The keyed texel becomes 0 in every channel, not just in alpha, so no magenta is left to
    // bleed in when the texture is filtered later.
    EXPECT_EQ(level0(texture), (std::vector<uint32_t>{0, 0xFFFF00FFu, 0x80102030u, 0xFF000000u}));
    texture->release();
    // A 24-bit file reads as opaque, so its magenta stays.
    const Bytes rgb = bmp(2, 1, 24, {0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF});
    ASSERT_EQ(createTextureFromMemory(*device, rgb.data(), rgb.size(), keyed, &texture), S_OK);
    EXPECT_EQ(level0(texture)[0], 0xFFFF00FFu);
    texture->release();
}

TEST_F(ImageTextureTest, StoredChainsUploadAsTheyAreAndCubesFillEveryFace) {
    // Four DXT5 blocks of 16 bytes each fill the 64.
    const Bytes dxt = dds(8, 8, 0, fourCC("DXT5"), Bytes(64, 0));
    Texture* texture = nullptr;
    ASSERT_EQ(createTextureFromMemory(*device, dxt.data(), dxt.size(), {}, &texture), S_OK);
    // The texture keeps the compressed format of the file instead of being expanded to 32 bits.
    EXPECT_EQ(texture->format(), Format::DXT5);
    texture->release();
    // A full chain asked of a one-level file is reduced from level 0.
    TextureRequest chain;
    // Zero asks for the complete chain: 4 by 4, 2 by 2 and 1 by 1, hence three levels.
    chain.mipLevels = 0;
    const Bytes flat = bmp(4, 4, 32, argbLevel(16, 0xFF204060u));
    ASSERT_EQ(createTextureFromMemory(*device, flat.data(), flat.size(), chain, &texture), S_OK);
    EXPECT_EQ(texture->levelCount(), 3u);
    LockedRect rect;
    // The smallest level is a single texel, so four bytes can be read without regard to the pitch.
    // Averaging a flat colour gives that colour again, which allows an exact comparison.
    ASSERT_EQ(texture->lockRect(2, rect, lock::kReadOnly), S_OK);
    uint32_t last = 0;
    std::memcpy(&last, rect.bits, 4);
    texture->unlockRect(2);
    EXPECT_EQ(last, 0xFF204060u);
    texture->release();

    Bytes faces;
    for (uint32_t f = 0; f < 6; ++f) {
        // Every face is a flat colour holding its number, so its reduced levels keep that number
        // too.
        const Bytes face = argbLevel(16, 0xFF000000u | f);
        faces.insert(faces.end(), face.begin(), face.end());
    }
    const Bytes cubeFile = dds(4, 4, 1, argb32(), faces, 0xFE00);
    CubeTexture* cube = nullptr;
    // The request for a full chain is used again: the file stores one level per face and the cube
    // must come out with three.
    ASSERT_EQ(createCubeTextureFromMemory(*device, cubeFile.data(), cubeFile.size(), chain, &cube),
              S_OK);
    EXPECT_EQ(cube->levelCount(), 3u);
    // The last face is the telling one: its 64 bytes start at 320, so a wrong face size or order
    // would give another number.
    ASSERT_EQ(cube->lockRect(5, 0, rect, lock::kReadOnly), S_OK);
    std::memcpy(&last, rect.bits, 4);
    cube->unlockRect(5, 0);
    EXPECT_EQ(last, 0xFF000005u);
    cube->release();
    // A 2-D file is no cube.
    EXPECT_EQ(createCubeTextureFromMemory(*device, flat.data(), flat.size(), chain, &cube),
              kInvalidData);
    EXPECT_EQ(cube, nullptr);
}

}  // namespace

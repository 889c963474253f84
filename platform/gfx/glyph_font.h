#pragma once
// Glyph rasteriser on FreeType with the metrics text drawing expects of a
// GDI font: the cell height is the requested height (ascent + descent), and
// every glyph has a cell advance, a black box, a glyph origin (left of the
// box, top of the box above the baseline) and a 65-level grey bitmap
// (values 0..64) whose rows are padded to 4 bytes.
//
// A font owns its face and holds the face bytes, shared with the other fonts
// of the same face (the bytes are never written). Not thread-safe; one font
// per thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::gfx {

// A face file in memory, shared by the fonts made of it.
using FaceBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct GlyphMetrics {
    uint32_t blackBoxX = 0;
    uint32_t blackBoxY = 0;
    int32_t originX = 0;  // left edge of the box from the pen position
    int32_t originY = 0;  // top edge of the box above the baseline
    int32_t cellIncX = 0;
    int32_t cellIncY = 0;
};

class GlyphFont {
public:
    // `face` is a TrueType/OpenType file in memory; `height` the cell height
    // in pixels; `bold` emboldens the outlines like a weight of 700;
    // `italic` shears them to the right. Null with `error` set when FreeType
    // refuses the face.
    static std::unique_ptr<GlyphFont> create(const std::vector<uint8_t>& face, int32_t height,
                                             bool bold, std::string& error, bool italic = false);
    // The same on shared face bytes: the font keeps a reference instead of
    // a copy, so any number of sizes of one large face cost one buffer.
    static std::unique_ptr<GlyphFont> create(FaceBytes face, int32_t height, bool bold,
                                             std::string& error, bool italic = false);
    ~GlyphFont();
    GlyphFont(const GlyphFont&) = delete;
    GlyphFont& operator=(const GlyphFont&) = delete;

    int32_t height() const { return height_; }
    int32_t ascent() const { return ascent_; }
    int32_t descent() const { return height_ - ascent_; }
    bool bold() const { return bold_; }
    bool italic() const { return italic_; }

    // The glyph of one code point (a missing one gives the face's .notdef
    // glyph). A blank glyph has an empty bitmap and a 1 × 1 black box.
    // `bitmap` is resized to the glyph (its capacity is kept for the next).
    bool glyph(char32_t codePoint, GlyphMetrics& metrics, std::vector<uint8_t>& bitmap) const;
    // The cell advance alone (no bitmap is rendered); 0 when the face has
    // no outline for it.
    int32_t advance(char32_t codePoint) const;
    // Bytes of one bitmap row of a box `width` pixels wide.
    static uint32_t bitmapPitch(uint32_t width) { return (width + 3) & ~3u; }
    // Bytes of the largest bitmap `glyph` gives: the face's bounding box at
    // this size, widened as emboldening and the italic shear widen it. A
    // buffer of this capacity takes every glyph of the face without growing.
    size_t maxBitmapBytes() const { return maxBitmapBytes_; }

private:
    GlyphFont() = default;
    // Loads the outline of the code point into the face's slot, emboldened
    // and sheared as the font asks; false when FreeType refuses it.
    bool loadOutline(char32_t codePoint) const;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int32_t height_ = 0;
    int32_t ascent_ = 0;
    bool bold_ = false;
    bool italic_ = false;
    size_t maxBitmapBytes_ = 0;
};

// Code points of UTF-8 text; malformed bytes become U+FFFD.
std::u32string decodeUtf8(const std::string& text);

}  // namespace platform::gfx

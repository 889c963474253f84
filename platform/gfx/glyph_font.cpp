/*
 * Turns code points into grey bitmaps and pen advances with FreeType, and splits UTF-8 text into
 * code points. Creating a font opens the face from memory, fixes its size and works out the
 * metrics and the largest bitmap once. After that both glyph and advance go through loadOutline,
 * which fills the face's single glyph slot, and read their results from there. The slot is shared
 * state behind const methods: each load replaces what the last one left.
 */
#include "platform/gfx/glyph_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>

namespace platform::gfx {

struct GlyphFont::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FaceBytes bytes;  // FreeType reads the face from here

    // The face goes before the library, because FT_Done_FreeType destroys the faces still open in
    // it. The bytes are a member, so they are released only after this body has closed the face.
    ~Impl() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

std::unique_ptr<GlyphFont> GlyphFont::create(const std::vector<uint8_t>& face, int32_t height,
                                             bool bold, std::string& error, bool italic) {
    return create(std::make_shared<const std::vector<uint8_t>>(face), height, bold, error, italic);
}

std::unique_ptr<GlyphFont> GlyphFont::create(FaceBytes face, int32_t height, bool bold,
                                             std::string& error, bool italic) {
    std::unique_ptr<GlyphFont> font(new GlyphFont());
    // Impl exists before the first check, so each early return below lets its destructor release
    // whatever was opened by then.
    font->impl_ = std::make_unique<Impl>();
    Impl& impl = *font->impl_;
    if (height <= 0 || face == nullptr || face->empty()) {
        error = "no face or no height";
        return nullptr;
    }
    if (FT_Init_FreeType(&impl.library) != 0) {
        error = "FreeType could not start";
        return nullptr;
    }
    // The bytes must be held before the face is opened: FreeType keeps the pointer and does not
    // copy the data.
    impl.bytes = std::move(face);
    if (FT_New_Memory_Face(impl.library, impl.bytes->data(), static_cast<FT_Long>(impl.bytes->size()),
                           0, &impl.face) != 0) {
        error = "the face could not be read";
        return nullptr;
    }
    // The cell (ascender + descender) is the requested height, as a
    // positive font height asks of GDI.
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    // FreeType takes the height in 26.6 fixed point, 64 units to a pixel. The width stays 0, so it
    // scales with the height.
    request.height = static_cast<FT_Long>(height) * 64;
    if (FT_Request_Size(impl.face, &request) != 0) {
        error = "the face has no size " + std::to_string(height);
        return nullptr;
    }
    font->height_ = height;
    const FT_Size_Metrics& m = impl.face->size->metrics;
    // Adding 32 before the shift rounds 26.6 units to the nearest pixel. For height 16, an
    // ascender of 832 and a descender of -256 give 13 and 4, one too many, so the ascent becomes
    // 16 - 4 = 12. The clamp keeps it at 1 or more.
    const int32_t asc = static_cast<int32_t>((m.ascender + 32) >> 6);
    const int32_t desc = static_cast<int32_t>((-m.descender + 32) >> 6);
    // Rounding may leave the pair one off the cell; the descent gives way.
    font->ascent_ = asc + desc == height ? asc : std::clamp(height - desc, 1, height);
    font->bold_ = bold;
    font->italic_ = italic;
    // 26.6 pixels of the face's box; emboldening grows an outline by the
    // strength FreeType's slot emboldening uses (a 24th of the em) and the
    // shear by a fifth of the height at most; a pixel of rounding each side.
    const FT_BBox& box = impl.face->bbox;
    FT_Pos width = FT_MulFix(box.xMax - box.xMin, m.x_scale);
    FT_Pos rows = FT_MulFix(box.yMax - box.yMin, m.y_scale);
    if (bold) {
        const FT_Pos strength = FT_MulFix(impl.face->units_per_EM, m.y_scale) / 24;
        width += strength;
        rows += strength;
    }
    // The shear depends on the height, so this comes after emboldening has added to rows. With
    // rows at 1280 (20 pixels) the width grows by 272 + 64 units.
    if (italic) {
        width += rows * 0x0366A / 0x10000 + 64;
    }
    const auto pixels = [](FT_Pos v) { return static_cast<uint32_t>(std::max<FT_Pos>(v, 0) + 63) / 64 + 2; };
    font->maxBitmapBytes_ = static_cast<size_t>(bitmapPitch(pixels(width))) * pixels(rows);
    return font;
}

GlyphFont::~GlyphFont() = default;

bool GlyphFont::loadOutline(char32_t codePoint) const {
    FT_Face face = impl_->face;
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(codePoint));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) {
        return false;
    }
    // Emboldening and shearing work on outlines only, which is also why the load above refuses
    // embedded bitmaps. Emboldening changes the slot's advance too, so advance and glyph agree on
    // a bold font.
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (bold_) {
            FT_GlyphSlot_Embolden(face->glyph);
        }
        if (italic_) {
            FT_GlyphSlot_Oblique(face->glyph);
        }
    }
    return true;
}

int32_t GlyphFont::advance(char32_t codePoint) const {
    if (!loadOutline(codePoint)) {
        return 0;
    }
    return static_cast<int32_t>((impl_->face->glyph->advance.x + 32) >> 6);
}

bool GlyphFont::glyph(char32_t codePoint, GlyphMetrics& metrics,
                      std::vector<uint8_t>& bitmap) const {
    FT_Face face = impl_->face;
    if (!loadOutline(codePoint)) {
        return false;
    }
    // Rendering replaces the outline in the slot with a coverage bitmap, so it has to follow
    // loadOutline directly.
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& b = slot->bitmap;
    metrics.cellIncX = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    metrics.cellIncY = 0;
    bitmap.clear();
    if (b.width == 0 || b.rows == 0) {
        metrics.blackBoxX = 1;
        metrics.blackBoxY = 1;
        metrics.originX = 0;
        metrics.originY = 0;
        return true;
    }
    metrics.blackBoxX = b.width;
    metrics.blackBoxY = b.rows;
    metrics.originX = slot->bitmap_left;
    metrics.originY = slot->bitmap_top;
    const uint32_t pitch = bitmapPitch(b.width);
    bitmap.assign(static_cast<size_t>(pitch) * b.rows, 0);
    for (uint32_t y = 0; y < b.rows; ++y) {
        // FreeType's row pitch is signed and need not equal the padded pitch of the output, so
        // each side steps by its own.
        const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
        for (uint32_t x = 0; x < b.width; ++x) {
            // 256 coverage levels to 65 grey levels, 0 and full kept exact.
            bitmap[static_cast<size_t>(y) * pitch + x] =
                static_cast<uint8_t>((src[x] * 64 + 127) / 255);
        }
    }
    return true;
}

// E2 82 AC starts with 2 from the lead byte and takes six bits from each follower, giving U+20AC.
std::u32string decodeUtf8(const std::string& text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<uint8_t>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        if (i + static_cast<size_t>(extra) >= text.size()) {
            out.push_back(U'\uFFFD');
            break;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (n & 0x3F);
        }
        // Only the lead byte is skipped, so the byte that broke the sequence is read afresh: C3 41
        // gives U+FFFD and then 'A'.
        if (!ok) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

}  // namespace platform::gfx

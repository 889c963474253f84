/*
 * Turns text into cells, gives each cell a slot in the image, and then draws glyphs into the
 * locked pixels step by step. setText and addText append cells and run layout; advanceText moves
 * drawnCells_ forward through drawUpTo, which calls drawCell for the cells that have a place.
 * layout reads the font, wrap width and height limit as they stand at that moment, so set them
 * before the text. A duplicate copies its source while the source's state is not Quiet, so refresh
 * it after the source's advanceText and before the next one.
 */
#include "Src/sprites/text_texture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "Src/sprites/sprite.h"
#include "platform/gfx/device.h"
#include "platform/gfx/glyph_font.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"

namespace {

using platform::gfx::GlyphFont;
using platform::gfx::GlyphMetrics;

// Glyphs taller than the largest texture side draw nothing more on it; the
// cap keeps a huge font size from asking FreeType for giant bitmaps.
constexpr int32_t kMaxGlyphHeight = 2048;
// Compared after setFont has rounded the weight down to hundreds: 699 becomes 600 and is bold, 599
// becomes 500 and is not.
constexpr int32_t kBoldWeight = 600;

struct FontRegistry {
    platform::gfx::FaceBytes face;  // null or non-empty
    // (pixel height, bold, italic) -> the shared font; emptied when the face
    // changes.
    std::map<std::tuple<int32_t, bool, bool>, std::shared_ptr<const GlyphFont>> fonts;
    // Limits the log to one line per registered face; registerTextFont clears it.
    bool failureLogged = false;
};

FontRegistry& fontRegistry() {
    static FontRegistry registry;
    return registry;
}

// A failed creation is not stored, so the next request for the same key tries again, without
// logging again.
std::shared_ptr<const GlyphFont> glyphFont(int32_t height, bool bold, bool italic) {
    FontRegistry& r = fontRegistry();
    if (r.face == nullptr || height <= 0) {
        return nullptr;
    }
    const auto key = std::make_tuple(height, bold, italic);
    if (const auto it = r.fonts.find(key); it != r.fonts.end()) {
        return it->second;
    }
    std::string error;
    std::shared_ptr<const GlyphFont> font = GlyphFont::create(r.face, height, bold, error, italic);
    if (font == nullptr) {
        if (!r.failureLogged) {
            r.failureLogged = true;
            writeDebugLine("text font: " + error);
        }
        return nullptr;
    }
    r.fonts.emplace(key, font);
    return font;
}

bool isNumberDigit(char c) { return (c >= '0' && c <= '9') || c == '-'; }

// Level 0 of the texture, locked; the image is the smaller of the recorded
// size and the level's. Null pixels when the lock failed (logged).
class LockedPixels {
public:
    // On failure texture_ becomes null, which makes ok() false and keeps the destructor from
    // unlocking a level that was never locked.
    LockedPixels(const Texture& texture, uint32_t flags) : texture_(texture.d3dTexture()) {
        platform::gfx::LockedRect rect;
        hr_ = texture_ != nullptr ? texture_->lockRect(0, rect, flags) : D3DERR_INVALIDCALL;
        if (FAILED(hr_)) {
            VELLIS_LOG_FAILED(hr_);
            texture_ = nullptr;
            return;
        }
        const platform::gfx::ImageInfo& info = texture.imageInfo();
        rows_.pixels = static_cast<uint32_t*>(rect.bits);
        // The lock gives the pitch in bytes, while rows are stepped in 32-bit words: 1024 bytes
        // become 256.
        rows_.pitch = rect.pitch / 4;
        rows_.width = static_cast<int32_t>(std::min(info.width, texture_->width(0)));
        rows_.height = static_cast<int32_t>(std::min(info.height, texture_->height(0)));
    }
    ~LockedPixels() {
        if (texture_ != nullptr) {
            texture_->unlockRect(0);
        }
    }
    LockedPixels(const LockedPixels&) = delete;
    LockedPixels& operator=(const LockedPixels&) = delete;

    bool ok() const { return texture_ != nullptr; }
    HRESULT result() const { return hr_; }
    const PixelRows& rows() const { return rows_; }

private:
    platform::gfx::Texture* texture_;
    HRESULT hr_ = S_OK;
    PixelRows rows_;
};

}  // namespace

void registerTextFont(const std::string& face) {
    registerTextFont(std::make_shared<const std::vector<uint8_t>>(face.begin(), face.end()));
}

void registerTextFont(std::shared_ptr<const std::vector<uint8_t>> face) {
    FontRegistry& r = fontRegistry();
    // An empty face is stored as null, so glyphFont needs only the null test.
    r.face = face != nullptr && !face->empty() ? std::move(face) : nullptr;
    // This drops the registry's references only; a texture keeps the font it holds until its next
    // setFont.
    r.fonts.clear();
    r.failureLogged = false;
}

// The two images must be different memory, since neighbours are read while rows are written. One
// lit source pixel at (5, 5) lights (5, 5), (4, 4), (6, 4), (4, 6) and (6, 6).
void thickenDiagonally(const PixelRows& source, const PixelRows& out) {
    const auto at = [&source](int32_t x, int32_t y) -> uint32_t {
        if (x < 0 || y < 0 || x >= source.width || y >= source.height) {
            return 0;
        }
        return source.pixels[static_cast<ptrdiff_t>(y) * source.pitch + x];
    };
    for (int32_t y = 0; y < out.height; ++y) {
        uint32_t* row = out.pixels + static_cast<ptrdiff_t>(y) * out.pitch;
        for (int32_t x = 0; x < out.width; ++x) {
            row[x] = at(x, y) | at(x - 1, y - 1) | at(x + 1, y - 1) | at(x - 1, y + 1) |
                     at(x + 1, y + 1);
        }
    }
}

TextTexture* textTextureOf(const Sprite& sprite) {
    return dynamic_cast<TextTexture*>(sprite.getTexture().get());
}

// ---- TextTexture ----

TextTexture::~TextTexture() = default;

// Size 24 gives -96 / 3 = -32, and size 10 gives -40 / 3 = -13. The 64-bit product keeps 4 * size
// from overflowing.
int32_t TextTexture::fontHeightOf(int32_t size) {
    return static_cast<int32_t>(-(int64_t{4} * size) / 3);
}

int32_t TextTexture::lineHeightOf(int32_t size) {
    return static_cast<int32_t>(std::llabs(int64_t{fontHeightOf(size)}) + 4);
}

void TextTexture::setFont(int32_t size, int32_t style) {
    fontSize_ = size;
    fontHeight_ = fontHeightOf(size);
    lineHeight_ = lineHeightOf(size);
    // Style 710 gives weight 700 and tens digit 1, so bold italic; style 10 gives weight 0, taken
    // as 500, and italic.
    int32_t weight = style / 100 * 100;
    if (weight == 0) {
        weight = 500;
    }
    const bool italic = (style / 10) % 10 == 1;
    // The cap applies to the glyphs only; fontHeight_ and lineHeight_ keep their full values.
    const int32_t pixels = static_cast<int32_t>(
        std::min<int64_t>(std::llabs(int64_t{fontHeight_}), kMaxGlyphHeight));
    font_ = glyphFont(pixels, weight >= kBoldWeight, italic);
    if (font_ != nullptr) {
        // Room for the largest glyph now: a larger glyph met in play later
        // takes no heap.
        glyphBitmap_.reserve(font_->maxBitmapBytes());
    }
    reserveTextRoom();
}

void TextTexture::reserveTextRoom() {
    // A full image of text whose characters are on average half as wide as
    // the font is high; every line with room for one more.
    const platform::gfx::ImageInfo& image = imageInfo();
    // The lower bound of 1 avoids a division by zero for tiny fonts. A 512 x 128 image at font
    // height 32 and line height 36 gives 33 columns and 4 lines, so room for 132 characters.
    const auto halfHeight = static_cast<uint32_t>(std::max(1, std::abs(fontHeight_) / 2));
    const size_t columns = image.width / halfHeight + 1;
    const size_t lines = image.height / static_cast<uint32_t>(std::max(1, lineHeight_)) + 1;
    const size_t characters = std::min(columns * lines, kMaxTextBytes);
    text_.reserve(std::min(characters * 3, kMaxTextBytes));  // UTF-8: up to 3 bytes each here
    codes_.reserve(characters);
    cells_.reserve(characters);
    slots_.reserve(characters);
}

// Only the new text is scanned for pairs, so a "*" ending one call and a "*" starting the next do
// not form a line break.
void TextTexture::appendCells(std::string_view text) {
    // Decoded into the kept buffer: a number redrawn every few frames (the
    // score) costs no heap once the buffer has held a text that long.
    assignWideString(codes_, text);
    const std::wstring& codes = codes_;
    for (size_t i = 0; i < codes.size(); ++i) {
        auto c = static_cast<char32_t>(codes[i]);
        const bool pair = i + 1 < codes.size();
        Cell cell;
        // The break is tested first and takes both stars: "***" is a break followed by a plain
        // star.
        if (c == U'*' && pair && codes[i + 1] == L'*') {
            cell = {0, 2};
            ++i;
        } else if (c == U' ' && pair && codes[i + 1] < 0x80 &&
                   isNumberDigit(static_cast<char>(codes[i + 1]))) {
            // " -5" becomes a "-" cell of 2 units and then a separate "5" cell. The test against
            // 0x80 comes before the cast to char, so a wide character cannot be cut down to a
            // digit.
            cell = {static_cast<char32_t>(codes[i + 1]), 2};
            ++i;
        } else {
            cell = {c, static_cast<uint8_t>(displayWidth(c))};
        }
        cells_.push_back(cell);
        textUnits_ += cell.units;
    }
}

namespace {

// The part of `text` that keeps a text of `used` bytes within kMaxTextBytes,
// cut before a character, never inside one.
std::string_view withinCap(std::string_view text, size_t used) {
    const size_t room = used < TextTexture::kMaxTextBytes ? TextTexture::kMaxTextBytes - used : 0;
    if (text.size() <= room) {
        return text;
    }
    // text[end] is the first byte left out. While it is a UTF-8 continuation byte the cut lies
    // inside a character, so it moves back to that character's lead byte, which is dropped too.
    size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace

int32_t TextTexture::setText(std::string_view text) {
    text = withinCap(text, 0);
    text_.assign(text);
    cells_.clear();
    textUnits_ = 0;
    appendCells(text);
    // Reset before setDrawString, because layout reads drawnCells_ and laidOut_ to decide whether
    // a word may move.
    drawnCells_ = 0;
    drawnUnits_ = 0;
    laidOut_ = 0;
    counter_ = 0;
    showAll_ = false;
    return setDrawString();
}

// The drawn counts and the step counter are kept, so typing goes on from where it stood.
int32_t TextTexture::addText(std::string_view text) {
    text = withinCap(text, text_.size());
    text_.append(text);
    appendCells(text);
    return addDrawString();
}

// Places all cells again from the first one, so earlier decisions must come out the same or drawn
// glyphs would no longer match their slots.
int32_t TextTexture::layout() {
    slots_.resize(cells_.size());
    placed_ = 0;
    const size_t laidOutBefore = laidOut_;
    laidOut_ = cells_.size();
    int32_t x = 0;
    int32_t y = 0;
    int32_t widest = 0;
    size_t wordStart = 0;  // the first cell of the word that cell k continues
    for (size_t k = 0; k < cells_.size(); ++k) {
        Cell& cell = cells_[k];
        if (cell.code == 0) {  // a line break draws nothing
            y += lineHeight_;
            x = 0;
            placed_ = k + 1;
            continue;
        }
        const bool continuesWord =
            k > 0 && isWordLetter(cells_[k - 1].code) && isWordLetter(cell.code);
        if (!continuesWord) {
            wordStart = k;
        }
        int32_t advance = font_ != nullptr ? font_->advance(cell.code) : 0;
        // Reaching the width exactly also wraps: at width 100, x 90 with advance 10 goes to the
        // next line.
        if (x + advance >= wrapWidth_) {
            widest = std::max(widest, x + advance);
            y += lineHeight_;
            // With line height 36 and limit 108, a wrap to y 36 passes (72 < 108) but one to y 72
            // stops the layout. placed_ then marks where the placed cells end.
            if (y + lineHeight_ >= heightLimit_) {
                break;
            }
            // The word goes to the new line whole, unless it began the line
            // it overflows or is wider than a line, or its drawn part must
            // stay where it is.
            const Slot& first = slots_[wordStart];
            // y has already moved down, so first.y is compared with the line just left. At width
            // 100, a word begun at x 60 that overflows at x 90 with advance 10 needs 40 and moves
            // whole.
            bool moveWord = continuesWord && first.x > 0 && first.y == y - lineHeight_ &&
                            x - first.x + advance < wrapWidth_ && !cell.keepsWord;
            // Only cells new to this layout can take the flag. Older cells repeat their earlier
            // choice, and the stored flag makes later layouts repeat this one.
            if (moveWord && k >= laidOutBefore && wordStart < drawnCells_) {
                cell.keepsWord = true;
                moveWord = false;
            }
            x = 0;
            if (moveWord) {
                for (size_t w = wordStart; w < k; ++w) {
                    slots_[w].x = x;
                    slots_[w].y = y;
                    // font_ cannot be null here: moveWord needs first.x > 0, and without a font
                    // each advance is 0.
                    x += font_->advance(cells_[w].code);
                }
            } else if (cell.code == U' ') {
                advance = 0;  // a space at a wrap takes no room
            }
        }
        Slot& slot = slots_[k];
        slot.x = x;
        slot.y = y;
        // A cell takes its colour once, so a colour set before addText leaves already coloured
        // cells alone.
        if (k >= coloured_) {
            slot.colour = textColor_;
            coloured_ = k + 1;
        }
        placed_ = k + 1;
        x += advance;
    }
    return std::max(widest, x);
}

int32_t TextTexture::setDrawString() {
    // Makes layout give each placed cell the current text colour again.
    coloured_ = 0;
    const int32_t widest = layout();
    {
        const LockedPixels image(*this, 0);
        if (!image.ok()) {
            return 0;
        }
        const PixelRows& rows = image.rows();
        // Cleared row by row, since the pitch may be larger than the visible width.
        for (int32_t y = 0; y < rows.height; ++y) {
            std::memset(rows.pixels + static_cast<ptrdiff_t>(y) * rows.pitch, 0,
                        static_cast<size_t>(rows.width) * 4);
        }
    }
    state_ = State::LaidOut;
    return widest;
}

int32_t TextTexture::addDrawString() { return layout(); }

void TextTexture::advanceText() {
    // Only Drew falls back to Quiet; LaidOut lasts until a glyph is drawn.
    if (state_ == State::Drew) {
        state_ = State::Quiet;
    }
    // Returns before showAll_ is cleared, so a request made when nothing is left to draw applies
    // to the next added text.
    if (slots_.empty() || drawnCells_ >= cells_.size()) {
        return;
    }
    if (showAll_) {
        drawUpTo(cells_.size());
        showAll_ = false;
    } else if (interval_ <= 0) {
        drawUpTo(cells_.size());
    } else {
        // With interval 3, cells appear on calls 1, 4 and 7, as the counter reads 0, 3 and 6.
        if (counter_ % static_cast<uint32_t>(interval_) == 0) {
            drawUpTo(drawnCells_ + 1);
        }
        ++counter_;
    }
}

void TextTexture::drawUpTo(size_t end) {
    const size_t first = drawnCells_;
    // Units are counted for unplaced cells too, so remaining() still reaches 0.
    for (size_t k = first; k < end; ++k) {
        drawnUnits_ += cells_[k].units;
    }
    drawnCells_ = end;
    // Cells the layout left without a place (past the height limit) are
    // stepped over.
    const size_t last = std::min(end, placed_);
    if (first >= last || font_ == nullptr) {
        return;
    }
    const LockedPixels image(*this, 0);
    if (!image.ok()) {
        return;
    }
    for (size_t k = first; k < last; ++k) {
        if (drawCell(k, image.rows())) {
            state_ = State::Drew;
        }
    }
}

bool TextTexture::drawCell(size_t k, const PixelRows& image) {
    const Cell& cell = cells_[k];
    GlyphMetrics m;
    if (cell.code == 0 || !font_->glyph(cell.code, m, glyphBitmap_) || glyphBitmap_.empty()) {
        return false;
    }
    const Slot& slot = slots_[k];
    const uint32_t colour = slot.colour;
    // With ascent 28 and originY 20 the glyph starts 8 rows down; a glyph taller than the ascent
    // is held at the line's top.
    const int32_t top = std::max(0, font_->ascent() - m.originY);
    const int32_t left = slot.x + m.originX;
    const uint32_t bitmapPitch = GlyphFont::bitmapPitch(m.blackBoxX);
    for (uint32_t r = 0; r < m.blackBoxY; ++r) {
        const int32_t y = slot.y + top + static_cast<int32_t>(r);
        if (y < 0) {
            continue;
        }
        // Rows only go down, so the first one past the bottom ends the glyph, while a row above
        // the top may be followed by visible ones.
        if (y >= image.height) {
            break;
        }
        uint32_t* row = image.pixels + static_cast<ptrdiff_t>(y) * image.pitch;
        const uint8_t* grey = glyphBitmap_.data() + static_cast<size_t>(r) * bitmapPitch;
        for (uint32_t c = 0; c < m.blackBoxX; ++c) {
            const int32_t x = left + static_cast<int32_t>(c);
            if (x < 0 || x >= image.width) {
                continue;
            }
            // Grey 32 gives alpha 127. OR keeps what overlapping neighbours have drawn, and
            // drawing the same glyph again changes nothing.
            row[x] |= ((uint32_t{grey[c]} * 255 / 64) << 24) | colour;
        }
    }
    return true;
}

HRESULT TextTexture::refreshDuplicate() {
    const TextTexture* source = dupSource_.get();
    if (!duplicate_ || source == nullptr || source->state_ == State::Quiet ||
        d3dTexture() == nullptr) {
        return 0;
    }
    // If the source lock fails below, this object's destructor still unlocks the output.
    const LockedPixels out(*this, 0);
    if (!out.ok()) {
        return out.result();
    }
    const LockedPixels in(*source, platform::gfx::lock::kReadOnly);
    if (!in.ok()) {
        return in.result();
    }
    thickenDiagonally(in.rows(), out.rows());
    return 0;
}

void TextTexture::setDupSource(std::shared_ptr<Texture> source) {
    // Set even when the cast below yields null; refreshDuplicate then returns 0 without copying.
    duplicate_ = true;
    dupSource_ = std::dynamic_pointer_cast<TextTexture>(std::move(source));
}

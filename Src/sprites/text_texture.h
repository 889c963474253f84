#pragma once
// TextTexture: a texture of 32-bit pixels into which the characters of a
// text are drawn one by one (a text image), and the game font it draws with.
//
// A text is laid out first (a position per character, nothing drawn), then
// revealed typewriter-fashion by advanceText, one character every
// `interval_` steps or all at once. A duplicate mirrors its source text
// image thickened by one pixel along both diagonals, for an outline behind
// it. Blank surfaces are TextTextures without text.
//
// Text is UTF-8, laid out per character cell. Cells and their units (the
// typewriter position and remaining() count units):
//   - a character counts displayWidth units (1 for what Shift-JIS writes
//     in one byte, 2 for any other);
//   - "**" is a line break: one cell of 2 units that draws nothing;
//   - a space followed by a digit or "-" (the number texts of the pattern
//     commands) is one cell of 2 units that draws the second character.
// A line wraps before the character that would reach the layout width;
// in text with spaces it wraps before the whole word instead (a word wider
// than a line wraps where it reaches the width), and a space at a wrap
// takes no room. Japanese text wraps before any character. A word that a
// text added while typing (addText) extends is kept where its drawn part
// already stands.
//
// Pixels: A8R8G8B8 words; a glyph's 65 grey levels (0..64) become the alpha
// byte (64 -> 255) OR-ed with the cell's colour (expected to have alpha 0).
// Glyph pixels are clipped to the image; a texture is cleared only by a new
// layout (setDrawString).
//
// Ownership: textures are held by std::shared_ptr (the sprite batch, the
// sprite, the texture manager's id table); a duplicate keeps its source
// alive. The glyph fonts are shared by every texture of the same height and
// style. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/render/texture.h"
#include "Src/runtime/image_commands.h"

namespace platform::gfx {
class GlyphFont;
}

// The game font's face bytes (a TrueType/OpenType file); every font made
// after this call reads them. An empty face leaves text images without
// glyphs.
void registerTextFont(const std::string& face);
// The same with bytes shared with their other users: every size made of
// them holds the one buffer, with no copy.
void registerTextFont(std::shared_ptr<const std::vector<uint8_t>> face);

// One image of pixels as rows of `pitch` words, `width` × `height` of them.
struct PixelRows {
    uint32_t* pixels = nullptr;
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Every pixel (x, y) of `out` becomes the OR of `source` at (x, y) and its
// four diagonal neighbours; positions outside `source` read 0. Each image
// keeps its own size.
void thickenDiagonally(const PixelRows& source, const PixelRows& out);

class Sprite;
class TextTexture;

// The text image a sprite shows; null when its texture is no text image.
TextTexture* textTextureOf(const Sprite& sprite);

class TextTexture final : public Texture, public TextImage {
public:
    // Text state: what the last steps did (a duplicate follows its source
    // while the source's state is not Quiet).
    enum class State : uint8_t { Quiet = 0, Drew = 1, LaidOut = 2 };
    // Bytes of text an image keeps: more than the largest texture shows at
    // the smallest font; setText and addText drop what would pass it (whole
    // characters), so a script's appends cannot grow it without end.
    static constexpr size_t kMaxTextBytes = 64 * 1024;

    // Font geometry of `setFont(size, …)`: the character height (negative:
    // -(4 × size) / 3, truncated) and the line advance |height| + 4.
    static int32_t fontHeightOf(int32_t size);
    static int32_t lineHeightOf(int32_t size);

    TextTexture() = default;
    ~TextTexture() override;

    // ---- TextImage ----
    // Size in points; style: weight in hundreds (500 when 0; 600 and above
    // bold), tens digit 1 italic.
    void setFont(int32_t size, int32_t style) override;
    void setTextColor(uint32_t rgb) override { textColor_ = rgb; }
    int32_t setText(std::string_view text) override;
    int32_t addText(std::string_view text) override;
    void setInterval(int32_t frames) override { interval_ = frames; }
    int32_t remaining() const override { return textUnits_ - drawnUnits_; }
    void showAll() override { showAll_ = true; }
    int32_t fontSize() const override { return fontSize_; }
    void clearSurface() override { Texture::clearSurface(); }
    void loadSurface(const std::string& name) override { Texture::loadSurface(name); }

    // Lays the whole text out anew, clears the image and returns the width
    // of the widest line in pixels (0 when the image cannot be locked).
    int32_t setDrawString();
    // Lays the text out again without clearing; earlier characters keep
    // their colours. Returns the widest line.
    int32_t addDrawString();
    // One typewriter step: draws the characters this step reveals, locking
    // the image once.
    void advanceText();
    // Mirrors the source when it drew or was laid out since the last step.
    // The failed lock's result, else 0.
    HRESULT refreshDuplicate();
    // A source that is no text image is never mirrored.
    void setDupSource(std::shared_ptr<Texture> source);

    // The layout box in pixels (the text image's used size).
    void setTextSize(int32_t width, int32_t height) {
        wrapWidth_ = width;
        heightLimit_ = height;
    }

    struct Cell {
        char32_t code = 0;   // drawn character; 0 for a line break
        uint8_t units = 0;   // typewriter units
        // Set by the layout that found this cell past the width inside a
        // word whose start was drawn already: the word is not moved, then
        // or in any later layout.
        bool keepsWord = false;
    };
    struct Slot {
        int32_t x = 0, y = 0;
        uint32_t colour = 0;
    };
    const std::vector<Cell>& cells() const { return cells_; }
    // Slot k: cell k's position and colour; only the first placedCount()
    // cells have one.
    const std::vector<Slot>& slots() const { return slots_; }
    size_t placedCount() const { return placed_; }
    size_t drawnCount() const { return drawnCells_; }
    State state() const { return state_; }
    int32_t fontHeight() const { return fontHeight_; }
    int32_t lineHeight() const { return lineHeight_; }
    uint32_t textColor() const { return textColor_; }
    int32_t interval() const { return interval_; }
    bool showAllPending() const { return showAll_; }
    bool isDuplicate() const { return duplicate_; }
    const std::string& text() const { return text_; }

    // The refresh group: 0 normal, 1 refreshed while the game is paused.
    uint8_t textMode_ = 0;

private:
    // Room in the text's buffers for what the image shows at the current
    // font, made when the font is set (with the image): a text set in play
    // that fits the image takes no heap.
    void reserveTextRoom();
    // Appends the cells of `text` to cells_ and textUnits_.
    void appendCells(std::string_view text);
    // Positions (and first colours) of every cell; the widest line.
    int32_t layout();
    // Draws cells [drawnCells_, end) and moves the typewriter there.
    void drawUpTo(size_t end);
    // Draws one cell into locked pixels; true when it had ink.
    bool drawCell(size_t k, const PixelRows& image);

    std::shared_ptr<const platform::gfx::GlyphFont> font_;
    std::string text_;
    std::vector<Cell> cells_;
    std::vector<Slot> slots_;
    std::vector<uint8_t> glyphBitmap_;  // sized by each glyph; capacity kept
    std::wstring codes_;                // appendCells' decoded text; capacity kept
    size_t placed_ = 0;
    size_t coloured_ = 0;    // cells that have taken their colour
    size_t laidOut_ = 0;     // cells the last layout placed or passed
    size_t drawnCells_ = 0;  // typewriter position in cells
    int32_t textUnits_ = 0;
    int32_t drawnUnits_ = 0;  // typewriter position in units
    int32_t wrapWidth_ = 0;
    int32_t heightLimit_ = 0;
    int32_t fontSize_ = 24;
    int32_t fontHeight_ = 24;
    int32_t lineHeight_ = 24;
    uint32_t textColor_ = 0x00FFFFFF;
    int32_t interval_ = 0;
    uint32_t counter_ = 0;
    bool showAll_ = false;
    State state_ = State::Quiet;
    bool duplicate_ = false;
    std::shared_ptr<TextTexture> dupSource_;
};

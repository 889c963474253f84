#pragma once
// Sprite: one textured, coloured screen-space quad, and SpriteAllocator: the
// pool its blocks come from.
//
// A sprite belongs to the batch (SpriteManager) whose list holds it; objects,
// image commands and scripts hold plain pointers and give a sprite up by
// setting its vanish flag, and the batch deletes it at its next bucket pass.
// Deleting a sprite hands its block back to the pool; blocks go back to the
// heap only at shutdown (SpriteAllocator::instance().freeAll()).
//
// Positions and sizes are back-buffer pixels; the corners carry the -0.5
// texel shift. Corner order: top-left, top-right, bottom-left, bottom-right.
// Colours are 0..255 per channel. Main thread only.

#include <array>
#include <cstdint>
#include <memory>

#include "Src/core/object_pool.h"
#include "Src/core/resource_object.h"
#include "Src/objects/controlled_color.h"
#include "Src/objects/object_services.h"
#include "Src/objects/sprite_vertex.h"

class Texture;

// Virtual-screen lengths (1024 × 576) in back-buffer pixels, by the
// Direct3D object's back-buffer size (one to one while there is none).
float toBackBufferWidth(float virtualWidth);
float toBackBufferHeight(float virtualHeight);

// Geometry modes of the pattern vocabulary: "none" and "absolute" are
// axis-aligned (absolute only at angle 0); every other mode rotates.
inline constexpr int32_t kSpriteGeometryNone = 0x600;
inline constexpr int32_t kSpriteGeometryAbsolute = 0x602;

// What the bucket pass reads of a sprite: position, layer, blend kind and
// why it is not drawn. A batch keeps the rows of its sprites densely in list
// order, so its bucket pass streams them and leaves the sprites alone; a
// sprite outside a batch keeps its own row.
struct SpriteRow {
    // Bits of `hidden`: invisible, vanished, fully transparent.
    static constexpr uint8_t kInvisible = 1;
    static constexpr uint8_t kVanished = 2;
    static constexpr uint8_t kClear = 4;

    float x = 0.0f, y = 0.0f;
    uint8_t layer = 0;
    // Blend kind: selects the draw state of the same number.
    uint8_t imgState = 1;
    uint8_t hidden = 0;
};
static_assert(sizeof(SpriteRow) == 12, "a batch streams its sprites' rows");

// What the draw reads of a sprite besides its position: one cache line. A
// batch keeps its sprites' looks densely in list order beside their rows, so
// the draw's reads stay within the batch's few pages; a sprite outside a
// batch keeps its own.
struct alignas(64) SpriteLook {
    float width = 0.0f, height = 0.0f;
    float angle = 0.0f;
    int32_t geometry = kSpriteGeometryNone;
    // Corner colours in corner order.
    std::array<uint32_t, 4> diffuse{};
    // Corner texture coordinates: left and top, right and bottom.
    float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
    // Sine and cosine of the angle (table values) for a rotating geometry.
    float sine = 0.0f, cosine = 0.0f;

    // The four vertices for the sprite at (x, y): corners placed by size,
    // angle and geometry mode, z 0, rhw 1, the corner colours and texture
    // coordinates.
    void writeQuad(SpriteVertex* quad, float x, float y) const;
};
static_assert(sizeof(SpriteLook) == 64, "the draw reads one line per sprite");

// Aligned to a cache line: a steady frame touches line 0 (flags, the row's
// address, the colour's running state) in the owners' steps and nothing of
// the sprite in the bucket pass and the draw, which read its batch's rows
// and looks; line 1 (the colour's values and steps, the look's address)
// only while a colour or size change runs, the rest when something rare
// happens.
class alignas(64) Sprite final : public ResourceObject, public ObjectImage {
    VELLIS_POOLED_CLASS(Sprite)

public:
    Sprite();
    Sprite(float width, float height, float uLeft, float vTop, float uWidth, float vHeight,
           float textureWidth, float textureHeight);
    ~Sprite() override;
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    // The base's init(int) stays callable beside the one below.
    using ResourceObject::init;
    // The state of the sized constructor on a reused sprite; also clears the
    // name, vanish and use count and shows it. Returns 0.
    int init(float width, float height, float uLeft, float vTop, float uWidth, float vHeight,
             float textureWidth, float textureHeight);
    // The defaults of a reused sprite (64 × 64 at the origin, full texture,
    // white, layer 0, ImgState 1); the corner texture coordinates stay.
    void reset() override;

    // ---- Appearance ----
    // Texture rectangle in texture pixels; nothing is rewritten when it is
    // what the sprite already shows.
    void setUV(float sx, float sy, float ex, float ey) override;
    // Clamped to 0..255 into all corners; ends a running colour change.
    void setColor(int32_t a, int32_t r, int32_t g, int32_t b) override;
    void changeColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames) override {
        color_.change(static_cast<float>(a), static_cast<float>(r), static_cast<float>(g),
                      static_cast<float>(b), frames);
    }
    // The current red, green and blue (truncated) with the new alpha.
    void setAlpha(int32_t a) override;
    void changeAlpha(int32_t a, int32_t frames) override;
    void setCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t flag,
                        int32_t /*count*/) override {
        setCornerColor(a, r, g, b, flag);
    }
    void changeCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames,
                           int32_t flag, int32_t /*delayStep*/, int32_t /*spared*/) override {
        changeCornerColor(frames, a, r, g, b, flag);
    }
    void setImgState(uint8_t state) override { row_->imgState = state; }
    uint8_t imgState() const override { return row_->imgState; }
    int layer() const override { return row_->layer; }
    void setHalfRed();
    // mask: 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right.
    void setCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t mask);
    void changeCornerColor(int32_t frames, int32_t a, int32_t r, int32_t g, int32_t b,
                           int32_t mask);
    // The colour and every corner colour in use are at alpha 0.
    bool isFullyTransparent() const {
        return color_.a_ == 0.0f && (cornerColorsInUse_ == 0 || cornersTransparent());
    }
    const ControlledColor& color() const { return color_; }
    // The corner colour of corner i once one was set; held inline, so a
    // first use allocates nothing.
    const ControlledColor* cornerColor(int i) const {
        return (cornerColorsInUse_ & (1u << i)) != 0 ? &cornerColors_[static_cast<size_t>(i)]
                                                     : nullptr;
    }
    void setTexture(std::shared_ptr<Texture> texture) { texture_ = std::move(texture); }
    std::shared_ptr<Texture> getTexture() const { return texture_; }
    // Texture rectangle as fractions of the texture; the texture's size in
    // pixels.
    float uLeft() const { return uLeft_; }
    float vTop() const { return vTop_; }
    float uWidth() const { return uWidth_; }
    float vHeight() const { return vHeight_; }
    void setTextureSize(float width, float height) {
        textureWidth_ = width;
        textureHeight_ = height;
    }

    // ---- Size and geometry ----
    // Size in virtual-screen units (1024 × 576), reached over `frames`.
    void changeSize(float width, float height, int32_t frames) override;
    // Width and height set (or grown by) the virtual size in back-buffer
    // pixels.
    void resize(float width, float height, bool relative) override;
    // One frame of a timed resize; 1 while it changed the size.
    int32_t stepResize();
    // Width and height in back-buffer pixels as they stand.
    void setSize(float width, float height) {
        look_->width = width;
        look_->height = height;
    }
    bool isResizing() const { return resizing_ != 0; }
    int32_t resizeFramesLeft() const { return resizeFramesLeft_; }
    // The four vertices as the draw writes them at the sprite's position.
    std::array<SpriteVertex, 4> corners() const;

    // ---- ObjectImage ----
    int setVisible(int visible) override;
    uint8_t setVanish(uint8_t vanish) override;
    void setLayer(int level) override { row_->layer = static_cast<uint8_t>(level); }
    void setScreenX(float x) override { row_->x = x; }
    void setScreenY(float y) override { row_->y = y; }
    float x() const { return row_->x; }
    float y() const { return row_->y; }
    bool stepSize() override { return resizing_ != 0 && stepResize() != 0; }
    float width() const override { return look_->width; }
    float height() const override { return look_->height; }
    // Takes the angle's sine and cosine from the table when it changed.
    void setAngle(float degrees) override;
    float angle() const override { return look_->angle; }
    void setGeometry(int32_t mode) override { look_->geometry = mode; }
    int32_t geometry() const { return look_->geometry; }
    // One frame of the colour animation: a still-running corner colour wins
    // over the main colour; a settled one yields as soon as the main moves.
    // A settled sprite without corner colours only tests its first line.
    void updateColor() override {
        if (color_.isChanging() || cornerColorsInUse_ != 0) {
            stepColors();
        }
    }
    void fadeOut(int32_t frames) override;

    // ---- The batch's row and look ----
    const SpriteRow& row() const { return *row_; }
    const SpriteLook& look() const { return *look_; }
    // Reads and writes go to `row` and `look` from now on; the batch that
    // holds them copies the sprite's row and look there first and calls
    // again whenever it moves them.
    void bindRow(SpriteRow* row) { row_ = row; }
    void bindLook(SpriteLook* look) { look_ = look; }

private:
    void setDefaults();
    void stepColors();
    void turn(float degrees);
    void setRectCorners();
    bool cornersTransparent() const;
    ControlledColor& useCornerColor(int i);
    void writeCornerColors(uint32_t packed) { look_->diffuse.fill(packed); }
    // The row's hidden bits from the flags and the colours.
    void syncHidden();
    void syncClear();

    // Line 0, behind the two bases (vanish and visible in the first).
    SpriteRow* row_ = &ownRow_;
    uint8_t resizing_ = 0;
    // Which corner colours are in use (bit i: corner i); the colour step
    // tests it every frame.
    uint8_t cornerColorsInUse_ = 0;
    // Its running state and alpha close line 0; a running change reads the
    // rest from line 1.
    ControlledColor color_;
    int32_t resizeFramesLeft_ = -1;
    // Line 1 with the colour's values: what a running colour or size change
    // writes besides them.
    SpriteLook* look_ = &ownLook_;

    float uLeft_ = 0.0f, vTop_ = 0.0f, uWidth_ = 1.0f, vHeight_ = 1.0f;
    float textureWidth_ = 0.0f, textureHeight_ = 0.0f;
    float resizeTargetWidth_ = 0.0f, resizeTargetHeight_ = 0.0f;
    float resizeStepWidth_ = 0.0f, resizeStepHeight_ = 0.0f;
    SpriteRow ownRow_;
    SpriteLook ownLook_;
    std::shared_ptr<Texture> texture_;
    // Set and stepped only while in use (cornerColorsInUse_).
    std::array<ControlledColor, 4> cornerColors_{};
};

VELLIS_POOL_TRAITS(Sprite, "SpriteAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
using SpriteAllocator = ObjectAllocator<Sprite>;

// A sprite from the pool (a ready one re-initialised, else a fresh block)
// with this state; null only when no memory could be had.
Sprite* acquireSprite(float width, float height, float uLeft, float vTop, float uWidth,
                      float vHeight, float textureWidth, float textureHeight);
// One more ready sprite while at most pool_sizes::kSpriteCap are ready.
void topUpSprites();

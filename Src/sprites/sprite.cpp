/*
 * Keeps the state of one textured rectangle, animates its colours and size, and builds its four
 * vertices with SSE. Position, layer, blend state and hidden bits live in row_; size, texture
 * edges, vertex colours and angle live in look_. Several of these are derived and must follow
 * their source: turn() keeps sine and cosine with the angle, setRectCorners() keeps the edges with
 * the texture rectangle, and syncHidden() or syncClear() keeps the hidden bits with the object's
 * state. Each call of stepColors() and stepResize() advances one frame, and writeQuad() reads the
 * result.
 */
#include "Src/sprites/sprite.h"

#include <algorithm>

#include "Src/objects/sine_table.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "Src/sprites/quad_lanes.h"

namespace {

constexpr uint32_t kSpriteWhite = 0xFFFFFFFFu;

// Brings a channel into a byte's range before packing: 300 becomes 255 and -5 becomes 0.
int32_t clampChannel(int32_t v) {
    return std::clamp(v, 0, 255);
}

}  // namespace

// Virtual widths count 1024 units across the screen: 512 on a back buffer 1920 wide gives 960.
// Without a Direct3D object the value passes through unscaled.
float toBackBufferWidth(float virtualWidth) {
    return d3dObject != nullptr
               ? virtualWidth * static_cast<float>(d3dObject->backBufferWidth_) / 1024.0f
               : virtualWidth;
}

// The same for heights, with 576 units down the screen: 288 on a back buffer 1080 high gives 540.
float toBackBufferHeight(float virtualHeight) {
    return d3dObject != nullptr
               ? virtualHeight * static_cast<float>(d3dObject->backBufferHeight_) / 576.0f
               : virtualHeight;
}

Sprite::Sprite() {
    setDefaults();
}

Sprite::Sprite(float width, float height, float uLeft, float vTop, float uWidth, float vHeight,
               float textureWidth, float textureHeight) {
    setDefaults();
    init(width, height, uLeft, vTop, uWidth, vHeight, textureWidth, textureHeight);
}

// The texture (and whatever it holds) belongs to its last owner.
Sprite::~Sprite() = default;

// Leaves size, position and texture rectangle alone; those come from init() or the members' own
// starting values.
void Sprite::setDefaults() {
    look_->geometry = kSpriteGeometryNone;
    turn(0.0f);
    color_ = ControlledColor();
    cornerColorsInUse_ = 0;
    resizing_ = 0;
    resizeFramesLeft_ = -1;
    row_->layer = 0;
    row_->imgState = 1;
    writeCornerColors(kSpriteWhite);
    syncHidden();
}

// Can run again on a used sprite, so it rewrites the per-sprite state, ends running changes and
// lets go of the texture. A new field that must not carry over from an earlier use needs a line
// here too.
int Sprite::init(float width, float height, float uLeft, float vTop, float uWidth, float vHeight,
                 float textureWidth, float textureHeight) {
    ResourceObject::init(0);
    name_ = NameId();
    visible_ = 1;
    row_->x = 0.0f;
    row_->y = 0.0f;
    look_->width = width;
    look_->height = height;
    uLeft_ = uLeft;
    vTop_ = vTop;
    uWidth_ = uWidth;
    vHeight_ = vHeight;
    textureWidth_ = textureWidth;
    textureHeight_ = textureHeight;
    // The target equals the present size, so no resize is left pending.
    resizeTargetWidth_ = width;
    resizeTargetHeight_ = height;
    resizeFramesLeft_ = -1;
    resizing_ = 0;
    look_->geometry = kSpriteGeometryNone;
    turn(0.0f);
    row_->layer = 0;
    row_->imgState = 1;
    color_ = ControlledColor();
    cornerColorsInUse_ = 0;
    texture_.reset();
    writeCornerColors(kSpriteWhite);
    // Reads the texture rectangle stored above, so it cannot move ahead of it.
    setRectCorners();
    // Comes last because the hidden bits are worked out from the visibility, vanish and colour
    // state set above.
    syncHidden();
    return 0;
}

// Unlike init(), this goes back to a fixed size of 64 by 64 and leaves the texture and its stored
// size in place.
void Sprite::reset() {
    ResourceObject::reset();
    row_->x = 0.0f;
    row_->y = 0.0f;
    look_->width = 64.0f;
    look_->height = 64.0f;
    uLeft_ = 0.0f;
    vTop_ = 0.0f;
    uWidth_ = 1.0f;
    vHeight_ = 1.0f;
    writeCornerColors(kSpriteWhite);
    color_.set(255.0f, 255.0f, 255.0f, 255.0f);
    row_->layer = 0;
    row_->imgState = 1;
    look_->geometry = kSpriteGeometryNone;
    turn(0.0f);
    resizing_ = 0;
    resizeFramesLeft_ = -1;
    vanish_ = 0;
    visible_ = 1;
    syncHidden();
}

void Sprite::setRectCorners() {
    look_->u0 = uLeft_;
    look_->v0 = vTop_;
    look_->u1 = uLeft_ + uWidth_;
    look_->v1 = vTop_ + vHeight_;
}

// Goes through the base class first, so that the hidden bits are computed from the new state;
// setVanish() does the same.
int Sprite::setVisible(int visible) {
    const int result = ResourceObject::setVisible(visible);
    syncHidden();
    return result;
}

uint8_t Sprite::setVanish(uint8_t vanish) {
    const uint8_t result = ResourceObject::setVanish(vanish);
    syncHidden();
    return result;
}

// Each reason to skip the sprite has its own bit, so hidden is 0 only for a sprite that is
// visible, not vanished and not fully transparent.
void Sprite::syncHidden() {
    uint8_t hidden = isVisible() ? 0 : SpriteRow::kInvisible;
    hidden |= isVanished() != 0 ? SpriteRow::kVanished : 0;
    hidden |= isFullyTransparent() ? SpriteRow::kClear : 0;
    row_->hidden = hidden;
}

// Recomputes the transparency bit alone and keeps the other two, which is enough after a colour
// change.
void Sprite::syncClear() {
    const uint8_t others = row_->hidden & static_cast<uint8_t>(~SpriteRow::kClear);
    row_->hidden = isFullyTransparent() ? (others | SpriteRow::kClear) : others;
}

// Takes texels and stores fractions, so the texture size must not be 0. On a texture 256 wide, sx
// 64 and ex 192 give a left edge of 0.25 and a width of 0.5; an ex below sx gives a negative
// width, which mirrors the image.
void Sprite::setUV(float sx, float sy, float ex, float ey) {
    const float u = sx / textureWidth_;
    const float v = sy / textureHeight_;
    const float uw = (ex - sx) / textureWidth_;
    const float vh = (ey - sy) / textureHeight_;
    if (u == uLeft_ && v == vTop_ && uw == uWidth_ && vh == vHeight_) {
        return;
    }
    uLeft_ = u;
    vTop_ = v;
    uWidth_ = uw;
    vHeight_ = vh;
    setRectCorners();
}

void Sprite::setColor(int32_t a, int32_t r, int32_t g, int32_t b) {
    a = clampChannel(a);
    r = clampChannel(r);
    g = clampChannel(g);
    b = clampChannel(b);
    writeCornerColors(packArgb(a, r, g, b));
    color_.set(static_cast<float>(a), static_cast<float>(r), static_cast<float>(g),
               static_cast<float>(b));
    // Ends a running change, which stepColors() would otherwise carry on over this colour.
    color_.changing_ = 0;
    color_.framesLeft_ = 0;
    syncClear();
}

void Sprite::setHalfRed() {
    // In ARGB order this is alpha 128 and red 255, the same colour as the floats on the next line;
    // the two have to agree.
    writeCornerColors(0x80FF0000u);
    color_.set(128.0f, 255.0f, 0.0f, 0.0f);
    color_.changing_ = 0;
    color_.framesLeft_ = 0;
    syncClear();
}

// Bit i tells whether corner colour i (0 to 3) holds a value of this use. init() clears just the
// bits, so a leftover colour is replaced here the first time the corner is needed.
ControlledColor& Sprite::useCornerColor(int i) {
    if ((cornerColorsInUse_ & (1u << i)) == 0) {
        cornerColorsInUse_ = static_cast<uint8_t>(cornerColorsInUse_ | (1u << i));
        cornerColors_[static_cast<size_t>(i)] = ControlledColor();
    }
    return cornerColors_[static_cast<size_t>(i)];
}

// Mask bit i selects corner i: 0 top left, 1 top right, 2 bottom left, 3 bottom right. A mask of 3
// colours the top edge, and 5 the left edge.
void Sprite::setCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t mask) {
    a = clampChannel(a);
    r = clampChannel(r);
    g = clampChannel(g);
    b = clampChannel(b);
    for (int i = 0; i < 4; ++i) {
        if ((mask & (1 << i)) == 0) {
            continue;
        }
        ControlledColor& color = useCornerColor(i);
        look_->diffuse[static_cast<size_t>(i)] = packArgb(a, r, g, b);
        color.set(static_cast<float>(a), static_cast<float>(r), static_cast<float>(g),
                  static_cast<float>(b));
        color.changing_ = 0;
        color.framesLeft_ = 0;
    }
    syncClear();
}

// The vertex colours stay as they are until stepColors() moves the change on. A corner used for
// the first time starts from a default ControlledColor, not from the sprite's main colour.
void Sprite::changeCornerColor(int32_t frames, int32_t a, int32_t r, int32_t g, int32_t b,
                               int32_t mask) {
    for (int i = 0; i < 4; ++i) {
        if ((mask & (1 << i)) != 0) {
            useCornerColor(i).change(static_cast<float>(a), static_cast<float>(r),
                                     static_cast<float>(g), static_cast<float>(b), frames);
        }
    }
    syncClear();
}

// Corners without a colour of their own are passed over, so the result is true when there are
// none; it says nothing about the main colour.
bool Sprite::cornersTransparent() const {
    for (int i = 0; i < 4; ++i) {
        if (const ControlledColor* c = cornerColor(i); c != nullptr && c->a_ != 0.0f) {
            return false;
        }
    }
    return true;
}

void Sprite::stepColors() {
    bool moved = false;
    if (color_.isChanging()) {
        color_.update();
        // Must come before the corner loop, because it writes the main colour to the corners and
        // would wipe out what the loop stores.
        writeCornerColors(color_.packed());
        moved = true;
    }
    // A moving corner colour is written over the main one.
    for (int i = 0; i < 4 && cornerColorsInUse_ != 0; ++i) {
        ControlledColor& corner = cornerColors_[static_cast<size_t>(i)];
        if ((cornerColorsInUse_ & (1u << i)) != 0 && corner.isChanging()) {
            corner.update();
            look_->diffuse[static_cast<size_t>(i)] = corner.packed();
            moved = true;
        }
    }
    if (moved) {
        syncClear();
    }
}

// Going through setColor() cuts the present channels to whole numbers (127.9 becomes 127), ends a
// running change and gives the corners one colour again.
void Sprite::setAlpha(int32_t a) {
    setColor(a, static_cast<int32_t>(color_.r_), static_cast<int32_t>(color_.g_),
             static_cast<int32_t>(color_.b_));
}

// The present red, green and blue become the target, so a colour change under way stops where it
// is and alpha alone moves on.
void Sprite::changeAlpha(int32_t a, int32_t frames) {
    color_.change(static_cast<float>(a), color_.r_, color_.g_, color_.b_, frames);
}

void Sprite::fadeOut(int32_t frames) { changeAlpha(0, frames); }

void Sprite::changeSize(float width, float height, int32_t frames) {
    resizeTargetWidth_ = toBackBufferWidth(width);
    resizeTargetHeight_ = toBackBufferHeight(height);
    resizeFramesLeft_ = frames;
    // A count of 0 never lands (stepResize stops at once); no step divides by it.
    const float divisor = frames != 0 ? static_cast<float>(frames) : 1.0f;
    // The size in look_ is in back-buffer pixels, hence the converted targets. From 100 to 200
    // over 10 frames the step is 10.
    resizeStepWidth_ = (resizeTargetWidth_ - look_->width) / divisor;
    resizeStepHeight_ = (resizeTargetHeight_ - look_->height) / divisor;
    resizing_ = 1;
}

// Does not end a running changeSize(), whose last step still sets its own target.
void Sprite::resize(float width, float height, bool relative) {
    const float w = toBackBufferWidth(width);
    const float h = toBackBufferHeight(height);
    look_->width = relative ? look_->width + w : w;
    look_->height = relative ? look_->height + h : h;
}

int32_t Sprite::stepResize() {
    if (resizing_ == 0) {
        return 0;
    }
    // Counts down before moving. With 10 frames from 100 to 200, the counts 9 to 1 add 10 each and
    // reach 190, and count 0 sets 200 outright, so rounding in the steps cannot build up in the
    // final size. The result is 1 when the size was stepped.
    --resizeFramesLeft_;
    if (resizeFramesLeft_ < 0) {
        return 0;
    }
    if (resizeFramesLeft_ != 0) {
        look_->width += resizeStepWidth_;
        look_->height += resizeStepHeight_;
    } else {
        look_->width = resizeTargetWidth_;
        look_->height = resizeTargetHeight_;
        resizing_ = 0;
    }
    return 1;
}

// Skips the table lookups for an unchanged angle. The default setters call turn() directly, so
// sine and cosine are filled in even if the angle already matches.
void Sprite::setAngle(float degrees) {
    if (degrees != look_->angle) {
        turn(degrees);
    }
}

void Sprite::turn(float degrees) {
    look_->angle = degrees;
    // The cosine is the sine 90 degrees further on: at angle 0 the lookups are for 0 and 90,
    // giving 0 and 1.
    look_->sine = static_cast<float>(sine_table::lookup(degrees));
    look_->cosine = static_cast<float>(sine_table::lookup(degrees + 90.0f));
}

// Lanes of the quad, corner i at (xi, yi) with colour di, texture
// coordinates left/right u0/u1 and top/bottom v0/v1:
//   (x0 y0 0 1) (d0 u0 v0 x1) (y1 0 1 d1) (u1 v0 x2 y2) (0 1 d2 u0)
//   (v1 x3 y3 0) (1 d3 u1 v1)
void SpriteLook::writeQuad(SpriteVertex* quad, float x, float y) const {
    // Corner positions as (x0 y0 x1 y1) and (x2 y2 x3 y3).
    __m128 p01;
    __m128 p23;
    // With kSpriteGeometryNone the angle is ignored. An absolute sprite at angle 0 takes the same
    // short way, since turning by nothing would give the same corners.
    if (geometry == kSpriteGeometryNone ||
        (geometry == kSpriteGeometryAbsolute && angle == 0.0f)) {
        // The half-pixel shift lines texels up with pixels: x 100 and width 64 span 99.5 to 163.5.
        const float left = x - 0.5f;
        const float top = y - 0.5f;
        const float right = x + width - 0.5f;
        const float bottom = y + height - 0.5f;
        p01 = _mm_setr_ps(left, top, right, top);
        p23 = _mm_setr_ps(left, bottom, right, bottom);
    } else {
        // Corner i at (cx + dx c - dy s, cy + dx s + dy c) about the
        // centre, dx = -+hw, dy = -+hh; the subtraction as the addition
        // of the negated product, which rounds the same.
        const float hw = width / 2.0f;
        const float hh = height / 2.0f;
        const __m128 centre = _mm_setr_ps(x - 0.5f + hw, y - 0.5f + hh, x - 0.5f + hw,
                                          y - 0.5f + hh);
        const __m128 cs = _mm_setr_ps(cosine, sine, cosine, sine);
        const __m128 sc = _mm_setr_ps(sine, cosine, sine, cosine);
        // Both rows use these x offsets, as corners 0 and 2 are on the left and 1 and 3 on the
        // right; the dy term alone differs. At 90 degrees a 64 by 32 sprite has its corner 0 at
        // the centre plus (16, -32), a clockwise turn on screen.
        const __m128 dxTop = _mm_setr_ps(-hw, -hw, hw, hw);
        p01 = _mm_add_ps(_mm_add_ps(centre, _mm_mul_ps(dxTop, cs)),
                         _mm_mul_ps(_mm_setr_ps(hh, -hh, hh, -hh), sc));
        p23 = _mm_add_ps(_mm_add_ps(centre, _mm_mul_ps(dxTop, cs)),
                         _mm_mul_ps(_mm_setr_ps(-hh, hh, -hh, hh), sc));
    }
    // The packed colours travel as float lanes but are only shuffled, never calculated with, so
    // their bits arrive unchanged.
    const __m128 colours = _mm_loadu_ps(reinterpret_cast<const float*>(diffuse.data()));
    // Reads four floats from u0 on, so u0, v0, u1 and v1 must stay adjacent and in this order in
    // SpriteLook.
    const __m128 uv = _mm_loadu_ps(&u0);  // u0 v0 u1 v1
    const __m128 zeroOne = _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f);
    const __m128 q0 = _mm_shuffle_ps(p01, zeroOne, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 uvx = _mm_shuffle_ps(uv, p01, _MM_SHUFFLE(2, 2, 1, 0));  // u0 v0 x1 x1
    // The shift by 4 bytes moves u0 v0 x1 up one lane and drops the second x1; d0 then fills the
    // freed lowest lane.
    const __m128 q1 =
        _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(uvx), 4)), colours);
    const __m128 x1y1 = _mm_unpackhi_ps(p01, zeroOne);   // x1 0 y1 1
    const __m128 d0d1 = _mm_unpacklo_ps(zeroOne, colours);  // 0 d0 1 d1
    const __m128 q2 = _mm_shuffle_ps(x1y1, d0d1, _MM_SHUFFLE(3, 2, 1, 2));
    const __m128 q3 = _mm_shuffle_ps(uv, p23, _MM_SHUFFLE(1, 0, 1, 2));
    const __m128 d2u0 = _mm_shuffle_ps(colours, uv, _MM_SHUFFLE(0, 0, 2, 2));  // d2 d2 u0 u0
    const __m128 q4 = _mm_shuffle_ps(zeroOne, d2u0, _MM_SHUFFLE(2, 0, 1, 0));
    const __m128 v1x3 = _mm_shuffle_ps(uv, p23, _MM_SHUFFLE(3, 2, 3, 3));  // v1 v1 x3 y3
    // Shifting down by 4 bytes drops the spare v1, and the zero that enters at the top serves as
    // corner 3's depth.
    const __m128 q5 = _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v1x3), 4));
    const __m128 d2d3 = _mm_unpackhi_ps(zeroOne, colours);  // 0 d2 1 d3
    const __m128 q6 = _mm_shuffle_ps(d2d3, uv, _MM_SHUFFLE(3, 2, 3, 2));
    // Seven groups of four floats make 28, which is four vertices of seven: x, y, 0, 1, colour, u
    // and v. A change to the vertex layout means redoing the shuffles above.
    quad_lanes::store(quad, q0, q1, q2, q3, q4, q5, q6);
}

std::array<SpriteVertex, 4> Sprite::corners() const {
    std::array<SpriteVertex, 4> quad;
    look_->writeQuad(quad.data(), row_->x, row_->y);
    return quad;
}

Sprite* acquireSprite(float width, float height, float uLeft, float vTop, float uWidth,
                      float vHeight, float textureWidth, float textureHeight) {
    Sprite* sprite = SpriteAllocator::instance().acquire();
    // The pool can return null, which is passed on, so callers must test the result.
    if (sprite != nullptr) {
        sprite->init(width, height, uLeft, vTop, uWidth, vHeight, textureWidth, textureHeight);
    }
    return sprite;
}

void topUpSprites() {
    SpriteAllocator::instance().topUp(pool_sizes::kSpriteCap);
}

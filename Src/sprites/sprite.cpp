#include "Src/sprites/sprite.h"

#include <algorithm>

#include "Src/objects/sine_table.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "Src/sprites/quad_lanes.h"

namespace {

constexpr uint32_t kSpriteWhite = 0xFFFFFFFFu;

int32_t clampChannel(int32_t v) {
    return std::clamp(v, 0, 255);
}

}  // namespace

float toBackBufferWidth(float virtualWidth) {
    return d3dObject != nullptr
               ? virtualWidth * static_cast<float>(d3dObject->backBufferWidth_) / 1024.0f
               : virtualWidth;
}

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

void Sprite::setDefaults() {
    geometry_ = kSpriteGeometryNone;
    angle_ = 0.0f;
    color_ = ControlledColor();
    cornerColorsInUse_ = 0;
    resizing_ = 0;
    resizeFramesLeft_ = -1;
    row_->layer = 0;
    row_->imgState = 1;
    writeCornerColors(kSpriteWhite);
    syncHidden();
}

int Sprite::init(float width, float height, float uLeft, float vTop, float uWidth, float vHeight,
                 float textureWidth, float textureHeight) {
    ResourceObject::init(0);
    name_ = NameId();
    visible_ = 1;
    row_->x = 0.0f;
    row_->y = 0.0f;
    width_ = width;
    height_ = height;
    uLeft_ = uLeft;
    vTop_ = vTop;
    uWidth_ = uWidth;
    vHeight_ = vHeight;
    textureWidth_ = textureWidth;
    textureHeight_ = textureHeight;
    resizeTargetWidth_ = width;
    resizeTargetHeight_ = height;
    resizeFramesLeft_ = -1;
    resizing_ = 0;
    geometry_ = kSpriteGeometryNone;
    angle_ = 0.0f;
    row_->layer = 0;
    row_->imgState = 1;
    color_ = ControlledColor();
    cornerColorsInUse_ = 0;
    texture_.reset();
    writeCornerColors(kSpriteWhite);
    setRectCorners();
    syncHidden();
    return 0;
}

void Sprite::reset() {
    ResourceObject::reset();
    row_->x = 0.0f;
    row_->y = 0.0f;
    width_ = 64.0f;
    height_ = 64.0f;
    uLeft_ = 0.0f;
    vTop_ = 0.0f;
    uWidth_ = 1.0f;
    vHeight_ = 1.0f;
    writeCornerColors(kSpriteWhite);
    color_.set(255.0f, 255.0f, 255.0f, 255.0f);
    row_->layer = 0;
    row_->imgState = 1;
    geometry_ = kSpriteGeometryNone;
    angle_ = 0.0f;
    resizing_ = 0;
    resizeFramesLeft_ = -1;
    vanish_ = 0;
    visible_ = 1;
    syncHidden();
}

void Sprite::setRectCorners() {
    u0_ = uLeft_;
    v0_ = vTop_;
    u1_ = uLeft_ + uWidth_;
    v1_ = vTop_ + vHeight_;
}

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

void Sprite::syncHidden() {
    uint8_t hidden = isVisible() ? 0 : SpriteRow::kInvisible;
    hidden |= isVanished() != 0 ? SpriteRow::kVanished : 0;
    hidden |= isFullyTransparent() ? SpriteRow::kClear : 0;
    row_->hidden = hidden;
}

void Sprite::syncClear() {
    const uint8_t others = row_->hidden & static_cast<uint8_t>(~SpriteRow::kClear);
    row_->hidden = isFullyTransparent() ? (others | SpriteRow::kClear) : others;
}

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
    color_.changing_ = 0;
    color_.framesLeft_ = 0;
    syncClear();
}

void Sprite::setHalfRed() {
    writeCornerColors(0x80FF0000u);
    color_.set(128.0f, 255.0f, 0.0f, 0.0f);
    color_.changing_ = 0;
    color_.framesLeft_ = 0;
    syncClear();
}

ControlledColor& Sprite::useCornerColor(int i) {
    if ((cornerColorsInUse_ & (1u << i)) == 0) {
        cornerColorsInUse_ = static_cast<uint8_t>(cornerColorsInUse_ | (1u << i));
        cornerColors_[static_cast<size_t>(i)] = ControlledColor();
    }
    return cornerColors_[static_cast<size_t>(i)];
}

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
        diffuse_[static_cast<size_t>(i)] = packArgb(a, r, g, b);
        color.set(static_cast<float>(a), static_cast<float>(r), static_cast<float>(g),
                  static_cast<float>(b));
        color.changing_ = 0;
        color.framesLeft_ = 0;
    }
    syncClear();
}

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

bool Sprite::cornersTransparent() const {
    for (int i = 0; i < 4; ++i) {
        if (const ControlledColor* c = cornerColor(i); c != nullptr && c->a_ != 0.0f) {
            return false;
        }
    }
    return true;
}

void Sprite::updateColor() {
    bool moved = false;
    if (color_.isChanging()) {
        color_.update();
        writeCornerColors(color_.packed());
        moved = true;
    }
    // A moving corner colour is written over the main one.
    for (int i = 0; i < 4 && cornerColorsInUse_ != 0; ++i) {
        ControlledColor& corner = cornerColors_[static_cast<size_t>(i)];
        if ((cornerColorsInUse_ & (1u << i)) != 0 && corner.isChanging()) {
            corner.update();
            diffuse_[static_cast<size_t>(i)] = corner.packed();
            moved = true;
        }
    }
    if (moved) {
        syncClear();
    }
}

void Sprite::setAlpha(int32_t a) {
    setColor(a, static_cast<int32_t>(color_.r_), static_cast<int32_t>(color_.g_),
             static_cast<int32_t>(color_.b_));
}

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
    resizeStepWidth_ = (resizeTargetWidth_ - width_) / divisor;
    resizeStepHeight_ = (resizeTargetHeight_ - height_) / divisor;
    resizing_ = 1;
}

void Sprite::resize(float width, float height, bool relative) {
    const float w = toBackBufferWidth(width);
    const float h = toBackBufferHeight(height);
    width_ = relative ? width_ + w : w;
    height_ = relative ? height_ + h : h;
}

int32_t Sprite::stepResize() {
    if (resizing_ == 0) {
        return 0;
    }
    --resizeFramesLeft_;
    if (resizeFramesLeft_ < 0) {
        return 0;
    }
    if (resizeFramesLeft_ != 0) {
        width_ += resizeStepWidth_;
        height_ += resizeStepHeight_;
    } else {
        width_ = resizeTargetWidth_;
        height_ = resizeTargetHeight_;
        resizing_ = 0;
    }
    return 1;
}

// Lanes of the quad, corner i at (xi, yi) with colour di, texture
// coordinates left/right u0/u1 and top/bottom v0/v1:
//   (x0 y0 0 1) (d0 u0 v0 x1) (y1 0 1 d1) (u1 v0 x2 y2) (0 1 d2 u0)
//   (v1 x3 y3 0) (1 d3 u1 v1)
void Sprite::writeQuad(SpriteVertex* quad, float x, float y) const {
    float px[4];
    float py[4];
    if (geometry_ == kSpriteGeometryNone ||
        (geometry_ == kSpriteGeometryAbsolute && angle_ == 0.0f)) {
        const float left = x - 0.5f;
        const float top = y - 0.5f;
        const float right = x + width_ - 0.5f;
        const float bottom = y + height_ - 0.5f;
        px[0] = px[2] = left;
        px[1] = px[3] = right;
        py[0] = py[1] = top;
        py[2] = py[3] = bottom;
    } else {
        const float hw = width_ / 2.0f;
        const float hh = height_ / 2.0f;
        const float cx = x - 0.5f + hw;
        const float cy = y - 0.5f + hh;
        const auto s = static_cast<float>(sine_table::lookup(angle_));
        const auto c = static_cast<float>(sine_table::lookup(angle_ + 90.0f));
        const float dx[4] = {-hw, hw, -hw, hw};
        const float dy[4] = {-hh, -hh, hh, hh};
        for (size_t i = 0; i < 4; ++i) {
            px[i] = cx + dx[i] * c - dy[i] * s;
            py[i] = cy + dx[i] * s + dy[i] * c;
        }
    }
    using namespace quad_lanes;
    const uint32_t zero = bitsOf(0.0f);
    const uint32_t one = bitsOf(1.0f);
    const uint32_t u0 = bitsOf(u0_), u1 = bitsOf(u1_), v0 = bitsOf(v0_), v1 = bitsOf(v1_);
    store(quad, bits(bitsOf(px[0]), bitsOf(py[0]), zero, one),
          bits(diffuse_[0], u0, v0, bitsOf(px[1])), bits(bitsOf(py[1]), zero, one, diffuse_[1]),
          bits(u1, v0, bitsOf(px[2]), bitsOf(py[2])), bits(zero, one, diffuse_[2], u0),
          bits(v1, bitsOf(px[3]), bitsOf(py[3]), zero), bits(one, diffuse_[3], u1, v1));
}

std::array<SpriteVertex, 4> Sprite::corners() const {
    std::array<SpriteVertex, 4> quad;
    writeQuad(quad.data(), row_->x, row_->y);
    return quad;
}

Sprite* acquireSprite(float width, float height, float uLeft, float vTop, float uWidth,
                      float vHeight, float textureWidth, float textureHeight) {
    Sprite* sprite = SpriteAllocator::instance().acquire();
    if (sprite != nullptr) {
        sprite->init(width, height, uLeft, vTop, uWidth, vHeight, textureWidth, textureHeight);
    }
    return sprite;
}

void topUpSprites() {
    SpriteAllocator::instance().topUp(pool_sizes::kSpriteCap);
}

#include "Src/render/post_effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "Src/core/archive_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/render/effect.h"
#include "Src/render/frame_passes.h"
#include "Src/render/render_target.h"
#include "Src/render/texture.h"
#include "Src/runtime/game_info.h"

using platform::gfx::Rect32;
using platform::gfx::Surface;

namespace {

namespace fx {
const NameId extractBrightness = NameId::intern("ExtractBrightness.fx");
const NameId gauseFilter = NameId::intern("GauseFilter2.fx");
const NameId noFilter = NameId::intern("NoFilter.fx");
const NameId addTextures = NameId::intern("AddTextures.fx");
const NameId addTextures2 = NameId::intern("AddTextures2.fx");
const NameId multipleTextures = NameId::intern("MultipleTextures.fx");
const NameId explodeBlur = NameId::intern("ExplodeBlur.fx");
const NameId pressureBlur = NameId::intern("PressureBlur.fx");
}  // namespace fx

namespace var {
const NameId hdrBloom = NameId::intern("hdr_bloom");
const NameId hdrBloom2 = NameId::intern("hdr_bloom2");
const NameId hdrDark = NameId::intern("hdr_dark");
const NameId hdrAlpha = NameId::intern("hdr_alpha");
const NameId hdrRed = NameId::intern("hdr_red");
const NameId hdrGreen = NameId::intern("hdr_green");
const NameId hdrBlue = NameId::intern("hdr_blue");
const NameId hdrStar = NameId::intern("hdr_star");
const NameId hdrStar2 = NameId::intern("hdr_star2");
}  // namespace var

namespace param {
const NameId alpha = NameId::intern("g_alpha");
const NameId red = NameId::intern("g_red");
const NameId green = NameId::intern("g_green");
const NameId blue = NameId::intern("g_blue");
const NameId mapWidthDiv = NameId::intern("g_mapWidthDiv");
const NameId mapHeightDiv = NameId::intern("g_mapHeightDiv");
const NameId cx = NameId::intern("g_cx");
const NameId cy = NameId::intern("g_cy");
const NameId blurPower = NameId::intern("g_BlurPower");
const NameId tu = NameId::intern("g_TU");
const NameId tv = NameId::intern("g_TV");
}  // namespace param

D3DObject& d3d() { return *d3dObject; }

// The camera at (0, 0, -distance) looking at the origin for the length of
// a shader pass; the saved camera comes back at its end.
class PassCamera {
public:
    explicit PassCamera(float distance) : saved_(d3d()) {
        saved_.lookFrom({0.0f, 0.0f, -distance}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    }

private:
    SavedCamera saved_;
};

void skipped(const char* what) {
    FrameEvent event;
    event.kind = FrameEvent::kSkipped;
    event.name = what;
    d3d().traceEvent(event);
}

// The effect of the name, or null (the pass is skipped).
Effect* effect(NameId name) {
    Effect* e = effectManager != nullptr ? effectManager->getEffect(name).get() : nullptr;
    if (e == nullptr || !e->usable()) {
        skipped(name.text().c_str());
        return nullptr;
    }
    return e;
}

// The render sprite placed white at (x, y, w, h), or null.
RenderSprite* placed(int32_t index, float x, float y, float w, float h) {
    RenderSprite* sprite = d3d().getRenderSprite(index);
    if (sprite == nullptr) {
        skipped("render sprite");
        return nullptr;
    }
    sprite->setColor(255, 255, 255, 255);
    sprite->setRect(x, y, w, h);
    return sprite;
}

std::shared_ptr<Texture> textureOf(int32_t target) {
    RenderTarget* t = d3d().getRenderTarget(target);
    return t != nullptr ? t->getTexture() : nullptr;
}

// Draws reach only rows 0 to `rows` of the current target while this
// lives (no limit for `rows` at or past its height), or only `area`.
class KeptRows {
public:
    KeptRows(int32_t rows, int32_t height) : on_(rows < height) {
        if (on_) {
            const Rect32 band{0, 0, 1 << 14, std::max(rows, 0)};
            d3d().device()->setScissorRect(&band);
        }
    }
    explicit KeptRows(const Rect32& area) : on_(true) { d3d().device()->setScissorRect(&area); }
    ~KeptRows() {
        if (on_) {
            d3d().device()->setScissorRect(nullptr);
        }
    }
    KeptRows(const KeptRows&) = delete;
    KeptRows& operator=(const KeptRows&) = delete;

private:
    bool on_;
};

void viewport(uint32_t w, uint32_t h) { d3d().device()->setViewport({0, 0, w, h, 0.0f, 1.0f}); }

// One pass of `e` drawing `sprite` with `source` (3-D quad, with or
// without its depth test and write, or screen quad).
void drawPass(Effect& e, RenderSprite& sprite, const std::shared_ptr<Texture>& source,
              uint32_t pass, bool spatial, bool depth = true) {
    e.setMeshTexture(source);
    sprite.setTexture(source);
    e.beginPass(pass);
    sprite.drawState_ = 3;
    spatial ? sprite.draw3D(depth) : sprite.draw();
    e.endPass();
}

// Pass 0 of `e` drawing `sprite`'s screen corners with the textures already
// bound (between the effect's begin and end).
void drawScreenPass(Effect& e, RenderSprite& sprite) {
    e.beginPass(0);
    spritePass().bindBuffers();
    d3d().traceDraw(FrameEvent::kQuad, &sprite);
    drawScreenCorners(sprite.screenCorners_.data());
    e.endPass();
}

int32_t extract(float bright, float bright2, bool half, int32_t rows) {
    PassCamera camera(5.0f);
    const float size = half ? 512.0f : 1024.0f;
    RenderSprite* sprite = placed(1, 0.0f, 0.0f, size, size);
    Effect* e = effect(fx::extractBrightness);
    const std::shared_ptr<Texture> source = textureOf(6);
    if (sprite == nullptr || e == nullptr || source == nullptr) {
        return 0;
    }
    uint32_t passes = 0;
    if (half) {
        e->setTechnique();
        e->setBright(bright, bright2);
        e->begin(passes);
    }
    if (d3d().setRenderTarget(half ? 5 : 4) == S_OK) {
        viewport(static_cast<uint32_t>(size), static_cast<uint32_t>(size));
        if (half) {
            d3d().clearAreaRed(0, 512, 512, 0);
        } else {
            d3d().clearTargetArea(1024, 1024);
        }
    }
    if (!half) {
        e->setTechnique();
        e->setBright(bright, bright2);
        e->begin(passes);
    }
    {
        const KeptRows kept(rows, static_cast<int32_t>(size));
        drawPass(*e, *sprite, source, 0, false);
    }
    e->end();
    return 0;
}

std::array<float, 8> offsets(float s, float sign) {
    std::array<float, 8> v{};
    for (size_t i = 0; i < 8; ++i) {
        v[i] = sign * static_cast<float>(7 - 2 * static_cast<int32_t>(i)) / s;
    }
    return v;
}

int32_t gauss(int32_t first, int32_t spriteIndex, int32_t sourceTarget, float divisor,
              int32_t second, int32_t offsetBase, int32_t fixedSize,
              std::array<int32_t, 2> rows = {1 << 14, 1 << 14}) {
    PassCamera camera(5.0f);
    const float s = fixedSize > 0 ? static_cast<float>(fixedSize) : 1024.0f / divisor;
    const auto n = static_cast<int32_t>(s);
    RenderSprite* sprite = placed(spriteIndex, 0.0f, 0.0f, s, s);
    Effect* e = effect(fx::gauseFilter);
    if (sprite == nullptr || e == nullptr || textureOf(sourceTarget) == nullptr ||
        textureOf(first) == nullptr) {
        return 0;
    }
    e->setTechnique();
    e->setScreenMatrix(divisor * sprite->scaleX_, divisor * sprite->scaleY_);
    e->setGaussParams(offsetBase, offsetBase, n, n);
    const std::array<float, 8> width = offsets(s, 1.0f);
    const std::array<float, 8> height = offsets(s, -1.0f);
    e->setFloatArrayParam(param::mapWidthDiv, width.data(), width.size());
    e->setFloatArrayParam(param::mapHeightDiv, height.data(), height.size());
    e->commitParams();
    uint32_t passes = 0;
    e->begin(passes);
    const std::array<std::pair<int32_t, int32_t>, 2> steps{{{first, sourceTarget}, {second, first}}};
    for (uint32_t pass = 0; pass < 2; ++pass) {
        if (d3d().setRenderTarget(steps[pass].first) == S_OK) {
            viewport(static_cast<uint32_t>(n), static_cast<uint32_t>(n));
            d3d().clearAreaRed(0, n, n, 0);
        }
        const KeptRows kept(rows[pass], n);
        drawPass(*e, *sprite, textureOf(steps[pass].second), pass, true);
    }
    e->end();
    return 0;
}

// The composite onto target 6: the targets' textures on stages 0 and up,
// the corners in the colour of "hdr_alpha", "hdr_red", "hdr_green" and
// "hdr_blue" (low 8 bits), with the same as floats for AddTextures.fx.
int32_t composite(std::initializer_list<int32_t> targets, bool colourParams, int32_t rows) {
    const int32_t a = renderGlobalInt(var::hdrAlpha);
    const int32_t r = renderGlobalInt(var::hdrRed);
    const int32_t g = renderGlobalInt(var::hdrGreen);
    const int32_t b = renderGlobalInt(var::hdrBlue);
    RenderSprite* sprite = d3d().getRenderSprite(2);
    Effect* e = effect(colourParams ? fx::addTextures : fx::addTextures2);
    if (sprite == nullptr || e == nullptr) {
        if (sprite == nullptr) {
            skipped("render sprite");
        }
        return 0;
    }
    sprite->setRect(0.0f, 0.0f, 1024.0f, 1024.0f);
    sprite->setColor(a, r, g, b);
    d3d().setDrawState(4);
    d3d().setRenderTarget(6);
    e->setTechnique();
    e->setStandardParams();
    if (colourParams) {
        constexpr float kUnit = 1.0f / 255.0f;
        e->setFloatParam(param::alpha, static_cast<float>(a) * kUnit);
        e->setFloatParam(param::red, static_cast<float>(r) * kUnit);
        e->setFloatParam(param::green, static_cast<float>(g) * kUnit);
        e->setFloatParam(param::blue, static_cast<float>(b) * kUnit);
        e->commitParams();
    }
    uint32_t passes = 0;
    e->begin(passes);
    uint32_t stage = 0;
    for (const int32_t target : targets) {
        const std::shared_ptr<Texture> t = textureOf(target);
        d3d().device()->setTexture(stage++, t != nullptr ? t->d3dTexture() : nullptr);
        d3d().currentTexture_ = 0;
    }
    // Rows from `rows` down are left as they are (the draw is scissored),
    // but for the last few: the stages wrap, so these see the top rows of
    // the small textures through the filter.
    const RenderTarget* destination = d3d().getRenderTarget(6);
    const Surface* colour = destination != nullptr ? destination->colourSurface() : nullptr;
    const auto height = colour != nullptr ? static_cast<int32_t>(colour->height()) : 0;
    constexpr int32_t kWrappedRows = 4;
    if (colour == nullptr || rows + kWrappedRows >= height) {
        drawScreenPass(*e, *sprite);
    } else {
        const auto width = static_cast<int32_t>(colour->width());
        const Rect32 bands[] = {{0, 0, width, std::max(rows, 0)},
                                {0, height - kWrappedRows, width, height}};
        for (const Rect32& band : bands) {
            d3d().device()->setScissorRect(&band);
            drawScreenPass(*e, *sprite);
        }
        d3d().device()->setScissorRect(nullptr);
    }
    e->end();
    return 0;
}

// Whether the pass of `e` (a technique set) into `target` overwrites all
// that a background clear would now leave there: the clear would reach
// exactly the pixels the pass draws (the width of the 1024 x 1024 viewport,
// rows 0 to `rows`), and at each of them the pass's fragment would replace
// the cleared colour: blending off (draw state 3), no state of the pass's
// own, and the quad at half depth passing the depth test against the far
// plane of the clear.
bool passCoversClear(Effect& e, int32_t target, int32_t rows) {
    using platform::gfx::ShaderEffect;
    const ShaderEffect* shader = e.shaderEffect();
    const RenderTarget* t = d3d().getRenderTarget(target);
    const Surface* colour = t != nullptr ? t->colourSurface() : nullptr;
    if (shader == nullptr || colour == nullptr || shader->technique() < 0) {
        return false;
    }
    const auto& passes = shader->desc().techniques[static_cast<size_t>(shader->technique())].passes;
    if (passes.empty() || !passes[0].states.empty()) {
        return false;
    }
    const uint32_t test = d3d().device()->renderState(platform::gfx::RS::ZFunc);
    if (test != platform::gfx::value::kCmpLessEqual && test != platform::gfx::value::kCmpLess &&
        test != platform::gfx::value::kCmpAlways) {
        return false;
    }
    const int32_t width = std::min<int32_t>(1024, static_cast<int32_t>(colour->width()));
    const int32_t height =
        std::min({1024, static_cast<int32_t>(colour->height()), std::max(rows, 0)});
    const Rect32 cleared = d3d().backgroundClearArea();
    return height > 0 && cleared.left == 0 && cleared.top == 0 && cleared.right == width &&
           cleared.bottom == height;
}

// Where a blur of `e` centred at (x, y) can change rows 0 to `rows`: the
// square around the centre that holds the reach the effect declares, empty
// when it lies off the rows. None where the effect declares no reach, the
// centre is not a number or the square covers every row.
std::optional<Rect32> reachedArea(const Effect& e, float x, float y, int32_t rows) {
    if (e.reach() <= 0.0f || !std::isfinite(x) || !std::isfinite(y)) {
        return std::nullopt;
    }
    // In texels, and a margin for the half texel between the quad's
    // coordinates and the pixels' centres.
    const double reach = static_cast<double>(e.reach()) * 1024.0 + 2.0;
    const auto at = [](double v, int32_t limit) {
        return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    const Rect32 area{at(std::floor(x - reach), 1024), at(std::floor(y - reach), rows),
                      at(std::ceil(x + reach), 1024), at(std::ceil(y + reach), rows)};
    if (area.left == 0 && area.top == 0 && area.right == 1024 && area.bottom == rows) {
        return std::nullopt;
    }
    return area;
}

int32_t blur(NameId name, int32_t source, int32_t destination, float x, float y, float power,
             int32_t rows, bool depthClearedAfter) {
    PassCamera camera(1.0f);
    RenderSprite* sprite = placed(2, 0.0f, 0.0f, 1024.0f, 1024.0f);
    Effect* e = effect(name);
    const std::shared_ptr<Texture> texture = textureOf(source);
    if (sprite == nullptr || e == nullptr || texture == nullptr) {
        return 0;
    }
    e->setTechnique();
    e->setScreenMatrix(sprite->scaleX_, sprite->scaleY_);
    constexpr float kTexel = 1.0f / 1024.0f;
    e->setFloatParam(param::cx, x * kTexel);
    e->setFloatParam(param::cy, y * kTexel);
    e->setFloatParam(param::blurPower, power);
    e->setFloatParam(param::tu, kTexel);
    e->setFloatParam(param::tv, kTexel);
    e->commitParams();
    // Where the pass replaces every cleared pixel and its depth is cleared
    // whole before anything reads it, neither the clear nor the pass's
    // depth test and write leave a trace: both are left out.
    bool depth = true;
    if (d3d().setRenderTarget(destination) == S_OK) {
        depth = !(depthClearedAfter && passCoversClear(*e, destination, rows));
        if (depth) {
            d3d().clearToBackground();
        }
    }
    viewport(1024, 1024);
    uint32_t passes = 0;
    e->begin(passes);
    if (depth) {
        const KeptRows kept(rows, 1024);
        drawPass(*e, *sprite, texture, 0, true, depth);
    } else {
        // Here the pass replaces the pixels outright, so a copy stands for
        // it wherever the effect leaves them as they are.
        rows = std::clamp(rows, 0, 1024);
        Rect32 area{0, 0, 1024, rows};
        const std::optional<Rect32> reached = reachedArea(*e, x, y, rows);
        const RenderTarget* from = d3d().getRenderTarget(source);
        if (reached && from != nullptr &&
            copyTargetRows(*from, d3d().getRenderTarget(destination), 0, rows)) {
            area = *reached;
        }
        if (area.right > area.left && area.bottom > area.top) {
            const KeptRows kept(area);
            drawPass(*e, *sprite, texture, 0, true, depth);
        }
    }
    e->end();
    return 0;
}

// The first row past a tap at `row` (texel rows from the top), its filter
// neighbour and half a texel of shift, within the 1024 rows of a target.
int32_t rowsPast(double row) {
    if (!std::isfinite(row)) {
        return 1024;
    }
    return static_cast<int32_t>(std::clamp(std::ceil(row) + 2.0, 0.0, 1024.0));
}

}  // namespace

int32_t extractBrightness(float bright, float bright2) {
    return extract(bright, bright2, false, 1024);
}
int32_t extractBrightnessHalf(float bright, float bright2) {
    return extract(bright, bright2, true, 512);
}

int32_t gaussFilter(int32_t firstTarget, int32_t renderSprite, int32_t sourceTarget,
                    float divisor, int32_t secondTarget) {
    return gauss(firstTarget, renderSprite, sourceTarget, divisor, secondTarget, 1024, 0);
}

int32_t gaussFilterHalf() { return gauss(8, 4, 5, 2.0f, 9, 512, 256); }

int32_t noFilterCopy() {
    PassCamera camera(5.0f);
    RenderSprite* sprite = placed(4, 0.0f, 0.0f, 256.0f, 256.0f);
    Effect* e = effect(fx::noFilter);
    const std::shared_ptr<Texture> source = textureOf(4);
    if (sprite == nullptr || e == nullptr || source == nullptr) {
        return 0;
    }
    e->setTechnique();
    e->setScreenMatrix(4.0f * sprite->scaleX_, 4.0f * sprite->scaleY_);
    uint32_t passes = 0;
    e->begin(passes);
    if (d3d().setRenderTarget(8) == S_OK) {
        d3d().clearTargetArea(256, 256);
        viewport(256, 256);
    }
    drawPass(*e, *sprite, source, 0, true);
    e->end();
    return 0;
}

int32_t multipleTexturesStep(float x, float y) {
    if (d3d().setRenderTarget(9) == S_OK) {
        viewport(256, 256);
    }
    RenderSprite* sprite = placed(4, x, y, 256.0f, 256.0f);
    const std::shared_ptr<Texture> source = textureOf(8);
    if (sprite == nullptr || source == nullptr) {
        return 0;
    }
    sprite->setTexture(source);
    sprite->drawState_ = 4;
    sprite->draw();
    return 0;
}

int32_t addTextures(std::initializer_list<int32_t> targets) {
    return composite(targets, true, 1024);
}
int32_t addTextures2(std::initializer_list<int32_t> targets, int32_t rows) {
    return composite(targets, false, rows);
}

int32_t renderBloom() {
    const auto bloom = static_cast<float>(renderGlobal(var::hdrBloom));
    const auto bloom2 = static_cast<float>(renderGlobal(var::hdrBloom2));
    if (bloom == 1.0f || bloom == 0.0f) {
        return 0;
    }
    extractBrightness(bloom, bloom2);
    gaussFilter(8, 4, 4, 4.0f, 9);
    gaussFilter(10, 5, 4, 8.0f, 11);
    gaussFilter(12, 6, 11, 16.0f, 13);
    addTextures({4, 9, 11, 13});
    return 0;
}

int32_t renderBloomHalf() { return renderBloomHalf(1024); }

int32_t renderBloomHalf(int32_t pictureRows) {
    const auto bloom = static_cast<float>(renderGlobal(var::hdrBloom));
    const auto bloom2 = static_cast<float>(renderGlobal(var::hdrBloom2));
    (void)renderGlobal(var::hdrDark);
    // Black gives no brightness, so the bloom ends where the blur at a
    // quarter of the size stops reaching: 15 texels of 4 rows each, a
    // filtered texel more at each of the two changes of size and on the
    // way back up. Rounded up to a whole 64-row band.
    constexpr int32_t kReach = 4 * (15 + 2) + 2;
    const int32_t rows = std::min(1024, (std::max(pictureRows, 0) + kReach + 63) / 64 * 64);
    // Each smaller target is drawn over the rows the next step reads (a
    // filtered row more at each change of size, a blurred texel more for
    // the blur of 15 rows); the rest keeps the black of its clear.
    const auto roundUp = [](int32_t n) { return (n + 7) / 8 * 8; };
    const int32_t blurred = roundUp(rows / 4 + 1);     // target 9, 256 rows
    const int32_t across = roundUp(blurred + 15 + 1);  // target 8, 256 rows
    const int32_t extracted = roundUp(std::max(rows / 2 + 1, 2 * across + 1));  // target 5
    extract(bloom, 2.0f * bloom2, true, extracted);
    gauss(8, 4, 5, 2.0f, 9, 512, 256, {across, blurred});
    addTextures2({5, 9}, rows);
    return 0;
}

int32_t renderStar() {
    const auto star = static_cast<float>(renderGlobal(var::hdrStar));
    const auto star2 = static_cast<float>(renderGlobal(var::hdrStar2));
    if (star == 1.0f || star == 0.0f) {
        return 0;
    }
    extractBrightness(star, star2);
    noFilterCopy();
    constexpr std::array<float, 4> kAngles = {30.0f, 31.570797f, 33.141594f, 34.712387f};
    std::array<float, 4> cosines{};
    std::array<float, 4> sines{};
    for (size_t i = 0; i < kAngles.size(); ++i) {
        cosines[i] = std::cos(kAngles[i]);
        sines[i] = std::sin(kAngles[i]);
    }
    if (d3d().setRenderTarget(9) == S_OK) {
        d3d().clearTargetToBackground();
    }
    for (int32_t step = 1; step <= 3; ++step) {
        for (size_t i = 0; i < kAngles.size(); ++i) {
            const auto k = static_cast<float>(step);
            multipleTexturesStep(k * cosines[i], k * sines[i]);
        }
    }
    d3d().setRenderTarget(6);
    viewport(1024, 756);
    RenderSprite* sprite = placed(2, 0.0f, 0.0f, 1024.0f, 1024.0f);
    const std::shared_ptr<Texture> accumulated = textureOf(9);
    Effect* e = effect(fx::multipleTextures);
    if (sprite == nullptr || accumulated == nullptr || e == nullptr) {
        return 0;
    }
    sprite->setTexture(accumulated);
    d3d().device()->setTexture(0, accumulated->d3dTexture());
    d3d().currentTexture_ = 1;
    uint32_t passes = 0;
    e->begin(passes);
    drawScreenPass(*e, *sprite);
    e->end();
    return 0;
}

int32_t explodeBlur(int32_t source, int32_t destination, float x, float y, float power,
                    int32_t rows, bool depthClearedAfter) {
    return blur(fx::explodeBlur, source, destination, x, y, power, rows, depthClearedAfter);
}

int32_t pressureBlur(int32_t source, int32_t destination, float x, float y, float power,
                     int32_t rows, bool depthClearedAfter) {
    return blur(fx::pressureBlur, source, destination, x, y, power, rows, depthClearedAfter);
}

void warmBlurs(int32_t explodeRows, int32_t pressureRows) {
    auto held = [](NameId name) {
        return archiveManager != nullptr && archiveManager->entryExists("effect", name.text() + "o");
    };
    if (held(fx::explodeBlur)) {
        explodeBlur(2, 3, 512.0f, 288.0f, 0.0f, explodeRows, true);
    }
    if (held(fx::pressureBlur)) {
        pressureBlur(2, 3, 512.0f, 288.0f, 0.0f, pressureRows, true);
    }
}

int32_t explodeBlurReach(float y, float power, int32_t rows) {
    // The taps of row p lie at p + (y - p) * s for s from 0 to power / 64:
    // the farthest row is at a corner of p in [0, rows] and s in that range.
    const double s = static_cast<double>(power) / 64.0;
    const double r = rows;
    const double c = y;
    return std::max(rows, rowsPast(std::max({r, c * s, r + (c - r) * s})));
}

int32_t pressureBlurReach(float y, float power, int32_t rows) {
    // A tap moves at most |power| texels from its pixel: towards the centre
    // (past it by no more than that) or, for a negative power, away from it.
    const double far = std::max<double>(rows, y) + std::fabs(static_cast<double>(power));
    return std::max(rows, rowsPast(far));
}

bool copyTargetRows(const RenderTarget& source, const RenderTarget* dest, int32_t top,
                    int32_t bottom) {
    auto* device = d3d().device();
    Surface* from = source.colourSurface();
    Surface* to = dest != nullptr ? dest->colourSurface() : nullptr;
    if (device == nullptr || from == nullptr || to == nullptr || from->width() != 1024 ||
        from->height() != 1024 || to->width() != 1024 || to->height() != 1024) {
        return false;
    }
    const Rect32 rows{0, top, 1024, bottom};
    return SUCCEEDED(device->stretchRect(from, &rows, to, &rows, false));
}

double renderGlobal(NameId name) { return gameInfo != nullptr ? gameInfo->getGlobalVarById(name) : 0.0; }

int32_t renderGlobalInt(NameId name) { return truncToInt32(renderGlobal(name)); }

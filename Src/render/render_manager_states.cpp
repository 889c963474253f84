// RenderManager: the draw-state presets, the bump vector and the two
// matrices of the bump and environment states.

#include <bit>

#include "Src/core/frame_counter.h"
#include "Src/core/name_id.h"
#include "Src/objects/timed_change.h"
#include "Src/render/render_manager.h"
#include "Src/runtime/game_info.h"

using namespace platform::gfx;

namespace {

// The global variables every draw-state call reads, interned once.
struct BumpVariables {
    NameId bumpScale = NameId::intern("bump_scale");
    NameId bumpOffset = NameId::intern("bump_offset");
    NameId waveScale = NameId::intern("bumpwave_scale");
    NameId waveOffset = NameId::intern("bumpwave_offset");
    NameId scrollSpeed = NameId::intern("envmapscrollspeed");
};

// The static is built on the first call, so the names are interned when a draw state is first set
// and not during static initialisation. Later calls only return the same reference.
const BumpVariables& bumpVariables() {
    static const BumpVariables names;
    return names;
}

// An absent name reads 0 and is created.
float globalVar(NameId name) {
    // Without a game info object each variable reads 0 as well, so the scales, the offsets and the
    // scroll speed are all zero then.
    return gameInfo != nullptr ? static_cast<float>(gameInfo->getGlobalVarById(name)) : 0.0f;
}

// Marks a second argument that the chosen operation doesn't read. stage0 skips the write for it,
// so the device keeps whatever an earlier preset put there.
constexpr uint32_t kUnset = 0xFFFFFFFFu;

enum class Blend : uint8_t { Alpha, Additive, Subtractive };

// The presets that blend one stage and switch stage 1 off.
struct SingleStage {
    int32_t state;
    Blend blend;
    bool specularOff;  // state 9 leaves the specular switch alone
    uint32_t colourOp, colour1, colour2, alphaOp, alpha1, alpha2;
};

constexpr uint32_t kTex = value::kTaTexture;
constexpr uint32_t kDif = value::kTaDiffuse;
// Rows are found by their state number, not by position, so the order is free except for the first
// row, which is also the fallback of singleStage. A new row takes effect only once setDrawState
// has a case label that leads to the lookup.
constexpr SingleStage kSingleStage[] = {
    {1, Blend::Alpha, true, value::kTopModulate, kTex, kDif, value::kTopModulate, kTex, kDif},
    {2, Blend::Alpha, true, value::kTopAdd, kTex, kDif, value::kTopModulate, kTex, kDif},
    {4, Blend::Additive, true, value::kTopModulate, kTex, kDif, value::kTopModulate, kTex, kDif},
    {5, Blend::Additive, true, value::kTopAdd, kTex, kDif, value::kTopModulate, kTex, kDif},
    {6, Blend::Additive, true, value::kTopAdd, kTex, kDif, value::kTopModulate, kTex, kDif},
    {7, Blend::Alpha, true, value::kTopModulate, kTex, kTex, value::kTopModulate2x, kTex, kDif},
    {8, Blend::Alpha, true, value::kTopSelectArg1, kTex, kUnset, value::kTopSelectArg1, kTex,
     kUnset},
    {9, Blend::Subtractive, false, value::kTopModulate, kTex, kDif, value::kTopModulate, kTex,
     kDif},
    {16, Blend::Alpha, true, value::kTopSelectArg1, kDif, kUnset, value::kTopSelectArg1, kDif,
     kUnset},
};

// A linear search over a handful of rows. A state without a row gets the row of state 1, so a case
// label added without its row draws as plain alpha blending.
const SingleStage& singleStage(int32_t state) {
    for (const SingleStage& row : kSingleStage) {
        if (row.state == state) {
            return row;
        }
    }
    return kSingleStage[0];
}

// The preset vocabulary: blend modes, stage operations and bump settings.
class Preset {
public:
    // Keeps only a reference and no copy of any state, so each call goes straight to the device,
    // and the device must outlive the preset.
    explicit Preset(Device& d) : d_(d) {}

    void blendAlpha() { blend(value::kBlendOpAdd, value::kBlendSrcAlpha, value::kBlendInvSrcAlpha); }
    void blendAdditive() { blend(value::kBlendOpAdd, value::kBlendSrcAlpha, value::kBlendOne); }
    // Reverse subtract takes the weighted source away from what is already drawn. A source of 0.5
    // with alpha 0.5 over 0.6 gives 0.6 - 0.25 = 0.35.
    void blendSubtractive() {
        blend(value::kBlendOpRevSubtract, value::kBlendSrcAlpha, value::kBlendOne);
    }
    // Only the enable switch changes. The operation and both factors stay on the device, which is
    // why state 15 and the default case write theirs separately.
    void blendOff() { d_.setRenderState(RS::AlphaBlendEnable, 0); }
    void specular(uint32_t on) { d_.setRenderState(RS::SpecularEnable, on); }
    // The overload without a second argument is for operations that read only the first. The
    // second argument on the device keeps its old value.
    void colour(uint32_t stage, uint32_t op, uint32_t a1) {
        d_.setTextureStageState(stage, TSS::ColorOp, op);
        d_.setTextureStageState(stage, TSS::ColorArg1, a1);
    }
    void colour(uint32_t stage, uint32_t op, uint32_t a1, uint32_t a2) {
        colour(stage, op, a1);
        d_.setTextureStageState(stage, TSS::ColorArg2, a2);
    }
    void alpha(uint32_t stage, uint32_t op, uint32_t a1) {
        d_.setTextureStageState(stage, TSS::AlphaOp, op);
        d_.setTextureStageState(stage, TSS::AlphaArg1, a1);
    }
    void alpha(uint32_t stage, uint32_t op, uint32_t a1, uint32_t a2) {
        alpha(stage, op, a1);
        d_.setTextureStageState(stage, TSS::AlphaArg2, a2);
    }
    // Ends only the alpha chain at this stage. The colour operation still runs, so the pixel gets
    // this stage's colour with the alpha of the stage before.
    void alphaDisable(uint32_t stage) {
        d_.setTextureStageState(stage, TSS::AlphaOp, value::kTopDisable);
    }
    // A disabled colour operation ends the whole texture cascade, so a preset needs to switch off
    // only the first stage it doesn't use, and whatever later stages still hold is ignored.
    void off(uint32_t stage) {
        d_.setTextureStageState(stage, TSS::ColorOp, value::kTopDisable);
        d_.setTextureStageState(stage, TSS::AlphaOp, value::kTopDisable);
    }
    // The low bits pick the vertex coordinate set, and a generation flag may be combined with
    // them. With the camera-space flag the coordinates come from the vertex position and not from
    // the mesh.
    void tci(uint32_t stage, uint32_t index) {
        d_.setTextureStageState(stage, TSS::TexCoordIndex, index);
    }
    void ttf(uint32_t stage, uint32_t flags) {
        d_.setTextureStageState(stage, TSS::TextureTransformFlags, flags);
    }
    // Uses the upper-left 2x2 block of the matrix, elements 0, 1, 4 and 5 of the row-wise array.
    // Stage states are 32-bit words, so the floats are passed by bit pattern: 1.0 goes in as
    // 0x3F800000. A numeric conversion would pass 1, which the device would read as a tiny
    // fraction.
    void bumpEnv(uint32_t stage, const Matrix& m, float scale, float offset) {
        d_.setTextureStageState(stage, TSS::BumpEnvMat00, std::bit_cast<uint32_t>(m.m[0]));
        d_.setTextureStageState(stage, TSS::BumpEnvMat01, std::bit_cast<uint32_t>(m.m[1]));
        d_.setTextureStageState(stage, TSS::BumpEnvMat10, std::bit_cast<uint32_t>(m.m[4]));
        d_.setTextureStageState(stage, TSS::BumpEnvMat11, std::bit_cast<uint32_t>(m.m[5]));
        d_.setTextureStageState(stage, TSS::BumpEnvLScale, std::bit_cast<uint32_t>(scale));
        d_.setTextureStageState(stage, TSS::BumpEnvLOffset, std::bit_cast<uint32_t>(offset));
    }
    void textureTransform(uint32_t stage, const Matrix& m) {
        // Relies on the texture transforms having consecutive values, so Texture0 plus 2 is the
        // transform of stage 2.
        d_.setTransform(static_cast<TransformState>(
                            static_cast<uint32_t>(TransformState::Texture0) + stage),
                        m);
    }
    // Stage 0 with both operations, on coordinate set 0 untransformed; an
    // argument of kUnset is left as it is.
    void stage0(uint32_t colourOp, uint32_t c1, uint32_t c2, uint32_t alphaOp, uint32_t a1,
                uint32_t a2) {
        colour(0, colourOp, c1);
        if (c2 != kUnset) {
            d_.setTextureStageState(0, TSS::ColorArg2, c2);
        }
        alpha(0, alphaOp, a1);
        if (a2 != kUnset) {
            d_.setTextureStageState(0, TSS::AlphaArg2, a2);
        }
        // The coordinate set and transform flags have to be put back each time because other
        // states change them. After state 13, which reads stage 0 from set 1, state 1 would
        // otherwise sample with the wrong coordinates.
        tci(0, 0);
        ttf(0, value::kTtffDisable);
    }
    // Stage 0 of states 13, 14, 19, 20 and 25, on coordinate set `set`.
    void litTextureStage0(uint32_t set) {
        // Colour is texture times vertex colour, but alpha comes from the texture alone, so vertex
        // alpha has no effect on this stage.
        colour(0, value::kTopModulate, value::kTaTexture, value::kTaDiffuse);
        alpha(0, value::kTopSelectArg1, value::kTaTexture);
        tci(0, set);
        ttf(0, value::kTtffDisable);
    }
    // Stage 1 adding a projected environment map (states 12, 19, 24, 25).
    void environmentStage1() {
        // The coordinates are the camera-space position run through the stage 1 texture matrix,
        // with the first two components divided by the third. The caller must therefore also set
        // textureTransform(1), or the matrix of an earlier state is used. Alpha stays that of
        // stage 0.
        colour(1, value::kTopAdd, value::kTaTexture, value::kTaCurrent);
        alphaDisable(1);
        ttf(1, value::kTtffCount3 | value::kTtffProjected);
        tci(1, 1 | value::kTciCameraSpacePosition);
    }
    // Stages 0 and 1 of states 22 and 26.
    void waveStages(const Matrix& matrix, float scale, float offset) {
        // The stage 0 texture shifts the coordinates that stage 1 samples with and scales its
        // brightness by scale and offset. Stage 1 then outputs its own texture colour, with alpha
        // from that texture times the vertex alpha.
        bumpEnv(0, matrix, scale, offset);
        colour(0, value::kTopBumpEnvMapLuminance, value::kTaTexture, value::kTaCurrent);
        alpha(0, value::kTopModulate, value::kTaTexture, value::kTaDiffuse);
        ttf(0, value::kTtffDisable);
        colour(1, value::kTopSelectArg1, value::kTaTexture);
        alpha(1, value::kTopModulate, value::kTaTexture, value::kTaDiffuse);
        tci(1, 0);
        ttf(1, value::kTtffDisable);
    }

private:
    // Writes the switch, the operation and both factors together, so a blend mode never depends on
    // what the preset before it left behind.
    void blend(uint32_t op, uint32_t src, uint32_t dest) {
        d_.setRenderState(RS::AlphaBlendEnable, 1);
        d_.setRenderState(RS::BlendOp, op);
        d_.setRenderState(RS::SrcBlend, src);
        d_.setRenderState(RS::DestBlend, dest);
    }
    Device& d_;
};

}  // namespace

// Maps each component from -1..1 to a byte, with 128 standing for zero: -1 gives 1, 0 gives 128
// and 1 gives 255. The vector (0, 0, 1) packs to 0x8080FF. Nothing clamps, so components must stay
// within -1 to 1, as a larger one would carry into the neighbouring channel. The top byte stays 0.
uint32_t RenderManager::packNormalColor(const Vector3& v) {
    auto byte = [](float c) { return static_cast<uint32_t>(static_cast<int32_t>(c * 127.0f + 128.0f)); };
    return byte(v.x) * 65536u + byte(v.y) * 256u + byte(v.z);
}

// Starts a linear change from the current vector to the normalised target; updateBumpVector then
// carries it out. Because the step is measured from where the vector is now, a call during a
// running change redirects it without a jump.
void RenderManager::changeBumpVector(const Vector3& v, int32_t frames) {
    // A change over zero frames would divide by zero below, so it is treated as one frame.
    if (frames == 0) {
        frames = 1;
    }
    bumpTarget_ = normalize(v);
    bumpChanging_ = 1;
    bumpFrames_ = frames;
    const auto n = static_cast<float>(frames);
    // The same amount is added on each step: moving x from 0 to 1 over 4 frames gives a step of
    // 0.25.
    bumpStep_ = {(bumpTarget_.x - bumpVector_.x) / n, (bumpTarget_.y - bumpVector_.y) / n,
                 (bumpTarget_.z - bumpVector_.z) / n};
}

void RenderManager::updateBumpVector() {
    switch (advanceTimedChange(bumpChanging_, bumpFrames_, false)) {
    case TimedStep::Rest:
        return;
    case TimedStep::Land:
        // The last step assigns the target itself, so rounding errors from the repeated additions
        // don't remain in the vector.
        bumpVector_ = bumpTarget_;
        return;
    case TimedStep::Step:
        // The vector isn't renormalised on the way, so it is shorter than a unit vector between
        // two directions. Halfway from (1, 0, 0) to (0, 1, 0) it is (0.5, 0.5, 0), with a length
        // of about 0.71.
        bumpVector_ = {bumpVector_.x + bumpStep_.x, bumpVector_.y + bumpStep_.y,
                       bumpVector_.z + bumpStep_.z};
        return;
    }
}

// Records the state number and writes the matching group of render and texture stage states to the
// device. The device keeps its settings between calls, so anything a case doesn't write stays as
// the previous state left it; check this when adding or reordering states.
HRESULT RenderManager::setDrawState(int32_t state) {
    // Fails before drawState_ changes, so the recorded state remains the last one that was sent to
    // a device.
    if (renderDevice_ == nullptr) {
        return E_FAIL;
    }
    drawState_ = state;
    const BumpVariables& names = bumpVariables();
    // The variables are read on each call, so a changed scale or offset shows the next time a
    // state that uses it is set, not before.
    const float bumpScale = globalVar(names.bumpScale);
    const float bumpOffset = globalVar(names.bumpOffset);
    const float waveScale = globalVar(names.waveScale);
    const float waveOffset = globalVar(names.waveOffset);
    Device& d = *renderDevice_;
    Preset p(d);
    const Matrix identity;
    switch (state) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 16: {
        const SingleStage& row = singleStage(state);
        switch (row.blend) {
        case Blend::Alpha:
            p.blendAlpha();
            break;
        case Blend::Additive:
            p.blendAdditive();
            break;
        case Blend::Subtractive:
            p.blendSubtractive();
            break;
        }
        if (row.specularOff) {
            p.specular(0);
        }
        p.stage0(row.colourOp, row.colour1, row.colour2, row.alphaOp, row.alpha1, row.alpha2);
        p.off(1);
        break;
    }
    case 3:
    case 15:
        p.blendOff();
        // Blending is off for both states, so these three values don't affect the draws of state
        // 15. They only matter if blending is enabled later without new factors.
        if (state == 15) {
            d.setRenderState(RS::BlendOp, value::kBlendOpAdd);
            d.setRenderState(RS::SrcBlend, value::kBlendOne);
            d.setRenderState(RS::DestBlend, value::kBlendOne);
        }
        p.specular(0);
        p.colour(0, value::kTopSelectArg1, value::kTaTexture);
        p.tci(0, 0);
        p.ttf(0, value::kTtffDisable);
        p.off(1);
        p.ttf(1, value::kTtffDisable);
        if (state == 15) {
            p.tci(1, 0);
        }
        break;
    case 10: {
        p.blendOff();
        p.specular(0);
        // The dot product of the stage 0 texture and the texture factor gives a brightness per
        // pixel, which stage 1 multiplies with its own texture.
        p.colour(0, value::kTopDotProduct3, value::kTaTexture, value::kTaTFactor);
        p.tci(0, 0);
        p.ttf(0, value::kTtffDisable);
        p.tci(1, 0);
        p.colour(1, value::kTopModulate, value::kTaCurrent, value::kTaTexture);
        p.ttf(1, value::kTtffDisable);
        p.off(2);
        const Matrix& world = worldMatrix_ != nullptr ? *worldMatrix_ : identity;
        // The bump vector is turned by the world matrix and packed as the other operand of the dot
        // product. The packing with 128 as zero matches how the operation reads its arguments as
        // signed values. With no world matrix set, the identity is used.
        d.setRenderState(RS::TextureFactor, packNormalColor(transformNormal(bumpVector_, world)));
        break;
    }
    case 11:
        p.blendOff();
        p.specular(1);
        // Stage 0 distorts the lookup of stage 1. States 11, 17, 22 and 26 take the wave
        // variables, while 12, 13, 20 and 21 take the bump ones.
        p.bumpEnv(0, bumpEnvMatrix_, waveScale, waveOffset);
        p.colour(0, value::kTopBumpEnvMapLuminance, value::kTaTexture, value::kTaCurrent);
        p.ttf(0, value::kTtffDisable);
        p.colour(1, value::kTopModulate, value::kTaTexture, value::kTaDiffuse);
        p.tci(1, 0);
        p.ttf(1, value::kTtffDisable);
        p.textureTransform(1, textureMatrix_);
        p.off(2);
        break;
    case 12:
        p.blendOff();
        p.specular(0);
        p.bumpEnv(0, bumpEnvMatrix_, bumpScale, bumpOffset);
        p.colour(0, value::kTopBumpEnvMapLuminance, value::kTaTexture, value::kTaCurrent);
        p.ttf(0, value::kTtffDisable);
        p.colour(1, value::kTopSelectArg1, value::kTaTexture);
        // Unlike state 11, stage 1 is looked up by projected camera-space position, and its
        // texture replaces the colour without being lit by the vertices.
        p.ttf(1, value::kTtffCount3 | value::kTtffProjected);
        p.tci(1, 1 | value::kTciCameraSpacePosition);
        p.textureTransform(1, textureMatrix_);
        p.off(2);
        break;
    case 13:
    case 20:
        p.blendOff();
        p.specular(1);
        // Three stages work together: the base texture on coordinate set 1, a bump map on the same
        // set, and an environment map added on top whose lookup the bump map distorts. The bump
        // stage must come directly before the stage it distorts.
        p.litTextureStage0(1);
        p.tci(1, 1);
        p.colour(1, value::kTopBumpEnvMapLuminance, value::kTaTexture, value::kTaCurrent);
        p.bumpEnv(1, identity, bumpScale, bumpOffset);
        p.ttf(1, value::kTtffDisable);
        p.colour(2, value::kTopAdd, value::kTaTexture, value::kTaCurrent);
        p.ttf(2, value::kTtffCount3 | value::kTtffProjected);
        p.tci(2, 0 | value::kTciCameraSpacePosition);
        p.textureTransform(2, textureMatrix_);
        p.off(3);
        break;
    case 14:
        p.blendOff();
        p.specular(1);
        p.litTextureStage0(0);
        // The same operations as environmentStage1, except that the transform flags are disabled,
        // so the coordinates aren't divided by their third component.
        p.colour(1, value::kTopAdd, value::kTaTexture, value::kTaCurrent);
        p.alphaDisable(1);
        p.ttf(1, value::kTtffDisable);
        p.tci(1, 1 | value::kTciCameraSpacePosition);
        p.textureTransform(1, textureMatrix_);
        p.off(2);
        break;
    case 17:
        p.blendOff();
        p.specular(1);
        p.bumpEnv(0, bumpEnvMatrix_, waveScale, waveOffset);
        p.colour(0, value::kTopBumpEnvMapLuminance, value::kTaTexture, value::kTaCurrent);
        p.alphaDisable(0);
        p.ttf(0, value::kTtffDisable);
        p.colour(1, value::kTopSelectArg1, value::kTaTexture);
        p.alphaDisable(1);
        p.tci(1, 0);
        p.ttf(1, value::kTtffDisable);
        d.setRenderState(RS::SpecularMaterialSource, value::kMcsMaterial);
        p.textureTransform(1, textureMatrix_);
        // A third texture is added over the distorted one. It is read from coordinate set 0 and
        // isn't affected by the bump map, which reaches only the stage after it.
        p.colour(2, value::kTopAdd, value::kTaTexture, value::kTaCurrent);
        p.tci(2, 0);
        p.ttf(2, value::kTtffDisable);
        p.off(3);
        break;
    case 19:
    case 25: {
        p.blendOff();
        p.specular(1);
        p.litTextureStage0(0);
        p.environmentStage1();
        // Scrolls along x by the game frames times "envmapscrollspeed".
        const uint32_t frames = frameCounter != nullptr ? frameCounter->activeFrames : 0u;
        Matrix scroll;
        // The offset is added to x before the projection divides by the third component. At a
        // speed of 0.01, 300 frames give 3.0, which moves the lookup by 0.5 where that component
        // is 6.
        scroll.m[12] = static_cast<float>(frames) * globalVar(names.scrollSpeed);
        scroll.m[15] = 0.0f;
        p.textureTransform(1, scroll);
        p.off(2);
        break;
    }
    case 21:
        p.blendOff();
        p.specular(1);
        p.tci(0, 1);
        p.colour(0, value::kTopModulate, value::kTaTexture, value::kTaDiffuse);
        p.ttf(0, value::kTtffDisable);
        p.tci(1, 1);
        p.colour(1, value::kTopBumpEnvMapLuminance, value::kTaTexture, value::kTaCurrent);
        p.bumpEnv(1, identity, bumpScale, bumpOffset);
        p.ttf(1, value::kTtffDisable);
        // The layout follows states 13 and 20, but the added texture uses the mesh's coordinate
        // set 0 in place of the camera-space position.
        p.tci(2, 0);
        p.colour(2, value::kTopAdd, value::kTaTexture, value::kTaCurrent);
        p.off(3);
        break;
    case 22:
    case 26:
        // The two states differ only in how they blend: 22 brightens what is behind it, 26 covers
        // it according to alpha.
        if (state == 22) {
            p.blendAdditive();
        } else {
            p.blendAlpha();
        }
        p.specular(0);
        p.waveStages(bumpEnvMatrix_, waveScale, waveOffset);
        p.textureTransform(1, textureMatrix_);
        p.off(2);
        break;
    case 24:
        p.blendAlpha();
        p.specular(0);
        // The same stage 0 as state 1, with the environment map added on top. It uses
        // textureMatrix_ where states 19 and 25 build a scrolling matrix.
        p.stage0(value::kTopModulate, value::kTaTexture, value::kTaDiffuse, value::kTopModulate,
                 value::kTaTexture, value::kTaDiffuse);
        p.environmentStage1();
        p.textureTransform(1, textureMatrix_);
        p.off(2);
        break;
    // Unknown numbers draw the plain texture without blending and still return S_OK, so the caller
    // gets no sign that the state has no case. The specular switch isn't touched.
    default:
        p.blendOff();
        d.setRenderState(RS::BlendOp, value::kBlendOpAdd);
        d.setRenderState(RS::SrcBlend, value::kBlendSrcAlpha);
        d.setRenderState(RS::DestBlend, value::kBlendInvSrcAlpha);
        p.colour(0, value::kTopSelectArg1, value::kTaTexture);
        p.off(1);
        break;
    }
    return S_OK;
}

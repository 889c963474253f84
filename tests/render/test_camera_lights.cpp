// The camera, the draw-state presets, the fog and the lights of the Direct3D
// object, read back from a real device where the device is what counts.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "Src/core/frame_counter.h"
#include "Src/core/name_id.h"
#include "Src/runtime/game_info.h"
#include "tests/render/render_test_support.h"

namespace render_test {
namespace {

using namespace platform::gfx;

// Compares with a tolerance because the expected values come from square roots and tangents
// rounded to float.
void expectMatrixNear(const Matrix& actual, const std::array<float, 16>& expected) {
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected[i], 1e-5f) << "element " << i;
    }
}

// Counts lines that hold the failure mark after two spaces. Callers that work on a device compare
// counts from before and after, or expect 0 for the whole log.
int failureLines(const std::string& log) {
    int n = 0;
    for (const std::string& l : lines(log)) {
        n += l.find("  FAILED") != std::string::npos ? 1 : 0;
    }
    return n;
}

// ---- Camera without a device ----

TEST(Camera, EyeChangesOverZeroAndOneFrameLandAtTheNextUpdate) {
    for (const int32_t frames : {0, 1}) {
        TransformManager camera;
        // Applying the view fails while no projection mode is set, so the tests without a device
        // set one by hand before they update.
        camera.projectionMode_ = 1;
        camera.setEye(0, 0, 0);
        camera.changeEye(frames, 4, 5, 6);
        camera.update();
        EXPECT_EQ(camera.appliedEye_, (Vector3{4, 5, 6})) << frames;
        EXPECT_EQ(camera.eye_.changing, 0) << frames;
    }
}

// A count below 1 is not treated like 0: with -2 the eye stays at (1, 2, 3) through five updates
// and the change stays open, so the camera reports itself as moving until the motion is stopped.
TEST(Camera, NegativeCountNeverLandsAndKeepsMoving) {
    TransformManager camera;
    camera.projectionMode_ = 1;
    camera.cameraChanged_ = 0;
    camera.setEye(1, 2, 3);
    camera.changeEye(-2, 9, 9, 9);
    for (int i = 0; i < 5; ++i) {
        camera.update();
    }
    EXPECT_EQ(camera.appliedEye_, (Vector3{1, 2, 3}));
    EXPECT_TRUE(camera.isMoving());
    camera.stopCameraMotion();
    EXPECT_FALSE(camera.isMoving());
}

// The step is fixed when the change starts, 8 / 4 = 2. The eye goes to 2, is set to 100, then
// passes 102 and 104. The fourth update stores the target 8 instead of adding a step, so the jump
// does not shift the end.
TEST(Camera, SetEyeDuringAChangeStillLandsOnTheTarget) {
    TransformManager camera;
    camera.projectionMode_ = 1;
    camera.setEye(0, 0, 0);
    camera.changeEye(4, 8, 0, 0);  // step 2
    camera.update();
    camera.setEye(100, 0, 0);
    camera.update();
    EXPECT_EQ(camera.appliedEye_.x, 102.0f);  // the old step from the new place
    camera.update();
    camera.update();
    EXPECT_EQ(camera.appliedEye_.x, 8.0f);
    EXPECT_EQ(camera.eye_.changing, 0);
}

// Two updates at 0.5 a frame move the eye by 1.0, yet isMoving stays false: a steady speed has no
// end that a caller could wait for.
TEST(Camera, ConstantSpeedMovesWithoutCountingAsMoving) {
    TransformManager camera;
    camera.projectionMode_ = 1;
    camera.setEye(0, 0, 0);
    camera.eyeSpeed_[0].set(0.5f);
    camera.cameraChanged_ = 0;
    camera.update();
    camera.update();
    EXPECT_EQ(camera.appliedEye_.x, 1.0f);
    EXPECT_FALSE(camera.isMoving());
}

// The speed grows before the eye is moved by it, so the first two frames add 0.1 and 0.2. The
// place is compared with a tolerance because it is a float sum.
TEST(Camera, SpeedRampMovesByTheGrowingSpeedAndCountsAsMoving) {
    TransformManager camera;
    camera.projectionMode_ = 1;
    camera.cameraChanged_ = 0;
    camera.setEye(0, 0, 0);
    camera.changeEyeSpeed(1, 0, 0, 10);  // 0.1 more each frame
    camera.update();
    EXPECT_TRUE(camera.isMoving());
    camera.update();
    EXPECT_NEAR(camera.appliedEye_.x, 0.1f + 0.2f, 1e-6f);
    for (int i = 0; i < 8; ++i) {
        camera.update();
    }
    EXPECT_FALSE(camera.isMoving());
    // An exact comparison holds here because the tenth update stores the target speed itself, not
    // ten rounded steps of 0.1.
    EXPECT_EQ(camera.eyeSpeed_[0].current_, 1.0f);
}

// The step is 1, so the eye is at 1 when 10 is added and the applied eye becomes 11. addEye
// returns the offset it was given, not the new place. Two more updates end on the old target 3, so
// the offset is lost at the landing.
TEST(Camera, AddEyeKeepsTheChangesTarget) {
    TransformManager camera;
    camera.projectionMode_ = 1;
    camera.setEye(0, 0, 0);
    camera.changeEye(3, 3, 0, 0);
    camera.update();
    // Cleared so that the 1 checked below must come from addEye.
    camera.cameraChanged_ = 0;
    EXPECT_EQ(camera.addEye(10, 0, 0), (Vector3{10, 0, 0}));
    EXPECT_EQ(camera.cameraChanged_, 1);
    EXPECT_EQ(camera.appliedEye_.x, 11.0f);
    camera.update();
    camera.update();
    EXPECT_EQ(camera.appliedEye_.x, 3.0f);
}

// ---- Camera, draw states, fog and lights on a device ----

class RenderStateTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        previousInfo_ = gameInfo;
        gameInfo = &game_;
        previousCounter_ = frameCounter;
    }
    void TearDown() override {
        // Put back before the base class destroys the device object: a test may have pointed
        // frameCounter at a counter of its own, whose lifetime ended with the test body.
        frameCounter = previousCounter_;
        gameInfo = previousInfo_;
        DeviceFixture::TearDown();
    }
    // Needs ready() to have run, as it follows object_ and its device without a check.
    Device& dev() { return *object_->device(); }
    uint32_t rs(RS s) { return dev().renderState(s); }
    uint32_t tss(uint32_t stage, TSS s) { return dev().textureStageState(stage, s); }

    // Every render state, the stage states of stages 0 to 3 and the texture
    // transforms.
    std::vector<uint32_t> snapshot() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < static_cast<uint32_t>(RS::Count); ++i) {
            out.push_back(dev().renderState(static_cast<RS>(i)));
        }
        for (uint32_t s = 0; s < 4; ++s) {
            for (uint32_t i = 0; i < static_cast<uint32_t>(TSS::Count); ++i) {
                out.push_back(dev().textureStageState(s, static_cast<TSS>(i)));
            }
            // Relies on the texture transforms having consecutive values from Texture0 on.
            const Matrix m = dev().transform(
                static_cast<TransformState>(static_cast<uint32_t>(TransformState::Texture0) + s));
            // Floats are stored as their bits, so two snapshots compare exactly and fit in the
            // same list as the integer states.
            for (const float f : m.m) {
                out.push_back(std::bit_cast<uint32_t>(f));
            }
        }
        return out;
    }

    GameInfo game_;
    GameInfo* previousInfo_ = nullptr;
    FrameCounter* previousCounter_ = nullptr;
};

TEST_F(RenderStateTest, StartUpCameraMatchesHandComputedMatrices) {
    D3DObject& d3d = ready();
    d3d.setDefaultRenderState();
    // eye (0, 10, -10), look-at (0, 0, -1), up (0, 0, 1): the view axes are
    // x (1, 0, 0), y (0, 9, 10) / √181, z (0, -10, 9) / √181.
    const float r = std::sqrt(181.0f);
    // The axes stand in the columns and the last row is minus the eye's dot product with them: for
    // y, -(10 * 9 - 10 * 10) / r = 10 / r, and for z, -(10 * -10 - 10 * 9) / r = 190 / r.
    expectMatrixNear(dev().transform(TransformState::View),
                     {1, 0, 0, 0, 0, 9 / r, -10 / r, 0, 0, 10 / r, 9 / r, 0, 0, 10 / r, 190 / r, 1});
    // π/8 vertical, 16:9, near 1, far 2000.
    const float yScale = 1.0f / std::tan(0.3926991f / 2.0f);
    // Far over far less near, 2000 / (2000 - 1). With near at 1 the translation term is simply -q.
    const float q = 2000.0f / 1999.0f;
    expectMatrixNear(dev().transform(TransformState::Projection),
                     {yScale / 1.7777778f, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -q, 0});
    expectMatrixNear(dev().transform(TransformState::World),
                     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_EQ(failureLines(log_.text()), 0);
}

// The start-up sends its fog with the device's fog enabled while the object's own fogSwitch_ stays
// 0, so the two must not be taken for the same thing. Fog distances travel as float bits in an
// integer state, hence the casts.
TEST_F(RenderStateTest, StartUpLightsAndFogAreOnTheDevice) {
    D3DObject& d3d = ready();
    d3d.setDefaultRenderState();
    EXPECT_EQ(rs(RS::Lighting), 1u);
    EXPECT_EQ(rs(RS::DitherEnable), 1u);
    EXPECT_EQ(rs(RS::SpecularEnable), 0u);
    EXPECT_EQ(rs(RS::Ambient), 0x00FFFFFFu);
    EXPECT_FALSE(dev().lightEnabled(0));
    EXPECT_FALSE(dev().lightEnabled(1));
    EXPECT_EQ(rs(RS::FogEnable), 1u);
    EXPECT_EQ(rs(RS::FogColor), 0xFF000000u);
    EXPECT_EQ(rs(RS::FogTableMode), value::kFogLinear);
    EXPECT_EQ(rs(RS::FogVertexMode), value::kFogLinear);
    EXPECT_EQ(std::bit_cast<float>(rs(RS::FogStart)), 30.0f);
    EXPECT_EQ(std::bit_cast<float>(rs(RS::FogEnd)), 80.0f);
    EXPECT_EQ(d3d.fogSwitch_, 0);
    EXPECT_EQ(d3d.renderStateReady_, 1);
}

TEST_F(RenderStateTest, ViewBeforeTheModeIsSetLogsOneFailureAndSendsNothing) {
    D3DObject& d3d = ready();
    // Taken after ready(), so lines logged while the device was made do not count towards the one
    // failure expected.
    const std::string before = log_.text();
    d3d.setEye(5, 5, 5);
    EXPECT_EQ(d3d.applyView(), E_FAIL);
    EXPECT_EQ(failureLines(log_.text()) - failureLines(before), 1);
    EXPECT_EQ(dev().transform(TransformState::View), Matrix{});
}

TEST_F(RenderStateTest, DefaultPresetForZeroEighteenAndTwentyThree) {
    D3DObject& d3d = ready();
    for (const int32_t state : {0, 18, 23}) {
        // Goes to another state first, so the values checked must be written by the call under
        // test and cannot be left over from the round before.
        d3d.setDrawState(1);
        EXPECT_EQ(d3d.setDrawState(state), S_OK);
        EXPECT_EQ(rs(RS::AlphaBlendEnable), 0u) << state;
        EXPECT_EQ(rs(RS::SrcBlend), value::kBlendSrcAlpha) << state;
        EXPECT_EQ(tss(0, TSS::ColorOp), value::kTopSelectArg1) << state;
        EXPECT_EQ(tss(0, TSS::ColorArg1), value::kTaTexture) << state;
        EXPECT_EQ(tss(1, TSS::ColorOp), value::kTopDisable) << state;
        EXPECT_EQ(d3d.drawState_, state);
    }
}

TEST_F(RenderStateTest, PairedStatesRecordTheSameDeviceState) {
    D3DObject& d3d = ready();
    const std::pair<int32_t, int32_t> pairs[] = {{5, 6}, {13, 20}, {19, 25}};
    for (const auto& [a, b] : pairs) {
        // Both halves start from state 0; otherwise values left by the first state of a pair could
        // hide a difference in the second.
        d3d.setDrawState(0);
        d3d.setDrawState(a);
        const auto first = snapshot();
        d3d.setDrawState(0);
        d3d.setDrawState(b);
        EXPECT_EQ(snapshot(), first) << a << " and " << b;
    }
}

TEST_F(RenderStateTest, DrawStateWithoutADeviceFailsAndStoresNothing) {
    // Uses make() and not ready(), so the object exists but has no device.
    D3DObject& d3d = make();
    EXPECT_EQ(d3d.setDrawState(4), E_FAIL);
    EXPECT_EQ(d3d.drawState_, 0);
}

// Each part is packed as part * 127 + 128: 1 becomes 255, 0 becomes 128 and -1 becomes 1. The
// vector goes into the red, green and blue bytes, and the alpha byte stays 0.
TEST_F(RenderStateTest, DotProductFactorPacksTheBumpVector) {
    D3DObject& d3d = ready();
    const std::pair<Vector3, uint32_t> cases[] = {
        {{1, 1, 1}, 0x00FFFFFFu},
        {{0, 0, -1}, 128u * 65536u + 128u * 256u + 1u},
    };
    for (const auto& [bump, factor] : cases) {
        d3d.bumpVector_ = bump;
        d3d.setDrawState(10);
        EXPECT_EQ(rs(RS::TextureFactor), factor);
        EXPECT_EQ(tss(0, TSS::ColorOp), value::kTopDotProduct3);
    }
}

// The target (0, 0, -2) arrives as (0, 0, -1), so the vector is brought to length 1. With -1
// frames the change stays open and the vector keeps its value, as with the camera's negative
// counts.
TEST_F(RenderStateTest, BumpVectorChangeLandsOverZeroNeverOverNegative) {
    D3DObject& d3d = ready();
    d3d.changeBumpVector({0, 0, -2}, 0);
    d3d.updateBumpVector();
    EXPECT_EQ(d3d.bumpVector_, (Vector3{0, 0, -1}));
    EXPECT_EQ(d3d.bumpChanging_, 0);
    d3d.changeBumpVector({3, 0, 0}, -1);
    for (int i = 0; i < 3; ++i) {
        d3d.updateBumpVector();
    }
    EXPECT_EQ(d3d.bumpVector_, (Vector3{0, 0, -1}));
    EXPECT_EQ(d3d.bumpChanging_, 1);
}

TEST_F(RenderStateTest, ScrollMatrixFollowsTheGameFrames) {
    D3DObject& d3d = ready();
    FrameCounter counter;
    counter.activeFrames = 120;
    frameCounter = &counter;
    // 120 active frames at 0.25 a frame give an offset of 30, which stands in the first column of
    // the last row and is not wrapped into 0 to 1.
    game_.setGlobalVar("envmapscrollspeed", 0.25);
    d3d.setDrawState(19);
    expectMatrixNear(dev().transform(TransformState::Texture1),
                     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 30, 0, 0, 0});
    EXPECT_EQ(tss(1, TSS::TextureTransformFlags), value::kTtffCount3 | value::kTtffProjected);
    EXPECT_EQ(tss(1, TSS::TexCoordIndex), 1u | value::kTciCameraSpacePosition);
}

TEST_F(RenderStateTest, EveryCallCreatesTheFourBumpVariables) {
    D3DObject& d3d = ready();
    d3d.setDrawState(1);
    for (const char* name : {"bump_scale", "bump_offset", "bumpwave_scale", "bumpwave_offset"}) {
        EXPECT_EQ(game_.tables().globals().count(NameId::intern(name)), 1u) << name;
    }
}

// Mended fault: both matrices of the bump and environment states start as
// identity, so a state drawn before their first writer sends defined values.
TEST_F(RenderStateTest, BumpAndTextureMatricesStartAsIdentity) {
    D3DObject& d3d = ready();
    EXPECT_EQ(d3d.bumpEnvMatrix_, Matrix{});
    EXPECT_EQ(d3d.textureMatrix_, Matrix{});
    // The scale must end up in the luminance scale alone; the matrix elements below stay 1 and 0.
    game_.setGlobalVar("bumpwave_scale", 0.5);
    d3d.setDrawState(11);
    EXPECT_EQ(std::bit_cast<float>(tss(0, TSS::BumpEnvMat00)), 1.0f);
    EXPECT_EQ(std::bit_cast<float>(tss(0, TSS::BumpEnvMat01)), 0.0f);
    EXPECT_EQ(std::bit_cast<float>(tss(0, TSS::BumpEnvMat11)), 1.0f);
    EXPECT_EQ(std::bit_cast<float>(tss(0, TSS::BumpEnvLScale)), 0.5f);
    EXPECT_EQ(dev().transform(TransformState::Texture1), Matrix{});
}

// Mended fault: the light direction reads straight down before the first
// directional light.
TEST_F(RenderStateTest, LightDirectionStartsStraightDown) {
    D3DObject& d3d = ready();
    EXPECT_EQ(d3d.lightDirection_, (Vector3{0, -1, 0}));
    // Sends the starting direction back unchanged. It already has length 1, so the device light
    // must hold the same three numbers.
    d3d.setDirectionalLightDirection(d3d.lightDirection_.x, d3d.lightDirection_.y,
                                     d3d.lightDirection_.z);
    Light light;
    dev().getLight(0, light);
    EXPECT_EQ(light.direction, (std::array<float, 3>{0, -1, 0}));
}

TEST_F(RenderStateTest, FogSwitchBeforeAnyFogSendsNothing) {
    D3DObject& d3d = ready();
    // The counter shows that no state was sent at all, which the unchanged FogEnable value could
    // not prove by itself.
    const uint32_t changes = dev().frameStats().stateChanges;
    EXPECT_EQ(d3d.setFogEnabled(1), 0);
    EXPECT_EQ(dev().frameStats().stateChanges, changes);
    EXPECT_EQ(rs(RS::FogEnable), 0u);
}

// The fog is switched off before the change, so FogEnable reading 1 afterwards shows that the
// landing turns it on along with setting the colour and both distances.
TEST_F(RenderStateTest, FogChangeOverZeroFramesLandsSwitchedOn) {
    D3DObject& d3d = ready();
    d3d.fog_.set(0xFF000000u, 30, 80);
    d3d.setFogEnabled(0);
    d3d.changeFog(0x80102030u, 5, 50, 0);
    d3d.updateFog();
    EXPECT_EQ(rs(RS::FogEnable), 1u);
    EXPECT_EQ(rs(RS::FogColor), 0x80102030u);
    EXPECT_EQ(std::bit_cast<float>(rs(RS::FogStart)), 5.0f);
    EXPECT_EQ(std::bit_cast<float>(rs(RS::FogEnd)), 50.0f);
}

TEST_F(RenderStateTest, FogColourIsOpaqueDuringAChange) {
    D3DObject& d3d = ready();
    d3d.fog_.set(0x00000000u, 0, 100);
    d3d.changeFog(0x00FF0000u, 0, 100, 4);
    d3d.updateFog();
    // A quarter of the way, red is 255 / 4 = 63.75, cut to 63 or 0x3F. The alpha byte is forced to
    // 0xFF although both ends of the change have 0 there.
    EXPECT_EQ(rs(RS::FogColor), 0xFF3F0000u);
    d3d.updateFog();
    d3d.updateFog();
    d3d.updateFog();
    EXPECT_EQ(rs(RS::FogColor), 0x00FF0000u);  // the landing keeps the word
}

// Setting the position rewrites the whole of light 1 with a white colour and switches it on, so a
// caller who wants a coloured point light has to set the colour after the position.
TEST_F(RenderStateTest, PointLightPositionResetsTheColourToWhite) {
    D3DObject& d3d = ready();
    d3d.setPointLightColor(255, 0, 0);
    d3d.setPointLightPos(1, 2, 3, 0, 1, 0, 50);
    Light light;
    dev().getLight(1, light);
    EXPECT_EQ(light.diffuse, (ColorValue{1, 1, 1, 1}));
    EXPECT_EQ(light.position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(light.range, 50.0f);
    EXPECT_TRUE(dev().lightEnabled(1));
}

// The change asks for direction (1, 0, 0), but only the colour moves, reaching opaque black after
// two updates. The device gets the direction at length 1, while lightDirection_ keeps the (0, 0,
// 2) it was given.
TEST_F(RenderStateTest, DirectionalLightChangeKeepsTheDirection) {
    D3DObject& d3d = ready();
    d3d.setDirectionalLight(255, 255, 255, 255, 0, 0, 2);
    d3d.changeDirectionalLight(255, 0, 0, 0, 1, 0, 0, 2);
    d3d.updateLightColor();
    d3d.updateLightColor();
    Light light;
    dev().getLight(0, light);
    EXPECT_EQ(light.direction, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(light.diffuse, (ColorValue{0, 0, 0, 1}));
    EXPECT_EQ(d3d.lightDirection_, (Vector3{0, 0, 2}));
}

// The last argument, 1, picks the second ambient light. Its change runs to the end in ambient2_,
// with the parts in the order alpha, red, green, blue, and nothing is sent to the device.
TEST_F(RenderStateTest, SecondAmbientReachesNoDeviceState) {
    D3DObject& d3d = ready();
    const uint32_t changes = dev().frameStats().stateChanges;
    d3d.setAmbientLight(0, 10, 20, 30, 1);
    d3d.changeAmbientLight(2, 0, 1, 2, 3, 1);
    d3d.updateAmbient2();
    d3d.updateAmbient2();
    EXPECT_EQ(dev().frameStats().stateChanges, changes);
    EXPECT_EQ(d3d.ambient2_, (std::array<float, 4>{0, 1, 2, 3}));
}

// Each part falls by 255 / 4 = 63.75 a frame, through 191.25, 127.5 and 63.75 to 0. The fraction
// is cut and not rounded, which gives 0xBF, 0x7F and 0x3F.
TEST_F(RenderStateTest, AmbientChangeSendsTruncatedSteps) {
    D3DObject& d3d = ready();
    d3d.setAmbientLight(0, 255, 255, 255, 0);
    d3d.changeAmbientLight(4, 0, 0, 0, 0, 0);
    std::vector<uint32_t> sent;
    for (int i = 0; i < 4; ++i) {
        d3d.updateAmbient();
        sent.push_back(rs(RS::Ambient));
    }
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x00BFBFBFu, 0x007F7F7Fu, 0x003F3F3Fu, 0u}));
}

TEST_F(RenderStateTest, SceneResetDisablesBothLights) {
    D3DObject& d3d = ready();
    d3d.setDefaultRenderState();
    d3d.setDirectionalLight(255, 255, 255, 255, 0, -1, 0);
    d3d.setPointLight(255, 255, 255, 255, 0, 0, 0, 10);
    // Leaves a ten-frame eye change running, so the reset has something to stop.
    d3d.changeEye(10, 1, 1, 1);
    d3d.bgRed_ = 40;
    d3d.backgroundClear_ = 0;
    d3d.resetSceneCamera();
    EXPECT_EQ(d3d.bgRed_, 0);
    EXPECT_EQ(d3d.backgroundClear_, 1);
    EXPECT_FALSE(dev().lightEnabled(0));
    EXPECT_FALSE(dev().lightEnabled(1));
    EXPECT_EQ(d3d.eye_.changing, 0);
    EXPECT_EQ(rs(RS::Ambient), 0x00FFFFFFu);
}

// The object keeps its own copy of view, fog and lights, and reset() must write them back. Light 0
// was never switched on and has to stay off, so the restore follows the stored switches and does
// not enable both.
TEST_F(RenderStateTest, DeviceResetRestoresTransformsFogAndLights) {
    D3DObject& d3d = ready();
    d3d.setDefaultRenderState();
    d3d.setPointLight(255, 255, 0, 0, 1, 2, 3, 10);
    const Matrix view = dev().transform(TransformState::View);
    // What a lost device forgets.
    dev().setTransform(TransformState::View, Matrix{});
    // Overwrites device values directly, past the object, so its stored copies still hold what the
    // reset has to bring back.
    dev().setRenderState(RS::FogColor, 0x12345678u);
    dev().lightEnable(1, false);
    ASSERT_EQ(d3d.reset(false), S_OK);
    EXPECT_EQ(dev().transform(TransformState::View), view);
    EXPECT_EQ(rs(RS::FogColor), 0xFF000000u);
    EXPECT_EQ(std::bit_cast<float>(rs(RS::FogEnd)), 80.0f);
    EXPECT_TRUE(dev().lightEnabled(1));
    EXPECT_FALSE(dev().lightEnabled(0));
    EXPECT_EQ(rs(RS::Lighting), 1u);
}

// Draws with both vertex modes in states 0 to 26, 54 draws in all. The build counter must not move
// after warmPrograms, or a combination would be built in the middle of a frame. A state added to
// the table needs this range extended.
TEST_F(RenderStateTest, WarmedProgramsLeaveNothingToBuildWhenDrawing) {
    D3DObject& d3d = ready();
    d3d.warmPrograms();
    Device& d = dev();
    Texture* tex = nullptr;
    ASSERT_EQ(d.createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex), S_OK);
    const uint32_t built = d.frameStats().programsBuilt;
    // Eleven floats a vertex, which is where the stride of 44 bytes in the draw call comes from.
    const float triangle[3][11] = {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
                                   {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
                                   {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0}};
    for (const int32_t mode : {kVertexModeLit3D, kVertexModeUnlit3D}) {
        for (int32_t state = 0; state <= 26; ++state) {
            d3d.setVertexMode(mode);
            d3d.setDrawState(state);
            // Bound after the draw state is set, so the draw finds a texture on stages 0 to 2
            // whatever that call did to them.
            for (uint32_t s = 0; s < 3; ++s) {
                d.setTexture(s, tex);
            }
            ASSERT_EQ(d.drawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle, 44), S_OK);
            EXPECT_EQ(d.frameStats().programsBuilt, built) << "mode " << mode << " state " << state;
        }
    }
    // Takes the texture off the stages before the test gives up its own reference, so the device
    // is not left with it bound.
    for (uint32_t s = 0; s < 3; ++s) {
        d.setTexture(s, nullptr);
    }
    tex->release();
}

}  // namespace
}  // namespace render_test

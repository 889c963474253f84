// The Direct3D object with a real device on the hidden main window: device
// creation and reset, clears, vertex modes and the debug text, read back.

#include <filesystem>
#include <fstream>

#include "Src/runtime/game_info.h"
#include "platform/ui/window.h"
#include "tests/render/render_test_support.h"

namespace render_test {
namespace {

using namespace platform::gfx;

// Creation and logging are judged together: ready() has to leave a device that matches the global
// d3dDevice, and the log has to carry the window-mode messages as one unbroken run. The Japanese
// text is compared byte for byte, so a changed blank or a message slipped in between fails the
// test.
TEST_F(DeviceFixture, CreatesInWindowModeAndLogsSuccess) {
    D3DObject& d3d = ready();
    ASSERT_TRUE(d3d.hasDevice());
    EXPECT_EQ(d3dDevice, d3d.device());
    EXPECT_EQ(d3d.windowed_, 1);
    EXPECT_EQ(d3d.backBufferFormat_, Format::A8R8G8B8);
    EXPECT_EQ(d3d.depthFormat_, Format::D16);
    EXPECT_GT(d3d.textureMemory_, 0u);
    const std::string text = log_.text();
    EXPECT_NE(text.find("ウィンドウモードで Direct3D デバイスを作成中 \nWidth = 1024 Height = 576 "
                        "RefreshRate = Default\nフルシーンマルチサンプリングを利用しません\n"
                        " A8R8G8B8 / X8R8G8B8 深度 D16 1920 x 1080  RefreshRate = 60Hz\n"
                        "Direct3D デバイス作成成功\n"),
              std::string::npos);
    // This is the message for a retry with software vertex processing. Its absence shows that the
    // first attempt was enough.
    EXPECT_EQ(text.find("ソフトウェア頂点処理で初期化を試みます。"), std::string::npos);
}

// The settings dialog's three sync choices: the device waits for the
// vertical blank itself only for the first; the other two pace the frames in
// the program and present at once. A device made without vsync never waits.
TEST_F(DeviceFixture, PresentationIntervalFollowsTheSyncChoice) {
    // The two integers go into the settings object and vsync goes to createDevice as an argument;
    // interval is what the device must report afterwards.
    struct Case {
        const char* choice;
        int32_t force60fps, vsyncMode;
        bool vsync;
        uint32_t interval;
    };
    // Rows one and four differ in the vsync argument alone, rows two and three in vsyncMode alone.
    // Together they show that vsync off forces immediate presentation, and that with force60fps at
    // 1 the vsyncMode makes no difference to the device.
    const Case cases[] = {
        {"device vsync (default)", 0, 0, true, present_interval::kDefault},
        {"own pacing on the vertical blank", 1, 1, true, present_interval::kImmediate},
        {"none", 1, 0, true, present_interval::kImmediate},
        {"device vsync, vsync off", 0, 0, false, present_interval::kImmediate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // The settings are written before the object is made, so creation and the later reset both
        // work from this row.
        info_.force60fps_ = c.force60fps;
        info_.vsyncMode_ = c.vsyncMode;
        D3DObject& d3d = make();
        ASSERT_EQ(d3d.initDirect3D(), S_OK);
        ASSERT_EQ(d3d.createDevice(false, c.vsync), S_OK);
        EXPECT_EQ(d3d.device()->presentParameters().presentationInterval, c.interval);
        // A reset keeps the choice.
        ASSERT_EQ(d3d.reset(false), S_OK);
        EXPECT_EQ(d3d.device()->presentParameters().presentationInterval, c.interval);
    }
}

TEST_F(DeviceFixture, SixteenBitRequestFallsBackToThirtyTwoBitRows) {
    D3DObject& d3d = make();
    ASSERT_EQ(d3d.initDirect3D(), S_OK);
    ASSERT_EQ(d3d.createDevice(true, true), S_OK);
    EXPECT_EQ(d3d.backBufferFormat_, Format::A8R8G8B8);
    const std::string text = log_.text();
    const std::string line = "16 ビットカラーの表示モードがないため 32 ビットカラーで作成します\n";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    // The second search starts one byte after the first hit, so the fallback notice must stand in
    // the log exactly once.
    EXPECT_EQ(text.find(line, at + 1), std::string::npos);
}

TEST_F(DeviceFixture, WeakDriverCreatesWithSoftwareProcessingOnly) {
    // Shader version 1.1 has to be scripted before ready(), because the adapter survey picks the
    // behaviour flags from the capabilities it reads.
    adapter_.caps.vertexShaderVersion = 0x101;
    D3DObject& d3d = ready();
    ASSERT_TRUE(d3d.hasDevice());
    EXPECT_EQ(d3d.device()->behaviourFlags(), 0x22u);
    // Software processing is the first choice here and not a fallback, so the retry message must
    // not appear.
    EXPECT_EQ(log_.text().find("ソフトウェア頂点処理で初期化を試みます。"), std::string::npos);
}

TEST_F(DeviceFixture, FullScreenCreationTakesOnly1024x576Records) {
    adapter_.modes[Format::X8R8G8B8] = {{1280, 720, 60, Format::X8R8G8B8},
                                        {1024, 576, 60, Format::X8R8G8B8}};
    D3DObject& d3d = make();
    ASSERT_EQ(d3d.initDirect3D(), S_OK);
    // The survey inside initDirect3D can write the windowed flag and client size itself, as it
    // does on a first start. Setting them earlier could lose them.
    d3d.windowed_ = 0;
    info_.setClientWidth(1024);
    info_.setClientHeight(576);
    d3d.createDeviceForMode();
    const auto part = section(log_.text(), "フルスクリーンモードで Direct3D デバイスを作成中", "");
    std::vector<std::string> attempts;
    for (const auto& l : part) {
        // Lines that name a 60 Hz rate are taken as creation attempts. Comparing the whole vector
        // then refuses both a 1280 x 720 attempt and a second try at 1024 x 576.
        if (l.find("RefreshRate = 60Hz") != std::string::npos) {
            attempts.push_back(l);
        }
    }
    EXPECT_EQ(attempts,
              (std::vector<std::string>{" A8R8G8B8 / X8R8G8B8 深度 D16  1024 x  576  RefreshRate = 60Hz"}));
    // Back to a window for the tests that follow.
    if (d3d.hasDevice()) {
        d3d.windowed_ = 1;
        d3d.reset(false);
    }
    // This stands outside the device check, so the main window is put back even when full-screen
    // creation failed.
    platform::ui::applyMainWindowMode(false, 0, 0, 0);
}

TEST_F(DeviceFixture, ResetWithoutDeviceOrListTouchesNothing) {
    D3DObject& d3d = make();
    std::vector<std::string> trace;
    // One trace spans all the refused calls below. It must stay empty, which proves that reset
    // gives up before it releases anything.
    d3d.resetTrace_ = [&trace](const std::string& step) { trace.push_back(step); };
    EXPECT_EQ(d3d.reset(false), E_FAIL);
    EXPECT_EQ(d3d.toggleWindowed(), E_FAIL);
    adapter_.modes.clear();  // no modes: both lists stay empty
    // An adapter without modes is no error at this stage; the empty list shows up as a failure
    // when reset is called.
    ASSERT_EQ(d3d.initDirect3D(), S_OK);
    ASSERT_TRUE(d3d.windowModes().empty());
    EXPECT_EQ(d3d.reset(false), E_FAIL);
    EXPECT_TRUE(trace.empty());
}

TEST_F(DeviceFixture, ResetRunsItsStepsInOrderAndLeavesTheTwoDState) {
    GameInfo* previous = gameInfo;
    GameInfo info;
    // Reset reports the needed redraw through the global gameInfo, so a local object takes its
    // place and the variable can be read back below.
    gameInfo = &info;
    D3DObject& d3d = ready();
    ASSERT_EQ(d3d.createDebugFont(), S_OK);
    std::vector<std::string> trace;
    d3d.resetTrace_ = [&trace](const std::string& step) { trace.push_back(step); };
    // The mode is moved away from 2D first; otherwise the 2D state checked at the end could simply
    // be left over from before the reset.
    d3d.setVertexMode(kVertexModeLit3D);
    ASSERT_EQ(d3d.reset(false), S_OK);
    // Twelve release steps come before Device::Reset and seventeen restoring steps after it. The
    // split matters because Direct3D refuses a reset while default-pool resources are alive. The
    // second half is no mirror of the first: SpriteParticleManager is released fifth but is the
    // last to create its buffers again, and the draw state, vertex mode, transforms and lights
    // follow once the resources are back.
    const std::vector<std::string> expected{
        "BMManager::onDeviceLost",
        "EffectManager::onLostDevice",
        "MeshManager::releaseBuffers",
        "ParticleManager::releaseBuffers",
        "SpriteParticleManager::releaseBuffers",
        "RenderManager::onLostDevice",
        "SpriteManagerManager::releaseBuffers",
        "SpriteCircleManagerManager::releaseBuffers",
        "SpriteRingManagerManager::releaseBuffers",
        "LaserSpriteManagerManager::releaseBuffers",
        "DebugFont::OnLostDevice",
        "WaterManager::onLostDevice",
        "Device::Reset",
        "EffectManager::onResetDevice",
        "MeshManager::createBuffers",
        "ParticleManager::createBuffers",
        "SpriteManagerManager::createBuffers",
        "SpriteCircleManagerManager::createBuffers",
        "SpriteRingManagerManager::createBuffers",
        "LaserSpriteManagerManager::createBuffers",
        "SpriteParticleManager::createBuffers",
        "BMManager::onResetDevice",
        "DebugFont::OnResetDevice",
        "WaterManager::onResetDevice",
        "FogInfo::restore",
        "RenderManager::onResetDevice",
        "RenderManager::setDrawState",
        "D3DObject::setVertexMode",
        "TransformManager::restoreTransforms",
        "RenderManager::restoreLights",
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(d3d.vertexMode_, kVertexMode2D);
    EXPECT_EQ(d3d.device()->fvf(), 0x144u);
    EXPECT_EQ(d3d.device()->renderState(RS::ZEnable), 0u);
    EXPECT_EQ(info.getGlobalVar("resetredrawneeded"), 1.0);
    EXPECT_EQ(info_.windowed_, 1);
    EXPECT_NE(log_.text().find("ウィンドウモードの Reset 成功\nWindow Mode: 1024x576   A8R8G8B8 / "
                               "X8R8G8B8 深度 D16 RefreshRate = 60Hz\n"),
              std::string::npos);
    // The object is destroyed while gameInfo still points to the living local object; after that
    // the old pointer can return.
    object_.reset();
    gameInfo = previous;
}

TEST_F(DeviceFixture, ResetWithALiveDefaultPoolBufferFails) {
    D3DObject& d3d = ready();
    VertexBuffer* leaked = nullptr;
    // This buffer belongs to the test, so none of the release steps in reset knows of it and it is
    // still alive when the device is reset.
    ASSERT_EQ(d3d.device()->createVertexBuffer(1024, usage::kDynamic, 0, Pool::Default, &leaked),
              S_OK);
    EXPECT_EQ(d3d.reset(false), D3DERR_INVALIDCALL);
    EXPECT_NE(log_.text().find("Reset 呼び出し失敗\n"), std::string::npos);
    leaked->release();
    // The same call succeeds once the buffer is gone, so a failed reset does not stop a later one.
    EXPECT_EQ(d3d.reset(false), S_OK);
}

struct ClearRedCase {
    int32_t red;
    uint32_t expected;
};

TEST_F(DeviceFixture, ClearAreaRedKeepsTheLowByteAndAlphaZero) {
    D3DObject& d3d = ready();
    // 300 is 0x12C, and its low byte 0x2C lands in the red channel as 0x002C0000. The value is cut
    // to a byte, not clamped to 255.
    for (const ClearRedCase c : {ClearRedCase{255, 0x00FF0000u}, ClearRedCase{300, 0x002C0000u}}) {
        d3d.clearArea(1024, 576);
        // The arguments are top row, right edge and bottom row, with both edges exclusive: rows 10
        // to 49 and columns 0 to 99 turn red. The pixels read below sit on either side of those
        // borders.
        d3d.clearAreaRed(10, 100, 50, c.red);
        const auto p = pixels();
        EXPECT_EQ(p[10 * 1024 + 0], c.expected) << c.red;
        EXPECT_EQ(p[49 * 1024 + 99], c.expected) << c.red;
        EXPECT_EQ(p[50 * 1024 + 0], 0u) << c.red;
        EXPECT_EQ(p[10 * 1024 + 100], 0u) << c.red;
        EXPECT_EQ(p[9 * 1024 + 0], 0u) << c.red;
    }
}

TEST_F(DeviceFixture, ClearToBackgroundHeightLeavesTheRowsBelow) {
    D3DObject& d3d = ready();
    // The whole picture is filled with red 0x80 first, so rows that the background clear leaves
    // alone can be told from cleared ones.
    d3d.clearAreaRed(0, 1024, 576, 0x80);
    d3d.bgRed_ = 0x110;  // low byte used
    d3d.bgGreen_ = 0x22;
    d3d.bgBlue_ = 0x33;
    // A height of 300 covers rows 0 to 299. Red 0x110 shrinks to 0x10, which gives 0x00102233
    // there, while row 300 keeps 0x00800000.
    d3d.clearToBackgroundHeight(300);
    const auto p = pixels();
    EXPECT_EQ(p[0], 0x00102233u);
    EXPECT_EQ(p[299 * 1024 + 1023], 0x00102233u);
    EXPECT_EQ(p[300 * 1024 + 0], 0x00800000u);
    EXPECT_EQ(p[575 * 1024 + 1023], 0x00800000u);
}

TEST_F(DeviceFixture, VertexModeThreeTurnsFogOnOnlyWithSceneFog) {
    D3DObject& d3d = ready();
    Device& d = *d3d.device();
    bool fog = false;
    // The callback reads the local flag by reference, so changing the flag is enough for the next
    // setVertexMode to see another answer.
    d3d.sceneFogEnabled_ = [&fog] { return fog; };
    d.setRenderState(RS::FogEnable, 0);
    d3d.setVertexMode(kVertexModePoints3D);
    EXPECT_EQ(d.renderState(RS::FogEnable), 0u);
    EXPECT_EQ(d.fvf(), 0x102u);
    fog = true;
    d3d.setVertexMode(kVertexModePoints3D);
    EXPECT_EQ(d.renderState(RS::FogEnable), 1u);
    EXPECT_EQ(d.renderState(RS::RangeFogEnable), 1u);
    EXPECT_EQ(d.renderState(RS::Lighting), 0u);
    EXPECT_EQ(d3d.vertexMode_, kVertexModePoints3D);
}

TEST_F(DeviceFixture, VertexModeFourDisablesTextureTransforms) {
    D3DObject& d3d = ready();
    Device& d = *d3d.device();
    for (uint32_t s = 0; s < 4; ++s) {
        // A nonzero value is planted in four stages, so a stage that the mode switch clears
        // differs from one it does not touch.
        d.setTextureStageState(s, TSS::TextureTransformFlags, 2);
    }
    d3d.setVertexMode(kVertexModeLit3D);
    // The lit mode leaves the planted value alone, so the zeros found afterwards are the work of
    // the unlit mode, which clears stages 0 to 2 and not stage 3.
    EXPECT_EQ(d.textureStageState(0, TSS::TextureTransformFlags), 2u);
    d3d.setVertexMode(kVertexModeUnlit3D);
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(d.textureStageState(s, TSS::TextureTransformFlags), 0u) << s;
    }
    EXPECT_EQ(d.textureStageState(3, TSS::TextureTransformFlags), 2u);
    EXPECT_EQ(d.fvf(), 0x252u);
    EXPECT_EQ(d.renderState(RS::ZEnable), 1u);
    EXPECT_EQ(d.renderState(RS::Lighting), 0u);
    EXPECT_EQ(d.samplerState(2, SAMP::AddressU), value::kAddressWrap);
}

TEST_F(DeviceFixture, DebugTextIsHeightTwentyAndDrawsInItsRectangle) {
    D3DObject& d3d = ready();
    EXPECT_EQ(d3d.drawDebugText(0, 0, "x", 0xFFFFFFFFu), E_FAIL);  // no font yet
    ASSERT_EQ(d3d.createDebugFont(), S_OK);
    ASSERT_NE(d3d.debugFont(), nullptr);
    EXPECT_EQ(d3d.debugFont()->height(), 20);
    EXPECT_TRUE(d3d.debugFont()->bold());
    EXPECT_EQ(d3d.debugTextRect(100, 40, "abc").right, 80);   // 20 × (3 + 1), not offset
    // Each of the two characters counts as 2, so the right edge is 20 × (4 + 1) = 100.
    EXPECT_EQ(d3d.debugTextRect(100, 40, "あい").right, 100);  // two characters of width 2
    EXPECT_EQ(d3d.debugTextRect(100, 40, "abc").bottom, 60);
    d3d.clearArea(1024, 576);
    EXPECT_EQ(d3d.drawDebugTextDefault(100, 40, "HP 100"), 20);
    const auto p = pixels();
    uint32_t lit = 0;
    for (uint32_t y = 0; y < 576; ++y) {
        for (uint32_t x = 0; x < 1024; ++x) {
            if ((p[y * 1024 + x] & 0xFFFFFFu) != 0) {
                ++lit;
                // Six characters of at most 20 pixels give columns 100 to 219, and the height of
                // 20 gives rows 40 to 59.
                EXPECT_TRUE(x >= 100 && x < 100 + 6 * 20 && y >= 40 && y < 60) << x << "," << y;
            }
        }
    }
    // Without this count the loop would also pass on an empty picture.
    EXPECT_GT(lit, 30u);
}

}  // namespace
}  // namespace render_test

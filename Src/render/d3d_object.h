#pragma once
// D3DObject: the one owner of the graphics device in the game program.
//
// It surveys the adapter (identifier, capabilities, usable texture,
// back-buffer and depth formats, display modes), builds the window and
// full-screen mode lists, creates the device, resets it on mode changes and
// focus, and offers the small per-draw operations every draw path uses
// (vertex modes, viewports, clears in virtual-screen coordinates, debug
// text). Its bases carry the rest of the renderer as it is built.
//
// Lifetime: made by start-up right after the main window, destroyed at
// shutdown after the managers that use the device. `d3dDevice` is null until
// `createDevice` succeeds. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/core/shell_services.h"
#include "Src/render/format_d3d.h"
#include "Src/render/render_manager.h"
#include "Src/render/transform_manager.h"
#include "Src/runtime/system_variable_sources.h"
#include "base/hresult.h"
#include "platform/gfx/adapter.h"
#include "platform/gfx/device.h"
#include "platform/gfx/glyph_font.h"
#include "platform/gfx/screenshots.h"

// `DeviceCapability` ids of the capability table.
enum DeviceCapability : int32_t {
    kCapVertexFog = 0,
    kCapBumpEnvMap = 1,
    kCapDxt1 = 2,
    kCapDot3 = 3,
    kCapVertexShader20 = 5,
    kCapPixelShader20 = 6,
    kCapWFog = 7,
    kCapZFog = 8,
    kCapVertexShader30 = 9,
    kCapPixelShader30 = 10,
};

// The fixed-function vertex layouts the draw paths select.
enum VertexMode : int32_t {
    kVertexMode2D = 1,
    kVertexModeLit3D = 2,
    kVertexModePoints3D = 3,
    kVertexModeUnlit3D = 4,
};

// The steps of a device reset that belong to other managers, in the order
// they run. Each manager installs its own when it is built; an empty step
// does nothing.
enum class ResetStep : int32_t {
    EffectMiddlewareLost,
    EffectsLost,
    MeshBuffersRelease,
    ParticleBuffersRelease,
    SpriteParticleBuffersRelease,
    RenderTargetsLost,
    SpriteBuffersRelease,
    CircleBuffersRelease,
    RingBuffersRelease,
    LaserBuffersRelease,
    WaterLost,
    EffectsReset,
    MeshBuffersCreate,
    ParticleBuffersCreate,
    SpriteBuffersCreate,
    CircleBuffersCreate,
    RingBuffersCreate,
    LaserBuffersCreate,
    SpriteParticleBuffersCreate,
    EffectMiddlewareRestore,
    WaterReset,
    FogRestore,
    RenderTargetsReset,
    RestoreTransforms,
    RestoreLights,
    Count
};
const char* resetStepName(ResetStep step);

// The usage of dynamic vertex and index buffers: dynamic and write-only
// while the system information allows hardware vertex buffers (or there is
// none), else software processing.
uint32_t dynamicBufferUsage();
// The usage of managed-pool buffers that meshes keep: software processing
// when the hardware-vertex-buffer setting is off, else none.
uint32_t managedBufferUsage();

class D3DObject : public RenderManager, public TransformManager {
public:
    // `adapter` answers the survey; the machine's adapter in the game.
    explicit D3DObject(platform::gfx::Adapter& adapter = platform::gfx::systemAdapter());
    ~D3DObject() override;
    D3DObject(const D3DObject&) = delete;
    D3DObject& operator=(const D3DObject&) = delete;

    // ---- Survey and device ----
    HRESULT initDirect3D();
    // The survey part of initDirect3D, for an adapter that needs no window.
    HRESULT surveyAdapter();
    HRESULT checkDeviceCaps();
    HRESULT checkTextureFormat(platform::gfx::Format format);
    void checkTextureFormats();
    HRESULT createDevice(bool sixteenBit, bool vsync);
    HRESULT createDeviceForMode();
    HRESULT reset(bool restorePlacements);
    HRESULT toggleWindowed();
    bool hasDevice() const { return device_ != nullptr; }
    platform::gfx::Device* device() const { return device_.get(); }

    // ---- Mode tables and lists ----
    HRESULT enumerateFormats(bool windowMode);
    void sortDisplayModes();
    void getModeName(int32_t index, std::string& out, bool windowMode) const;
    const std::vector<DisplayModeInfo>& windowModes() const { return windowModes_; }
    const std::vector<DisplayModeInfo>& fullScreenModes() const { return fullScreenModes_; }
    // The settings dialog's view of a list: caption and size of each record.
    std::vector<DisplayModeEntry> modeEntries(bool windowMode) const;

    // ---- Render state of the game ----
    // The game initialisation's render-state set-up: ambient colours,
    // lighting and dithering, the lights reset, the start-up camera (eye
    // (0, 10, -10), look-at (0, 0, -1), up (0, 0, 1), perspective) and black
    // linear fog from 30 to 80.
    void setDefaultRenderState();
    // The scene switch's camera, background and lights step.
    void resetSceneCamera();
    // Builds the programs of every draw state in every vertex mode, so no
    // frame stalls on a first use. The states are left as the last preset
    // set them.
    void warmPrograms();
    // Whether the scene fog is on (the hook when installed, else the current
    // fog's switch).
    bool sceneFogEnabled() const;

    // ---- Device states (virtual-screen coordinates) ----
    void setVertexMode(int32_t mode);
    HRESULT setViewportSize(int32_t width, int32_t height);
    HRESULT setFullViewport();
    HRESULT createDebugFont();
    int32_t drawDebugText(int32_t x, int32_t y, const std::string& text, uint32_t colour);
    int32_t drawDebugTextDefault(int32_t x, int32_t y, const std::string& text);
    void clearArea(int32_t w, int32_t h);
    void clearToBackground();
    // The device pixels clearToBackground would clear now: its rectangle
    // scaled to the back buffer and clipped to the current viewport
    // (empty without a device).
    platform::gfx::Rect32 backgroundClearArea() const;
    // The depth alone of the area (0, 0)-(w, h) of the 1024 x 576 screen.
    void clearDepthArea(int32_t w, int32_t h);
    void clearToBackgroundHeight(int32_t h);
    void clearAreaRed(int32_t top, int32_t right, int32_t bottom, int32_t red);
    void clearTargetToBackground();
    void clearTargetArea(int32_t w, int32_t h);
    // The rectangle debug text is drawn in, in device pixels.
    platform::gfx::Rect32 debugTextRect(int32_t x, int32_t y, const std::string& text) const;
    const platform::gfx::GlyphFont* debugFont() const { return debugFont_.get(); }

    // The capability table as "_isd3dsupported" reads it.
    DeviceCapsView& capsView() { return capsView_; }
    int32_t capability(int32_t id) const;
    const std::map<int32_t, int32_t>& textureFormatTable() const { return textureFormats_; }

    // ---- Test hooks ----
    // Steps of a reset that other managers own, by ResetStep.
    std::array<std::function<void()>, static_cast<size_t>(ResetStep::Count)> resetHooks_;
    // Told the name of every reset step as it runs, the device's own calls
    // ("Device::Reset", "DebugFont::OnLostDevice", ...) included.
    std::function<void(const std::string&)> resetTrace_;
    // Replaces the current fog's switch as the scene fog (tests).
    std::function<bool()> sceneFogEnabled_;
    // The face of the debug font (the game font's bytes, shared with the
    // game's text).
    std::function<platform::gfx::FaceBytes()> debugFontFace_;
    // Screenshots of presented frames (from MAROVIN_SCREENSHOTS by default).
    platform::gfx::ScreenshotWriter screenshots_;
    // The number screenshots are chosen by: the frame loop's passes (as
    // MAROVIN_FRAMES counts them) in the game.
    std::function<uint64_t()> frameNumber_;
    // False: the device made for the game draws nothing (MAROVIN_NO_DRAW=1,
    // see Device::setDrawing); the frames' logic runs as when drawn.
    bool drawFrames_ = true;

    // ---- Fields ----
    platform::gfx::DeviceCaps caps_;
    int32_t deviceType_ = 1;
    std::map<int32_t, int32_t> capabilities_;
    std::map<int32_t, int32_t> textureFormats_;
    int32_t windowed_ = 0;
    int32_t depthBufferOn_ = 1;
    int32_t colour16_ = 0;
    int32_t vsync_ = 1;
    int32_t backBufferWidth_ = 1024;
    int32_t backBufferHeight_ = 576;
    int32_t refreshRate_ = 60;
    FormatD3D windowTable_;
    FormatD3D fullScreenTable_;
    float screenWidthF_ = 1024.0f;
    float screenHeightF_ = 576.0f;
    uint32_t behaviourFlags_ = 0x40;
    uint32_t textureMemory_ = 0;
    platform::gfx::Format backBufferFormat_ = platform::gfx::Format::Unknown;
    platform::gfx::Format depthFormat_ = platform::gfx::Format::Unknown;
    int32_t vertexMode_ = kVertexMode2D;
    // Set once the start-up render state is on the device.
    int32_t renderStateReady_ = 0;
    // Cleared by every scene switch.
    int32_t sceneFlag_ = 0;
    // The background is cleared each frame unless "nobgclear" said otherwise.
    int32_t backgroundClear_ = 1;

private:
    class CapsView final : public DeviceCapsView {
    public:
        explicit CapsView(D3DObject& owner) : owner_(owner) {}
        bool isSupported(uint32_t code) override;

    private:
        D3DObject& owner_;
    };

    void logCapability(int32_t id, bool on, const char* yes, const char* no);
    void applyInitialStates(bool afterReset);
    void applyTextureFilters(bool afterReset);
    platform::gfx::PresentParameters presentParameters(const FormatD3D& table,
                                                       const DisplayModeInfo& record) const;
    uint32_t presentationInterval() const;
    bool skipFor16Bit(const FormatD3D& table, const DisplayModeInfo& record) const;
    void runResetStep(ResetStep step);
    void attachDevice(platform::gfx::Device* device);
    void trace(const std::string& name);
    void scaledClear(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t flags,
                     uint32_t colour);
    uint32_t backgroundColour() const;
    int32_t scaleX(int32_t x) const;
    int32_t scaleY(int32_t y) const;

    struct DebugGlyph {
        platform::gfx::GlyphMetrics metrics;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
        bool inAtlas = false;
    };
    const DebugGlyph* debugGlyph(char32_t c);
    void releaseDebugTextTexture();
    platform::gfx::Texture* debugAtlas_ = nullptr;  // managed; glyphs of the debug text
    std::map<char32_t, DebugGlyph> debugGlyphs_;
    uint32_t atlasX_ = 0;
    uint32_t atlasY_ = 0;
    uint32_t atlasRowHeight_ = 0;

    platform::gfx::Adapter& adapter_;
    bool direct3DCreated_ = false;
    std::unique_ptr<platform::gfx::Device> device_;
    std::unique_ptr<platform::gfx::GlyphFont> debugFont_;
    std::vector<DisplayModeInfo> windowModes_;
    std::vector<DisplayModeInfo> fullScreenModes_;
    // A 16-bit colour request found no 16-bit record: the 32-bit rows serve.
    bool colour16FellBack_ = false;
    CapsView capsView_{*this};
};

// The process-wide owner and its device (null until createDevice succeeds).
extern D3DObject* d3dObject;
extern platform::gfx::Device* d3dDevice;

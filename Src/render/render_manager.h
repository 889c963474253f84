#pragma once
// RenderManager: the frame passes and what they draw with: the draw-state
// presets, the bump vector and the two matrices of the bump and environment
// states, the fog and the lights. A base of the one D3DObject.
//
// Draw states: `setDrawState` sends its whole preset on every call (the
// device drops values that do not change); it reads the four bump global
// variables through pre-interned handles and allocates nothing.
//
// Fog and lights: the current fog is what the device shows; a fog change
// runs towards the target fog by the per-frame steps. Light 0 is the
// directional light (its colour can change over frames), light 1 the point
// light. The timed changes of this class count a frame count of 0 as 1 and
// do not correct a negative one: such a change never lands.
//
// The device is the owner's (null while there is none: values are then
// only stored). Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "base/hresult.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gfx_math.h"

// One linear fog: what was set, its colour as a word and as channels.
class FogInfo {
public:
    virtual ~FogInfo() = default;

    // Stores colour, range and channels, switches the fog on and sends it
    // (enable, colour, vertex and table mode linear, start, end, range fog).
    // Always 0.
    int32_t set(uint32_t colour, float start, float end);
    // Colour = opaque with the truncated red, green and blue channels; sends
    // it with start and end.
    void applyColor();
    // After a device reset: colour, modes, start and end again (not the
    // switches); E_FAIL when no fog was ever set.
    HRESULT restore();

    int32_t set_ = 0;
    int32_t enabled_ = 0;
    float start_ = 0.0f;
    float end_ = 1000.0f;
    uint32_t colour_ = 0;
    float alpha_ = 0.0f;
    float red_ = 0.0f;
    float green_ = 0.0f;
    float blue_ = 0.0f;
    // Where the fog is sent; null for the target and step records.
    platform::gfx::Device* device_ = nullptr;
};

class RenderTarget;
class RenderSprite;

// One step of a drawn frame, told to the frame trace (tests).
struct FrameEvent {
    enum Kind : int32_t {
        kTarget,      // `index` made current
        kClear,       // `rect` (device pixels), `flags`, `colour`
        kQuad,        // `sprite` drawn on the screen with `texture`
        kQuad3D,      // `sprite` drawn inside a shader pass
        kEffectPass,  // pass `index` of the effect `name` begins
        kSkipped,     // a pass that found no effect, target or sprite: `name`
        kText,        // debug text `name` at (rect.left, rect.top), virtual screen, in `colour`
    };
    Kind kind = kTarget;
    int32_t index = 0;
    const RenderSprite* sprite = nullptr;
    const void* texture = nullptr;  // the Texture sampled (identity only)
    const char* name = nullptr;
    platform::gfx::Rect32 rect;
    uint32_t flags = 0;
    uint32_t colour = 0;
};

class RenderManager {
public:
    using Vector3 = platform::gfx::Vector3;
    using Matrix = platform::gfx::Matrix;

    RenderManager();
    virtual ~RenderManager();

    // Draws one frame; E_FAIL without the D3DObject or its device, else 0
    // (also when the scene could not begin: the frame is dropped).
    HRESULT render();
    // In order: "Present" profiled; the frame wait unless "dontwaitframe";
    // a sleep of "waitframe" ms when above 0; the device's present (and the
    // screenshot of that frame when asked for) unless the replay skips this
    // frame; FrameCounter::tick.
    HRESULT present();
    // The part of a frame that keeps render state moving without drawing.
    void updateWithoutDraw();
    // The debug overlay on the back buffer: with a player and the
    // debug-display setting on, the debug screen's watch list, then (unless
    // its hide flag is set) the position, counts, profiler averages and
    // texture memory in two columns. Called by render() after "Render"
    // ends, so its cost is not in that section.
    void drawDebugInfo();

    // ---- Render targets and render sprites ----
    // Kind 1: the back buffer itself (its size and the device's formats);
    // returns the result of making it current. Other kinds: an off-screen
    // target (stored kind 2 for 2, else 0); on failure nothing stays at the
    // index. An existing target at the index is deleted first.
    HRESULT createRenderTarget(int32_t index, int32_t width, int32_t height, int32_t kind,
                               platform::gfx::Format colourFormat,
                               platform::gfx::Format depthFormat, int32_t depthWanted);
    // Null when absent; a lookup never adds an entry.
    RenderTarget* getRenderTarget(int32_t index) const;
    RenderSprite* getRenderSprite(int32_t index) const;
    // Loads the screen blurs and has the driver build their shaders, as
    // the frame draws them (warmBlurs), where blurs are on and their targets
    // exist; the current target stays current.
    void warmBlurs();
    // The same once the next picture is presented (at the end of present),
    // so that the picture does not wait for it.
    void warmBlursAfterPresent() { blursWarmAfterPresent_ = true; }
    // Records the index and makes the target current; E_FAIL when absent.
    HRESULT setRenderTarget(int32_t index);
    HRESULT setRenderTargetEnabled(int32_t index, int32_t on);
    // Start-up only: an entry already at the index stays.
    int32_t createRenderSprite(int32_t index, float scaleX, float scaleY);
    // Around a device reset: every target gives back its device objects and
    // every render sprite its texture; then every target is set up again.
    void onLostDevice();
    void onResetDevice();
    // Deletes every target and render sprite (before the device goes).
    void releaseRenderTargets();
    const std::map<int32_t, std::unique_ptr<RenderTarget>>& renderTargets() const {
        return renderTargets_;
    }

    // Test hook: every step of a drawn frame (empty in the game).
    std::function<void(const FrameEvent&)> frameTrace_;
    void traceDraw(FrameEvent::Kind kind, const RenderSprite* sprite);
    void traceEvent(const FrameEvent& event) const {
        if (frameTrace_) {
            frameTrace_(event);
        }
    }

    // Index of the current render target; id of the texture last bound to
    // stage 0 by a draw path (full-screen quads record 0).
    int32_t currentRenderTarget_ = 0;
    int32_t currentTexture_ = 0;

    // ---- Draw states ----
    // Stores `state` and sends its preset; E_FAIL (nothing stored) without a
    // device.
    HRESULT setDrawState(int32_t state);
    void setTextureMatrix(const Matrix& matrix) { textureMatrix_ = matrix; }
    // truncate(x × 127 + 128) × 65536 + ... for y and z, summed unmasked.
    static uint32_t packNormalColor(const Vector3& v);
    void changeBumpVector(const Vector3& v, int32_t frames);
    void updateBumpVector();

    // ---- Fog ----
    int32_t changeFog(uint32_t colour, float start, float end, int32_t frames);
    void updateFog();
    // With a fog set: enabled = on, sent with range fog; returns on. Without
    // one: 0, nothing changes.
    int32_t setFogEnabled(int32_t on);

    // ---- Lights (colour channels 0..255) ----
    int32_t setDirectionalLight(float a, float r, float g, float b, float dx, float dy, float dz);
    int32_t setDirectionalLightDirection(float x, float y, float z);
    int32_t changeDirectionalLight(float a, float r, float g, float b, float dx, float dy,
                                   float dz, int32_t frames);
    int32_t setPointLight(float a, float r, float g, float b, float x, float y, float z,
                          float range);
    int32_t setPointLightPos(float x, float y, float z, float att0, float att1, float att2,
                             float range);
    int32_t setPointLightColor(float r, float g, float b);
    // Sends a copy of the point light shifted by dx along x (when it is on).
    void applyPointLightShift(float dx);
    int32_t setAmbientLight(float a, float r, float g, float b, int32_t second);
    int32_t changeAmbientLight(int32_t frames, float a, float r, float g, float b,
                               int32_t second);
    void updateLightColor();
    void updateAmbient();
    void updateAmbient2();
    // Stops the fog, light-colour and ambient changes (not the bump vector).
    void stopChanges();
    void resetLights();
    void restoreLights();

    // Background clear colour (low byte of each used).
    int32_t bgRed_ = 0;
    int32_t bgGreen_ = 0;
    int32_t bgBlue_ = 0;
    // When set the frame pipeline redraws every frame.
    int32_t redrawNeeded_ = 0;

    // ---- Draw-state fields ----
    int32_t drawState_ = 0;
    Vector3 bumpVector_{1.0f, 1.0f, 1.0f};
    Vector3 bumpTarget_;
    Vector3 bumpStep_;
    int32_t bumpFrames_ = 0;
    int32_t bumpChanging_ = 0;
    // Both start as identity, so a bump or environment state drawn before
    // their first writer leaves the coordinates unchanged.
    Matrix bumpEnvMatrix_;
    Matrix textureMatrix_;

    // ---- Fog and light fields ----
    FogInfo fog_;
    FogInfo fogTarget_;
    FogInfo fogStep_;
    platform::gfx::Light pointLight_;
    platform::gfx::Light dirLight_;
    platform::gfx::Light dirLightTarget_;
    platform::gfx::Light dirLightStep_;
    // The direction last given to setDirectionalLight, unnormalised; points
    // straight down until then.
    Vector3 lightDirection_{0.0f, -1.0f, 0.0f};
    // a, r, g, b on 0..255.
    std::array<float, 4> ambient_{0.0f, 255.0f, 255.0f, 255.0f};
    std::array<float, 4> ambient2_{0.0f, 255.0f, 255.0f, 255.0f};
    std::array<std::array<float, 4>, 2> ambientTarget_{};
    std::array<std::array<float, 4>, 2> ambientStep_{};
    enum Change : uint32_t { kLightColor, kAmbient, kAmbient2, kFog, kChanges };
    std::array<int32_t, kChanges> framesLeft_{};
    std::array<int32_t, kChanges> changing_{};
    int32_t dirLightOn_ = 0;
    int32_t pointLightOn_ = 0;
    // The fog the scene wants ("enablefog" / "disablefog"); the mesh passes
    // apply it before they draw.
    int32_t fogSwitch_ = 0;

protected:
    // The device states go to, and the world transform state 10 reads;
    // both set by the owner.
    void attachRenderDevice(platform::gfx::Device* device);
    platform::gfx::Device* renderDevice_ = nullptr;
    const Matrix* worldMatrix_ = nullptr;

private:
    // Set by warmBlursAfterPresent; cleared when present warms the blurs.
    bool blursWarmAfterPresent_ = false;
    // The blur variables of one frame.
    struct BlurSettings {
        float x = 0, y = 0, power = 0;
        float pressureX = 0, pressureY = 0, pressurePower = 0;
        int32_t half = 0;
        int32_t posX = 0, posY = 0;
    };
    BlurSettings readBlurSettings() const;
    // The rows from the top that each blur draws, and the rows of target 2
    // that the blurs and the composition read.
    struct BlurRows {
        int32_t explode = 1024;
        int32_t pressure = 1024;
        int32_t source = 1024;
    };
    BlurRows blurRows(const BlurSettings& blur, bool blurs) const;
    // The explosion and pressure blurs from `current` into the other of 2
    // and 3 (which becomes current); `passes` counts the blur slots.
    void runBlurs(const BlurSettings& blur, const BlurRows& rows, int32_t& current,
                  int32_t& passes, bool clearDepth);
    // The last written target onto the back buffer, scaled to the window or
    // the screen.
    void compose(const BlurSettings& blur, int32_t current, int32_t passes);
    // Whether the composition copies `current` as it is over the whole
    // back buffer (windowed, unshifted, texel to pixel).
    bool composedByCopy(const BlurSettings& blur, int32_t current) const;
    void renderMeshes();
    void renderSprites();

    std::map<int32_t, std::unique_ptr<RenderTarget>> renderTargets_;
    std::map<int32_t, std::unique_ptr<RenderSprite>> renderSprites_;

    void sendLight(uint32_t index, const platform::gfx::Light& light);
    void enableLight(uint32_t index, bool on);
    void sendAmbient();
    // Sends light 1 as it stands, enables it and marks it on; 0.
    int32_t switchPointLightOn();
};

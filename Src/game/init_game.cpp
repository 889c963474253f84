/*
 * Brings the game up in one fixed sequence by calling the hooks in gameInitHooks, the one table
 * that all these functions share. initGame drives it: pools, device, input and sound, managers,
 * render state, font, render targets. Only a device or font failure ends the sequence with an
 * error; a failed database open is logged, and a failed render target turns blur off while
 * start-up goes on. Hooks must be installed before initGame runs, since an empty one is skipped
 * and not called later.
 */
#include "Src/game/init_game.h"

#include "Src/game/hook_call.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

namespace {

// Indexed by ManagerStep, so the entries must stay in enum order. The array length comes from
// Count: a name too many does not compile, but one too few leaves an empty name at the end.
constexpr std::array<std::string_view, static_cast<size_t>(ManagerStep::Count)> kManagerNames = {
    "TextureManager",
    "SpriteManagerManager",
    "SpriteCircleManagerManager",
    "SpriteRingManagerManager",
    "FrameCounter",
    "BulletObjectManager",
    "MeshManager",
    "ParticleManager",
    "EffectManager",
    "SpriteParticleManager",
    "DebugScreen",
    "LaserSpriteManagerManager",
    "DBManager",
    "ClickableManager",
    "RPGCharacterInfoManager",
    "RPGGameInfo",
    "MagicManager",
    "KeyConfigManager",
    "RPGSaveManager",
    "SharedDataManager",
    "WaterManager",
    "BMManager",
};

// The failure line of this source at the line of the failing call, then the
// result's symbolic name.
#define VELLIS_INIT_FAILED(hr) VELLIS_LOG_FAILED(hr)

// size is passed on as the width, so {21, 1024, 512} makes target 21 1024 wide and 512 high.
struct BlurTarget {
    int32_t id;
    int32_t size;
    int32_t height;
};

constexpr BlurTarget kBlurTargets[] = {
    {2, 1024, 1024}, {3, 1024, 1024}, {6, 1024, 1024}, {20, 1024, 1024}, {21, 1024, 512}};
// Target 4 stands first because createHdrRenderTargets takes its existence as the sign that this
// set was already made.
constexpr BlurTarget kHdrTargets[] = {{4, 1024, 1024}, {5, 512, 512}, {7, 1024, 1024},
                                      {8, 256, 256},   {9, 256, 256}, {10, 128, 128},
                                      {11, 128, 128},  {12, 64, 64},  {13, 64, 64},
                                      {14, 32, 32},    {15, 32, 32},  {17, 1024, 1024}};

struct RenderSpriteSize {
    int32_t id;
    float width;
    float height;
};
constexpr RenderSpriteSize kRenderSprites[] = {{1, 1024, 1024}, {2, 1024, 1024}, {3, 512, 512},
                                               {4, 256, 256},   {5, 128, 128},   {6, 64, 64},
                                               {7, 32, 32},     {8, 1024, 576}};

}  // namespace

// The step must be below Count; the index is not checked.
std::string_view managerStepName(ManagerStep step) {
    return kManagerNames[static_cast<size_t>(step)];
}

GameInitHooks& gameInitHooks() {
    static GameInitHooks hooks;
    return hooks;
}

HRESULT initDevice(int32_t colour16, int32_t verticalSync) {
    GameInitHooks& h = gameInitHooks();
    // Without a creation hook the step counts as successful, and finishDevice is still called if
    // it is set.
    const HRESULT hr = h.createDevice ? h.createDevice(colour16, verticalSync) : S_OK;
    if (FAILED(hr)) {
        writeDebugLine("Direct3D の初期化に失敗しました");
        // Only D3DERR_OUTOFVIDEOMEMORY selects the memory text; every other failure code gets the
        // DirectX 9 text.
        const std::string text =
            hr == D3DERR_OUTOFVIDEOMEMORY
                ? "Direct3D の初期化に失敗しました。\r\nビデオメモリが不足しています。"
                : "Direct3D の初期化に失敗しました。\r\nビデオカードが DirectX9 "
                  "に対応していない可能性があります。";
        callIf(h.showMessage, std::string("Direct3D 初期化エラー"), text);
        return hr;
    }
    callIf(h.finishDevice);
    return hr;
}

HRESULT createManagers() {
    GameInitHooks& h = gameInitHooks();
    // Array order is ManagerStep order, so a hook can use the managers of earlier steps but not of
    // later ones. The calls after the loop come when every installed manager hook has run.
    for (const auto& create : h.managers) {
        callIf(create);
    }
    callIf(h.initParticles);
    // A failed open is only logged, and the shared data and script registration below still run.
    if (h.openDatabase && !h.openDatabase()) {
        writeDebugLine("DBManager: the in-memory database could not be opened");
    }
    callIf(h.mapSharedData);
    callIf(h.registerScriptFunctions);
    callIf(h.registerScriptClasses);
    return S_OK;
}

HRESULT registerGameFont() {
    GameInitHooks& h = gameInitHooks();
    if (!h.readFont) {
        return S_OK;  // no glyph renderer yet: nothing to register the font with
    }
    const std::shared_ptr<const std::vector<uint8_t>> bytes = h.readFont();
    // A reader that is installed but brings no bytes is an error, unlike a reader that is not
    // installed; initGame passes this failure on.
    if (bytes == nullptr || bytes->empty()) {
        return E_FAIL;
    }
    callIf(h.registerFont, bytes);
    return S_OK;
}

HRESULT createBlurTarget(int32_t id, int32_t width, int32_t height) {
    GameInitHooks& h = gameInitHooks();
    const HRESULT hr =
        h.createRenderTarget ? h.createRenderTarget(id, width, height, kTargetTexture) : S_OK;
    // The hook's own code is replaced by E_FAIL, blur is switched off in the settings, and
    // prepareBlurTarget is not called for this id.
    if (FAILED(hr)) {
        writeDebugLine("ブラー用レンダリングターゲットを無効にします");
        if (systemInfo != nullptr) {
            systemInfo->blurEnabled_ = 0;
        }
        return E_FAIL;
    }
    callIf(h.prepareBlurTarget, id);
    return S_OK;
}

// Stops at the first target that fails. If target 6 fails, 2 and 3 stay created, 20 and 21 are not
// tried, and no render sprites are made.
HRESULT createBlurTargets() {
    for (const BlurTarget& target : kBlurTargets) {
        const HRESULT hr = createBlurTarget(target.id, target.size, target.height);
        if (FAILED(hr)) {
            VELLIS_INIT_FAILED(hr);
            return hr;
        }
    }
    for (const RenderSpriteSize& sprite : kRenderSprites) {
        callIf(gameInitHooks().createRenderSprite, sprite.id, sprite.width, sprite.height);
    }
    return S_OK;
}

HRESULT createHdrRenderTargets() {
    GameInitHooks& h = gameInitHooks();
    // Makes a repeated call harmless: with target 4 present, nothing is created again.
    if (h.renderTargetExists && h.renderTargetExists(4)) {
        return S_OK;
    }
    for (const BlurTarget& target : kHdrTargets) {
        const HRESULT hr = createBlurTarget(target.id, target.size, target.height);
        if (FAILED(hr)) {
            VELLIS_INIT_FAILED(hr);
            return hr;
        }
    }
    return S_OK;
}

HRESULT initGame(int32_t colour16, int32_t verticalSync) {
    GameInitHooks& h = gameInitHooks();
    // 1. The pools, in their fixed order.
    for (const auto& prefill : h.pools) {
        callIf(prefill);
    }
    // 2.
    HRESULT hr = initDevice(colour16, verticalSync);
    // Leaves before input, sound and managers are created, so at this point only the pool hooks
    // and the device step have run.
    if (FAILED(hr)) {
        VELLIS_INIT_FAILED(hr);
        return hr;
    }
    // 3. Input and replays (the input result is not passed on).
    callIf(h.createInput);
    callIf(h.createReplay);
    // 4. Sound: music, effects, voice.
    callIf(h.createSound);
    // The volumes go in after createSound. Without system information each category gets -500,
    // which is -5 dB in the hook's hundredths of a decibel.
    if (h.setCategoryDb) {
        const int32_t bgm = systemInfo != nullptr ? systemInfo->bgmVolume_ : -500;
        const int32_t se = systemInfo != nullptr ? systemInfo->seVolume_ : -500;
        const int32_t voice = systemInfo != nullptr ? systemInfo->voiceVolume_ : -500;
        h.setCategoryDb(1, bgm);
        h.setCategoryDb(0, se);
        h.setCategoryDb(2, voice);
    }
    // 5.
    createManagers();
    // 6.
    callIf(h.setDefaultRenderState);
    // 7.
    hr = registerGameFont();
    // The device and managers already exist here, so a caller that sees this error still has them
    // to release.
    if (FAILED(hr)) {
        VELLIS_INIT_FAILED(hr);
        return hr;
    }
    // 8.-10. Results ignored: a missing target switches blur off.
    if (h.createRenderTarget) {
        (void)h.createRenderTarget(0, h.backBufferWidth, h.backBufferHeight, kTargetBackBuffer);
    }
    (void)createBlurTargets();
    // The HDR set is made only when backgrounds are drawn and quality is 3; without system
    // information it is left out.
    if (systemInfo != nullptr && systemInfo->drawBg_ != 0 && systemInfo->quality_ == 3) {
        (void)createHdrRenderTargets();
    }
    return S_OK;
}

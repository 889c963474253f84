#pragma once
// The game initialisation: runs once after the main window exists and the
// settings dialog has closed. It prefills the object pools, creates the
// device, the input and replay managers and the sound manager, then every
// other manager in a fixed order, opens the in-memory database, registers
// the script interface, sets up the render state and camera, registers the
// game font and creates the render targets that the 3D quality needs.
//
// Its order is the order in which the managers exist for everything after
// it. Each subsystem joins through GameInitHooks: a step whose hook is empty
// is a manager that does not exist yet, and the order of the others is kept.
// Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hresult.h"

// The pools, in prefill order.
enum class PoolStep {
    Sprite,
    SpriteCircle,
    SpriteRing,
    BMLRuntime,
    BulletObject,
    DSoundObject,
    SelectableObject,
    BulletMLNode,
    LaserObject,
    LaserSprite,
    LaserSpriteEntry,
    Mesh,
    Count
};

// The managers createManagers makes, in table order.
enum class ManagerStep {
    TextureManager,
    SpriteManagerManager,
    SpriteCircleManagerManager,
    SpriteRingManagerManager,
    FrameCounter,
    BulletObjectManager,
    MeshManager,
    ParticleManager,
    EffectManager,
    SpriteParticleManager,
    DebugScreen,
    LaserSpriteManagerManager,
    DBManager,
    ClickableManager,
    RPGCharacterInfoManager,
    RPGGameInfo,
    MagicManager,
    KeyConfigManager,
    RPGSaveManager,
    SharedDataManager,
    WaterManager,
    BMManager,
    Count
};

std::string_view managerStepName(ManagerStep step);

// Render target kinds.
inline constexpr int32_t kTargetBackBuffer = 1;
inline constexpr int32_t kTargetTexture = 0;

struct GameInitHooks {
    std::array<std::function<void()>, static_cast<size_t>(PoolStep::Count)> pools;
    std::array<std::function<void()>, static_cast<size_t>(ManagerStep::Count)> managers;

    // Device: creation, the failure box (title, text), then the virtual
    // screen size and the debug font once it exists.
    std::function<HRESULT(int32_t colour16, int32_t verticalSync)> createDevice;
    std::function<void(const std::string& title, const std::string& text)> showMessage;
    std::function<void()> finishDevice;
    // Input and replays; sound (the category volumes in hundredths of dB).
    std::function<void()> createInput, createReplay, createSound;
    std::function<void(int32_t category, int32_t db)> setCategoryDb;
    // After the managers.
    std::function<void()> initParticles;
    // Opens ":memory:" read-write-create; false when the open reported an
    // error (the handle is then closed and null).
    std::function<bool()> openDatabase;
    std::function<void()> mapSharedData;
    std::function<void()> registerScriptFunctions, registerScriptClasses;
    // Render state and camera, in the order the initialisation calls them.
    std::function<void()> setDefaultRenderState;
    // The font entry's bytes (null or empty when none came back) and their
    // registration; the bytes are shared with the debug font.
    std::function<std::shared_ptr<const std::vector<uint8_t>>()> readFont;
    std::function<void(const std::shared_ptr<const std::vector<uint8_t>>& bytes)> registerFont;
    // Render targets: creation by index (kind 1 the back buffer), existence,
    // the blur-use set-up of a created target, render sprites.
    std::function<HRESULT(int32_t id, int32_t width, int32_t height, int32_t kind)>
        createRenderTarget;
    std::function<bool(int32_t id)> renderTargetExists;
    std::function<void(int32_t id)> prepareBlurTarget;
    std::function<void(int32_t id, float width, float height)> createRenderSprite;
    // The back-buffer size.
    int32_t backBufferWidth = 1024;
    int32_t backBufferHeight = 576;
};

// The installed hooks (empty until the game installs its own).
GameInitHooks& gameInitHooks();

// Negative when initialisation failed (device or font); the caller then
// releases everything and ends.
HRESULT initGame(int32_t colour16, int32_t verticalSync);

HRESULT initDevice(int32_t colour16, int32_t verticalSync);
HRESULT createManagers();
HRESULT registerGameFont();
HRESULT createBlurTarget(int32_t id, int32_t width, int32_t height);
HRESULT createBlurTargets();
HRESULT createHdrRenderTargets();

// The font the game registers: entry "umeplus-gothic.ttf" of pack "texture".
inline constexpr const char* kGameFontEntry = "umeplus-gothic.ttf";

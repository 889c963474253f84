// D3DObject: adapter survey, device creation, reset and the window-mode
// switch. The mode lists are built in d3d_object_modes.cpp, the per-draw
// states, clears and debug text in d3d_object_states.cpp.

#include "Src/render/d3d_object.h"

#include <algorithm>
#include <string>

#include "Src/core/frame_counter.h"
#include "Src/core/frame_step.h"
#include "Src/render/effect.h"
#include "Src/render/texture.h"
#include "Src/runtime/game_info.h"
#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/ui/cursor.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_pump.h"
#include "platform/ui/window.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

using namespace platform::gfx;

// May be null: present() tests it before touching the device, so frames without an object still
// pace and tick.
D3DObject* d3dObject = nullptr;
// Borrowed alias of the device that D3DObject owns through device_. createDeviceForMode() points
// it at the new device, and the destructor clears it, so it must not be deleted through this
// pointer.
Device* d3dDevice = nullptr;

namespace {

// Direct3D 9 creation flags. behaviourFlags_ chooses between the two vertex-processing bits, and
// createDeviceForMode() adds kFpuPreserve to whichever is chosen. With software processing the
// device gets 0x20 | 0x02 = 0x22.
constexpr uint32_t kHardwareVertexProcessing = 0x40;
constexpr uint32_t kSoftwareVertexProcessing = 0x20;
constexpr uint32_t kFpuPreserve = 0x02;

void logLine(const std::string& text) { writeDebugLine(text); }

// Indexed by the numeric value of ResetStep, so an entry has to sit at the position of its
// enumerator. These texts go to the reset trace and do not select what is run.
const char* const kResetStepNames[] = {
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
    "WaterManager::onLostDevice",
    "EffectManager::onResetDevice",
    "MeshManager::createBuffers",
    "ParticleManager::createBuffers",
    "SpriteManagerManager::createBuffers",
    "SpriteCircleManagerManager::createBuffers",
    "SpriteRingManagerManager::createBuffers",
    "LaserSpriteManagerManager::createBuffers",
    "SpriteParticleManager::createBuffers",
    "BMManager::onResetDevice",
    "WaterManager::onResetDevice",
    "FogInfo::restore",
    "RenderManager::onResetDevice",
    "TransformManager::restoreTransforms",
    "RenderManager::restoreLights",
};
// Catches a step added without a name, or the reverse. It compares the counts alone, so two
// swapped entries would still compile.
static_assert(std::size(kResetStepNames) == static_cast<size_t>(ResetStep::Count));

bool is32Bit(Format f) { return f == Format::A8R8G8B8 || f == Format::X8R8G8B8; }

}  // namespace

// Without systemInfo, vertex buffers count as enabled. checkDeviceCaps() can set useVertexBuffers_
// to 0, and from then on this returns the software-processing usage, so buffers should be created
// after the adapter survey.
uint32_t dynamicBufferUsage() {
    return systemInfo == nullptr || systemInfo->useVertexBuffers_ != 0
               ? usage::kDynamic | usage::kWriteOnly
               : usage::kSoftwareProcessing;
}

// Makes the same choice as dynamicBufferUsage(), but the hardware case needs no usage bits at all
// and gives 0.
uint32_t managedBufferUsage() {
    return systemInfo == nullptr || systemInfo->useVertexBuffers_ != 0
               ? 0
               : usage::kSoftwareProcessing;
}

// There is no range check: the argument must be a real step, not ResetStep::Count.
const char* resetStepName(ResetStep step) {
    return kResetStepNames[static_cast<size_t>(step)];
}

// ---- RenderManager ----

HRESULT RenderManager::present() {
    FrameCounter* clock = frameCounter;
    if (clock != nullptr) {
        clock->profileBegin("Present");
    }
    // The wait lies inside the "Present" profile section, so the time measured there includes the
    // frame pacing and the extra sleep below. A nonzero dontWaitFrame_ turns off this wait but not
    // the sleep.
    if (clock != nullptr && (systemInfo == nullptr || systemInfo->dontWaitFrame_ == 0)) {
        clock->waitFrame(pacingFromSystemInfo());
    }
    // An additional fixed delay in milliseconds, on top of the paced wait. Zero and negative
    // values add nothing, and the test also keeps a negative value from becoming a huge unsigned
    // sleep.
    if (systemInfo != nullptr && systemInfo->waitFrame_ > 0) {
        platform::os::sleepMs(static_cast<uint32_t>(systemInfo->waitFrame_));
    }
    HRESULT hr = S_OK;
    // A replay-skipped frame is not shown and takes no screenshots, yet the tick and the texture
    // clean-up after this block still run for it.
    if ((clock == nullptr || !clock->isReplaySkipFrame()) && d3dObject != nullptr &&
        d3dObject->hasDevice()) {
        Device& device = *d3dObject->device();
        // Screenshots are matched against this number. Without a frameNumber_ callback it is the
        // number of the present about to happen: with 0 presents so far, this frame is 1.
        const uint64_t frame = d3dObject->frameNumber_ ? d3dObject->frameNumber_()
                                                       : device.presentCount() + 1;
        // The back buffer is read before the present, because in Direct3D its contents need not
        // survive one.
        for (const uint64_t due : d3dObject->screenshots_.takeDue(frame)) {
            std::vector<uint32_t> pixels;
            // Preset for the case where the read fails: the || then skips write(), which would
            // otherwise supply its own text. A failed screenshot is logged and does not stop the
            // present.
            std::string error = "the back buffer could not be read";
            if (FAILED(device.readBackBuffer(pixels)) ||
                !d3dObject->screenshots_.write(due, device.presentParameters().backBufferWidth,
                                               device.presentParameters().backBufferHeight, pixels,
                                               error)) {
                writeDebugLine("screenshot " + d3dObject->screenshots_.pathOf(due) +
                               " not written: " + error);
            }
        }
        hr = device.present();
    }
    if (clock != nullptr) {
        clock->profileEnd("Present");
        clock->tick();
    }
    // Textures vanished during the frame leave the cache now.
    if (textureManager != nullptr) {
        textureManager->removeVanished();
        textureManager->flushRemovals();
    }
    if (blursWarmAfterPresent_) {
        // Cleared before the call, so the warm-up runs once per request and a request raised
        // during warmBlurs() would be kept for the next present.
        blursWarmAfterPresent_ = false;
        warmBlurs();
    }
    return hr;
}

// ---- D3DObject ----

D3DObject::D3DObject(Adapter& adapter) : adapter_(adapter) {
    // By default frames are counted in idle passes of the message pump, not in presents, so
    // skipped frames can still advance the number. The callback can be replaced.
    frameNumber_ = [] { return uint64_t{platform::ui::idlePassCount()}; };
    // Has to come before the MAROVIN_NO_DRAW check, which asks whether screenshots are enabled.
    const std::string problem = screenshots_.configureFromEnvironment();
    if (!problem.empty()) {
        writeDebugLine(problem);
    }
    // Whole-program tests that look at no picture skip the rasteriser's work;
    // asked screenshots need every frame drawn (a target may keep what an
    // earlier frame drew), so they win.
    if (platform::os::environmentValue("MAROVIN_NO_DRAW") == "1") {
        if (screenshots_.enabled()) {
            writeDebugLine("MAROVIN_NO_DRAW ignored: MAROVIN_SCREENSHOTS needs drawn frames");
        } else {
            // Takes effect later: createDeviceForMode() hands this flag to each device it creates
            // through setDrawing().
            drawFrames_ = false;
        }
    }
}

// Passes the device to the base parts that keep their own pointer to it. Called with a new device
// after creation and with null before destruction, so that none of them holds a stale pointer.
void D3DObject::attachDevice(Device* device) {
    attachRenderDevice(device);
    transformDevice_ = device;
    worldMatrix_ = &world_;
}

D3DObject::~D3DObject() {
    // The targets hold device surfaces: they go before the device.
    releaseRenderTargets();
    attachDevice(nullptr);
    debugFont_.reset();
    // The global is cleared only if it still refers to this object's device, so destroying one
    // object does not cut off a device that another has since installed.
    if (device_ != nullptr && d3dDevice == device_.get()) {
        d3dDevice = nullptr;
    }
    // The debug text texture belongs to the device as well, so it is released before device_ is
    // destroyed on the next line.
    releaseDebugTextTexture();
    device_.reset();
}

bool D3DObject::CapsView::isSupported(uint32_t code) {
    // The subscript inserts a 0 entry for an unknown code, so a query can grow the map.
    // capability() gives the same answer for a missing id through find(), which lets it be const.
    return owner_.capabilities_[static_cast<int32_t>(code)] != 0;
}

int32_t D3DObject::capability(int32_t id) const {
    const auto it = capabilities_.find(id);
    return it == capabilities_.end() ? 0 : it->second;
}

// Stops with a message box and E_FAIL if the video system or the main window is not there;
// otherwise the result is that of the adapter survey.
HRESULT D3DObject::initDirect3D() {
    direct3DCreated_ = platform::ui::initVideo() && platform::ui::mainWindowExists();
    if (!direct3DCreated_) {
        platform::ui::showMessageBox(
            "Direct3D オブジェクトの作成に失敗しました\r\nDirectX9 "
            "がインストールされていない可能性があります",
            "Direct3D 初期化エラー", platform::ui::MessageBoxButtons::Ok);
        logLine("Direct3D オブジェクトの作成に失敗しました");
        logLine("DirectX9 がインストールされていない可能性があります");
        return E_FAIL;
    }
    return surveyAdapter();
}

// Reads the capabilities first, then builds the windowed and the full-screen mode lists. It sets
// direct3DCreated_ itself, because checkDeviceCaps() and createDevice() refuse to work without it,
// so it can also be called without initDirect3D().
HRESULT D3DObject::surveyAdapter() {
    direct3DCreated_ = true;
    if (FAILED(checkDeviceCaps())) {
        return E_FAIL;
    }
    windowed_ = 1;
    if (FAILED(enumerateFormats(true))) {
        return E_FAIL;
    }
    // No windowed mode passed the table's filters, so format row 1 is enabled, the 60 Hz
    // restriction is lifted and the list is built a second time. A list that is still empty is not
    // an error here; creation fails later instead.
    if (windowModes_.empty()) {
        windowTable_.formatEnabled_[1] = 1;
        windowTable_.only60Hz_ = 0;
        if (FAILED(enumerateFormats(true))) {
            return E_FAIL;
        }
    }
    windowed_ = 0;
    if (FAILED(enumerateFormats(false))) {
        return E_FAIL;
    }
    if (fullScreenModes_.empty()) {
        refreshRate_ = 0;
        fullScreenTable_.formatEnabled_[1] = 1;
        fullScreenTable_.only60Hz_ = 0;
        if (FAILED(enumerateFormats(false))) {
            return E_FAIL;
        }
    }
    // A client height of exactly 1 is replaced, together with the width, by the size of the first
    // full-screen mode. sizeIndex indexes the table's width and height arrays in parallel, so both
    // values come from the same row.
    if (systemInfo != nullptr && systemInfo->clientHeight_ == 1 && !fullScreenModes_.empty()) {
        const auto size = static_cast<size_t>(fullScreenModes_.front().sizeIndex);
        systemInfo->setClientWidth(fullScreenTable_.fullScreenWidths_[size]);
        systemInfo->setClientHeight(fullScreenTable_.fullScreenHeights_[size]);
    }
    return S_OK;
}

// Records the answer and logs it in one step, so the log and the capability map agree. Callers
// pass an empty string for the branch they cannot reach.
void D3DObject::logCapability(int32_t id, bool on, const char* yes, const char* no) {
    capabilities_[id] = on ? 1 : 0;
    logLine(on ? yes : no);
}

// Fills caps_, the capability map and the texture format map, and may force software vertex
// processing. Device creation and the filter setup read these results, so it must run before them.
// A failed adapter query ends it early with that query's error.
HRESULT D3DObject::checkDeviceCaps() {
    if (!direct3DCreated_) {
        return E_FAIL;
    }
    logLine("");
    logLine(std::string(kBanner79));
    logLine("グラフィックボードの能力を調査中");
    logLine("");
    AdapterIdentifier ident;
    HRESULT hr = adapter_.identifier(ident);
    if (FAILED(hr)) {
        logLine("D3DObject::checkDeviceCaps() GetAdapterIdentifier()");
        writeDebugHResult(hr);
        return hr;
    }
    logLine("Description       " + ident.description);
    logLine("Driver            " + ident.driver);
    logLine("DeviceName        " + ident.deviceName);
    // The 64-bit version is logged as two decimal halves, high then low. For example
    // 0x0009001200000005 gives "589842 5", since 0x00090012 is 9 * 65536 + 18.
    logLine("DriverVersion     " +
            std::to_string(static_cast<int32_t>(static_cast<uint32_t>(ident.driverVersion >> 32))) +
            " " + std::to_string(static_cast<uint32_t>(ident.driverVersion)));
    logLine("DeviceID          " + std::to_string(ident.deviceId));
    logLine("Revision          " + std::to_string(ident.revision));
    logLine("");
    hr = adapter_.deviceCaps(caps_);
    if (FAILED(hr)) {
        logLine("GetDeviceCaps()");
        writeDebugHResult(hr);
        return hr;
    }
    logLine("MaxStreams          = " + std::to_string(caps_.maxStreams));
    logLine("MaxPrimitiveCount   = " + std::to_string(caps_.maxPrimitiveCount));
    logLine("MaxVertexIndex      = " + std::to_string(caps_.maxVertexIndex));
    logLine("");
    if (caps_.maxStreams == 0) {
        logLine("*** 注意 : ディスプレイドライバが DirectX9 に対応していません        ***");
        logLine("ソフトウェア頂点処理でデバイスの作成を試みます");
        logLine("");
        behaviourFlags_ = kSoftwareVertexProcessing;
    }
    // Below vertex shader 2.0, vertex processing moves to software and vertex buffers are turned
    // off as well, which changes what dynamicBufferUsage() and managedBufferUsage() return.
    if (caps_.vertexShaderVersion < caps::shaderVersion(2, 0)) {
        logLine("ソフトウェア頂点処理を強制します");
        behaviourFlags_ = kSoftwareVertexProcessing;
        if (systemInfo != nullptr) {
            systemInfo->useVertexBuffers_ = 0;
        }
        capabilities_[kCapVertexShader20] = 0;
    }
    logCapability(kCapVertexShader20, caps_.vertexShaderVersion >= caps::shaderVersion(2, 0),
                  "VertexShader 2.0 が利用可能", "VertexShader 2.0 は利用不可");
    logCapability(kCapVertexShader30, caps_.vertexShaderVersion >= caps::shaderVersion(3, 0),
                  "VertexShader 3.0 が利用可能", "VertexShader 3.0 は利用不可");
    logCapability(kCapPixelShader20, caps_.pixelShaderVersion >= caps::shaderVersion(2, 0),
                  "PixelShader  2.0 が利用可能", "PixelShader  2.0 は利用不可");
    logCapability(kCapPixelShader30, caps_.pixelShaderVersion >= caps::shaderVersion(3, 0),
                  "PixelShader  3.0 が利用可能", "PixelShader  3.0 は利用不可");
    logCapability(kCapVertexFog, (caps_.rasterCaps & caps::kRasterFogVertex) != 0,
                  "頂点フォグが利用可能", "頂点フォグは利用不可能");
    if ((caps_.rasterCaps & caps::kRasterWFog) != 0) {
        logCapability(kCapWFog, true, "W フォグが利用可能", "");
    } else {
        capabilities_[kCapWFog] = 0;
    }
    logCapability(kCapZFog, (caps_.rasterCaps & caps::kRasterZFog) != 0, "Z フォグが利用可能",
                  "Z フォグは利用不可能");
    // Either of the two bump operations is enough, with or without luminance. The capability is
    // also tied to at least 3 blend stages: with the operation but only 2 stages nothing is logged
    // or stored, and a missing entry reads as 0.
    const bool bump =
        (caps_.textureOpCaps & (caps::kTexOpBumpEnvMap | caps::kTexOpBumpEnvMapLuminance)) != 0;
    if (bump && caps_.maxTextureBlendStages >= 3) {
        logCapability(kCapBumpEnvMap, true, "バンプ環境マッピングが利用可能", "");
    } else if (!bump) {
        logCapability(kCapBumpEnvMap, false, "", "バンプ環境マッピングは利用不可能");
    }
    logCapability(kCapDot3, (caps_.textureOpCaps & caps::kTexOpDotProduct3) != 0,
                  "内積バンプマッピングが利用可能", "内積バンプマッピングは利用不可能");
    // Must run before the DXT1 line below, which reads its result from textureFormats_.
    checkTextureFormats();
    logCapability(kCapDxt1, textureFormats_[static_cast<int32_t>(Format::DXT1)] != 0,
                  "圧縮テクスチャ DXT1 が利用可能", "圧縮テクスチャ DXT1 は利用不可能");
    logLine("最大テクスチャブレンドステージ数は " + std::to_string(caps_.maxTextureBlendStages));
    logLine((caps_.devCaps & caps::kDevTextureVideoMemory) != 0
                ? "ビデオメモリ上にテクスチャメモリを確保可能"
                : "ビデオメモリ上にテクスチャメモリを確保できません");
    return S_OK;
}

// A format counts as usable only if it works as a texture under both a 32-bit and a 16-bit display
// format. If the X8R8G8B8 query fails, the R5G6B5 one is not made. The stored flag is 1 or 0, and
// the returned code is that of the last query made.
HRESULT D3DObject::checkTextureFormat(Format format) {
    const auto key = static_cast<int32_t>(format);
    HRESULT hr = adapter_.checkDeviceFormat(Format::X8R8G8B8, 0, ResourceType::Texture, format);
    if (FAILED(hr)) {
        textureFormats_[key] = 0;
        return hr;
    }
    hr = adapter_.checkDeviceFormat(Format::R5G6B5, 0, ResourceType::Texture, format);
    textureFormats_[key] = SUCCEEDED(hr) ? 1 : 0;
    return hr;
}

void D3DObject::checkTextureFormats() {
    for (Format f : {Format::R8G8B8, Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5,
                     Format::A1R5G5B5, Format::X1R5G5B5, Format::A4R4G4B4, Format::V8U8,
                     Format::DXT1, Format::DXT2, Format::DXT3, Format::DXT4, Format::DXT5}) {
        checkTextureFormat(f);
    }
}

uint32_t D3DObject::presentationInterval() const {
    // The program paces the frames itself (both the vertical-blank and the
    // no-sync choice): the device then presents at once. Only the device-sync
    // choice lets the device wait for the vertical blank.
    const bool immediate = systemInfo != nullptr && systemInfo->force60fps_ != 0;
    // The device waits for the vertical blank only when vsync_ is set and force60fps_ is 0.
    // Without systemInfo, vsync_ alone decides.
    return vsync_ != 0 && !immediate ? present_interval::kDefault : present_interval::kImmediate;
}

// True for a 32-bit record while 16-bit colour is asked for. After createDevice() has set
// colour16FellBack_ nothing is skipped, so 32-bit records become usable again. Both creation and
// reset apply this, which keeps their choice of records the same.
bool D3DObject::skipFor16Bit(const FormatD3D& table, const DisplayModeInfo& record) const {
    return colour16_ != 0 && !colour16FellBack_ &&
           is32Bit(table.backBufferFormat(static_cast<size_t>(record.formatIndex)));
}

// Builds the parameters for one mode record, shared by creation and reset. The formats come from
// the record, while window mode, refresh rate and size come from the current fields and
// systemInfo, so windowed_ must be set before the call.
PresentParameters D3DObject::presentParameters(const FormatD3D& table,
                                               const DisplayModeInfo& record) const {
    PresentParameters p;
    const bool window = windowed_ != 0;
    // In Direct3D 9 a size of 0 in window mode means the size of the window's client area. In full
    // screen the size is at least 1: a client width of -1 would otherwise turn into 4294967295 in
    // the cast.
    p.backBufferWidth = window || systemInfo == nullptr
                            ? 0u
                            : static_cast<uint32_t>(std::max(1, systemInfo->clientWidth_));
    p.backBufferHeight = window || systemInfo == nullptr
                             ? 0u
                             : static_cast<uint32_t>(std::max(1, systemInfo->clientHeight_));
    p.backBufferFormat = table.backBufferFormat(static_cast<size_t>(record.formatIndex));
    p.backBufferCount = 1;
    p.windowed = window;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = table.depthFormat(static_cast<size_t>(record.depthIndex));
    // Direct3D 9 requires a refresh rate of 0 in window mode.
    p.fullScreenRefreshRate = window ? 0u : static_cast<uint32_t>(refreshRate_);
    p.presentationInterval = presentationInterval();
    return p;
}

// Tries window mode, then full screen, and if the flags asked for hardware vertex processing, both
// again in software: at most four rounds over the mode lists. On success the initial states are
// applied and the texture memory is recorded. The survey must have run first, since it fills the
// lists.
HRESULT D3DObject::createDevice(bool sixteenBit, bool vsync) {
    windowed_ = 1;
    backBufferWidth_ = 1024;
    backBufferHeight_ = 576;
    refreshRate_ = 60;
    colour16_ = sixteenBit ? 1 : 0;
    vsync_ = vsync ? 1 : 0;
    if (!direct3DCreated_) {
        return E_FAIL;
    }
    if (sixteenBit) {
        // The lists hold only the rows the tables enable; without any 16-bit
        // record a 16-bit request would skip them all and end the game.
        auto has16 = [](const FormatD3D& table, const std::vector<DisplayModeInfo>& list) {
            return std::any_of(list.begin(), list.end(), [&table](const DisplayModeInfo& r) {
                return !is32Bit(table.backBufferFormat(static_cast<size_t>(r.formatIndex)));
            });
        };
        // The fallback is taken only if neither list has a 16-bit record. If just the full-screen
        // list has one, the request stands: the windowed attempt skips all its records, fails with
        // E_FAIL, and full screen is tried next.
        if (!has16(windowTable_, windowModes_) && !has16(fullScreenTable_, fullScreenModes_)) {
            colour16FellBack_ = true;
            logLine("16 ビットカラーの表示モードがないため 32 ビットカラーで作成します");
        }
    }
    HRESULT hr = createDeviceForMode();
    if (FAILED(hr)) {
        windowed_ = 0;
        hr = createDeviceForMode();
        if (FAILED(hr)) {
            windowed_ = 1;
        }
    }
    // Adapters already forced to software do not come here, as the retry would only repeat the
    // same attempts.
    if (FAILED(hr) && behaviourFlags_ == kHardwareVertexProcessing) {
        logLine(std::string(kBanner79));
        logLine("デバイスの作成に失敗しました。");
        logLine("ソフトウェア頂点処理で初期化を試みます。");
        behaviourFlags_ = kSoftwareVertexProcessing;
        windowed_ = 1;
        hr = createDeviceForMode();
        if (FAILED(hr)) {
            windowed_ = 0;
            hr = createDeviceForMode();
        }
    }
    if (FAILED(hr)) {
        return hr;
    }
    applyInitialStates(false);
    // Clamped before narrowing to 32 bits: exactly 4 GiB would otherwise become 0, and here it is
    // stored as 0xFFFFFFFF.
    textureMemory_ = static_cast<uint32_t>(std::min<uint64_t>(device_->availableTextureMem(),
                                                               0xFFFFFFFFu));
    return hr;
}

// Walks the mode list for the current windowed_ value and keeps the first device that can be
// created, so list order is the order of preference. An empty list, or one whose records are all
// skipped, gives E_FAIL; otherwise a failure returns the code of the last attempt.
HRESULT D3DObject::createDeviceForMode() {
    HRESULT result = E_FAIL;
    const bool window = windowed_ != 0;
    const FormatD3D& table = window ? windowTable_ : fullScreenTable_;
    const auto& list = window ? windowModes_ : fullScreenModes_;
    const int32_t wantedRefresh = window ? 0 : refreshRate_;
    depthBufferOn_ = 1;
    logLine("");
    logLine(std::string(kBanner79));
    logLine(window ? "ウィンドウモードで Direct3D デバイスを作成中 "
                   : "フルスクリーンモードで Direct3D デバイスを作成中");
    logLine("Width = " + std::to_string(backBufferWidth_) + " Height = " +
            std::to_string(backBufferHeight_) + " RefreshRate = " +
            (wantedRefresh == 0 ? std::string("Default") : std::to_string(wantedRefresh)));
    for (const DisplayModeInfo& record : list) {
        const auto size = static_cast<size_t>(record.sizeIndex);
        // Full-screen records of another size are passed over. Windowed records are not filtered
        // by size.
        if (!window && (table.fullScreenWidths_[size] != backBufferWidth_ ||
                        table.fullScreenHeights_[size] != backBufferHeight_)) {
            continue;
        }
        if (skipFor16Bit(table, record)) {
            continue;
        }
        const PresentParameters params = presentParameters(table, record);
        backBufferFormat_ = params.backBufferFormat;
        depthFormat_ = params.autoDepthStencilFormat;
        logLine("フルシーンマルチサンプリングを利用しません");
        logLine(table.formatCaptions_[static_cast<size_t>(record.formatIndex)] +
                table.depthCaptions_[static_cast<size_t>(record.depthIndex)] +
                (window ? table.windowCaptions_[size] : table.fullScreenCaptions_[size]) +
                " RefreshRate = " + std::to_string(record.refreshRate) + "Hz");
        // Created into a local pointer, so a failed attempt leaves device_ as it was.
        std::unique_ptr<Device> device;
        result = Device::create(adapter_, params, behaviourFlags_ | kFpuPreserve, device);
        if (FAILED(result)) {
            logLine("Direct3D デバイス作成失敗");
            writeDebugHResult(result);
            logLine("");
            continue;
        }
        // Ownership moves first, then the drawing flag, the global alias and the base pointers are
        // brought up to date, so that code reached from here on sees the new device.
        device_ = std::move(device);
        device_->setDrawing(drawFrames_);
        d3dDevice = device_.get();
        attachDevice(device_.get());
        logLine("Direct3D デバイス作成成功");
        logLine("");
        logLine("利用可能なテクスチャメモリ (AGP 含む) は " +
                std::to_string(device_->availableTextureMem() >> 20) + " MBytes");
        break;
    }
    if (systemInfo != nullptr) {
        systemInfo->setCursorClip(systemInfo->cursorClipMode_);
    }
    setDrawState(0);
    return result;
}

// Chooses the magnify and minify filters separately. Anisotropic filtering needs the capability
// bit, a maximum of at least 2 and a quality setting of at least 2; otherwise linear is used if
// supported, and failing that the sampler is left alone. Without systemInfo the quality counts as
// 0, which rules out anisotropic filtering.
void D3DObject::applyTextureFilters(bool afterReset) {
    const uint32_t stages = std::min<uint32_t>(caps_.maxTextureBlendStages, 8);
    const int32_t quality = systemInfo != nullptr ? systemInfo->quality_ : 0;
    const std::string level = "Level = " + std::to_string(caps_.maxAnisotropy);
    if ((caps_.textureFilterCaps & caps::kFilterMagAnisotropic) != 0 && caps_.maxAnisotropy >= 2 &&
        quality >= 2) {
        for (uint32_t s = 0; s < stages; ++s) {
            device_->setSamplerState(s, SAMP::MagFilter, value::kFilterAnisotropic);
            device_->setSamplerState(s, SAMP::MaxAnisotropy, caps_.maxAnisotropy);
        }
        logLine(std::string(afterReset ? "拡大時異方性テクスチャフィルタリングを有効にします : "
                                       : "拡大時異方性テクスチャフィルタリングを有効にします MAX : ") +
                " " + level);
    } else if ((caps_.textureFilterCaps & caps::kFilterMagLinear) != 0) {
        for (uint32_t s = 0; s < stages; ++s) {
            device_->setSamplerState(s, SAMP::MagFilter, value::kFilterLinear);
        }
    }
    if ((caps_.textureFilterCaps & caps::kFilterMinAnisotropic) != 0 && caps_.maxAnisotropy >= 2 &&
        quality >= 2) {
        const uint32_t minStages = afterReset ? 4u : stages;
        for (uint32_t s = 0; s < minStages; ++s) {
            device_->setSamplerState(s, SAMP::MinFilter, value::kFilterAnisotropic);
            device_->setSamplerState(s, SAMP::MaxAnisotropy, caps_.maxAnisotropy);
        }
        logLine("縮小時異方性テクスチャフィルタリングを有効にします MIN:  " + level);
    } else if ((caps_.textureFilterCaps & caps::kFilterMinLinear) != 0) {
        for (uint32_t s = 0; s < stages; ++s) {
            device_->setSamplerState(s, SAMP::MinFilter, value::kFilterLinear);
        }
    }
}

// Sets the states that a new device and a reset device both need, since a Direct3D 9 reset puts
// states back to their defaults. Needs a live device_. The flag is passed on to
// applyTextureFilters().
void D3DObject::applyInitialStates(bool afterReset) {
    Device& d = *device_;
    // Limited to 8, the number of texture stages in Direct3D 9. An adapter reporting fewer gets
    // only those set up.
    const uint32_t stages = std::min<uint32_t>(caps_.maxTextureBlendStages, 8);
    d.setRenderState(RS::AlphaBlendEnable, 0);
    d.setRenderState(RS::MultisampleAntialias, 0);
    for (uint32_t s = 0; s < stages; ++s) {
        // The stage outputs the texture colour unchanged, without mixing in the vertex colour.
        d.setTextureStageState(s, TSS::ColorOp, value::kTopSelectArg1);
        d.setTextureStageState(s, TSS::ColorArg1, value::kTaTexture);
        d.setSamplerState(s, SAMP::MipFilter, value::kFilterLinear);
    }
    applyTextureFilters(afterReset);
    for (uint32_t s = 0; s < stages; ++s) {
        d.setSamplerState(s, SAMP::AddressU, value::kAddressClamp);
        d.setSamplerState(s, SAMP::AddressV, value::kAddressClamp);
        d.setSamplerState(s, SAMP::BorderColor, 0);
    }
    d.setRenderState(RS::StencilEnable, 0);
    d.setRenderState(RS::CullMode, value::kCullCcw);
    setFullViewport();
}

void D3DObject::trace(const std::string& name) {
    if (resetTrace_) {
        resetTrace_(name);
    }
}

// Traces the step, does the part that belongs to this object or to the effect manager, then calls
// the hook registered for it, if there is one. Steps in the default branch have no work here
// beyond their hook.
void D3DObject::runResetStep(ResetStep step) {
    trace(resetStepName(step));
    // The steps of this object's own bases.
    switch (step) {
    case ResetStep::FogRestore:
        fog_.restore();
        break;
    case ResetStep::RestoreTransforms:
        restoreTransforms();
        break;
    case ResetStep::RestoreLights:
        restoreLights();
        break;
    case ResetStep::EffectsLost:
        if (effectManager != nullptr) {
            effectManager->onLostDevice();
        }
        break;
    case ResetStep::EffectsReset:
        if (effectManager != nullptr) {
            effectManager->onResetDevice();
        }
        break;
    case ResetStep::RenderTargetsLost:
        onLostDevice();
        break;
    case ResetStep::RenderTargetsReset:
        onResetDevice();
        break;
    default:
        break;
    }
    auto& hook = resetHooks_[static_cast<size_t>(step)];
    if (hook) {
        hook();
    }
}

// Brings the device into the mode given by windowed_: releases the device-bound resources, resets
// with the first record the device accepts, then recreates the resources and restores the states.
// The order of the steps matters, because a Direct3D 9 reset fails while resources in the default
// pool still exist.
HRESULT D3DObject::reset(bool restorePlacements) {
    if (device_ == nullptr) {
        return E_FAIL;
    }
    const bool window = windowed_ != 0;
    const FormatD3D& table = window ? windowTable_ : fullScreenTable_;
    const auto& list = window ? windowModes_ : fullScreenModes_;
    // Checked before anything is released, so leaving here keeps the existing resources intact.
    if (list.empty()) {
        return E_FAIL;
    }
    for (ResetStep step :
         {ResetStep::EffectMiddlewareLost, ResetStep::EffectsLost, ResetStep::MeshBuffersRelease,
          ResetStep::ParticleBuffersRelease, ResetStep::SpriteParticleBuffersRelease,
          ResetStep::RenderTargetsLost, ResetStep::SpriteBuffersRelease,
          ResetStep::CircleBuffersRelease, ResetStep::RingBuffersRelease,
          ResetStep::LaserBuffersRelease}) {
        runResetStep(step);
    }
    if (debugFont_ != nullptr) {
        trace("DebugFont::OnLostDevice");
        releaseDebugTextTexture();
    }
    runResetStep(ResetStep::WaterLost);

    // Other applications' window placements are left to the window manager
    // on this platform: saving and restoring them does nothing.
    if (window) {
        // The window gets its bounds before the device reset, because a windowed back buffer of
        // size 0 takes its size from the client area.
        if (restorePlacements && systemInfo != nullptr) {
            const Rect r = systemInfo->getWindowRect();
            platform::ui::setMainWindowBounds({r.left, r.top, r.right, r.bottom});
        }
        platform::ui::showCursor(false);
    }

    // Stays E_FAIL if skipFor16Bit() passes over every record, in which case the device is not
    // reset at all.
    HRESULT result = E_FAIL;
    for (const DisplayModeInfo& record : list) {
        if (skipFor16Bit(table, record)) {
            continue;
        }
        const PresentParameters params = presentParameters(table, record);
        trace("Device::Reset");
        result = device_->reset(params);
        const std::string captions = table.formatCaptions_[static_cast<size_t>(record.formatIndex)] +
                                     table.depthCaptions_[static_cast<size_t>(record.depthIndex)];
        if (FAILED(result)) {
            logLine("Reset 呼び出し失敗");
            logLine(captions);
            continue;
        }
        // The formats are stored only once the device has accepted them, so failed records leave
        // no trace in these fields.
        backBufferFormat_ = params.backBufferFormat;
        depthFormat_ = params.autoDepthStencilFormat;
        logLine(std::string(window ? "ウィンドウモードの" : "フルスクリーンモードの") +
                " Reset 成功");
        const std::string tail =
            "  " + captions + "RefreshRate = " + std::to_string(record.refreshRate) + "Hz";
        if (window) {
            const int32_t w = systemInfo != nullptr ? systemInfo->windowWidth_ : 0;
            const int32_t h = systemInfo != nullptr ? systemInfo->windowHeight_ : 0;
            logLine("Window Mode: " + std::to_string(w) + "x" + std::to_string(h) + tail);
        } else {
            logLine("FullScreen Mode: " + std::to_string(params.backBufferWidth) + "x" +
                    std::to_string(params.backBufferHeight) + tail);
        }
        break;
    }
    // Run before the create steps below, so the managers and hooks that follow can override these
    // defaults.
    if (SUCCEEDED(result)) {
        applyInitialStates(true);
    }
    for (ResetStep step :
         {ResetStep::EffectsReset, ResetStep::MeshBuffersCreate, ResetStep::ParticleBuffersCreate,
          ResetStep::SpriteBuffersCreate, ResetStep::CircleBuffersCreate,
          ResetStep::RingBuffersCreate, ResetStep::LaserBuffersCreate,
          ResetStep::SpriteParticleBuffersCreate, ResetStep::EffectMiddlewareRestore}) {
        runResetStep(step);
    }
    if (debugFont_ != nullptr) {
        trace("DebugFont::OnResetDevice");
    }
    runResetStep(ResetStep::WaterReset);
    runResetStep(ResetStep::FogRestore);
    runResetStep(ResetStep::RenderTargetsReset);
    trace("RenderManager::setDrawState");
    setDrawState(0);
    trace("D3DObject::setVertexMode");
    // Goes through the lit 3-D mode first; the lines below then overwrite the mode field and the
    // states by hand for 2-D. vertexMode_ and these states must be changed together, or the field
    // no longer describes the device.
    setVertexMode(kVertexModeLit3D);

    // The device is left in the 2-D state.
    vertexMode_ = kVertexMode2D;
    Device& d = *device_;
    d.setFVF(fvf::kScreen2D);
    d.setRenderState(RS::ZEnable, 0);
    d.setRenderState(RS::ZWriteEnable, 0);
    d.setRenderState(RS::Lighting, 0);
    if (sceneFogEnabled()) {
        d.setRenderState(RS::FogEnable, 0);
        d.setRenderState(RS::RangeFogEnable, 0);
    }
    d.setSamplerState(0, SAMP::AddressU, value::kAddressClamp);
    d.setSamplerState(0, SAMP::AddressV, value::kAddressClamp);
    // Unbinds the texture of stage 0, so no texture from before the reset stays bound there.
    d.setTexture(0, nullptr);
    runResetStep(ResetStep::RestoreTransforms);
    runResetStep(ResetStep::RestoreLights);

    if (systemInfo != nullptr) {
        // Keeps the mode seen by the rest of the program equal to the one used here, then applies
        // the cursor clipping again for it.
        systemInfo->windowed_ = windowed_;
        systemInfo->setCursorClip(systemInfo->cursorClipMode_);
    }
    if (gameInfo != nullptr) {
        // Signals through a global game variable that the contents drawn before the reset need
        // drawing again.
        gameInfo->setGlobalVar("resetredrawneeded", 1.0);
    }
    return result;
}

// A registered callback takes precedence; fog_.enabled_ is consulted only when there is none.
bool D3DObject::sceneFogEnabled() const {
    return sceneFogEnabled_ ? sceneFogEnabled_() : fog_.enabled_ != 0;
}

// Puts lights, camera, projection and fog to their start-up values. It can run without a device,
// in which case the lighting and dither states are left out.
void D3DObject::setDefaultRenderState() {
    setAmbientLight(0.0f, 255.0f, 255.0f, 255.0f, 0);
    ambient2_ = {0.0f, 255.0f, 255.0f, 255.0f};
    if (device_ != nullptr) {
        device_->setRenderState(RS::Lighting, 1);
        device_->setRenderState(RS::DitherEnable, 1);
    }
    resetLights();
    // The start-up camera.
    projectionMode_ = 1;
    worldPosition_ = {};
    applyWorld();
    setEye(0.0f, 10.0f, -10.0f);
    setLookAt(0.0f, 0.0f, -1.0f);
    setUpVec(0.0f, 0.0f, 1.0f);
    // Comes after the eye, look-at and up vectors are all in place, so it works from the complete
    // camera.
    update();
    setDefaultProjection();
    fog_.set(0xFF000000u, 30.0f, 80.0f);
    renderStateReady_ = 1;
}

// Stops running camera motion and changes, then resets background, ambient light and lights.
// Unlike setDefaultRenderState() it does not itself set an eye, look-at point or projection.
void D3DObject::resetSceneCamera() {
    sceneFlag_ = 0;
    stopCameraMotion();
    stopChanges();
    bgRed_ = bgGreen_ = bgBlue_ = 0;
    backgroundClear_ = 1;
    setAmbientLight(0.0f, 255.0f, 255.0f, 255.0f, 0);
    ambient2_ = {0.0f, 255.0f, 255.0f, 255.0f};
    resetLights();
    redrawNeeded_ = 0;
}

// Visits the combinations of vertex mode and draw state and asks the device to warm the program
// for each: 2 passes * 4 modes * 27 states = 216 calls. A new draw state above 26 is not covered
// until the loop bound is raised. Does nothing without a device.
void D3DObject::warmPrograms() {
    if (device_ == nullptr) {
        return;
    }
    // Presets leave unnamed states as the previous one left them, so the
    // states run in order both after one vertex-mode change and each after
    // its own.
    for (const bool modeEachTime : {false, true}) {
        for (const int32_t mode :
             {kVertexMode2D, kVertexModeLit3D, kVertexModePoints3D, kVertexModeUnlit3D}) {
            setVertexMode(mode);
            for (int32_t state = 0; state <= 26; ++state) {
                if (modeEachTime) {
                    setVertexMode(mode);
                }
                setDrawState(state);
                device_->warmProgram();
            }
        }
    }
    // Leaves draw state 0 and the 2-D vertex mode behind, whatever the loops set last.
    setDrawState(0);
    setVertexMode(kVertexMode2D);
}

// Switches between window and full screen by flipping windowed_ and resetting the device.
HRESULT D3DObject::toggleWindowed() {
    if (device_ == nullptr) {
        return E_FAIL;
    }
    // Flipped before the reset, because reset() picks its format table and mode list from this
    // field.
    windowed_ = windowed_ != 0 ? 0 : 1;
    const HRESULT hr = reset(true);
    // The bounds are applied once more after a successful change to window mode; reset() set them
    // while the device was still in its former mode.
    if (SUCCEEDED(hr) && windowed_ != 0 && systemInfo != nullptr) {
        const Rect r = systemInfo->getWindowRect();
        platform::ui::setMainWindowBounds({r.left, r.top, r.right, r.bottom});
    }
    return hr;
}

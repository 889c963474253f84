#include "Src/render/d3d_object.h"

#include "Src/core/frame_counter.h"
#include "Src/core/frame_step.h"
#include "platform/os/clock.h"
#include "platform/ui/window.h"
#include "shared/system_info.h"

D3DObject* d3dObject = nullptr;

namespace {

DisplayModeEntry entry(int32_t width, int32_t height) {
    return {std::to_string(width) + " x " + std::to_string(height), width, height};
}

}  // namespace

void RenderManager::render() {}

HRESULT RenderManager::present() {
    FrameCounter* clock = frameCounter;
    if (clock != nullptr) {
        clock->profileBegin("Present");
    }
    if (clock != nullptr && (systemInfo == nullptr || systemInfo->dontWaitFrame_ == 0)) {
        clock->waitFrame(pacingFromSystemInfo());
    }
    if (systemInfo != nullptr && systemInfo->waitFrame_ > 0) {
        platform::os::sleepMs(static_cast<uint32_t>(systemInfo->waitFrame_));
    }
    if (clock == nullptr || !clock->isReplaySkipFrame()) {
        platform::ui::presentClearedFrame(static_cast<float>(bgRed_) / 255.0f,
                                          static_cast<float>(bgGreen_) / 255.0f,
                                          static_cast<float>(bgBlue_) / 255.0f);
    }
    if (clock != nullptr) {
        clock->profileEnd("Present");
        clock->tick();
    }
    return S_OK;
}

void RenderManager::updateWithoutDraw() {}

D3DObject::D3DObject() {
    windowSizes_ = {entry(640, 360),   entry(800, 450),   entry(1024, 576), entry(1280, 720),
                    entry(1366, 768),  entry(1600, 900),  entry(1920, 1080)};
}

D3DObject::~D3DObject() = default;

HRESULT D3DObject::initDirect3D() {
    if (!platform::ui::initVideo()) {
        return E_FAIL;
    }
    fullScreenModes_.clear();
    for (const auto& mode : platform::ui::fullScreenModes()) {
        fullScreenModes_.push_back(entry(mode.width, mode.height));
    }
    return S_OK;
}

HRESULT D3DObject::createDevice(int32_t colour16, int32_t verticalSync) {
    (void)colour16;
    if (!platform::ui::mainWindowExists()) {
        return E_FAIL;
    }
    platform::ui::setSwapInterval(verticalSync != 0);
    deviceCreated_ = true;
    return S_OK;
}

void D3DObject::reset(int32_t flag) { (void)flag; }

void D3DObject::toggleWindowed() {
    const bool toFullScreen = windowed_ != 0;
    if (platform::ui::setMainWindowFullScreen(toFullScreen)) {
        windowed_ = toFullScreen ? 0 : 1;
    }
}

const std::vector<DisplayModeEntry>& D3DObject::modeList(int32_t windowed) const {
    return windowed != 0 ? windowSizes_ : fullScreenModes_;
}

void D3DObject::getModeName(int32_t index, std::string& out, int32_t windowed) const {
    const auto& list = modeList(windowed);
    out = index >= 0 && static_cast<size_t>(index) < list.size()
              ? list[static_cast<size_t>(index)].caption
              : std::string();
}

#pragma once
// The graphics adapter as the renderer surveys it before a device exists:
// identifier, capabilities, which display / back-buffer / depth / texture
// formats work together, and the display modes per display format.
//
// `systemAdapter()` answers from the main window's GL context and SDL's mode
// list. `ScriptedAdapter` answers from a script that tests fill (formats,
// modes and refresh rates, failing calls, capabilities) and records nothing
// else. Main thread only.

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "base/hresult.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

class Adapter {
public:
    virtual ~Adapter() = default;

    virtual HRESULT identifier(AdapterIdentifier& out) = 0;
    virtual HRESULT deviceCaps(DeviceCaps& out) = 0;
    // Whether a device can present `backBuffer` on a display in `display`.
    virtual HRESULT checkDeviceType(Format display, Format backBuffer, bool windowed) = 0;
    // Whether `format` can serve as `type` with `usageBits` on an adapter in
    // `adapterFormat`.
    virtual HRESULT checkDeviceFormat(Format adapterFormat, uint32_t usageBits, ResourceType type,
                                      Format format) = 0;
    virtual HRESULT checkDepthStencilMatch(Format adapterFormat, Format renderTarget,
                                           Format depth) = 0;
    virtual uint32_t modeCount(Format display) = 0;
    virtual HRESULT enumMode(Format display, uint32_t index, DisplayMode& out) = 0;
    // Bytes of texture memory the device may hand out in all.
    virtual uint64_t textureMemoryBudget() const { return 512ull << 20; }
};

// The adapter of this machine. Valid once the main window exists.
Adapter& systemAdapter();

class ScriptedAdapter final : public Adapter {
public:
    ScriptedAdapter();

    AdapterIdentifier ident;
    DeviceCaps caps;
    HRESULT identifierResult = S_OK;
    HRESULT capsResult = S_OK;
    // (display, back buffer) pairs CheckDeviceType accepts, in both modes.
    std::set<std::pair<Format, Format>> deviceTypes;
    // (adapter format, format) pairs accepted as depth-stencil surfaces.
    std::set<std::pair<Format, Format>> depthFormats;
    // Texture formats accepted on an adapter format.
    std::set<std::pair<Format, Format>> textureFormats;
    // Display modes per display format, in enumeration order.
    std::map<Format, std::vector<DisplayMode>> modes;
    // (display format, index) whose EnumAdapterModes fails; the out value
    // then holds `failedModeValue`, standing for whatever the call left.
    std::set<std::pair<Format, uint32_t>> failingModes;
    DisplayMode failedModeValue{1280, 720, 60, Format::X8R8G8B8};

    HRESULT identifier(AdapterIdentifier& out) override;
    HRESULT deviceCaps(DeviceCaps& out) override;
    HRESULT checkDeviceType(Format display, Format backBuffer, bool windowed) override;
    HRESULT checkDeviceFormat(Format adapterFormat, uint32_t usageBits, ResourceType type,
                              Format format) override;
    HRESULT checkDepthStencilMatch(Format adapterFormat, Format renderTarget,
                                   Format depth) override;
    uint32_t modeCount(Format display) override;
    HRESULT enumMode(Format display, uint32_t index, DisplayMode& out) override;
    uint64_t textureMemoryBudget() const override { return budget; }
    uint64_t budget = 256ull << 20;
};

}  // namespace platform::gfx

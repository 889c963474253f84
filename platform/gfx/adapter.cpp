/*
 * Two adapters answer the same questions about names, capabilities, formats and display modes. The
 * one behind systemAdapter asks GL and SDL at each call for what depends on the machine and
 * decides formats by fixed rules. Its identifier and deviceCaps first make the main GL context
 * current and fail without it. ScriptedAdapter answers from its own tables and result codes, which
 * its constructor fills, and calls neither GL nor SDL. Both take their texture formats from
 * textureFormatsWeDecode.
 */
#include "platform/gfx/adapter.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/ui/window.h"

namespace platform::gfx {
namespace {

// Mesa's software rasterisers filter anisotropically on the CPU, at about
// three times the cost of a whole frame without it; they report no
// anisotropic filtering, so the game takes its linear filters there.
bool softwareRasteriser() {
    // Needs a current GL context. Without a name to judge by, the renderer counts as hardware.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer == nullptr) {
        return false;
    }
    const std::string_view name(renderer);
    // Searched for as a part of the string, because Mesa adds further details such as the LLVM
    // version to the name.
    return name.find("llvmpipe") != std::string_view::npos ||
           name.find("softpipe") != std::string_view::npos;
}

// Built at the first call and shared by reference. A format added here is accepted by
// SystemAdapter and also entered in each new ScriptedAdapter.
const std::vector<Format>& textureFormatsWeDecode() {
    static const std::vector<Format> formats = {
        Format::A8R8G8B8, Format::X8R8G8B8, Format::V8U8, Format::DXT1, Format::DXT2,
        Format::DXT3,     Format::DXT4,     Format::DXT5};
    return formats;
}

// ScriptedAdapter's constructor lists the same four formats on its own, so a change here needs one
// there for the two to agree.
bool isDeviceDepth(Format f) {
    return f == Format::D16 || f == Format::D24X8 || f == Format::D24S8 || f == Format::D32;
}

// The machine's adapter: one GL renderer that presents 32-bit colour on a
// 32-bit desktop, with the depth formats GL offers and SDL's display modes.
class SystemAdapter final : public Adapter {
public:
    HRESULT identifier(AdapterIdentifier& out) override {
        // Cleared before the context is asked for, so a failed call leaves default values and
        // nothing from an earlier query.
        out = {};
        if (!ui::makeMainGlContextCurrent()) {
            return E_FAIL;
        }
        // glGetString may return null, which std::string must not be built from; such a name
        // becomes empty.
        auto text = [](GLenum name) {
            const auto* s = reinterpret_cast<const char*>(glGetString(name));
            return std::string(s != nullptr ? s : "");
        };
        out.description = text(GL_RENDERER);
        out.driver = text(GL_VENDOR);
        out.deviceName = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
        GLint major = 0;
        GLint minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Major version in the high half, minor in the low: GL 4.6 gives 0x0000000400000006.
        // Contexts before 3.0 do not know these two queries, and the zeros set above then stand.
        out.driverVersion = (static_cast<uint64_t>(major) << 32) | static_cast<uint32_t>(minor);
        return S_OK;
    }

    HRESULT deviceCaps(DeviceCaps& out) override {
        out = {};
        if (!ui::makeMainGlContextCurrent()) {
            return E_FAIL;
        }
        // Anisotropic filtering became core in GL 4.6, which epoxy reports as 46; older contexts
        // need the extension. These questions need the context made current above.
        if ((epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
             epoxy_gl_version() >= 46) &&
            !softwareRasteriser()) {
            GLfloat level = 1.0f;
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &level);
            out.maxAnisotropy = static_cast<uint32_t>(level);
            // A maximum of 1 means no anisotropy at all, so the two filter bits are set only from
            // 2 upwards.
            if (out.maxAnisotropy >= 2) {
                out.textureFilterCaps |= caps::kFilterMinAnisotropic | caps::kFilterMagAnisotropic;
            }
        }
        return S_OK;
    }

    HRESULT checkDeviceType(Format display, Format backBuffer, bool) override {
        return display == Format::X8R8G8B8 &&
                       (backBuffer == Format::A8R8G8B8 || backBuffer == Format::X8R8G8B8)
                   ? S_OK
                   : D3DERR_NOTAVAILABLE;
    }

    HRESULT checkDeviceFormat(Format adapterFormat, uint32_t usageBits, ResourceType type,
                              Format format) override {
        // R5G6B5 is accepted as the adapter format here, although checkDeviceType accepts only
        // X8R8G8B8 as a display format.
        if (adapterFormat != Format::X8R8G8B8 && adapterFormat != Format::R5G6B5) {
            return D3DERR_NOTAVAILABLE;
        }
        // This bit alone decides which formats count. D24S8 passes as a depth surface, but without
        // the bit it is looked up among the texture formats and refused.
        if ((usageBits & usage::kDepthStencil) != 0) {
            return type == ResourceType::Surface && isDeviceDepth(format) ? S_OK
                                                                          : D3DERR_NOTAVAILABLE;
        }
        const auto& formats = textureFormatsWeDecode();
        return std::find(formats.begin(), formats.end(), format) != formats.end()
                   ? S_OK
                   : D3DERR_NOTAVAILABLE;
    }

    HRESULT checkDepthStencilMatch(Format, Format, Format depth) override {
        return isDeviceDepth(depth) ? S_OK : D3DERR_NOTAVAILABLE;
    }

    uint32_t modeCount(Format display) override {
        if (display != Format::X8R8G8B8) {
            return 0;
        }
        // SDL returns a negative number on failure. Cast directly, -1 would become 4294967295
        // modes.
        const int count = SDL_GetNumDisplayModes(0);
        return count > 0 ? static_cast<uint32_t>(count) : 0u;
    }

    HRESULT enumMode(Format display, uint32_t index, DisplayMode& out) override {
        SDL_DisplayMode mode;
        // The format is tested first, so SDL is asked only for the one supported display format.
        // SDL itself refuses an index past its list, and `out` is then left untouched.
        if (display != Format::X8R8G8B8 ||
            SDL_GetDisplayMode(0, static_cast<int>(index), &mode) != 0) {
            return D3DERR_INVALIDCALL;
        }
        if (mode.w <= 0 || mode.h <= 0) {
            // A display without a mode list (the offscreen driver) runs at
            // its desktop size.
            SDL_Rect bounds{0, 0, 1024, 576};
            // The result is not tested: if SDL cannot give the bounds, the 1024 x 576 set above
            // stands.
            SDL_GetDisplayBounds(0, &bounds);
            mode.w = bounds.w;
            mode.h = bounds.h;
        }
        out.width = static_cast<uint32_t>(mode.w);
        out.height = static_cast<uint32_t>(mode.h);
        // SDL gives 0 for an unspecified rate, which is reported as 60.
        out.refreshRate = mode.refresh_rate > 0 ? static_cast<uint32_t>(mode.refresh_rate) : 60u;
        out.format = Format::X8R8G8B8;
        return S_OK;
    }
};

}  // namespace

Adapter& systemAdapter() {
    // Made at the first call and kept until the program ends; callers get a reference and must not
    // delete it.
    static SystemAdapter adapter;
    return adapter;
}

ScriptedAdapter::ScriptedAdapter() {
    ident.description = "Scripted adapter";
    ident.driver = "scripted.drv";
    ident.deviceName = "\\\\.\\DISPLAY1";
    // Packed as SystemAdapter packs its version: 6 in the high half, 14 in the low.
    ident.driverVersion = (uint64_t{6} << 32) | 14;
    ident.deviceId = 0x1234;
    ident.revision = 1;
    deviceTypes = {{Format::X8R8G8B8, Format::A8R8G8B8}, {Format::X8R8G8B8, Format::X8R8G8B8}};
    // Entered for X8R8G8B8 alone, so a depth query with R5G6B5 as the adapter format is refused
    // here, while SystemAdapter accepts it for a surface.
    for (Format depth : {Format::D16, Format::D24X8, Format::D24S8, Format::D32}) {
        depthFormats.insert({Format::X8R8G8B8, depth});
    }
    for (Format adapterFormat : {Format::X8R8G8B8, Format::R5G6B5}) {
        for (Format f : textureFormatsWeDecode()) {
            textureFormats.insert({adapterFormat, f});
        }
    }
    modes[Format::X8R8G8B8] = {{1024, 576, 60, Format::X8R8G8B8},
                               {1280, 720, 60, Format::X8R8G8B8},
                               {1920, 1080, 60, Format::X8R8G8B8}};
}

HRESULT ScriptedAdapter::identifier(AdapterIdentifier& out) {
    // `out` is written only on success, so a scripted failure leaves the caller's value as it was,
    // whereas SystemAdapter clears it first.
    if (SUCCEEDED(identifierResult)) {
        out = ident;
    }
    return identifierResult;
}

HRESULT ScriptedAdapter::deviceCaps(DeviceCaps& out) {
    if (SUCCEEDED(capsResult)) {
        out = caps;
    }
    return capsResult;
}

HRESULT ScriptedAdapter::checkDeviceType(Format display, Format backBuffer, bool) {
    return deviceTypes.count({display, backBuffer}) != 0 ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT ScriptedAdapter::checkDeviceFormat(Format adapterFormat, uint32_t usageBits,
                                           ResourceType, Format format) {
    // The resource type is ignored, so a depth format passes for any type, not just for surfaces
    // as in SystemAdapter.
    const auto& table = (usageBits & usage::kDepthStencil) != 0 ? depthFormats : textureFormats;
    return table.count({adapterFormat, format}) != 0 ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT ScriptedAdapter::checkDepthStencilMatch(Format adapterFormat, Format, Format depth) {
    // Uses the same table as the depth branch of checkDeviceFormat, so removing a pair there
    // changes both answers.
    return depthFormats.count({adapterFormat, depth}) != 0 ? S_OK : D3DERR_NOTAVAILABLE;
}

// Modes listed in failingModes still count, so a caller that walks all the indices meets their
// failures.
uint32_t ScriptedAdapter::modeCount(Format display) {
    const auto it = modes.find(display);
    return it == modes.end() ? 0u : static_cast<uint32_t>(it->second.size());
}

HRESULT ScriptedAdapter::enumMode(Format display, uint32_t index, DisplayMode& out) {
    const auto it = modes.find(display);
    // Tested before the table, so a scripted failure wins over an existing mode and also works for
    // an index with none. It writes failedModeValue to `out` although the call fails; the ordinary
    // refusal below leaves `out` alone. With the constructor's modes, index 2 gives 1920 x 1080
    // and 3 is refused.
    if (failingModes.count({display, index}) != 0) {
        out = failedModeValue;
        return D3DERR_INVALIDCALL;
    }
    if (it == modes.end() || index >= it->second.size()) {
        return D3DERR_INVALIDCALL;
    }
    out = it->second[index];
    return S_OK;
}

}  // namespace platform::gfx

// Device creation, reset, targets, clears, states and presentation.

#include "platform/gfx/device.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "platform/gfx/device_impl.h"
#include "platform/ui/window.h"

namespace platform::gfx {
namespace {

// One process-wide switch shared by every device. `hasS3tc` reads it on each call, so a change
// takes effect at the next query, without recreating anything.
std::atomic<bool> cpuDecodeForced{false};

// Back buffer and automatic depth buffer belong to the device, not to a
// pool the caller must empty before a reset; they are made as managed.
constexpr Pool kDevicePool = Pool::Managed;

}  // namespace

// ---- Resource ----

Resource::Resource(Device& device, Pool pool) : device_(device), pool_(pool) {
    // Only resources in the default pool are counted, because `Device::reset` refuses to run while
    // one of them lives. The destructor makes the same test on `pool_`, so every increment has its
    // matching decrement.
    if (pool_ == Pool::Default) {
        ++device_.liveDefault_;
    }
}

Resource::~Resource() {
    if (pool_ == Pool::Default) {
        --device_.liveDefault_;
    }
}

// Drops one reference and destroys the object when none is left. The count is copied to a local
// first because `refs_` is gone after `delete this`. A return of 0 means the pointer must not be
// used again.
uint32_t Resource::release() {
    const uint32_t left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

Surface::Surface(Device& device, Pool pool, uint32_t width, uint32_t height, Format format)
    : Resource(device, pool), width_(width), height_(height), format_(format) {}

Surface::~Surface() {
    // The subtraction mirrors what `makeBackBuffer` added: 4 bytes per pixel, so 1280 x 720 gives
    // back 3,686,400. Widening to 64 bits before the multiplication keeps large sizes from
    // wrapping in 32 bits.
    if (colorTexture_ != 0) {
        glDeleteTextures(1, &colorTexture_);
        device_.accountedBytes_ -= uint64_t{width_} * height_ * 4;
    }
    // Depth storage is charged by the size of its own format, unlike the fixed 4 bytes of colour.
    // A surface that holds no renderbuffer has nothing to delete and nothing to subtract.
    if (depthBuffer_ != 0) {
        glDeleteRenderbuffers(1, &depthBuffer_);
        device_.accountedBytes_ -= uint64_t{width_} * height_ * bytesPerPixel(format_);
    }
    // A surface that stands for a texture owns a reference to it, and the texture points back
    // without owning. The back pointer is cleared before the release, since the release may
    // destroy the texture and the write would then hit freed memory.
    if (texture_ != nullptr) {
        texture_->rtSurface_ = nullptr;
        texture_->release();
    }
}

// ---- Device ----

Device::Device(Adapter& adapter, uint32_t behaviourFlags)
    : adapter_(adapter), impl_(std::make_unique<DeviceImpl>()), behaviourFlags_(behaviourFlags) {}

// Checks the context, the format and the capabilities, then makes the GL objects, fills the
// initial states and lastly applies the parameters. `out` is emptied first and filled only at the
// very end, so any failure leaves it null, and a half-built device is torn down by its own
// destructor.
HRESULT Device::create(Adapter& adapter, const PresentParameters& params,
                       uint32_t behaviourFlags, std::unique_ptr<Device>& out) {
    out.reset();
    // The version query needs a current context, so the order of the two tests matters. epoxy
    // reports the version as major times ten plus minor: 33 is GL 3.3, and a 3.2 context (32) is
    // refused.
    if (!ui::makeMainGlContextCurrent() || epoxy_gl_version() < 33) {
        return D3DERR_NOTAVAILABLE;
    }
    // Only the two 32-bit formats can be back buffers here, with or without alpha. `reset` repeats
    // this test, so a change must be made in both places.
    if (params.backBufferFormat != Format::A8R8G8B8 &&
        params.backBufferFormat != Format::X8R8G8B8) {
        return D3DERR_NOTAVAILABLE;
    }
    std::unique_ptr<Device> device(new Device(adapter, behaviourFlags));
    if (FAILED(adapter.deviceCaps(device->caps_))) {
        return D3DERR_NOTAVAILABLE;
    }
    DeviceImpl& gl = *device->impl_;
    gl.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    gl.anisotropic = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
    // A core-profile context refuses to draw without a vertex array object bound, so one is bound
    // before anything else is set up.
    glGenVertexArrays(1, &gl.vao);
    glBindVertexArray(gl.vao);
    glGenFramebuffers(1, &gl.fbo);
    glGenFramebuffers(1, &gl.readFbo);
    glGenBuffers(1, &gl.upBuffer);
    // Rows are taken as tightly packed. With GL's default alignment of 4, a row of three 16-bit
    // pixels would be read as 8 bytes instead of 6, and every later row would be shifted.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGenSamplers(static_cast<GLsizei>(gl.samplers.size()), gl.samplers.data());
    glGenTextures(1, &gl.white);
    glBindTexture(GL_TEXTURE_2D, gl.white);
    const uint32_t white = 0xFFFFFFFFu;
    // `GL_BGRA` with the reversed 8888 type matches a 32-bit word laid out as 0xAARRGGBB, with
    // blue in the lowest byte. ARGB words can thus go to GL and come back without swizzling.
    glTexImage2D(GL_TEXTURE_2D, 0, kColourInternalFormat, 1, 1, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, &white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

    // The device's initial states.
    auto& rs = device->renderStates_;
    // Depth testing starts enabled only when the device gets an automatic depth buffer. A depth
    // surface set by hand later does not switch it on.
    rs[static_cast<size_t>(RS::ZEnable)] = params.enableAutoDepthStencil ? 1 : 0;
    rs[static_cast<size_t>(RS::ZWriteEnable)] = 1;
    rs[static_cast<size_t>(RS::SrcBlend)] = value::kBlendOne;
    rs[static_cast<size_t>(RS::DestBlend)] = value::kBlendZero;
    rs[static_cast<size_t>(RS::CullMode)] = value::kCullCcw;
    rs[static_cast<size_t>(RS::ZFunc)] = value::kCmpLessEqual;
    rs[static_cast<size_t>(RS::AlphaFunc)] = value::kCmpAlways;
    rs[static_cast<size_t>(RS::Lighting)] = 1;
    rs[static_cast<size_t>(RS::BlendOp)] = value::kBlendOpAdd;
    rs[static_cast<size_t>(RS::TextureFactor)] = 0xFFFFFFFFu;
    rs[static_cast<size_t>(RS::ColorVertex)] = 1;
    rs[static_cast<size_t>(RS::LocalViewer)] = 1;
    rs[static_cast<size_t>(RS::DiffuseMaterialSource)] = value::kMcsColor1;
    rs[static_cast<size_t>(RS::SpecularMaterialSource)] = value::kMcsColor2;
    rs[static_cast<size_t>(RS::AmbientMaterialSource)] = value::kMcsMaterial;
    rs[static_cast<size_t>(RS::EmissiveMaterialSource)] = value::kMcsMaterial;
    // States are stored as 32-bit words, so float values are kept as their bit patterns: 1.0f is
    // stored as 0x3F800000, not as the integer 1. Whoever reads them must cast the bits back.
    rs[static_cast<size_t>(RS::FogStart)] = std::bit_cast<uint32_t>(0.0f);
    rs[static_cast<size_t>(RS::FogEnd)] = std::bit_cast<uint32_t>(1.0f);
    rs[static_cast<size_t>(RS::FogDensity)] = std::bit_cast<uint32_t>(1.0f);
    rs[static_cast<size_t>(RS::MultisampleAntialias)] = 1;
    for (uint32_t stage = 0; stage < kStages; ++stage) {
        auto& ts = device->stageStates_[stage];
        // Only stage 0 is active at first: colour is texture times current, and alpha is the
        // texture's alone. The later stages are disabled, though their arguments are filled in as
        // well.
        ts[static_cast<size_t>(TSS::ColorOp)] = stage == 0 ? value::kTopModulate : value::kTopDisable;
        ts[static_cast<size_t>(TSS::ColorArg1)] = value::kTaTexture;
        ts[static_cast<size_t>(TSS::ColorArg2)] = value::kTaCurrent;
        ts[static_cast<size_t>(TSS::AlphaOp)] =
            stage == 0 ? value::kTopSelectArg1 : value::kTopDisable;
        ts[static_cast<size_t>(TSS::AlphaArg1)] = value::kTaTexture;
        ts[static_cast<size_t>(TSS::AlphaArg2)] = value::kTaCurrent;
        // Each stage starts on the texture coordinate set of its own number, so stage 2 reads set
        // 2.
        ts[static_cast<size_t>(TSS::TexCoordIndex)] = stage;
        auto& ss = device->samplerStates_[stage];
        ss[static_cast<size_t>(SAMP::AddressU)] = value::kAddressWrap;
        ss[static_cast<size_t>(SAMP::AddressV)] = value::kAddressWrap;
        ss[static_cast<size_t>(SAMP::AddressW)] = value::kAddressWrap;
        ss[static_cast<size_t>(SAMP::MagFilter)] = value::kFilterPoint;
        ss[static_cast<size_t>(SAMP::MinFilter)] = value::kFilterPoint;
        ss[static_cast<size_t>(SAMP::MipFilter)] = value::kFilterNone;
        ss[static_cast<size_t>(SAMP::MaxAnisotropy)] = 1;
    }
    // The arrays above were written directly, not through the setters that note changes. Marking
    // every uniform group makes sure that these first values get uploaded.
    for (uint32_t group = 0; group < kUniformGroups; ++group) {
        device->touchUniforms(group);
    }
    // This has to come last: it builds the back buffer and clears it, which needs the framebuffer
    // objects made above.
    const HRESULT hr = device->applyParameters(params);
    if (FAILED(hr)) {
        return hr;
    }
    out = std::move(device);
    return S_OK;
}

// Resources keep a reference to their device and write to its counters when they die, so callers
// must release theirs before the device goes. The context is made current first, because the
// releases below delete GL objects.
Device::~Device() {
    ui::makeMainGlContextCurrent();
    for (auto& t : textures_) {
        if (t != nullptr) {
            t->release();
            t = nullptr;
        }
    }
    if (stream_ != nullptr) {
        stream_->release();
    }
    if (indices_ != nullptr) {
        indices_->release();
    }
    // `target_` and `backBuffer_` each own a reference, even when they point to the same surface.
    // Right after creation the back buffer is held by both, and it dies only at the second
    // release. The same goes for `depth_` and `autoDepth_`.
    if (target_ != nullptr) {
        target_->release();
    }
    if (depth_ != nullptr) {
        depth_->release();
    }
    if (backBuffer_ != nullptr) {
        backBuffer_->release();
    }
    if (autoDepth_ != nullptr) {
        autoDepth_->release();
    }
    // The shared GL objects go after the resources above have been released, while the context is
    // still current.
    impl_->destroy();
}

void Device::forceCpuTextureDecode(bool force) { cpuDecodeForced = force; }
// The decode override wins over the driver: with it set, the answer is no even where the extension
// exists.
bool Device::hasS3tc() const { return impl_->s3tc && !cpuDecodeForced; }
uint32_t Device::cachedPrograms() const { return static_cast<uint32_t>(impl_->programs.size()); }

// Replaces the back buffer and the automatic depth buffer and makes them the current targets. It
// reads the format and the depth settings from `params_`, so `applyParameters` has to store those
// before calling it.
void Device::makeBackBuffer(uint32_t width, uint32_t height) {
    if (target_ != nullptr) {
        target_->release();
        target_ = nullptr;
    }
    if (depth_ != nullptr) {
        depth_->release();
        depth_ = nullptr;
    }
    if (backBuffer_ != nullptr) {
        backBuffer_->release();
        backBuffer_ = nullptr;
    }
    if (autoDepth_ != nullptr) {
        autoDepth_->release();
        autoDepth_ = nullptr;
    }
    // `backBuffer_` keeps the reference the surface is created with, and `target_` takes a second
    // one below. A later change of target can then release `target_` without losing the back
    // buffer.
    backBuffer_ = new Surface(*this, kDevicePool, width, height, params_.backBufferFormat);
    glGenTextures(1, &backBuffer_->colorTexture_);
    glBindTexture(GL_TEXTURE_2D, backBuffer_->colorTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, kColourInternalFormat, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Only level 0 is ever given storage. Without this limit, a sampler that filters between
    // mipmaps would find the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    accountedBytes_ += uint64_t{width} * height * 4;
    target_ = backBuffer_;
    target_->addRef();
    if (params_.enableAutoDepthStencil) {
        Surface* depth = nullptr;
        // The automatic depth buffer is the device's own, like the back
        // buffer: it never counts among the resources a reset waits for.
        makeDepthSurface(width, height, params_.autoDepthStencilFormat, kDevicePool, &depth);
        if (depth != nullptr) {
            autoDepth_ = depth;
            depth_ = autoDepth_;
            depth_->addRef();
        }
    }
    // Both this flag and the viewport must be set before the clear: `clear` binds the targets only
    // if they are dirty, and it clips to the viewport. A smaller viewport from before a reset
    // would leave part of the new buffer uncleared.
    targetsDirty_ = true;
    setViewport({0, 0, width, height, 0.0f, 1.0f});
    // A fresh back buffer starts black and opaque, like a new swap chain.
    const Rect32 all{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    // The depth flag is passed only if a depth surface exists. While drawing is on, a depth
    // surface still without storage merely records the 1.0, so this clear does not allocate it.
    clear(&all, clear::kTarget | (depth_ != nullptr ? clear::kZBuffer : 0u), 0xFF000000u, 1.0f,
          0);
}

// Switches the window mode first and stores the parameters only once that has worked. If the
// window refuses, the old parameters and the old back buffer stay as they were.
HRESULT Device::applyParameters(const PresentParameters& params) {
    if (!params.windowed) {
        if (!ui::applyMainWindowMode(true, static_cast<int>(params.backBufferWidth),
                                     static_cast<int>(params.backBufferHeight),
                                     static_cast<int>(params.fullScreenRefreshRate))) {
            return D3DERR_NOTAVAILABLE;
        }
    } else if (!ui::applyMainWindowMode(false, 0, 0, 0)) {
        return D3DERR_NOTAVAILABLE;
    }
    params_ = params;
    uint32_t width = params.backBufferWidth;
    uint32_t height = params.backBufferHeight;
    // In a window, a zero size means the drawable's size, dimension by dimension: 0 x 600 in a
    // 1024 x 768 window gives 1024 x 600. The lower limit of 1 keeps a drawable reported as empty
    // from producing a zero-sized texture. Full-screen sizes are used as given.
    if (params.windowed && (width == 0 || height == 0)) {
        int w = 0;
        int h = 0;
        ui::mainDrawableSize(w, h);
        width = width != 0 ? width : static_cast<uint32_t>(std::max(1, w));
        height = height != 0 ? height : static_cast<uint32_t>(std::max(1, h));
    }
    // The resolved size replaces the zeros, so `params_` holds the real dimensions.
    params_.backBufferWidth = width;
    params_.backBufferHeight = height;
    // Only the immediate interval turns the wait for the display off. Every other interval is
    // reduced to a plain "on".
    ui::setSwapInterval(params.presentationInterval != present_interval::kImmediate);
    makeBackBuffer(width, height);
    return S_OK;
}

HRESULT Device::reset(const PresentParameters& params) {
    if (!ui::makeMainGlContextCurrent()) {
        return D3DERR_INVALIDCALL;
    }
    // What the device itself holds goes first, as a reset unbinds everything.
    for (uint32_t stage = 0; stage < kStages; ++stage) {
        setTexture(stage, nullptr);
    }
    setStreamSource(0, nullptr, 0, 0);
    setIndices(nullptr);
    // Falling back to the device's own surfaces drops its references to any target or depth
    // surface the caller had set. If the device still held the last reference, that resource would
    // stay alive and block the reset below.
    setRenderTarget(0, backBuffer_);
    setDepthStencilSurface(autoDepth_);
    // With the device's bindings gone, what is still counted is kept alive elsewhere. One
    // unreleased default-pool buffer is enough to fail the call. The unbinding above stays in
    // force even then, so the caller must bind its resources again either way.
    if (liveDefault_ != 0) {
        return D3DERR_INVALIDCALL;
    }
    if (params.backBufferFormat != Format::A8R8G8B8 &&
        params.backBufferFormat != Format::X8R8G8B8) {
        return D3DERR_NOTAVAILABLE;
    }
    return applyParameters(params);
}

// ---- Targets ----

HRESULT Device::getBackBuffer(Surface** out) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // The caller receives a reference of its own and must release it. The getters for the render
    // target and the depth surface follow the same rule.
    backBuffer_->addRef();
    *out = backBuffer_;
    return S_OK;
}

HRESULT Device::getRenderTarget(uint32_t index, Surface** out) {
    if (out == nullptr || index != 0) {
        return D3DERR_INVALIDCALL;
    }
    target_->addRef();
    *out = target_;
    return S_OK;
}

HRESULT Device::setRenderTarget(uint32_t index, Surface* surface) {
    // A target needs colour storage, either its own texture or the texture it stands for. Null is
    // refused, unlike for depth, so `target_` is never null once the first back buffer exists, and
    // other methods use it without a check.
    if (index != 0 || surface == nullptr || surface->isDepth() ||
        (surface->texture_ == nullptr && surface->colorTexture_ == 0)) {
        return D3DERR_INVALIDCALL;
    }
    if (surface != target_) {
        // The new reference is taken before the old one is dropped, so the replacement cannot
        // vanish if releasing the old target destroys something that held it.
        surface->addRef();
        target_->release();
        target_ = surface;
        targetsDirty_ = true;
        countState();
    }
    // Setting a target resets the viewport to the whole target.
    return setViewport({0, 0, surface->width(), surface->height(), 0.0f, 1.0f});
}

HRESULT Device::getDepthStencilSurface(Surface** out) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (depth_ == nullptr) {
        *out = nullptr;
        // Having no depth surface is a normal state with its own result code. The out pointer is
        // cleared, so the caller has nothing to release.
        return D3DERR_NOTFOUND;
    }
    depth_->addRef();
    *out = depth_;
    return S_OK;
}

// Null detaches the depth buffer. The size is not compared with the colour target here, since
// `bindTargets` deals with a smaller surface when it binds.
HRESULT Device::setDepthStencilSurface(Surface* surface) {
    if (surface != nullptr && !surface->isDepth()) {
        return D3DERR_INVALIDCALL;
    }
    if (surface != depth_) {
        if (surface != nullptr) {
            surface->addRef();
        }
        if (depth_ != nullptr) {
            depth_->release();
        }
        depth_ = surface;
        targetsDirty_ = true;
        // The depth state of the draws follows the surface.
        dirty_ |= kDirtyFixed;
        countState();
    }
    return S_OK;
}

// Attaches the current target and depth surface to the draw framebuffer, but only when something
// has changed. `stretchRect` borrows the same framebuffer and also sets the flag, so the
// attachments are restored here at the next use.
void Device::bindTargets() {
    // Only `present` binds another draw framebuffer, and it marks the
    // targets dirty. While nothing is drawn the targets wait, dirty, so
    // that no render target takes its storage for a draw that is not sent.
    if (!targetsDirty_ || !drawing_) {
        return;
    }
    // A depth surface without storage stays off the framebuffer (nothing
    // reads or writes it yet), unless it is smaller than the colour target:
    // the framebuffer then ends where it ends.
    if (depth_ != nullptr && depth_->depthPending() &&
        (depth_->width_ < target_->width() || depth_->height_ < target_->height())) {
        // For example, a 640 x 480 depth surface under an 800 x 600 target must limit drawing to
        // 640 x 480, which only a real attachment can do. A depth surface at least as large as the
        // target has no such effect and can go on waiting.
        takeDepthStorage(*depth_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, impl_->fbo);
    ++stats_.glStateCalls;
    const GLuint colour = target_->texture_ != nullptr ? target_->texture_->glName()
                                                        : target_->colorTexture_;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    // The framebuffer object is reused and remembers its attachments, so 0 is passed on purpose
    // when there is no depth storage. Skipping the call would leave the previous depth buffer
    // attached.
    glFramebufferRenderbuffer(
        GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
        depth_ != nullptr && !depth_->depthPending() ? depth_->depthBuffer_ : 0);
    targetsDirty_ = false;
}

// Copies a colour surface into one ARGB word per pixel, row 0 first, replacing whatever the vector
// held. It uses the separate read framebuffer, so the draw binding and `targetsDirty_` are
// untouched. GL has to finish the pending drawing first, which makes this slow within a frame.
HRESULT Device::readPixels(Surface* surface, std::vector<uint32_t>& argb) {
    if (surface == nullptr || surface->isDepth()) {
        return D3DERR_INVALIDCALL;
    }
    const GLuint colour = surface->texture_ != nullptr ? surface->texture_->glName()
                                                       : surface->colorTexture_;
    if (colour == 0) {
        return D3DERR_INVALIDCALL;
    }
    argb.assign(static_cast<size_t>(surface->width()) * surface->height(), 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(surface->width()),
                 static_cast<GLsizei>(surface->height()), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 argb.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return S_OK;
}

HRESULT Device::readBackBuffer(std::vector<uint32_t>& argb) { return readPixels(backBuffer_, argb); }

// Copies a rectangle of one colour surface to another, scaling if the sizes differ. Depth surfaces
// are refused, and nothing in GL is changed until all arguments have passed.
HRESULT Device::stretchRect(Surface* source, const Rect32* sourceRect, Surface* dest,
                            const Rect32* destRect, bool linear) {
    if (source == nullptr || dest == nullptr || source->isDepth() || dest->isDepth()) {
        return D3DERR_INVALIDCALL;
    }
    const auto colourOf = [this](const Surface& s) {
        return s.texture_ != nullptr ? textureName(*s.texture_) : s.colorTexture_;
    };
    // A null rectangle stands for the whole surface. Others must be non-empty and lie entirely
    // inside: on a surface 640 wide a right edge of 640 passes and 641 fails. Mirrored rectangles
    // fail too, as left must be less than right.
    const auto rectIn = [](const Surface& s, const Rect32* r, Rect32& out) {
        out = r != nullptr ? *r
                           : Rect32{0, 0, static_cast<int32_t>(s.width()),
                                    static_cast<int32_t>(s.height())};
        return out.left >= 0 && out.top >= 0 && out.left < out.right && out.top < out.bottom &&
               out.right <= static_cast<int32_t>(s.width()) &&
               out.bottom <= static_cast<int32_t>(s.height());
    };
    Rect32 from;
    Rect32 to;
    const GLuint read = colourOf(*source);
    const GLuint draw = colourOf(*dest);
    // Equal names mean that both surfaces share one texture, and GL leaves a blit between
    // overlapping areas of one image undefined.
    if (read == 0 || draw == 0 || read == draw || !rectIn(*source, sourceRect, from) ||
        !rectIn(*dest, destRect, to)) {
        return D3DERR_INVALIDCALL;
    }
    // Row 0 of every surface is GL row 0: the rectangles carry over as
    // they are. The draw framebuffer gets the colour alone; the next draw
    // binds the targets again.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, read, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, impl_->fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, draw, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    // The scissor test also clips blits, so a rectangle left over from a draw would cut the copy
    // short.
    glDisable(GL_SCISSOR_TEST);
    // An unscaled copy maps each pixel to exactly one pixel, so it uses nearest filtering even if
    // linear was asked for.
    const bool sameSize =
        from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top;
    if (drawing_) {
        glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right,
                          to.bottom, GL_COLOR_BUFFER_BIT,
                          linear && !sameSize ? GL_LINEAR : GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The draw framebuffer now holds the destination without depth, and the scissor test is off.
    // Both flags are needed so that the next draw restores its targets and its fixed state.
    targetsDirty_ = true;
    dirty_ |= kDirtyFixed;
    stats_.glStateCalls += 8;
    return S_OK;
}

// ---- Viewport and clears ----

HRESULT Device::setViewport(const Viewport& viewport) {
    // An empty viewport is refused and the previous one stays in force. The rectangle is not
    // checked against the target's size.
    if (viewport.width == 0 || viewport.height == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (!(viewport == viewport_)) {
        viewport_ = viewport;
        countState();
        touchUniforms(kUniformScreen);
        dirty_ |= kDirtyViewport;
    }
    return S_OK;
}

HRESULT Device::setScissorRect(const Rect32* rect) {
    // Null turns the scissor off. An empty rectangle with left equal to right is accepted and is
    // not the same thing: it lets no pixel through.
    if (rect != nullptr && (rect->left < 0 || rect->top < 0 || rect->right < rect->left ||
                            rect->bottom < rect->top)) {
        return D3DERR_INVALIDCALL;
    }
    const bool on = rect != nullptr;
    if (on != scissorOn_ || (on && !(rect->left == scissor_.left && rect->top == scissor_.top &&
                                     rect->right == scissor_.right &&
                                     rect->bottom == scissor_.bottom))) {
        scissorOn_ = on;
        scissor_ = on ? *rect : Rect32{};
        countState();
        dirty_ |= kDirtyFixed;
    }
    return S_OK;
}

// Clears the part of `rect` that lies inside the viewport, or the whole viewport if `rect` is
// null. With a 640 x 480 viewport at the origin, a rectangle from (600, 400) to (700, 500) clears
// only up to (640, 480).
HRESULT Device::clear(const Rect32* rect, uint32_t flags, uint32_t argb, float z,
                      uint32_t stencil) {
    (void)stencil;
    int32_t left = static_cast<int32_t>(viewport_.x);
    int32_t top = static_cast<int32_t>(viewport_.y);
    int32_t right = left + static_cast<int32_t>(viewport_.width);
    int32_t bottom = top + static_cast<int32_t>(viewport_.height);
    if (rect != nullptr) {
        left = std::max(left, rect->left);
        top = std::max(top, rect->top);
        right = std::min(right, rect->right);
        bottom = std::min(bottom, rect->bottom);
    }
    // An empty intersection counts as success, and no GL call is made.
    if (right <= left || bottom <= top) {
        return S_OK;
    }
    // A depth clear of the whole surface leaves one value everywhere: a
    // surface without storage keeps that value in place of the storage.
    bool depthClear = (flags & clear::kZBuffer) != 0 && depth_ != nullptr &&
                      !(depth_->depthUniform_ && depth_->uniformDepth_ == z);
    // The depth part has already been dropped if the surface is known to hold `z` everywhere. With
    // drawing off, neither the storage nor the recorded value may change, since no clear will be
    // sent.
    if (depthClear && drawing_) {
        Surface& d = *depth_;
        // The colour target matters because a framebuffer is only as large as the area its
        // attachments share. On a 1024 x 1024 depth surface with an 800 x 600 target, a clear
        // reaches just 800 x 600, so it is not whole and real storage is needed.
        const bool whole = left <= 0 && top <= 0 && right >= static_cast<int32_t>(d.width_) &&
                           bottom >= static_cast<int32_t>(d.height_) &&
                           target_->width() >= d.width_ && target_->height() >= d.height_;
        if (whole && d.depthPending()) {
            d.depthUniform_ = true;
            d.uniformDepth_ = z;
            depthClear = false;
        } else {
            takeDepthStorage(d);
        }
    }
    // Whether the depth surface gets storage must be settled before this call, as binding attaches
    // only a surface that has it.
    bindTargets();
    GLbitfield mask = 0;
    if ((flags & clear::kTarget) != 0) {
        // `glClear` obeys the write masks, so a mask left by an earlier draw would hold back
        // channels. The depth mask below is opened for the same reason.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Each channel is a byte scaled to 0..1. For 0xFF804020 this gives red 128/255, green
        // 64/255, blue 32/255 and alpha 1.
        glClearColor(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(argb & 0xFF) / 255.0f,
                     static_cast<float>(argb >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depthClear) {
        glDepthMask(GL_TRUE);
        glClearDepth(static_cast<double>(z));
        mask |= GL_DEPTH_BUFFER_BIT;
        if (drawing_) {
            // The clear reaches only what the colour target covers too.
            Surface& d = *depth_;
            // After a partial clear the surface is no longer known to be uniform, so the next
            // clear to the same `z` is carried out instead of skipped.
            d.depthUniform_ = left <= 0 && top <= 0 && right >= static_cast<int32_t>(d.width_) &&
                              bottom >= static_cast<int32_t>(d.height_) &&
                              target_->width() >= d.width_ && target_->height() >= d.height_;
            d.uniformDepth_ = z;
        }
    }
    // Reached, for example, when a depth-only clear was just recorded or was redundant.
    if (mask == 0) {
        return S_OK;
    }
    // `glClear` ignores the viewport but respects the scissor, so the scissor box carries the
    // computed area. No vertical flip is needed because row 0 of a surface is GL row 0.
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, top, right - left, bottom - top);
    if (drawing_) {
        glClear(mask);
    }
    glDisable(GL_SCISSOR_TEST);
    // The masks of the clear are not the draws' masks.
    dirty_ |= kDirtyFixed;
    return S_OK;
}

// ---- States ----

HRESULT Device::setRenderState(RS state, uint32_t v) {
    const auto i = static_cast<size_t>(state);
    if (i >= renderStates_.size()) {
        return D3DERR_INVALIDCALL;
    }
    if (renderStates_[i] != v) {
        renderStates_[i] = v;
        countState();
        renderStateChanged(state);
    }
    return S_OK;
}

// Decides what a later draw must redo: fixed GL state, the key, or one group of uniforms. A state
// without a case is stored but marks nothing, so a newly supported state needs an entry here or
// its changes may go unnoticed.
void Device::renderStateChanged(RS state) {
    switch (state) {
    case RS::ZEnable:
    case RS::ZWriteEnable:
    case RS::ZFunc:
    case RS::CullMode:
    case RS::AlphaBlendEnable:
    case RS::SrcBlend:
    case RS::DestBlend:
    case RS::BlendOp:
        dirty_ |= kDirtyFixed;
        break;
    case RS::Lighting:
    case RS::AlphaTestEnable:
    case RS::AlphaFunc:
    case RS::ColorVertex:
    case RS::DiffuseMaterialSource:
        dirty_ |= kDirtyKey;
        break;
    case RS::SpecularEnable:
        dirty_ |= kDirtyKey;
        touchUniforms(kUniformMaterial);
        break;
    case RS::Ambient:
        touchUniforms(kUniformMaterial);
        break;
    case RS::FogEnable:
    case RS::FogTableMode:
    case RS::FogVertexMode:
    case RS::RangeFogEnable:
        dirty_ |= kDirtyKey;
        touchUniforms(kUniformFog);
        break;
    case RS::FogColor:
    case RS::FogStart:
    case RS::FogEnd:
        touchUniforms(kUniformFog);
        break;
    // The alpha reference is only a uniform value, while the alpha comparison itself belongs to
    // the key. Changing the reference alone leaves the key as it is.
    case RS::TextureFactor:
    case RS::AlphaRef:
        touchUniforms(kUniformStages);
        break;
    default:
        break;
    }
}

uint32_t Device::renderState(RS state) const {
    const auto i = static_cast<size_t>(state);
    // An unknown state reads as 0 and cannot be told apart from a state that is really 0. The
    // stage and sampler getters do the same.
    return i < renderStates_.size() ? renderStates_[i] : 0;
}

HRESULT Device::setTextureStageState(uint32_t stage, TSS state, uint32_t v) {
    const auto i = static_cast<size_t>(state);
    if (stage >= kStages || i >= stageStates_[0].size()) {
        return D3DERR_INVALIDCALL;
    }
    if (stageStates_[stage][i] != v) {
        stageStates_[stage][i] = v;
        countState();
        // The bump values are plain numbers and go out as uniforms. Every other stage state marks
        // the key.
        switch (state) {
        case TSS::BumpEnvMat00:
        case TSS::BumpEnvMat01:
        case TSS::BumpEnvMat10:
        case TSS::BumpEnvMat11:
        case TSS::BumpEnvLScale:
        case TSS::BumpEnvLOffset:
            touchUniforms(kUniformStages);
            break;
        default:
            dirty_ |= kDirtyKey;
            break;
        }
    }
    return S_OK;
}

uint32_t Device::textureStageState(uint32_t stage, TSS state) const {
    const auto i = static_cast<size_t>(state);
    return stage < kStages && i < stageStates_[0].size() ? stageStates_[stage][i] : 0;
}

HRESULT Device::setSamplerState(uint32_t sampler, SAMP state, uint32_t v) {
    const auto i = static_cast<size_t>(state);
    if (sampler >= kStages || i >= samplerStates_[0].size()) {
        return D3DERR_INVALIDCALL;
    }
    if (samplerStates_[sampler][i] != v) {
        samplerStates_[sampler][i] = v;
        countState();
        dirty_ |= kDirtySamplers;
    }
    return S_OK;
}

uint32_t Device::samplerState(uint32_t sampler, SAMP state) const {
    const auto i = static_cast<size_t>(state);
    return sampler < kStages && i < samplerStates_[0].size() ? samplerStates_[sampler][i] : 0;
}

HRESULT Device::setTexture(uint32_t stage, BaseTexture* texture) {
    if (stage >= kStages) {
        return D3DERR_INVALIDCALL;
    }
    // The device holds one reference per stage, so a texture bound to two stages is held twice.
    // The new one is referenced before the old one is released. Null empties the stage.
    if (textures_[stage] != texture) {
        if (texture != nullptr) {
            texture->addRef();
        }
        if (textures_[stage] != nullptr) {
            textures_[stage]->release();
        }
        textures_[stage] = texture;
        countState();
        // The key is marked along with the binding, so even swapping one texture for another has
        // it looked at again.
        dirty_ |= kDirtyTextures | kDirtyKey;
    }
    return S_OK;
}

// Returns a borrowed pointer without adding a reference, unlike the surface getters. It is good
// only while the texture stays bound or the caller holds a reference of its own.
BaseTexture* Device::texture(uint32_t stage) const {
    return stage < kStages ? textures_[stage] : nullptr;
}

// Picks the matrix to replace and the uniform group that depends on it, then stores and marks only
// if the matrix differs. The light group is marked before that comparison, so setting an equal
// view matrix still marks the lights.
HRESULT Device::setTransform(TransformState state, const Matrix& matrix) {
    Matrix* slot = nullptr;
    uint32_t group = kUniformTransform;
    switch (state) {
    case TransformState::World:
        slot = &world_;
        break;
    case TransformState::View:
        slot = &view_;
        // Lights are shaded in camera space.
        touchUniforms(kUniformLights);
        break;
    case TransformState::Projection:
        slot = &projection_;
        break;
    case TransformState::Texture0:
    case TransformState::Texture1:
    case TransformState::Texture2:
    case TransformState::Texture3:
        // The index is the distance from `Texture0`, so `Texture2` selects matrix 2. This relies
        // on the four texture values being consecutive in the enum.
        slot = &textureMatrices_[static_cast<size_t>(state) -
                                 static_cast<size_t>(TransformState::Texture0)];
        group = kUniformStages;
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    if (!(*slot == matrix)) {
        *slot = matrix;
        touchUniforms(group);
        countState();
    }
    return S_OK;
}

Matrix Device::transform(TransformState state) const {
    switch (state) {
    case TransformState::World:
        return world_;
    case TransformState::View:
        return view_;
    case TransformState::Projection:
        return projection_;
    case TransformState::Texture0:
    case TransformState::Texture1:
    case TransformState::Texture2:
    case TransformState::Texture3:
        return textureMatrices_[static_cast<size_t>(state) -
                                static_cast<size_t>(TransformState::Texture0)];
    default:
        return {};
    }
}

HRESULT Device::setFVF(uint32_t fvfBits) {
    // A stride of 0 marks a vertex format that cannot be used. It is refused here, so the previous
    // format stays set.
    if (vertexStride(fvfBits) == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (fvf_ != fvfBits) {
        fvf_ = fvfBits;
        countState();
        dirty_ |= kDirtyKey;
    }
    return S_OK;
}

HRESULT Device::setLight(uint32_t index, const Light& light) {
    if (index >= kLights) {
        return D3DERR_INVALIDCALL;
    }
    // Storing a light does not switch it on, which is left to `lightEnable`. Changing a disabled
    // light still marks the group.
    if (!(lights_[index] == light)) {
        lights_[index] = light;
        countState();
        touchUniforms(kUniformLights);
    }
    return S_OK;
}

HRESULT Device::getLight(uint32_t index, Light& out) const {
    if (index >= kLights) {
        return D3DERR_INVALIDCALL;
    }
    out = lights_[index];
    return S_OK;
}

HRESULT Device::lightEnable(uint32_t index, bool enable) {
    if (index >= kLights) {
        return D3DERR_INVALIDCALL;
    }
    if (lightOn_[index] != enable) {
        lightOn_[index] = enable;
        countState();
        touchUniforms(kUniformLights);
    }
    return S_OK;
}

HRESULT Device::setMaterial(const Material& material) {
    if (!(material_ == material)) {
        material_ = material;
        countState();
        touchUniforms(kUniformMaterial);
    }
    return S_OK;
}

// Neither call keeps a scene state, so a missing or nested pair is not noticed here.
HRESULT Device::beginScene() { return S_OK; }
HRESULT Device::endScene() { return S_OK; }

uint64_t Device::availableTextureMem() const {
    const uint64_t budget = adapter_.textureMemoryBudget();
    // The comparison comes first because the subtraction is unsigned: with 300 MiB in use of a 256
    // MiB budget it would wrap to a huge number instead of giving 0.
    return accountedBytes_ >= budget ? 0 : budget - accountedBytes_;
}

// Copies the back buffer to the window, swaps, and closes the frame's bookkeeping. Without a
// current context it reports a lost device before anything has changed, so the counters and flags
// keep their values.
HRESULT Device::present() {
    if (!ui::makeMainGlContextCurrent()) {
        return D3DERR_DEVICELOST;
    }
    int w = 0;
    int h = 0;
    ui::mainDrawableSize(w, h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           backBuffer_->colorTexture_, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    // Row 0 of the back buffer is the top of the window.
    const bool sameSize = static_cast<uint32_t>(w) == backBuffer_->width() &&
                          static_cast<uint32_t>(h) == backBuffer_->height();
    if (drawing_) {
        // The destination runs from `h` down to 0, which flips the image: GL counts window rows
        // from the bottom, so in a window 720 high, row 0 lands in row 719, at the top. Linear
        // filtering is used only when the window and the back buffer differ in size.
        glBlitFramebuffer(0, 0, static_cast<GLint>(backBuffer_->width()),
                          static_cast<GLint>(backBuffer_->height()), 0, h, w, 0,
                          GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ui::swapMainWindow();
    // The window's framebuffer is still bound for drawing, so the next draw or clear has to bind
    // the device's own again.
    targetsDirty_ = true;
    // The window layer may draw between frames (dialogs): everything goes again.
    dirty_ = kDirtyAll;
    // Forgetting the program makes the next draw select one again, even if it needs the same one
    // as before.
    currentProgram_ = nullptr;
    ++presents_;
    // The finished frame's counts are kept apart before the counters restart, so `lastStats_`
    // covers everything from one present to the next.
    lastStats_ = stats_;
    stats_ = {};
    return S_OK;
}

}  // namespace platform::gfx

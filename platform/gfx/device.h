#pragma once
// The graphics device the renderer draws through, on OpenGL 3.3 core in the
// main window's context.
//
// Shape: resources (vertex and 16-bit index buffers, 2-D and cube textures
// with mip levels, render-target and depth surfaces) are made by the device
// and reference-counted; `release()` drops one reference and the last one
// frees the GL objects. Resources of the default pool must all be released
// before `reset` (a live one makes it fail with D3DERR_INVALIDCALL, so a
// leak shows at once); managed ones survive it. A device outlives every
// resource it made.
//
// Pixel conventions:
//  - pre-transformed vertices (XYZRHW) use pixel centres at integer
//    coordinates: a quad from x - 0.5 to x + w - 0.5 covers pixels x..x+w-1;
//  - every colour image, loaded or rendered, keeps row 0 at the top, so a
//    render-target texture is sampled top row first like a loaded image;
//  - read-back gives ARGB words, row 0 first.
// The back buffer is render target 0: its own colour texture and automatic
// depth buffer, shown by `present` scaled to the window.
//
// Fixed-function states are emulated by GLSL programs generated from a
// compact key of the states that matter and cached per key; the rest
// (matrices, lights, material, fog, factors) are uniforms. A setter that
// does not change a value is dropped, and a draw sends GL only what changed
// since the last draw: a program's uniform groups go again only when their
// values moved, fixed GL states and texture bindings only when dirty.
// Defaults are the fixed-function pipeline's own (lighting on, vertex
// colour as the diffuse material source, stage 0 modulating, ...).
//
// Main thread only, with the main window's GL context current.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/hresult.h"
#include "platform/gfx/adapter.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

class Device;
struct DeviceImpl;
struct Program;

// Reference-counted device object; starts with one reference.
class Resource {
public:
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    uint32_t addRef() { return ++refs_; }
    // Drops one reference; the last one deletes the object. Returns the count left.
    uint32_t release();
    Pool pool() const { return pool_; }

protected:
    Resource(Device& device, Pool pool);
    virtual ~Resource();
    Device& device_;

private:
    uint32_t refs_ = 1;
    Pool pool_;
};

struct LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

// A buffer's CPU copy: `size` bytes that read as zero until written. The
// pages come from the system already zeroed and are touched only where the
// buffer is written, so a large buffer of which a frame fills a corner
// costs no more than that corner.
class ZeroedBytes {
public:
    explicit ZeroedBytes(uint32_t size);
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    uint32_t size() const { return size_; }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    uint32_t size_;
};

// The vertices a draw reads: `count` of them, vertex n at byte
// `offset` + n x `stride` of `vertices` (`bytes` long), n running from
// `baseVertex` on or, through `indices`, `baseVertex` + each index.
struct DrawnVertices {
    const uint8_t* vertices = nullptr;
    uint64_t bytes = 0;
    uint64_t offset = 0;
    uint32_t stride = 0;
    uint32_t count = 0;
    const uint16_t* indices = nullptr;
    int64_t baseVertex = 0;
};

class VertexBuffer final : public Resource {
public:
    // Write access to [offset, offset + size) (size 0: to the end). DISCARD
    // gives fresh storage; NOOVERWRITE promises not to touch what draws of
    // this frame read, and those draws keep their data either way.
    HRESULT lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT unlock();
    uint32_t size() const { return shadow_.size(); }
    uint32_t usage() const { return usage_; }
    uint32_t fvf() const { return fvf_; }
    // The GL buffer, its storage taken now when nothing was written yet.
    unsigned int glName() const;

private:
    friend class Device;
    VertexBuffer(Device& device, uint32_t size, uint32_t usage, uint32_t fvf, Pool pool);
    ~VertexBuffer() override;
    ZeroedBytes shadow_;
    uint32_t usage_;
    uint32_t fvf_;
    unsigned int name_ = 0;
    mutable bool stored_ = false;  // the GL buffer has its storage
    bool locked_ = false;
    uint32_t lockOffset_ = 0;
    uint32_t lockSize_ = 0;
    uint32_t lockFlags_ = 0;
};

class IndexBuffer final : public Resource {
public:
    HRESULT lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT unlock();
    uint32_t size() const { return shadow_.size(); }
    // The GL buffer, its storage taken now when nothing was written yet.
    unsigned int glName() const;

private:
    friend class Device;
    IndexBuffer(Device& device, uint32_t size, uint32_t usage, Pool pool);
    ~IndexBuffer() override;
    ZeroedBytes shadow_;
    uint32_t usage_;
    unsigned int name_ = 0;
    mutable bool stored_ = false;  // the GL buffer has its storage
    bool locked_ = false;
    uint32_t lockOffset_ = 0;
    uint32_t lockSize_ = 0;
    uint32_t lockFlags_ = 0;
};

class BaseTexture;

// A level of a texture, the back buffer or a depth buffer. A texture level
// holds a reference to its texture.
class Surface final : public Resource {
public:
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    Format format() const { return format_; }
    bool isDepth() const { return isDepthFormat(format_); }

private:
    friend class Device;
    friend class BaseTexture;
    friend class Texture;
    Surface(Device& device, Pool pool, uint32_t width, uint32_t height, Format format);
    ~Surface() override;
    uint32_t width_;
    uint32_t height_;
    Format format_;
    BaseTexture* texture_ = nullptr;  // level 0 of a render-target texture
    unsigned int colorTexture_ = 0;   // back buffer colour (owned)
    unsigned int depthBuffer_ = 0;    // depth renderbuffer (owned)
    // The depth renderbuffer. Its storage is taken at the first draw that
    // tests or writes depth, or the first clear of a part of it: a depth
    // surface that is only cleared whole, or drawn on without a depth test
    // that could fail, takes no driver memory. Until then it holds
    // `uniformDepth_` everywhere (zero, as new driver storage reads, or the
    // value of the last whole clear), and the storage starts with it.
    unsigned int depthInternal_ = 0;  // its GL format, while the storage is pending
    bool depthPending() const { return depthInternal_ != 0; }
    // A depth surface that holds `uniformDepth_` everywhere: set by a clear
    // of the whole surface, lost at the first draw that writes depth. A
    // clear to that value again has nothing to do, and a test against the
    // far plane everywhere that writes nothing passes every fragment.
    bool depthUniform_ = false;
    float uniformDepth_ = 0.0f;
};

class BaseTexture : public Resource {
public:
    uint32_t levelCount() const { return static_cast<uint32_t>(levels_.size()); }
    uint32_t width(uint32_t level = 0) const;
    uint32_t height(uint32_t level = 0) const;
    Format format() const { return format_; }
    uint32_t usage() const { return usage_; }
    // The GL texture. A render target takes its storage here at its first
    // use (as a target, a source or a copy): one that is never drawn to or
    // sampled, as in an undrawn run, takes no driver memory.
    unsigned int glName() const {
        if (storagePending_) {
            takeStorage();
        }
        return name_;
    }
    bool isCube() const { return cube_; }
    // Whether every texel the texture can be sampled at has alpha 1: a
    // format without alpha, or 32-bit texels of which every level and face
    // was written by an unlock with alpha 255 everywhere (checked there for
    // images of at most kOpaqueScanTexels texels). A render target's texels
    // are drawn, so it never answers yes.
    bool opaque() const { return opaque_; }
    static constexpr uint64_t kOpaqueScanTexels = 64 * 64;

protected:
    friend class Device;
    friend class Surface;
    BaseTexture(Device& device, Pool pool, uint32_t width, uint32_t height, uint32_t levels,
                uint32_t usage, Format format, bool cube);
    ~BaseTexture() override;
    HRESULT lockFace(uint32_t face, uint32_t level, LockedRect& out, uint32_t flags);
    HRESULT unlockFace(uint32_t face, uint32_t level);
    // Defines every level and face (zeroed) of the texture bound to its
    // target on the active unit.
    void defineLevels() const;
    // The storage of a render target, on the active unit, whose binding is
    // put back as it was.
    void takeStorage() const;

    struct Level {
        uint32_t width = 0;
        uint32_t height = 0;
        // One image per face, kept while it is locked and for managed and
        // dynamic read-back (row 0 first, at the format's pitch).
        std::array<std::vector<uint8_t>, 6> image;
        std::array<bool, 6> locked{};
        std::array<bool, 6> opaque{};  // as the last unlock left the face
    };
    std::vector<Level> levels_;
    uint32_t usage_;
    Format format_;
    bool cube_;
    unsigned int name_ = 0;
    mutable bool storagePending_ = false;  // a render target not used yet
    bool opaque_ = false;
    Surface* rtSurface_ = nullptr;  // level 0 of a render target, made on demand
    uint64_t bytes_ = 0;

public:
    // The bytes of a texture made from an image file, charged to the decoded
    // image budget (image_file.h) and given back by the destructor.
    void chargeImageBudget();

private:
    bool imageCharged_ = false;
};

class Texture final : public BaseTexture {
public:
    HRESULT lockRect(uint32_t level, LockedRect& out, uint32_t flags) {
        return lockFace(0, level, out, flags);
    }
    HRESULT unlockRect(uint32_t level) { return unlockFace(0, level); }
    // Level 0 of a render-target texture as a surface (one more reference).
    HRESULT getSurfaceLevel(uint32_t level, Surface** out);

private:
    friend class Device;
    using BaseTexture::BaseTexture;
};

class CubeTexture final : public BaseTexture {
public:
    // Faces in the order +X, -X, +Y, -Y, +Z, -Z.
    HRESULT lockRect(uint32_t face, uint32_t level, LockedRect& out, uint32_t flags) {
        return lockFace(face, level, out, flags);
    }
    HRESULT unlockRect(uint32_t face, uint32_t level) { return unlockFace(face, level); }

private:
    friend class Device;
    using BaseTexture::BaseTexture;
};

// The program of a shader effect's pass (effect_file.h): it replaces the
// generated program for the draws while it is set.
class PassProgram {
public:
    virtual ~PassProgram() = default;
    virtual unsigned int glProgram() const = 0;
    // Called at each draw after the program is in use: sends the values
    // that changed and binds the pass's own textures (units 4 and up; units
    // 0 to 3 hold the device's stages) by the device's names for them.
    virtual void apply(const Viewport& viewport, const Device& device) = 0;
};

// What one frame did, counted from one present to the next.
struct FrameStats {
    uint32_t drawCalls = 0;
    uint32_t primitives = 0;
    uint32_t stateChanges = 0;    // render, stage, sampler, texture, target, FVF changes
    uint32_t locksDiscard = 0;
    uint32_t locksNoOverwrite = 0;
    uint32_t locksPlain = 0;
    uint64_t bytesUploaded = 0;
    uint32_t programsBuilt = 0;
    // GL state calls made by draws (program switches, uniforms, fixed
    // states, texture and sampler bindings); vertex-data binding not counted.
    uint32_t glStateCalls = 0;
};

class Device {
public:
    // Makes a device on the main window's GL context. `behaviourFlags` are
    // kept for the caller (hardware or software vertex processing is the
    // same here).
    static HRESULT create(Adapter& adapter, const PresentParameters& params,
                          uint32_t behaviourFlags, std::unique_ptr<Device>& out);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Applies new presentation parameters: the window mode through SDL and a
    // new back buffer. D3DERR_INVALIDCALL while a default-pool resource lives.
    HRESULT reset(const PresentParameters& params);
    const PresentParameters& presentParameters() const { return params_; }
    uint32_t behaviourFlags() const { return behaviourFlags_; }
    const DeviceCaps& caps() const { return caps_; }

    // ---- Resources ----
    HRESULT createVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                               VertexBuffer** out);
    HRESULT createIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                              IndexBuffer** out);
    // levels 0: a full mip chain.
    HRESULT createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          Format format, Pool pool, Texture** out);
    HRESULT createCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                              Pool pool, CubeTexture** out);
    HRESULT createDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                      Surface** out);
    // Bytes left of the texture budget after what this device holds.
    uint64_t availableTextureMem() const;
    // Default-pool resources alive now.
    uint32_t liveDefaultPoolResources() const { return liveDefault_; }

    // ---- Targets ----
    // The back buffer (index 0) and the automatic depth buffer; one more
    // reference each.
    HRESULT getBackBuffer(Surface** out);
    HRESULT getRenderTarget(uint32_t index, Surface** out);
    HRESULT setRenderTarget(uint32_t index, Surface* surface);
    HRESULT getDepthStencilSurface(Surface** out);
    HRESULT setDepthStencilSurface(Surface* surface);
    // ARGB words of a colour surface, row 0 first.
    HRESULT readPixels(Surface* surface, std::vector<uint32_t>& argb);
    HRESULT readBackBuffer(std::vector<uint32_t>& argb);
    // Copies a rectangle of one colour surface into a rectangle of another
    // (null: the whole surface), stretched with point or linear filtering
    // when the sizes differ; no state of the draws takes part. Invalid for
    // depth surfaces and rectangles outside their surface.
    HRESULT stretchRect(Surface* source, const Rect32* sourceRect, Surface* dest,
                        const Rect32* destRect, bool linear);

    // ---- States ----
    HRESULT setViewport(const Viewport& viewport);
    Viewport viewport() const { return viewport_; }
    // The draws reach only `rect` of the target (null: no such limit);
    // clears keep their own rectangle.
    HRESULT setScissorRect(const Rect32* rect);
    // One rectangle (null: the whole viewport), clipped to the viewport.
    HRESULT clear(const Rect32* rect, uint32_t flags, uint32_t argb, float z, uint32_t stencil);
    HRESULT setRenderState(RS state, uint32_t value);
    uint32_t renderState(RS state) const;
    HRESULT setTextureStageState(uint32_t stage, TSS state, uint32_t value);
    uint32_t textureStageState(uint32_t stage, TSS state) const;
    HRESULT setSamplerState(uint32_t sampler, SAMP state, uint32_t value);
    uint32_t samplerState(uint32_t sampler, SAMP state) const;
    HRESULT setTexture(uint32_t stage, BaseTexture* texture);
    BaseTexture* texture(uint32_t stage) const;
    HRESULT setTransform(TransformState state, const Matrix& matrix);
    Matrix transform(TransformState state) const;
    HRESULT setFVF(uint32_t fvfBits);
    uint32_t fvf() const { return fvf_; }
    // Lights 0 to 7 are stored; 0 and 1 are shaded.
    static constexpr uint32_t kLights = 8;
    HRESULT setLight(uint32_t index, const Light& light);
    HRESULT getLight(uint32_t index, Light& out) const;
    HRESULT lightEnable(uint32_t index, bool enable);
    bool lightEnabled(uint32_t index) const { return index < kLights && lightOn_[index]; }
    HRESULT setMaterial(const Material& material);
    const Material& material() const { return material_; }
    // Builds (or finds) the program of the current states, with
    // `boundStages` and `cubeStages` (bit i: stage i has a texture, a cube
    // texture) standing for the textures, without drawing, so a frame that
    // later needs it does not stall. False when it does not compile.
    bool warmProgram(uint32_t boundStages = 0xFu, uint32_t cubeStages = 0);

    // ---- Drawing ----
    // The pass whose program the next draws use (null: the generated ones).
    void setPassProgram(PassProgram* pass);
    PassProgram* passProgram() const { return passProgram_; }
    HRESULT setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                            uint32_t stride);
    HRESULT setIndices(IndexBuffer* buffer);
    HRESULT beginScene();
    HRESULT endScene();
    HRESULT drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    HRESULT drawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                 uint32_t numVertices, uint32_t startIndex,
                                 uint32_t primitiveCount);
    // Vertices from the caller's memory (the stream source is unbound after).
    HRESULT drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                            uint32_t stride);

    // Shows the back buffer in the window with the presentation interval of
    // the parameters, then starts the next frame's statistics.
    HRESULT present();
    // Frames presented so far.
    uint64_t presentCount() const { return presents_; }

    // Off: draws, clears, copies between surfaces and the copy of the back
    // buffer into the window reach no GL rasteriser; every state, resource,
    // check, result and statistic stays as with drawing on, so the caller
    // cannot tell the difference except in the pixels (which keep whatever
    // they held). Frames are still swapped, so a paced swap still paces.
    // On by default. Switched on, the stages' textures and the targets are
    // bound again at the next draw: while off they were bound without
    // storage (textureName), or not at all.
    void setDrawing(bool on) {
        if (on && !drawing_) {
            dirty_ |= kDirtyTextures;
            targetsDirty_ = true;
        }
        drawing_ = on;
    }
    bool drawing() const { return drawing_; }
    // A texture's GL name for binding: while nothing is drawn a render
    // target is bound without taking its storage (nothing reads it).
    unsigned int textureName(const BaseTexture& texture) const {
        return drawing_ ? texture.glName() : texture.name_;
    }

    // ---- Test hooks ----
    const FrameStats& frameStats() const { return stats_; }
    const FrameStats& lastFrameStats() const { return lastStats_; }
    // Decodes compressed textures on the CPU even where S3TC exists.
    static void forceCpuTextureDecode(bool force);
    bool hasS3tc() const;
    uint32_t cachedPrograms() const;

private:
    friend class Resource;
    friend class VertexBuffer;
    friend class IndexBuffer;
    friend class BaseTexture;
    friend class Texture;
    friend class Surface;
    Device(Adapter& adapter, uint32_t behaviourFlags);
    HRESULT applyParameters(const PresentParameters& params);
    void makeBackBuffer(uint32_t width, uint32_t height);
    // A depth surface in `pool`: the default pool for callers, the device's
    // own pool for the automatic depth buffer (which a reset replaces).
    HRESULT makeDepthSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                             Surface** out);
    void bindTargets();
    // Gives the depth surface `d` its storage, filled with the value it
    // holds, and marks the targets for binding again.
    void takeDepthStorage(Surface& d);
    // Binds what the next draw of `drawn` needs.
    bool prepareDraw(const DrawnVertices& drawn);
    void bindVertexLayout(unsigned int buffer, uintptr_t byteOffset, uint32_t stride);
    void countState() { ++stats_.stateChanges; }
    // What the next draw must send again.
    enum Dirty : uint32_t {
        kDirtyFixed = 1u << 0,     // depth, culling, blending
        kDirtyKey = 1u << 1,       // the program key
        kDirtyTextures = 1u << 2,  // texture bindings of stages 0..3
        kDirtySamplers = 1u << 3,  // sampler states of stages 0..3
        kDirtyProgram = 1u << 4,   // the program in use and the vertex array
        kDirtyViewport = 1u << 5,  // viewport and depth range
        kDirtyAll = 0x3Fu,
    };
    void touchUniforms(uint32_t group) { uniformVersions_[group] = ++uniformClock_; }
    void renderStateChanged(RS state);
    uint32_t fogKind() const;
    uint32_t programKeyGlobal() const;
    uint32_t stageKey(uint32_t stage, bool bound, bool cube) const;
    // Whether the alpha the stages give every fragment of the next draw is
    // exactly 1, judged from the states and what is known of the textures.
    bool sourceAlphaIsOne(const DrawnVertices& drawn) const;
    void sendUniforms(Program& program);
    void bindStages();
    // Called by resources that bind textures or buffers of their own.
    void glBindingsTouched() { dirty_ |= kDirtyTextures; }

    Adapter& adapter_;
    std::unique_ptr<DeviceImpl> impl_;
    DeviceCaps caps_;
    PresentParameters params_;
    uint32_t behaviourFlags_;
    uint32_t liveDefault_ = 0;
    uint64_t accountedBytes_ = 0;
    Surface* backBuffer_ = nullptr;
    Surface* autoDepth_ = nullptr;
    Surface* target_ = nullptr;  // referenced
    Surface* depth_ = nullptr;   // referenced
    bool targetsDirty_ = true;
    Viewport viewport_;
    std::array<uint32_t, static_cast<size_t>(RS::Count)> renderStates_{};
    static constexpr uint32_t kStages = 8;
    std::array<std::array<uint32_t, static_cast<size_t>(TSS::Count)>, kStages> stageStates_{};
    std::array<std::array<uint32_t, static_cast<size_t>(SAMP::Count)>, kStages> samplerStates_{};
    std::array<BaseTexture*, kStages> textures_{};  // referenced
    Matrix world_, view_, projection_;
    std::array<Matrix, 4> textureMatrices_;
    std::array<Light, kLights> lights_{};
    std::array<bool, kLights> lightOn_{};
    Material material_;
    uint32_t dirty_ = kDirtyAll;
    uint64_t uniformClock_ = 0;
    std::array<uint64_t, 6> uniformVersions_{};
    Program* currentProgram_ = nullptr;
    PassProgram* passProgram_ = nullptr;
    uint32_t cubeStages_ = 0;  // bit i: the texture of stage i is a cube
    uint32_t fvf_ = 0;
    VertexBuffer* stream_ = nullptr;  // referenced
    uint32_t streamOffset_ = 0;
    uint32_t streamStride_ = 0;
    IndexBuffer* indices_ = nullptr;  // referenced
    FrameStats stats_;
    FrameStats lastStats_;
    uint64_t presents_ = 0;
    bool drawing_ = true;
    bool depthTestSkipped_ = false;  // as the GL depth state was last set
    bool blendSkipped_ = false;      // as the GL blend state was last set
    bool scissorOn_ = false;
    Rect32 scissor_{};
};

}  // namespace platform::gfx

// Buffers and textures of the device: CPU images kept beside the GL objects
// so that locks hand out memory at once and unlocks upload what changed.

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>

#include "platform/gfx/device.h"
#include "platform/gfx/device_impl.h"
#include "platform/gfx/dxt_decode.h"

namespace platform::gfx {
namespace {

// The arguments GL needs to define and fill one uncompressed format. noAlpha marks formats whose
// alpha must read as 1: BaseTexture sets the alpha swizzle by it, and texelsOpaque answers true by
// it without looking at the texels.
struct GlFormat {
    GLint internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    bool noAlpha = false;
};

// Returns false, with out untouched, for a format that does not go to GL as plain texels; the
// callers then take the block-compressed path. The packed _REV types read a whole word with B in
// its lowest bits, so the A8R8G8B8 word 0x80FF0000 arrives as half-transparent red with no swap on
// the CPU.
bool glFormatOf(Format f, GlFormat& out) {
    switch (f) {
    case Format::A8R8G8B8:
        out = {kColourInternalFormat, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false};
        return true;
    case Format::X8R8G8B8:
        out = {kColourInternalFormat, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true};
        return true;
    case Format::R5G6B5:
        out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true};
        return true;
    case Format::A1R5G5B5:
        out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
        return true;
    case Format::X1R5G5B5:
        out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true};
        return true;
    case Format::A4R4G4B4:
        out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false};
        return true;
    case Format::V8U8:
        // Two signed bytes, U first in memory.
        out = {GL_RG8_SNORM, GL_RG, GL_BYTE, true};
        return true;
    default:
        return false;
    }
}

// Whether the `width` x `height` texels of `image` in `format` all have
// alpha 1; false where that is not known (an image too large to check, a
// format with alpha other than 32-bit texels).
bool texelsOpaque(Format format, const std::vector<uint8_t>& image, uint32_t width,
                  uint32_t height) {
    GlFormat gf;
    if (glFormatOf(format, gf) && gf.noAlpha) {
        return true;
    }
    // Widened before the multiply so that a large size cannot wrap to one below the scan limit.
    // The test of image.size() keeps the loop inside the image.
    const uint64_t texels = uint64_t{width} * height;
    if (format != Format::A8R8G8B8 || texels > BaseTexture::kOpaqueScanTexels ||
        image.size() < texels * 4) {
        return false;
    }
    // Bytes B, G, R, A: the alpha is every fourth byte.
    for (uint64_t i = 3; i < texels * 4; i += 4) {
        if (image[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

// True when the colour of each vertex the draw uses has alpha 255; false also covers input that
// cannot be read. A draw of no vertices gives true. With stride 24, offset 0 and colourOffset 16,
// vertex 3 starts at byte 72 and its alpha is byte 91.
bool drawnAlphaOne(const DrawnVertices& drawn, uint32_t colourOffset) {
    if (drawn.vertices == nullptr || drawn.stride < colourOffset + 4) {
        return false;
    }
    for (uint32_t k = 0; k < drawn.count; ++k) {
        const int64_t vertex =
            drawn.indices != nullptr ? drawn.baseVertex + drawn.indices[k] : drawn.baseVertex + k;
        // A negative vertex wraps to a huge value here, so the next test looks at vertex itself
        // before at is used to read.
        const auto at = static_cast<uint64_t>(vertex) * drawn.stride + drawn.offset;
        if (vertex < 0 || at + drawn.stride > drawn.bytes) {
            return false;
        }
        // A D3DCOLOR word is the bytes B, G, R, A.
        if (drawn.vertices[at + colourOffset + 3] != 0xFF) {
            return false;
        }
    }
    return true;
}

namespace {

// Called for compressed formats alone, so the default stands for DXT4 and DXT5. DXT2 and DXT4 have
// the block layout of DXT3 and DXT5 and differ in that their colour is premultiplied. The RGBA
// variant of DXT1 keeps the transparent black of its three-colour blocks.
GLenum s3tcFormat(Format f) {
    switch (f) {
    case Format::DXT1:
        return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    case Format::DXT2:
    case Format::DXT3:
        return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    default:
        return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
}

// GL numbers the six face targets consecutively from positive X, so the face index can be added to
// the first. A 2D texture ignores the face.
GLenum faceTarget(bool cube, uint32_t face) {
    return cube ? static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GL_TEXTURE_2D;
}

}  // namespace

// ---- Vertex and index buffers ----

ZeroedBytes::ZeroedBytes(uint32_t size)
    : bytes_(static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1))), size_(size) {
    // Size 0 asks calloc for one byte, because calloc of 0 may return null and would be taken for
    // a failure here; size_ still says 0.
    if (bytes_ == nullptr) {
        throw std::bad_alloc();
    }
}

// Memory from calloc must go back through free, not delete.
void ZeroedBytes::Free::operator()(uint8_t* p) const { std::free(p); }

namespace {

// A hint to the driver about how often the data changes; it puts no limit on later writes.
GLenum bufferUsage(uint32_t usage) {
    return (usage & usage::kDynamic) != 0 ? GL_STREAM_DRAW : GL_STATIC_DRAW;
}

// The GL storage of a buffer is taken on its first write or draw, not at
// creation: the driver clears what it allocates, and many buffers are sized
// for far more than the first frames use. It takes the shadow's bytes: zero
// for a buffer nothing has been written to, and what was written while the
// device drew nothing (see uploadRange).
void takeStorage(GLenum target, GLuint name, const ZeroedBytes& shadow, uint32_t usage,
                 bool& stored) {
    if (stored) {
        return;
    }
    // The buffer stays bound to target afterwards, so the caller picks a target whose binding it
    // can afford to change.
    glBindBuffer(target, name);
    glBufferData(target, shadow.size(), shadow.data(), bufferUsage(usage));
    stored = true;
}

}  // namespace

VertexBuffer::VertexBuffer(Device& device, uint32_t size, uint32_t usage, uint32_t fvf, Pool pool)
    : Resource(device, pool), shadow_(size), usage_(usage), fvf_(fvf) {
    // This reserves a name without storage. The size counts in accountedBytes_ from here on,
    // whether or not storage is ever taken, and the destructor subtracts the same amount.
    glGenBuffers(1, &name_);
    device_.accountedBytes_ += size;
}

VertexBuffer::~VertexBuffer() {
    glDeleteBuffers(1, &name_);
    device_.accountedBytes_ -= shadow_.size();
}

// A const getter with a side effect: when the buffer has no storage yet and the device draws, it
// takes the storage and leaves the buffer bound to GL_ARRAY_BUFFER. A draw needs the name from
// here, since name_ alone may have no storage behind it.
unsigned int VertexBuffer::glName() const {
    // While the device draws nothing no storage is needed (see uploadRange).
    if (device_.drawing()) {
        takeStorage(GL_ARRAY_BUFFER, name_, shadow_, usage_, stored_);
    }
    return name_;
}

namespace {

// Shared lock bookkeeping of both buffer kinds.
HRESULT lockRange(ZeroedBytes& shadow, bool& locked, uint32_t offset, uint32_t size,
                  uint32_t flags, uint32_t& lockOffset, uint32_t& lockSize, uint32_t& lockFlags,
                  void** data, FrameStats& stats) {
    // A buffer has one lock at a time. An offset equal to the size passes, and with size 0 it
    // gives an empty lock.
    if (data == nullptr || locked || offset > shadow.size()) {
        return D3DERR_INVALIDCALL;
    }
    if (size == 0) {
        // Size 0 means the rest of the buffer: offset 40 in a buffer of 100 bytes locks 60.
        size = shadow.size() - offset;
    }
    // Added in 64 bits: offset 16 with size 0xFFFFFFF8 would wrap to 8 in 32 bits and pass.
    if (uint64_t{offset} + size > shadow.size()) {
        return D3DERR_INVALIDCALL;
    }
    // The range and flags are kept because unlock gets no arguments and hands them to uploadRange.
    locked = true;
    lockOffset = offset;
    lockSize = size;
    lockFlags = flags;
    // A lock with both flags counts as a discard. Whatever the flags, the caller gets the same
    // shadow memory with its old contents.
    if ((flags & lock::kDiscard) != 0) {
        ++stats.locksDiscard;
    } else if ((flags & lock::kNoOverwrite) != 0) {
        ++stats.locksNoOverwrite;
    } else {
        ++stats.locksPlain;
    }
    *data = shadow.data() + offset;
    return S_OK;
}

void uploadRange(GLenum target, GLuint name, const ZeroedBytes& shadow, uint32_t offset,
                 uint32_t size, uint32_t flags, uint32_t usage, bool drawing, bool& stored,
                 FrameStats& stats) {
    if (!drawing) {
        // Nothing reads the GL copy while the device draws nothing: the
        // shadow keeps the bytes, and a later draw's storage takes them.
        stored = false;
        return;
    }
    glBindBuffer(target, name);
    if ((flags & lock::kDiscard) != 0 || !stored) {
        // Fresh storage: draws already queued keep the old one.
        glBufferData(target, static_cast<GLsizeiptr>(shadow.size()), nullptr, bufferUsage(usage));
        stored = true;
    }
    // A read-only lock sends nothing. Otherwise the range recorded at lock time is sent, so bytes
    // written outside it do not reach GL here.
    if ((flags & lock::kReadOnly) == 0 && size != 0) {
        // GL orders this write after every draw issued before it, so what
        // earlier draws read is never disturbed (NOOVERWRITE holds).
        glBufferSubData(target, offset, size, shadow.data() + offset);
        stats.bytesUploaded += size;
    }
}

}  // namespace

HRESULT VertexBuffer::lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    return lockRange(shadow_, locked_, offset, size, flags, lockOffset_, lockSize_, lockFlags_,
                     data, device_.stats_);
}

HRESULT VertexBuffer::unlock() {
    // Without an open lock there is no valid range, so a second unlock fails instead of uploading
    // the last one again.
    if (!locked_) {
        return D3DERR_INVALIDCALL;
    }
    locked_ = false;
    glBindVertexArray(device_.impl_->vao);
    uploadRange(GL_ARRAY_BUFFER, name_, shadow_, lockOffset_, lockSize_, lockFlags_, usage_,
                device_.drawing(), stored_, device_.stats_);
    return S_OK;
}

IndexBuffer::IndexBuffer(Device& device, uint32_t size, uint32_t usage, Pool pool)
    : Resource(device, pool), shadow_(size), usage_(usage) {
    glGenBuffers(1, &name_);
    device_.accountedBytes_ += size;
}

IndexBuffer::~IndexBuffer() {
    glDeleteBuffers(1, &name_);
    device_.accountedBytes_ -= shadow_.size();
}

unsigned int IndexBuffer::glName() const {
    // Through the copy target, so that no vertex array's element binding
    // changes.
    if (device_.drawing()) {
        // The element buffer binding is part of the bound vertex array, while GL_COPY_WRITE_BUFFER
        // belongs to the context, so taking storage here cannot replace the index buffer of a draw
        // being set up.
        takeStorage(GL_COPY_WRITE_BUFFER, name_, shadow_, usage_, stored_);
    }
    return name_;
}

HRESULT IndexBuffer::lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    return lockRange(shadow_, locked_, offset, size, flags, lockOffset_, lockSize_, lockFlags_,
                     data, device_.stats_);
}

HRESULT IndexBuffer::unlock() {
    if (!locked_) {
        return D3DERR_INVALIDCALL;
    }
    locked_ = false;
    // Uploaded through the copy target so that no vertex array's element
    // binding changes.
    uploadRange(GL_COPY_WRITE_BUFFER, name_, shadow_, lockOffset_, lockSize_, lockFlags_, usage_,
                device_.drawing(), stored_, device_.stats_);
    return S_OK;
}

HRESULT Device::createVertexBuffer(uint32_t length, uint32_t usageBits, uint32_t fvfBits,
                                   Pool pool, VertexBuffer** out) {
    // A refused request leaves the pointer behind out as it was.
    if (out == nullptr || length == 0 || pool == Pool::SystemMem) {
        return D3DERR_INVALIDCALL;
    }
    *out = new VertexBuffer(*this, length, usageBits, fvfBits, pool);
    return S_OK;
}

HRESULT Device::createIndexBuffer(uint32_t length, uint32_t usageBits, Format format, Pool pool,
                                  IndexBuffer** out) {
    // Index16 is the one format accepted, which is why the buffer is not told its format.
    if (out == nullptr || length == 0 || format != Format::Index16 || pool == Pool::SystemMem) {
        return D3DERR_INVALIDCALL;
    }
    *out = new IndexBuffer(*this, length, usageBits, pool);
    return S_OK;
}

// ---- Textures ----

BaseTexture::BaseTexture(Device& device, Pool pool, uint32_t width, uint32_t height,
                         uint32_t levels, uint32_t usage, Format format, bool cube)
    : Resource(device, pool), usage_(usage), format_(format), cube_(cube) {
    // Each level halves both sides and stops at 1, so 8 x 2 goes on to 4 x 1, 2 x 1 and 1 x 1.
    // levels must be at least 1, which the create functions ensure.
    uint32_t w = width;
    uint32_t h = height;
    for (uint32_t i = 0; i < levels; ++i) {
        Level level;
        level.width = w;
        level.height = h;
        levels_.push_back(level);
        // Counted in the size of the requested format, with all six faces of a cube. The
        // destructor subtracts this same sum, so it must not change after construction.
        bytes_ += uint64_t{rowPitch(format, w)} * pitchRows(format, h) * (cube ? 6u : 1u);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glGenTextures(1, &name_);
    glBindTexture(target, name_);
    device_.glBindingsTouched();
    // GL treats a mipmapped texture as incomplete unless its levels up to the maximum exist, and
    // the default maximum lies far beyond a short chain.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    GlFormat gf;
    const bool plain = glFormatOf(format, gf);
    if (plain && gf.noAlpha) {
        // The X formats share GL storage with their alpha twins and their spare bits may hold
        // anything; the swizzle makes shaders read 1 instead.
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    if (format == Format::V8U8) {
        // A two-channel texture would read 0 in blue.
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    }
    // Storage for every level and face, so that an unlocked level samples
    // as black rather than making the texture incomplete; a render target's
    // waits for its first use (glName).
    if ((usage & usage::kRenderTarget) != 0) {
        storagePending_ = true;
    } else {
        defineLevels();
    }
    device_.accountedBytes_ += bytes_;
}

// Works on the texture bound to the active unit, so the caller must bind name_ first. The branch
// taken here fixes the storage that unlockFace uploads into, so both must choose in the same
// order: plain, S3TC, then decoded 32-bit texels.
void BaseTexture::defineLevels() const {
    GlFormat gf;
    const bool plain = glFormatOf(format_, gf);
    const bool s3tc = isCompressed(format_) && device_.hasS3tc();
    for (uint32_t i = 0; i < levels_.size(); ++i) {
        for (uint32_t face = 0; face < (cube_ ? 6u : 1u); ++face) {
            const auto lw = static_cast<GLsizei>(levels_[i].width);
            const auto lh = static_cast<GLsizei>(levels_[i].height);
            if (plain) {
                glTexImage2D(faceTarget(cube_, face), static_cast<GLint>(i), gf.internal, lw, lh,
                             0, gf.format, gf.type, nullptr);
            } else if (s3tc) {
                // Blocks of zeros decode to black: both end colours are 0 and each index picks the
                // first.
                const std::vector<uint8_t> zero(uint64_t{rowPitch(format_, levels_[i].width)} *
                                                pitchRows(format_, levels_[i].height));
                glCompressedTexImage2D(faceTarget(cube_, face), static_cast<GLint>(i),
                                       s3tcFormat(format_), lw, lh, 0,
                                       static_cast<GLsizei>(zero.size()), zero.data());
            } else {
                // Without S3TC the texture holds what decodeDxt produces, which is 32-bit for each
                // block format.
                glTexImage2D(faceTarget(cube_, face), static_cast<GLint>(i), kColourInternalFormat,
                             lw, lh, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            }
        }
    }
}

// Gives a render target the storage its constructor put off. The previous binding of the active
// unit is read back and restored, so what the device has recorded about its bindings stays true
// and glBindingsTouched is not needed.
void BaseTexture::takeStorage() const {
    storagePending_ = false;
    const GLenum target = cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLint bound = 0;
    glGetIntegerv(cube_ ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(target, name_);
    defineLevels();
    glBindTexture(target, static_cast<GLuint>(bound));
}

BaseTexture::~BaseTexture() {
    glDeleteTextures(1, &name_);
    device_.accountedBytes_ -= bytes_;
    // A texture that was never charged owes the image budget nothing.
    if (imageCharged_) {
        giveBackImageBytes(bytes_);
    }
}

// The flag makes repeated calls charge once, matching the single return in the destructor.
void BaseTexture::chargeImageBudget() {
    if (!imageCharged_) {
        imageCharged_ = true;
        chargeImageBytes(bytes_);
    }
}

// A level beyond the chain has width 0, and likewise height 0, rather than being an error.
uint32_t BaseTexture::width(uint32_t level) const {
    return level < levels_.size() ? levels_[level].width : 0;
}
uint32_t BaseTexture::height(uint32_t level) const {
    return level < levels_.size() ? levels_[level].height : 0;
}

// Hands out the CPU image of one face of one level. Each such pair has its own lock, and locking
// it twice fails. Render targets are refused: their texels come from drawing and have no CPU
// image.
HRESULT BaseTexture::lockFace(uint32_t face, uint32_t level, LockedRect& out, uint32_t flags) {
    if (level >= levels_.size() || face >= (cube_ ? 6u : 1u) || (usage_ & usage::kRenderTarget) != 0) {
        return D3DERR_INVALIDCALL;
    }
    Level& l = levels_[level];
    if (l.locked[face]) {
        return D3DERR_INVALIDCALL;
    }
    const uint32_t pitch = rowPitch(format_, l.width);
    auto& image = l.image[face];
    // Made at the first lock and then kept, so later locks find the bytes written before.
    if (image.empty()) {
        image.assign(uint64_t{pitch} * pitchRows(format_, l.height), 0);
    }
    l.locked[face] = true;
    // Discard changes the counter alone; the image keeps its old bytes.
    if ((flags & lock::kDiscard) != 0) {
        ++device_.stats_.locksDiscard;
    } else {
        ++device_.stats_.locksPlain;
    }
    out.pitch = static_cast<int32_t>(pitch);
    out.bits = image.data();
    return S_OK;
}

HRESULT BaseTexture::unlockFace(uint32_t face, uint32_t level) {
    // The bounds come first because locked is indexed with both values.
    if (level >= levels_.size() || face >= (cube_ ? 6u : 1u) || !levels_[level].locked[face]) {
        return D3DERR_INVALIDCALL;
    }
    Level& l = levels_[level];
    l.locked[face] = false;
    const GLenum binding = cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // Selecting unit 0 first means that the binding overwritten is on a known unit;
    // glBindingsTouched then tells the device that its record no longer holds.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(binding, name_);
    device_.glBindingsTouched();
    const auto w = static_cast<GLsizei>(l.width);
    const auto h = static_cast<GLsizei>(l.height);
    const auto& image = l.image[face];
    GlFormat gf;
    if (glFormatOf(format_, gf)) {
        // lockFace records no rectangle, so the whole face of the level is sent each time.
        glTexSubImage2D(faceTarget(cube_, face), static_cast<GLint>(level), 0, 0, w, h, gf.format,
                        gf.type, image.data());
    } else if (device_.hasS3tc()) {
        glCompressedTexSubImage2D(faceTarget(cube_, face), static_cast<GLint>(level), 0, 0, w, h,
                                  s3tcFormat(format_), static_cast<GLsizei>(image.size()),
                                  image.data());
    } else {
        // The context cannot take blocks, so they are decoded into a temporary. The CPU image
        // stays in block form for the next lock.
        const std::vector<uint8_t> pixels = decodeDxt(format_, l.width, l.height, image.data());
        glTexSubImage2D(faceTarget(cube_, face), static_cast<GLint>(level), 0, 0, w, h, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    }
    // This is the size of the CPU image, so a decoded upload counts at its compressed size.
    device_.stats_.bytesUploaded += image.size();
    l.opaque[face] = texelsOpaque(format_, image, l.width, l.height);
    // Sampling may reach any level or face, so one that is not known to be opaque makes the answer
    // false for the whole texture. A 2D texture uses the first entry of each array alone.
    opaque_ = std::all_of(levels_.begin(), levels_.end(), [this](const Level& each) {
        return std::all_of(each.opaque.begin(), each.opaque.begin() + (cube_ ? 6 : 1),
                           [](bool known) { return known; });
    });
    // The device's stage-0 binding is re-applied at the next draw.
    return S_OK;
}

HRESULT Texture::getSurfaceLevel(uint32_t level, Surface** out) {
    if (out == nullptr || level != 0 || (usage_ & usage::kRenderTarget) == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (rtSurface_ == nullptr) {
        // The surface keeps its texture alive; the texture knows its surface
        // only while the surface lives.
        rtSurface_ = new Surface(device_, Pool::Managed, levels_[0].width, levels_[0].height,
                                 format_);
        rtSurface_->texture_ = this;
        // This reference belongs to the surface and is taken once, when the surface is made. Later
        // calls raise the count of the surface alone.
        addRef();
    } else {
        rtSurface_->addRef();
    }
    *out = rtSurface_;
    return S_OK;
}

HRESULT Device::createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usageBits,
                              Format format, Pool pool, Texture** out) {
    GlFormat gf;
    if (out == nullptr || width == 0 || height == 0 ||
        (!glFormatOf(format, gf) && !isCompressed(format))) {
        return D3DERR_INVALIDCALL;
    }
    if ((usageBits & usage::kRenderTarget) != 0 &&
        (pool != Pool::Default || (format != Format::A8R8G8B8 && format != Format::X8R8G8B8))) {
        return D3DERR_INVALIDCALL;
    }
    uint32_t full = 1;
    // Counts the halvings of the longer side: 256 x 64 takes 8 steps to reach 1, giving 9 levels.
    // The shorter side may drop to 0 here without changing the count.
    for (uint32_t w = width, h = height; w > 1 || h > 1; w /= 2, h /= 2) {
        ++full;
    }
    // 0 asks for the full chain, and a longer request is cut to it.
    levels = levels == 0 ? full : std::min(levels, full);
    if ((usageBits & usage::kRenderTarget) != 0) {
        levels = 1;
    }
    *out = new Texture(*this, pool, width, height, levels, usageBits, format, false);
    glBindTexture(GL_TEXTURE_2D, (*out)->name_);
    glBindingsTouched();
    return S_OK;
}

HRESULT Device::createCubeTexture(uint32_t edge, uint32_t levels, uint32_t usageBits,
                                  Format format, Pool pool, CubeTexture** out) {
    GlFormat gf;
    // Cube render targets are refused, so putting off storage concerns 2D textures alone.
    if (out == nullptr || edge == 0 || (usageBits & usage::kRenderTarget) != 0 ||
        (!glFormatOf(format, gf) && !isCompressed(format))) {
        return D3DERR_INVALIDCALL;
    }
    // An edge of 64 gives 7 levels, from 64 down to 1.
    uint32_t full = 1;
    for (uint32_t e = edge; e > 1; e /= 2) {
        ++full;
    }
    levels = levels == 0 ? full : std::min(levels, full);
    *out = new CubeTexture(*this, pool, edge, edge, levels, usageBits, format, true);
    return S_OK;
}

HRESULT Device::createDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                          Surface** out) {
    return makeDepthSurface(width, height, format, Pool::Default, out);
}

HRESULT Device::makeDepthSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                 Surface** out) {
    if (out == nullptr || width == 0 || height == 0 || !isDepthFormat(format)) {
        return D3DERR_INVALIDCALL;
    }
    // A depth format not named below gets 16 bits. Those with stencil bits share one 24 + 8
    // storage, so D15S1 gets more depth than it names.
    GLenum internal = GL_DEPTH_COMPONENT16;
    if (format == Format::D24S8 || format == Format::D24X4S4 || format == Format::D24FS8 ||
        format == Format::D15S1) {
        internal = GL_DEPTH24_STENCIL8;
    } else if (format == Format::D24X8) {
        internal = GL_DEPTH_COMPONENT24;
    } else if (format == Format::D32) {
        internal = GL_DEPTH_COMPONENT32;
    }
    auto* surface = new Surface(*this, pool, width, height, format);
    // A name without storage; depthInternal_ keeps the storage format until takeDepthStorage uses
    // it.
    glGenRenderbuffers(1, &surface->depthBuffer_);
    surface->depthInternal_ = internal;
    // New driver storage reads as zero: the storage that comes later
    // starts the same.
    surface->depthUniform_ = true;
    surface->uniformDepth_ = 0.0f;
    // Counted at creation, by the requested format and not by the GL storage chosen above.
    accountedBytes_ += uint64_t{width} * height * bytesPerPixel(format);
    *out = surface;
    return S_OK;
}

void Device::takeDepthStorage(Surface& d) {
    if (!d.depthPending()) {
        return;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, d.depthBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, d.depthInternal_, static_cast<GLsizei>(d.width_),
                          static_cast<GLsizei>(d.height_));
    d.depthInternal_ = 0;
    // The surface must read uniformDepth_ everywhere. Fresh storage is taken to be 0, so a value
    // such as 1.0 needs a real clear and 0 needs none.
    if (d.uniformDepth_ != 0.0f) {
        // The whole surface, alone on the framebuffer: a colour target of
        // another size would limit the clear.
        glBindFramebuffer(GL_FRAMEBUFFER, impl_->fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  d.depthBuffer_);
        glDrawBuffer(GL_NONE);
        // glClear obeys the scissor and the depth mask, so either one left over from a draw could
        // keep part or all of the surface from being cleared.
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glClearDepth(static_cast<double>(d.uniformDepth_));
        glClear(GL_DEPTH_BUFFER_BIT);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        // The number of GL calls in this branch; it must follow when one is added or removed.
        stats_.glStateCalls += 9;
        // The depth mask and the scissor of the draws are set again.
        dirty_ |= kDirtyFixed;
    }
    // The framebuffer may have lost its colour target and changed its depth buffer above, so the
    // device has to attach its own targets again.
    targetsDirty_ = true;
}

}  // namespace platform::gfx

#pragma once
// The particle-effect runtime the effect wrappers drive.
//
// Shape: one process-wide context (`initialize` ... `shutdown`) holds the
// allocator every instance is made from, the device, the three name tables
// through which instances find the textures, models and child effect files
// their file lists, and the three texture slots a texture handle fills when
// asked for a stage. An `EffectInstance` plays one effect file: emitters
// spawn particles into storage sized at creation, each instance draws its
// random numbers from its own generator seeded at creation, and drawing
// writes pre-transformed quads into the `VertexManager`'s buffers.
//
// Time is fixed point 16.16 in frames: an update advances the instance by
// value × timeScale × factor / 65536 frames.
//
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/effects/m3r_format.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {
class BaseTexture;
class Device;
class VertexBuffer;
}  // namespace platform::gfx

namespace platform::effects {

// Where the runtime's memory comes from; the hint is the runtime's own.
class MemoryAllocator {
public:
    virtual void* alloc(size_t size, uint32_t hint) = 0;
    virtual void free(void* block, uint32_t hint) = 0;
    virtual size_t maxSize() const = 0;

protected:
    ~MemoryAllocator() = default;
};

// A texture the runtime draws with: asked for a stage, it puts its device
// texture (or null) in that stage's slot (`textureSlot`).
class TextureHandle {
public:
    virtual void setTexture(uint32_t stage) = 0;

protected:
    ~TextureHandle() = default;
};

// Bytes of a model file (an initialised one) or of an effect file (a
// relocated one); null when the handle holds none.
class BytesHandle {
public:
    virtual const uint8_t* handle() const = 0;
    virtual size_t handleSize() const = 0;

protected:
    ~BytesHandle() = default;
};

// A name table: wide names to handles, not owned. A removed name keeps its
// entry with no handle (found as absent), so that entering it again, as a
// file loaded again does, takes no heap memory.
class NameTable {
public:
    // A null handle removes the name.
    void insert(std::wstring_view name, void* handle);
    void remove(std::wstring_view name);
    void* find(std::wstring_view name) const;
    // The names that have a handle.
    size_t size() const { return entered_; }
    bool contains(std::wstring_view name) const { return find(name) != nullptr; }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::wstring_view name) const noexcept {
            return std::hash<std::wstring_view>{}(name);
        }
    };
    std::unordered_map<std::wstring, void*, Hash, std::equal_to<>> table_;
    size_t entered_ = 0;
};

enum class TableKind : uint8_t { Textures, Models, EffectFiles };

// Resets the context and makes it use `allocator` and `device` (null: draws
// do nothing).
void initialize(MemoryAllocator& allocator, gfx::Device* device);
// Forgets the allocator, the device and the tables.
void shutdown();
// Table entries are `TextureHandle*` (textures) and `BytesHandle*`
// (models, effect files).
void setNameTable(TableKind kind, NameTable* table);
NameTable* nameTable(TableKind kind);
gfx::Device* device();
MemoryAllocator* allocator();
// The slot a texture handle fills for a stage: 0, 1, and 2 for every stage
// above 1.
gfx::BaseTexture*& textureSlot(uint32_t stage);

// Relocates an effect file in place: checks its header and body against
// `size`. The caller marks the file (byte 9, bit 0). False with `error`.
bool relocate(uint8_t* bytes, size_t size, std::string& error);
// The same for a model file on the device.
bool initializeModel(uint8_t* bytes, size_t size, std::string& error);
// Lets go of what initializeModel made (nothing on this runtime's devices).
void releaseModel(uint8_t* bytes);

// The update record.
struct UpdateInfo {
    float timeScale = 1.0f;
    float factor = 1.0f;
    int32_t value = 65536;
};

// ARGB as floats.
struct Colour {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

namespace draw_flag {
inline constexpr uint32_t kGlobalColour0 = 0x100;
inline constexpr uint32_t kGlobalColour1 = 0x80;
inline constexpr uint32_t kAmbient = 0x40;
}  // namespace draw_flag

struct DrawInfo {
    gfx::Matrix inverseView;
    gfx::Matrix view;
    gfx::Matrix projection;
    gfx::Device* device = nullptr;
    // Colour 0 tints every particle; colours 1 and 2 are kept for models.
    std::array<Colour, 3> colours;
    uint32_t flags = 0;
    // The target's size in pixels.
    float viewportWidth = 1024.0f;
    float viewportHeight = 576.0f;
};

// Two dynamic vertex buffers of 2 MiB. Each frame starts writing at 0
// (`resetWritePosition`); a draw that does not fit in what is left of the
// buffer in use moves on to the other buffer; what fits in neither is not
// drawn. The write position never passes the buffer's end.
class VertexManager {
public:
    static constexpr uint32_t kBufferBytes = 0x200000;
    static constexpr uint32_t kBuffers = 2;

    ~VertexManager() { release(); }
    // Creates both buffers (default pool, dynamic); false when one fails.
    bool create(gfx::Device& device);
    // Releases both buffers and clears their locked pointers.
    void release();
    bool hasBuffers() const { return buffers_[0] != nullptr; }
    void resetWritePosition() {
        position_ = 0;
        current_ = 0;
    }
    uint32_t writePosition() const { return position_; }
    uint32_t currentBuffer() const { return current_; }
    gfx::VertexBuffer* buffer(uint32_t i) const { return buffers_[i]; }
    uint8_t* lockedPointer(uint32_t i) const { return locked_[i]; }

    // Locks the buffer in use whole (NOOVERWRITE) and records the pointer.
    bool lock();
    // Unlocks every locked buffer.
    void unlock();
    // `bytes` at the write position of the locked buffer, moving to the other
    // buffer (locked in its turn) when they do not fit; null when they fit in
    // neither. On success `*start` is the byte offset of the space.
    uint8_t* reserve(uint32_t bytes, uint32_t* start);

private:
    std::array<gfx::VertexBuffer*, kBuffers> buffers_{};
    std::array<uint8_t*, kBuffers> locked_{};
    uint32_t current_ = 0;
    uint32_t position_ = 0;
};

// The pre-transformed vertex the runtime writes: x, y, z, rhw, ARGB, u, v.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);

struct EmitterState;

class EffectInstance {
public:
    // An instance of the effect whose data starts at `effectData` (header +
    // 128) in the file at `header` of `size` bytes; its textures, models and
    // children are looked up in the name tables now. Null when the file is
    // not a valid effect (null, shorter than its header, or effectData not at
    // header + 128) or the allocator gives no memory. Child effects are
    // followed at most kMaxChildDepth deep.
    static EffectInstance* create(const uint8_t* effectData, const uint8_t* header, size_t size,
                                  uint32_t seed);
    static void destroy(EffectInstance* instance, MemoryAllocator& allocator);

    static constexpr int kMaxChildDepth = 4;

    void update(const UpdateInfo& info);
    // Frames the effect lasts (0: until its particles are gone).
    uint32_t endFrame() const { return endFrame_; }
    // Frames played, 16.16.
    int64_t currentTime() const { return time_; }
    // Every emitter has stopped emitting and no particle lives (children
    // included).
    bool isFinished() const;
    // Back to time 0 with no particles and the generator at its seed.
    void restart();

    // The data asks for the renderer's begin and end around draws: its
    // states (no culling, no depth writes, no alpha test) for this draw.
    bool wantsBeginEnd() const { return (drawFlags_ & 1u) != 0; }
    void beginRenderer(const DrawInfo& info);
    void endRenderer(const DrawInfo& info);
    // Writes the particles into the vertex manager's locked buffers, emitter
    // by emitter (children first, each where its emitter stands).
    void draw(const DrawInfo& info, VertexManager& vertices);
    // Once the buffers are unlocked: issues the draws `draw` wrote, each with
    // its texture and blending, restores the device states it changed and
    // lets go of the stream source.
    void finishDraw(const DrawInfo& info, const VertexManager& vertices);
    // What the draws would write, without a device: vertices into `out` (at
    // most `capacity`); returns the count written.
    uint32_t writeVertices(const DrawInfo& info, ScreenVertex* out, uint32_t capacity) const;

    // This runtime keeps no device objects per instance; the operations keep
    // the device-reset protocol whole.
    void releaseDeviceObjects() {}
    void restoreDeviceObjects() {}

    // FNV-1a over time, counts and every live particle's state.
    uint64_t stateHash() const;
    uint32_t liveParticles() const;

private:
    EffectInstance() = default;
    static EffectInstance* createNested(const uint8_t* header, size_t size, uint32_t seed,
                                        int depth);
    void advanceEmitter(EmitterState& emitter, float from, float to, float dt);
    void spawn(EmitterState& emitter, float frame);
    void drawWritten(gfx::Device& device, const VertexManager& vertices);
    float random01();
    uint32_t writeEmitter(const EmitterState& emitter, const DrawInfo& info, ScreenVertex* out,
                          uint32_t capacity) const;

    uint32_t endFrame_ = 0;
    uint32_t drawFlags_ = 0;
    uint32_t emitterCount_ = 0;
    uint32_t seed_ = 0;
    uint64_t random_ = 0;
    int64_t time_ = 0;  // 16.16 frames
    EmitterState* emitters_ = nullptr;
    bool rendererOpen_ = false;
};

}  // namespace platform::effects

#pragma once
// The ".m3r" file: the effect files of the "bm" pack and the models of the
// "texture" pack (layout on one page in m3r_format.md).
//
// Every reader here checks each offset, count and name against the size it
// is given, so damaged or replaced bytes are refused with a reason instead
// of being read past their end. The numbers are 32-bit little-endian.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::effects {

static_assert(std::endian::native == std::endian::little, "the file layout is read in place");

inline constexpr size_t kHeaderSize = 128;
inline constexpr char kMagic[4] = {'m', '3', 'r', '\0'};
inline constexpr uint8_t kVersion = 1;
// Byte 9, bit 0: the effect file was relocated, or the model initialised.
inline constexpr size_t kFlagsOffset = 9;
inline constexpr uint8_t kRelocatedBit = 0x01;

// The header fields (byte offsets of 32-bit words).
namespace field {
inline constexpr size_t kKind = 4;
inline constexpr size_t kTextureCount = 16;
inline constexpr size_t kTextureTable = 24;
inline constexpr size_t kModelCount = 32;
inline constexpr size_t kModelTable = 40;
inline constexpr size_t kTexture2Count = 48;
inline constexpr size_t kTexture2Table = 56;
inline constexpr size_t kChildCount = 64;
inline constexpr size_t kChildTable = 72;
inline constexpr size_t kExtent = 96;  // bytes the relocation covers: the whole file
inline constexpr size_t kNameBase = 120;
inline constexpr size_t kTableBase = 124;
}  // namespace field

enum class FileKind : uint32_t { Effect = 1, Model = 2 };

// The name lists of a header, in the order the loader walks them.
enum class NameList : uint8_t { Textures, Models, Textures2, Children };
inline constexpr int kNameListCount = 4;

// At most this many entries per list, names of at most this many units.
inline constexpr uint32_t kMaxListEntries = 64;
inline constexpr uint32_t kMaxNameUnits = 128;

inline uint32_t readU32(const uint8_t* at) {
    uint32_t value;
    __builtin_memcpy(&value, at, 4);
    return value;
}

// A header whose lists and names all lie inside the file. open() checks
// everything once; the accessors then read without checks.
class HeaderView {
public:
    // False with `error` when the bytes are not a file of `kind` whose header,
    // tables and names fit in `size`, or when [96] claims more than `size`.
    bool open(const uint8_t* bytes, size_t size, FileKind kind, std::string& error);

    uint32_t count(NameList list) const { return counts_[static_cast<int>(list)]; }
    // Entry i of a list as a wide string (UTF-16 code units widened).
    std::wstring name(NameList list, uint32_t i) const;
    // The same into `text` (replaced; its capacity kept).
    void nameInto(NameList list, uint32_t i, std::wstring& text) const;
    bool relocated() const { return (bytes_[kFlagsOffset] & kRelocatedBit) != 0; }
    const uint8_t* bytes() const { return bytes_; }
    size_t size() const { return size_; }

private:
    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    uint32_t counts_[kNameListCount] = {};
    uint32_t tables_[kNameListCount] = {};  // absolute offsets of the tables
    uint32_t nameBase_ = 0;
};

// ---- Effect body (at offset 128) ----

inline constexpr uint32_t kEffectBodyMagic = 0x31584645;  // "EFX1"
inline constexpr uint32_t kModelBodyMagic = 0x314C444D;   // "MDL1"
inline constexpr uint32_t kNone = 0xFFFFFFFFu;
inline constexpr uint32_t kMaxEmitters = 32;
inline constexpr uint32_t kMaxParticlesPerEmitter = 4096;
inline constexpr uint32_t kMaxModelVertices = 3 * 1024;

namespace emitter_flag {
inline constexpr uint32_t kAdditive = 1u << 0;   // additive blending, else alpha
inline constexpr uint32_t kBillboard = 1u << 1;  // faces the camera, else lies in the XY plane
inline constexpr uint32_t kStretch = 1u << 2;    // the quad stretches along its velocity
}  // namespace emitter_flag

struct EffectBodyHeader {
    uint32_t magic;
    uint32_t endFrame;  // frames the effect lasts; 0: until its particles are gone
    uint32_t emitterCount;
    uint32_t drawFlags;  // bit 0: the instance's draws want the renderer's begin and end
};
static_assert(sizeof(EffectBodyHeader) == 16);

// One emitter, stored as is. Times are in frames, distances in effect
// units, angles in degrees, colours ARGB.
struct EmitterDesc {
    uint32_t flags;
    uint32_t texture;   // index over the first texture list then the second; kNone: untextured
    uint32_t model;     // index into the model list; kNone: a quad
    uint32_t child;     // index into the child list; kNone: no child effect
    uint32_t capacity;  // live particles at most
    uint32_t burstCount;
    float burstInterval;  // 0: one burst at the start; else at least 1
    float start;          // first frame of emission
    float duration;       // frames of emission; 0: no end
    float rate;           // particles per frame
    float lifeMin, lifeMax;
    float speedMin, speedMax;
    float direction[3];
    float spread;  // half-angle of the emission cone
    float position[3];
    float radius;  // spawn on a circle of this radius around the position (XY plane)
    float acceleration[3];
    float drag;  // fraction of velocity lost per frame
    float sizeStart, sizeEnd;
    uint32_t colourStart, colourEnd;
    float rotationMin, rotationMax;
    float spinMin, spinMax;
    float orbitRadius, orbitSpeed;  // the emitter circles its position (degrees per frame)
};
static_assert(sizeof(EmitterDesc) == 36 * 4);

// False with `error` unless the body holds a valid effect: the counts fit
// the file and the limits, every index names an entry of `header`'s lists,
// every number is finite and every range is ordered.
bool checkEffectBody(const HeaderView& header, std::string& error);
// The same for a model body: a triangle list of (x, y, z, u, v) vertices.
bool checkModelBody(const HeaderView& header, std::string& error);

struct ModelVertex {
    float x, y, z, u, v;
};

}  // namespace platform::effects

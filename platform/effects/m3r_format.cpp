/*
 * Checks the bytes of an m3r file before anything reads them, then hands out its names.
 * HeaderView::open has to come first: it walks the four name lists and keeps their counts, the
 * absolute offsets of their tables and the name base. name and nameInto read through these without
 * checks, so they need an open that returned true and bytes that stay in place unchanged.
 * checkEffectBody and checkModelBody take such a view and judge the body behind the header by its
 * size and list counts. The first check that fails ends the work and leaves its reason in `error`.
 */
#include "platform/effects/m3r_format.h"

#include <cmath>
#include <cstring>

namespace platform::effects {

namespace {

// Indexed by NameList, like kTableFields, kListNames, counts_ and tables_. Changing the order of
// one alone would pair a list's count with another list's table.
constexpr size_t kCountFields[kNameListCount] = {field::kTextureCount, field::kModelCount,
                                                 field::kTexture2Count, field::kChildCount};
constexpr size_t kTableFields[kNameListCount] = {field::kTextureTable, field::kModelTable,
                                                 field::kTexture2Table, field::kChildTable};
constexpr const char* kListNames[kNameListCount] = {"texture", "model", "second texture",
                                                    "child"};

// Returns false whatever the text, so a check can record its reason and leave in one statement.
bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// [offset, offset + length) inside [0, size), without overflow.
bool inside(uint64_t offset, uint64_t length, size_t size) {
    // The subtraction runs only once offset <= size holds, so it cannot wrap. With size 200,
    // offset 196 and length 8, the test is 8 <= 4 and fails.
    return offset <= size && length <= size - offset;
}

// Copies instead of casting the pointer, because nothing guarantees that `at` is aligned for
// Record. The caller has already checked that the whole record lies inside the file.
template <class Record>
Record recordAt(const uint8_t* at) {
    Record record;
    std::memcpy(&record, at, sizeof(Record));
    return record;
}

bool finite(std::initializer_list<float> values) {
    for (const float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// bytes_ is null until the last check has passed, but counts_ and tables_ fill list by list. After
// a failure they may describe only some of the lists and must not be used.
bool HeaderView::open(const uint8_t* bytes, size_t size, FileKind kind, std::string& error) {
    bytes_ = nullptr;
    if (bytes == nullptr || size < kHeaderSize) {
        return fail(error, "shorter than its header");
    }
    if (std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0 || bytes[8] != kVersion) {
        return fail(error, "not an m3r file of this version");
    }
    if (readU32(bytes + field::kKind) != static_cast<uint32_t>(kind)) {
        return fail(error, "not the kind of m3r file asked for");
    }
    // Only a claim above the real size is refused; a smaller one passes. The checks below measure
    // against `size`, not against this field.
    if (readU32(bytes + field::kExtent) > size) {
        return fail(error, "its header claims more bytes than the file holds");
    }
    const uint32_t nameBase = readU32(bytes + field::kNameBase);
    const uint32_t tableBase = readU32(bytes + field::kTableBase);
    for (int list = 0; list < kNameListCount; ++list) {
        const uint32_t count = readU32(bytes + kCountFields[list]);
        // Added in 64 bits: a base of 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and look
        // like a valid offset. An empty list still needs a table offset no greater than the size.
        const uint64_t table = uint64_t{tableBase} + readU32(bytes + kTableFields[list]);
        if (count > kMaxListEntries || !inside(table, uint64_t{count} * 4, size)) {
            return fail(error, std::string("its ") + kListNames[list] + " list lies outside the file");
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t start = uint64_t{nameBase} + readU32(bytes + table + 4 * i);
            // A name is zero-terminated UTF-16 inside the file.
            uint32_t units = 0;
            while (true) {
                // The range is checked before the two bytes are read. The terminator may be unit
                // 128 at the latest, so a name of 128 units passes and one of 129 is refused.
                if (!inside(start + 2 * units, 2, size) || units > kMaxNameUnits) {
                    return fail(error, std::string("a ") + kListNames[list] +
                                           " name runs outside the file");
                }
                if (bytes[start + 2 * units] == 0 && bytes[start + 2 * units + 1] == 0) {
                    break;
                }
                ++units;
            }
            if (units == 0) {
                return fail(error, std::string("a ") + kListNames[list] + " name is empty");
            }
        }
        counts_[list] = count;
        tables_[list] = static_cast<uint32_t>(table);
    }
    bytes_ = bytes;
    size_ = size;
    nameBase_ = nameBase;
    return true;
}

std::wstring HeaderView::name(NameList list, uint32_t i) const {
    std::wstring text;
    nameInto(list, i, text);
    return text;
}

// `i` must be below count(list). The loop has no bound of its own: it ends because open found a
// terminator inside the file for each name.
void HeaderView::nameInto(NameList list, uint32_t i, std::wstring& text) const {
    const int l = static_cast<int>(list);
    const uint8_t* start = bytes_ + nameBase_ + readU32(bytes_ + tables_[l] + 4 * i);
    text.clear();
    for (size_t u = 0;; ++u) {
        // Joined from single bytes, low byte first, so a name may start at an odd offset: 0x41
        // 0x00 gives 0x0041.
        const wchar_t unit = static_cast<wchar_t>(start[2 * u] | (start[2 * u + 1] << 8));
        if (unit == 0) {
            return;
        }
        text.push_back(unit);
    }
}

bool checkEffectBody(const HeaderView& header, std::string& error) {
    const uint8_t* bytes = header.bytes();
    const size_t size = header.size();
    if (!inside(kHeaderSize, sizeof(EffectBodyHeader), size)) {
        return fail(error, "no effect body");
    }
    const auto body = recordAt<EffectBodyHeader>(bytes + kHeaderSize);
    if (body.magic != kEffectBodyMagic) {
        return fail(error, "not an effect body");
    }
    // The descriptors start at 128 + 16 = 144 and take 144 bytes each, so two emitters need a file
    // of at least 432 bytes. Zero emitters are refused.
    if (body.emitterCount == 0 || body.emitterCount > kMaxEmitters ||
        !inside(kHeaderSize + sizeof(EffectBodyHeader),
                uint64_t{body.emitterCount} * sizeof(EmitterDesc), size)) {
        return fail(error, "its emitters lie outside the file");
    }
    // A texture index runs on from the first list into the second. With 3 and 2 entries, index 3
    // is the first of the second list and 5 is refused.
    const uint32_t textures =
        header.count(NameList::Textures) + header.count(NameList::Textures2);
    for (uint32_t i = 0; i < body.emitterCount; ++i) {
        const auto e = recordAt<EmitterDesc>(bytes + kHeaderSize + sizeof(EffectBodyHeader) +
                                             i * sizeof(EmitterDesc));
        if ((e.texture != kNone && e.texture >= textures) ||
            (e.model != kNone && e.model >= header.count(NameList::Models)) ||
            (e.child != kNone && e.child >= header.count(NameList::Children))) {
            return fail(error, "an emitter names an entry its lists do not hold");
        }
        // A capacity of zero is refused, but a burst count of zero passes. The burst count is held
        // to the same limit, not to this emitter's own capacity.
        if (e.capacity == 0 || e.capacity > kMaxParticlesPerEmitter ||
            e.burstCount > kMaxParticlesPerEmitter) {
            return fail(error, "an emitter's capacity is out of range");
        }
        // This has to come before the range tests: a comparison with NaN is false, so a NaN life
        // or rate would pass each of them.
        const bool numbers = finite(
            {e.burstInterval, e.start, e.duration, e.rate, e.lifeMin, e.lifeMax, e.speedMin,
             e.speedMax, e.direction[0], e.direction[1], e.direction[2], e.spread,
             e.position[0], e.position[1], e.position[2], e.radius, e.acceleration[0],
             e.acceleration[1], e.acceleration[2], e.drag, e.sizeStart, e.sizeEnd,
             e.rotationMin, e.rotationMax, e.spinMin, e.spinMax, e.orbitRadius, e.orbitSpeed});
        // Equal bounds pass, so a range may be a single value. Lives must be above zero, while
        // speeds, rotations and spins may be negative. A burst interval of 0.5 is refused, as is a
        // negative one.
        if (!numbers || e.lifeMin <= 0.0f || e.lifeMax < e.lifeMin || e.speedMax < e.speedMin ||
            e.rotationMax < e.rotationMin || e.spinMax < e.spinMin || e.rate < 0.0f ||
            e.rate > 1000.0f || (e.burstInterval != 0.0f && e.burstInterval < 1.0f) || e.start < 0.0f ||
            e.duration < 0.0f || e.drag < 0.0f || e.drag > 1.0f) {
            return fail(error, "an emitter holds a number out of range");
        }
    }
    return true;
}

bool checkModelBody(const HeaderView& header, std::string& error) {
    const uint8_t* bytes = header.bytes();
    const size_t size = header.size();
    if (!inside(kHeaderSize, 8, size) || readU32(bytes + kHeaderSize) != kModelBodyMagic) {
        return fail(error, "not a model body");
    }
    const uint32_t vertices = readU32(bytes + kHeaderSize + 4);
    // The count is the word at 132 and the vertices follow at 136, 20 bytes each, so a single
    // triangle needs 136 + 60 = 196 bytes. A count that is not a multiple of 3 would leave a
    // triangle incomplete.
    if (vertices == 0 || vertices % 3 != 0 || vertices > kMaxModelVertices ||
        !inside(kHeaderSize + 8, uint64_t{vertices} * sizeof(ModelVertex), size)) {
        return fail(error, "its triangles lie outside the file");
    }
    for (uint32_t i = 0; i < vertices; ++i) {
        const auto v = recordAt<ModelVertex>(bytes + kHeaderSize + 8 + i * sizeof(ModelVertex));
        // Only infinities and NaNs are refused; positions and texture coordinates have no other
        // limit.
        if (!finite({v.x, v.y, v.z, v.u, v.v})) {
            return fail(error, "a vertex holds a number out of range");
        }
    }
    return true;
}

}  // namespace platform::effects

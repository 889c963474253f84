#include "platform/gfx/x_file.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "platform/gfx/gfx_math.h"

namespace platform::gfx {
namespace {

constexpr size_t kHeaderSize = 16;
// Unpacked size of a compressed file; deflate cannot pack better than about
// 1:1032, which bounds it by the packed bytes too.
constexpr uint64_t kMaxUnpackedSize = 64u << 20;
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint32_t kMszipWindow = 32768;
constexpr int kMaxDepth = 64;
constexpr uint32_t kMaxFaceCorners = 256;

// Binary token codes.
enum : uint16_t {
    kTokName = 1,
    kTokString = 2,
    kTokInteger = 3,
    kTokGuid = 5,
    kTokIntegerList = 6,
    kTokFloatList = 7,
    kTokOBrace = 0x0a,
    kTokCBrace = 0x0b,
    kTokOBracket = 0x0e,
    kTokCBracket = 0x0f,
    kTokOAngle = 0x10,
    kTokCAngle = 0x11,
    kTokDot = 0x12,
    kTokComma = 0x13,
    kTokSemicolon = 0x14,
    kTokTemplate = 0x1f,
    kTokFirstKeyword = 0x28,
    kTokLastKeyword = 0x34,
    kTokOParen = 0x0c,
    kTokCParen = 0x0d,
};

enum class Kind { End, Name, String, Number, OBrace, CBrace, Template, Guid, Other, Bad };

struct Token {
    Token(Kind k = Kind::End, std::string_view t = {}, double n = 0.0)
        : kind(k), text(t), number(n) {}
    Kind kind;
    std::string_view text;  // Name and String
    double number;
};

// One token stream over the text or the binary encoding.
class Lexer {
public:
    Lexer(std::span<const uint8_t> body, bool binary, bool doubles)
        : data_(body), binary_(binary), doubles_(doubles) {}

    Token next() { return binary_ ? nextBinary() : nextText(); }
    size_t remaining() const { return data_.size() - pos_; }

private:
    bool take(size_t n, const uint8_t*& at) {
        if (data_.size() - pos_ < n) {
            return false;
        }
        at = data_.data() + pos_;
        pos_ += n;
        return true;
    }
    bool readU16(uint16_t& v) {
        const uint8_t* p = nullptr;
        if (!take(2, p)) {
            return false;
        }
        v = static_cast<uint16_t>(p[0] | (p[1] << 8));
        return true;
    }
    bool readU32(uint32_t& v) {
        const uint8_t* p = nullptr;
        if (!take(4, p)) {
            return false;
        }
        v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        return true;
    }

    Token nextBinary() {
        if (listLeft_ > 0) {
            --listLeft_;
            Token t{Kind::Number};
            if (listFloats_) {
                const uint8_t* p = nullptr;
                take(doubles_ ? 8 : 4, p);  // the list's size was checked when it began
                if (doubles_) {
                    double d = 0.0;
                    std::memcpy(&d, p, 8);
                    t.number = d;
                } else {
                    float f = 0.0f;
                    std::memcpy(&f, p, 4);
                    t.number = f;
                }
            } else {
                uint32_t v = 0;
                readU32(v);
                t.number = v;
            }
            return t;
        }
        if (pos_ == data_.size()) {
            return {Kind::End};
        }
        uint16_t code = 0;
        if (!readU16(code)) {
            return {Kind::Bad};
        }
        switch (code) {
        case kTokName:
        case kTokString: {
            uint32_t count = 0;
            const uint8_t* p = nullptr;
            if (!readU32(count) || !take(count, p)) {
                return {Kind::Bad};
            }
            Token t{code == kTokName ? Kind::Name : Kind::String,
                    {reinterpret_cast<const char*>(p), count}};
            if (code == kTokString) {
                uint16_t terminator = 0;
                if (!readU16(terminator) ||
                    (terminator != kTokSemicolon && terminator != kTokComma)) {
                    return {Kind::Bad};
                }
            }
            return t;
        }
        case kTokInteger: {
            uint32_t v = 0;
            if (!readU32(v)) {
                return {Kind::Bad};
            }
            return {Kind::Number, {}, static_cast<double>(v)};
        }
        case kTokGuid: {
            const uint8_t* p = nullptr;
            return take(16, p) ? Token{Kind::Guid} : Token{Kind::Bad};
        }
        case kTokIntegerList:
        case kTokFloatList: {
            uint32_t count = 0;
            if (!readU32(count)) {
                return {Kind::Bad};
            }
            const uint64_t width = code == kTokFloatList ? (doubles_ ? 8 : 4) : 4;
            if (static_cast<uint64_t>(count) * width > remaining()) {
                return {Kind::Bad};
            }
            listLeft_ = count;
            listFloats_ = code == kTokFloatList;
            return {Kind::Other};
        }
        case kTokOBrace:
            return {Kind::OBrace};
        case kTokCBrace:
            return {Kind::CBrace};
        case kTokTemplate:
            return {Kind::Template};
        default:
            if ((code >= kTokOBracket && code <= kTokSemicolon) || code == kTokOParen ||
                code == kTokCParen || (code >= kTokFirstKeyword && code <= kTokLastKeyword)) {
                return {Kind::Other};
            }
            return {Kind::Bad};
        }
    }

    static bool isNameStart(uint8_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    }
    static bool isNameChar(uint8_t c) {
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '-';
    }

    Token nextText() {
        while (pos_ < data_.size()) {
            const uint8_t c = data_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';') {
                ++pos_;
            } else if (c == '#' || (c == '/' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '/')) {
                while (pos_ < data_.size() && data_[pos_] != '\n') {
                    ++pos_;
                }
            } else {
                break;
            }
        }
        if (pos_ == data_.size()) {
            return {Kind::End};
        }
        const char* text = reinterpret_cast<const char*>(data_.data());
        const uint8_t c = data_[pos_];
        if (c == '{') {
            ++pos_;
            return {Kind::OBrace};
        }
        if (c == '}') {
            ++pos_;
            return {Kind::CBrace};
        }
        if (c == '[' || c == ']' || c == '.') {
            ++pos_;
            return {Kind::Other};
        }
        if (c == '<') {
            const void* close = std::memchr(text + pos_, '>', data_.size() - pos_);
            if (close == nullptr) {
                return {Kind::Bad};
            }
            pos_ = static_cast<size_t>(static_cast<const char*>(close) - text) + 1;
            return {Kind::Guid};
        }
        if (c == '"') {
            const void* close = std::memchr(text + pos_ + 1, '"', data_.size() - pos_ - 1);
            if (close == nullptr) {
                return {Kind::Bad};
            }
            const size_t end = static_cast<size_t>(static_cast<const char*>(close) - text);
            Token t{Kind::String, {text + pos_ + 1, end - pos_ - 1}};
            pos_ = end + 1;
            return t;
        }
        if (isNameStart(c)) {
            const size_t start = pos_;
            while (pos_ < data_.size() && isNameChar(data_[pos_])) {
                ++pos_;
            }
            const std::string_view name(text + start, pos_ - start);
            return {name == "template" ? Kind::Template : Kind::Name, name};
        }
        size_t start = pos_;
        if (c == '+') {
            ++start;  // from_chars takes no plus sign
        }
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text + start, text + data_.size(), value);
        if (ec != std::errc() || end == text + start) {
            return {Kind::Bad};
        }
        pos_ = static_cast<size_t>(end - text);
        return {Kind::Number, {}, value};
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool binary_;
    bool doubles_;
    uint32_t listLeft_ = 0;
    bool listFloats_ = false;
};

// A data object as written: its template name, own name, the numbers and
// strings of its members in order, nested objects and references.
struct XObject {
    std::string_view type;
    std::string_view name;
    std::vector<double> numbers;
    std::vector<std::string_view> strings;
    std::vector<XObject> children;
    std::vector<std::string_view> references;
};

class Parser {
public:
    explicit Parser(Lexer& lexer) : lexer_(lexer) {}

    // The file's top-level data objects; false on any malformed token.
    bool parseFile(std::vector<XObject>& objects) {
        for (;;) {
            const Token t = lexer_.next();
            if (t.kind == Kind::End) {
                return true;
            }
            if (t.kind == Kind::Template) {
                if (!skipTemplate()) {
                    return false;
                }
            } else if (t.kind == Kind::Name) {
                objects.emplace_back();
                if (!parseObject(t.text, objects.back(), 0)) {
                    return false;
                }
            } else {
                return false;
            }
        }
    }

private:
    bool skipTemplate() {
        int depth = 0;
        for (;;) {
            const Token t = lexer_.next();
            if (t.kind == Kind::End || t.kind == Kind::Bad) {
                return false;
            }
            if (t.kind == Kind::OBrace) {
                ++depth;
            } else if (t.kind == Kind::CBrace && --depth == 0) {
                return true;
            }
        }
    }

    // Called after the object's type name; reads the optional name, the
    // brace and the body up to the matching brace.
    bool parseObject(std::string_view type, XObject& object, int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        object.type = type;
        Token t = lexer_.next();
        if (t.kind == Kind::Name) {
            object.name = t.text;
            t = lexer_.next();
        }
        if (t.kind != Kind::OBrace) {
            return false;
        }
        for (;;) {
            t = lexer_.next();
            switch (t.kind) {
            case Kind::CBrace:
                return true;
            case Kind::Number:
                object.numbers.push_back(t.number);
                break;
            case Kind::String:
                object.strings.push_back(t.text);
                break;
            case Kind::Guid:
            case Kind::Other:
                break;
            case Kind::Name:
                object.children.emplace_back();
                if (!parseObject(t.text, object.children.back(), depth + 1)) {
                    return false;
                }
                break;
            case Kind::OBrace: {
                // A reference: "{ name }", "{ <guid> }" or "{ name <guid> }".
                std::string_view ref;
                for (;;) {
                    t = lexer_.next();
                    if (t.kind == Kind::CBrace) {
                        break;
                    }
                    if (t.kind == Kind::Name) {
                        ref = t.text;
                    } else if (t.kind != Kind::Guid) {
                        return false;
                    }
                }
                object.references.push_back(ref);
                break;
            }
            default:
                return false;
            }
        }
    }

    Lexer& lexer_;
};

// Reads numbers of one object in order, refusing to run past its end.
class NumberReader {
public:
    explicit NumberReader(const XObject& object) : numbers_(object.numbers) {}

    bool real(float& v) {
        if (pos_ >= numbers_.size() || !std::isfinite(numbers_[pos_])) {
            return false;
        }
        v = static_cast<float>(numbers_[pos_++]);
        return std::isfinite(v);
    }
    // A whole number in 0..limit.
    bool count(uint32_t& v, uint64_t limit) {
        if (pos_ >= numbers_.size()) {
            return false;
        }
        const double d = numbers_[pos_++];
        if (!(d >= 0.0) || d > static_cast<double>(limit) || d != std::floor(d)) {
            return false;
        }
        v = static_cast<uint32_t>(d);
        return true;
    }
    size_t left() const { return numbers_.size() - pos_; }

private:
    const std::vector<double>& numbers_;
    size_t pos_ = 0;
};

bool readColor(NumberReader& r, ColorValue& c, bool alpha) {
    c.a = 1.0f;
    return r.real(c.r) && r.real(c.g) && r.real(c.b) && (!alpha || r.real(c.a));
}

bool readMaterial(const XObject& object, XMaterial& out) {
    NumberReader r(object);
    Material& m = out.material;
    if (!readColor(r, m.diffuse, true) || !r.real(m.power) || !readColor(r, m.specular, false) ||
        !readColor(r, m.emissive, false)) {
        return false;
    }
    for (const XObject& child : object.children) {
        if ((child.type == "TextureFilename" || child.type == "TextureFileName") &&
            !child.strings.empty()) {
            out.textureFilename = child.strings.front();
        }
    }
    return true;
}

// The faces of one Mesh object as read from the file, each polygon a list of
// corners into the file's position array.
struct Polygon {
    uint32_t first = 0;  // into the corner array
    uint32_t count = 0;
};

bool readFaces(NumberReader& r, uint32_t vertexCount, std::vector<Polygon>& faces,
               std::vector<uint32_t>& corners) {
    uint32_t faceCount = 0;
    // Each face takes at least four numbers: its corner count and three corners.
    if (!r.count(faceCount, std::min<uint64_t>(kMaxXFaces, r.left() / 4))) {
        return false;
    }
    faces.resize(faceCount);
    for (Polygon& face : faces) {
        uint32_t n = 0;
        if (!r.count(n, kMaxFaceCorners) || n < 3 || n > r.left()) {
            return false;
        }
        face.first = static_cast<uint32_t>(corners.size());
        face.count = n;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t index = 0;
            if (vertexCount == 0 || !r.count(index, vertexCount - 1)) {
                return false;
            }
            corners.push_back(index);
        }
    }
    return true;
}

// The model being merged from all Mesh objects.
struct Builder {
    std::vector<MeshVertex> vertices;  // split by (position, normal)
    std::vector<uint32_t> triangles;   // three vertex indices each
    std::vector<uint32_t> attributes;  // material per triangle
    std::vector<XMaterial> materials;
    const std::vector<XObject>* topLevel = nullptr;
};

const XObject* findNamed(const std::vector<XObject>& objects, std::string_view name, int depth) {
    if (depth > kMaxDepth) {
        return nullptr;
    }
    for (const XObject& object : objects) {
        if (object.type == "Material" && object.name == name) {
            return &object;
        }
        if (const XObject* found = findNamed(object.children, name, depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

bool addMesh(const XObject& mesh, const Matrix& transform, Builder& b) {
    NumberReader r(mesh);
    uint32_t positionCount = 0;
    if (!r.count(positionCount, std::min<uint64_t>(kMaxXVertices, r.left() / 3))) {
        return false;
    }
    std::vector<Vector3> positions(positionCount);
    for (Vector3& p : positions) {
        if (!r.real(p.x) || !r.real(p.y) || !r.real(p.z)) {
            return false;
        }
    }
    std::vector<Polygon> faces;
    std::vector<uint32_t> corners;
    if (!readFaces(r, positionCount, faces, corners)) {
        return false;
    }

    std::vector<Vector3> normals;
    std::vector<uint32_t> normalCorners;
    std::vector<float> uvs;
    std::vector<uint32_t> faceMaterials(faces.size(), 0);
    const uint32_t materialBase = static_cast<uint32_t>(b.materials.size());
    uint32_t materialCount = 0;
    for (const XObject& child : mesh.children) {
        NumberReader c(child);
        if (child.type == "MeshNormals") {
            uint32_t n = 0;
            if (!c.count(n, std::min<uint64_t>(kMaxXVertices, c.left() / 3))) {
                return false;
            }
            normals.resize(n);
            for (Vector3& v : normals) {
                if (!c.real(v.x) || !c.real(v.y) || !c.real(v.z)) {
                    return false;
                }
            }
            std::vector<Polygon> normalFaces;
            if (!readFaces(c, n, normalFaces, normalCorners) ||
                normalFaces.size() != faces.size()) {
                return false;
            }
            for (size_t f = 0; f < faces.size(); ++f) {
                if (normalFaces[f].count != faces[f].count) {
                    return false;
                }
            }
        } else if (child.type == "MeshTextureCoords") {
            uint32_t n = 0;
            if (!c.count(n, kMaxXVertices) || n != positionCount) {
                return false;
            }
            uvs.resize(static_cast<size_t>(n) * 2);
            for (float& v : uvs) {
                if (!c.real(v)) {
                    return false;
                }
            }
        } else if (child.type == "MeshMaterialList") {
            uint32_t faceIndexCount = 0;
            if (!c.count(materialCount, 1u << 16) ||
                !c.count(faceIndexCount, std::min<uint64_t>(faces.size(), c.left()))) {
                return false;
            }
            for (uint32_t f = 0; f < faceIndexCount; ++f) {
                if (materialCount == 0 || !c.count(faceMaterials[f], materialCount - 1)) {
                    return false;
                }
            }
            // Fewer indices than faces: the last one holds for the rest.
            for (size_t f = faceIndexCount; f < faces.size() && faceIndexCount > 0; ++f) {
                faceMaterials[f] = faceMaterials[faceIndexCount - 1];
            }
            std::vector<const XObject*> listed;
            for (const XObject& m : child.children) {
                if (m.type == "Material") {
                    listed.push_back(&m);
                }
            }
            for (std::string_view ref : child.references) {
                const XObject* m = findNamed(*b.topLevel, ref, 0);
                if (m == nullptr) {
                    return false;
                }
                listed.push_back(m);
            }
            if (listed.size() < materialCount) {
                return false;
            }
            for (uint32_t m = 0; m < materialCount; ++m) {
                XMaterial material;
                if (!readMaterial(*listed[m], material)) {
                    return false;
                }
                b.materials.push_back(std::move(material));
            }
        }
    }
    if (materialCount == 0) {
        XMaterial white;
        white.material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        b.materials.push_back(white);
    }

    // One output vertex per (position, normal) pair the faces use.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> split;
    std::vector<uint32_t> polygon;
    for (size_t f = 0; f < faces.size(); ++f) {
        polygon.clear();
        for (uint32_t k = 0; k < faces[f].count; ++k) {
            const uint32_t p = corners[faces[f].first + k];
            const uint32_t n = normals.empty() ? UINT32_MAX : normalCorners[faces[f].first + k];
            const auto [it, added] =
                split.try_emplace({p, n}, static_cast<uint32_t>(b.vertices.size()));
            if (added) {
                if (b.vertices.size() >= kMaxXVertices) {
                    return false;
                }
                MeshVertex v;
                const Vector3 at = transformCoord(positions[p], transform);
                v.x = at.x;
                v.y = at.y;
                v.z = at.z;
                if (n != UINT32_MAX) {
                    const Vector3 dir = normalize(transformNormal(normals[n], transform));
                    v.nx = dir.x;
                    v.ny = dir.y;
                    v.nz = dir.z;
                }
                if (!uvs.empty()) {
                    v.u0 = uvs[static_cast<size_t>(p) * 2];
                    v.v0 = uvs[static_cast<size_t>(p) * 2 + 1];
                }
                b.vertices.push_back(v);
            }
            polygon.push_back(it->second);
        }
        // Polygons become fans around their first corner.
        for (size_t k = 1; k + 1 < polygon.size(); ++k) {
            if (b.attributes.size() >= kMaxXFaces) {
                return false;
            }
            b.triangles.insert(b.triangles.end(), {polygon[0], polygon[k], polygon[k + 1]});
            b.attributes.push_back(materialBase + faceMaterials[f]);
        }
    }
    return true;
}

bool addFrame(const XObject& frame, const Matrix& parent, Builder& b, int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    Matrix local = identityMatrix();
    for (const XObject& child : frame.children) {
        if (child.type == "FrameTransformMatrix") {
            NumberReader r(child);
            for (float& v : local.m) {
                if (!r.real(v)) {
                    return false;
                }
            }
        }
    }
    const Matrix world = multiply(local, parent);
    for (const XObject& child : frame.children) {
        if ((child.type == "Mesh" && !addMesh(child, world, b)) ||
            (child.type == "Frame" && !addFrame(child, world, b, depth + 1))) {
            return false;
        }
    }
    return true;
}

// Sorts faces by material and gives each material its own contiguous block
// of vertices, in the order its faces first use them.
void arrange(Builder& b, XModel& out) {
    const size_t faceCount = b.attributes.size();
    std::vector<uint32_t> order(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f) {
        order[f] = f;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t l, uint32_t r) { return b.attributes[l] < b.attributes[r]; });
    std::vector<uint32_t> remap(b.vertices.size(), UINT32_MAX);
    out.indices.reserve(faceCount * 3);
    for (uint32_t f = 0; f < faceCount; ++f) {
        const uint32_t face = order[f];
        const uint32_t attribute = b.attributes[face];
        if (out.ranges.empty() || out.ranges.back().attribId != attribute) {
            out.ranges.push_back({attribute, f, 0, static_cast<uint32_t>(out.vertices.size()), 0});
        }
        AttributeRange& range = out.ranges.back();
        ++range.faceCount;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = b.triangles[static_cast<size_t>(face) * 3 + k];
            // A vertex first placed for an earlier material is placed again.
            if (remap[v] == UINT32_MAX || remap[v] < range.vertexStart) {
                remap[v] = static_cast<uint32_t>(out.vertices.size());
                out.vertices.push_back(b.vertices[v]);
                ++range.vertexCount;
            }
            out.indices.push_back(remap[v]);
        }
    }
    out.materials = std::move(b.materials);
}

// The uncompressed body after the header: `plain` itself, or `unpacked`
// filled from the blocks of a compressed file.
bool unpack(std::span<const uint8_t> packed, std::vector<uint8_t>& unpacked) {
    if (packed.size() < 4) {
        return false;
    }
    const uint64_t total = static_cast<uint64_t>(packed[0]) | (static_cast<uint64_t>(packed[1]) << 8) |
                           (static_cast<uint64_t>(packed[2]) << 16) |
                           (static_cast<uint64_t>(packed[3]) << 24);
    // The size counts the header too.
    if (total < kHeaderSize || total - kHeaderSize > kMaxUnpackedSize ||
        total - kHeaderSize > packed.size() * kDeflateMaxRatio) {
        return false;
    }
    const size_t want = static_cast<size_t>(total - kHeaderSize);
    unpacked.resize(want);
    size_t have = 0;
    size_t pos = 4;
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        return false;
    }
    const auto end = std::unique_ptr<z_stream, int (*)(z_stream*)>(&zs, inflateEnd);
    while (have < want) {
        if (packed.size() - pos < 6) {
            return false;
        }
        const uint32_t blockSize = packed[pos] | (packed[pos + 1] << 8);
        const uint32_t packedSize = packed[pos + 2] | (packed[pos + 3] << 8);
        pos += 4;
        if (blockSize == 0 || blockSize > want - have || packedSize < 2 ||
            packedSize > packed.size() - pos || packed[pos] != 'C' || packed[pos + 1] != 'K') {
            return false;
        }
        // Each block is a deflate stream of its own whose window continues
        // from the bytes unpacked before it.
        if (inflateReset(&zs) != Z_OK) {
            return false;
        }
        if (have > 0) {
            const size_t window = std::min<size_t>(have, kMszipWindow);
            if (inflateSetDictionary(&zs, unpacked.data() + have - window,
                                     static_cast<uInt>(window)) != Z_OK) {
                return false;
            }
        }
        zs.next_in = const_cast<Bytef*>(packed.data() + pos + 2);
        zs.avail_in = packedSize - 2;
        zs.next_out = unpacked.data() + have;
        zs.avail_out = blockSize;
        const int rc = inflate(&zs, Z_FINISH);
        if (rc != Z_STREAM_END || zs.avail_out != 0) {
            return false;
        }
        have += blockSize;
        pos += packedSize;
    }
    return true;
}

HRESULT readModel(const uint8_t* bytes, size_t size, XModel& out, std::string& reason) {
    if (bytes == nullptr || size < kHeaderSize || std::memcmp(bytes, "xof ", 4) != 0) {
        reason = "no X file header";
        return kInvalidXFile;
    }
    const std::string_view format(reinterpret_cast<const char*>(bytes) + 8, 4);
    const std::string_view floats(reinterpret_cast<const char*>(bytes) + 12, 4);
    const bool binary = format == "bin " || format == "bzip";
    const bool packed = format == "tzip" || format == "bzip";
    if ((!binary && format != "txt " && format != "tzip") || (floats != "0032" && floats != "0064")) {
        reason = "unknown format \"" + std::string(format) + "\" with float size \"" + std::string(floats) + "\"";
        return kInvalidXFile;
    }
    std::span<const uint8_t> body(bytes + kHeaderSize, size - kHeaderSize);
    std::vector<uint8_t> unpacked;
    if (packed) {
        if (!unpack(body, unpacked)) {
            reason = "the compressed body does not unpack";
            return kInvalidXFile;
        }
        body = unpacked;
    }
    Lexer lexer(body, binary, floats == "0064");
    std::vector<XObject> objects;
    if (!Parser(lexer).parseFile(objects)) {
        reason = std::string(binary ? "binary" : "text") + " body does not parse";
        return kInvalidXFile;
    }
    Builder b;
    b.topLevel = &objects;
    for (const XObject& object : objects) {
        if ((object.type == "Mesh" && !addMesh(object, identityMatrix(), b)) ||
            (object.type == "Frame" && !addFrame(object, identityMatrix(), b, 0))) {
            reason = "a " + std::string(object.type) + " holds data that does not fit its counts";
            return kInvalidXFile;
        }
    }
    if (b.attributes.empty()) {
        reason = "no mesh with faces";
        return kInvalidXFile;
    }
    arrange(b, out);
    return S_OK;
}

}  // namespace

HRESULT loadXModel(const void* data, size_t size, XModel& out, std::string* reason) {
    out = XModel{};
    std::string why;
    const HRESULT hr = readModel(static_cast<const uint8_t*>(data), size, out, why);
    if (FAILED(hr)) {
        out = XModel{};
        if (reason != nullptr) {
            *reason = std::move(why);
        }
    }
    return hr;
}

}  // namespace platform::gfx

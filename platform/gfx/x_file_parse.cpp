/*
 * Turns the body bytes of an X file into a tree of XObject values. Compressed input goes through
 * unpackXBody first; parseXBody then builds a Lexer over the plain bytes and a Parser that pulls
 * tokens from it one at a time by recursive descent. The Lexer hides whether the bytes are text or
 * binary, so the Parser has one grammar for both. Separators carry no meaning here, so an object's
 * numbers arrive as one flat list without member boundaries. Names and strings stay views into the
 * input, so an unpacked buffer must outlive the objects and not be resized meanwhile.
 */
#include "platform/gfx/x_file_parse.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace platform::gfx {
namespace {

// Unpacked size of a compressed file; deflate cannot pack better than about
// 1:1032, which bounds it by the packed bytes too.
constexpr uint64_t kMaxUnpackedSize = 64u << 20;
constexpr uint64_t kDeflateMaxRatio = 1032;
// Deflate distances reach back at most 32 KiB, so a block needs no more history than this.
constexpr uint32_t kMszipWindow = 32768;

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
    // Codes from here through kTokLastKeyword are accepted in binary bodies and returned as Other
    // without being told apart.
    kTokFirstKeyword = 0x28,
    kTokLastKeyword = 0x34,
    kTokOParen = 0x0c,
    kTokCParen = 0x0d,
};

// Other marks tokens that are well formed but that parseObject drops, such as brackets and list
// headers. Bad ends the parse: the position after it may lie inside a token, so there is no
// resuming.
enum class Kind { End, Name, String, Number, OBrace, CBrace, Template, Guid, Other, Bad };

// A double holds every 32-bit integer and 32-bit float exactly, so one number field serves all
// numeric encodings.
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
    // Compares against the bytes left instead of computing pos_ + n, which could wrap for a huge
    // n. On failure neither pos_ nor `at` changes; n of 0 succeeds even at the end of the data.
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
        // List elements have no token code of their own, so a running list must be served before
        // the next code is read. An integer list of 3 comes out as one Other followed by three
        // Number tokens; a list of 0 gives just the Other.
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
        // The end counts as clean only on a token boundary; a single leftover byte fails readU16
        // below and gives Bad.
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
            // A binary string carries its separator as a further two-byte code, which is consumed
            // here as part of the string; anything but a semicolon or comma makes the token Bad.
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
            // The product is taken in 64 bits so that a large count cannot wrap. Three 32-bit
            // floats need 12 bytes and three doubles 24; checking the whole list here is what lets
            // the element reads above ignore the results of take and readU32.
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
        // Commas and semicolons are skipped like white space, and # or // comments run up to the
        // newline. The loop repeats because a comment may be followed by more space or another
        // comment.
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
            // The string ends at the next quote, with no escape sequences, so a backslash stays in
            // the text as an ordinary character. An unclosed quote is Bad.
            const void* close = std::memchr(text + pos_ + 1, '"', data_.size() - pos_ - 1);
            if (close == nullptr) {
                return {Kind::Bad};
            }
            const size_t end = static_cast<size_t>(static_cast<const char*>(close) - text);
            Token t{Kind::String, {text + pos_ + 1, end - pos_ - 1}};
            pos_ = end + 1;
            return t;
        }
        // A minus sign may continue a name but not start one: Frame-1 is a single name, while -1
        // falls through to the number code below.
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
        // Out-of-range values are refused along with non-numbers: 1e999 sets ec and becomes Bad
        // rather than infinity.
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
                // The object is added before it is parsed, so after a failure the vector still
                // holds a partly filled entry; use the objects only when the result is true.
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
    // Called after the template keyword. Everything up to the brace that closes the outermost
    // level is consumed and dropped, including the template's name.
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
        // Bounds the recursion, and with it the stack a deeply nested file can use. Top-level
        // objects have depth 0, so depth 64 is accepted and 65 refused.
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
                // The reference to children.back() stays valid during the call because the
                // recursion grows the child's own vectors, not this one.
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
                // A reference by GUID alone is stored as an empty view, so the entry still counts;
                // with a name and a GUID just the name is kept.
                object.references.push_back(ref);
                break;
            }
            // End lands here too, so a body that stops before its closing brace is refused.
            default:
                return false;
            }
        }
    }

    Lexer& lexer_;
};

}  // namespace

bool parseXBody(std::span<const uint8_t> body, bool binary, bool doubles,
                std::vector<XObject>& objects) {
    Lexer lexer(body, binary, doubles);
    return Parser(lexer).parseFile(objects);
}

bool unpackXBody(std::span<const uint8_t> packed, std::vector<uint8_t>& unpacked) {
    if (packed.size() < 4) {
        return false;
    }
    // A stored size of 1016 means 1000 body bytes. The lower bound is tested first so that the
    // subtraction cannot wrap, and 100 packed bytes may claim at most 103200. A size of exactly 16
    // succeeds with an empty body.
    const uint64_t total = static_cast<uint64_t>(packed[0]) | (static_cast<uint64_t>(packed[1]) << 8) |
                           (static_cast<uint64_t>(packed[2]) << 16) |
                           (static_cast<uint64_t>(packed[3]) << 24);
    // The size counts the header too.
    if (total < kXHeaderSize || total - kXHeaderSize > kMaxUnpackedSize ||
        total - kXHeaderSize > packed.size() * kDeflateMaxRatio) {
        return false;
    }
    const size_t want = static_cast<size_t>(total - kXHeaderSize);
    // Sized once, before the loop, because the output pointer and the history window both point
    // into this buffer. If a later block fails, it is left at full size with incomplete contents.
    unpacked.resize(want);
    size_t have = 0;
    size_t pos = 4;
    z_stream zs{};
    // Negative window bits select raw deflate: the blocks have no zlib header or checksum.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        return false;
    }
    // Frees the inflate state on every return below.
    const auto end = std::unique_ptr<z_stream, int (*)(z_stream*)>(&zs, inflateEnd);
    while (have < want) {
        // Six bytes are the two sizes plus the CK mark, so the mark can be read below without a
        // further check.
        if (packed.size() - pos < 6) {
            return false;
        }
        const uint32_t blockSize = packed[pos] | (packed[pos + 1] << 8);
        const uint32_t packedSize = packed[pos + 2] | (packed[pos + 3] << 8);
        pos += 4;
        // packedSize includes the two CK bytes, so a value below 2 would wrap avail_in. Limiting
        // blockSize to want - have keeps inflate inside the buffer.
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
            // The reset dropped the history, so it is handed back here: with 40000 bytes done, the
            // window is the 32768 bytes starting at offset 7232.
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
        // Both tests are needed: a stream that ends early leaves avail_out above 0, and one that
        // holds more than blockSize bytes does not reach Z_STREAM_END.
        if (rc != Z_STREAM_END || zs.avail_out != 0) {
            return false;
        }
        have += blockSize;
        pos += packedSize;
    }
    return true;
}

}  // namespace platform::gfx

/*
 * Records a model as a flat list of items and turns that list into the bytes of an X file. The
 * chained calls only append to the list; text and binary each walk it from the start and leave it
 * unchanged, so one writer can give several encodings of the same model. Both hand their body to
 * finish, which adds the 16-byte header and compresses on request. Nesting is not tracked: the
 * caller must match each open with a close.
 */
#pragma once
// Writes X-file models (the demo meshes, tests): one sequence of data objects, members and
// references given once, written as text or binary (32- or 64-bit floats),
// plain or compressed. Header-only; users link zlib.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vellis_tools {

class XFileWriter {
public:
    // Starts "Type name {" (no name when empty).
    XFileWriter& open(std::string_view type, std::string_view name = {}) {
        items_.push_back({Item::Open, std::string(type), std::string(name), {}});
        return *this;
    }
    XFileWriter& close() {
        items_.push_back({Item::Close, {}, {}, {}});
        return *this;
    }
    // The values travel as double but must be whole numbers from 0 to 4294967295: binary converts
    // them to uint32_t, while text prints them without decimals.
    XFileWriter& ints(std::vector<double> values) {
        items_.push_back({Item::Ints, {}, {}, std::move(values)});
        return *this;
    }
    XFileWriter& floats(std::vector<double> values) {
        items_.push_back({Item::Floats, {}, {}, std::move(values)});
        return *this;
    }
    XFileWriter& string(std::string_view text) {
        items_.push_back({Item::String, std::string(text), {}, {}});
        return *this;
    }
    // "{ name }"
    XFileWriter& reference(std::string_view name) {
        items_.push_back({Item::Reference, std::string(name), {}, {}});
        return *this;
    }

    std::vector<uint8_t> text(bool compressed = false) const {
        std::string body;
        char number[64];
        for (const Item& item : items_) {
            switch (item.kind) {
            case Item::Open:
                body += item.text + (item.name.empty() ? "" : " " + item.name) + " {\n";
                break;
            case Item::Close:
                body += "}\n";
                break;
            case Item::Ints:
            case Item::Floats:
                for (size_t i = 0; i < item.values.size(); ++i) {
                    // Nine significant digits are enough to bring a 32-bit float back exactly.
                    std::snprintf(number, sizeof number,
                                  item.kind == Item::Ints ? "%.0f" : "%.9g", item.values[i]);
                    body += number;
                    // Each number ends in a semicolon, the last also in a line break: 3, 0, 1
                    // becomes "3;0;1;". An empty list writes nothing here, whereas binary writes
                    // its token and a count of 0.
                    body += i + 1 < item.values.size() ? ";" : ";\n";
                }
                break;
            case Item::String:
                body += "\"" + item.text + "\";\n";
                break;
            case Item::Reference:
                body += "{ " + item.text + " }\n";
                break;
            }
        }
        return finish(compressed ? "tzip" : "txt ", "0032",
                      std::vector<uint8_t>(body.begin(), body.end()), compressed);
    }

    std::vector<uint8_t> binary(bool doubles = false, bool compressed = false) const {
        std::vector<uint8_t> body;
        for (const Item& item : items_) {
            switch (item.kind) {
            case Item::Open:
                // Both type and object name are written as name tokens, so an unnamed object has
                // just one of them before its opening brace.
                name(body, item.text);
                if (!item.name.empty()) {
                    name(body, item.name);
                }
                u16(body, 0x0a);
                break;
            case Item::Close:
                u16(body, 0x0b);
                break;
            case Item::Ints:
                u16(body, 6);
                u32(body, static_cast<uint32_t>(item.values.size()));
                for (double v : item.values) {
                    u32(body, static_cast<uint32_t>(v));
                }
                break;
            case Item::Floats:
                // The token is the same for both float widths; a reader learns the width from the
                // "0064" or "0032" in the header, so doubles must also reach finish.
                u16(body, 7);
                u32(body, static_cast<uint32_t>(item.values.size()));
                for (double v : item.values) {
                    if (doubles) {
                        append(body, &v, 8);
                    } else {
                        const float f = static_cast<float>(v);
                        // Copies the float as it lies in memory, which agrees with the
                        // low-byte-first integers on a little-endian host.
                        append(body, &f, 4);
                    }
                }
                break;
            case Item::String:
                u16(body, 2);
                u32(body, static_cast<uint32_t>(item.text.size()));
                append(body, item.text.data(), item.text.size());
                u16(body, 0x14);
                break;
            case Item::Reference:
                // The same brace tokens as an object, but with no type name in front, which is
                // what marks a reference.
                u16(body, 0x0a);
                name(body, item.text);
                u16(body, 0x0b);
                break;
            }
        }
        return finish(compressed ? "bzip" : "bin ", doubles ? "0064" : "0032", body, compressed);
    }

private:
    struct Item {
        enum Kind { Open, Close, Ints, Floats, String, Reference } kind;
        std::string text;
        std::string name;
        std::vector<double> values;
    };

    static void append(std::vector<uint8_t>& out, const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + n);
    }
    static void u16(std::vector<uint8_t>& out, uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    static void u32(std::vector<uint8_t>& out, uint32_t v) {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    }
    static void name(std::vector<uint8_t>& out, const std::string& text) {
        u16(out, 1);
        u32(out, static_cast<uint32_t>(text.size()));
        append(out, text.data(), text.size());
    }

    // The header, then the body as is or in deflate blocks of at most 32 KiB,
    // each primed with the 32 KiB before it.
    static std::vector<uint8_t> finish(const char* format, const char* floats,
                                       const std::vector<uint8_t>& body, bool compressed) {
        std::vector<uint8_t> out;
        // The three fields have fixed widths of 8, 4 and 4 bytes, hence the trailing blank in "txt
        // " and "bin ".
        append(out, "xof 0303", 8);
        append(out, format, 4);
        append(out, floats, 4);
        if (!compressed) {
            append(out, body.data(), body.size());
            return out;
        }
        // The unpacked size of the whole file, header included: a body of 70000 bytes gives 70016,
        // followed by blocks of 32768, 32768 and 4464 bytes.
        u32(out, static_cast<uint32_t>(body.size() + 16));
        z_stream zs{};
        // Negative window bits ask zlib for raw deflate, without its own header and checksum.
        deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // Larger than 32768 input bytes can become even when they do not compress, so one deflate
        // call finishes a block.
        std::vector<uint8_t> block(70000);
        for (size_t at = 0; at < body.size();) {
            const size_t n = std::min<size_t>(32768, body.size() - at);
            // Each block is a finished stream of its own. The reset drops the history, so the
            // preceding bytes have to be supplied again, and only after the reset.
            deflateReset(&zs);
            if (at > 0) {
                const size_t window = std::min<size_t>(at, 32768);
                deflateSetDictionary(&zs, body.data() + at - window, static_cast<uInt>(window));
            }
            // zlib declares next_in without const but only reads the input.
            zs.next_in = const_cast<Bytef*>(body.data() + at);
            zs.avail_in = static_cast<uInt>(n);
            zs.next_out = block.data();
            zs.avail_out = static_cast<uInt>(block.size());
            deflate(&zs, Z_FINISH);
            const size_t packed = block.size() - zs.avail_out;
            u16(out, static_cast<uint32_t>(n));
            // The packed size counts the two bytes of "CK" as well; both sizes fit in 16 bits
            // because a block holds at most 32768 bytes.
            u16(out, static_cast<uint32_t>(packed + 2));
            append(out, "CK", 2);
            append(out, block.data(), packed);
            at += n;
        }
        deflateEnd(&zs);
        return out;
    }

    std::vector<Item> items_;
};

}  // namespace vellis_tools

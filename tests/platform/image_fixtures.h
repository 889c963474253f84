#pragma once
// Small image files built byte by byte for the decoder tests: a DDS header
// with chosen fields, BMPs of 8, 24 and 32 bits, and PNGs through libpng.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/png_file.h"
#include "tests/support/temp_dir.h"

namespace image_fixture {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) {
        b.resize(at + 4);
    }
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct DdsPixels {
    uint32_t flags = 0;  // 0x4 FourCC, 0x40 RGB, 0x1 alpha, 0x80000 du/dv
    uint32_t fourCC = 0;
    uint32_t bits = 0;
    uint32_t r = 0, g = 0, b = 0, a = 0;
};

inline DdsPixels fourCC(const char* code) {
    DdsPixels p;
    p.flags = 0x4;
    std::memcpy(&p.fourCC, code, 4);
    return p;
}
inline DdsPixels argb32() { return {0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}; }
inline DdsPixels v8u8() { return {0x80000, 0, 16, 0xFF, 0xFF00, 0, 0}; }

// A DDS file: the 128-byte header followed by `payload` as it is.
inline Bytes dds(uint32_t width, uint32_t height, uint32_t mips, const DdsPixels& pf,
                 const Bytes& payload, uint32_t caps2 = 0) {
    Bytes b(128, 0);
    put32(b, 0, 0x20534444);
    put32(b, 4, 124);
    put32(b, 8, 0x1007 | (mips > 0 ? 0x20000 : 0));
    put32(b, 12, height);
    put32(b, 16, width);
    put32(b, 28, mips);
    put32(b, 76, 32);
    put32(b, 80, pf.flags);
    put32(b, 84, pf.fourCC);
    put32(b, 88, pf.bits);
    put32(b, 92, pf.r);
    put32(b, 96, pf.g);
    put32(b, 100, pf.b);
    put32(b, 104, pf.a);
    put32(b, 108, 0x1000 | (mips > 1 ? 0x400008 : 0));
    put32(b, 112, caps2);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A bottom-up (or top-down) BI_RGB BMP of `bits` bits from pixel indices or
// B, G, R(, A) bytes given row 0 first, with rows padded to four bytes.
inline Bytes bmp(int32_t width, int32_t height, uint16_t bits, const Bytes& pixelsTopFirst,
                 const std::vector<uint32_t>& palette = {}) {
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height < 0 ? -height : height);
    const uint32_t bpp = bits / 8;
    const uint32_t stride = (w * bits + 31) / 32 * 4;
    const uint32_t offset = 54 + 4 * static_cast<uint32_t>(palette.size());
    Bytes b(offset + stride * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, offset);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 46, static_cast<uint32_t>(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) {
        put32(b, 54 + 4 * i, palette[i]);
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t fileRow = height < 0 ? y : h - 1 - y;
        std::memcpy(&b[offset + fileRow * stride], &pixelsTopFirst[y * w * bpp], w * bpp);
    }
    return b;
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes png(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb, bool alpha) {
    test_support::TempDir dir;
    std::string error;
    platform::gfx::writePng(dir.file("f.png"), width, height, argb, alpha, error);
    return readFile(dir.file("f.png"));
}

}  // namespace image_fixture

/*
 * Turns DXT1-5 blocks into 32-bit pixels on the CPU. decodeDxt walks the image block by block: it
 * takes sixteen alpha values from the first half of a 16-byte block, has palette expand the two
 * stored colours into four, and writes the colour that each 2-bit index selects. The helpers keep
 * no state. The input must hold whole blocks even where the image ends inside one.
 */
#include "platform/gfx/dxt_decode.h"

#include <array>

namespace platform::gfx {
namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// Scales so that the top value gives 255; a 5-bit 16 becomes 16 * 255 / 31 = 131, rounded down.
Rgba from565(uint16_t c) {
    const auto r = static_cast<uint8_t>(((c >> 11) & 31) * 255 / 31);
    const auto g = static_cast<uint8_t>(((c >> 5) & 63) * 255 / 63);
    const auto b = static_cast<uint8_t>((c & 31) * 255 / 31);
    return {r, g, b, 255};
}

// mix(255, 0, 2, 1, 3) gives 170. The weights must add up to total, or the result could pass 255.
uint8_t mix(uint8_t a, uint8_t b, int wa, int wb, int total) {
    return static_cast<uint8_t>((a * wa + b * wb) / total);
}

// The four colours of a colour block; `dxt1` allows the three-colour mode
// with transparent black.
std::array<Rgba, 4> palette(const uint8_t* block, bool dxt1) {
    const auto c0 = static_cast<uint16_t>(block[0] | (block[1] << 8));
    const auto c1 = static_cast<uint16_t>(block[2] | (block[3] << 8));
    const Rgba a = from565(c0);
    const Rgba b = from565(c1);
    std::array<Rgba, 4> p{a, b, {}, {}};
    // In DXT1 the order of the two colours selects the mode, and equal colours fall in the
    // three-colour one. The other formats use four colours whatever the order.
    if (!dxt1 || c0 > c1) {
        p[2] = {mix(a.r, b.r, 2, 1, 3), mix(a.g, b.g, 2, 1, 3), mix(a.b, b.b, 2, 1, 3), 255};
        p[3] = {mix(a.r, b.r, 1, 2, 3), mix(a.g, b.g, 1, 2, 3), mix(a.b, b.b, 1, 2, 3), 255};
    } else {
        p[2] = {mix(a.r, b.r, 1, 1, 2), mix(a.g, b.g, 1, 1, 2), mix(a.b, b.b, 1, 1, 2), 255};
        p[3] = {0, 0, 0, 0};
    }
    return p;
}

// With a0 > a1 six steps lie between the ends, otherwise four steps plus fixed 0 and 255. For 255
// and 0 the first step is 6 * 255 / 7 = 218.
std::array<uint8_t, 8> alphaPalette(uint8_t a0, uint8_t a1) {
    std::array<uint8_t, 8> p{a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) {
            p[static_cast<size_t>(i + 1)] = static_cast<uint8_t>(((7 - i) * a0 + i * a1) / 7);
        }
    } else {
        for (int i = 1; i <= 4; ++i) {
            p[static_cast<size_t>(i + 1)] = static_cast<uint8_t>(((5 - i) * a0 + i * a1) / 5);
        }
        p[6] = 0;
        p[7] = 255;
    }
    return p;
}

}  // namespace

std::vector<uint8_t> decodeDxt(Format format, uint32_t width, uint32_t height,
                               const uint8_t* blocks) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    const bool dxt1 = format == Format::DXT1;
    const uint32_t blockBytes = dxt1 ? 8 : 16;
    // Rounded up, so a width of 5 needs 2 blocks.
    const uint32_t blocksWide = (width + 3) / 4;
    const uint32_t blocksHigh = (height + 3) / 4;
    for (uint32_t by = 0; by < blocksHigh; ++by) {
        for (uint32_t bx = 0; bx < blocksWide; ++bx) {
            const uint8_t* block = blocks + (static_cast<size_t>(by) * blocksWide + bx) * blockBytes;
            std::array<uint8_t, 16> alpha{};
            alpha.fill(255);
            const uint8_t* colour = block;
            if (format == Format::DXT2 || format == Format::DXT3) {
                for (int i = 0; i < 16; ++i) {
                    // The low nibble comes first. Times 17 spreads 0..15 over 0..255, as 15 * 17 =
                    // 255.
                    const int nibble = (block[i / 2] >> ((i & 1) * 4)) & 15;
                    alpha[static_cast<size_t>(i)] = static_cast<uint8_t>(nibble * 17);
                }
                colour = block + 8;
            } else if (format == Format::DXT4 || format == Format::DXT5) {
                const auto p = alphaPalette(block[0], block[1]);
                // Sixteen 3-bit indices take 48 bits, more than a 32-bit word holds.
                uint64_t bits = 0;
                for (int i = 0; i < 6; ++i) {
                    bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
                }
                for (int i = 0; i < 16; ++i) {
                    alpha[static_cast<size_t>(i)] = p[(bits >> (3 * i)) & 7];
                }
                colour = block + 8;
            }
            const auto p = palette(colour, dxt1);
            const uint32_t indices = static_cast<uint32_t>(colour[4]) | (colour[5] << 8) |
                                     (colour[6] << 16) | (static_cast<uint32_t>(colour[7]) << 24);
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + (i & 3);
                const uint32_t y = by * 4 + (i >> 2);
                // Where a side is no multiple of 4, the edge blocks reach past the image; those
                // texels are dropped.
                if (x >= width || y >= height) {
                    continue;
                }
                const Rgba c = p[(indices >> (2 * i)) & 3];
                uint8_t* dst = &out[(static_cast<size_t>(y) * width + x) * 4];
                dst[0] = c.b;
                dst[1] = c.g;
                dst[2] = c.r;
                // DXT1 carries its alpha in the palette; for the others the palette alpha is a
                // constant 255.
                dst[3] = dxt1 ? c.a : alpha[i];
            }
        }
    }
    return out;
}

}  // namespace platform::gfx

/*
 * Paints small images from formulas, encodes them as DDS or BMP bytes and writes them to disk. A
 * painter hands draw a function of u and v, both between 0 and 1, and gets back an Image. That
 * image goes straight to an encoder or first through mipChain; ddsFile passes each level through
 * encodeDxt for the two block formats and copies the ARGB words otherwise. writeDemoTextures runs
 * the steps file by file and stops at the first failure. Nothing is kept between calls.
 */
#include "tools/texture_gen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

#include "platform/gfx/png_file.h"

namespace texture_gen {
namespace {

// Overwrites four bytes in place, low byte first, so b must already reach at + 4; the header
// writers size their buffer beforehand.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}
void append16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low byte first: a word 0xAARRGGBB lands as B, G, R, A, which fits the channel masks in ddsFile
// and the layout of a 32-bit BMP.
void append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

uint32_t channel(uint32_t c, int shift) { return (c >> shift) & 0xFFu; }
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
uint32_t clamp8(double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); }

// Drops the low 3, 2 and 3 bits of red, green and blue and ignores alpha. 0xFF8000 gives 31, 32
// and 0, packed as 0xFC00.
uint16_t to565(uint32_t c) {
    return static_cast<uint16_t>((channel(c, 16) >> 3) << 11 | (channel(c, 8) >> 2) << 5 |
                                 channel(c, 0) >> 3);
}
// Refills the dropped bits from the top ones, so that full scale returns to 255: red 31 gives 248
// | 7 = 255, green 32 gives 128 | 2 = 130.
std::array<int, 3> from565(uint16_t c) {
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}
int distance(const std::array<int, 3>& p, uint32_t c) {
    const int dr = p[0] - static_cast<int>(channel(c, 16));
    const int dg = p[1] - static_cast<int>(channel(c, 8));
    const int db = p[2] - static_cast<int>(channel(c, 0));
    return dr * dr + dg * dg + db * db;
}

// One colour block: the bounding box's corners as end points; with
// `oneBitAlpha`, texels of alpha below 128 use the transparent index 3.
void colourBlock(const std::array<uint32_t, 16>& px, bool oneBitAlpha, Bytes& out) {
    bool anyTransparent = false;
    uint32_t rmin = 255, gmin = 255, bmin = 255, rmax = 0, gmax = 0, bmax = 0;
    for (const uint32_t c : px) {
        if (oneBitAlpha && channel(c, 24) < 128) {
            // Transparent texels stay out of the box, so that their hidden colour does not pull
            // the end points away from the visible ones.
            anyTransparent = true;
            continue;
        }
        rmin = std::min(rmin, channel(c, 16));
        gmin = std::min(gmin, channel(c, 8));
        bmin = std::min(bmin, channel(c, 0));
        rmax = std::max(rmax, channel(c, 16));
        gmax = std::max(gmax, channel(c, 8));
        bmax = std::max(bmax, channel(c, 0));
    }
    uint16_t c0 = to565(argb(0, rmax, gmax, bmax));
    uint16_t c1 = to565(argb(0, rmin, gmin, bmin));
    if (rmin > rmax) {  // every texel transparent
        c0 = c1 = 0;
    }
    std::array<std::array<int, 3>, 4> palette{};
    const bool threeColour = anyTransparent;
    if (threeColour) {
        // A DXT1 decoder reads the mode from the order of the end points: c0 <= c1 means three
        // colours plus the transparent index. The maximum corner packs to the larger number, hence
        // the swap.
        if (c0 > c1) {
            std::swap(c0, c1);
        }
        const auto a = from565(c0), b = from565(c1);
        palette = {a, b, {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}, {0, 0, 0}};
    } else {
        // Here c0 > c1 selects four opaque colours. Equal end points mean the other mode to a DXT1
        // decoder, but then each index stays 0, which is c0 in both.
        if (c0 < c1) {
            std::swap(c0, c1);
        }
        const auto a = from565(c0), b = from565(c1);
        palette = {a, b, {(2 * a[0] + b[0]) / 3, (2 * a[1] + b[1]) / 3, (2 * a[2] + b[2]) / 3},
                   {(a[0] + 2 * b[0]) / 3, (a[1] + 2 * b[1]) / 3, (a[2] + 2 * b[2]) / 3}};
    }
    uint32_t indices = 0;
    for (size_t i = 0; i < 16; ++i) {
        uint32_t best = 0;
        if (threeColour && channel(px[i], 24) < 128) {
            best = 3;
        } else if (c0 != c1) {
            int bestDistance = INT32_MAX;
            // Entry 3 is left out in three-colour mode, since a dark opaque texel could match its
            // black and turn transparent. On a tie the lower index wins.
            for (uint32_t k = 0; k < (threeColour ? 3u : 4u); ++k) {
                const int d = distance(palette[k], px[i]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
        }
        indices |= best << (2 * i);
    }
    append16(out, c0);
    append16(out, c1);
    append32(out, indices);
}

// Eight interpolated alpha levels between the block's extremes.
void alphaBlock(const std::array<uint32_t, 16>& px, Bytes& out) {
    // The first texel replaces both start values. With a0 as the maximum, a0 > a1 selects the
    // eight-level mode of DXT5; if they are equal, index 0 is used throughout and means a0 in
    // either mode.
    uint32_t a0 = 0, a1 = 255;
    for (const uint32_t c : px) {
        a0 = std::max(a0, channel(c, 24));
        a1 = std::min(a1, channel(c, 24));
    }
    std::array<int, 8> levels{static_cast<int>(a0), static_cast<int>(a1)};
    for (int i = 1; i < 7; ++i) {
        // Levels 2 to 7 step down in truncated sevenths: 255 and 0 give 218, 182, 145, 109, 72 and
        // 36.
        levels[static_cast<size_t>(i + 1)] =
            ((7 - i) * static_cast<int>(a0) + i * static_cast<int>(a1)) / 7;
    }
    uint64_t bits = 0;
    for (size_t i = 0; i < 16; ++i) {
        uint64_t best = 0;
        if (a0 != a1) {
            int bestDistance = INT32_MAX;
            for (uint64_t k = 0; k < 8; ++k) {
                const int d = std::abs(levels[k] - static_cast<int>(channel(px[i], 24)));
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
        }
        // Sixteen 3-bit indices take 48 bits, so a 64-bit word is needed and six bytes of it are
        // written.
        bits |= best << (3 * i);
    }
    out.push_back(static_cast<uint8_t>(a0));
    out.push_back(static_cast<uint8_t>(a1));
    for (int i = 0; i < 6; ++i) {
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

uint32_t mix(uint32_t a, uint32_t b, double t) {
    // channel returns unsigned values; without the casts to double the subtraction would wrap
    // wherever b's channel is the smaller.
    auto lerp = [&](int shift) {
        return clamp8(channel(a, shift) + (static_cast<double>(channel(b, shift)) -
                                           static_cast<double>(channel(a, shift))) * t);
    };
    return argb(lerp(24), lerp(16), lerp(8), lerp(0));
}

template <class F>
Image draw(uint32_t w, uint32_t h, F texel) {
    Image image{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Samples at texel centres, so symmetric formulas give symmetric images: at a width of
            // 64, u runs from 0.0078125 to 0.9921875.
            image.argb[static_cast<size_t>(y) * w + x] = texel((x + 0.5) / w, (y + 0.5) / h);
        }
    }
    return image;
}

bool writeFile(const std::string& path, const Bytes& bytes, std::string& error) {
    const std::string temporary = path + ".tmp";
    {
        // The inner scope closes the stream, and so flushes it, before the rename gives the file
        // its final name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            error = "cannot write " + temporary;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary;
        return false;
    }
    return true;
}

}  // namespace

std::vector<Image> mipChain(const Image& image) {
    std::vector<Image> chain{image};
    while (chain.back().width > 1 || chain.back().height > 1) {
        // This reference holds only until push_back, which may move the images; down is finished
        // before it is added.
        const Image& up = chain.back();
        // Halving stops at 1 for the shorter side while the longer goes on: 64 × 16 ends with 8 ×
        // 2, 4 × 1, 2 × 1 and 1 × 1.
        Image down{std::max(1u, up.width / 2), std::max(1u, up.height / 2), {}};
        down.argb.resize(static_cast<size_t>(down.width) * down.height);
        for (uint32_t y = 0; y < down.height; ++y) {
            for (uint32_t x = 0; x < down.width; ++x) {
                uint32_t sum[4] = {};
                for (uint32_t k = 0; k < 4; ++k) {
                    // Bit 0 of k picks the column, bit 1 the row. Where a side is 1, the clamp
                    // counts the same texel twice, so dividing by 4 still gives the average.
                    const uint32_t sx = std::min(up.width - 1, 2 * x + (k & 1));
                    const uint32_t sy = std::min(up.height - 1, 2 * y + (k >> 1));
                    const uint32_t c = up.argb[static_cast<size_t>(sy) * up.width + sx];
                    for (int s = 0; s < 4; ++s) {
                        sum[s] += channel(c, 24 - 8 * s);
                    }
                }
                down.argb[static_cast<size_t>(y) * down.width + x] =
                    argb(sum[0] / 4, sum[1] / 4, sum[2] / 4, sum[3] / 4);
            }
        }
        chain.push_back(std::move(down));
    }
    return chain;
}

Bytes encodeDxt(const Image& image, bool dxt5) {
    Bytes out;
    for (uint32_t by = 0; by < image.height; by += 4) {
        for (uint32_t bx = 0; bx < image.width; bx += 4) {
            std::array<uint32_t, 16> px{};
            for (uint32_t i = 0; i < 16; ++i) {
                // Levels below 4 texels repeat their last column and row, so a 2 × 1 level still
                // fills one block: 8 bytes for DXT1, 16 for DXT5.
                const uint32_t x = std::min(image.width - 1, bx + i % 4);
                const uint32_t y = std::min(image.height - 1, by + i / 4);
                px[i] = image.argb[static_cast<size_t>(y) * image.width + x];
            }
            if (dxt5) {
                alphaBlock(px, out);
            }
            colourBlock(px, !dxt5, out);
        }
    }
    return out;
}

Bytes ddsFile(const std::vector<std::vector<Image>>& faces, DdsFormat format) {
    // The header describes the first face alone: neither the list nor that face may be empty, and
    // the other faces need the same size and level count.
    const Image& top = faces.front().front();
    const auto mips = static_cast<uint32_t>(faces.front().size());
    Bytes b(128, 0);
    put32(b, 0, 0x20534444);  // "DDS "
    put32(b, 4, 124);
    put32(b, 8, 0x1007 | (mips > 1 ? 0x20000 : 0));
    put32(b, 12, top.height);
    put32(b, 16, top.width);
    put32(b, 28, mips > 1 ? mips : 0);
    put32(b, 76, 32);
    if (format == DdsFormat::Argb32) {
        put32(b, 80, 0x41);
        put32(b, 88, 32);
        put32(b, 92, 0xFF0000);
        put32(b, 96, 0xFF00);
        put32(b, 100, 0xFF);
        put32(b, 104, 0xFF000000u);
    } else {
        put32(b, 80, 0x4);
        put32(b, 84, format == DdsFormat::Dxt1 ? 0x31545844 : 0x35545844);  // "DXT1", "DXT5"
    }
    // Six faces of one level give 0x1008: 0x8 is set for mips or several faces, 0x400000 for mips
    // only.
    put32(b, 108, 0x1000 | (mips > 1 || faces.size() > 1 ? 0x8 : 0) | (mips > 1 ? 0x400000 : 0));
    put32(b, 112, faces.size() == 6 ? 0xFE00 : 0);
    for (const std::vector<Image>& levels : faces) {
        for (const Image& level : levels) {
            if (format == DdsFormat::Argb32) {
                for (const uint32_t c : level.argb) {
                    append32(b, c);
                }
            } else {
                const Bytes blocks = encodeDxt(level, format == DdsFormat::Dxt5);
                b.insert(b.end(), blocks.begin(), blocks.end());
            }
        }
    }
    return b;
}

Bytes bmp32(const Image& image) {
    // Four bytes a texel make each row a multiple of 4, so BMP row padding is not needed. The
    // total plus 54 must fit in 32 bits.
    const uint32_t pixelBytes = image.width * image.height * 4;
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, 54 + pixelBytes);
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, image.width);
    put32(b, 22, image.height);
    b[26] = 1;
    b[28] = 32;
    put32(b, 34, pixelBytes);
    // A positive BMP height means bottom-up rows. Decrementing inside the test lets the unsigned
    // counter reach row 0 and then stop.
    for (uint32_t row = image.height; row-- > 0;) {
        for (uint32_t x = 0; x < image.width; ++x) {
            append32(b, image.argb[static_cast<size_t>(row) * image.width + x]);
        }
    }
    return b;
}

Image bulletImage() {
    return draw(64, 64, [](double u, double v) {
        const double r = std::hypot(u - 0.5, v - 0.5) * 2.0;
        if (r >= 1.0) {
            return 0u;
        }
        const uint32_t core = mix(0xFFFFFFFFu, 0xFFFF4060u, std::clamp((r - 0.3) / 0.4, 0.0, 1.0));
        // Replaces the alpha of core by a fade towards the rim. At r = 0.5 the colour is halfway
        // from white to pink and alpha is 255 * 0.75, cut to 191.
        return (core & 0x00FFFFFFu) | clamp8(255.0 * (1.0 - r * r)) << 24;
    });
}

Image laserImage() {
    return draw(64, 16, [](double u, double v) {
        const double across = std::abs(v - 0.5) * 2.0;
        // Clears rows 0, 1, 14 and 15 of the 16: row 1 has across = 0.8125, row 2 has 0.6875.
        // Alpha is 0 or 255 here, so one-bit alpha loses nothing at the top level.
        if (across > 0.8) {
            return 0u;
        }
        const double glow = 1.0 - across / 0.8;
        return argb(255, clamp8(80 + 175 * glow), clamp8(160 + 95 * glow),
                    clamp8(255 - 40 * std::sin(u * 6.283)));
    });
}

Image enemyImage() {
    return draw(32, 32, [](double u, double v) {
        const double dx = std::abs(u - 0.5);
        const double dy = v - 0.5;
        // The sum of both distances bounds a diamond; the second test cuts a notch into its lower
        // end, as v grows downwards.
        if (dx + std::abs(dy) > 0.45 || (dy > 0.15 && dx < 0.1)) {
            return 0x00FF00FFu;  // the colour key: loads as transparent black
        }
        return mix(0xFF40C060u, 0xFF103020u, std::clamp(dx * 2.0 + dy, 0.0, 1.0));
    });
}

Image ringImage() {
    return draw(64, 64, [](double u, double v) {
        const double r = std::hypot(u - 0.5, v - 0.5) * 2.0;
        // Peaks at r = 0.75 and reaches 0 at 0.55 and 0.95; halfway, at r = 0.65, alpha is 127.
        const double band = std::max(0.0, 1.0 - std::abs(r - 0.75) / 0.2);
        return argb(clamp8(255 * band), 255, clamp8(200 * band + 40), 60);
    });
}

Image circleImage() {
    return draw(64, 64, [](double u, double v) {
        return std::hypot(u - 0.5, v - 0.5) < 0.5 ? 0xFFFFFFFFu : 0x00FF00FFu;
    });
}

Image rectWhiteImage() {
    return draw(8, 8, [](double, double) { return 0xFFFFFFFFu; });
}

// Row centres lie at (y + 0.5) / 64, so the limit 4 / 64 takes in rows 0 to 3; row 4, at 4.5 / 64,
// gets alpha 0xA0.
Image halfRectImage() {
    // The top rows (the pivot line of a syncedge shape) opaque, the rest
    // lighter.
    return draw(32, 64, [](double, double v) { return v < 4.0 / 64.0 ? 0xFFFFFFFFu : 0xA0FFFFFFu; });
}

// The pilot's ship, pointing up: a pale hull with a dark canopy, swept
// wings with blue tips and two engine glows, all inside a dark outline, so
// that it reads over any backdrop and never looks like a round bullet.
Image shipImage() {
    constexpr uint32_t kSize = 64;
    const auto hull = [](double u, double v) {
        const double dx = std::abs(u - 0.5);
        const bool body = v > 0.06 && v < 0.84 && dx < 0.03 + (v - 0.06) * 0.14;
        const bool wings = v > 0.40 && v < 0.78 && dx < (v - 0.40) * 1.15 && v < 0.78 - dx * 0.12;
        return body || wings;
    };
    // The hull is rasterised first because the outline test below asks about neighbouring texels,
    // including ones the main loop has not reached yet.
    const Image mask = draw(kSize, kSize, [&](double u, double v) { return hull(u, v) ? 1u : 0u; });
    const auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < static_cast<int>(kSize) && y < static_cast<int>(kSize) &&
               mask.argb[static_cast<size_t>(y) * kSize + static_cast<size_t>(x)] != 0;
    };
    Image image{kSize, kSize, std::vector<uint32_t>(static_cast<size_t>(kSize) * kSize, 0u)};
    for (int y = 0; y < static_cast<int>(kSize); ++y) {
        for (int x = 0; x < static_cast<int>(kSize); ++x) {
            const double u = (x + 0.5) / kSize;
            const double v = (y + 0.5) / kSize;
            uint32_t& texel = image.argb[static_cast<size_t>(y) * kSize + static_cast<size_t>(x)];
            // The absolute value mirrors one ellipse into two engine glows; below 1 lies inside.
            // Hull and outline are tested first, so they cover the upper part of the glows.
            const double flame = std::hypot((std::abs(u - 0.5) - 0.07) / 0.05, (v - 0.89) / 0.07);
            if (inside(x, y)) {
                const double dx = std::abs(u - 0.5);
                if (std::hypot(dx / 0.035, (v - 0.36) / 0.08) < 1.0) {
                    texel = 0xFF1C3C90u;  // the canopy
                } else if (dx > 0.30) {
                    texel = 0xFF3878F0u;  // the wing tips
                } else {
                    texel = mix(0xFFF4F8FFu, 0xFF90B8E8u, std::clamp(dx * 2.4 + (v - 0.5) * 0.6, 0.0, 1.0));
                }
                continue;
            }
            bool rim = false;
            for (int oy = -2; oy <= 2 && !rim; ++oy) {
                for (int ox = -2; ox <= 2 && !rim; ++ox) {
                    // The limit 5 admits offsets such as (2, 1) but not (2, 2), which rounds the
                    // corners of an outline two texels wide.
                    rim = ox * ox + oy * oy <= 5 && inside(x + ox, y + oy);
                }
            }
            if (rim) {
                texel = 0xFF081020u;  // the outline
            } else if (flame < 1.0) {
                texel = argb(clamp8(255 * (1.0 - flame * flame)), 255, clamp8(150 + 90 * (1.0 - flame)), 40);
            }
        }
    }
    return image;
}

// An enemy bullet: a white core in a red ring inside a dark rim, drawn with
// the normal blend, so that it stands out over light and dark backdrops.
Image enemyBulletImage() {
    return draw(32, 32, [](double u, double v) {
        const double r = std::hypot(u - 0.5, v - 0.5) * 2.0;
        if (r >= 1.0) {
            return 0u;
        }
        if (r > 0.82) {
            // Alpha falls from 255 at r = 0.82 to 0 at r = 1; at r = 0.91 it is about 127.
            return argb(clamp8(255 * (1.0 - r) / 0.18), 20, 0, 10);
        }
        return mix(0xFFFFFFFFu, 0xFFFF2050u, std::clamp((r - 0.25) / 0.45, 0.0, 1.0));
    });
}

Image skyFace(int f) {
    static const uint32_t tops[6] = {0xFF8090FFu, 0xFF7080F0u, 0xFFB0D0FFu,
                                     0xFF304060u, 0xFF90A0FFu, 0xFF6070E0u};
    // f indexes tops directly and must be 0 to 5. The lowest row has v = 0.96875, so at most about
    // 58 % of the dark colour is mixed in.
    return draw(16, 16, [f](double, double v) { return mix(tops[f], 0xFF203040u, v * 0.6); });
}

bool writeDemoTextures(const std::string& folder, std::string& error) {
    const std::string base = folder + "/";
    std::vector<std::vector<Image>> sky;
    for (int f = 0; f < 6; ++f) {
        sky.push_back({skyFace(f)});
    }
    const Image ring = ringImage();
    // The && chain leaves error as set by the step that failed; files written before it stay in
    // the folder.
    return writeFile(base + "bullet.dds", ddsFile({mipChain(bulletImage())}, DdsFormat::Dxt5),
                     error) &&
           writeFile(base + "laser.dds", ddsFile({mipChain(laserImage())}, DdsFormat::Dxt1),
                     error) &&
           writeFile(base + "enemy.bmp", bmp32(enemyImage()), error) &&
           writeFile(base + "sky.dds", ddsFile(sky, DdsFormat::Argb32), error) &&
           writeFile(base + "circle.bmp", bmp32(circleImage()), error) &&
           writeFile(base + "rectwhite.bmp", bmp32(rectWhiteImage()), error) &&
           writeFile(base + "halfrect.dds", ddsFile({{halfRectImage()}}, DdsFormat::Argb32),
                     error) &&
           writeFile(base + "ship.dds", ddsFile({mipChain(shipImage())}, DdsFormat::Argb32),
                     error) &&
           writeFile(base + "ebullet.dds", ddsFile({mipChain(enemyBulletImage())}, DdsFormat::Argb32),
                     error) &&
           platform::gfx::writePng(base + "ring.png", ring.width, ring.height, ring.argb, true,
                                   error);
}

}  // namespace texture_gen

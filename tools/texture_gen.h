#pragma once
// The demo textures of the "texture" pack, made by a deterministic program
// so that the repository holds no binary images: a soft round bullet (DXT5
// with its mip chain), a laser trail (DXT1 with one-bit alpha and mips), an
// enemy (32-bit BMP whose background is the colour key), a ring effect (PNG
// with alpha), a small sky cube map (32-bit DDS) and the three images of the
// collision displays (a keyed white disc and a white square as BMP, a white
// rectangle with an opaque top edge as 32-bit DDS).
//
// The encoders write what the game's decoders read: DDS (DXT1, DXT5,
// A8R8G8B8, cube faces, mip chains) and 32-bit BMP.

#include <cstdint>
#include <string>
#include <vector>

namespace texture_gen {

using Bytes = std::vector<uint8_t>;

// ARGB words, row 0 first.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> argb;
};

enum class DdsFormat { Dxt1, Dxt5, Argb32 };

// The chain down to 1 × 1 by 2 × 2 averaging (the image itself first).
std::vector<Image> mipChain(const Image& image);
// One level as DXT blocks (width and height multiples of 4, or below 4).
Bytes encodeDxt(const Image& image, bool dxt5);
// A DDS file of the levels (one face), or of 6 faces × levels for a cube
// (faces in the order +X, -X, +Y, -Y, +Z, -Z, each with its levels).
Bytes ddsFile(const std::vector<std::vector<Image>>& faces, DdsFormat format);
// A bottom-up 32-bit BMP (alpha kept).
Bytes bmp32(const Image& image);

Image bulletImage();
Image laserImage();
Image enemyImage();
Image ringImage();
// Face f of the sky cube.
Image skyFace(int f);
Image circleImage();
Image rectWhiteImage();
Image halfRectImage();

// Writes "bullet.dds", "laser.dds", "enemy.bmp", "ring.png", "sky.dds",
// "circle.bmp", "rectwhite.bmp" and "halfrect.dds" into `folder` (which must
// exist). False with `error` on failure.
bool writeDemoTextures(const std::string& folder, std::string& error);

}  // namespace texture_gen

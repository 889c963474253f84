#pragma once
// Texture: one image the game draws, and TextureManager: the cache of them.
//
// A Texture holds a device texture read from the "texture" pack, an empty
// texture of a given size and format that other code fills, or a cube
// texture. Textures are shared through std::shared_ptr: sprites, meshes and
// render targets hold them, and the manager's cache holds one reference per
// name. The device textures are in the managed pool and survive a device
// reset.
//
// TextureManager invariants:
//   - one name gives one Texture: a second request returns the cached object
//     and reads nothing;
//   - only textures that loaded are cached: a failed load leaves no entry, so
//     every request for a broken file fails alike (and logs alike);
//   - E_OUTOFMEMORY empties the whole cache once and retries the load; the
//     decoded image budget refuses the one image and leaves the cache.
// An image is cosmetic: a name missing from the pack (D3DERR_NOTFOUND) or a
// file that does not decode fails its load with one log line naming the file
// and the document or script that asked for it (AssetRequester); the users
// then draw it blank. Neither ends the game.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Src/core/resource_manager.h"
#include "Src/core/resource_object.h"
#include "base/hresult.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/image_file.h"

namespace platform::gfx {
class Texture;
class CubeTexture;
}  // namespace platform::gfx

// The filter word and mip count of texture loads.
inline constexpr uint32_t kTextureFilterLinear = 3;
inline constexpr uint32_t kTextureDefault = 0xFFFFFFFFu;
// Texels exactly this word (magenta with alpha 0) load as transparent black.
inline constexpr uint32_t kTextureColorKey = 0x00FF00FFu;

// The log line of an image that would take the decoded images past their
// budget (platform/gfx/image_file.h): the name, this, the budget and the
// bytes in use.
inline constexpr const char* kImageBudgetLine = ": decoded images would pass their budget of ";

class Texture : public ResourceObject {
public:
    Texture() = default;
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // The reset operation: releases the 2-D texture; the cube texture, the
    // image information and everything else stay.
    void reset() override { release(); }
    void release();

    // An empty managed texture of one level. Whether or not the device
    // accepts it, the image information records this size and format.
    virtual HRESULT create(uint32_t width, uint32_t height, platform::gfx::Format format);
    // Reads `name` from the "texture" pack into a 2-D texture: sizes rounded
    // up to powers of two, `mipLevels` levels, `filter` for the resize.
    virtual HRESULT load(const std::string& name, uint32_t filter, uint32_t mipLevels);
    // load(name, linear, one level).
    virtual HRESULT loadDefault(const std::string& name);
    // Reads `name` from the "texture" pack as a cube texture (full chain).
    HRESULT loadCube(const std::string& name);
    // Copies the pixel data after the first 128 bytes of the file `name` into
    // level 0 of the existing texture, row by row at the texture's pitch,
    // clipped to the level and to the data.
    HRESULT loadSurface(const std::string& name);
    // Zeroes level 0 over the image information's width × height (clipped
    // to the level); returns 0.
    int clearSurface();
    // Wraps a device texture made elsewhere (a render target's colour
    // texture): takes one reference of it and records its size and format.
    void adopt(platform::gfx::Texture* texture, uint32_t width, uint32_t height,
               platform::gfx::Format format);

    // ---- Bump textures (V8U8 offsets; see TextureManager::createWaveTexture) ----
    // The parameter set: spatial frequency, texture-matrix value, rotation
    // amplitude and rotation speed (radians per frame).
    using BumpParams = std::vector<float>;
    // Fill level 0 with the ripple or wave pattern of `params`, store the
    // parameters, give the render manager its texture matrix and, in bump
    // mode 1 or 2, apply the bump matrix. A texture whose level 0 cannot be
    // locked keeps its texels; the failure is logged and returned.
    HRESULT fillBumpRipple(const BumpParams& params);
    HRESULT fillBumpWaves(const BumpParams& params);
    // Turns the bump matrix by the frame count and hands it to the render
    // manager (the only writer of its bump-environment matrix). Amplitude
    // and speed are 0.1 while fewer than four parameters are stored.
    void applyBumpMatrix();
    const BumpParams& bumpParams() const { return bumpParams_; }
    const platform::gfx::Matrix& bumpMatrix() const { return bumpMatrix_; }
    // 0: still; 1 and 2: the bump matrix turns with the frame count.
    int32_t bumpMode_ = 0;

    platform::gfx::Texture* d3dTexture() const { return texture_; }
    platform::gfx::CubeTexture* cubeTexture() const { return cube_; }
    const platform::gfx::ImageInfo& imageInfo() const { return info_; }

    struct TextureFile;

private:
    // The rest of a load after the device texture was made (or refused): the
    // three failure lines, or the image information and the name.
    HRESULT finishLoad(const std::string& name, const TextureFile& file, HRESULT created);
    template <class Texel>
    HRESULT fillBump(const BumpParams& params, Texel texel);

    platform::gfx::Texture* texture_ = nullptr;  // owned reference
    platform::gfx::CubeTexture* cube_ = nullptr;  // owned reference
    platform::gfx::ImageInfo info_;
    BumpParams bumpParams_;
    // Only m11, m12, m21 and m22 move; the rest stays identity.
    platform::gfx::Matrix bumpMatrix_;
};

class TextureManager : public ResourceManager<Texture> {
public:
    using Ptr = std::shared_ptr<Texture>;
    ~TextureManager() override = default;

    // getTexture(name, default filter, one level).
    virtual Ptr getTextureDefault(const std::string& name);
    // The cached texture of the name, or a new one loaded with these
    // settings and cached; empty when the load fails.
    virtual Ptr getTexture(const std::string& name, uint32_t filter, uint32_t mipLevels);
    // The same for cube textures (Texture::loadCube).
    Ptr getCubeTexture(const std::string& name);
    // A new unnamed V8U8 texture filled with the bump pattern of `kind`
    // (0 and above 3: ripple; 1: waves; 2: fine ripple; 3: fine waves). The
    // caller names it.
    Ptr createWaveTexture(int width, int height, unsigned kind);
    // Bump mode 0 on every texture of the id table.
    void clearBumpModes();

private:
    template <class Load>
    Ptr getOrLoad(const std::string& name, Load load);
};

// The one manager, created at start-up and released at shutdown.
extern TextureManager* textureManager;

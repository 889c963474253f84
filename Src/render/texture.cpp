#include "Src/render/texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Src/core/archive_manager.h"
#include "Src/core/asset_requester.h"
#include "Src/render/d3d_object.h"
#include "platform/gfx/device.h"
#include "shared/debug_info.h"

TextureManager* textureManager = nullptr;

using platform::gfx::Format;

// The file as the archive gives it: the decoded bytes and the stored size,
// or why there are none.
struct Texture::TextureFile {
    std::vector<uint8_t> data;
    uint32_t entrySize = 0;
    HRESULT problem = S_OK;  // D3DERR_NOTFOUND: no entry; D3DXERR_INVALIDDATA: it does not decode
};

namespace {

constexpr const char* kTexturePack = "texture";
constexpr size_t kSurfaceHeader = 128;  // a DDS file's header before its pixels

// An image is cosmetic: a name missing from the pack or an entry that does
// not decode is reported by the load, never through the archive's fatal path.
Texture::TextureFile readTextureFile(const std::string& name) {
    Texture::TextureFile file;
    // The existence check reports nothing of its own for a name the index
    // lacks.
    const auto location = archiveEntryExists(kTexturePack, name)
                              ? archiveManager->findEntry(kTexturePack, name)
                              : std::nullopt;
    if (!location || location->size == 0) {
        file.problem = D3DERR_NOTFOUND;
        return file;
    }
    file.entrySize = location->size;
    bool damaged = false;
    auto bytes = archiveManager->readCompressedEntry(kTexturePack, name, &damaged);
    if (!bytes) {
        file.problem = damaged ? D3DXERR_INVALIDDATA : D3DERR_NOTFOUND;
        return file;
    }
    file.data = std::move(*bytes);
    return file;
}

// The one line about an image that is drawn blank.
void logBlankImage(const std::string& name, const char* why) {
    // Authors see it on standard error too.
    writeDebugProblem(name + ": image " + why + ", asked for by " + AssetRequester::describe() +
                      "; drawn blank");
}

platform::gfx::TextureRequest loadRequest(uint32_t filter, uint32_t mipLevels) {
    platform::gfx::TextureRequest request;
    request.mipLevels = mipLevels;
    request.filter = filter;
    request.colorKey = kTextureColorKey;
    return request;
}

}  // namespace

Texture::~Texture() {
    release();
    if (cube_ != nullptr) {
        cube_->release();
        cube_ = nullptr;
    }
}

void Texture::release() {
    if (texture_ != nullptr) {
        texture_->release();
        texture_ = nullptr;
    }
}

void Texture::adopt(platform::gfx::Texture* texture, uint32_t width, uint32_t height,
                    Format format) {
    release();
    if (texture != nullptr) {
        texture->addRef();
    }
    texture_ = texture;
    info_.width = width;
    info_.height = height;
    info_.format = format;
}

HRESULT Texture::create(uint32_t width, uint32_t height, Format format) {
    release();
    info_.width = width;
    info_.height = height;
    info_.format = format;
    const HRESULT hr =
        d3dDevice != nullptr
            ? d3dDevice->createTexture(width, height, 1, 0, format, platform::gfx::Pool::Managed,
                                       &texture_)
            : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        texture_ = nullptr;
        VELLIS_LOG_FAILED(hr);
        writeDebugLine(" width: " + std::to_string(width) + "  height: " + std::to_string(height) +
                       "  format: " + std::to_string(static_cast<uint32_t>(format)));
    }
    return hr;
}

HRESULT Texture::load(const std::string& name, uint32_t filter, uint32_t mipLevels) {
    const Texture::TextureFile file = readTextureFile(name);
    release();
    if (FAILED(file.problem)) {
        return finishLoad(name, file, file.problem);
    }
    HRESULT hr = d3dDevice != nullptr
                     ? platform::gfx::createTextureFromMemory(*d3dDevice, file.data.data(),
                                                              file.data.size(),
                                                              loadRequest(filter, mipLevels),
                                                              &texture_)
                     : D3DERR_INVALIDCALL;
    return finishLoad(name, file, hr);
}

HRESULT Texture::finishLoad(const std::string& name, const TextureFile& file, HRESULT created) {
    if (file.problem == D3DERR_NOTFOUND) {
        logBlankImage(name, "not in the \"texture\" pack");
        return file.problem;
    }
    if (created == platform::gfx::kImageBudgetExceeded) {
        return created;  // said once by the manager, after its retry
    }
    if (FAILED(created)) {
        writeDebugLine(name + " " + std::to_string(file.data.size()) + " " +
                       std::to_string(file.entrySize));
        VELLIS_LOG_FAILED_ARGS(created, name);
        logBlankImage(name, "cannot be decoded");
        return created;
    }
    const HRESULT hr =
        platform::gfx::getImageInfoFromMemory(file.data.data(), file.data.size(), info_);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED_ARGS(hr, name);
        return hr;
    }
    setName(name);
    return S_OK;
}

HRESULT Texture::loadDefault(const std::string& name) {
    return load(name, kTextureFilterLinear, 1);
}

HRESULT Texture::loadCube(const std::string& name) {
    const Texture::TextureFile file = readTextureFile(name);
    if (cube_ != nullptr) {
        cube_->release();
        cube_ = nullptr;
    }
    if (FAILED(file.problem)) {
        return finishLoad(name, file, file.problem);
    }
    HRESULT hr = d3dDevice != nullptr
                     ? platform::gfx::createCubeTextureFromMemory(
                           *d3dDevice, file.data.data(), file.data.size(),
                           loadRequest(kTextureFilterLinear, 0), &cube_)
                     : D3DERR_INVALIDCALL;
    return finishLoad(name, file, hr);
}

HRESULT Texture::loadSurface(const std::string& name) {
    const Texture::TextureFile file = readTextureFile(name);
    if (FAILED(file.problem)) {
        return finishLoad(name, file, file.problem);
    }
    HRESULT hr = platform::gfx::getImageInfoFromMemory(file.data.data(), file.data.size(), info_);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    platform::gfx::LockedRect rect;
    hr = texture_ != nullptr ? texture_->lockRect(0, rect, 0) : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    // The pixels are laid out as level 0 at the format's own pitch; the
    // locked rows may be wider. Copy what both the level and the data hold.
    const Format format = texture_->format();
    const size_t rowBytes = platform::gfx::rowPitch(format, texture_->width(0));
    const uint32_t rows = platform::gfx::pitchRows(format, texture_->height(0));
    const size_t available = file.data.size() > kSurfaceHeader ? file.data.size() - kSurfaceHeader : 0;
    const uint8_t* src = file.data.data() + std::min(file.data.size(), kSurfaceHeader);
    auto* dst = static_cast<uint8_t*>(rect.bits);
    for (uint32_t y = 0; y < rows; ++y) {
        const size_t at = y * rowBytes;
        if (at >= available) {
            break;
        }
        std::memcpy(dst + static_cast<size_t>(y) * rect.pitch, src + at,
                    std::min(rowBytes, available - at));
    }
    texture_->unlockRect(0);
    return S_OK;
}

int Texture::clearSurface() {
    platform::gfx::LockedRect rect;
    const HRESULT hr = texture_ != nullptr ? texture_->lockRect(0, rect, 0) : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return 0;
    }
    const uint32_t width = std::min(info_.width, texture_->width(0));
    const uint32_t rows = std::min(info_.height, texture_->height(0));
    const size_t rowBytes = std::min<size_t>(static_cast<size_t>(width) * 4,
                                             static_cast<size_t>(rect.pitch));
    for (uint32_t y = 0; y < rows; ++y) {
        std::memset(static_cast<uint8_t*>(rect.bits) + static_cast<size_t>(y) * rect.pitch, 0,
                    rowBytes);
    }
    texture_->unlockRect(0);
    return S_OK;
}

template <class Load>
TextureManager::Ptr TextureManager::getOrLoad(const std::string& name, Load load) {
    // Every hand-out counts for the scene's purge, the first as well.
    if (Ptr hit = findCachedByName(name)) {
        hit->addUseCount();
        return hit;
    }
    const NameId id = NameId::intern(name);
    Ptr texture = create(id);
    HRESULT hr = load(*texture);
    if (hr == E_OUTOFMEMORY) {
        // Not the decoded image budget, which refuses this image alone (the
        // textures in use stay cached and drawn): the cached images go first.
        clear();
        hr = load(*texture);
    }
    if (hr == platform::gfx::kImageBudgetExceeded) {
        writeDebugLine(name + kImageBudgetLine + std::to_string(platform::gfx::decodedImageBudget() >> 20) +
                       " MiB (" + std::to_string(platform::gfx::decodedImageBytes() >> 20) +
                       " MiB in use); not loaded");
    }
    if (FAILED(hr)) {
        // A missing image and one past the budget have had their one line.
        if (hr != D3DERR_NOTFOUND && hr != platform::gfx::kImageBudgetExceeded) {
            VELLIS_LOG_FAILED(hr);
        }
        // Keep no failed entry: the next request tries (and fails) alike.
        if (const auto it = byName_.find(id); it != byName_.end() && it->second == texture) {
            byName_.erase(it);
        }
        remove(texture);
        return nullptr;
    }
    texture->addUseCount();
    return texture;
}

TextureManager::Ptr TextureManager::getTextureDefault(const std::string& name) {
    return getTexture(name, kTextureDefault, 1);
}

TextureManager::Ptr TextureManager::getTexture(const std::string& name, uint32_t filter,
                                               uint32_t mipLevels) {
    return getOrLoad(name, [&](Texture& t) { return t.load(name, filter, mipLevels); });
}

TextureManager::Ptr TextureManager::getCubeTexture(const std::string& name) {
    return getOrLoad(name, [&](Texture& t) { return t.loadCube(name); });
}

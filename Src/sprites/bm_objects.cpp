/*
 * Loads effect files, textures and models into handles the particle runtime reads, and gives that
 * runtime its memory from the C heap. Effect files and models each hold their bytes in one vector
 * that the runtime's functions change in place, and a bit in the flags byte records that this was
 * done. The loads test that bit first, and takeBytes hands the vector on for a later load to start
 * from.
 */
#include "Src/sprites/bm_objects.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "Src/core/archive_manager.h"
#include "Src/render/texture.h"
#include "platform/gfx/device.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"

namespace fx = platform::effects;

void* BMAllocator::alloc(size_t size, uint32_t /*hint*/) { return std::malloc(size); }

void BMAllocator::free(void* block, uint32_t /*hint*/) { std::free(block); }

bool BMBinary::load(int32_t size, const uint8_t* bytes, std::string& error) {
    // A negative size counts as 0, and the empty vector then fails the header size test.
    return load(std::vector<uint8_t>(bytes, bytes + (size > 0 ? size : 0)), error);
}

bool BMBinary::load(std::vector<uint8_t> bytes, std::string& error) {
    stream_ = std::move(bytes);
    // The size test comes first because it guards the read of the flags byte. Bytes already marked
    // skip relocation, yet their header and body are still checked.
    const bool ok =
        stream_.size() >= fx::kHeaderSize &&
        ((stream_[fx::kFlagsOffset] & fx::kRelocatedBit) != 0 ||
         fx::relocate(stream_.data(), stream_.size(), error)) &&
        header_.open(stream_.data(), stream_.size(), fx::FileKind::Effect, error) &&
        fx::checkEffectBody(header_, error);
    if (!ok) {
        if (error.empty()) {
            error = "shorter than its header";
        }
        stream_.clear();
        return false;
    }
    stream_[fx::kFlagsOffset] |= fx::kRelocatedBit;
    return true;
}

std::vector<uint8_t> BMBinary::takeBytes() {
    // The header was opened on these bytes, so it is reset before they change owner.
    header_ = {};
    return std::exchange(stream_, {});
}

void BMTexture::load(const std::wstring& fileName) {
    // Main thread only; reused so that a file loaded again converts its
    // texture names without the heap.
    static std::string name;
    assignNarrowString(name, fileName);
    texture_ = textureManager != nullptr ? textureManager->getTextureDefault(name) : nullptr;
    if (texture_ != nullptr && texture_->d3dTexture() == nullptr) {
        texture_.reset();
    }
    if (texture_ == nullptr) {
        writeDebugLine("BMTexture: " + name + " を読み込めません (テクスチャなしで描画します)");
    }
}

void BMTexture::setTexture(uint32_t stage) {
    // Null is written too, so a texture set earlier does not stay in the slot.
    fx::textureSlot(stage) = texture_ != nullptr ? texture_->d3dTexture() : nullptr;
}

BMModel::~BMModel() { takeBytes(); }

std::vector<uint8_t> BMModel::takeBytes() {
    // Unlike an effect file, a model leaves with its bit cleared, so the next load initialises it
    // again.
    if (!stream_.empty() && (stream_[fx::kFlagsOffset] & fx::kRelocatedBit) != 0) {
        fx::releaseModel(stream_.data());
        stream_[fx::kFlagsOffset] &= static_cast<uint8_t>(~fx::kRelocatedBit);
    }
    return std::exchange(stream_, {});
}

void BMModel::load(const std::wstring& fileName, std::vector<uint8_t> decoded) {
    if (!decoded.empty()) {
        stream_ = std::move(decoded);
    } else {
        const std::string name = toNarrowString(fileName);
        stream_ = archiveEntryExists("texture", name) ? loadCompressedArchiveEntry("texture", name)
                                                      : std::vector<uint8_t>{};
    }
    if (stream_.empty()) {
        return;
    }
    std::string error;
    if (stream_.size() < fx::kHeaderSize ||
        ((stream_[fx::kFlagsOffset] & fx::kRelocatedBit) == 0 &&
         !fx::initializeModel(stream_.data(), stream_.size(), error))) {
        if (error.empty()) {
            error = "shorter than its header";
        }
        writeDebugLine("BMModel: " + toNarrowString(fileName) + ": " + error);
        stream_.clear();
        return;
    }
    // Set only after success: the bit tells takeBytes, and through it the destructor, that
    // releaseModel is due.
    stream_[fx::kFlagsOffset] |= fx::kRelocatedBit;
}

#pragma once
// The reference-counted wrappers around what the particle-effect runtime
// (platform/effects) looks up by name: effect files (`BMBinary`), textures
// (`BMTexture`) and models (`BMModel`), with their base `BMObject` and the
// runtime's memory source `BMAllocator`.
//
// Ownership: a wrapper starts with one reference and deletes itself when
// `release` takes the count to 0 or below. `BMManager` (bm_manager.h) holds
// the counts: a `BMBinary` counts the effects made from it, a `BMTexture` or
// `BMModel` the effect files that list it. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Src/core/object_pool.h"
#include "platform/effects/effect_runtime.h"

class Texture;

class BMObject {
public:
    BMObject() = default;
    BMObject(const BMObject&) = delete;
    BMObject& operator=(const BMObject&) = delete;
    virtual ~BMObject() = default;

    // The new count.
    virtual int32_t addRef() { return ++refCount_; }
    // One reference less; at 0 or below the object deletes itself. Returns
    // the count left.
    virtual int32_t release() {
        const int32_t left = --refCount_;
        if (left <= 0) {
            delete this;
        }
        return left;
    }
    virtual int32_t refCount() const { return refCount_; }

private:
    int32_t refCount_ = 1;
};

class BMAllocator final : public BMObject, public platform::effects::MemoryAllocator {
public:
    void* alloc(size_t size, uint32_t hint) override;
    void free(void* block, uint32_t hint) override;
    size_t maxSize() const override { return 2147483647; }
};

// One loaded effect file. Files are loaded again whenever an effect needs
// one whose last effect went: their blocks come from and go back to a pool.
class BMBinary final : public BMObject, public platform::effects::BytesHandle {
    VELLIS_POOLED_CLASS(BMBinary)

public:
    // Copies the bytes and, unless byte 9 says so already, relocates the file
    // and marks it. False (and no bytes kept) when the file does not hold:
    // `error` says why.
    bool load(int32_t size, const uint8_t* bytes, std::string& error);
    // The same with the bytes handed over instead of copied.
    bool load(std::vector<uint8_t> bytes, std::string& error);
    // The start of the bytes, or null when none are held.
    const uint8_t* handle() const override { return stream_.empty() ? nullptr : stream_.data(); }
    size_t handleSize() const override { return stream_.size(); }
    // The checked header of the held file.
    const platform::effects::HeaderView& header() const { return header_; }
    // Hands the (relocated, marked) bytes over and leaves the file empty:
    // what loading the file again can start from without the pack.
    std::vector<uint8_t> takeBytes();

    // Bit i: child i of the file was loaded for it (one reference held).
    uint64_t childrenHeld_ = 0;

private:
    std::vector<uint8_t> stream_;
    platform::effects::HeaderView header_;
};

// The device texture of one image of the "texture" pack.
class BMTexture final : public BMObject, public platform::effects::TextureHandle {
    VELLIS_POOLED_CLASS(BMTexture)

public:
    // The texture manager's texture of that name (its default settings). A
    // texture it cannot supply leaves this handle without one (its particles
    // draw untextured) and writes one log line naming the file.
    void load(const std::wstring& fileName);
    // Puts the device texture (or null) in the runtime's slot of the stage.
    void setTexture(uint32_t stage) override;
    bool hasTexture() const { return texture_ != nullptr; }

private:
    // Keeps the manager's cache entry alive while the handle lives.
    std::shared_ptr<Texture> texture_;
};

// The bytes of one model of the "texture" pack.
class BMModel final : public BMObject, public platform::effects::BytesHandle {
    VELLIS_POOLED_CLASS(BMModel)

public:
    ~BMModel() override;
    // Reads the entry, or takes `decoded` (the entry's bytes as takeBytes
    // gave them) when not empty; initialises the model unless byte 9 says so
    // already. A missing or invalid entry leaves the model empty (logged).
    void load(const std::wstring& fileName, std::vector<uint8_t> decoded = {});
    const uint8_t* handle() const override { return stream_.empty() ? nullptr : stream_.data(); }
    size_t handleSize() const override { return stream_.size(); }
    // Releases an initialised model and hands its bytes over, unmarked,
    // leaving the model empty.
    std::vector<uint8_t> takeBytes();

private:
    std::vector<uint8_t> stream_;
};

VELLIS_POOL_TRAITS(BMBinary, "BMBinaryAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
VELLIS_POOL_TRAITS(BMTexture, "BMTextureAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
VELLIS_POOL_TRAITS(BMModel, "BMModelAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)

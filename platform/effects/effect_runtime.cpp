/*
 * Keeps the effect runtime's shared context (allocator, device, name tables, texture slots),
 * checks effect and model blobs, and hands out vertex space for drawing. The free functions all
 * work on one static context, which initialize fills and shutdown clears. A draw pass reserves
 * space in locked buffers, writes vertices there, and unlocks before the device draws from them.
 */
#include "platform/effects/effect_runtime.h"

#include "platform/gfx/device.h"

namespace platform::effects {

namespace {

struct Context {
    MemoryAllocator* allocator = nullptr;
    gfx::Device* device = nullptr;
    std::array<NameTable*, 3> tables{};
    std::array<gfx::BaseTexture*, 3> slots{};
};

Context& context() {
    static Context state;
    return state;
}

}  // namespace

// A null handle counts as a removal, so entered_ is the number of names with a non-null handle,
// not the size of the map.
void NameTable::insert(std::wstring_view name, void* handle) {
    if (handle == nullptr) {
        remove(name);
        return;
    }
    if (const auto found = table_.find(name); found != table_.end()) {
        // A name removed earlier still has its entry, so filling it counts again, while replacing
        // a live handle does not: insert, remove, insert takes entered_ through 1, 0, 1.
        entered_ += found->second == nullptr ? 1 : 0;
        found->second = handle;
        return;
    }
    table_.emplace(std::wstring(name), handle);
    ++entered_;
}

void NameTable::remove(std::wstring_view name) {
    if (const auto found = table_.find(name); found != table_.end() && found->second != nullptr) {
        found->second = nullptr;
        --entered_;
    }
}

void* NameTable::find(std::wstring_view name) const {
    const auto found = table_.find(name);
    return found != table_.end() ? found->second : nullptr;
}

void initialize(MemoryAllocator& allocator, gfx::Device* device) {
    // Replaces the whole context, so name tables and texture slots set before this call are
    // dropped.
    context() = Context{&allocator, device, {}, {}};
}

void shutdown() { context() = Context{}; }

void setNameTable(TableKind kind, NameTable* table) {
    context().tables[static_cast<size_t>(kind)] = table;
}

NameTable* nameTable(TableKind kind) { return context().tables[static_cast<size_t>(kind)]; }

gfx::Device* device() { return context().device; }

MemoryAllocator* allocator() { return context().allocator; }

// Stages 2 and up share the third slot. The reference lets callers assign the slot as well as read
// it.
gfx::BaseTexture*& textureSlot(uint32_t stage) { return context().slots[stage > 1 ? 2 : stage]; }

bool relocate(uint8_t* bytes, size_t size, std::string& error) {
    // The format is position-independent: relocating it is proving that
    // every offset it holds stays inside it.
    HeaderView view;
    return view.open(bytes, size, FileKind::Effect, error) && checkEffectBody(view, error);
}

bool initializeModel(uint8_t* bytes, size_t size, std::string& error) {
    HeaderView view;
    return view.open(bytes, size, FileKind::Model, error) && checkModelBody(view, error);
}

void releaseModel(uint8_t* /*bytes*/) {}

// ---- VertexManager ----

bool VertexManager::create(gfx::Device& device) {
    release();
    for (auto& buffer : buffers_) {
        if (FAILED(device.createVertexBuffer(kBufferBytes, gfx::usage::kDynamic | gfx::usage::kWriteOnly,
                                             gfx::fvf::kScreen2D, gfx::Pool::Default, &buffer))) {
            // Frees the buffers made before the failure; release skips the null entries.
            release();
            return false;
        }
    }
    resetWritePosition();
    return true;
}

void VertexManager::release() {
    for (size_t i = 0; i < kBuffers; ++i) {
        if (buffers_[i] != nullptr) {
            if (locked_[i] != nullptr) {
                buffers_[i]->unlock();
            }
            buffers_[i]->release();
            buffers_[i] = nullptr;
        }
        locked_[i] = nullptr;
    }
}

bool VertexManager::lock() {
    gfx::VertexBuffer* buffer = buffers_[current_];
    if (buffer == nullptr) {
        return false;
    }
    // Repeated reservations in one buffer share a single mapping until unlock.
    if (locked_[current_] != nullptr) {
        return true;
    }
    void* data = nullptr;
    if (FAILED(buffer->lock(0, 0, &data, gfx::lock::kNoOverwrite))) {
        return false;
    }
    locked_[current_] = static_cast<uint8_t*>(data);
    return true;
}

void VertexManager::unlock() {
    for (size_t i = 0; i < kBuffers; ++i) {
        if (locked_[i] != nullptr) {
            buffers_[i]->unlock();
            locked_[i] = nullptr;
        }
    }
}

// Blocks are packed end to end: ten quads of six 28-byte vertices take 1680 bytes, so the next
// block starts at 1680, vertex 60. Drawing divides the start by the vertex size, so reservations
// must be whole vertices.
uint8_t* VertexManager::reserve(uint32_t bytes, uint32_t* start) {
    if (bytes > kBufferBytes) {
        return nullptr;
    }
    if (position_ + bytes > kBufferBytes) {
        if (current_ + 1 >= kBuffers) {
            return nullptr;
        }
        // The buffer left behind stays locked, keeping pointers already handed out usable until
        // unlock.
        ++current_;
        position_ = 0;
    }
    if (!lock()) {
        return nullptr;
    }
    *start = position_;
    // Advances only after the lock succeeds, so a failed lock uses up no space.
    position_ += bytes;
    return locked_[current_] + *start;
}

}  // namespace platform::effects

// Reads arbitrary bytes as an effect file and as a model. A file the checks
// accept must play: an instance made from it updates, finishes or not, and
// writes its vertices without reading past the input; a refused file gives
// no instance. The first byte picks the effect or the model reading.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/effects/effect_runtime.h"

namespace fx = platform::effects;

namespace {

class Heap final : public fx::MemoryAllocator {
public:
    void* alloc(size_t size, uint32_t) override { return std::malloc(size); }
    void free(void* block, uint32_t) override { std::free(block); }
    size_t maxSize() const override { return 1u << 22; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static Heap heap;
    fx::initialize(heap, nullptr);
    // Exactly the input's bytes, so that a read past them is seen.
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::string error;
    if ((data[0] & 1u) != 0) {
        if (fx::initializeModel(bytes.data(), bytes.size(), error) && !error.empty()) {
            std::abort();
        }
        return 0;
    }
    const bool accepted = fx::relocate(bytes.data(), bytes.size(), error);
    // The data pointer only where the file holds a header (an empty vector
    // has no storage to offset).
    const uint8_t* effectData = bytes.size() >= fx::kHeaderSize ? bytes.data() + fx::kHeaderSize : nullptr;
    fx::EffectInstance* instance = fx::EffectInstance::create(effectData, bytes.data(), bytes.size(), 1);
    if (!accepted) {
        if (instance != nullptr) {
            std::abort();
        }
        return 0;
    }
    if (instance == nullptr) {
        return 0;  // accepted, but more particles than the fuzz heap gives
    }
    fx::DrawInfo info;
    std::vector<fx::ScreenVertex> vertices(4096);
    for (int frame = 0; frame < 8; ++frame) {
        instance->update({1.0f, 1.0f, 65536});
        instance->writeVertices(info, vertices.data(), static_cast<uint32_t>(vertices.size()));
    }
    (void)instance->isFinished();
    fx::EffectInstance::destroy(instance, heap);
    return 0;
}

// Reads arbitrary bytes as an X-file model. A failed read hands out nothing;
// a model read agrees with itself: three indices per face, every index inside
// its material's vertex block, the ranges covering faces and vertices in
// order without gaps, and nothing read past the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/gfx/x_file.h"

using namespace platform::gfx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XModel model;
    if (FAILED(loadXModel(data, size, model))) {
        if (!model.vertices.empty() || !model.indices.empty() || !model.ranges.empty()) {
            std::abort();
        }
        return 0;
    }
    uint32_t face = 0;
    uint32_t vertex = 0;
    for (const AttributeRange& range : model.ranges) {
        if (range.faceStart != face || range.vertexStart != vertex ||
            range.attribId >= model.materials.size()) {
            std::abort();
        }
        for (size_t i = size_t{range.faceStart} * 3; i < size_t{range.faceStart + range.faceCount} * 3;
             ++i) {
            const uint32_t index = model.indices.at(i);
            if (index < range.vertexStart || index >= range.vertexStart + range.vertexCount) {
                std::abort();
            }
        }
        face += range.faceCount;
        vertex += range.vertexCount;
    }
    if (size_t{face} * 3 != model.indices.size() || vertex != model.vertices.size()) {
        std::abort();
    }
    return 0;
}

// Decodes arbitrary bytes with one image decoder (chosen at build time). A
// failed decode hands out nothing; a decoded image agrees with its header
// (level count and sizes, bytes per level) and converts to ARGB words of its
// own size; nothing is read past the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/gfx/image_file.h"

using namespace platform::gfx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageInfo info;
    const bool headerOk = SUCCEEDED(getImageInfoFromMemory(data, size, info));
    // Large compressed images only cost time: the header check is what matters.
    if (headerOk && static_cast<uint64_t>(info.width) * info.height > (1u << 20)) {
        return 0;
    }
    DecodedImage image;
    if (FAILED(MAROVIN_FUZZ_DECODER(data, size, image))) {
        if (!image.levels.empty()) {
            std::abort();
        }
        return 0;
    }
    if (!headerOk || image.levels.size() != static_cast<size_t>(image.faces) * image.levelsPerFace ||
        image.info.width != image.levels[0].width || image.info.height != image.levels[0].height) {
        std::abort();
    }
    for (const ImageLevel& level : image.levels) {
        const uint32_t pitch = image.format == Format::V8U8 ? level.width * 2
                               : isCompressed(image.format)
                                   ? rowPitch(image.format, level.width)
                                   : level.width * 4;
        if (level.bytes.size() !=
            static_cast<size_t>(pitch) * pitchRows(image.format, level.height)) {
            std::abort();
        }
    }
    const auto argb = imageToArgb(image, image.info.width, image.info.height, image_filter::kLinear,
                                  0x00FF00FFu);
    if (argb.size() != static_cast<size_t>(image.info.width) * image.info.height) {
        std::abort();
    }
    return 0;
}

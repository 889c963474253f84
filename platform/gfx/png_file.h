#pragma once
// PNG files of ARGB images (libpng): the screenshots, the image comparison
// tool and reference-image tests.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::gfx {

// How hard the writer compresses: Small for files that are kept (content,
// reference images), Fast for pictures wanted quickly (screenshots of a
// running game): the same pixels, in a larger file.
enum class PngCompression { Small, Fast };

// Writes `argb` (row 0 first) as 8-bit RGBA (withAlpha) or RGB, through a
// temporary file renamed into place. False with `error` set on failure.
bool writePng(const std::string& path, uint32_t width, uint32_t height,
              const std::vector<uint32_t>& argb, bool withAlpha, std::string& error,
              PngCompression compression = PngCompression::Small);
// Reads any 8-bit or 16-bit PNG as ARGB words (opaque when it has no alpha).
bool readPng(const std::string& path, uint32_t& width, uint32_t& height,
             std::vector<uint32_t>& argb, std::string& error);

}  // namespace platform::gfx

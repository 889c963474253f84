/*
 * Converts between 32-bit ARGB words in memory and PNG files on disk through libpng. Writing uses
 * the row-by-row interface, whose errors arrive by longjmp, and fills a temporary file first, so
 * the target path changes only when a finished file is renamed onto it. Reading uses the
 * simplified png_image interface, which reports errors as return values. Both directions answer
 * failure with false and a text in `error`.
 */
#include "platform/gfx/png_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/os/file_system.h"

namespace platform::gfx {
namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

bool writePng(const std::string& path, uint32_t width, uint32_t height,
              const std::vector<uint32_t>& argb, bool withAlpha, std::string& error,
              PngCompression compression) {
    // The product is taken in size_t, because 70000 x 70000 would wrap in 32 bits and could then
    // match a far smaller vector.
    if (argb.size() != static_cast<size_t>(width) * height || width == 0 || height == 0) {
        error = "image size does not match its pixels";
        return false;
    }
    const std::string temp = path + ".tmp";
    File file(std::fopen(temp.c_str(), "wb"));
    if (!file) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng could not start";
        return false;
    }
    const uint32_t channels = withAlpha ? 4 : 3;
    std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
    // libpng reports a write error by jumping back here with a non-zero value, which runs no
    // destructors on the way. `row` and `file` are therefore set up above this point, and nothing
    // that owns memory may be created between here and png_write_end.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        file.reset();
        std::remove(temp.c_str());
        error = "libpng failed writing " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (compression == PngCompression::Fast) {
        // One filter for every row instead of trying all five per row: half
        // the time of the adaptive choice, and on the game's pictures no
        // larger a file.
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    }
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // The word 0x80FF4020 gives the bytes FF, 40, 20, and then 80 when alpha is kept.
            // Shifting makes the result independent of the machine's byte order.
            const uint32_t p = argb[static_cast<size_t>(y) * width + x];
            uint8_t* d = &row[static_cast<size_t>(x) * channels];
            d[0] = static_cast<uint8_t>(p >> 16);
            d[1] = static_cast<uint8_t>(p >> 8);
            d[2] = static_cast<uint8_t>(p);
            if (withAlpha) {
                d[3] = static_cast<uint8_t>(p >> 24);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // release() gives up ownership so that FileCloser does not close the handle a second time. The
    // result matters because buffered bytes may fail to reach the disk only now.
    if (std::fclose(file.release()) != 0) {
        std::remove(temp.c_str());
        error = "cannot finish " + temp;
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool readPng(const std::string& path, uint32_t& width, uint32_t& height,
             std::vector<uint32_t>& argb, std::string& error) {
    png_image image;
    // The simplified interface wants the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Only a regular file: a FIFO or a device in its place would block.
    os::FileError fileError;
    File file(os::openRegularFile(path, &fileError));
    if (file == nullptr) {
        error = path + ": " + fileError.reason;
        return false;
    }
    if (png_image_begin_read_from_stdio(&image, file.get()) == 0) {
        error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: ARGB words on this machine
    // Set before the pixels are decoded, so the outputs can hold a size even when the result is
    // false.
    width = image.width;
    height = image.height;
    argb.assign(static_cast<size_t>(width) * height, 0);
    if (png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr) == 0) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace platform::gfx

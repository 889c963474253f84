// Textures made from decoded image files: sizing, resampling, colour keying
// and the mip chain.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/gfx/device.h"
#include "platform/gfx/device_impl.h"
#include "platform/gfx/dxt_decode.h"
#include "platform/gfx/image_file.h"

namespace platform::gfx {
namespace {

// Turns an image file in memory into a filled texture or cube texture. The header alone gives the
// size to be held against a shared byte budget; then the file is decoded, the texture created and
// its levels written under lock. Levels that already fit are copied as stored. Otherwise level 0
// is expanded to 32-bit words, resized and colour keyed, and each lower level is averaged from the
// one above. The budget total is charged last, once a texture is complete.
std::atomic<uint64_t> imageBudget{kDefaultDecodedImageBudget};
// Raised by chargeImageBytes and lowered by giveBackImageBytes. Being atomic, it loses no update
// when textures come and go on different threads.
std::atomic<uint64_t> imageBytes{0};

// The bytes a texture of the request takes, at the format its file stores
// when that is compressed and at four bytes a texel otherwise (what every
// other format is decoded to), before anything is decoded.
uint64_t textureBytes(const ImageInfo& info, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces) {
    // Compressed formats are counted in blocks, so rowPitch and pitchRows must both be asked with
    // the same format. A 4 × 4 ARGB image with a full chain counts 64 + 16 + 4 = 84 bytes per
    // face.
    const Format format = isCompressed(info.format) ? info.format : Format::A8R8G8B8;
    uint64_t total = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        // Widening to 64 bits before the multiplication keeps the product from wrapping at 32
        // bits.
        total += uint64_t{rowPitch(format, width)} * pitchRows(format, height) * faces;
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return total;
}


// Powers of two come back unchanged: 256 stays 256, 300 becomes 512, and 0 gives 1. The argument
// must not exceed 2^31, the largest power of two that p can hold.
uint32_t roundUpPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v) {
        p <<= 1;
    }
    return p;
}

// Counts the levels from the full size down to 1 × 1, led by the longer edge: 256 × 64 gives 9,
// the shorter edge staying at 1 for the last levels.
uint32_t chainLength(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t edge = std::max(width, height); edge > 1; edge >>= 1) {
        ++levels;
    }
    return levels;
}

// One level as ARGB words. V8U8 texels are carried with their two signed
// bytes biased by 128 in the low bytes, so that filters may mix them.
std::vector<uint32_t> levelWords(Format format, const ImageLevel& level) {
    const size_t pixels = static_cast<size_t>(level.width) * level.height;
    std::vector<uint32_t> words(pixels);
    if (isCompressed(format)) {
        const std::vector<uint8_t> argb =
            decodeDxt(format, level.width, level.height, level.bytes.data());
        // Both memcpy branches need four bytes for each texel, in the byte order of a
        // little-endian ARGB word. This is what lets channel() and the colour key work on whole
        // words.
        std::memcpy(words.data(), argb.data(), pixels * 4);
    } else if (format == Format::V8U8) {
        for (size_t i = 0; i < pixels; ++i) {
            // Flipping the top bit maps signed order onto unsigned order: -128 becomes 0, 0
            // becomes 128 and 127 becomes 255. Without it, averaging -1 (0xFF) and 1 (0x01) as
            // plain bytes would give 128, which reads back as -128, instead of 0.
            words[i] = static_cast<uint32_t>(level.bytes[i * 2] ^ 0x80u) |
                       (static_cast<uint32_t>(level.bytes[i * 2 + 1] ^ 0x80u) << 8);
        }
    } else {
        std::memcpy(words.data(), level.bytes.data(), pixels * 4);
    }
    return words;
}

uint32_t channel(uint32_t word, int shift) { return (word >> shift) & 0xFFu; }

// Bilinear sample at texel-centre coordinates, clamped at the edges.
uint32_t sampleLinear(const std::vector<uint32_t>& src, uint32_t sw, uint32_t sh, double fx,
                      double fy) {
    // Both edges must be at least 1, since sw - 1 would wrap for 0. Clamping here also takes care
    // of the slightly negative coordinates that enlarging produces at the first texel.
    fx = std::clamp(fx, 0.0, static_cast<double>(sw - 1));
    fy = std::clamp(fy, 0.0, static_cast<double>(sh - 1));
    const uint32_t x0 = static_cast<uint32_t>(fx);
    const uint32_t y0 = static_cast<uint32_t>(fy);
    // On the last column or row the second sample falls back on the first, so the reads stay
    // inside src.
    const uint32_t x1 = std::min(x0 + 1, sw - 1);
    const uint32_t y1 = std::min(y0 + 1, sh - 1);
    const double ax = fx - x0;
    const double ay = fy - y0;
    const uint32_t p00 = src[static_cast<size_t>(y0) * sw + x0];
    const uint32_t p10 = src[static_cast<size_t>(y0) * sw + x1];
    const uint32_t p01 = src[static_cast<size_t>(y1) * sw + x0];
    const uint32_t p11 = src[static_cast<size_t>(y1) * sw + x1];
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double top = channel(p00, shift) * (1 - ax) + channel(p10, shift) * ax;
        const double bottom = channel(p01, shift) * (1 - ax) + channel(p11, shift) * ax;
        const double v = top * (1 - ay) + bottom * ay;
        // Adding 0.5 makes the truncating cast round to nearest, so 127.5 gives 128. The clamp
        // keeps the result within its byte, so it cannot spill into the next channel.
        out |= static_cast<uint32_t>(std::clamp(v + 0.5, 0.0, 255.0)) << shift;
    }
    return out;
}

// Maps each destination texel back to a place in the source. Only the low byte of the filter word
// picks the method: kNone and kPoint have their own branches, and all other values, kDefault
// included, take the bilinear sample.
std::vector<uint32_t> resample(const std::vector<uint32_t>& src, uint32_t sw, uint32_t sh,
                               uint32_t dw, uint32_t dh, uint32_t filter) {
    if (sw == dw && sh == dh) {
        return src;
    }
    std::vector<uint32_t> dst(static_cast<size_t>(dw) * dh);
    const double sx = static_cast<double>(sw) / dw;
    const double sy = static_cast<double>(sh) / dh;
    const uint32_t kind = filter & 0xFFu;
    for (uint32_t y = 0; y < dh; ++y) {
        for (uint32_t x = 0; x < dw; ++x) {
            uint32_t& d = dst[static_cast<size_t>(y) * dw + x];
            if (kind == image_filter::kNone) {
                // No filter: the image keeps its size in the corner, the rest is black.
                d = x < sw && y < sh ? src[static_cast<size_t>(y) * sw + x] : 0;
            } else if (kind == image_filter::kPoint) {
                // The centre of the destination texel picks the source texel: going from 4 wide to
                // 2, x = 0 reads column 1 and x = 1 reads column 3. The min guards against
                // rounding up to sw.
                const uint32_t px = std::min(static_cast<uint32_t>((x + 0.5) * sx), sw - 1);
                const uint32_t py = std::min(static_cast<uint32_t>((y + 0.5) * sy), sh - 1);
                d = src[static_cast<size_t>(py) * sw + px];
            } else {
                // The half-texel shifts keep centres aligned. From 4 wide to 2, x = 0 lands on
                // 0.5, an even mix of columns 0 and 1; from 2 to 4, x = 1 lands on 0.25, three
                // quarters of column 0 and one of column 1.
                d = sampleLinear(src, sw, sh, (x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5);
            }
        }
    }
    return dst;
}

// The next level down, each texel the average of the 2 × 2 (or fewer) above.
std::vector<uint32_t> halve(const std::vector<uint32_t>& src, uint32_t sw, uint32_t sh,
                            uint32_t dw, uint32_t dh) {
    std::vector<uint32_t> dst(static_cast<size_t>(dw) * dh);
    for (uint32_t y = 0; y < dh; ++y) {
        for (uint32_t x = 0; x < dw; ++x) {
            // Where an edge is already 1, both indices clamp to 0 and the same texel is counted
            // twice, so the division by 4 still gives a true average.
            const uint32_t x0 = std::min(x * 2, sw - 1), x1 = std::min(x * 2 + 1, sw - 1);
            const uint32_t y0 = std::min(y * 2, sh - 1), y1 = std::min(y * 2 + 1, sh - 1);
            const uint32_t p[4] = {src[static_cast<size_t>(y0) * sw + x0],
                                   src[static_cast<size_t>(y0) * sw + x1],
                                   src[static_cast<size_t>(y1) * sw + x0],
                                   src[static_cast<size_t>(y1) * sw + x1]};
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t sum = channel(p[0], shift) + channel(p[1], shift) +
                                     channel(p[2], shift) + channel(p[3], shift);
                // The added 2 rounds to nearest: a sum of 7 gives 2, where plain division would
                // give 1. Four bytes of 255 give 1022 / 4 = 255, so no channel overflows into its
                // neighbour.
                out |= ((sum + 2) / 4) << shift;
            }
            dst[static_cast<size_t>(y) * dw + x] = out;
        }
    }
    return dst;
}

// Returns whether a texel matched, which usableAsStored needs to decide if the stored levels must
// be rebuilt. The match is exact on all 32 bits, so a near colour or a different alpha is left
// alone.
bool applyKey(std::vector<uint32_t>& words, uint32_t colorKey) {
    bool any = false;
    if (colorKey == 0) {
        return any;
    }
    for (uint32_t& w : words) {
        if (w == colorKey) {
            w = 0;
            any = true;
        }
    }
    return any;
}

// The texture format that receives an image that is not uploaded as stored.
Format resampledFormat(const DecodedImage& image, uint32_t colorKey) {
    if (image.format == Format::V8U8) {
        return Format::V8U8;
    }
    // Keyed texels need an alpha channel to be transparent, so an opaque image keeps X8R8G8B8 only
    // while keying is off. Compressed images fall through to A8R8G8B8, because their texels have
    // been expanded to words by then.
    if (image.format == Format::X8R8G8B8 && colorKey == 0) {
        return Format::X8R8G8B8;
    }
    return Format::A8R8G8B8;
}

// Whether the file's own levels can go to the texture unchanged.
bool usableAsStored(const DecodedImage& image, uint32_t width, uint32_t height, uint32_t levels,
                    uint32_t colorKey) {
    // A file with more levels than asked for still qualifies, and the extra ones are ignored; with
    // fewer, the whole chain is rebuilt from level 0. A 300 × 200 file at the default size becomes
    // 512 × 256 and so fails here.
    if (width != image.info.width || height != image.info.height || image.levelsPerFace < levels) {
        return false;
    }
    if (colorKey == 0 || image.format == Format::V8U8) {
        return true;
    }
    // With a key set, the levels to be used are expanded and searched on throwaway copies. One
    // match in any of them sends the image down the resampling path; with no match, compressed
    // data can stay compressed.
    for (uint32_t f = 0; f < image.faces; ++f) {
        for (uint32_t l = 0; l < levels; ++l) {
            std::vector<uint32_t> words =
                levelWords(image.format, image.levels[f * image.levelsPerFace + l]);
            if (applyKey(words, colorKey)) {
                return false;
            }
        }
    }
    return true;
}

// Copies one level row by row, because the locked pitch may differ from the source pitch. If the
// lock fails there is nothing to unlock; after a copy, the result of the unlock is the result of
// the level.
template <class Lock, class Unlock>
HRESULT writeLevel(Lock lock, Unlock unlock, Format format, uint32_t width, uint32_t height,
                   const uint8_t* rows, uint32_t srcPitch) {
    LockedRect rect;
    if (const HRESULT hr = lock(rect); FAILED(hr)) {
        return hr;
    }
    const uint32_t rowBytes = std::min(rowPitch(format, width), srcPitch);
    // For compressed formats a row here is a row of blocks, so the count is smaller than the
    // height in texels.
    const uint32_t rowCount = pitchRows(format, height);
    auto* dst = static_cast<uint8_t*>(rect.bits);
    for (uint32_t y = 0; y < rowCount; ++y) {
        std::memcpy(dst + static_cast<size_t>(y) * rect.pitch,
                    rows + static_cast<size_t>(y) * srcPitch, rowBytes);
    }
    return unlock();
}

// Fills every level of every face through `lockLevel(face, level, rect)` and
// `unlockLevel(face, level)`.
template <class LockLevel, class UnlockLevel>
HRESULT fillLevels(const DecodedImage& image, Format format, bool asStored, uint32_t width,
                   uint32_t height, uint32_t levels, const TextureRequest& request,
                   LockLevel lockLevel, UnlockLevel unlockLevel) {
    std::vector<uint8_t> bytes;
    for (uint32_t f = 0; f < image.faces; ++f) {
        // Holds the level written last for this face, from which the next one is made, so levels
        // must be visited from 0 downwards. It starts anew for each face.
        std::vector<uint32_t> words;
        for (uint32_t l = 0; l < levels; ++l) {
            const uint32_t w = std::max(width >> l, 1u);
            const uint32_t h = std::max(height >> l, 1u);
            auto lock = [&](LockedRect& rect) { return lockLevel(f, l, rect); };
            auto unlock = [&] { return unlockLevel(f, l); };
            HRESULT hr = S_OK;
            if (asStored) {
                // Levels are stored face by face, so the stride is the file's own level count and
                // not the number requested. With 9 stored levels, face 2 level 1 is at index 19.
                const ImageLevel& level = image.levels[f * image.levelsPerFace + l];
                hr = writeLevel(lock, unlock, format, w, h, level.bytes.data(),
                                rowPitch(format, w));
            } else {
                if (l == 0) {
                    const ImageLevel& top = image.levels[f * image.levelsPerFace];
                    words = resample(levelWords(image.format, top), top.width, top.height, w, h,
                                     request.filter);
                    if (image.format != Format::V8U8) {
                        // Keying comes after the resize and before the chain is built, so the
                        // lower levels average the keyed texels in as transparent black. V8U8 is
                        // left out, since its words hold biased vectors and not colours.
                        applyKey(words, request.colorKey);
                    }
                } else {
                    // The words still hold level l - 1, so the source size passed is that of the
                    // level above: for a width of 8, level 1 reads 8 and writes 4.
                    words = halve(words, std::max(width >> (l - 1), 1u),
                                  std::max(height >> (l - 1), 1u), w, h);
                }
                if (format == Format::V8U8) {
                    bytes.resize(words.size() * 2);
                    for (size_t i = 0; i < words.size(); ++i) {
                        // Undoes the bias put on by levelWords, giving signed bytes again; the
                        // casts drop the other bits of the word.
                        bytes[i * 2] = static_cast<uint8_t>(words[i] ^ 0x80u);
                        bytes[i * 2 + 1] = static_cast<uint8_t>((words[i] >> 8) ^ 0x80u);
                    }
                    hr = writeLevel(lock, unlock, format, w, h, bytes.data(), w * 2);
                } else {
                    hr = writeLevel(lock, unlock, format, w, h,
                                    reinterpret_cast<const uint8_t*>(words.data()), w * 4);
                }
            }
            if (FAILED(hr)) {
                // Stops at the first failure with the texture partly filled; both callers then
                // release it.
                return hr;
            }
        }
    }
    return S_OK;
}

// Both 0 and kSizeDefault ask for a full chain, and larger counts are cut to it: 12 levels for 256
// × 256 become 9.
uint32_t requestedLevels(uint32_t mipLevels, uint32_t width, uint32_t height) {
    const uint32_t full = chainLength(width, height);
    return mipLevels == 0 || mipLevels == kSizeDefault ? full : std::min(mipLevels, full);
}

// An edge given explicitly is used as it stands; rounding to a power of two applies only to an
// edge taken from the file.
uint32_t requestedEdge(uint32_t asked, uint32_t fileEdge) {
    return asked == 0 || asked == kSizeDefault ? roundUpPow2(fileEdge) : asked;
}

}  // namespace

namespace {

// S_OK when a texture of the request for the file fits the decoded image
// budget; the header's own failure, or kImageBudgetExceeded.
HRESULT checkImageBudget(const uint8_t* data, size_t size, const TextureRequest& request, uint32_t faces) {
    ImageInfo info;
    if (const HRESULT hr = getImageInfoFromMemory(data, size, info); FAILED(hr)) {
        return hr;
    }
    const uint32_t width = requestedEdge(request.width, info.width);
    // A cube has a single edge length, so the requested height plays no part, just as in
    // createCubeTextureFromMemory.
    const uint32_t height = faces == 6 ? width : requestedEdge(request.height, info.height);
    const uint64_t bytes = textureBytes(info, width, height, requestedLevels(request.mipLevels, width, height), faces);
    // A texture that fills the budget exactly is accepted. Nothing is charged here; that happens
    // after the levels are written.
    return imageBytes.load() + bytes <= imageBudget.load() ? S_OK : kImageBudgetExceeded;
}

}  // namespace

uint64_t decodedImageBudget() { return imageBudget.load(); }
// A lower budget affects later checks only; textures already charged keep their bytes.
void setDecodedImageBudget(uint64_t bytes) { imageBudget.store(bytes); }
uint64_t decodedImageBytes() { return imageBytes.load(); }
void chargeImageBytes(uint64_t bytes) { imageBytes.fetch_add(bytes); }
// The amount must match what was charged before, as giving back more would wrap the unsigned
// total.
void giveBackImageBytes(uint64_t bytes) { imageBytes.fetch_sub(bytes); }

HRESULT createTextureFromMemory(Device& device, const uint8_t* data, size_t size,
                                const TextureRequest& request, Texture** out) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *out = nullptr;
    // Comes before decodeImage, so a file that is too large for the budget costs no more than a
    // header read.
    if (const HRESULT hr = checkImageBudget(data, size, request, 1); FAILED(hr)) {
        return hr;
    }
    DecodedImage image;
    if (const HRESULT hr = decodeImage(data, size, image); FAILED(hr)) {
        return hr;
    }
    if (image.faces != 1) {
        image.faces = 1;  // a cube file used as a 2-D image shows its first face
    }
    const uint32_t width = requestedEdge(request.width, image.info.width);
    const uint32_t height = requestedEdge(request.height, image.info.height);
    const uint32_t levels = requestedLevels(request.mipLevels, width, height);
    const bool asStored = usableAsStored(image, width, height, levels, request.colorKey);
    // The format depends on the path: stored levels need the file's storage format, while rebuilt
    // ones exist as words and need a format those can be written to.
    const Format format = asStored ? image.format : resampledFormat(image, request.colorKey);
    Texture* texture = nullptr;
    if (const HRESULT hr =
            device.createTexture(width, height, levels, 0, format, request.pool, &texture);
        FAILED(hr)) {
        return hr;
    }
    const HRESULT hr = fillLevels(
        image, format, asStored, width, height, levels, request,
        [&](uint32_t, uint32_t l, LockedRect& rect) { return texture->lockRect(l, rect, 0); },
        [&](uint32_t, uint32_t l) { return texture->unlockRect(l); });
    if (FAILED(hr)) {
        // The texture is not yet handed out, so the reference from createTexture must be dropped
        // here or it would leak; the caller's pointer stays null.
        texture->release();
        return hr;
    }
    // Runs after the last step that can fail, so a texture abandoned above is not charged.
    texture->chargeImageBudget();
    *out = texture;
    return S_OK;
}

HRESULT createCubeTextureFromMemory(Device& device, const uint8_t* data, size_t size,
                                    const TextureRequest& request, CubeTexture** out) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *out = nullptr;
    if (const HRESULT hr = checkImageBudget(data, size, request, 6); FAILED(hr)) {
        return hr;
    }
    DecodedImage image;
    if (const HRESULT hr = decodeImage(data, size, image); FAILED(hr)) {
        return hr;
    }
    // The budget check assumed six faces without looking at the file, so this is where a 2-D file
    // is turned away, before fillLevels could leave five faces unwritten.
    if (image.faces != 6) {
        return kInvalidData;
    }
    // Width alone sets the edge of all six faces. It is also passed as the height below, so the
    // stored levels are used only if both file dimensions equal it.
    const uint32_t edge = requestedEdge(request.width, image.info.width);
    const uint32_t levels = requestedLevels(request.mipLevels, edge, edge);
    const bool asStored = usableAsStored(image, edge, edge, levels, request.colorKey);
    const Format format = asStored ? image.format : resampledFormat(image, request.colorKey);
    CubeTexture* cube = nullptr;
    if (const HRESULT hr = device.createCubeTexture(edge, levels, 0, format, request.pool, &cube);
        FAILED(hr)) {
        return hr;
    }
    const HRESULT hr = fillLevels(
        image, format, asStored, edge, edge, levels, request,
        [&](uint32_t f, uint32_t l, LockedRect& rect) { return cube->lockRect(f, l, rect, 0); },
        [&](uint32_t f, uint32_t l) { return cube->unlockRect(f, l); });
    if (FAILED(hr)) {
        cube->release();
        return hr;
    }
    cube->chargeImageBudget();
    *out = cube;
    return S_OK;
}

// Shares the resize and keying steps with fillLevels but takes width and height literally, so
// kSizeDefault has no special meaning here. An image without levels gives an empty result, and
// V8U8 comes back as biased words.
std::vector<uint32_t> imageToArgb(const DecodedImage& image, uint32_t width, uint32_t height,
                                  uint32_t filter, uint32_t colorKey) {
    if (image.levels.empty()) {
        return {};
    }
    const ImageLevel& top = image.levels.front();
    std::vector<uint32_t> words =
        resample(levelWords(image.format, top), top.width, top.height, width, height, filter);
    if (image.format != Format::V8U8) {
        applyKey(words, colorKey);
    }
    return words;
}

}  // namespace platform::gfx

#pragma once
// What the image and text commands (cmd_image.cpp, cmd_text.cpp) drive in the
// sprite and render subsystems, which sit above the runtime in the link graph.
//
// The sprite module implements ImageCommandTarget and the game installs it at
// start-up (setImageCommandTarget); while none is installed the commands that
// create images, texts, particles or render-target colours do nothing, as a
// game without sprite batches would. What the commands change on an image an
// object already shows goes through the object's ObjectImage slots.
//
// Units: sizes handed to the creating operations are back-buffer pixels
// (the commands convert from the 1024 × 576 virtual screen); texture
// rectangles are texel positions in the image file.
//
// Thread rule: main thread only, like the commands.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Src/core/name_id.h"

class BulletObject;
class LaserSprite;
class ObjectImage;

// The text of a text image (its texture), as the text commands see it.
// Lengths count as the text layout does: a character that a one-byte
// Japanese encoding writes in one byte counts 1, any other 2.
class TextImage {
public:
    virtual ~TextImage() = default;
    // Font size in points and style (weight in hundreds, tens digit 1 italic).
    virtual void setFont(int32_t size, int32_t style) = 0;
    // 0x00RRGGBB.
    virtual void setTextColor(uint32_t rgb) = 0;
    // A new text: the typewriter starts over, the image is laid out anew and
    // cleared. Returns the width of the widest line in pixels.
    virtual int32_t setText(std::string_view text) = 0;
    // Appends and lays out the addition; the typewriter goes on. Returns the
    // widest line.
    virtual int32_t addText(std::string_view text) = 0;
    // Frames per character; 0 draws everything at the next refresh.
    virtual void setInterval(int32_t frames) = 0;
    // Length not yet revealed by the typewriter.
    virtual int32_t remaining() const = 0;
    virtual int32_t fontSize() const = 0;
    // The rest is drawn at the next refresh.
    virtual void showAll() = 0;
    virtual void clearSurface() = 0;
    // Copies the pixels of the named image into the existing texture.
    virtual void loadSurface(const std::string& name) = 0;
};

// What a blank image made by the image commands shows.
enum class BlankImage : uint8_t { Text, Copy, Surface };

class ImageCommandTarget {
public:
    virtual ~ImageCommandTarget() = default;

    // A sprite of the image's batch (made, with its texture, when missing).
    virtual ObjectImage* createSprite(float width, float height, float sx, float sy, float ex,
                                      float ey, NameId image) = 0;
    // A circle of radius sqrt(w² + h²) in `segments` triangles.
    virtual ObjectImage* createCircle(float width, float height, float sx, float sy, float ex,
                                      float ey, NameId image, int32_t segments) = 0;
    // A ring of `segments` quads between the two radii.
    virtual ObjectImage* createRing(float outer, float inner, float sx, float sy, float ex,
                                    float ey, NameId image, int32_t segments) = 0;
    // A laser sprite of the texture's layer; the texture rectangle as
    // position and extent.
    virtual LaserSprite* createLaserSprite(const std::string& image, float x, float y,
                                           float headWidth, float width, float left, float top,
                                           float texWidth, float texHeight, int32_t trailDelay,
                                           int32_t segments) = 0;
    // A default sprite of the batch named `name` (made empty, without a
    // texture, when no batch bears the name).
    virtual ObjectImage* createBatchSprite(NameId name) = 0;
    // A blank texture of textureWidth × textureHeight texels in a batch of
    // its own, shown by a sprite of width × height at layer 91. Text and Copy
    // get the default font; Copy mirrors the text of `copySource` (a main
    // image); `pauseText` refreshes the text while the game is paused.
    virtual ObjectImage* createBlankImage(BlankImage kind, float width, float height,
                                          int32_t textureWidth, int32_t textureHeight,
                                          ObjectImage* copySource, bool pauseText) = 0;
    // The text of a main image; null when the image has no texture.
    virtual TextImage* textOf(ObjectImage& image) = 0;
    // Loads the texture into the texture cache; false when it cannot be read.
    virtual bool preloadTexture(const std::string& name) = 0;

    // Sprite particles: the group's set-up, and one emission.
    virtual void setupParticles(int32_t group, int32_t velocityMode, int32_t capacity,
                                int32_t layer, float width, float height, NameId image) = 0;
    virtual void emitParticle(int32_t group, float x, float y, float a, float b,
                              int32_t life) = 0;

    // The preview colour and blend kind of render target `target` (nothing
    // when it has no preview sprite). Channels already 0..255.
    virtual void setRenderTargetColor(int32_t target, int32_t a, int32_t r, int32_t g, int32_t b,
                                      uint8_t blendKind) = 0;
};

// The installed target; null while there is none.
ImageCommandTarget* imageCommandTarget();
void setImageCommandTarget(ImageCommandTarget* target);

// The sprite layer of a requested draw level: the sprite batches hold
// layers 0..99, so a level below is drawn at 0 and one above at 99, the
// latter with one log line naming `caller`.
int32_t spriteLayerOf(int32_t level, std::string_view caller);

// A blank image of width × height pixels (text, copy of `copySource`,
// surface) on its power-of-two texture (16 … 2048, surfaces 64 … 2048) as
// the object's main image in colour `argb`: the object's limits follow the
// image, and the object is shown. The image, or null without a target.
ObjectImage* showBlankImage(BulletObject& object, BlankImage kind, float width, float height,
                            ObjectImage* copySource, const std::array<int32_t, 4>& argb);

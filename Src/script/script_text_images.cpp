// Script functions of text images, surfaces and the back log.

#include <array>
#include <string>

#include "Src/core/back_log.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/image_commands.h"
#include "Src/script/script_functions.h"
#include "Src/script/script_object_functions.h"
#include "Src/script/script_text_functions.h"

namespace script::text {

namespace {

constexpr int32_t kCopyFontSize = 24;  // a copy of an image that shows no text
// Alpha comes first, so both colours are fully opaque; only the last three channels differ.
constexpr std::array<int32_t, 4> kWhite{255, 255, 255, 255};
constexpr std::array<int32_t, 4> kBlack{255, 0, 0, 0};

// The text of the object's main image; null without one.
TextImage* textOf(const BulletObject* object) {
    ImageCommandTarget* target = imageCommandTarget();
    // A missing object, command target or sprite all end in null here, so callers test only the
    // returned text.
    if (object == nullptr || target == nullptr || object->sprite_ == nullptr) {
        return nullptr;
    }
    return target->textOf(*object->sprite_);
}

const BulletObject* liveParent() {
    const BulletObject* object = currentObject();
    const BulletObject* parent = object != nullptr ? object->coldView().parent_ : nullptr;
    // A vanished parent counts as none, which makes the parent forms do nothing or answer 0.
    return parent != nullptr && parent->isVanished() == 0 ? parent : nullptr;
}

int32_t remainingOf(const BulletObject* object) {
    const TextImage* text = textOf(object);
    // 0 stands both for a text with nothing left and for no text at all; a script cannot tell them
    // apart.
    return text != nullptr ? text->remaining() : 0;
}

// The new image's text, when the object got the image.
TextImage* blankImage(BlankImage kind, int32_t width, int32_t height, ObjectImage* copySource,
                      const std::array<int32_t, 4>& argb) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return nullptr;
    }
    ObjectImage* image = showBlankImage(*object, kind, static_cast<float>(width),
                                        static_cast<float>(height), copySource, argb);
    // The caller gets null when there is no current object or showBlankImage gave no image, so
    // font settings are applied to a new text only.
    return image != nullptr ? imageCommandTarget()->textOf(*image) : nullptr;
}

}  // namespace

void createImgString(int32_t width, int32_t height, int32_t size, int32_t style,
                     int32_t interval) {
    if (TextImage* text = blankImage(BlankImage::Text, width, height, nullptr, kWhite)) {
        text->setFont(size, style);
        text->setInterval(interval);
    }
}

void createDupImg(int32_t width, int32_t height) {
    // Without a live parent there is nothing to copy, so no image is made and the current object
    // keeps what it has.
    const BulletObject* parent = liveParent();
    if (parent == nullptr) {
        return;
    }
    const TextImage* source = textOf(parent);
    if (TextImage* text = blankImage(BlankImage::Copy, width, height, parent->sprite_, kBlack)) {
        // A parent text of size 32 gives the copy size 32; a parent without text gives 24. The
        // style is 0 in both cases, whatever the parent's was.
        text->setFont(source != nullptr ? source->fontSize() : kCopyFontSize, 0);
    }
}

void createSurface(int32_t width, int32_t height) {
    blankImage(BlankImage::Surface, width, height, nullptr, kWhite);
}

// r × 65536 + g × 256 + b as a 32-bit sum: channels are not masked.
void setFontColor(int32_t /*alpha*/, int32_t red, int32_t green, int32_t blue) {
    if (TextImage* text = textOf(currentObject())) {
        // For example 255, 128, 0 gives 16711680 + 32768 + 0 = 16744448. A channel above 255
        // carries into the next one: green 256 adds 65536, the same as red 1. The casts come
        // before the multiplication so that a negative channel wraps instead of overflowing a
        // signed integer.
        text->setTextColor(static_cast<uint32_t>(red) * 65536u +
                           static_cast<uint32_t>(green) * 256u + static_cast<uint32_t>(blue));
    }
}

void setFontSize(int32_t size) {
    if (TextImage* text = textOf(currentObject())) {
        // Style 0 is passed here, not the style that createImgString was given.
        text->setFont(size, 0);
    }
}

int32_t setDrawString(ScriptValue value) {
    TextImage* text = textOf(currentObject());
    return text != nullptr ? text->setText(value.text()) : 0;
}

int32_t addDrawString(ScriptValue value) {
    TextImage* text = textOf(currentObject());
    return text != nullptr ? text->addText(value.text()) : 0;
}

int32_t getImgStringLeftSize() { return remainingOf(currentObject()); }

int32_t getImgStringLeftSizeParent() { return remainingOf(liveParent()); }

int32_t getImgStringLeftSizeObject(ScriptValue object) {
    return remainingOf(liveObjectOf(object));
}

int32_t fullDrawImgStringObject(ScriptValue object) {
    if (TextImage* text = textOf(liveObjectOf(object))) {
        text->showAll();
    }
    // The answer is 0 whether or not a text was found.
    return 0;
}

void loadSurface(ScriptValue name) {
    if (TextImage* text = textOf(currentObject())) {
        text->loadSurface(std::string(name.text()));
    }
}

void clearSurface() {
    if (TextImage* text = textOf(currentObject())) {
        text->clearSurface();
    }
}

void clearBackLog() { getBackLog().clear(); }

int32_t getBackLogLineNum() { return static_cast<int32_t>(getBackLog().size()); }

ScriptResult getBackLogTextAt(int32_t index) {
    const std::vector<std::string>& log = getBackLog();
    // With three lines, 2 is the last index; 3 or -1 gives an empty text instead of an error.
    if (index < 0 || static_cast<size_t>(index) >= log.size()) {
        return ScriptResult::text(std::string());
    }
    return ScriptResult::text(log[static_cast<size_t>(index)]);
}

// The leading :: is needed: inside this namespace the plain name finds this one-argument function,
// which hides the global one.
void addBackLogText(ScriptValue text) { ::addBackLogText(getBackLog(), text.text(), kBackLogLineCap); }

}  // namespace script::text

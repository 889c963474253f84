// Image commands: the pictures an object shows (sprites, circles, rings,
// laser sprites, batch sprites, blank text and copy images, surfaces), what
// changes them (colour, alpha, texture rectangle, size, blend kind, draw
// level, image direction and turning), preloads, sprite particles and the
// colour of a render target's preview.
//
// Documents measure in the 1024 × 576 virtual screen; sizes handed to the
// sprite batches are converted to back-buffer pixels with the object host's
// screen scale. Texture rectangles are texel positions and stay as written.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "Src/objects/laser_object.h"
#include "Src/objects/laser_sprite.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/image_commands.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

namespace {

// Null means headless. The commands below fetch this pointer before they create anything: most of
// them then do nothing, while the sprite, circle and ring commands still give the object its
// limits. It is a bare pointer, so installing another target or null does not delete the one
// before.
ImageCommandTarget* installedImageTarget = nullptr;

}  // namespace

ImageCommandTarget* imageCommandTarget() { return installedImageTarget; }
void setImageCommandTarget(ImageCommandTarget* target) { installedImageTarget = target; }

// Keeps a level within 0 to 99. A level of 120 is drawn at 99 and reported in the debug log under
// the caller's name, while -3 becomes 0 without a message.
int32_t spriteLayerOf(int32_t level, std::string_view caller) {
    constexpr int32_t kTopLayer = 99;
    if (level > kTopLayer) {
        writeDebugLine(std::string(caller) + ": level " + std::to_string(level) + " drawn at " +
                       std::to_string(kTopLayer));
        return kTopLayer;
    }
    return std::max(level, 0);
}

namespace bml_commands {

namespace {

// Lies just above the corner bits, so both can be given in one flag: 17 means the second image and
// its corner bit 1.
constexpr int32_t kSecondImage = 16;
constexpr int32_t kCornerBits = 15;
// Compared with the object's kind in showBlankImage, which passes the result on to the target as a
// yes or no.
constexpr uint8_t kPauseObjectKind = 18;

// The rectangle, size and colour of the creating commands: the reader's
// precomputed block when it made one, else the parameters.
struct ImageParams {
    float left, right, top, bottom, width, height;
    int32_t alpha, red, green, blue;
};

// Both sources must yield the same order, because the result is built by index. Note that right
// comes before top, and that alpha is slot 6. Changing the order of the names without changing the
// preset block would mix up the values of one of the two paths.
ImageParams readImageParams(const BulletML_Node& node) {
    double v[10];
    if (node.presets_) {
        node.getPresetValues(v);
    } else {
        const A names[10] = {A::left,  A::right, A::top, A::bottom, A::width,
                             A::height, A::alpha, A::red, A::green,  A::blue};
        for (int i = 0; i < 10; ++i) {
            v[i] = attr(node, names[i]);
        }
    }
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
            static_cast<float>(v[3]), static_cast<float>(v[4]), static_cast<float>(v[5]),
            truncateToInt32(v[6]),    truncateToInt32(v[7]),    truncateToInt32(v[8]),
            truncateToInt32(v[9])};
}

// Alpha, red, green, blue of `setcolor` and `changecolor` (the first four
// preset slots when the reader made them).
struct Colour {
    int32_t a, r, g, b;
};

// A colour command's preset block starts with alpha in slot 0, unlike the creating commands'
// block, where alpha is slot 6. The two readers therefore cannot stand in for each other, although
// both use a buffer of ten values.
Colour readColour(const BulletML_Node& node) {
    if (node.presets_) {
        double v[10];
        node.getPresetValues(v);
        return {truncateToInt32(v[0]), truncateToInt32(v[1]), truncateToInt32(v[2]),
                truncateToInt32(v[3])};
    }
    return {attrInt(node, A::alpha), attrInt(node, A::red), attrInt(node, A::green),
            attrInt(node, A::blue)};
}

// With a screen scale of 1.25, a document width of 64 becomes 80 back-buffer pixels.
// cmd_setimgsize divides by the same scale to go the other way.
float toBackWidth(float width) { return width * objectHost().screenScaleX; }
float toBackHeight(float height) { return height * objectHost().screenScaleY; }

// The object's image turns with it (image direction or collision shape
// `sync`/`syncedge`): its limits use the larger side on both axes.
bool turnsWithDirection(const BulletObject& object) {
    const auto turning = [](int32_t id) {
        return id == idOf(K::sync) || id == idOf(K::syncedge);
    };
    return turning(object.coldView().imgDirMode_) || turning(object.collisionShapeId_);
}

}  // namespace

// Any keyword without a case, including a missing type, gives kind 1. Without withAdd23, add2 and
// add3 also fall back to 1 instead of 5 and 6; cmd_setrendertargetcolor asks for that.
uint8_t blendKindOf(int32_t keyword, bool withAdd23) {
    switch (static_cast<K>(keyword)) {
        case K::add:
            return 4;
        case K::maskadd:
            return 2;
        case K::noalpha:
            return 3;
        case K::add2:
            return withAdd23 ? 5 : 1;
        case K::add3:
            return withAdd23 ? 6 : 1;
        case K::sub:
            return 9;
        case K::normalx:
            return 7;
        default:
            return 1;
    }
}

// Doubles from first until the side covers the size: with first 16, a size of 100 tries 16, 32 and
// 64 and returns 128, and with first 64, a size of 10 returns 64. Whatever exceeds 1024 gets 2048,
// even a size of 3000. The value of first must be positive, since doubling 0 would never end the
// loop.
int32_t textureSide(float size, int32_t first) {
    for (int32_t side = first; side <= 1024; side *= 2) {
        if (static_cast<float>(side) >= size) {
            return side;
        }
    }
    return 2048;
}

// Derives the range of the object's position from its movable area, the size passed in and the
// limit rule. For an area from 0 to 1024 and a width of 64, rule 1 gives x from 0 to 960, rule 0
// gives -64 to 1024, and the default gives -64 to 1088. The limits are stored as numbers, so they
// have to be worked out again when the size or the rule changes.
void applyImageLimits(BulletObject& object, float w, float h, LimitSource source) {
    // The area is stored as left, right, top, bottom, not in the usual rectangle order.
    const auto left = static_cast<float>(object.movableArea_[0]);
    const auto right = static_cast<float>(object.movableArea_[1]);
    const auto top = static_cast<float>(object.movableArea_[2]);
    const auto bottom = static_cast<float>(object.movableArea_[3]);
    int rule = object.limitMode_;
    // For a blank image the reflect bits are not consulted: rule 3 becomes 2, which has no case of
    // its own and takes the default branch.
    if (rule == 3 && source == LimitSource::Blank) {
        rule = 2;
    }
    switch (rule) {
        case 1:
            object.maxX_ = right - w;
            object.maxY_ = bottom - h;
            object.minX_ = left;
            object.minY_ = top;
            // Sets the clamp for both ends of both axes. The other rules leave these properties as
            // they are, so changing the rule later does not undo the clamp here.
            for (int axis = 0; axis < 2; ++axis) {
                for (int maxOrMin = 0; maxOrMin < 2; ++maxOrMin) {
                    GameObject::setPositionProperty(maxOrMin, &object, axis, kEdgeClamp);
                }
            }
            break;
        case 0:
        case 4:
            object.maxX_ = right;
            object.maxY_ = bottom;
            object.minX_ = left - w;
            // Rule 4 keeps a fixed 600 above the area for all but `img`.
            object.minY_ = rule == 4 && source != LimitSource::Img ? top - 600.0f : top - h;
            break;
        case 3: {
            // One bit for each side: 1 left, 2 right, 4 top, 8 bottom. A set bit keeps the whole
            // image inside on that side, as rule 1 does; a clear bit lets it leave by its own
            // size, as rule 0 does. With a value of 3, x stays between left and right - w, while y
            // runs from top - h to bottom.
            const int32_t reflect = object.motionView().fireState_;
            object.maxX_ = (reflect & 2) != 0 ? right - w : right;
            object.maxY_ = (reflect & 8) != 0 ? bottom - h : bottom;
            object.minX_ = (reflect & 1) != 0 ? left : left - w;
            object.minY_ = (reflect & 4) != 0 ? top : top - h;
            break;
        }
        default:
            object.maxX_ = right + w;
            object.maxY_ = bottom + h;
            object.minX_ = left - w;
            object.minY_ = top - h;
            break;
    }
    object.markGeneral();
}

// An image of 32 by 96 on a turning object is treated as 96 by 96, so the limits hold for any
// angle that swaps its sides. Other objects keep the two sizes apart.
void applyTurningImageLimits(BulletObject& object, float w, float h, LimitSource source) {
    if (turnsWithDirection(object)) {
        w = h = std::max(w, h);
    }
    applyImageLimits(object, w, h, source);
}

// --- images that an object shows ---------------------------------------------------------

int cmd_img(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    // A missing target does not end the command yet, because the headless branch still needs the
    // parameters.
    ImageCommandTarget* target = imageCommandTarget();
    const ImageParams p = readImageParams(node);
    if (target == nullptr) {
        // Headless (the stage runner, the tests): nothing is drawn, but the
        // object takes the image's size and the limits it gives, as the game
        // does when it attaches the image, so an object leaves the area (an
        // enemy made just above the screen, say) exactly when it would there.
        if ((attrInt(node, A::flag) & kSecondImage) == 0) {
            object->takeImageSize(p.width, p.height);
            applyTurningImageLimits(*object, p.width, p.height, LimitSource::Img);
        }
        return 0;
    }
    // The size is converted for the batch here, while the limits further down take the document's
    // own width and height.
    ObjectImage* sprite = target->createSprite(toBackWidth(p.width), toBackHeight(p.height),
                                               p.left, p.top, p.right, p.bottom, node.file_);
    // Without a sprite the object keeps its old image, visibility and limits.
    if (sprite == nullptr) {
        return 0;
    }
    sprite->setImgState(blendKindOf(typeKeyword(node), true));
    sprite->setColor(p.alpha, p.red, p.green, p.blue);
    // The second image accompanies the main one, so it returns before the limits are touched:
    // these keep following the main image. The headless branch makes the same distinction.
    if ((attrInt(node, A::flag) & kSecondImage) != 0) {
        object->setSprite2(sprite);
        object->setVisible(1);
        return 0;
    }
    object->setSprite(sprite);
    object->setVisible(1);
    applyTurningImageLimits(*object, p.width, p.height, LimitSource::Img);
    return 0;
}

namespace {

// `circleimg` and `ringimg`: the image, its colour, the slot, the limits
// from the raw size (no squaring).
using CreateRound = ObjectImage* (ImageCommandTarget::*)(float, float, float, float, float, float,
                                                          NameId, int32_t);

// The two member pointers are all that differs between circle and ring: one makes the image, the
// other puts it in its slot. The flag is not read, so neither can become a second image, and the
// number attribute goes to the creating call. If creation fails, the object stays unchanged.
int roundImage(BulletML_Node& node, CreateRound create,
               ObjectImage* (GameObject::*attach)(ObjectImage*)) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    ImageCommandTarget* target = imageCommandTarget();
    const ImageParams p = readImageParams(node);
    if (target == nullptr) {
        applyImageLimits(*object, p.width, p.height, LimitSource::Other);  // headless, as in cmd_img
        return 0;
    }
    ObjectImage* image = (target->*create)(toBackWidth(p.width), toBackHeight(p.height), p.left,
                                           p.top, p.right, p.bottom, node.file_,
                                           attrInt(node, A::num));
    if (image == nullptr) {
        return 0;
    }
    image->setImgState(blendKindOf(typeKeyword(node), true));
    image->setColor(p.alpha, p.red, p.green, p.blue);
    (object->*attach)(image);
    applyImageLimits(*object, p.width, p.height, LimitSource::Other);
    object->setVisible(1);
    return 0;
}

}  // namespace

int cmd_circleimg(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return roundImage(node, &ImageCommandTarget::createCircle, &GameObject::setCircleSprite);
}

int cmd_ringimg(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return roundImage(node, &ImageCommandTarget::createRing, &GameObject::setRingSprite);
}

// Laser objects only: the beam follows the laser's head and trail.
int cmd_laserimg(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    ImageCommandTarget* target = imageCommandTarget();
    // The class test has to come before the cast below, and the null test before the class test.
    // Without a target this command returns without setting limits, unlike cmd_img.
    if (object == nullptr || target == nullptr || object->objectClass_ != ObjectClass::Laser) {
        return 0;
    }
    auto& laser = static_cast<LaserObject&>(*object);
    const ImageParams p = readImageParams(node);
    // The texture is given as a corner and an extent, not as two corners: left 32 and right 96 are
    // passed as 32 and 64. The trail delay and segment count come from the laser itself, where
    // createLaserCommon stored them before it attached the laser's program.
    LaserSprite* sprite = target->createLaserSprite(
        node.file_.text(), laser.cx(), laser.cy(), toBackWidth(p.width), toBackHeight(p.width),
        p.left, p.top, p.right - p.left, p.bottom - p.top, laser.trailDelay_, laser.segmentCount_);
    if (sprite == nullptr) {
        return 0;
    }
    sprite->imgState_ = blendKindOf(typeKeyword(node), true);
    sprite->setColor(p.alpha, p.red, p.green, p.blue);
    // The beam it replaces would stay in its layer with nothing to move it.
    if (laser.laserSprite_ != nullptr) {
        // Marks the old beam before the pointer is overwritten; afterwards the laser could no
        // longer reach it.
        laser.laserSprite_->setVanish(1);
    }
    laser.laserSprite_ = sprite;
    applyTurningImageLimits(laser, p.width, p.height, LimitSource::Other);
    laser.setVisible(1);
    return 0;
}

// Only fills the main slot. Colour, limits and visibility are not set here, so a document has to
// set them with other commands where it needs them.
int cmd_setupmultiimg(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    ImageCommandTarget* target = imageCommandTarget();
    if (object == nullptr || target == nullptr) {
        return 0;
    }
    object->setSprite(target->createBatchSprite(node.word_));
    return 0;
}

// Shared by the copy and surface commands. A copy needs a parent that has not vanished and takes
// that parent's main image as its source; otherwise nothing is shown and the object keeps what it
// had. A surface needs no source.
int blankImage(BulletML_Node& node, BlankImage kind) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    ObjectImage* source = nullptr;
    if (kind == BlankImage::Copy) {
        const BulletObject* parent = object->coldView().parent_;
        if (parent == nullptr || parent->isVanished() != 0) {
            return 0;
        }
        source = parent->sprite_;
    }
    // Converted here because showBlankImage takes its sizes as back-buffer pixels and does not
    // scale them.
    const float w = toBackWidth(static_cast<float>(attr(node, A::width)));
    const float h = toBackHeight(static_cast<float>(attr(node, A::height)));
    // The colours are in the order alpha, red, green, blue: a copy starts opaque blue, a surface
    // opaque white.
    showBlankImage(*object, kind, w, h, source,
                   kind == BlankImage::Copy ? std::array<int32_t, 4>{255, 0, 0, 255}
                                            : std::array<int32_t, 4>{255, 255, 255, 255});
    return 0;
}

int cmd_createdupimg(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return blankImage(node, BlankImage::Copy);
}

int cmd_createsurface(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return blankImage(node, BlankImage::Surface);
}

int cmd_preloadimg(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    ImageCommandTarget* target = imageCommandTarget();
    if (target == nullptr) {
        return 0;
    }
    // Only the keyword bmp selects that extension; any other value or none gives .dds, so a file
    // named title is loaded as title.dds.
    const bool bmp = isKeyword(keywordOf(node, A::file), K::bmp);
    const std::string name = node.file_.text() + (bmp ? ".bmp" : ".dds");
    if (!target->preloadTexture(name)) {
        // A failed preload is logged and the program goes on, since the command returns 0 either
        // way.
        VELLIS_LOG_FAILED_ARGS(E_FAIL, name);
    }
    return 0;
}

// --- changing what an object shows --------------------------------------------------------

namespace {

// The slots a changing command acts on: the second image alone with flag
// bit 16, otherwise the main, circle and ring images.
struct Slots {
    ObjectImage* images[3] = {};
};

// Circles and rings have no second image, so with the bit set the other two entries stay null and
// the caller passes over them.
Slots slotsOf(const BulletObject& object, int32_t flag) {
    if ((flag & kSecondImage) != 0) {
        return {{object.coldView().sprite2_, nullptr, nullptr}};
    }
    return {{object.sprite_, object.coldView().circleSprite_, object.coldView().ringSprite_}};
}

// Runs the change on each image that the flag selects and the object has. An object without images
// is left alone. The change is called before this function returns, so the callers' lambdas may
// capture their local values by reference. The flag is handed on because some changes also look at
// its corner bits.
template <class Change>
int changeSlots(const BulletML_Node& node, Change change) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    const int32_t flag = attrInt(node, A::flag);
    for (ObjectImage* image : slotsOf(*object, flag).images) {
        if (image != nullptr) {
            change(*image, flag);
        }
    }
    return 0;
}

}  // namespace

// Corner bits: sprites colour the masked corners, circles the rim points
// (`num` of them, by the flag's run mode); rings keep their colour.
int cmd_setcolor(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    const Colour c = readColour(node);
    const int32_t count = attrInt(node, A::num);
    return changeSlots(node, [&](ObjectImage& image, int32_t flag) {
        // A flag of 5 colours the corners of bits 1 and 4, 16 the whole second image, and 17 one
        // corner of the second image. The full flag is passed on, not just the masked bits.
        if ((flag & kCornerBits) != 0) {
            image.setCornerColor(c.a, c.r, c.g, c.b, flag, count);
        } else {
            image.setColor(c.a, c.r, c.g, c.b);
        }
    });
}

// Like cmd_setcolor, but spread over a number of frames. The two number attributes matter only for
// a corner change; a change of the whole image uses the colour and the frames alone.
int cmd_changecolor(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    const Colour c = readColour(node);
    double presets[10];
    node.getPresetValues(presets);
    // In the preset block the frame count follows the four colour values that readColour takes.
    const int32_t frames = node.presets_ ? truncateToInt32(presets[4]) : attrInt(node, A::term);
    const int32_t delayStep = attrInt(node, A::num);
    const int32_t spared = attrInt(node, A::num2);
    return changeSlots(node, [&](ObjectImage& image, int32_t flag) {
        if ((flag & kCornerBits) != 0) {
            image.changeCornerColor(c.a, c.r, c.g, c.b, frames, flag, delayStep, spared);
        } else {
            image.changeColor(c.a, c.r, c.g, c.b, frames);
        }
    });
}

// Fades alpha alone over the given frames. The corner bits have no effect here: the lambda ignores
// the flag, which only decides between the second image and the others.
int cmd_changecoloralpha(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    const int32_t alpha = attrInt(node, A::alpha);
    const int32_t frames = attrInt(node, A::term);
    return changeSlots(node,
                       [&](ObjectImage& image, int32_t) { image.changeAlpha(alpha, frames); });
}

// The immediate form of cmd_changecoloralpha, with the same choice of images.
int cmd_setcoloralpha(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    const int32_t alpha = attrInt(node, A::alpha);
    return changeSlots(node, [&](ObjectImage& image, int32_t) { image.setAlpha(alpha); });
}

// The rectangle is passed on as left, top, right, bottom, whereas readImageParams holds it as
// left, right, top, bottom.
int cmd_setimguv(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    const auto left = static_cast<float>(attr(node, A::left));
    const auto top = static_cast<float>(attr(node, A::top));
    const auto right = static_cast<float>(attr(node, A::right));
    const auto bottom = static_cast<float>(attr(node, A::bottom));
    return changeSlots(node,
                       [&](ObjectImage& image, int32_t) { image.setUV(left, top, right, bottom); });
}

// Starts a gradual resize of the images only. The object's limits are not worked out again here,
// as they are in cmd_setimgsize.
int cmd_changeimgsize(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    const auto width = static_cast<float>(attr(node, A::width));
    const auto height = static_cast<float>(attr(node, A::height));
    const int32_t frames = attrInt(node, A::term);
    return changeSlots(
        node, [&](ObjectImage& image, int32_t) { image.changeSize(width, height, frames); });
}

// Acts on the main or the second image, not on circles and rings, which take their blend kind when
// they are created. A missing type sets kind 1.
int cmd_setdrawstate(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    ObjectImage* image = (attrInt(node, A::flag) & kSecondImage) != 0 ? object->coldView().sprite2_
                                                                      : object->sprite_;
    if (image != nullptr) {
        image->setImgState(blendKindOf(typeKeyword(node), true));
    }
    return 0;
}

int cmd_setdrawlevel(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    // Brought into range before either branch, so a level of 150 reaches the object or the second
    // image as 99.
    const int32_t level = spriteLayerOf(attrInt(node, A::num), "setdrawlevel");
    // With the bit set the object's own level is left alone, even when there is no second image to
    // move.
    if ((attrInt(node, A::flag) & kSecondImage) != 0) {
        if (object->coldView().sprite2_ != nullptr) {
            object->coldView().sprite2_->setLayer(level);
        }
        return 0;
    }
    object->setDrawLevel(level);
    return 0;
}

// The main image when flag bit 16 is set, the second image otherwise.
int cmd_setimgsize(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    ObjectImage* sprite = (attrInt(node, A::flag) & kSecondImage) != 0
                              ? object->sprite_
                              : object->coldView().sprite2_;
    ObjectImage* circle = object->coldView().circleSprite_;
    ObjectImage* ring = object->coldView().ringSprite_;
    // Besides ending early, this test ensures that the last branch below, which is reached without
    // a main image and without a circle, has a ring to read.
    if (sprite == nullptr && circle == nullptr && ring == nullptr) {
        return 0;
    }
    const bool relative = isKeyword(typeKeyword(node), K::relative);
    const auto width = static_cast<float>(attr(node, A::width));
    const auto height = static_cast<float>(attr(node, A::height));
    // All images get the same request; whether it is a factor or a size is left to the image
    // through the relative argument.
    for (ObjectImage* image : {sprite, circle, ring}) {
        if (image != nullptr) {
            image->resize(width, height, relative);
        }
    }
    object->syncSizeToSprite();
    // The second image's stored size is kept in document units, so the image's own size is divided
    // by the scale: 80 pixels at a scale of 1.25 give 64.
    if (object->coldView().sprite2_ != nullptr) {
        object->cold().width2_ = object->cold().sprite2_->width() / objectHost().screenScaleX;
        object->cold().height2_ = object->cold().sprite2_->height() / objectHost().screenScaleY;
    }
    float w = width;
    float h = height;
    // The limits follow the first image present, in the order sprite, circle, ring. They are read
    // back after the resize because with a relative request the attributes are not the final size.
    if (sprite != nullptr) {
        w = sprite->width();
        h = sprite->height();
    } else if (circle != nullptr) {
        // A circle is measured by its radius, so one value serves both axes and squaring would
        // change nothing.
        w = h = circle->radius() * GameObject::kCircleInscribedSide;
    } else {
        w = ring->width();
        h = ring->height();
    }
    // Passing Blank means that an object under rule 3 gets the limits of rule 2 after a resize,
    // whatever its reflect bits say.
    applyTurningImageLimits(*object, w, h, LimitSource::Blank);
    return 0;
}

int cmd_imgdirection(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    double value = textValue(node);
    const int32_t keyword = typeKeyword(node);
    // A missing type counts as none, so the mode is set on each run and an earlier one does not
    // linger.
    const int32_t mode = keyword != 0 ? keyword : idOf(K::none);
    // Turning images get half a turn added, so a value of 0 is stored as 180 and 270 as 450, with
    // no wrapping here. The squared limits are applied directly because the new mode is not stored
    // yet and turnsWithDirection would still judge by the old one. Switching to another mode later
    // leaves these limits in place.
    if (isKeyword(mode, K::sync) || isKeyword(mode, K::syncedge)) {
        value += 180.0;
        const float side = std::max(object->width_, object->height_);
        applyImageLimits(*object, side, side, LimitSource::Other);
    }
    object->setImgDirMode(mode);
    object->cold().imgAngle_ = static_cast<float>(value);
    return 0;
}

int cmd_rotateimg(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        const int32_t term = attrInt(node, A::term);
        const auto direction = static_cast<float>(attr(node, A::direction));
        object->rotateImg(term, direction);
    }
    return 0;
}

// --- surfaces -------------------------------------------------------------------------------

TextImage* mainText() {
    // The surface commands work on the object's main image only. Both test the result, so a
    // missing object, target or image makes them do nothing.
    BulletObject* object = currentObject();
    ImageCommandTarget* target = imageCommandTarget();
    if (object == nullptr || target == nullptr || object->sprite_ == nullptr) {
        return nullptr;
    }
    return target->textOf(*object->sprite_);
}

int cmd_clearsurface(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    if (TextImage* text = mainText()) {
        text->clearSurface();
    }
    return 0;
}

int cmd_loadsurface(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (TextImage* text = mainText()) {
        text->loadSurface(node.file_.text());
    }
    return 0;
}

// --- sprite particles and render targets -----------------------------------------------------

int cmd_setupspriteparticle(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    // Needs no current object: the settings go to the target. Width and height are passed as
    // written, without the conversion to back-buffer pixels, and both extra flags are read as
    // integers here but as fractions in cmd_createspriteparticle.
    if (ImageCommandTarget* target = imageCommandTarget()) {
        const int32_t flag = attrInt(node, A::flag);
        const int32_t num = attrInt(node, A::num);
        const int32_t flag2 = attrInt(node, A::flag2);
        const int32_t flag3 = attrInt(node, A::flag3);
        const auto width = static_cast<float>(attr(node, A::width));
        const auto height = static_cast<float>(attr(node, A::height));
        target->setupParticles(flag, num, flag2, flag3, width, height, node.file_);
    }
    return 0;
}

// Background drawing off ("drawbg" 0): nothing is emitted.
int cmd_createspriteparticle(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    ImageCommandTarget* target = imageCommandTarget();
    // The order matters: systemInfo is tested for null before its setting is read.
    if (target == nullptr || systemInfo == nullptr || systemInfo->drawBg_ == 0) {
        return 0;
    }
    const int32_t flag = attrInt(node, A::flag);
    const auto x = static_cast<float>(attr(node, A::cx));
    const auto y = static_cast<float>(attr(node, A::cy));
    const auto flag2 = static_cast<float>(attr(node, A::flag2));
    const auto flag3 = static_cast<float>(attr(node, A::flag3));
    const int32_t term = attrInt(node, A::term);
    target->emitParticle(flag, x, y, flag2, flag3, term);
    return 0;
}

int cmd_setrendertargetcolor(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    ImageCommandTarget* target = imageCommandTarget();
    if (target == nullptr) {
        return 0;
    }
    // Limits each colour channel to 0 to 255, so 300 becomes 255 and -5 becomes 0. The number
    // attribute is passed on without such a limit.
    const auto channel = [&node](A a) { return std::clamp(attrInt(node, a), 0, 255); };
    const int32_t num = attrInt(node, A::num);
    const int32_t alpha = channel(A::alpha);
    const int32_t red = channel(A::red);
    const int32_t green = channel(A::green);
    const int32_t blue = channel(A::blue);
    target->setRenderTargetColor(num, alpha, red, green, blue,
                                 blendKindOf(typeKeyword(node), false));
    return 0;
}

}  // namespace bml_commands

// Width and height are back-buffer pixels already. The object is changed only once the image
// exists: without a target or after a failed creation the function returns null and the old image
// stays.
ObjectImage* showBlankImage(BulletObject& object, BlankImage kind, float width, float height,
                            ObjectImage* copySource, const std::array<int32_t, 4>& argb) {
    using namespace bml_commands;
    ImageCommandTarget* target = imageCommandTarget();
    if (target == nullptr) {
        return nullptr;
    }
    // The smallest texture side differs by kind: a surface 10 pixels wide gets a side of 64, the
    // other kinds get 16.
    const int32_t first = kind == BlankImage::Surface ? 64 : 16;
    ObjectImage* sprite = target->createBlankImage(
        kind, width, height, textureSide(width, first), textureSide(height, first), copySource,
        object.objectKind_ == kPauseObjectKind);
    if (sprite == nullptr) {
        return nullptr;
    }
    sprite->setColor(argb[0], argb[1], argb[2], argb[3]);
    object.setSprite(sprite);
    // Uses the plain limits, so the sides are not squared even for a turning object.
    applyImageLimits(object, width, height, LimitSource::Blank);
    // Besides making the object visible, this takes back an earlier vanish, which cmd_img does not
    // do.
    object.setVanish(0);
    object.setVisible(1);
    return sprite;
}

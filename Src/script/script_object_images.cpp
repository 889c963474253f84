// Script functions: what the current object shows and how it is hit and
// clicked. Its main, second and circle images (files, sizes, texture
// rectangles, colours and their timed changes, blend kinds, draw levels,
// image direction), its collision shapes, its click area and click
// behaviour, its move-to-point target, and its link to a role-playing
// character.
//
// Images are made through the image commands' target (the sprite batches)
// and changed through the object's ObjectImage slots, as the bullet-pattern
// image commands do.

#include <cstdint>
#include <string>

#include "Src/bulletml/evaluation_context.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/objects/collision_shape.h"
#include "Src/progress/magic_manager.h"
#include "Src/progress/rpg_state.h"
#include "Src/runtime/image_commands.h"
#include "Src/script/script_colour.h"
#include "Src/script/script_object_functions.h"
#include "Src/script/xtal_manager.h"

namespace script {

namespace {

// Blend kinds handed to an image's setImgState by the four script functions below. Each call
// passes one of them whole and nothing here combines them, so kStateNormalX is a kind of its own
// although 7 has the bits of 1, 2 and 4 set.
constexpr uint8_t kStateNormal = 1;
constexpr uint8_t kStateMaskAdd = 2;
constexpr uint8_t kStateAdd = 4;
constexpr uint8_t kStateNormalX = 7;

// Scripts give colour channels as floats and the images take integers. The fraction is cut off,
// not rounded, so 127.9 becomes 127. No range check is made here, so a value above 255 is passed
// on as it is.
int32_t channel(double value) { return truncateToInt32(value); }

// The current object marked so that the list pass runs its own step (an
// image, shape or click change is beyond the plain-row kernel).
BulletObject* changing() {
    // The result is null when no object is current, so callers test it before use. Functions that
    // only read, or only store a field the list pass needs no extra step for, call currentObject()
    // directly and leave the mark alone.
    BulletObject* object = currentObject();
    if (object != nullptr) {
        object->markGeneral();
    }
    return object;
}

// The sprite of a slot: the main or the second image.
template <ImageSlot S>
ObjectImage* spriteOf(const BulletObject& object) {
    // The main sprite is held in the object itself, the second image and the circle in its cold
    // part. In these functions cold fields are read through coldView() and written through cold().
    return S == ImageSlot::Main ? object.sprite_ : object.coldView().sprite2_;
}

// Runs `change` on each image of the slot the object has: the main slot's
// sprite and circle, or the second image alone.
template <ImageSlot S, class Change>
void forEachImage(Change change) {
    // This looks up the current object but does not mark it, so a change that needs the object's
    // own step has to call changing() itself, as setImgSize does.
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return;
    }
    // For the second slot the circle stays null and the loop's null test drops it. That one test
    // also covers a main slot with a circle but no sprite, or a sprite but no circle.
    ObjectImage* circle = S == ImageSlot::Main ? object->coldView().circleSprite_ : nullptr;
    for (ObjectImage* image : {spriteOf<S>(*object), circle}) {
        if (image != nullptr) {
            change(*image);
        }
    }
}

// Runs `change` on the slot's sprite when the object has one.
template <ImageSlot S, class Change>
void withSprite(Change change) {
    // The circle is left out on purpose of the callers: corner colours have their own circle
    // functions with other arguments, and a timed size change goes to the sprite alone.
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return;
    }
    if (ObjectImage* sprite = spriteOf<S>(*object)) {
        change(*sprite);
    }
}

// Puts an image into its slot and shows the object. Both setters are members of the object, so the
// slot can be picked with a plain `if`; the branch not taken still compiles for either slot.
template <ImageSlot S>
void attach(BulletObject& object, ObjectImage* image) {
    if (S == ImageSlot::Main) {
        object.setSprite(image);
    } else {
        object.setSprite2(image);
    }
    object.setVisible(1);
}

// A sprite of `width` × `height` back-buffer pixels showing the texels
// (0, 0)-(1, 1) of the image, white; null without sprite batches.
ObjectImage* whiteSprite(ScriptValue name, float width, float height) {
    // The target is looked up on each call and not kept, so a script that runs while there are no
    // sprite batches gets null here and its caller leaves the object as it was.
    ImageCommandTarget* target = imageCommandTarget();
    if (target == nullptr) {
        return nullptr;
    }
    // The first pair of numbers is the size, the next four are the texture rectangle. With (0,
    // 0)-(1, 1) and a size of 1 × 1, as setImgFile asks for, the image stays tiny until the script
    // sets its size and rectangle.
    ObjectImage* sprite =
        target->createSprite(width, height, 0.0f, 0.0f, 1.0f, 1.0f, scriptName(name.text()));
    if (sprite != nullptr) {
        sprite->setColor(255, 255, 255, 255);
    }
    return sprite;
}

// Shared body of the four blend functions. Through forEachImage the main slot's sprite and circle
// get the same kind, so the two do not drift apart.
template <ImageSlot S>
void setImgState(uint8_t state) {
    forEachImage<S>([state](ObjectImage& image) { image.setImgState(state); });
}

// Stores the shape with its four numbers and also switches clicking on. A script that wants an
// area defined but inactive therefore has to call disableClick after this, not before. A circle
// uses three numbers and passes 0 for the fourth.
void setClickArea(int32_t shape, float a, float b, float c, float d) {
    if (BulletObject* object = changing()) {
        object->cold().clickShapeId_ = shape;
        object->cold().click_[0] = a;
        object->cold().click_[1] = b;
        object->cold().click_[2] = c;
        object->cold().click_[3] = d;
        object->cold().clickEnabled_ = 1;
    }
}

using ClickFunctionSetter = void (BulletObject::*)(std::string_view, ScriptValueRef);

// One body for the selected, unselected and decided callbacks; the member pointer picks which one
// is stored. The receiver is turned into a held reference first, because the object keeps the
// callback past this call while the argument belongs to the running script function.
void setClickableFunction(ClickFunctionSetter set, ScriptValue name, ScriptValue receiver) {
    if (BulletObject* object = changing()) {
        (object->*set)(name.text(), holdScriptValue(receiver.hold()));
    }
}

using CancelFunctionSetter = void (ClickableManager::*)(const ScriptValueRef&, std::string_view);

// Cancel callbacks belong to the one clickable manager and not to an object, so these work without
// a current object. Note the order of arguments: the manager takes the receiver first and the name
// second, the reverse of the object's setters.
void setCancelFunction(CancelFunctionSetter set, ScriptValue name, ScriptValue receiver) {
    if (clickableManager != nullptr) {
        (clickableManager->*set)(holdScriptValue(receiver.hold()), name.text());
    }
}

// setClickState takes no argument and works from the pending field, so the state has to be stored
// before the call. The state is kept in eight bits: 256 would be stored as 0.
void requestClickState(BulletObject* object, int32_t state) {
    if (object != nullptr) {
        object->pendingClickState_ = static_cast<uint8_t>(state);
        object->setClickState();
    }
}

}  // namespace

// ---- images ------------------------------------------------------------------------------

void preloadImg(ScriptValue name) {
    // Without an image target the request is dropped; no image is attached to the current object
    // in either case.
    if (ImageCommandTarget* target = imageCommandTarget()) {
        target->preloadTexture(std::string(name.text()));
    }
}

// Gives the slot a fresh 1 × 1 white image. When no sprite can be made the object keeps the image
// it has, since attach runs only on a non-null result. For the main slot the circle is not
// touched.
template <ImageSlot S>
void setImgFile(ScriptValue name) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return;
    }
    if (ObjectImage* sprite = whiteSprite(name, 1.0f, 1.0f)) {
        attach<S>(*object, sprite);
    }
}

// The new image keeps the old one's size, blend kind and layer; its texture
// rectangle starts over at (0, 0)-(1, 1).
void changeImgFile(ScriptValue name) {
    BulletObject* object = currentObject();
    if (object == nullptr || object->sprite_ == nullptr) {
        return;
    }
    // `old` refers to the image that attach is about to replace, so the blend kind and layer are
    // copied out now, and the size is read while the new sprite is being made. Reading them after
    // attach would mean using an image the object no longer holds.
    const ObjectImage& old = *object->sprite_;
    const uint8_t state = old.imgState();
    const int layer = old.layer();
    ObjectImage* sprite = whiteSprite(name, old.width(), old.height());
    if (sprite == nullptr) {
        return;
    }
    sprite->setImgState(state);
    attach<ImageSlot::Main>(*object, sprite);
    // The layer is set last, after the object has taken the sprite, so the old layer is the one
    // that stands whatever the object does to an image it is given.
    sprite->setLayer(layer);
}

// Makes the circle beside the main sprite and does not replace that sprite; an object can hold
// both, and the main-slot functions then change both. `segments` is passed on unchecked as the
// number the circle is built with.
void setCircleImgFile(ScriptValue name, int32_t segments) {
    BulletObject* object = currentObject();
    ImageCommandTarget* target = imageCommandTarget();
    if (object == nullptr || target == nullptr) {
        return;
    }
    ObjectImage* circle = target->createCircle(1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                                               scriptName(name.text()), segments);
    if (circle == nullptr) {
        return;
    }
    circle->setColor(255, 255, 255, 255);
    object->setCircleSprite(circle);
    object->setVisible(1);
}

// A circle takes the height as its size: radius h × sqrt 2.
template <ImageSlot S>
void setImgSize(float width, float height) {
    BulletObject* object = changing();
    if (object == nullptr) {
        return;
    }
    // Sprite and circle are resized separately because they take different sizes: for 40 × 30 the
    // sprite becomes 40 × 30 and the circle gets 30 × 30.
    if (ObjectImage* sprite = spriteOf<S>(*object)) {
        sprite->resize(width, height, false);
    }
    if (S == ImageSlot::Main && object->coldView().circleSprite_ != nullptr) {
        object->coldView().circleSprite_->resize(height, height, false);
    }
    // Runs after both resizes, so that the object's own size follows the new image size and not
    // the one before.
    object->syncSizeToImage();
}

// Timed counterpart of setImgSize, for the sprite alone: a circle in the main slot keeps its size,
// and the object's size is not synced here.
template <ImageSlot S>
void changeImgSize(float width, float height, int32_t frames) {
    withSprite<S>([&](ObjectImage& sprite) { sprite.changeSize(width, height, frames); });
}

// The corners are given as start (sx, sy) and end (ex, ey), so a sprite and its circle in the main
// slot show the same part of their textures.
template <ImageSlot S>
void setImgUV(float sx, float sy, float ex, float ey) {
    forEachImage<S>([&](ObjectImage& image) { image.setUV(sx, sy, ex, ey); });
}

// Alpha comes first, then red, green and blue, in the script's arguments and in the image call
// alike. In the main slot the circle takes the same colour.
template <ImageSlot S>
void setColor(float a, float r, float g, float b) {
    forEachImage<S>([&](ObjectImage& image) {
        image.setColor(channel(a), channel(r), channel(g), channel(b));
    });
}

// Colours chosen corners only. `corners` goes in the place where setColorCircle puts its mode, and
// the closing 0 is the point count, which matters to a circle but not to this call.
template <ImageSlot S>
void setColorEdge(float a, float r, float g, float b, int32_t corners) {
    withSprite<S>([&](ObjectImage& sprite) {
        sprite.setCornerColor(channel(a), channel(r), channel(g), channel(b), corners, 0);
    });
}

// The script gives `count` before `mode`, the image wants mode before count, so the last two
// arguments change places here. Keep that swap when editing either list.
void setColorCircle(float a, float r, float g, float b, int32_t count, int32_t mode) {
    BulletObject* object = currentObject();
    if (object != nullptr && object->coldView().circleSprite_ != nullptr) {
        object->coldView().circleSprite_->setCornerColor(channel(a), channel(r), channel(g),
                                                         channel(b), mode, count);
    }
}

// The four functions from here take no arguments, so each blend kind has a script function of its
// own and a script cannot pass an unlisted number.
template <ImageSlot S>
void setImgStateNormal() {
    setImgState<S>(kStateNormal);
}
template <ImageSlot S>
void setImgStateNormalX() {
    setImgState<S>(kStateNormalX);
}
template <ImageSlot S>
void setImgStateAdd() {
    setImgState<S>(kStateAdd);
}
template <ImageSlot S>
void setImgStateMaskAdd() {
    setImgState<S>(kStateMaskAdd);
}

// Timed form of setColor: the same channels, reached over `frames`. The main slot's sprite and
// circle each run their own change with equal arguments.
template <ImageSlot S>
void changeColor(float a, float r, float g, float b, int32_t frames) {
    forEachImage<S>([&](ObjectImage& image) {
        image.changeColor(channel(a), channel(r), channel(g), channel(b), frames);
    });
}

// Timed form of setColorEdge. The two closing zeros sit where changeColorCircle passes its delay
// and count, so the chosen corners change without a stagger.
template <ImageSlot S>
void changeColorEdge(float a, float r, float g, float b, int32_t frames, int32_t corners) {
    withSprite<S>([&](ObjectImage& sprite) {
        sprite.changeCornerColor(channel(a), channel(r), channel(g), channel(b), frames, corners, 0,
                                 0);
    });
}

// The rim sweep: `delay` frames per point, the last `count` points spared,
// `mode` 1 from point 0 on.
void changeColorCircle(ScriptValue colour, int32_t frames, int32_t delay, int32_t count,
                       int32_t mode) {
    BulletObject* object = currentObject();
    // The colour arrives as a script object, not as four numbers. It is looked up by the class id
    // of ColorArgb, and a null result ends the function below without touching the circle.
    const auto* c = static_cast<const ColorArgb*>(colour.plainObject(classIdOf<ColorArgb>()));
    if (object == nullptr || object->coldView().circleSprite_ == nullptr || c == nullptr) {
        return;
    }
    // The order differs from the script's: (frames, delay, count, mode) goes in as frames, mode,
    // delay, count.
    object->coldView().circleSprite_->changeCornerColor(channel(c->alpha), channel(c->red),
                                                        channel(c->green), channel(c->blue), frames,
                                                        mode, delay, count);
}

// Changes alpha over time and leaves red, green and blue to whatever colour or colour change the
// image already has.
template <ImageSlot S>
void changeColorAlpha(float a, int32_t frames) {
    forEachImage<S>([&](ObjectImage& image) { image.changeAlpha(channel(a), frames); });
}

template <ImageSlot S>
void setColorAlpha(float a) {
    forEachImage<S>([&](ObjectImage& image) { image.setAlpha(channel(a)); });
}

// The object's method takes frames first and speed second, the reverse of the script's order. Both
// are numbers that convert silently, so a mix-up would still compile.
void rotateImg(float speed, int32_t frames) {
    if (BulletObject* object = changing()) {
        object->rotateImg(frames, speed);
    }
}

// The mode is fixed by the template argument, so each direction kind is a script function of its
// own. The absolute kind keeps the angle given; the others add half a turn: 90 is stored as 90 or
// as 270. The sum is not wrapped, so 270 becomes 450.
template <int32_t Mode>
void setImgDirection(float degrees) {
    if (BulletObject* object = changing()) {
        object->setImgDirMode(Mode);
        object->cold().imgAngle_ = Mode == kImgDirAbsolute ? degrees : degrees + 180.0f;
    }
}

// The main slot's level goes to every attachment (images, effect,
// collision displays) through the object.
template <ImageSlot S>
void setDrawLevel(int32_t level) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return;
    }
    // The level is converted to a sprite layer once, before the slot is chosen. The text passed
    // with it is the name of the script function, which tells the two callers apart.
    const int32_t layer = spriteLayerOf(level, S == ImageSlot::Main ? "SetDrawLevel" : "SetDrawLevel2");
    if (S == ImageSlot::Main) {
        object->setDrawLevel(layer);
    } else if (object->coldView().sprite2_ != nullptr) {
        object->coldView().sprite2_->setLayer(layer);
    }
}

// ---- collision -----------------------------------------------------------------------------

void setCollisionCircle(float a, float b, float c) {
    // A circle needs three numbers; the fourth is filled with 0 because all shapes share one
    // setter.
    if (BulletObject* object = changing()) {
        object->setCollision(kShapeCircle, a, b, c, 0.0f);
    }
}

// The shape kind is a template argument, so rectangle and synced shapes share this body and differ
// only in the constant they pass.
template <int32_t Shape>
void setCollisionShape(float a, float b, float c, float d) {
    if (BulletObject* object = changing()) {
        object->setCollision(Shape, a, b, c, d);
    }
}

// Goes through the general form with 0 as fourth number. No shape kind is passed, so a change
// alters the numbers of a shape and a script sets the kind beforehand.
void changeCollisionCircle(float a, float b, float c, int32_t frames) {
    changeCollision(a, b, c, 0.0f, frames);
}

void changeCollision(float a, float b, float c, float d, int32_t frames) {
    if (BulletObject* object = changing()) {
        object->changeCollision(a, b, c, d, frames);
    }
}

// Stores the angle as given, in degrees, without the half turn that setImgDirection adds to its
// synced kinds.
void setCollisionDirection(float degrees) {
    if (BulletObject* object = currentObject()) {
        object->cold().collisionDirection_ = degrees;
    }
}

// The M functions fill a second shape through setMCollision, apart from the one setCollision
// fills, so setting one does not replace the other here.
void setMCollisionCircle(float a, float b, float c) {
    if (BulletObject* object = changing()) {
        object->setMCollision(kShapeCircle, a, b, c, 0.0f);
    }
}

void setMCollisionRect(float a, float b, float c, float d) {
    if (BulletObject* object = changing()) {
        object->setMCollision(kShapeRect, a, b, c, d);
    }
}

// The new numbers apply at once: the frame count is accepted so that the script call has the same
// form as changeCollisionCircle, but takes no part in the result.
void changeMCollisionCircle(float a, float b, float c, int32_t /*frames*/) {
    setMCollisionCircle(a, b, c);
}

void changeMCollisionRect(float a, float b, float c, float d, int32_t /*frames*/) {
    setMCollisionRect(a, b, c, d);
}

// The number is kept in eight bits and not reduced to 0 or 1, so any value from 1 to 255 is stored
// as itself.
void setUnmovable(int32_t on) {
    if (BulletObject* object = currentObject()) {
        object->blockType_ = static_cast<uint8_t>(on);
    }
}

// ---- clicking ------------------------------------------------------------------------------

void setClickCircle(float a, float b, float c) { setClickArea(kShapeCircle, a, b, c, 0.0f); }

// As with collision shapes, the kind comes from the template argument; going through setClickArea
// means that this also switches clicking on.
template <int32_t Shape>
void setClickShape(float a, float b, float c, float d) {
    setClickArea(Shape, a, b, c, d);
}

void setClickableSelectedFunction(ScriptValue name, ScriptValue receiver) {
    setClickableFunction(&BulletObject::setClickableSelectedFunction, name, receiver);
}
void setClickableUnselectedFunction(ScriptValue name, ScriptValue receiver) {
    setClickableFunction(&BulletObject::setClickableUnselectedFunction, name, receiver);
}
void setClickableDecidedFunction(ScriptValue name, ScriptValue receiver) {
    setClickableFunction(&BulletObject::setClickableDecidedFunction, name, receiver);
}

void setClickableCancelFunction(ScriptValue name, ScriptValue receiver) {
    setCancelFunction(&ClickableManager::setClickableCancelFunction, name, receiver);
}
void pushClickableCancelFunction(ScriptValue name, ScriptValue receiver) {
    setCancelFunction(&ClickableManager::pushClickableCancelFunction, name, receiver);
}
// Counterpart of pushClickableCancelFunction. It takes no name, as the manager keeps the pushed
// callbacks and decides which one goes.
void popClickableCancelFunction() {
    if (clickableManager != nullptr) {
        clickableManager->popClickableCancelFunction();
    }
}

// Group and id together name a character record for syncCharaInfo, and assignGroupID draws from
// the group, so set the group before calling either.
void setClickGroup(int32_t group) {
    if (BulletObject* object = currentObject()) {
        object->clickGroup_ = group;
    }
}
void setClickID(int32_t id) {
    if (BulletObject* object = currentObject()) {
        object->clickId_ = id;
    }
}
// 0 is also the answer when no object is current, so a script cannot tell that case from a group
// of 0.
int32_t getClickGroup() {
    const BulletObject* object = currentObject();
    return object != nullptr ? object->clickGroup_ : 0;
}
int32_t getClickID() {
    const BulletObject* object = currentObject();
    return object != nullptr ? object->clickId_ : 0;
}

// Switches clicking without touching the stored shape, so an area set earlier is back in force
// after disableClick and enableClick.
void setClickProp(int32_t on) {
    if (BulletObject* object = changing()) {
        object->cold().clickEnabled_ = static_cast<uint8_t>(on);
    }
}
void enableClick() { setClickProp(1); }
void disableClick() { setClickProp(0); }
int32_t isClickEnabled() {
    const BulletObject* object = currentObject();
    return object != nullptr ? object->coldView().clickEnabled_ : 0;
}

int32_t isSelectEnabled() {
    const BulletObject* object = currentObject();
    return object != nullptr ? object->coldView().selectEnabled_ : 0;
}
// The select flag is separate from the click flag: setClickArea and setClickProp leave it as it
// is.
void enableSelect() {
    if (BulletObject* object = currentObject()) {
        object->cold().selectEnabled_ = 1;
    }
}
void disableSelect() {
    if (BulletObject* object = currentObject()) {
        object->cold().selectEnabled_ = 0;
    }
}

void setClickState(int32_t state) { requestClickState(currentObject(), state); }
// Same request for an object other than the current one. liveObjectOf yields the target, and a
// null from it makes the call do nothing.
void setClickStateObject(int32_t state, ScriptValue object) {
    requestClickState(liveObjectOf(object), state);
}
// Only files the decided state as pending; unlike requestClickState it does not call setClickState
// in the same step.
void setClickDecidedForced() {
    if (BulletObject* object = currentObject()) {
        object->pendingClickState_ = kClickDecided;
    }
}

void setClickAction(int32_t action) {
    if (BulletObject* object = currentObject()) {
        object->cold().clickAction_ = static_cast<uint8_t>(action);
    }
}
// Writes to the object given, not the current one, so a script can set another object's action.
// The value is kept in eight bits, as in setClickAction.
void setClickActionObject(int32_t action, ScriptValue object) {
    if (BulletObject* target = liveObjectOf(object)) {
        target->cold().clickAction_ = static_cast<uint8_t>(action);
    }
}
int32_t getClickAction() {
    const BulletObject* object = currentObject();
    return object != nullptr ? object->coldView().clickAction_ : 0;
}
void resetAllClickAction() {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->resetAllClickAction();
    }
}

void setTargetPosition(float x, float y) {
    if (BulletObject* object = currentObject()) {
        object->setTargetPosition(x, y);
    }
}
void resetTargetPosition() {
    if (BulletObject* object = currentObject()) {
        object->resetTargetPosition();
    }
}

// ---- character links -----------------------------------------------------------------------

// The next id of the object's click group (the first is 1).
int32_t assignGroupID() {
    // The id is stored on the object as well as returned. Since ids start at 1, a result of 0
    // means that there was no object or no character manager, and the object's id is then
    // unchanged.
    BulletObject* object = currentObject();
    if (object == nullptr || rpgCharacterInfoManager == nullptr) {
        return 0;
    }
    object->clickId_ = rpgCharacterInfoManager->getAvailableID(object->clickGroup_);
    return object->clickId_;
}

void syncCharaInfo() {
    BulletObject* object = currentObject();
    if (object != nullptr && rpgCharacterInfoManager != nullptr) {
        // Looks the record up by the object's present group and id. Set both first, by
        // setClickGroup and then setClickID or assignGroupID; a later change of either does not
        // move the link until this runs again.
        object->setCharacter(
            rpgCharacterInfoManager->getCharacterInfo(object->clickGroup_, object->clickId_));
    }
}

// Each manager is tested by itself, so a missing one does not stop the other from being reset.
// Active magic is cleared along with the party's status; recoverPartyStatus leaves magic alone.
void resetPartyStatus() {
    if (rpgCharacterInfoManager != nullptr) {
        rpgCharacterInfoManager->resetPartyStatus();
    }
    if (magicManager != nullptr) {
        magicManager->resetAll();
    }
}

void recoverPartyStatus() {
    if (rpgCharacterInfoManager != nullptr) {
        rpgCharacterInfoManager->recoverPartyStatus();
    }
}

// ---- the forms script_functions.def binds ---------------------------------------------------

#define SCRIPT_IMAGE_SLOT_FORMS(S)                                          \
    template void setImgFile<S>(ScriptValue);                               \
    template void setImgSize<S>(float, float);                              \
    template void changeImgSize<S>(float, float, int32_t);                  \
    template void setImgUV<S>(float, float, float, float);                  \
    template void setColor<S>(float, float, float, float);                  \
    template void setColorEdge<S>(float, float, float, float, int32_t);     \
    template void setImgStateNormal<S>();                                   \
    template void setImgStateNormalX<S>();                                  \
    template void setImgStateAdd<S>();                                      \
    template void setImgStateMaskAdd<S>();                                  \
    template void changeColor<S>(float, float, float, float, int32_t);      \
    template void changeColorEdge<S>(float, float, float, float, int32_t, int32_t); \
    template void changeColorAlpha<S>(float, int32_t);                      \
    template void setColorAlpha<S>(float);                                  \
    template void setDrawLevel<S>(int32_t);
// The slot templates are defined in this source file, so other translation units can link only to
// the forms instantiated here. A new slot function needs a row in the macro, or its binding fails
// to link.
SCRIPT_IMAGE_SLOT_FORMS(ImageSlot::Main)
SCRIPT_IMAGE_SLOT_FORMS(ImageSlot::Second)
#undef SCRIPT_IMAGE_SLOT_FORMS

template void setImgDirection<kImgDirAbsolute>(float);
template void setImgDirection<kImgDirSync>(float);
template void setImgDirection<kImgDirSyncEdge>(float);
// Circles have a plain function of their own, setCollisionCircle, since they take three numbers;
// only the four-number kinds are instantiated.
template void setCollisionShape<kShapeRect>(float, float, float, float);
template void setCollisionShape<kShapeSync>(float, float, float, float);
template void setCollisionShape<kShapeSyncEdge>(float, float, float, float);
template void setClickShape<kShapeRect>(float, float, float, float);
template void setClickShape<kShapeSync>(float, float, float, float);

}  // namespace script

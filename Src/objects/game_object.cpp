/*
 * Implements how a stage object handles what is attached to it, along with its flags, its template
 * copy and its hit tests. Images, meshes and the effect are only pointed to: the object tells them
 * to vanish, finish or forget it, and does not delete them. The kImages bit in extras_ must agree
 * with those pointers, because setVisible, setVanish and the inline position setters test the bit
 * before looking at any of them. Rarely used state is read through coldView() and written through
 * cold(), so a read does not allocate a block. Operations that may end an object's plainness call
 * markGeneral() first, so that the list pass runs the object's own step from then on.
 */
#include "Src/objects/game_object.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace {

// Constant-initialised, so objects built during static initialisation
// already see it.
constinit ObjectHost defaultHost;

template <class T>
void vanishIf(T* item) {
    if (item != nullptr) {
        item->setVanish(1);
    }
}

}  // namespace

const ObjectCold ObjectCold::kDefaults{};

namespace object_services_detail {
// Starts at the constant-initialised default, so it is valid before any dynamic initialiser runs.
ObjectHost* installedHost = &defaultHost;
}

namespace {
// Null until a provider is installed, and handed out as it is, so callers must be ready for null.
ScriptHookProvider* installedProvider = nullptr;
}

ScriptHookProvider* scriptHookProvider() { return installedProvider; }

void setScriptHookProvider(ScriptHookProvider* provider) { installedProvider = provider; }

// Null puts the default host back, so readers need no null test. Only the pointer is kept: a host
// must stay alive for as long as it is installed.
void setObjectHost(ObjectHost* host) {
    object_services_detail::installedHost = host != nullptr ? host : &defaultHost;
}

namespace {

// Never destroyed: the objects on the object pools' ready lists are
// destroyed at exit with their pool, which may be after a static made later
// than that pool, and they give their rows back here.
BlockPool& ownRowPool() {
    // The lambda runs once, on the first call, so the pool is already prefilled when its first row
    // is taken. It is created without locking, so rows must not be taken and released from several
    // threads at once.
    static BlockPool* const pool = [] {
        auto* made = new BlockPool(sizeof(OwnRow), alignof(OwnRow), PoolLocking::None,
                                   PoolWhenEmpty::NewBlock, "OwnRowAllocator");
        made->prefill(pool_sizes::kOwnRowPrefill);
        return made;
    }();
    return *pool;
}

}  // namespace

// The size argument is ignored because the blocks are cut for exactly one OwnRow; a larger derived
// type must not be allocated through this operator.
void* OwnRow::operator new(std::size_t) {
    void* block = ownRowPool().takeRawBlock();
    // A throwing operator new may not return null, since the new expression would construct the
    // row there without a check.
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void OwnRow::operator delete(void* block) noexcept { ownRowPool().releaseBlock(block); }

const ObjectMotion ObjectMotion::kDefaults{};

// The member initialisers do the work: row_ gets a new OwnRow and rowOwned_ starts at 1. The
// protected constructor replaces both for an object made straight into a list.
GameObject::GameObject() = default;

GameObject::~GameObject() {
    vanishIf(sprite_);
    const ObjectCold& c = coldView();
    vanishIf(c.sprite2_);
    vanishIf(c.circleSprite_);
    vanishIf(c.ringSprite_);
    vanishIf(c.collisionView_);
    vanishIf(c.collision2View_);
    if (c.effect_ != nullptr) {
        c.effect_->setFinished();
    }
    // Meshes and the M-collision display are left to their managers; a mesh
    // that outlives its object (the objects are released before the mesh
    // manager) must not reach back into it.
    unlinkMeshes(nullptr, nullptr);
    // Must come after the last use of c and after unlinkMeshes, which both read the cold block.
    // Either pointer may be null, which delete accepts.
    delete cold_;
    delete motion_;
    if (rowOwned_ != 0) {
        // The cast selects OwnRow's operator delete, which returns the block to its pool. The row
        // of a listed object belongs to the list and is left alone.
        delete static_cast<OwnRow*>(row_);
    }
}

// The object stores 0 or 1, while the attachments and the caller get the value as given:
// setVisible(5) stores 1, passes on 5 and returns 5.
int GameObject::setVisible(int visible) {
    markGeneral();
    visible_ = visible != 0 ? 1 : 0;
    // One byte decides whether the cold block is read at all. An attachment pointer stored without
    // updating this bit would be skipped here.
    if ((extras_ & object_extras::kImages) != 0) {
        const ObjectCold& c = coldView();
        ObjectImage* images[] = {sprite_,      c.sprite2_,      c.circleSprite_,
                                 c.ringSprite_, c.collisionView_, c.collision2View_};
        for (ObjectImage* image : images) {
            if (image != nullptr) {
                image->setVisible(visible);
            }
        }
        if (c.mesh_ != nullptr) {
            c.mesh_->setVisible(visible);
        }
        if (c.mesh2_ != nullptr) {
            c.mesh2_->setVisible(visible);
        }
    }
    return visible;
}

uint8_t GameObject::setVanish(uint8_t vanish) {
    markGeneral();
    vanish_ = vanish;
    if ((extras_ & object_extras::kImages) != 0) {
        const ObjectCold& c = coldView();
        ObjectImage* images[] = {sprite_,      c.sprite2_,      c.circleSprite_,
                                 c.ringSprite_, c.collisionView_, c.collision2View_};
        for (ObjectImage* image : images) {
            if (image != nullptr) {
                image->setVanish(vanish);
            }
        }
        if (c.mesh_ != nullptr) {
            c.mesh_->setVanish(vanish);
        }
        if (c.mesh2_ != nullptr) {
            c.mesh2_->setVanish(vanish);
        }
        if (c.effect_ != nullptr) {
            c.effect_->setFinished();
        }
    }
    if (vanish != 0) {
        // Vanishing also hides, but setVanish(0) does not make the object visible again.
        setVisible(0);
    }
    return vanish_;
}

void GameObject::copyFrom(const GameObject& src) {
    markGeneral();
    visible_ = 0;
    vanish_ = 0;
    useCount_ = 0;
    setRawCx(src.cx());
    setRawCy(src.cy());
    width_ = src.width_;
    height_ = src.height_;
    // The edge is derived once centre and size are in place: centre 100 with width 32 gives x =
    // 84. These are raw stores, so copying a template that lies outside the limits triggers no
    // edge rule.
    setRawX(cx() - width_ / 2.0f);
    setRawY(cy() - height_ / 2.0f);
    z_ = src.z_;
    setVx(src.vx());
    setVy(src.vy());
    ax_ = src.ax_;
    ay_ = src.ay_;
    extVx_ = src.extVx_;
    extVy_ = src.extVy_;
    maxX_ = src.maxX_;
    maxY_ = src.maxY_;
    minX_ = src.minX_;
    minY_ = src.minY_;
    for (int i = 0; i < 4; ++i) {
        movableArea_[i] = src.movableArea_[i];
        positionProperty_[i] = src.positionProperty_[i];
    }
    // Shapes without their angle.
    auto copyShape = [](CollisionShape& dst, const CollisionShape& from) {
        // The whole struct is assigned and the destination's own angle put back, so a field added
        // to CollisionShape is copied without a change here.
        const float angle = dst.angle;
        dst = from;
        dst.angle = angle;
    };
    copyShape(collision_, src.collision_);
    // With no block on either side both already read as the same defaults, so none is made. If
    // only this object has one, the source's defaults overwrite its old click shape and fire
    // parameter.
    if (cold_ != nullptr || src.cold_ != nullptr) {
        ObjectCold& c = cold();
        const ObjectCold& from = src.coldView();
        copyShape(c.collision2_, from.collision2_);
        std::copy(std::begin(from.click_), std::end(from.click_), std::begin(c.click_));
        c.clickShapeId_ = from.clickShapeId_;
        c.fireParam_ = from.fireParam_;
    }
    collisionShapeId_ = src.collisionShapeId_;
    collision2ShapeId_ = src.collision2ShapeId_;
    drawLevel_ = src.drawLevel_;
    objectKind_ = src.objectKind_;
    objectFlags_ = src.objectFlags_;
    if (cold_ != nullptr) {
        cold_->collisionAnim_.active = 0;
    }
    // Goes together with clearing collisionAnim_.active, as the bit announces a running size
    // change. The mask is 0xF7, so the image, route, character and image direction bits survive,
    // in line with the attachments staying.
    extras_ &= static_cast<uint8_t>(~object_extras::kCollisionAnim);
    flags_ = 0;
    if (motion_ != nullptr) {
        motion_->fireState_ = 0;
    }
    bounceFlags_ = 0;
    fireFlagB_ = 0;
    moveState_ = 0;
    limitMode_ = 0;
}

void GameObject::resetState() {
    markGeneral();
    setNameId(NameId());
    sprite_ = nullptr;
    if (cold_ != nullptr) {
        cold_->sprite2_ = nullptr;
        cold_->circleSprite_ = nullptr;
        cold_->ringSprite_ = nullptr;
        cold_->collisionView_ = nullptr;
        cold_->collision2View_ = nullptr;
        cold_->mcollisionView_ = nullptr;
        // Must run before the two mesh pointers are cleared, because unlinkMeshes finds the meshes
        // through them.
        unlinkMeshes(nullptr, nullptr);
        cold_->mesh_ = nullptr;
        cold_->mesh2_ = nullptr;
    }
    // Recomputed rather than cleared, because the effect may still be attached.
    refreshImageExtra();
}

// The guard test looks at the flags held before the call and refuses the whole write: with 0x10000
// set, setFlags(0x101) does not store bit 0x1 either. On an object without flags, 0x10100 is
// stored complete.
void GameObject::setFlags(int f) {
    markGeneral();
    const auto bits = static_cast<uint32_t>(f);
    if ((bits & object_flags::kRevenge) != 0 &&
        (flags_ & (object_flags::kGuardA | object_flags::kGuardB)) != 0) {
        return;
    }
    flags_ = bits;
    if ((bits & object_flags::kRevenge) != 0 && coldView().collisionView_ != nullptr) {
        coldView().collisionView_->setVanish(1);
        // Dropped after the vanish call so that the object keeps no pointer to an image its
        // manager may release, and before the refresh so that the bit no longer counts it.
        cold().collisionView_ = nullptr;
        refreshImageExtra();
    }
}

void GameObject::addFlags(int f) {
    markGeneral();
    const auto bits = static_cast<uint32_t>(f);
    if ((bits & object_flags::kRevenge) != 0 &&
        (flags_ & (object_flags::kGuardA | object_flags::kGuardB)) != 0) {
        return;
    }
    flags_ |= bits;
    // Tests the merged flags, not just the new bits, so adding 0x1 to an object already in revenge
    // also drops a display attached since.
    if ((flags_ & object_flags::kRevenge) != 0 && coldView().collisionView_ != nullptr) {
        coldView().collisionView_->setVanish(1);
        cold().collisionView_ = nullptr;
        refreshImageExtra();
    }
}

void GameObject::clearFlags(int f) {
    markGeneral();
    const auto bits = static_cast<uint32_t>(f);
    if ((flags_ & bits) != 0) {
        flags_ &= ~bits;
    }
}

// Returns the level as stored, so setDrawLevel(-4) gives 0.
int GameObject::setDrawLevel(int n) {
    drawLevel_ = n < 0 ? 0 : n;
    if (sprite_ != nullptr) {
        sprite_->setLayer(static_cast<uint8_t>(drawLevel_));
    }
    if (coldView().circleSprite_ != nullptr) {
        coldView().circleSprite_->setLayer(drawLevel_);
    }
    if (coldView().ringSprite_ != nullptr) {
        coldView().ringSprite_->setLayer(drawLevel_);
    }
    // The collision displays lie above the object: at level 3 the main image gets layer 3, the
    // first display 4 and the second 5.
    if (coldView().collisionView_ != nullptr) {
        coldView().collisionView_->setLayer(static_cast<uint8_t>(drawLevel_ + 1));
    }
    if (coldView().collision2View_ != nullptr) {
        coldView().collision2View_->setLayer(static_cast<uint8_t>(drawLevel_ + 2));
    }
    if (coldView().effect_ != nullptr) {
        coldView().effect_->setLayer(drawLevel_);
    }
    return drawLevel_;
}

// Each shape is placed at its object's centre, not at the left and top edge, and only pointed to
// for the length of the call.
bool GameObject::isHit(GameObject& other) {
    return hitShapes(collisionShapeId_, PlacedShape{cx(), cy(), &collision_},
                     other.collisionShapeId_, PlacedShape{other.cx(), other.cy(), &other.collision_},
                     ShapeTable::First);
}

// The shape id lies in the object but the shape in the cold block; an object without a block is
// tested with the default shape, and no block is made.
bool GameObject::isHit2(GameObject& other) {
    return hitShapes(collision2ShapeId_, PlacedShape{cx(), cy(), &coldView().collision2_},
                     other.collision2ShapeId_,
                     PlacedShape{other.cx(), other.cy(), &other.coldView().collision2_},
                     ShapeTable::SecondOrM);
}

// Here both the id and the shape come from the cold block, so the M shape does not follow the id
// of the first shape.
bool GameObject::isHitM(GameObject& other) {
    return hitShapes(
        coldView().mcollisionShapeId_, PlacedShape{cx(), cy(), &coldView().mcollision_},
        other.coldView().mcollisionShapeId_,
        PlacedShape{other.cx(), other.cy(), &other.coldView().mcollision_}, ShapeTable::SecondOrM);
}

// --- attachments ------------------------------------------------------------

void GameObject::refreshImageExtra() {
    // The main image is held in the object and the other attachments in the cold block, so both
    // places count. Code that may remove an attachment has to come through here, since another one
    // may still need the bit; code that has just added one can set it directly.
    const bool any = sprite_ != nullptr || (cold_ != nullptr && cold_->holdsAttachments());
    if (any) {
        extras_ |= object_extras::kImages;
    } else {
        extras_ &= static_cast<uint8_t>(~object_extras::kImages);
    }
}

void GameObject::syncSizeToSprite() {
    if (sprite_ == nullptr) {
        return;
    }
    const ObjectHost& host = objectHost();
    // Image sizes are in screen pixels and the object's in virtual ones: 64 pixels at a scale of 2
    // make a width of 32, and with the centre at 100 the left edge moves to 84.
    width_ = sprite_->width() / host.screenScaleX;
    height_ = sprite_->height() / host.screenScaleY;
    setRawX(cx() - width_ / 2.0f);
    setRawY(cy() - height_ / 2.0f);
}

void GameObject::syncSizeToImage() {
    if (sprite_ != nullptr) {
        syncSizeToSprite();
        width_ = sprite_->width();
        height_ = sprite_->height();
    }
    // Read after the main image, so the circle decides the size when both are attached.
    if (coldView().circleSprite_ != nullptr) {
        width_ = coldView().circleSprite_->radius() * kCircleInscribedSide;
        height_ = width_;
    }
    // A second image can only be held in an existing block, so cold() allocates nothing here.
    if (coldView().sprite2_ != nullptr) {
        cold().width2_ = cold().sprite2_->width();
        cold().height2_ = cold().sprite2_->height();
    }
}

// The size is taken as given, without the screen scale that syncSizeToSprite divides by.
void GameObject::takeImageSize(float width, float height) {
    width_ = width;
    height_ = height;
    setRawX(cx() - width_ / 2.0f);
    setRawY(cy() - height_ / 2.0f);
}

ObjectImage* GameObject::setSprite(ObjectImage* sprite) {
    markGeneral();
    if (sprite == nullptr) {
        return nullptr;
    }
    // The old image is vanished without being compared with the new one, so callers must pass an
    // image other than the one held.
    vanishIf(sprite_);
    sprite_ = sprite;
    extras_ |= object_extras::kImages;
    // Reads sprite_, so it has to follow the store above. The new image then takes over the
    // object's layer and visibility.
    syncSizeToSprite();
    sprite->setLayer(static_cast<uint8_t>(drawLevel_));
    const int visible = isVisible() ? 1 : 0;
    sprite->setVisible(visible);
    if (coldView().collisionView_ != nullptr) {
        coldView().collisionView_->setVisible(visible);
    }
    if (coldView().collision2View_ != nullptr) {
        coldView().collision2View_->setVisible(visible);
    }
    return sprite;
}

ObjectImage* GameObject::setSprite2(ObjectImage* sprite) {
    markGeneral();
    if (sprite == nullptr) {
        return nullptr;
    }
    vanishIf(coldView().sprite2_);
    cold().sprite2_ = sprite;
    extras_ |= object_extras::kImages;
    const ObjectHost& host = objectHost();
    // The second image has a size of its own; the object's width, height and edges stay as they
    // are.
    cold().width2_ = sprite->width() / host.screenScaleX;
    cold().height2_ = sprite->height() / host.screenScaleY;
    sprite->setLayer(static_cast<uint8_t>(drawLevel_));
    sprite->setVisible(isVisible() ? 1 : 0);
    return sprite;
}

// Leaves the object's size alone; a circle's radius counts only once syncSizeToImage runs.
ObjectImage* GameObject::setCircleSprite(ObjectImage* circle) {
    markGeneral();
    if (circle == nullptr) {
        return nullptr;
    }
    vanishIf(coldView().circleSprite_);
    cold().circleSprite_ = circle;
    extras_ |= object_extras::kImages;
    circle->setLayer(drawLevel_);
    const int visible = isVisible() ? 1 : 0;
    circle->setVisible(visible);
    if (coldView().collisionView_ != nullptr) {
        coldView().collisionView_->setVisible(visible);
    }
    if (coldView().collision2View_ != nullptr) {
        coldView().collision2View_->setVisible(visible);
    }
    return circle;
}

// A ring has no part in the object's size, neither here nor in syncSizeToImage.
ObjectImage* GameObject::setRingSprite(ObjectImage* ring) {
    markGeneral();
    if (ring == nullptr) {
        return nullptr;
    }
    vanishIf(coldView().ringSprite_);
    cold().ringSprite_ = ring;
    extras_ |= object_extras::kImages;
    ring->setLayer(drawLevel_);
    const int visible = isVisible() ? 1 : 0;
    ring->setVisible(visible);
    if (coldView().collisionView_ != nullptr) {
        coldView().collisionView_->setVisible(visible);
    }
    if (coldView().collision2View_ != nullptr) {
        coldView().collision2View_->setVisible(visible);
    }
    return ring;
}

// Unlike the image setters, this stores null as well and does not vanish the displays it replaces,
// so it can also detach them. That is why the bit is recomputed instead of just set.
void GameObject::setCollisionViews(ObjectImage* view, ObjectImage* view2, ObjectImage* mview) {
    markGeneral();
    cold().collisionView_ = view;
    cold().collision2View_ = view2;
    cold().mcollisionView_ = mview;
    refreshImageExtra();
}

void GameObject::setMeshes(ObjectMesh* mesh, ObjectMesh* mesh2) {
    markGeneral();
    // Runs while the old pointers are still held, with the new meshes as the ones to keep. Going
    // from (A, B) to (B, null) unlinks only A. The new meshes learn their owner and slot from
    // linkMeshes, not here.
    unlinkMeshes(mesh, mesh2);
    cold().mesh_ = mesh;
    cold().mesh2_ = mesh2;
    refreshImageExtra();
}

void GameObject::changeMeshSpeed(float vx, float vy, float vz, int32_t frames) {
    if (coldView().mesh_ != nullptr) {
        coldView().mesh_->changeVelocity(vx, vy, vz, frames == 0 ? 1 : frames);
    }
}

void GameObject::unlinkMeshes(const ObjectMesh* keep, const ObjectMesh* keep2) {
    // The two pointers are copied into the list before the first call, and without a cold block
    // both are the defaults. Two null arguments unlink everything held.
    for (ObjectMesh* held : {coldView().mesh_, coldView().mesh2_}) {
        if (held != nullptr && held != keep && held != keep2) {
            held->setOwner(nullptr, 0, 0);
        }
    }
}

// From here on the meshes hold a plain pointer to this object, which is why the destructor and
// resetState have to unlink them.
void GameObject::linkMeshes(uint8_t syncMode) {
    if (coldView().mesh_ != nullptr) {
        coldView().mesh_->setOwner(this, 0, syncMode);
    }
    if (coldView().mesh2_ != nullptr) {
        coldView().mesh2_->setOwner(this, 1, syncMode);
    }
}

void GameObject::forgetMesh(const ObjectMesh* mesh) {
    if (cold_ == nullptr) {
        return;  // holds no mesh
    }
    // Both slots are tested because one mesh may fill both. The mesh itself is not called, as it
    // is already being destroyed.
    if (coldView().mesh_ == mesh) {
        cold().mesh_ = nullptr;
    }
    if (coldView().mesh2_ == mesh) {
        cold().mesh2_ = nullptr;
    }
    refreshImageExtra();
}

// Null detaches. The effect replaced is not told to finish, and the new one gets its layer at the
// next setDrawLevel.
void GameObject::setEffect(ObjectEffect* effect) {
    markGeneral();
    cold().effect_ = effect;
    refreshImageExtra();
}

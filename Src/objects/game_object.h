#pragma once
// GameObject: the positioned, drawable object of a stage.
//
// Position, size, velocity and acceleration, limits with a rule per edge, up
// to four images, two meshes and one effect (owned by their managers; the
// object only points to them), three collision shapes and one click shape.
// Every object of a stage is in fact a BulletObject; scripts may construct a
// bare GameObject.
//
// Units: virtual-screen pixels (1024 x 576, x right, y down), pixels per
// frame, degrees with 0 straight up and 90 to the right, so that a motion at
// angle d has the components (sin d, -sin(d + 90)).
//
// Memory layout. Fields are public, except the row (below): the
// bullet-pattern commands, the collision passes and the script binding read
// and write them directly. They
// are ordered for the motion step and the hit tests, not by topic: together
// with the ResourceObject header (vtable, id, name, vanish and visible
// flags), the first group below fills the object's first three cache lines
// (192 bytes) and holds everything a plain bullet's move(), edge rules and
// first-shape hit test touch. That is why the per-frame counters and motion
// activity flags of BulletObject are declared here. Anything rarer (images,
// route target, character, running collision change, image direction) is
// summarised in `extras_`, so the hot path tests one byte instead of
// pointers that live in colder lines. A test keeps the group inside the
// three lines.
//
// What few objects use (hooks, the second and M shapes, the images past the
// first, meshes, effect, click shape, route, character, locals) is not in
// the object at all but in its cold block (object_cold.h): read through
// coldView(), written through cold(), which makes the block on first use. A
// plain bullet never has one: making it writes the object's five lines and
// nothing more (bullet_object.h holds the object to them). The motion
// changes and the bounce rule are in a smaller block of their own
// (object_motion.h), made the same way.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Src/core/resource_object.h"
#include "Src/objects/collision_shape.h"
#include "Src/objects/hot_row.h"
#include "Src/objects/object_cold.h"
#include "Src/objects/object_motion.h"
#include "Src/objects/object_services.h"

// Edge rule of one side.
enum PositionProperty : uint8_t {
    kEdgeClamp = 0,
    kEdgeWrap = 1,
    kEdgeVanish = 2,  // the default
    kEdgeFree = 3,
    kEdgeClampHide = 4,
    kEdgeBounce = 5,
};

// Indices into positionProperty_ and the limit order.
enum EdgeSide : int { kSideMaxX = 0, kSideMinX = 1, kSideMaxY = 2, kSideMinY = 3 };

// The edge rules that touch only the coordinate, for a coordinate that
// reached the max side (`atMax`) or the min side of the limits lo and hi:
// wrap puts it on the other limit, free leaves it, clamp (and every unknown
// rule) puts it on the side's limit. Answers false, leaving `position`, for
// the rules that need the object: vanish, clamp-and-hide and bounce. The
// object's own step (GameObject::applyEdge) and the plain rows' batch step
// both place a coordinate through it.
inline bool placeByCoordinateRule(uint8_t rule, bool atMax, float lo, float hi, float& position) {
    switch (rule) {
    case kEdgeWrap:
        position = atMax ? lo : hi;
        return true;
    case kEdgeFree:
        return true;
    case kEdgeVanish:
    case kEdgeClampHide:
    case kEdgeBounce:
        return false;
    default:  // clamp, and every unknown rule
        position = atMax ? hi : lo;
        return true;
    }
}

// Bits of flags_ that the object model itself reads.
namespace object_flags {
inline constexpr uint32_t kCollect = 0x1;
inline constexpr uint32_t kFollowPlayerX = 0x10;
inline constexpr uint32_t kFollowPlayerY = 0x20;
inline constexpr uint32_t kFollowParentX = 0x40;
inline constexpr uint32_t kFollowParentY = 0x80;
inline constexpr uint32_t kRevenge = 0x100;
inline constexpr uint32_t kFromParent = 0x200;
inline constexpr uint32_t kGuardA = 0x10000;
inline constexpr uint32_t kGuardB = 0x20000;
inline constexpr uint32_t kAbsorbed = 0x80000;  // a bullet taken in by a conversion: hits nothing
inline constexpr uint32_t kSnapToPlayer = 0x100000;
inline constexpr uint32_t kSnapToParent = 0x200000;
inline constexpr uint32_t kStunned = 0x1000000;
}  // namespace object_flags

// Bits of extras_: what a motion step must look at beyond the hot fields.
namespace object_extras {
inline constexpr uint8_t kImages = 0x1;         // an image, display, mesh or effect is attached
inline constexpr uint8_t kRoute = 0x2;          // a RouteFinder exists
inline constexpr uint8_t kCharacter = 0x4;      // a character record is linked
inline constexpr uint8_t kCollisionAnim = 0x8;  // the collision size change is active
inline constexpr uint8_t kImageDir = 0x10;      // the image direction mode is not 1536
}  // namespace object_extras

// The dynamic class, so that hot loops can call BulletObject's operations
// without a virtual call when no subclass overrides them.
enum class ObjectClass : uint8_t { Game, Bullet, Laser, Selectable, Sound };

// The row of an object outside every list, from a pool of its own (see
// game_object.cpp): a listed object uses its list's row and holds none.
struct OwnRow : HotRow {
    OwnRow() = default;
    explicit OwnRow(const HotRow& values) : HotRow(values) {}
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;
};

class alignas(64) GameObject : public ResourceObject {
public:
    GameObject();
    ~GameObject() override;
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    int setVisible(int visible) override;
    uint8_t setVanish(uint8_t vanish) override;
    // The vanish and visible flags without the virtual call (no object class
    // overrides isVanished or isVisible); for the collision passes.
    bool vanishFlag() const { return vanish_ != 0; }
    bool visibleFlag() const { return visible_ != 0; }

    // Makes this object a copy of a template (position derived from the
    // template's centre; attachments, vz_, the M shape and click ids stay).
    virtual void copyFrom(const GameObject& src);
    // Gives the object the empty name and forgets its images and meshes
    // without vanishing them (the effect stays).
    virtual void resetState();
    // The revenge bit 0x100 is refused while a guard bit 0x10000/0x20000 is
    // set; entering revenge drops the first collision display.
    virtual void setFlags(int f);
    virtual void addFlags(int f);
    virtual void clearFlags(int f);
    // Stores max(n, 0) and passes the level on to the attachments.
    virtual int setDrawLevel(int n);
    // First, second and M shapes against the other object's same shapes.
    virtual bool isHit(GameObject& other);
    virtual bool isHit2(GameObject& other);
    virtual bool isHitM(GameObject& other);

    // --- position and edge rules ------------------------------------------
    // Stores the coordinate and applies the edge rule of the side it reached
    // (both comparisons inclusive), moves the images, then moves the centre
    // by the change. Inline for the common case: strictly inside the limits
    // and nothing attached.
    void setX(float value) {
        if (value < maxX_ && value > minX_ && (extras_ & object_extras::kImages) == 0) {
            HotRow& r = *row_;
            const float old = r.x;
            r.x = value;
            r.cx += value - old;
            return;
        }
        setXSlow(value);
    }
    void setY(float value) {
        if (value < maxY_ && value > minY_ && (extras_ & object_extras::kImages) == 0) {
            HotRow& r = *row_;
            const float old = r.y;
            r.y = value;
            r.cy += value - old;
            return;
        }
        setYSlow(value);
    }
    // setX(x() + dx), setY(y() + dy). A zero shift of a coordinate strictly
    // inside its limits with nothing attached changes nothing, so it is
    // skipped by a predictable branch instead of lengthening the chain of
    // dependent additions (a zero coordinate keeps its sign here).
    void shiftX(float dx) {
        if (dx == 0.0f && x() < maxX_ && x() > minX_ && x() != 0.0f &&
            (extras_ & object_extras::kImages) == 0) {
            return;
        }
        setX(x() + dx);
    }
    void shiftY(float dy) {
        if (dy == 0.0f && y() < maxY_ && y() > minY_ && y() != 0.0f &&
            (extras_ & object_extras::kImages) == 0) {
            return;
        }
        setY(y() + dy);
    }
    // Script "setCx"/"setCy": the centre and the edge (half the size off
    // it); no edge rules.
    void setCx(float value) {
        setRawCx(value);
        setRawX(value - width_ / 2.0f);
    }
    void setCy(float value) {
        setRawCy(value);
        setRawY(value - height_ / 2.0f);
    }
    // Limits from the movable area and the size, by limitMode_.
    void updateLimits();
    // Writes the edge rule at axis * 2 + maxOrMin (axis 0 x, 1 y; 0 max,
    // 1 min); a negative index logs a failure line and writes nothing.
    static void setPositionProperty(int maxOrMin, GameObject* obj, int axis, uint8_t value);
    static void copyMovableArea(const GameObject* src, GameObject* dst);
    bool isCentreInMovableArea() const;

    // --- collision shapes -------------------------------------------------
    void setCollision(int32_t id, float a, float b, float c, float d);
    void setCollisionOffset(int32_t id, float a, float b, float c, float d);
    void setMCollision(int32_t id, float a, float b, float c, float d);
    void changeCollision(float a, float b, float c, float d, int32_t frames);
    // One frame of the collision size change (called by move()).
    void stepCollisionAnim();
    bool touchesMovableArea() const;
    bool isPointInClickShape(float px, float py) const;

    // --- attachments ------------------------------------------------------
    // Each vanishes the image it replaces; null changes nothing and returns
    // null.
    ObjectImage* setSprite(ObjectImage* sprite);
    ObjectImage* setSprite2(ObjectImage* sprite);
    ObjectImage* setCircleSprite(ObjectImage* circle);
    ObjectImage* setRingSprite(ObjectImage* ring);
    void setCollisionViews(ObjectImage* view, ObjectImage* view2, ObjectImage* mview);
    // Meshes it replaces are unlinked from the object (not vanished).
    void setMeshes(ObjectMesh* mesh, ObjectMesh* mesh2);
    // The first mesh's velocity moves to (vx, vy, vz) over `frames` logic
    // steps (0 counts as 1, so the step stays finite); nothing without it.
    void changeMeshSpeed(float vx, float vy, float vz, int32_t frames);
    // Tells both meshes that this object owns them (slots 0 and 1) in the
    // sync mode.
    void linkMeshes(uint8_t syncMode);
    // A mesh being destroyed leaves the slot that holds it.
    void forgetMesh(const ObjectMesh* mesh);
    void setEffect(ObjectEffect* effect);
    // Size from the main image, keeping the centre.
    void syncSizeToSprite();
    // Size from every image after a script resized them: the main image's
    // (keeping the centre), then a circle's inscribed square, and the second
    // image's own size (which places it on the object's centre).
    void syncSizeToImage();
    // Side of the square inscribed in a circle of radius 1.
    static constexpr float kCircleInscribedSide = 0.70710677f;
    // The same for an image that is not drawn (headless runs): the size
    // given, keeping the centre.
    void takeImageSize(float width, float height);

    // --- the hot row ----------------------------------------------------------
    // Position (left and top edge), centre (held at x + width_/2,
    // y + height_/2) and velocity live in the object's row (hot_row.h): its
    // list's row while listed, a row of its own otherwise. Only the list that
    // holds the object reaches the row itself; everything else goes through
    // these.
    float x() const { return row_->x; }
    float y() const { return row_->y; }
    float cx() const { return row_->cx; }
    float cy() const { return row_->cy; }
    float vx() const { return row_->vx; }
    float vy() const { return row_->vy; }
    // Plain stores: no edge rule, no image placement, and the centre does
    // not follow the edge (nor the edge the centre; see setCx for that).
    void setRawX(float value) { row_->x = value; }
    void setRawY(float value) { row_->y = value; }
    void setRawCx(float value) { row_->cx = value; }
    void setRawCy(float value) { row_->cy = value; }
    void setVx(float value) { row_->vx = value; }
    void setVy(float value) { row_->vy = value; }
    // The list pass runs this object's own step from now on (an operation
    // that may end its plainness; see hot_row.h). Cheap: one store.
    void markGeneral() { row_->bits |= row_bits::kGeneral; }
    bool rowIsPlain() const {
        return (row_->bits & (row_bits::kGeneral | row_bits::kAsleep)) == 0;
    }

    // --- the cold block -------------------------------------------------------
    // Reads: the block, or its defaults while the object has none (reading
    // makes no block).
    const ObjectCold& coldView() const { return cold_ != nullptr ? *cold_ : ObjectCold::kDefaults; }
    // Writes: the block, made on first use.
    ObjectCold& cold() {
        if (cold_ == nullptr) {
            cold_ = new ObjectCold();
        }
        return *cold_;
    }
    bool hasCold() const { return cold_ != nullptr; }

    // --- the motion block -----------------------------------------------------
    // Reads: the block, or its defaults while the object has none.
    const ObjectMotion& motionView() const {
        return motion_ != nullptr ? *motion_ : ObjectMotion::kDefaults;
    }
    // Writes: the block, made on first use.
    ObjectMotion& motion() {
        if (motion_ == nullptr) {
            motion_ = new ObjectMotion();
        }
        return *motion_;
    }
    bool hasMotion() const { return motion_ != nullptr; }

protected:
    // An object made straight into a list: `listRow`, the list's row for it
    // (holding a new row's values), is its row from the start, so no row of
    // its own is taken and given back at once. The list owns the row.
    explicit GameObject(HotRow* listRow) : row_(listRow), rowOwned_(0) {}

    HotRow& row() { return *row_; }
    const HotRow& row() const { return *row_; }

private:
    // The list that holds the object owns its row, moves it and points the
    // object at it (pointRow); it also reads the row's bits and frame stamp.
    friend class IntBulletObjectManager;
    // Points the object at `row` of its list, which already holds its
    // values; a row of its own is given back.
    void pointRow(HotRow* row) {
        if (rowOwned_ != 0) {
            delete static_cast<OwnRow*>(row_);
            rowOwned_ = 0;
        }
        row_ = row;
    }
    // The object leaves its list: its values move to a row of its own.
    void takeOwnRow() {
        row_ = new OwnRow(*row_);
        rowOwned_ = 1;
    }

    // ===== hot group: motion, edge rules, first-shape hit test ============
    // Line 0 (after the ResourceObject header, which holds the vanish and
    // visible flags): the row pointer and the rest of the motion vector.
    HotRow* row_ = new OwnRow();

public:
    float ax_ = 0.0f, ay_ = 0.0f;
    float z_ = 0.5f;  // kept within [0, 1]
    float vz_ = 0.0f;
    // Line 1: everything the collision filter and the eligibility tests of
    // the collision passes read, so that a scan over a long list touches
    // one line of every object it rejects.
    CollisionShape collision_;
    int32_t collisionShapeId_ = kShapeCircle;
    uint32_t flags_ = 0;
    // BulletObject's per-frame counters and activity flags (see above).
    int32_t invincibleFrames_ = 0;
    uint8_t objectKind_ = 0;
    uint8_t objectFlags_ = 0;  // the pattern flags byte (`flag`)
    uint8_t extras_ = 0;  // object_extras bits
    ObjectClass objectClass_ = ObjectClass::Game;
    uint8_t moveState_ = 0;  // non-zero freezes the object's own motion
    uint8_t bounceFlags_ = 0;  // 1 max x, 2 min x, 4 max y, 8 min y, 16 reflected
    uint8_t limitMode_ = 0;  // the area mode; maxX_/maxY_/minX_/minY_ its edge box
    uint8_t allAddEnable_ = 0;
    // Line 2: the rest of the motion step.
    float extVx_ = 0.0f, extVy_ = 0.0f;  // external velocity
    float allAddX_ = 0.0f, allAddY_ = 0.0f;  // one-frame shift, cleared by move()
    float prevCx_ = 0.0f, prevCy_ = 0.0f;  // centre at the start of this frame's motion
    float maxX_ = 2000.0f, maxY_ = 2000.0f;
    float minX_ = -2000.0f, minY_ = -2000.0f;
    uint8_t positionProperty_[4] = {kEdgeVanish, kEdgeVanish, kEdgeVanish, kEdgeVanish};
    int32_t frameCount_ = 0;
    int32_t vanishDelay_ = 0;
    float direction_ = 0.0f;
    float speed_ = 0.0f;
    uint8_t directionAnimActive_ = 0;
    uint8_t speedAnimActive_ = 0;
    uint8_t extSpeedAnimActive_ = 0;
    uint8_t accelAnimActive_ = 0;
    // ===== end of the hot group ============================================

    // ===== update-pass group: what the list pass reads of every object =====
    // BulletObject's runtimes (owned by BulletObject, see there) and the
    // cold block that holds its hooks, in the line after the hot group, so
    // that the pass over an object without scripts touches four lines. The
    // flag bytes the pass reads with them are only read once the pointer
    // they go with is set, so they stay with BulletObject's own fields.
    ObjectRuntime* runtime_ = nullptr;
    ObjectRuntime* presentRuntime_ = nullptr;
    ObjectRuntime* revengeRuntime_ = nullptr;
    ObjectRuntime* damageRuntime_ = nullptr;
    // The rarely used rest (hooks, second and M shapes, locals...): null
    // until the object first writes any of it; see object_cold.h.
    ObjectCold* cold_ = nullptr;
    int32_t commandTimer_ = 0;  // a pattern wait, counted down by the object
    // ===== end of the update-pass group ====================================

    float width_ = 0.0f, height_ = 0.0f;
    int32_t movableArea_[4] = {0, 1024, 0, 576};  // min x, max x, min y, max y
    int32_t collision2ShapeId_ = kShapeCircle;  // follows the first shape's id
    int32_t drawLevel_ = 0;
    int32_t clickGroup_ = 0;
    int32_t clickId_ = 0;
    uint8_t blockType_ = 0;  // the unmovable byte of the block commands
    uint8_t fireFlagA_ = 0;  // 1: fires nothing while touching (ground enemies)
    uint8_t fireFlagB_ = 0;  // the second flags byte (`flag2`); not 0: no contact damage

private:
    uint8_t rowOwned_ = 1;  // row_ is the object's own (it is in no list)

public:
    // The motion changes in progress and the bounce rule (see
    // object_motion.h): null until the object first sets any of them.
    ObjectMotion* motion_ = nullptr;
    ObjectImage* sprite_ = nullptr;

protected:
    void setXSlow(float value);
    void setYSlow(float value);
    // Recomputes the kImages bit from the attachment pointers.
    void refreshImageExtra();
    // Unlinks the held meshes other than the two given.
    void unlinkMeshes(const ObjectMesh* keep, const ObjectMesh* keep2);
    // Edge rules of one side; `value` is the coordinate just stored.
    void applyEdge(int side);
    // Moves the images after a change of x() (y()), before the centre moves.
    void placeImagesX(float oldCx);
    void placeImagesY(float oldCy);
    void placeViewsX();
    void placeViewsY();
    // Left and top edge of the display of a shape: a circle's bounding box,
    // else the rectangle's.
    float viewX(int32_t id, const CollisionShape& shape) const;
    float viewY(int32_t id, const CollisionShape& shape) const;
    // With the collision-display setting on: the display `view` of a shape
    // is vanished and a new one made in its place (none for a circle without
    // a radius or an unknown id). `first` marks the first shape, whose
    // circle and syncedge displays show their images' full rectangles.
    void rebuildCollisionView(ObjectImage*& view, int32_t id, const CollisionShape& shape,
                              bool first);
};

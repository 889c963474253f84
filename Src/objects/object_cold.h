#pragma once
// ObjectCold: what few objects use, kept out of the object so that making
// one (a bullet, by the thousand in a volley) writes fewer lines and a live
// bullet holds fewer bytes.
//
// Made on the object's first write to any of it (GameObject::cold()), from
// its own pool; owned by the object and deleted with it. Reads go through
// GameObject::coldView(), which answers the defaults below while the block
// does not exist, so reading never makes one. The handles and the runtimes
// it holds belong to the object (BulletObject releases them); the block
// only stores them.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/core/object_pool.h"
#include "Src/objects/collision_shape.h"
#include "Src/objects/command_values.h"
#include "Src/objects/local_var_table.h"
#include "Src/objects/object_services.h"
#include "Src/objects/route_finder.h"

struct ObjectCold {
    VELLIS_POOLED_CLASS(ObjectCold)

public:
    // --- script hooks (handles owned by the object) ---------------------------
    ScriptHook* execFunc_ = nullptr;
    ScriptHook* presentFunc_ = nullptr;
    ScriptHook* revengeFunc_ = nullptr;
    ScriptHook* damageFunc_ = nullptr;
    ScriptHook* dotFunc_ = nullptr;
    ScriptHook* stunFunc_ = nullptr;
    ScriptHook* stunPresentFunc_ = nullptr;
    ScriptHook* clickFunc_ = nullptr;
    ScriptHook* keyFunc_ = nullptr;
    // Sub-functions in list order, and the enabled flag of each index (the
    // flags may run ahead of the functions).
    std::vector<ScriptHook*> subFuncs_;
    std::vector<int32_t> subFuncEnabled_;

    // --- the second and M collision shapes, the size change, the displays ------
    CollisionAnim collisionAnim_;
    CollisionShape collision2_;
    CollisionShape mcollision_;
    int32_t mcollisionShapeId_ = kShapeCircle;
    ObjectImage* collisionView_ = nullptr;
    ObjectImage* collision2View_ = nullptr;
    ObjectImage* mcollisionView_ = nullptr;

    // --- images beyond the main one, meshes, effect ---------------------------
    ObjectImage* sprite2_ = nullptr;
    ObjectImage* circleSprite_ = nullptr;
    ObjectImage* ringSprite_ = nullptr;
    ObjectMesh* mesh_ = nullptr;
    ObjectMesh* mesh2_ = nullptr;
    ObjectEffect* effect_ = nullptr;
    float width2_ = 0.0f, height2_ = 0.0f;  // the second image's size
    // Image turning: the direction mode (1536 none), the turn and its frames.
    int32_t imgDirMode_ = 1536;
    float imgAngle_ = 0.0f, imgRotateSpeed_ = 0.0f;
    int32_t imgRotateFrames_ = 0;
    uint8_t imgRotating_ = 0;

    // --- clicks -----------------------------------------------------------------
    uint8_t clickEnabled_ = 0;
    uint8_t selectEnabled_ = 1;
    uint8_t clickAction_ = 0;
    // Set while the object is entered in the manager's click-object table,
    // so that its removal clears the entry; the key it was entered under
    // (a program may change clickGroup_ and clickId_ after that).
    uint8_t clickRegistered_ = 0;
    int32_t clickKeyGroup_ = 0;
    int32_t clickKeyId_ = 0;
    int32_t clickShapeId_ = kShapeCircle;
    float click_[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // --- route, character, the offset that follows the parent -----------------
    std::unique_ptr<RouteFinder> routeFinder_;
    CharacterRecord* charaInfo_ = nullptr;
    float parentDx_ = 0.0f, parentDy_ = 0.0f;

    // --- values few bullets set --------------------------------------------------
    int32_t fireParam_ = 0;  // a group's quick value (`quick` of its command)
    // The command values but the direction kind (see command_values.h).
    CommandValues commandValues_;
    // The lowest vital damage leaves, while enabled.
    uint8_t minVitalEnabled_ = 0;
    int32_t minVital_ = 0;
    // Degrees, as script "SetCollisionDirection" writes it; scripts keep it
    // with the object, the hit tests turn shapes by the image direction.
    float collisionDirection_ = 0.0f;
    int32_t targetId_ = 0;  // the lock-on key

    // --- family (of a BulletObject; kept by it) ----------------------------------
    BulletObject* parent_ = nullptr;
    std::vector<BulletObject*> children_;
    uint32_t childMode_ = 0;  // 0x1 revenge as revenge, 0x4 vanish as vanish

    // --- locals, local strings, clickable functions ---------------------------
    LocalVarTable localVars;
    std::unordered_map<NameId, NameId> localStrs;
    NameId clickFuncName[3];
    ScriptValueRef clickFuncReceivers[3];
    // Runtimes dropped by reset() while they may still be executing (a
    // command can reset its own object); deleted with the object.
    std::vector<ObjectRuntime*> retiredRuntimes;

    // A hook, a sub-function or the collision size change gives the object
    // work of its own each frame.
    bool givesFrameWork() const {
        return execFunc_ != nullptr || presentFunc_ != nullptr || revengeFunc_ != nullptr ||
               damageFunc_ != nullptr || dotFunc_ != nullptr || stunFunc_ != nullptr ||
               stunPresentFunc_ != nullptr || clickFunc_ != nullptr || !subFuncs_.empty() ||
               collisionAnim_.active != 0;
    }

    // An image, display, mesh or effect is attached here.
    bool holdsAttachments() const {
        return sprite2_ != nullptr || circleSprite_ != nullptr || ringSprite_ != nullptr ||
               collisionView_ != nullptr || collision2View_ != nullptr ||
               mcollisionView_ != nullptr || mesh_ != nullptr || mesh2_ != nullptr ||
               effect_ != nullptr;
    }

    // The values of an object that never made its block.
    static const ObjectCold kDefaults;
};

VELLIS_POOL_TRAITS(ObjectCold, "ObjectColdAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)

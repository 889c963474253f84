// Script functions: object creation. The 106 CreateBullet functions are one
// template (createBullet<kind | form>, script_object_functions.h) over the
// kind table below and the placement of each form; two routines do the work,
// one per family.

#include <array>
#include <string>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/game_info.h"
#include "Src/script/script_object_functions.h"
#include "Src/script/xtal_manager.h"
#include "shared/string_conv.h"

namespace script {

namespace {

// What a kind does beyond its list, kind code and draw level.
enum class Extra : uint8_t { None, ClickId, Enemy, Refused, Vital16, Player, Option };

struct KindRow {
    std::unique_ptr<IntBulletObjectManager> BulletObjectManager::*list;
    uint8_t objectKind;
    int32_t drawLevel;  // kCreatorLevel: the creator's
    // Shot and Bomb: refused while the creator is stunned.
    Extra extra;
};

constexpr int32_t kCreatorLevel = -1;
using M = BulletObjectManager;

// Indexed by kind::Kind. AutoPauseObject has no row: it becomes PauseObject
// while the game is paused and Object otherwise.
constexpr std::array<KindRow, kind::AutoPauseObject> kKinds{{
    {&M::bulletmgr_, 3, kCreatorLevel, Extra::ClickId},               // Bullet
    {&M::plainobjectmgr_, 0, kCreatorLevel, Extra::None},             // Object
    {&M::blockmgr_, 0, kCreatorLevel, Extra::None},                   // Block
    {&M::enemymgr_, 2, 20, Extra::Enemy},                             // Enemy
    {&M::itemmgr_, 10, 41, Extra::None},                              // Item
    {&M::shotmgr_, 4, 35, Extra::Refused},                            // Shot
    {&M::bombmgr_, 9, 36, Extra::Refused},                            // Bomb
    {&M::shieldmgr_, 23, 37, Extra::Vital16},                         // Shield
    {&M::enemybarriermgr_, 24, 24, Extra::Vital16},                   // EnemyBarrier
    {&M::plainobjectmgr_, 1, 30, Extra::Player},                      // Player
    {&M::optionmgr_, 20, 31, Extra::Option},                          // Option
    {&M::delayobjectmgr_, 0, kCreatorLevel, Extra::None},             // DObject
    {&M::partymgr_, 21, 30, Extra::None},                             // Party
    {&M::cutinmgr_, 0, kCreatorLevel, Extra::None},                   // CutinObject
    {&M::ignorecutinmgr_, 0, kCreatorLevel, Extra::None},             // IgnoreCutinObject
    {&M::ignorecutindobjectmgr_, 0, kCreatorLevel, Extra::None},      // IgnoreCutinDObject
    {&M::pausemgr_, 18, kCreatorLevel, Extra::None},                  // PauseObject
    {&M::anytimemgr_, 0, kCreatorLevel, Extra::None},                 // AnytimeObject
    {&M::interrupticonmgr_, 0, kCreatorLevel, Extra::None},           // InterruptIconObject
}};

constexpr int32_t kEnemyVital = 65535;
constexpr int32_t kBarrierVital = 16;

// Steps 1 to 8 of a creation, shared by both families: the object taken
// from its list's pool, its kind applied, placed at the centre (x, y) at
// rest, linked to the creator when asked. Null when there is no creator, the
// creation is refused or the pool gives no object.
BulletObject* createPlaced(kind::Kind k, bool link, double x, double y) {
    BulletObject* creator = currentObject();
    if (creator == nullptr || bulletObjectManager == nullptr || k >= kind::AutoPauseObject) {
        return nullptr;
    }
    const KindRow& row = kKinds[k];
    if (row.extra == Extra::Refused && creator->isStunned()) {
        return nullptr;
    }
    BulletObjectManager& manager = *bulletObjectManager;
    BulletObject* object = (manager.*row.list)->createObject();
    if (object == nullptr) {
        return nullptr;  // the list logged the empty pool
    }
    if (row.extra == Extra::Enemy) {
        manager.enemyExistsComputed_ = 1;
        manager.enemyExistsAnswer_ = 1;
    }
    object->objectKind_ = row.objectKind;
    object->setDrawLevel(row.drawLevel == kCreatorLevel ? creator->drawLevel_ : row.drawLevel);
    switch (row.extra) {
    case Extra::ClickId:
        object->clickId_ = creator->clickId_;
        break;
    case Extra::Vital16:
        object->setVital(kBarrierVital);
        break;
    case Extra::Option:
        manager.optionObject_ = object;
        break;
    case Extra::Player:
        object->limitMode_ = 1;
        manager.player_ = object;
        break;
    default:
        break;
    }
    object->markGeneral();
    object->setRawCx(static_cast<float>(x));
    object->setRawCy(static_cast<float>(y));
    object->setRawX(static_cast<float>(double(object->cx()) - object->width_ * 0.5));
    object->setRawY(static_cast<float>(double(object->cy()) - object->height_ * 0.5));
    object->setSpeed(0.0f);
    object->setDirection(0.0f);
    if (link) {
        linkToParent(*object, *creator);
        creator->cold().childMode_ |= 0x1;
    }
    if (row.extra == Extra::Enemy) {
        object->setVital(kEnemyVital);
    }
    return object;
}

}  // namespace

BulletObject* createScriptObject(kind::Kind k, bool link, double x, double y, ScriptValue name,
                                 ScriptValue receiver) {
    // The target key: equal names share one interned text, so TargetVanish
    // and TargetRevenge compare handles. A new name past the scripts' cap
    // stops the script before anything is made.
    const std::string_view text = name.text();
    static std::wstring wide;  // main thread only; reused
    assignWideString(wide, text);
    const WNameId key = scriptWideName(wide);
    BulletObject* object = createPlaced(k, link, x, y);
    if (object == nullptr) {
        return nullptr;
    }
    object->patternName_ = key;
    if (xtalManager != nullptr) {
        ScriptHook* handle = xtalManager->createFunction(receiver.hold(), std::string(text));
        ScriptHook* old = object->cold().execFunc_;
        object->cold().execFunc_ = handle;
        XtalManager::releaseHook(old);
    }
    return object;
}

BulletObject* createScriptPatternObject(kind::Kind k, bool link, double x, double y, ScriptValue label) {
    const WNameId id = patternLabel(label);
    BulletObject* object = createPlaced(k, link, x, y);
    if (object != nullptr) {
        // The action runs on the new object; the creator keeps its program.
        startPattern(*object, PatternSlot::Main, id);
    }
    return object;
}

BulletObject* createFromScript(kind::Kind k, form::Form f, double x, double y, ScriptValue name,
                               ScriptValue receiver) {
    const BulletObject* creator = currentObject();
    if (creator == nullptr) {
        return nullptr;
    }
    if (k == kind::AutoPauseObject) {
        k = gameInfo != nullptr && gameInfo->paused_ != 0 ? kind::PauseObject : kind::Object;
    }
    if (f == form::Child || f == form::ChildRev || f == form::BMLChild) {
        x += creator->cx();
        y += creator->cy();
    }
    const bool link = f == form::Child || f == form::ChildAbs || f == form::BMLChild;
    if (f == form::BML || f == form::BMLChild) {
        return createScriptPatternObject(k, link, x, y, name);
    }
    return createScriptObject(k, link, x, y, name, receiver);
}

}  // namespace script

#pragma once
// BulletObjectManager: the one owner of every game object of a scene.
//
// Holds the nineteen object lists into which all creation goes, the object
// whose update is running (script "GetThis"), the player, the option, the
// mouse, pause and game-over objects, the click-group tables, the shared
// vital table, the item templates, the pending all-add offset and the
// per-step enemy-exists cache; and offers the operations that act on all
// lists at once. The laser lists and the selectable managers belong to later
// modules; they join the counting, clearing and searching here as
// ObjectListGroups; the two selectable managers are its own members.
//
// Every object pointer held here is cleared when its object is removed from
// its list (forgetObject), so none of them names a recycled object. The sine
// table through which every direction becomes a velocity is getSin.
//
// One instance, created at engine initialisation and reachable through the
// global `bulletObjectManager`; main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/objects/click_table.h"
#include "Src/objects/int_bullet_object_manager.h"
#include "Src/objects/sine_table.h"

class BulletML_Node;
class LaserLists;
class SelectableObjectManager;
enum class LaserListId : uint8_t;

class BulletObjectManager : public IntBulletObjectManager {
public:
    BulletObjectManager();
    ~BulletObjectManager() override;

    // Sine of an angle in degrees by table lookup (0.1 degree steps, no
    // interpolation); callers take the cosine as the sine of angle + 90.
    static double getSin(double degrees) { return sine_table::lookup(degrees); }

    // Objects created in bulletmgr_, enemymgr_, shotmgr_, bombmgr_ with the
    // draw level and kind of the current object; null when the pool is
    // exhausted.
    BulletObject* createBulletFromCurrent();
    BulletObject* createEnemyFromCurrent();
    BulletObject* createShotFromCurrent();
    BulletObject* createBombFromCurrent();

    // Centre of the player's first collision shape; 0 without a player.
    double getPlayerCx() const;
    double getPlayerCy() const;
    double getPlayerDistance() const;
    double getOptionDistance() const;
    // Records the player's centre at the start of a logic step (the frame
    // step calls it before the update); objects following the player move
    // by its change from there. Nothing changes without a player.
    void recordPlayerStepStart();

    int numBullet() const;
    int numEnemy() const;
    int isEnemyExists();
    // Start of every logic step: forget the cached enemy answer.
    void beginLogicStep();
    void setAllAddPos_BulletEnemy(double x, double y);
    // Hands the pending all-add pair to the twelve lists that take it and
    // sets it back to zero.
    void handOverAllAdd();

    void targetRevenge(WNameId key);
    void targetRevengeWithName(NameId name);
    void targetVanish(WNameId key);
    void targetVanishWithName(NameId name);
    bool isObjectExist(std::string_view text) const;
    // Empties every list (scene reset); objects go back to their pools.
    void clearAll();
    void syncMeshes();

    // Shared vital table.
    double getSharedVital(int id) const;
    void setSharedVital(int id, double vital);
    void addSharedVital(int id, double delta);

    // The laser module's lists; not owned (the module outlives scenes).
    void setLaserLists(LaserLists* lists) { laserLists_ = lists; }
    LaserLists* laserLists() const { return laserLists_; }
    void setItemTemplates(const BulletML_Node* first, const BulletML_Node* second);

    // --- the logic step --------------------------------------------------------
    // The object update pass (exec_bullet.cpp): once per logic step before
    // the collision passes, and once when a game state is entered.
    void execBullet();
    // The collision passes (exec_collision.cpp): once per logic step after
    // the update pass and the script runtime's light collection.
    void execCollision();
    // The collision passes skip the objects whose first shape cannot reach
    // the tested object's (on by default); off, every pair is tested. Both
    // give the same hits in the same order.
    void setCollisionBroadPhase(bool on) { broadPhase_ = on; }
    // The update pass runs plain rows in the batch kernel (on by default);
    // off, every object takes its own step. Both give the same state.
    void setBatchPass(bool on);
    bool collisionBroadPhase() const { return broadPhase_; }
    // Storage of the collision passes: the bullet rows that the hit passes
    // of the player, the party and the option share (kept between steps, so
    // a steady step does not allocate).
    std::vector<uint32_t>& collisionRows() { return collisionRows_; }

    // --- bullets into items (bullet_to_item.cpp) -------------------------------
    void cancelBulletsInRange();
    void cancelBulletsToItems();
    void convertFlagged(IntBulletObjectManager& list);
    void convertFlaggedLasers(LaserListId list);
    void convertAllFlagged();

    // --- clicks (click_groups.cpp) ---------------------------------------------
    void hitTestMouse(int x, int y);
    void updateClickStates();
    void resetAllClickAction();
    void resetClickGroupDecided(int group);
    BulletObject* findClickActionObject();
    void setClickGroupDisabledAll(int value);
    int isClickGroupDisabled(int group) { return clickGroupDisabled_[group]; }
    void resetClickGroupDisabled() { clickGroupDisabled_.clear(); }
    // "getCurentSelectedGroup", "getCurentSelectedID": 0 without a mouse object.
    int getCurrentSelectedGroup() const;
    int getCurrentSelectedId() const;

    // Click-group tables.
    void clearClickObjects();
    void registerClickGroups();
    void registerClickObject(BulletObject* object);
    BulletObject* findClickObject(int group, int id) const;
    // True when the group is disabled in either table (an absent group is
    // entered with 0).
    bool isClickGroupBlocked(int group);
    void setClickGroupDisabled(int group, int value) { clickGroupDisabled_[group] = value; }
    void setClickGroupDisabledForced(int group, int value) { clickGroupForced_[group] = value; }
    // The party member nearest to the object (click group 1, ids 1..19)
    // when it lies strictly within the range; null otherwise.
    const BulletObject* nearestPartyMember(const BulletObject& object, float range) const;

    // Clears every reference this manager keeps to an object that leaves
    // its list for good.
    void forgetObject(const BulletObject* object);

    // A hash of every list's count and of each object's id, kind, position,
    // speed and direction, in list order: two runs of the same stage agree
    // exactly when their objects do (replays and determinism tests).
    // Ids can be left out: they come from a counter that runs on through the
    // session, so a stage played back later in a session gives other ids
    // for the same objects (the replay trace leaves them out).
    enum class Ids { Included, Omitted };
    uint64_t stateHash(Ids ids = Ids::Included) const;

private:
    template <class Visit>
    void forEachRevengeTarget(Visit&& visit);

public:

    // --- lists, in declaration order -------------------------------------------
    std::unique_ptr<IntBulletObjectManager> delayobjectmgr_, plainobjectmgr_, blockmgr_, optionmgr_,
        bulletmgr_, partymgr_, enemymgr_, shotmgr_, groupmgr_, pausemgr_, itemmgr_, bombmgr_,
        shieldmgr_, enemybarriermgr_, cutinmgr_, anytimemgr_, ignorecutinmgr_,
        ignorecutindobjectmgr_, interrupticonmgr_;

    BulletObject* current_ = nullptr;
    BulletObject* player_ = nullptr;
    BulletObject* mouseObject_ = nullptr;
    BulletObject* optionObject_ = nullptr;
    BulletObject* pauseObject_ = nullptr;
    BulletObject* gameOverObject_ = nullptr;
    // The system object of "bomb2_top", restarted when the player survives
    // a miss.
    BulletObject* bombObject2_ = nullptr;
    // The objects whose finished main program a rule starts again from its
    // root (the game-over object at the game over, the bomb object after a
    // survived miss): they keep it once it ends.
    bool restartsMainProgramOf(const BulletObject& object) const {
        return &object == gameOverObject_ || &object == bombObject2_;
    }
    // The two selectable managers and the one whose commands run now.
    std::unique_ptr<SelectableObjectManager> selectmgr_, pauseselectmgr_;
    SelectableObjectManager* currentSelectMgr_ = nullptr;
    const BulletML_Node* itemTemplate1_ = nullptr;
    const BulletML_Node* itemTemplate2_ = nullptr;
    double playerStepStartCx_ = 0.0;
    double playerStepStartCy_ = 0.0;
    int32_t enemyExistsComputed_ = 0;
    int32_t enemyExistsAnswer_ = 0;
    double pendingAllAddX_ = 0.0;
    double pendingAllAddY_ = 0.0;

    // Room in every list's arrays for `slots` objects
    // (IntBulletObjectManager::reserveSlots).
    void reserveListSlots(size_t slots);

private:
    // The nineteen lists in declaration order.
    std::array<IntBulletObjectManager*, 19> allLists() const;

    // Runs the three steps of a selectable manager as the current one.
    void stepSelectable(SelectableObjectManager& manager);
    // The eight lists of clickable objects, in the order of the tests.
    std::array<IntBulletObjectManager*, 8> clickableLists() const;

    LaserLists* laserLists_ = nullptr;
    bool broadPhase_ = true;
    std::vector<uint32_t> collisionRows_;
    ClickTable clickObjects_;
    std::unordered_map<int, int> clickGroupDisabled_;
    std::unordered_map<int, int> clickGroupForced_;
    std::map<int, double> sharedVitals_;
};

// The instance; null before engine initialisation and after shutdown.
extern BulletObjectManager* bulletObjectManager;

// The object whose program runs now (the manager's current object); null
// without a manager or outside an object's step.
inline BulletObject* currentObject() {
    return bulletObjectManager != nullptr ? bulletObjectManager->current_ : nullptr;
}

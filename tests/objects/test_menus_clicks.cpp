// Clickable manager, click groups, selectable menus and the update pass.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/objects/selectable_object.h"
#include "platform/ui/cursor.h"
#include "tests/objects/game_host_fake.h"
#include "tests/objects/object_fakes.h"

using object_fakes::FakeHook;
using object_fakes::FakeRuntime;
using object_fakes::GameHost;
using object_fakes::placeCircle;

namespace {

// Stands in for the game host and keeps each hook it hands out in creation order, so a test
// reaches the hook of its first push or set as made[0], the next as made[1] and so on, and can
// read how often it ran.
class HookHost : public GameHost {
public:
    ScriptHook* createFunction(const ScriptValueRef&, NameId name) override {
        auto* hook = new FakeHook(name.text());
        made.push_back(hook);
        return hook;
    }
    std::vector<FakeHook*> made;
};

}  // namespace

TEST(Clicks, KickCancelOnAnEmptyStackDoesNothingAndPushClearsTheKick) {
    HookHost host;
    ClickableManager clicks;
    clicks.kickCancel();
    clicks.runCancelFunction();
    clicks.pushClickableCancelFunction(nullptr, "onCancel");
    clicks.runCancelFunction();
    EXPECT_EQ(host.made[0]->calls, 0);  // the push cleared the kick
    clicks.kickCancel();
    clicks.runCancelFunction();
    clicks.runCancelFunction();
    EXPECT_EQ(host.made[0]->calls, 2);  // called every step while kicked
}

TEST(Clicks, SetReplacesOnlyTheTop) {
    HookHost host;
    ClickableManager clicks;
    // Setting on an empty stack makes a first entry, so the depth becomes 1 rather than staying 0.
    // The hooks are made in the order a, b, c, which is why c is made[2] below.
    clicks.setClickableCancelFunction(nullptr, "a");
    EXPECT_EQ(clicks.cancelDepth(), 1u);
    clicks.pushClickableCancelFunction(nullptr, "b");
    clicks.setClickableCancelFunction(nullptr, "c");
    EXPECT_EQ(clicks.cancelDepth(), 2u);
    clicks.kickCancel();
    clicks.runCancelFunction();
    // Set replaced b with c at the top and left a beneath it. Only the top entry answers a kick,
    // so a must not run.
    EXPECT_EQ(host.made[0]->calls, 0);
    EXPECT_EQ(host.made[2]->calls, 1);
    clicks.popClickableCancelFunction();
    clicks.popClickableCancelFunction();
    // This is one pop more than the two entries present. It must be harmless: the depth is
    // unsigned, and going below zero would turn it into a huge number.
    clicks.popClickableCancelFunction();
    EXPECT_EQ(clicks.cancelDepth(), 0u);
}

TEST(Clicks, SetCursorPosNeedsAMouseAndIsNotScaled) {
    GameHost host;
    ClickableManager clicks;
    // Without a mouse the request is refused and reported as false; the same call goes through
    // once the host has one.
    EXPECT_FALSE(clicks.setCursorPos(10.9, 20.2));
    host.mouse = true;
    clicks.setCursorPos(10.9, 20.2);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(platform::ui::lastCursorRequest(x, y));
    // The fraction is cut off, not rounded: 10.9 becomes 10.
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // A coordinate that is not a number must be refused before the conversion to int, because C++
    // leaves that conversion undefined.
    EXPECT_FALSE(clicks.setCursorPos(std::numeric_limits<double>::quiet_NaN(), 0));
}

TEST(Clicks, MouseObjectFollowsTheGameState) {
    GameHost host;
    BulletObjectManager manager;
    // Builds a clickable circle centred on (50, 50). The three objects made with it lie exactly on
    // top of each other, so the game state and the list they belong to decide which one the
    // pointer gets, not their position.
    auto clickable = [&](IntBulletObjectManager& list) {
        BulletObject* o = list.createObject();
        placeCircle(*o, 50, 50, 5);
        o->cold().clickEnabled_ = 1;
        o->cold().click_[2] = 10.0f;
        return o;
    };
    BulletObject* plain = clickable(*manager.plainobjectmgr_);
    BulletObject* pause = clickable(*manager.pausemgr_);
    BulletObject* party = clickable(*manager.partymgr_);
    manager.hitTestMouse(50, 50);
    // With nothing paused the party object wins over the plain one under the same pointer, and the
    // loser is marked as unselected.
    EXPECT_EQ(manager.mouseObject_, party);
    EXPECT_EQ(plain->pendingClickState_, kClickUnselected);
    host.paused = true;
    manager.hitTestMouse(50, 50);
    EXPECT_EQ(manager.mouseObject_, pause);
    host.paused = false;
    // Vanishing takes the party object out of the contest at once, although no update pass has
    // removed it from its list. Without this the later checks could not single out the plain
    // object.
    party->setVanish(1);
    host.interruptIcon = 1;
    manager.hitTestMouse(50, 50);
    // While the interrupt icon is up the plain object is not picked either, and with no mouse
    // object the selected group reads 0.
    EXPECT_EQ(manager.mouseObject_, nullptr);
    EXPECT_EQ(manager.getCurrentSelectedGroup(), 0);
    host.interruptIcon = 0;
    manager.hitTestMouse(50, 50);
    EXPECT_EQ(manager.mouseObject_, plain);
}

TEST(Clicks, RemovedObjectLeavesTheClickTable) {
    GameHost host;
    BulletObjectManager manager;
    BulletObject* o = manager.plainobjectmgr_->createObject();
    o->clickGroup_ = 3;
    o->clickId_ = 4;
    // The table is filled by this call and not by assigning the two fields, so a lookup before it
    // would not know the object.
    manager.registerClickGroups();
    EXPECT_EQ(manager.findClickObject(3, 4), o);
    o->setVanish(1);
    manager.execBullet();  // the update pass removes it
    EXPECT_EQ(manager.findClickObject(3, 4), nullptr);
}

TEST(Clicks, ObjectWhoseKeyChangedAfterTheRebuildLeavesNoEntry) {
    GameHost host;
    BulletObjectManager manager;
    BulletObject* o = manager.plainobjectmgr_->createObject();
    o->clickGroup_ = 3;
    o->clickId_ = 4;
    manager.registerClickGroups();
    // Its program moves it to another group and id, then it is removed.
    o->clickGroup_ = 5;
    o->clickId_ = 6;
    o->setVanish(1);
    // The entry is still filed under the old key (3, 4). A removal that looked only under the
    // object's present key (5, 6) would leave a pointer to a destroyed object behind.
    manager.execBullet();
    EXPECT_EQ(manager.findClickObject(3, 4), nullptr);
    EXPECT_EQ(manager.findClickObject(5, 6), nullptr);
}

TEST(Clicks, ObjectReplacedUnderItsKeyDoesNotEraseTheNewEntry) {
    GameHost host;
    BulletObjectManager manager;
    BulletObject* first = manager.plainobjectmgr_->createObject();
    BulletObject* second = manager.enemymgr_->createObject();
    for (BulletObject* o : {first, second}) {
        o->clickGroup_ = 2;
        o->clickId_ = 7;
    }
    manager.registerClickGroups();  // plain objects first, then enemies
    ASSERT_EQ(manager.findClickObject(2, 7), second);
    first->setVanish(1);
    // The key (2, 7) now belongs to the second object. Removing the first must therefore compare
    // the stored object as well as the key, or the live enemy would become unreachable.
    manager.execBullet();
    EXPECT_EQ(manager.findClickObject(2, 7), second);
}

TEST(ClickTableTest, KeepsEveryKeyThroughGrowthAndErasure) {
    // The table never reads the objects: distinct addresses stand for them.
    static char storage[300];
    std::vector<BulletObject*> objects;
    for (char& byte : storage) {
        objects.push_back(reinterpret_cast<BulletObject*>(&byte));
    }
    ClickTable table;
    for (int i = 0; i < 300; ++i) {
        // The id alone makes each key unique; the group repeats every seven entries, so the table
        // has to tell keys apart by both parts. Entry 8, for example, is filed under (1, 8) and
        // entry 1 under (1, 1).
        table.assign(i % 7, i, objects[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(table.size(), 300u);
    // Takes out indices 0, 3, 6 and so on: 100 entries go and 200 stay. The lookups below then
    // show that erasing one entry does not lose another.
    for (int i = 0; i < 300; i += 3) {
        EXPECT_TRUE(table.erase(i % 7, i, objects[static_cast<size_t>(i)]));
    }
    // Key (1, 1) holds objects[1], which the loop above left in place because 1 is not a multiple
    // of 3. The erase fails on the object, not on a missing key.
    EXPECT_FALSE(table.erase(1, 1, objects[0])) << "the entry names another object";
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(table.find(i % 7, i), i % 3 == 0 ? nullptr : objects[static_cast<size_t>(i)])
            << i;
    }
    // Clearing empties the table but keeps its storage, so it can be filled to the same size again
    // without growing.
    const size_t capacity = table.capacity();
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(1, 1), nullptr);
    EXPECT_EQ(table.capacity(), capacity);
}

// --- selectable menus --------------------------------------------------------------------

namespace {

// Puts a menu entry in cell (x, y) of the manager's table. These cells are what the bounds and the
// cursor movement are worked out from.
SelectableObject* entry(SelectableObjectManager& m, int x, int y) {
    SelectableObject* o = m.createObject();
    o->objectKind_ = SelectableObject::kKindEntry;
    o->tableX_ = x;
    o->tableY_ = y;
    return o;
}

}  // namespace

TEST(Menus, CursorWrapsWithinTheTable) {
    SelectableObjectManager m;
    entry(m, 0, 0);
    entry(m, 1, 0);
    entry(m, 0, 1);
    // The bounds come from the largest coordinates in use, so the table counts as 2 by 2 although
    // cell (1, 1) is empty.
    m.updateBounds();
    EXPECT_EQ(m.maxX_, 1);
    EXPECT_EQ(m.maxY_, 1);
    m.cursorX_ = 0;
    m.cursorY_ = 1;
    // 2 is past the last column, so x wraps to 0; row 1 has an entry there and y stays.
    m.setCursorX(2);
    EXPECT_EQ(m.cursorX_, 0);
    EXPECT_EQ(m.cursorY_, 1);
    // -1 wraps to the last column, 1. That column only has an entry in row 0, so the cursor cannot
    // stay in row 1 and y becomes 0.
    m.setCursorX(-1);
    EXPECT_EQ(m.cursorX_, 1);
    EXPECT_EQ(m.cursorY_, 0);
    m.setCursorY(5);
    EXPECT_EQ(m.cursorY_, 0);
    m.setCursorY(-1);
    EXPECT_EQ(m.cursorY_, 1);
}

TEST(Menus, DecidedEntryLeavesTheBoundsButNotTheColumnEnd) {
    SelectableObjectManager m;
    entry(m, 0, 0);
    entry(m, 0, 2)->flags_ = selectable_flags::kDecided;
    m.updateBounds();
    // The decided entry in row 2 is ignored here, which leaves row 0 as the last row.
    EXPECT_EQ(m.maxY_, 0);
    m.cursorY_ = -1;
    // A row of -1 is taken to the end of the column. That end still counts the decided entry, so
    // the cursor lands on row 2, beyond maxY_.
    m.setCursorX(0);
    EXPECT_EQ(m.cursorY_, 2);
}

TEST(Menus, ProgramsRunByState) {
    SelectableObjectManager m;
    SelectableObject* o = entry(m, 0, 0);
    auto* main = new FakeRuntime("main");
    auto* selected = new FakeRuntime("selected");
    auto* unselected = new FakeRuntime("unselected");
    o->runtime_ = main;
    o->unselectedRuntime_ = unselected;
    // Each row changes the entry, runs one step and gives the programs' run
    // counts afterwards (main, selected, unselected).
    const struct {
        const char* state;
        std::function<void()> change;
        int main, selected, unselected;
    } steps[] = {
        {"main program off (runMainInRevenge_ 0)", [] {}, 0, 0, 0},
        {"neither selected nor decided", [&] { o->runMainInRevenge_ = 1; }, 0, 0, 1},
        {"selected without a selected program",
         [&] { o->flags_ = selectable_flags::kSelected; }, 0, 0, 1},
        {"selected with a selected program", [&] { o->selectedRuntime_ = selected; }, 0, 1, 1},
    };
    for (const auto& step : steps) {
        step.change();
        m.execRuntimes();
        EXPECT_EQ(main->execs, step.main) << step.state;
        EXPECT_EQ(selected->execs, step.selected) << step.state;
        EXPECT_EQ(unselected->execs, step.unselected) << step.state;
    }
}

TEST(Menus, CursorRunsItsMainProgramUntilItsUnselectedOneIsAllowed) {
    SelectableObjectManager m;
    SelectableObject* cursor = m.createObject();
    cursor->objectKind_ = SelectableObject::kKindCursor;
    cursor->runMainInRevenge_ = 1;
    auto* cursorMain = new FakeRuntime("cursor");
    auto* cursorIdle = new FakeRuntime("idle");
    cursor->runtime_ = cursorMain;
    cursor->unselectedRuntime_ = cursorIdle;
    // The cursor has an unselected program from the start but runs its main one, unlike an entry,
    // until kCursorUnselected is set. From then on the two swap and the main count stops at 1.
    m.execRuntimes();
    EXPECT_EQ(cursorMain->execs, 1);
    EXPECT_EQ(cursorIdle->execs, 0);
    cursor->flags_ = selectable_flags::kCursorUnselected;
    m.execRuntimes();
    EXPECT_EQ(cursorMain->execs, 1);
    EXPECT_EQ(cursorIdle->execs, 1);
}

TEST(Menus, UpdateCursorSelectsAndFocuses) {
    SelectableObjectManager m;
    SelectableObject* a = entry(m, 0, 0);
    SelectableObject* b = entry(m, 1, 0);
    auto* selectedA = new FakeRuntime("sa");
    auto* unselectedA = new FakeRuntime("ua");
    a->selectedRuntime_ = selectedA;
    a->unselectedRuntime_ = unselectedA;
    // The cursor starts on cell (0, 0), so this selects a and restarts its selected program from
    // the beginning.
    m.updateCursor();
    EXPECT_EQ(a->flags_, selectable_flags::kSelected);
    EXPECT_EQ(b->flags_, 0u);
    EXPECT_EQ(selectedA->restarts, 1);
    // The bounds must be known before the cursor moves, or column 1 might be taken as outside the
    // table and wrapped.
    m.updateBounds();
    m.setCursorX(1);
    // Moves the selection over: a loses its flag and has its unselected program restarted, while b
    // is selected although it has no programs to restart.
    m.updateCursor();
    EXPECT_EQ(a->flags_, 0u);
    EXPECT_EQ(unselectedA->restarts, 1);
    EXPECT_EQ(b->flags_, selectable_flags::kSelected);
}

TEST(Menus, ClearRestartsIndexesAndRemovalForgetsTheCursor) {
    SelectableObjectManager m;
    SelectableObject* cursor = m.createObject();
    m.cursorObject_ = cursor;
    cursor->setVanish(1);
    m.updateObjects();
    // The manager must drop its cursor pointer along with the object, or it would point at
    // something already destroyed.
    m.removePending();
    EXPECT_EQ(m.cursorObject_, nullptr);
    EXPECT_EQ(m.count(), 0);
    m.createObject();
    m.clear();
    // Indexes begin at 1 here, and clearing starts them over rather than carrying on from the
    // objects made before.
    EXPECT_EQ(m.createObject()->getId(), 1);
    m.requestCancel();
    // Taking the cancel request also uses it up, so one request is answered once.
    EXPECT_TRUE(m.takeCancel());
    EXPECT_FALSE(m.takeCancel());
}

// --- the update pass ---------------------------------------------------------------------

namespace {

// Asks the host for a pause switch from inside an object's hook, which puts the request in the
// middle of a running update pass.
class SwitchingHook : public ScriptHook {
public:
    explicit SwitchingHook(GameHost& host) : host_(host) {}
    int call() override {
        host_.switchRequested = true;
        return 1;
    }
    void rebind() override {}

private:
    GameHost& host_;
};

// An object at (100, 100) moving 1 per step towards +x. In the tests below a cx of 101 means its
// list was stepped once, and 100 that it was skipped.
BulletObject* mover(IntBulletObjectManager& list) {
    BulletObject* o = list.createObject();
    placeCircle(*o, 100, 100, 2);
    o->setSpeed(1.0f);
    o->setDirection(90.0f);
    return o;
}

}  // namespace

TEST(UpdatePass, WhilePausedOnlyAlwaysRunningListsMove) {
    GameHost host;
    BulletObjectManager manager;
    BulletObject* bullet = mover(*manager.bulletmgr_);
    BulletObject* anytime = mover(*manager.anytimemgr_);
    BulletObject* pauseObj = mover(*manager.pausemgr_);
    BulletObject* gameOver = manager.plainobjectmgr_->createObject();
    auto* program = new FakeRuntime("gameover");
    gameOver->runtime_ = program;
    manager.gameOverObject_ = gameOver;
    SelectableObject* pauseEntry = manager.pauseselectmgr_->createObject();
    pauseEntry->setSpeed(1.0f);
    pauseEntry->setDirection(90.0f);
    SelectableObject* menuEntry = manager.selectmgr_->createObject();
    menuEntry->setSpeed(1.0f);
    menuEntry->setDirection(90.0f);
    host.paused = true;
    manager.execBullet();
    EXPECT_EQ(bullet->cx(), 100.0f);
    EXPECT_EQ(anytime->cx(), 101.0f);
    EXPECT_EQ(pauseObj->cx(), 101.0f);
    // The game over object sits in the plain list, which stands still during a pause, yet its
    // program is stepped through gameOverObject_.
    EXPECT_EQ(program->execs, 1);
    EXPECT_EQ(pauseEntry->cx(), 1.0f);
    EXPECT_EQ(menuEntry->cx(), 0.0f);
    EXPECT_EQ(manager.currentSelectMgr_, manager.pauseselectmgr_.get());
    EXPECT_EQ(host.magicUpdates, 0);
    host.paused = false;
    manager.execBullet();
    // One run came from the paused pass and two from this one: as the game over object and again
    // as a member of the plain list.
    EXPECT_EQ(program->execs, 3);  // also stepped as a plain object
}

TEST(UpdatePass, CutinModeTwoRunsTheNormalBranch) {
    GameHost host;
    BulletObjectManager manager;
    BulletObject* bullet = mover(*manager.bulletmgr_);
    BulletObject* cutin = mover(*manager.cutinmgr_);
    host.cutin = 2;
    manager.execBullet();
    // Mode 2 moves the bullets and leaves the cut-in list alone; mode 1 does the reverse, so the
    // bullet remains at 101 while the cut-in object catches up.
    EXPECT_EQ(bullet->cx(), 101.0f);
    EXPECT_EQ(cutin->cx(), 100.0f);
    host.cutin = 1;
    manager.execBullet();
    EXPECT_EQ(bullet->cx(), 101.0f);
    EXPECT_EQ(cutin->cx(), 101.0f);
}

TEST(UpdatePass, AllAddMovesTheNamedListsAndNeverItems) {
    GameHost host;
    BulletObjectManager manager;
    BulletObject* bullet = mover(*manager.bulletmgr_);
    BulletObject* item = mover(*manager.itemmgr_);
    BulletObject* plain = mover(*manager.plainobjectmgr_);
    BulletObject* plainEnabled = mover(*manager.plainobjectmgr_);
    plainEnabled->allAddEnable_ = 1;
    BulletObject* shield = mover(*manager.shieldmgr_);
    shield->allAddEnable_ = 1;
    // The movers travel along x only, so a cy of 110 can come only from this shift. Bullets take
    // it as they are, plain objects need allAddEnable_, and items and shields are left out, the
    // shield even with the flag set.
    manager.setAllAddPos_BulletEnemy(0.0, 10.0);
    manager.execBullet();
    EXPECT_EQ(bullet->cy(), 110.0f);
    EXPECT_EQ(item->cy(), 100.0f);
    EXPECT_EQ(plain->cy(), 100.0f);
    EXPECT_EQ(plainEnabled->cy(), 110.0f);
    EXPECT_EQ(shield->cy(), 100.0f);
    manager.execBullet();
    EXPECT_EQ(bullet->cy(), 110.0f);  // the next pass only
}

TEST(UpdatePass, SwitchPauseFromAHookStepsBothSelectableManagers) {
    GameHost host;
    BulletObjectManager manager;
    BulletObject* o = manager.plainobjectmgr_->createObject();
    o->cold().execFunc_ = new SwitchingHook(host);
    SelectableObject* pauseEntry = manager.pauseselectmgr_->createObject();
    SelectableObject* menuEntry = manager.selectmgr_->createObject();
    pauseEntry->setVanish(1);
    menuEntry->setVanish(1);
    // The vanished entries act as markers: each disappears only if its manager was stepped. Both
    // go, so the switch request makes this one pass serve both menus.
    manager.execBullet();
    EXPECT_EQ(manager.pauseselectmgr_->count(), 0);
    EXPECT_EQ(manager.selectmgr_->count(), 0);
    EXPECT_EQ(manager.currentSelectMgr_, manager.selectmgr_.get());
}

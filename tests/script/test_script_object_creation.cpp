// The CreateBullet functions, called from Lua by a creator centred at
// (100, 200): one table over every kind and form, then the kinds' rules,
// refusals and failures.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/objects/int_bullet_object_manager.h"
#include "Src/runtime/bml_runtime.h"
#include "tests/script/script_object_fixture.h"

namespace {

using ListMember = std::unique_ptr<IntBulletObjectManager> BulletObjectManager::*;
using M = BulletObjectManager;

// One row per kind of object, holding what a fresh object of that kind must look like. The row's
// name is the middle part of the script function's name, and patterns tells whether the kind has
// the BML forms.
struct KindCase {
    const char* name;
    // A pointer to member, so that the constant table can name a list before a manager exists; the
    // test applies it to its own manager.
    ListMember list;
    int objectKind;
    int drawLevel;  // -1: the creator's
    int vital;
    bool patterns;
};

constexpr int kCreatorLevel = -1;

// Rows may share a list or a kind: Object and Player both go to plainobjectmgr_, and several kinds
// are 0. The list alone therefore does not identify a kind, and the test checks both. A new row
// also changes the total counted at the end of the table test.
const KindCase kKinds[] = {
    {"Bullet", &M::bulletmgr_, 3, kCreatorLevel, -1, true},
    {"Object", &M::plainobjectmgr_, 0, kCreatorLevel, -1, true},
    {"Block", &M::blockmgr_, 0, kCreatorLevel, -1, true},
    {"Enemy", &M::enemymgr_, 2, 20, 65535, true},
    {"Item", &M::itemmgr_, 10, 41, -1, true},
    {"Shot", &M::shotmgr_, 4, 35, -1, true},
    {"Bomb", &M::bombmgr_, 9, 36, -1, true},
    {"Shield", &M::shieldmgr_, 23, 37, 16, false},
    {"EnemyBarrier", &M::enemybarriermgr_, 24, 24, 16, false},
    {"Player", &M::plainobjectmgr_, 1, 30, -1, true},
    {"Option", &M::optionmgr_, 20, 31, -1, true},
    {"DObject", &M::delayobjectmgr_, 0, kCreatorLevel, -1, true},
    {"Party", &M::partymgr_, 21, 30, -1, true},
    {"CutinObject", &M::cutinmgr_, 0, kCreatorLevel, -1, true},
    {"IgnoreCutinObject", &M::ignorecutinmgr_, 0, kCreatorLevel, -1, false},
    {"IgnoreCutinDObject", &M::ignorecutindobjectmgr_, 0, kCreatorLevel, -1, false},
    {"PauseObject", &M::pausemgr_, 18, kCreatorLevel, -1, true},
    {"AnytimeObject", &M::anytimemgr_, 0, kCreatorLevel, -1, true},
    {"InterruptIconObject", &M::interrupticonmgr_, 0, kCreatorLevel, -1, false},
};

// Placement and linking are separate choices: _ChildRev is placed relative to the creator but not
// linked, while _Child_Abs is linked but placed at absolute coordinates.
struct FormCase {
    const char* suffix;
    bool relative;  // centred on the creator's centre + (x, y)
    bool linked;
    bool pattern;
};

const FormCase kForms[] = {
    {"", false, false, false},       {"_Child", true, true, false}, {"_ChildRev", true, false, false},
    {"_Child_Abs", false, true, false}, {"BML", false, false, true},  {"BML_Child", true, true, true},
};

// The creator's values differ from the ones a new object gets by default, so a copied value can be
// told from a default one.
constexpr int32_t kCreatorDrawLevel = 7;
constexpr int32_t kCreatorClickId = 42;
constexpr int32_t kCreatorArea[4] = {5, 600, 6, 500};
constexpr int32_t kDefaultArea[4] = {0, 1024, 0, 576};

class CreationTest : public ScriptObjectTest {
protected:
    void SetUp() override {
        // The base SetUp has to run first, as creator_ is used right after it. The creator's
        // runtime is remembered so that tests can show that pattern creation does not replace it.
        ScriptObjectTest::SetUp();
        creator_->setDrawLevel(kCreatorDrawLevel);
        creator_->clickId_ = kCreatorClickId;
        std::copy(std::begin(kCreatorArea), std::end(kCreatorArea), creator_->movableArea_);
        creatorRuntime_ = creator_->runtime_;
    }

    // Finds an action of the loaded document by its label, so that a test can compare the node
    // itself with the root_ of an object's runtime.
    BulletML_Node* action(const wchar_t* label) {
        return runner_->document()->findNode(idOf(BulletMLCommand::action), WNameId::intern(label));
    }

    ObjectRuntime* creatorRuntime_ = nullptr;
};

// Runs each row with each form it supports. Objects pile up from round to round, so counts are
// compared with those taken just before the call instead of fixed numbers.
TEST_F(CreationTest, EveryKindInEveryFormIsPlacedKindedAndLinkedByItsRow) {
    int functions = 0;
    for (const KindCase& k : kKinds) {
        for (const FormCase& f : kForms) {
            if (f.pattern && !k.patterns) {
                continue;
            }
            const std::string function = std::string("CreateBullet") + k.name + f.suffix;
            SCOPED_TRACE(function);
            ++functions;
            IntBulletObjectManager& list = *(manager().*k.list);
            const int before = list.count();
            const size_t children = creator_->coldView().children_.size();
            // Cleared in each round, so that a child bit seen after the call was set by this call
            // and not by an earlier linked form.
            creator_->cold().childMode_ = 0;
            manager().beginLogicStep();
            // Pattern forms take the label of an action, 'spin'; the others take the name of a Lua
            // function, 'hook'.
            lua("made = " + function + "(10, -5, '" + (f.pattern ? "spin" : "hook") + "', nil)");
            ASSERT_EQ(list.count(), before + 1);
            BulletObject* o = last(list);
            ASSERT_NE(o, nullptr);
            EXPECT_TRUE(holds("made", o));
            EXPECT_EQ(o->objectKind_, k.objectKind);
            // Rows marked -1 take over the creator's level 7; the others have a fixed level
            // whatever the creator's is.
            EXPECT_EQ(o->drawLevel_, k.drawLevel == kCreatorLevel ? kCreatorDrawLevel : k.drawLevel);
            EXPECT_EQ(o->vital_, k.vital);
            // Only kind 3 takes over the creator's click id; the other kinds start with 0.
            EXPECT_EQ(o->clickId_, k.objectKind == 3 ? kCreatorClickId : 0);
            // Relative forms add the arguments to the creator's centre, (100 + 10, 200 - 5) =
            // (110, 195); the others use (10, -5) as it stands.
            EXPECT_EQ(o->cx(), f.relative ? 110.0f : 10.0f);
            EXPECT_EQ(o->cy(), f.relative ? 195.0f : -5.0f);
            // A new object has no size yet, so its corner and its centre coincide.
            EXPECT_EQ(o->x(), o->cx());
            EXPECT_EQ(o->y(), o->cy());
            EXPECT_EQ(o->speed_, 0.0f);
            EXPECT_EQ(o->direction_, 0.0f);
            EXPECT_EQ(o->vx(), 0.0f);
            EXPECT_EQ(o->vy(), 0.0f);
            // The movable area comes with the link and not with the relative placement: _Child_Abs
            // takes over the creator's area, _ChildRev gets the default one.
            const int32_t* area = f.linked ? kCreatorArea : kDefaultArea;
            EXPECT_TRUE(std::equal(area, area + 4, o->movableArea_));
            if (f.linked) {
                EXPECT_EQ(o->coldView().parent_, creator_);
                ASSERT_EQ(creator_->coldView().children_.size(), children + 1);
                // New children are appended, so the list keeps the order of creation.
                EXPECT_EQ(creator_->coldView().children_.back(), o);
                EXPECT_EQ(creator_->coldView().childMode_ & 0x1u, 0x1u);
            } else {
                EXPECT_EQ(o->coldView().parent_, nullptr);
                EXPECT_EQ(creator_->coldView().children_.size(), children);
                EXPECT_EQ(creator_->coldView().childMode_, 0u);
            }
            if (f.pattern) {
                // The action runs on the new object; the creator keeps its own.
                EXPECT_EQ(o->coldView().execFunc_, nullptr);
                // A pattern object has neither a hook nor a pattern name; its behaviour lies
                // wholly in its runtime. The hook forms are the reverse: a function and a name,
                // but no runtime.
                EXPECT_EQ(o->patternName_, emptyWideNameId());
                ASSERT_NE(o->runtime_, nullptr);
                EXPECT_EQ(static_cast<ExBulletML_Runtime*>(o->runtime_)->root_, action(L"spin"));
                EXPECT_EQ(creator_->runtime_, creatorRuntime_);
            } else {
                EXPECT_NE(o->coldView().execFunc_, nullptr);
                EXPECT_EQ(o->patternName_, WNameId::intern(L"hook"));
                EXPECT_EQ(o->runtime_, nullptr);
            }
            if (k.objectKind == 2) {
                EXPECT_EQ(manager().isEnemyExists(), 1) << "before the enemy was updated";
            }
            if (k.objectKind == 1) {
                // The latest player replaces the one before, so this holds for each form in turn.
                EXPECT_EQ(manager().player_, o);
                EXPECT_EQ(o->limitMode_, 1);
            }
            if (k.objectKind == 20) {
                EXPECT_EQ(manager().optionObject_, o);
            }
        }
    }
    // AutoPauseObject, plain and _Child: an Object while the game runs.
    for (const char* function : {"CreateBulletAutoPauseObject", "CreateBulletAutoPauseObject_Child"}) {
        ++functions;
        const int before = manager().plainobjectmgr_->count();
        lua(std::string("made = ") + function + "(10, -5, 'hook', nil)");
        EXPECT_EQ(manager().plainobjectmgr_->count(), before + 1) << function;
        EXPECT_EQ(last(*manager().plainobjectmgr_)->objectKind_, 0) << function;
    }
    // 14 kinds with 6 forms and 5 kinds with 4 forms make 84 + 20 = 104, and the two
    // AutoPauseObject functions bring it to 106. The sum catches a row or form that was dropped by
    // accident.
    EXPECT_EQ(functions, 106);
}

// The fourth argument reaches the hook, which counts its calls under that key. The factory runs
// once at creation, and the hook first runs in the next step, so 3 steps give exactly 3 calls.
TEST_F(CreationTest, PlainFamilyCallsTheFactoryOnceAndTheHookEveryFrame) {
    lua("e = CreateBulletEnemy(300, 100, 'hook', 'mine')");
    EXPECT_EQ(number("factories"), 1.0);
    EXPECT_EQ(text("calls.mine"), "nil") << "creation does not call the hook";
    step(3);
    EXPECT_EQ(number("calls.mine"), 3.0);
}

TEST_F(CreationTest, AutoPauseObjectIsAPauseObjectWhileThePauseLasts) {
    const int plain = manager().plainobjectmgr_->count();
    gameInfo->paused_ = 1;
    lua("p = CreateBulletAutoPauseObject(1, 2, 'hook', nil)");
    // gameInfo is shared beyond this test, so the pause is lifted before the ASSERT, which would
    // leave the function early if it failed.
    gameInfo->paused_ = 0;
    ASSERT_EQ(manager().pausemgr_->count(), 1);
    EXPECT_EQ(last(*manager().pausemgr_)->objectKind_, 18);
    EXPECT_EQ(manager().plainobjectmgr_->count(), plain);
}

// player_ moves to the newest player, but the older one is neither vanished nor moved and keeps
// its limitMode_.
TEST_F(CreationTest, ASecondPlayerTakesTheReferencesAndLeavesTheFirstListed) {
    lua("a = CreateBulletPlayer(500, 400, 'hook', nil)\nb = CreateBulletPlayer(520, 400, 'hook', nil)");
    std::vector<BulletObject*> players = listed(*manager().plainobjectmgr_);
    // The list also holds plain objects, so everything but kind 1 is dropped before counting.
    std::erase_if(players, [](const BulletObject* o) { return o->objectKind_ != 1; });
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(manager().player_, players[1]);
    EXPECT_EQ(players[0]->cx(), 500.0f);
    EXPECT_EQ(players[0]->limitMode_, 1);
    EXPECT_EQ(players[0]->isVanished(), 0);
}

// The refusal covers both the hook form and the linked pattern form. It leaves no trace: no object
// in the lists, no child on the creator and no change to the creator's runtime.
TEST_F(CreationTest, AStunnedCreatorMakesNoShotOrBombButStillAnEnemy) {
    creator_->addFlags(static_cast<int>(object_flags::kStunned));
    lua("s = CreateBulletShot(1, 1, 'hook', nil)\nb = CreateBulletBombBML_Child(1, 1, 'spin', nil)\n"
        "e = CreateBulletEnemy(1, 1, 'hook', nil)");
    EXPECT_EQ(text("s"), "nil");
    EXPECT_EQ(text("b"), "nil");
    EXPECT_EQ(manager().shotmgr_->count(), 0);
    EXPECT_EQ(manager().bombmgr_->count(), 0);
    EXPECT_TRUE(creator_->coldView().children_.empty());
    EXPECT_EQ(creator_->runtime_, creatorRuntime_);
    EXPECT_EQ(manager().enemymgr_->count(), 1);
    EXPECT_NE(text("e"), "nil");
}

// The key is the interned function name and does not depend on kind or list, so TargetVanish
// reaches the enemy and the first bullet alike and spares the bullet named 'other'.
TEST_F(CreationTest, ObjectsOfOneNameShareTheirKeyAndVanishTogether) {
    lua("a = CreateBulletEnemy(1, 1, 'hook', nil)\nb = CreateBulletBullet(2, 2, 'hook', nil)\n"
        "c = CreateBulletBullet(3, 3, 'other', nil)");
    BulletObject* a = last(*manager().enemymgr_);
    const std::vector<BulletObject*> bullets = listed(*manager().bulletmgr_);
    ASSERT_EQ(bullets.size(), 2u);
    EXPECT_EQ(a->patternName_, bullets[0]->patternName_);
    lua("TargetVanish('hook')");
    EXPECT_NE(a->isVanished(), 0);
    EXPECT_NE(bullets[0]->isVanished(), 0);
    EXPECT_EQ(bullets[1]->isVanished(), 0);
}

TEST_F(CreationTest, AnUnknownNameStillMakesTheObjectAndLogsOnce) {
    lua("a = CreateBulletEnemy(1, 1, 'nosuchfactory', nil)\nb = CreateBulletEnemy(2, 2, 'nosuchfactory', nil)");
    ASSERT_EQ(manager().enemymgr_->count(), 2);
    BulletObject* a = listed(*manager().enemymgr_)[0];
    EXPECT_EQ(a->patternName_, WNameId::intern(L"nosuchfactory"));
    // The object still gets a function to call, one that returns 0, so it can be run like any
    // other object.
    ASSERT_NE(a->coldView().execFunc_, nullptr);
    EXPECT_EQ(a->coldView().execFunc_->call(), 0);
    const std::string log = logText();
    const std::string line = "nosuchfactory が見つかりません";
    ASSERT_NE(log.find(line), std::string::npos);
    // The first and the last match being at the same place means that the line occurs exactly
    // once, although two objects asked for the name.
    EXPECT_EQ(log.find(line), log.rfind(line));
}

// Each name is new, so the rule of one report per name would not limit the log here; the cap does.
// It limits only the reports: all cap + 500 enemies are still made.
TEST_F(CreationTest, EverNewUnknownNamesAreReportedUpToACap) {
    const size_t cap = XtalManager::kReportedMissingCap;
    lua("for i = 1, " + std::to_string(cap + 500) + " do CreateBulletEnemy(1, 1, 'missing' .. i, nil) end");
    EXPECT_EQ(manager().enemymgr_->count(), static_cast<int>(cap + 500));
    const std::string log = logText();
    // The text after the number is part of the search, so "missing1" cannot match "missing10" or
    // "missing100".
    const std::string first = "missing1 が見つかりません";
    const std::string last = "missing" + std::to_string(cap) + " が見つかりません";
    // Numbering starts at 1, so the name numbered cap is the last one reported and cap + 1 is the
    // first one left out.
    const std::string past = "missing" + std::to_string(cap + 1) + " が見つかりません";
    EXPECT_NE(log.find(first), std::string::npos);
    EXPECT_NE(log.find(last), std::string::npos);
    EXPECT_EQ(log.find(past), std::string::npos);
    const std::string notice = "missing script functions past " + std::to_string(cap) + " names are not reported";
    ASSERT_NE(log.find(notice), std::string::npos);
    EXPECT_EQ(log.find(notice), log.rfind(notice));
}

// The names a script gives objects and patterns are pooled for
// good; past the scripts' cap a new one stops the script and makes nothing,
// while a pooled one still works. The pools are the process's: filled in a
// process of its own.
TEST_F(CreationTest, ANewNamePastTheNameCapStopsTheScriptAndMakesNothing) {
    const auto fillThePoolsAndTry = [this] {
        // Puts 'hook' into the pool while there is still room and makes the one enemy that the
        // later counts start from.
        xtalManager->loadText("first", "CreateBulletEnemy(1, 1, 'hook', nil)");
        // The loop has no body: internWithin adds one new name per round until it refuses one, and
        // then the pool is at the cap.
        for (size_t i = 0;
             WNameId::internWithin(L"filler " + std::to_wstring(i), script::kScriptNamePoolCap);
             ++i) {
        }
        const char* const calls[] = {
            "CreateBulletEnemy(1, 1, 'a name never seen', nil)",
            "CreateBulletEnemyBML(1, 1, 'a label never seen', nil)",
        };
        // ok_ is 1 before the pcall and would become 2 after it. If it is still 1, the stop went
        // past the pcall and ended the whole chunk; an ordinary error would have been caught and
        // left 2.
        bool allStopped = true;
        for (const char* call : calls) {
            // The stop is no error a pcall catches: the script ends there.
            xtalManager->loadText(
                "fresh", std::string("ok_ = 1 pcall(function() ") + call + " end) ok_ = 2");
            if (text("ok_") != "1") {
                std::fprintf(stderr, "not stopped: %s\n", call);
                allStopped = false;
            }
        }
        // Still just the enemy made by the first chunk. This must be read before the known name is
        // tried, which adds a second one.
        const bool nothingMade = manager().enemymgr_->count() == 1;
        xtalManager->loadText("known", "ok_, err_ = pcall(CreateBulletEnemy, 1, 1, 'hook', nil)");
        const bool knownWorks = text("ok_") == "true" && manager().enemymgr_->count() == 2;
        std::fprintf(stderr, "stopped %d, nothing made %d, a known name works %d\n", allStopped,
                     nothingMade, knownWorks);
        // Ends the child process at once, without destructors or exit handlers, and carries the
        // verdict in the exit code.
        std::_Exit(allStopped && nothingMade && knownWorks ? 0 : 1);
    };
    // EXPECT_EXIT runs the lambda in a child process, so the full pools vanish with it and later
    // tests are unaffected. Only the exit code and stderr come back, which is why the results are
    // printed there.
    EXPECT_EXIT(fillThePoolsAndTry(), ::testing::ExitedWithCode(0),
                "stopped 1, nothing made 1, a known name works 1");
}

// Two acquires are made to fail, one for each creation call. The second call is a _Child form, to
// show that a failed creation leaves no link on the creator, and the factory is not called for an
// object that could not be had.
TEST_F(CreationTest, AnEmptyPoolCreatesNothingReturnsNilAndLogsOnce) {
    failNextBulletObjectAcquires(2);
    lua("a = CreateBulletEnemy(1, 1, 'hook', nil)\nb = CreateBulletBullet_Child(1, 1, 'hook', "
        "nil)");
    EXPECT_EQ(text("a"), "nil");
    EXPECT_EQ(text("b"), "nil");
    EXPECT_EQ(manager().enemymgr_->count(), 0);
    EXPECT_TRUE(creator_->coldView().children_.empty());
    EXPECT_EQ(number("factories"), 0.0);
    const std::string log = logText();
    const std::string line = "BulletObjectAllocator EMPTY";
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line));
}

// Covers a hook form, a pattern form and the AutoPause form. The plain list is compared with its
// earlier count, so the test does not rely on the list being empty.
TEST_F(CreationTest, WithoutACreatorNothingIsCreated) {
    const int plain = manager().plainobjectmgr_->count();
    manager().current_ = nullptr;
    lua("a = CreateBulletEnemy(1, 1, 'hook', nil)\nb = CreateBulletPlayerBML(1, 1, 'spin', nil)\n"
        "c = CreateBulletAutoPauseObject_Child(1, 1, 'hook', nil)");
    EXPECT_EQ(text("a"), "nil");
    EXPECT_EQ(text("b"), "nil");
    EXPECT_EQ(text("c"), "nil");
    EXPECT_EQ(manager().enemymgr_->count(), 0);
    EXPECT_EQ(manager().plainobjectmgr_->count(), plain);
    EXPECT_EQ(number("factories"), 0.0);
}

// Two steps are enough for 'spin' to turn the new object to 90. The creator's direction stays 0,
// so the action was not run on the object that called the function.
TEST_F(CreationTest, APatternObjectRunsItsActionFromTheNextStep) {
    lua("e = CreateBulletEnemyBML(300, 100, 'spin', nil)");
    BulletObject* e = last(*manager().enemymgr_);
    step(2);
    EXPECT_EQ(e->direction_, 90.0f);
    EXPECT_EQ(creator_->direction_, 0.0f);
}

}  // namespace

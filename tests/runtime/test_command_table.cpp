// Object commands run through the stage runner, one small document each: the
// table gives the document, the steps, and the state the commands leave
// behind, written as a short trace.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Src/runtime/game_state_services.h"
#include "Src/runtime/runtime_services.h"
#include "shared/string_conv.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// Direction keys that report "pressed" from a given frame on.
class DirectionKeys : public PatternRuntimeServices {
public:
    // Kept apart from the key state so that a case can hold a key down and still report that there
    // is no input.
    bool inputExists() const override { return present; }
    // Only the chosen key answers 1, and only while pressedNow is set; the other directions read
    // 0.
    int32_t directionKeyState(DirectionKey key) override {
        return key == pressedKey && pressedNow ? 1 : 0;
    }
    bool present = true;
    // A level and not an edge: once set, each later poll sees the key as pressed until the test
    // clears it.
    bool pressedNow = false;
    DirectionKey pressedKey = DirectionKey::Right;
};

// Replay state with mode 1 while isActive stays false, so a case that expects a command to write
// nothing during playback rests on the mode alone.
class PlaysBack : public ReplayStateView {
public:
    int32_t mode() const override { return 1; }
    bool isActive() const override { return false; }
};

// Declared early because the two types need each other: a case holds functions that take the
// fixture by reference, and the fixture is parameterised on the case.
class CommandTable;

// An aggregate filled by position, so the order of the fields is the order of the values in each
// row of kCases. The last two have defaults and can be left out; a row that needs withPlayer but
// no hook has to write nullptr before it. A new field belongs at the end, with a default.
struct CommandCase {
    const char* name;
    // Either a whole document or just a definedaction keyword; the test tells them apart by
    // looking for an opening angle bracket.
    const char* document;
    // Total number of steps, counting the one that runs before afterFirstStep, so 1 means that no
    // step follows the hook.
    int frames;
    // What the commands left, as a short trace.
    std::function<std::string(CommandTable&)> trace;
    // Compared character by character, so the space that enemyStates puts after its last entry
    // belongs in the expected text.
    const char* expected;
    // Runs after the first step (objects the document creates exist then).
    std::function<void(CommandTable&)> afterFirstStep = nullptr;
    // Fixes a player at (512, 500) before the document is loaded.
    bool withPlayer = false;
};

// Test names and failure lines show the case by its name.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

// Owns the fakes that a case may install in global hooks, so they live through the whole test body
// and through TearDown.
class CommandTable : public StageTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    // The hooks are globals that outlive this fixture, while the fakes they may point at are its
    // members. They are taken out for every case, even one that installed nothing, and before the
    // base class destroys the runner and its stage.
    void TearDown() override {
        setPatternRuntimeServices(nullptr);
        gameStateServices.replay = nullptr;
        StageTest::TearDown();
    }

public:
    // Public forwards to the protected accessors of StageTest, because the traces and hooks are
    // free functions and lambdas, not members.
    BulletObject& topObject() const { return top(); }
    std::vector<BulletObject*> enemyList() const { return enemies(); }
    // Groups are kept in a manager of their own, so they do not show up in enemyList.
    std::vector<BulletObject*> groupList() const { return listed(*manager().groupmgr_); }
    BulletObjectManager& objects() const { return manager(); }
    double globalVar(const char* name) const { return global(name); }

    DirectionKeys keys;
    // Goes in after the first step. The playback case therefore waits one frame before its
    // setcollection, so that the command runs with this replay state already in place.
    PlaysBack playsBack;
};

// Lower case without padding: 0 gives "0x0" and 1048576 gives "0x100000".
std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// The stream's default form drops trailing zeros, so 50.5 prints as "50.5" and 5.0 as "5", where
// std::to_string would add six decimals.
std::string str(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// definedaction: the synchronisation bits and the mesh sync mode.
std::string syncState(CommandTable& t) {
    // The mask 0x3000F0 keeps the bits 0x10 to 0x80 and the pair 0x100000 and 0x200000, so other
    // flags of the top object cannot disturb the trace. The two mesh keywords leave these bits at
    // 0 and show only in meshSync_.
    const BulletObject& o = t.topObject();
    return "flags " + hex(o.flags_ & 0x3000F0u) + " mesh " + std::to_string(o.meshSync_);
}

// The keyword is pasted into the type attribute as it stands, so it must be a plain word. The
// endless wait keeps the program from running to its end before the trace is read.
std::string definedAction(const char* keyword) {
    return std::string(R"(<action label="top"><definedaction type=")") + keyword +
           R"("/><wait>-1</wait></action>)";
}

// Every enemy in list order: its label, whether it is in revenge, its
// target id.
std::string enemyStates(CommandTable& t) {
    // Each entry is label, revenge mark and target id, closed by a space: an enemy "foe" in
    // revenge without a target gives "foe:R:0 ". Without enemies the text is empty.
    std::string out;
    for (BulletObject* e : t.enemyList()) {
        out += toNarrowString(e->patternName_.text()) + ":" + (e->isInRevenge() ? "R" : "-") +
               ":" + std::to_string(e->coldView().targetId_) + " ";
    }
    return out;
}

// The target the top object holds, as the position of that enemy in its list.
std::string topTarget(CommandTable& t) {
    // Names the target by its position because the object id is handed out at run time and would
    // tie the expected text to the order of creation. Positions count from 0 and skip empty slots
    // of the list. In the first autotarget case the top object holds the id of "c", hence "enemy
    // 2", and "c" in turn holds the owner key 4 + 1 = 5.
    const std::vector<BulletObject*> list = t.enemyList();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->getId() == t.topObject().coldView().targetId_) {
            return "enemy " + std::to_string(i) + "; " + enemyStates(t);
        }
    }
    // Reached when no listed enemy has the held id, which includes a top object that never got a
    // target.
    return "none; " + enemyStates(t);
}

// Used as an afterFirstStep hook: by then the enemies exist, and the wait of 2 frames in those
// documents has not yet let autotarget run. The case that expects no target leaves this hook out.
void showEnemies(CommandTable& t) {
    for (BulletObject* e : t.enemyList()) {
        e->setVisible(1);
    }
}

// Prints both the circle and the rectangle fields, so a circle case also proves that the four
// edges stayed 0, as in "1547 1,2 r5 0,0,0,0".
std::string shapeTrace(int32_t id, const CollisionShape& s) {
    return std::to_string(id) + " " + str(s.offsetX) + "," + str(s.offsetY) + " r" +
           str(s.radius) + " " + str(s.left) + "," + str(s.top) + "," + str(s.right) + "," +
           str(s.bottom);
}

// Each row is one test on a fresh stage. Many arguments carry a fraction on purpose, to pin down
// truncation towards zero: 12.7 becomes 12, -3.2 becomes -3, and a setbreakable of 0.5 counts as
// 0. The array must stay above the instantiation at the end of this file, which copies the rows
// while the program starts up.
const CommandCase kCases[] = {
    // --- definedaction: one keyword each -------------------------------------------------
    {"DefinedActionSyncToPlayerX", "synctoplayerx", 1, syncState, "flags 0x10 mesh 0"},
    {"DefinedActionSyncToPlayerY", "synctoplayery", 1, syncState, "flags 0x20 mesh 0"},
    {"DefinedActionSyncToParentX", "synctoparentx", 1, syncState, "flags 0x40 mesh 0"},
    {"DefinedActionSyncToParentY", "synctoparenty", 1, syncState, "flags 0x80 mesh 0"},
    {"DefinedActionSyncToMesh", "synctomesh", 1, syncState, "flags 0x0 mesh 2"},
    {"DefinedActionSyncToObj", "synctoobj", 1, syncState, "flags 0x0 mesh 1"},
    {"DefinedActionFullSyncToPlayer", "fullsynctoplayer", 1, syncState, "flags 0x100000 mesh 0"},
    {"DefinedActionFullSyncToParent", "fullsynctoparent", 1, syncState,
     "flags 0x200000 mesh 0"},
    {"DefinedActionOtherKeyword", "aim", 1, syncState, "flags 0x0 mesh 0"},

    // --- targets and links -------------------------------------------------------------
    // Three enemies: the first unbreakable, the second excluded from the
    // second form of selection (0x20), the third eligible. The top object
    // lacks 0x1, so the second form runs with the owner key 4 + 1.
    {"AutoTargetTakesTheFirstEligibleEnemy",
     R"(<action label="top">
          <enemy label="a"><setbreakable><num>0</num></setbreakable>
            <collision type="circle"><radius>8</radius></collision><wait>-1</wait></enemy>
          <enemy label="b"><flag>32</flag>
            <collision type="circle"><radius>8</radius></collision><wait>-1</wait></enemy>
          <enemy label="c"><collision type="circle"><radius>8</radius></collision><wait>-1</wait></enemy>
          <wait>2</wait><autotarget><num>4</num></autotarget><wait>-1</wait></action>)",
     4, topTarget, "enemy 2; a:-:0 b:-:0 c:-:5 ", showEnemies},
    // A caller with 0x1 runs the first form, which excludes 0x10 instead:
    // the hunter (owner key 0 + 1) locks on to "b".
    {"AutoTargetFirstFormExcludesTheOtherBit",
     R"(<action label="top">
          <enemy label="a"><flag>16</flag>
            <collision type="circle"><radius>8</radius></collision><wait>-1</wait></enemy>
          <enemy label="b"><flag>32</flag>
            <collision type="circle"><radius>8</radius></collision><wait>-1</wait></enemy>
          <enemy label="hunter"><flag>1</flag><wait>2</wait><autotarget><num>0</num></autotarget>
            <wait>-1</wait></enemy>
          <wait>-1</wait></action>)",
     4,
     [](CommandTable& t) {
         // The hunter is declared last in the document, so it is the last entry here; the code
         // relies on that order and on a list that is not empty.
         const std::vector<BulletObject*> list = t.enemyList();
         std::string out = "hunter locks ";
         for (BulletObject* e : list) {
             // Turns the id the hunter holds into a label and leaves the hunter itself out of the
             // search.
             if (e != list.back() && e->getId() == list.back()->coldView().targetId_) {
                 out += toNarrowString(e->patternName_.text());
             }
         }
         out += ";";
         for (BulletObject* e : list) {
             // The hunter's own target id is left out, since the label above already checks it.
             // For the others, "0 1" means that "a", excluded by flag 16 (0x10), was not marked,
             // while "b" holds the owner key 0 + 1.
             if (e != list.back()) {
                 out += ' ';
                 out += std::to_string(e->coldView().targetId_);
             }
         }
         return out;
     },
     "hunter locks b; 0 1", showEnemies},
    {"AutoTargetWithoutAnEligibleEnemyKeepsNoTarget",
     R"(<action label="top"><enemy label="a"><wait>-1</wait></enemy>
          <wait>2</wait><autotarget><num>4</num></autotarget><wait>-1</wait></action>)",
     4, topTarget, "none; a:-:0 "},
    {"ParentRevengeReachesTheLinkedParent",
     R"(<action label="top"><revengeref label="r"/>
          <enemy label="kid"><child>1</child><wait>1</wait><parentrevenge/><wait>-1</wait></enemy>
          <wait>-1</wait></action>
        <revenge label="r"><wait>-1</wait></revenge>)",
     4, [](CommandTable& t) { return std::string(t.topObject().isInRevenge() ? "R" : "-"); },
     "R"},
    {"ParentRevengeWithoutAParentDoesNothing",
     R"(<action label="top"><revengeref label="r"/>
          <enemy label="kid"><wait>1</wait><parentrevenge/><wait>-1</wait></enemy>
          <wait>-1</wait></action>
        <revenge label="r"><wait>-1</wait></revenge>)",
     4, [](CommandTable& t) { return std::string(t.topObject().isInRevenge() ? "R" : "-"); },
     "-"},
    {"TargetRevengeByLabel",
     R"(<action label="top">
          <enemy label="foe"><revengeref label="r"/><wait>-1</wait></enemy>
          <enemy label="friend"><revengeref label="r"/><wait>-1</wait></enemy>
          <wait>1</wait><targetrevenge label="foe"/><wait>-1</wait></action>
        <revenge label="r"><wait>-1</wait></revenge>)",
     3, enemyStates, "foe:R:0 friend:-:0 "},
    {"TargetRevengeWithoutALabelDoesNothing",
     R"(<action label="top">
          <enemy label="foe"><revengeref label="r"/><wait>-1</wait></enemy>
          <wait>1</wait><targetrevenge/><wait>-1</wait></action>
        <revenge label="r"><wait>-1</wait></revenge>)",
     3, enemyStates, "foe:-:0 "},

    // --- shared vitals, records, vital ----------------------------------------------------
    {"SharedVitalTableAndKey",
     R"(<action label="top"><setsharedvitalnum><num>3</num><vital>50.5</vital></setsharedvitalnum>
          <sharevital><num>3.9</num></sharevital><wait>-1</wait></action>)",
     1,
     [](CommandTable& t) {
         // Checks two commands at once: the table entry keeps its fraction (50.5), while the key
         // that links the object to an entry is cut from 3.9 to 3.
         return "table " + str(t.objects().getSharedVital(3)) + " key " +
                std::to_string(t.topObject().coldView().commandValues_.sharedVitalId());
     },
     "table 50.5 key 3"},
    {"SetCollectionWritesTheFirstTable",
     R"(<action label="top"><setcollection><num>7</num><flag>2.8</flag></setcollection>
          <wait>-1</wait></action>)",
     1, [](CommandTable&) { return std::to_string(gameInfo->getCollection(7)); }, "2"},
    {"SetCollectionDuringPlaybackWritesNothing",
     R"(<action label="top"><wait>1</wait><setcollection><num>7</num><flag>2</flag></setcollection>
          <wait>-1</wait></action>)",
     3, [](CommandTable&) { return std::to_string(gameInfo->getCollection(7)); }, "0",
     [](CommandTable& t) { gameStateServices.replay = &t.playsBack; }},
    {"AddItemRaisesThePowerOnlyForFlagTwo",
     R"(<action label="top">
          <additem><flag>2</flag><num>5</num></additem>
          <additem><flag>2</flag><num>-3</num></additem>
          <additem><flag>2</flag><num>0</num></additem>
          <additem><flag>1</flag><num>4</num></additem>
          <additem><flag>2.9</flag><num>2.9</num></additem>
          <wait>-1</wait></action>)",
     1, [](CommandTable&) { return std::to_string(gameInfo->power_); }, "7"},
    {"SetVitalTruncates",
     R"(<action label="top"><setvital><vital>12.7</vital></setvital><wait>1</wait>
          <setvital><vital>-3.2</vital></setvital><wait>-1</wait></action>)",
     1, [](CommandTable& t) { return std::to_string(t.topObject().getVital()); }, "12"},
    {"SetVitalNegative",
     R"(<action label="top"><setvital><vital>12.7</vital></setvital><wait>1</wait>
          <setvital><vital>-3.2</vital></setvital><wait>-1</wait></action>)",
     3, [](CommandTable& t) { return std::to_string(t.topObject().getVital()); }, "-3"},

    // --- input ------------------------------------------------------------------------------
    {"WaitDirectionKeyWaitsWithoutAnInputManager",
     R"(<action label="top"><waitdirectionkey/><global name="k">1</global><wait>-1</wait></action>)",
     5, [](CommandTable& t) { return str(t.globalVar("k")); }, "0",
     [](CommandTable& t) {
         // A key is held down as well, so the only thing that can keep the program waiting is the
         // missing input.
         t.keys.present = false;
         t.keys.pressedNow = true;
         setPatternRuntimeServices(&t.keys);
     }},
    {"WaitDirectionKeyWaitsWhileNoKeyIsPressed",
     R"(<action label="top"><waitdirectionkey/><global name="k">1</global><wait>-1</wait></action>)",
     5, [](CommandTable& t) { return str(t.globalVar("k")); }, "0",
     [](CommandTable& t) { setPatternRuntimeServices(&t.keys); }},
    {"WaitDirectionKeyEndsOnAPressedKey",
     R"(<action label="top"><waitdirectionkey/><global name="k">1</global><wait>-1</wait></action>)",
     2, [](CommandTable& t) { return str(t.globalVar("k")); }, "1",
     [](CommandTable& t) {
         // Up instead of the default Right, so the wait has to look at more than one direction.
         // The key is down from the second step on, and with 2 frames in total the global must be
         // written in the same step that ends the wait.
         t.keys.pressedNow = true;
         t.keys.pressedKey = DirectionKey::Up;
         setPatternRuntimeServices(&t.keys);
     }},

    // --- small setters --------------------------------------------------------------------
    // Set in step 1 after the countdown of that step, then lowered once per step.
    {"SetWaitCountCountsDownEachStep",
     R"(<action label="top"><setwaitcount><num>5.5</num></setwaitcount><wait>-1</wait></action>)",
     3, [](CommandTable& t) { return std::to_string(t.topObject().commandTimer_); }, "3"},
    {"SetWaitCountStopsAtZero",
     R"(<action label="top"><setwaitcount><num>5</num></setwaitcount><wait>-1</wait></action>)",
     10, [](CommandTable& t) { return std::to_string(t.topObject().commandTimer_); }, "0"},
    {"GroupCreatesAGroupObject",
     R"(<action label="top"><group><quick>3.7</quick><score>100</score></group><wait>-1</wait></action>)",
     1,
     [](CommandTable& t) {
         // The count comes first, so an extra or a missing group changes the text even before its
         // values do. The quick value 3.7 arrives in fireParam_ as 3, and the "no program" suffix
         // requires that a group has no runtime attached.
         std::string out = std::to_string(t.groupList().size());
         for (BulletObject* g : t.groupList()) {
             out += " quick " + std::to_string(g->coldView().fireParam_) + " score " +
                    std::to_string(g->score_) + (g->runtime_ == nullptr ? " no program" : "");
         }
         return out;
     },
     "1 quick 3 score 100 no program"},
    {"SetBreakableZeroMakesTheObjectUnbreakable",
     R"(<action label="top"><setbreakable><num>0.5</num></setbreakable><wait>-1</wait></action>)",
     1, [](CommandTable& t) { return std::to_string(t.topObject().breakable_); }, "0"},
    {"SetBreakableNonZeroMakesItBreakable",
     R"(<action label="top"><setbreakable><num>0</num></setbreakable><wait>1</wait>
          <setbreakable><num>-2</num></setbreakable><wait>-1</wait></action>)",
     2, [](CommandTable& t) { return std::to_string(t.topObject().breakable_); }, "1"},
    {"SetPlayerInvGivesThePlayerInvincibility",
     R"(<action label="top"><setplayerinv><inv>30.9</inv></setplayerinv><wait>-1</wait></action>)",
     1,
     [](CommandTable& t) { return std::to_string(t.objects().player_->invincibleFrames_); },
     "30", nullptr, true},
    {"SetPlayerInvWithoutAPlayerDoesNothing",
     R"(<action label="top"><setplayerinv><inv>30</inv></setplayerinv>
          <global name="after">1</global><wait>-1</wait></action>)",
     1, [](CommandTable& t) { return str(t.globalVar("after")); }, "1"},

    // --- shapes ---------------------------------------------------------------------------
    {"MCollisionCircle",
     R"(<action label="top"><mcollision type="circle"><cx>1</cx><cy>2</cy><radius>5</radius>
          </mcollision><wait>-1</wait></action>)",
     1,
     [](CommandTable& t) {
         // Goes through shapeTrace to see the whole shape; the rectangle case below prints only
         // the id and the four edges.
         const ObjectCold& c = t.topObject().coldView();
         return shapeTrace(c.mcollisionShapeId_, c.mcollision_);
     },
     "1547 1,2 r5 0,0,0,0"},
    {"MCollisionRect",
     R"(<action label="top"><mcollision type="rect"><left>-4</left><top>-2</top><right>6</right>
          <bottom>8</bottom></mcollision><wait>-1</wait></action>)",
     1,
     [](CommandTable& t) {
         const ObjectCold& c = t.topObject().coldView();
         return std::to_string(c.mcollisionShapeId_) + " " + str(c.mcollision_.left) + "," +
                str(c.mcollision_.top) + "," + str(c.mcollision_.right) + "," +
                str(c.mcollision_.bottom);
     },
     "1548 -4,-2,6,8"},
    {"SetClickAreaCircle",
     R"(<action label="top"><setclickarea type="circle"><cx>3</cx><cy>4</cy><radius>9</radius>
          </setclickarea><wait>-1</wait></action>)",
     1,
     [](CommandTable& t) {
         // The four click values are shared by both shapes, and the shape id tells how to read
         // them. A circle fills centre x, centre y and radius and leaves the fourth at 0, giving
         // "3,4,9,0".
         const ObjectCold& c = t.topObject().coldView();
         return std::to_string(c.clickShapeId_) + " " + str(c.click_[0]) + "," + str(c.click_[1]) +
                "," + str(c.click_[2]) + "," + str(c.click_[3]) + " set " +
                std::to_string(c.clickEnabled_);
     },
     "1547 3,4,9,0 set 1"},
    {"SetClickAreaRect",
     R"(<action label="top"><setclickarea type="rect"><left>-10</left><top>-5</top><right>10</right>
          <bottom>5</bottom></setclickarea><wait>-1</wait></action>)",
     1,
     [](CommandTable& t) {
         // For a rectangle the same four slots hold left, top, right and bottom.
         const ObjectCold& c = t.topObject().coldView();
         return std::to_string(c.clickShapeId_) + " " + str(c.click_[0]) + "," + str(c.click_[1]) +
                "," + str(c.click_[2]) + "," + str(c.click_[3]) + " set " +
                std::to_string(c.clickEnabled_);
     },
     "1548 -10,-5,10,5 set 1"},
};

}  // namespace

TEST_P(CommandTable, LeavesTheStateItsRuleGives) {
    const CommandCase& c = GetParam();
    StageRunner::Options options;
    // Has to be settled before load, which builds the runner from these options.
    if (c.withPlayer) {
        options.player = std::make_pair(512.0f, 500.0f);
    }
    std::string document = c.document;
    if (document.find('<') == std::string::npos) {
        document = definedAction(c.document);  // a definedaction keyword
    }
    load(document, options);
    // The first step runs alone so that the top program can create its objects before the hook
    // looks for them. Fakes installed by the hook therefore take effect from the second step on.
    step();
    if (c.afterFirstStep) {
        c.afterFirstStep(*this);
    }
    // With frames at 1 this runs no step at all, and the trace sees the state right after the
    // first step and the hook.
    step(c.frames - 1);
    // The trace reads live objects, so it has to run here, while the runner still exists.
    EXPECT_EQ(c.trace(*this), c.expected);
}

INSTANTIATE_TEST_SUITE_P(ObjectCommands, CommandTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommandCase>& param) {
                             // GoogleTest builds the test name from this text, so each case name
                             // must be unique and made of letters, digits or underscores.
                             return std::string(param.param.name);
                         });

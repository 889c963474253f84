// Selectable-object commands: a menu document builds its entries, cursor and
// state programs in the right manager; table cells switch off and on.

#include <gtest/gtest.h>

#include "Src/objects/selectable_object.h"
#include "tests/runtime/stage_fixture.h"

// Runs small menu documents through the stage runner and checks what the selectable commands leave
// behind. A test loads a document, steps the logic, then reads the objects straight from the menu
// manager or the pause menu manager, so it sees cells, cursor, state programs and flags without
// drawing or input. The managers and objects belong to the loaded stage, so references to them are
// taken after load(). Commands take effect in a step, so the checks come after at least one.
class SelectableCommandTest : public StageTest {
protected:
    // Logic steps; the object update runs the in-game menu's steps too.
    void stepMenu(SelectableObjectManager& /*menu*/, int frames = 1) { step(frames); }
    // Filters by kind because the manager keeps the cursor in the same map as the entries. The
    // order is the map's own, and tests rely on it: items[0] is the entry the document created
    // first. The pointers are borrowed from the manager.
    std::vector<SelectableObject*> entries(const SelectableObjectManager& m, uint8_t kind) {
        std::vector<SelectableObject*> out;
        for (const auto& [index, o] : m.objects()) {
            if (o->objectKind_ == kind) {
                out.push_back(o);
            }
        }
        return out;
    }
};

// `item` sits on cell (0, 0) and `item2` on (0, 1), where the cursor also starts. `item2` comes in
// through a reference, whose 7 becomes $1 in its program. The flag 258 is 256 + 2, so a stored 2
// shows that the upper part was cut. `dim` and `lit` count their own runs, which lets a test tell
// which state program is active.
constexpr const char* kMenu = R"(
<action label="top">
  <selectable label="item"><cx>100</cx><cy>50</cy><x>0</x><y>0</y>
    <unselectedref label="dim"/><selectedref label="lit"/><decidedref label="go"/>
    <wait>-1</wait></selectable>
  <selectableref label="item2"><param>7</param></selectableref>
  <cursor label="arrow"><flag>258</flag><x>0</x><y>1</y><wait>-1</wait></cursor>
  <selectable label="pauseitem"><pause>1</pause><x>0</x><y>0</y><wait>-1</wait></selectable>
  <wait>-1</wait></action>
<selectable label="item2"><cx>100</cx><cy>90</cy><x>0</x><y>1</y>
  <global name="param">$1</global><wait>-1</wait></selectable>
<unselected label="dim"><global name="dim">$__dim+1</global></unselected>
<selected label="lit"><global name="lit">$__lit+1</global></selected>
<decided label="go"><global name="go">1</global></decided>
)";

TEST_F(SelectableCommandTest, MenuDocumentFillsCellsCursorAndStatePrograms) {
    load(kMenu);
    SelectableObjectManager& menu = *manager().selectmgr_;
    SelectableObjectManager& pauseMenu = *manager().pauseselectmgr_;
    stepMenu(menu);

    const auto items = entries(menu, SelectableObject::kKindEntry);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->tableX_, 0);
    EXPECT_EQ(items[0]->tableY_, 0);
    EXPECT_FLOAT_EQ(items[0]->cx(), 100.0f);
    EXPECT_EQ(items[1]->tableY_, 1);
    EXPECT_FLOAT_EQ(items[1]->cy(), 90.0f);
    EXPECT_EQ(items[1]->patternName_, WNameId::intern(L"item2"));
    EXPECT_EQ(global("param"), 7.0);  // the reference's parameter reaches the program
    for (SelectableObject* o : items) {
        EXPECT_EQ(o->isVisible(), 1) << "visible once its own program ran";
    }

    const auto cursors = entries(menu, SelectableObject::kKindCursor);
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_EQ(menu.cursorObject_, cursors[0]);
    EXPECT_EQ(menu.cursorX_, 0);
    EXPECT_EQ(menu.cursorY_, 1);
    EXPECT_EQ(cursors[0]->objectFlags_, 2);  // the low byte of the flag

    // The entry with a pause value of 1 lands here and not among the two items above. The
    // assertion stops the test before begin() is read on an empty map.
    ASSERT_EQ(pauseMenu.count(), 1);
    EXPECT_EQ(pauseMenu.objects().begin()->second->tableX_, 0);

    // The entry's own program stored its three state programs.
    EXPECT_NE(items[0]->unselectedRuntime_, nullptr);
    EXPECT_NE(items[0]->selectedRuntime_, nullptr);
    EXPECT_NE(items[0]->decidedRuntime_, nullptr);
    EXPECT_EQ(items[1]->selectedRuntime_, nullptr);

    // The cursor sits on (0, 1): the first entry runs its unselected program;
    // moved onto (0, 0) it runs the selected one; decided, the decided one.
    stepMenu(menu);
    EXPECT_GE(global("dim"), 1.0);
    menu.cursorY_ = 0;
    // cursorY_ was written straight into the field, so the manager has to act on the new cell
    // before the next step runs the entry's state program.
    menu.updateCursor();
    stepMenu(menu);
    EXPECT_GE(global("lit"), 1.0);
    items[0]->addFlags(static_cast<int>(selectable_flags::kDecided));
    stepMenu(menu);
    EXPECT_EQ(global("go"), 1.0);
}

TEST_F(SelectableCommandTest, PauseValueIsTruncatedAndACreatingRunLeavesTheNode) {
    load(R"(<action label="top">
              <selectable><pause>0.5</pause><x>2</x><y>3</y><global name="inside">$__inside+1</global>
                <wait>-1</wait></selectable>
              <global name="after">1</global><wait>-1</wait></action>)");
    step();
    // 0.5 truncates to 0, which means no pause, so the entry goes to the ordinary menu.
    EXPECT_EQ(manager().selectmgr_->count(), 1);
    EXPECT_EQ(manager().pauseselectmgr_->count(), 0);
    EXPECT_EQ(global("after"), 1.0);
    // A creating runtime that went into the node as well would bring this to 2.
    EXPECT_EQ(global("inside"), 1.0) << "only the entry's own program runs the children";
}

TEST_F(SelectableCommandTest, SelectableTakesTheDefaultsOfCreate) {
    load(R"(<action label="top"><create><cx>321</cx><cy>45</cy><x>1</x><y>2</y></create>
              <selectable><wait>-1</wait></selectable><wait>-1</wait></action>)");
    step();
    SelectableObject* o = manager().selectmgr_->objects().begin()->second;
    EXPECT_FLOAT_EQ(o->cx(), 321.0f);
    EXPECT_FLOAT_EQ(o->cy(), 45.0f);
    EXPECT_EQ(o->tableX_, 1);
    EXPECT_EQ(o->tableY_, 2);
}

TEST_F(SelectableCommandTest, SaimAimsAtThePlayerNotTheOption) {
    StageRunner::Options options;
    options.player = std::make_pair(100.0f, 300.0f);
    load(R"(<action label="top"><selectable><cx>100</cx><cy>100</cy>
              <direction type="saim">0</direction><wait>-1</wait></selectable>
              <wait>-1</wait></action>)",
         options);
    // The player is below the entry and the option to its right, so the two aims differ: 180
    // degrees for the player, 90 for the option.
    BulletObject* option = manager().plainobjectmgr_->createObject();
    option->setRawCx(300.0f);
    option->setRawCy(100.0f);
    manager().optionObject_ = option;
    step();
    SelectableObject* o = manager().selectmgr_->objects().begin()->second;
    EXPECT_NEAR(o->direction_, 180.0f, 1e-3);  // straight down to the player
}

TEST_F(SelectableCommandTest, StateReferenceRunTwiceReplacesTheEarlierProgram) {
    // The wait of 1 puts the two references into different steps, so the test can look at the slot
    // between them.
    load(R"(<action label="top"><selectable><x>0</x><y>0</y>
              <selectedref label="lit"/><wait>1</wait><selectedref label="lit"/>
              <wait>-1</wait></selectable><wait>-1</wait></action>
            <selected label="lit"><wait>1</wait></selected>)");
    SelectableObjectManager& menu = *manager().selectmgr_;
    stepMenu(menu);
    SelectableObject* o = menu.objects().begin()->second;
    // Kept for comparing addresses alone: the program may be gone after the next step, so it must
    // not be read through this pointer.
    const ObjectRuntime* first = o->selectedRuntime_;
    ASSERT_NE(first, nullptr);
    // The second run stores a new program in the slot (the earlier one is
    // deleted through the slot replacement; the asan build checks the rest).
    stepMenu(menu);
    ASSERT_NE(o->selectedRuntime_, nullptr);
    EXPECT_NE(o->selectedRuntime_, first);
}

TEST_F(SelectableCommandTest, EnableAfterDisableInTheSameStepLasts) {
    load(R"(<action label="top">
              <selectable><x>1</x><y>0</y><disabletable><x>1</x><y>0</y></disabletable>
                <enabletable><x>1</x><y>0</y></enabletable><wait>-1</wait></selectable>
              <selectable><x>2</x><y>0</y><disabletable><x>2</x><y>0</y></disabletable>
                <wait>-1</wait></selectable>
              <wait>-1</wait></action>)");
    SelectableObjectManager& menu = *manager().selectmgr_;
    // Both requests of the first entry name its own cell, (1, 0), and the later enable wins. The
    // extra steps show that the result holds and that the request list has been emptied.
    stepMenu(menu, 3);
    const auto items = entries(menu, SelectableObject::kKindEntry);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->disabled_, 0);
    EXPECT_EQ(items[1]->disabled_, 1);
    EXPECT_TRUE(menu.disableRequests_.empty());
}

TEST_F(SelectableCommandTest, EnableOnAnEmptyCellChangesNothing) {
    load(R"(<action label="top">
              <selectable><x>0</x><y>0</y><disabletable><x>0</x><y>0</y></disabletable>
                <enabletable><x>5</x><y>5</y></enabletable><wait>-1</wait></selectable>
              <wait>-1</wait></action>)");
    SelectableObjectManager& menu = *manager().selectmgr_;
    // Cell (5, 5) holds no entry, so the enable finds nothing, and the disable of (0, 0) from the
    // same program must stand.
    stepMenu(menu, 2);
    EXPECT_EQ(menu.objects().begin()->second->disabled_, 1);
}

TEST_F(SelectableCommandTest, CursorRefWithoutTargetLogsAndCreatesNothing) {
    load(R"(<action label="top"><cursorref label="nowhere"/><selectableref label="none"/>
              <global name="after">1</global><wait>-1</wait></action>)");
    currentDocument->lenient_ = 1;
    step();
    currentDocument->lenient_ = 0;
    EXPECT_EQ(manager().selectmgr_->count(), 0);
    EXPECT_EQ(global("after"), 1.0);
    EXPECT_NE(logText().find("Null Pointer Warning"), std::string::npos);
}

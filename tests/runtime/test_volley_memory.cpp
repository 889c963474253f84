// The memory of a document's largest volley, made when the document is
// read: its size from the document, and a first volley that then takes
// nothing from the heap.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "Src/objects/bullet_object.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/volley_memory.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// One document and the volley size expected from it. `body` is the text handed to load().
struct VolleyCase {
    const char* name;
    const char* body;
    size_t bullets;
    size_t programs;  // of them, the bullets that get a program
};

// Counts of nested repeats multiply with the fires in a pass: 30 * 20 * 2 is 1200. A wait of 1 or
// a computed wait separates passes, while a wait of 0 keeps them in one volley, so 50 passes
// around 300 still give 300. In the last row 40 passes of three fires make 120 bullets, and two of
// the three bullets carry an action, which makes 80 programs.
const VolleyCase kVolleys[] = {
    {"single fire", R"(<action label="top"><fire><bullet/></fire><wait>-1</wait></action>)", 1, 0},
    {"repeat around a fire",
     R"(<action label="top"><repeat><times>700</times><action><fire><bullet/></fire></action>
        </repeat></action>)",
     700, 0},
    {"two fires a pass, nested repeats",
     R"(<action label="top"><repeat><times>30</times><action><repeat><times>20</times><action>
        <fire><bullet/></fire><fire><bullet/></fire></action></repeat></action></repeat>
        </action>)",
     1200, 0},
    {"a computed count is one pass",
     R"(<action label="top"><repeat><times>$rand*9</times><action><fire><bullet/></fire>
        </action></repeat></action>)",
     1, 0},
    {"passes that wait fall in different frames",
     R"(<action label="top"><repeat><times>5000</times><action><fire><bullet/></fire>
        <wait>1</wait></action></repeat></action>)",
     1, 0},
    {"a volley between waits, a wait of 0 frames",
     R"(<action label="top"><repeat><times>50</times><action><repeat><times>300</times>
        <action><fire><bullet/></fire><wait>0</wait></action></repeat><wait>$rand*9</wait>
        </action></repeat></action>)",
     300, 0},
    {"a count of 0 fires nothing",
     R"(<action label="top"><repeat><times>0</times><action><fire><bullet/></fire></action>
        </repeat><wait>-1</wait></action>)",
     0, 0},
    {"the bullet's own program is not the volley",
     R"(<action label="top"><repeat><times>5</times><action><fire><bullet><action>
        <repeat><times>400</times><action><fire><bullet/></fire></action></repeat></action>
        </bullet></fire></action></repeat></action>)",
     5, 5},
    {"a labelled action counts where it stands, not through its references",
     R"(<action label="top"><repeat><times>3</times><action><actionref label="ring"/></action>
        </repeat></action><action label="ring"><repeat><times>250</times><action>
        <fire><bulletref label="b"/></fire></action></repeat></action><bullet label="b"/>)",
     250, 0},
    {"bullets with programs, by reference too",
     R"(<action label="top"><repeat><times>40</times><action><fire><bulletref label="b"/>
        </fire><fire><bullet><action><vanish/></action></bullet></fire><fire><bullet/></fire>
        </action></repeat></action><bullet label="b"><action><wait>9</wait></action></bullet>)",
     120, 80},
};

class VolleyMemoryTest : public StageTest, public ::testing::WithParamInterface<VolleyCase> {};

// No frame is stepped here: the size has to follow from the document's structure alone, before
// anything has fired.
TEST_P(VolleyMemoryTest, LargestVolleyComesFromTheDocument) {
    load(GetParam().body);
    // Fatal, because the next line dereferences the document.
    ASSERT_NE(runner_->document(), nullptr);
    const VolleySize size = largestVolleyOf(*runner_->document());
    EXPECT_EQ(size.bullets, GetParam().bullets);
    EXPECT_EQ(size.programs, GetParam().programs);
}

INSTANTIATE_TEST_SUITE_P(Documents, VolleyMemoryTest, ::testing::ValuesIn(kVolleys),
                         [](const ::testing::TestParamInfo<VolleyCase>& param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "single fire" becomes "single_fire". Row names must still
                             // differ after the replacement, as duplicate test names are rejected.
                             std::string name;
                             for (const char c : std::string(param.param.name)) {
                                 // The cast matters because isalnum is undefined for negative char
                                 // values.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST_F(StageTest, AVolleyFiresIntoTheMemoryMadeWhenItsDocumentWasRead) {
    // Fresh pools, as in a new process: reading the document makes the
    // memory of its volley, the bullets' and their programs'; the frame that
    // fires takes no block from the heap.
    BulletObjectAllocator& objects = BulletObjectAllocator::instance();
    BMLRuntimeAllocator& programs = BMLRuntimeAllocator::instance();
    // Both pools must be emptied before load(); blocks kept from earlier tests in the same process
    // could otherwise hide a missing reservation.
    objects.freeAll();
    programs.freeAll();
    // Each of the 9000 passes fires two bullets, and only the second has an action. That makes
    // 18000 bullets and 9000 programs in a single frame.
    load(R"(<action label="top"><repeat><times>9000</times><action><fire>
            <direction type="sequence">3.6</direction><speed>2</speed><bullet/></fire>
            <fire><direction type="sequence">3.6</direction><speed>1</speed><bullet><action>
            <wait>5</wait><vanish/></action></bullet></fire></action></repeat><wait>-1</wait>
            </action>)");
    // Read after load() and before step(), so that the comparison at the end covers just the
    // firing frame.
    const size_t objectBlocks = objects.heapBlocks();
    const size_t programBlocks = programs.heapBlocks();
    // Lower bounds, so a pool may hold more than the volley needs.
    EXPECT_GE(objects.rawCount() + objects.readyCount(), 18000u);
    EXPECT_GE(programs.rawCount() + programs.readyCount(), 9000u);
    step();
    // Confirms that the whole volley was fired; without it, unchanged block counts could simply
    // mean that nothing was created.
    EXPECT_EQ(bullets().size(), 18000u);
    EXPECT_EQ(objects.heapBlocks(), objectBlocks);
    EXPECT_EQ(programs.heapBlocks(), programBlocks);
}

}  // namespace

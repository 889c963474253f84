// The debug screen: entry texts, colours, positions and clearing.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/game/debug_screen.h"

namespace {

// One call of the drawer, kept so that a test can check what would have reached the screen.
struct Drawn {
    int32_t x;
    int32_t y;
    std::string text;
    uint32_t colour;
};

// Attributes not listed stay unset, which lets a test check the defaults. The caller owns the node
// and deletes it after the last drawing.
BulletML_Node* node(std::initializer_list<std::pair<BulletMLAttribute, const char*>> params) {
    BulletML_Node* n = BulletML_Node::create();
    for (const auto& [id, text] : params) {
        n->setParamFromText(idOf(id), text);
    }
    return n;
}

class DebugScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces real drawing with a record in drawn, in call order, and reports success for
        // each text.
        screen.setDrawer([this](int32_t x, int32_t y, const std::string& text, uint32_t colour) {
            drawn.push_back({x, y, text, colour});
            return S_OK;
        });
    }
    DebugScreen screen;
    std::vector<Drawn> drawn;
};

}  // namespace

// Seventeen digits are enough to tell any two doubles apart, so 0.1 shows the value really stored.
// 1e20 needs more digits than that and switches to an exponent.
TEST(DebugScreenNumbers, SeventeenSignificantDigitsWithoutTrailingZeros) {
    EXPECT_EQ(formatDebugNumber(3.0), "3");
    EXPECT_EQ(formatDebugNumber(0.1), "0.10000000000000001");
    EXPECT_EQ(formatDebugNumber(-2.5), "-2.5");
    EXPECT_EQ(formatDebugNumber(1e20), "1e+20");
}

TEST_F(DebugScreenTest, ColourTakesTheLowBytesOfTruncatedComponents) {
    // 300 is 0x12C, whose low byte is 0x2C. -1 gives 0xFF and 12.9 is cut to 12, or 0x0C; with
    // full alpha in front that makes 0xFF2CFF0C. Positions are cut towards zero as well, so -3.2
    // becomes -3 and not -4.
    BulletML_Node* n = node({{BulletMLAttribute::red, "300"},
                             {BulletMLAttribute::green, "-1"},
                             {BulletMLAttribute::blue, "12.9"},
                             {BulletMLAttribute::x, "10.7"},
                             {BulletMLAttribute::y, "-3.2"},
                             {BulletMLAttribute::num, "0.1"}});
    screen.addEntry(n, 0);
    screen.drawAll();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].colour, 0xFF2CFF0Cu);  // 44, 255, 12
    EXPECT_EQ(drawn[0].x, 10);
    EXPECT_EQ(drawn[0].y, -3);
    EXPECT_EQ(drawn[0].text, "0.10000000000000001");
    delete n;
}

TEST_F(DebugScreenTest, LabelsNumbersAndAbsentParameters) {
    BulletML_Node* text = node({});
    text->label_ = WNameId::intern(L"ステージ");
    BulletML_Node* value = node({{BulletMLAttribute::num, "3"}});
    // The second argument picks the source of the text: 1 shows the label, 0 the num value.
    screen.addEntry(text, 1);
    screen.addEntry(nullptr, 0);  // skipped
    screen.addEntry(value, 0);
    screen.drawAll();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "ステージ");
    // Absent colour parameters count as 0 while alpha stays full, which gives opaque black.
    EXPECT_EQ(drawn[0].colour, 0xFF000000u);
    EXPECT_EQ(drawn[0].x, 0);
    EXPECT_EQ(drawn[1].text, "3");
    // The value is read at drawing time.
    value->setParamFromText(idOf(BulletMLAttribute::num), "4");
    drawn.clear();
    screen.drawAll();
    // The screen keeps the node's pointer, so a node must outlive the last drawAll that can reach
    // it.
    EXPECT_EQ(drawn.back().text, "4");
    delete text;
    delete value;
}

TEST_F(DebugScreenTest, ClearLeavesOnlyLaterEntries) {
    BulletML_Node* old = node({{BulletMLAttribute::num, "1"}});
    BulletML_Node* fresh = node({{BulletMLAttribute::num, "2"}});
    screen.addEntry(old, 0);
    // Clearing forgets the entries but does not delete their nodes, so the test still frees both.
    screen.clear();
    screen.addEntry(fresh, 0);
    screen.drawAll();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "2");
    delete old;
    delete fresh;
}

// The frame's debug overlay reaches the watch list through the link: every
// entry is drawn each time, and the hide flag asks for nothing more.
TEST_F(DebugScreenTest, OverlayDrawsTheEntriesAndAnswersTheHideFlag) {
    BulletML_Node* value = node({{BulletMLAttribute::num, "7"}});
    screen.addEntry(value, 0);
    GameDebugOverlay overlay;
    EXPECT_FALSE(overlay.drawWatchList());  // no debug screen yet
    DebugScreen* previous = debugScreen;
    // debugScreen is global while screen belongs to this test, so the earlier pointer is put back
    // before the fixture goes away.
    debugScreen = &screen;
    EXPECT_FALSE(overlay.drawWatchList());
    screen.hide_ = 1;
    EXPECT_TRUE(overlay.drawWatchList());
    debugScreen = previous;
    // Two calls reached the screen, one with the flag clear and one with it set: hide_ changes the
    // answer and not the drawing.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].text, "7");
    delete value;
}

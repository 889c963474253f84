// The platform input layer's tables: SDL scancodes to DIK codes, the script
// key names, and the key timeline of MAROVIN_INPUT.

#include <gtest/gtest.h>

#include <SDL.h>

#include <set>

#include "platform/input/key_names.h"
#include "platform/input/key_timeline.h"
#include "platform/input/scancode_table.h"

using platform::input::TimelineEvent;

TEST(ScancodeTableTest, EveryMappedKeyAndTheKeysTheGameNames) {
    std::set<int32_t> scancodes;
    for (const auto& entry : platform::input::scancodeTable()) {
        // The insert reports false for a scancode already seen. With a duplicate, the lookup could
        // return only one of the two entries.
        EXPECT_TRUE(scancodes.insert(entry.scancode).second) << entry.scancode;
        // 0 is what the lookup returns for an unmapped key, so no entry may use it as its code.
        EXPECT_NE(entry.dik, 0) << entry.scancode;
        EXPECT_EQ(platform::input::dikFromScancode(entry.scancode), entry.dik) << entry.scancode;
    }
    // Expected codes written out independently of the table, since the loop above only shows that
    // table and lookup agree. They include pairs that are easily mixed up, such as Return at 28
    // and keypad Enter at 156.
    const struct {
        SDL_Scancode scancode;
        uint8_t dik;
    } named[] = {
        {SDL_SCANCODE_UP, 200},       {SDL_SCANCODE_LEFT, 203},   {SDL_SCANCODE_RIGHT, 205},
        {SDL_SCANCODE_DOWN, 208},     {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_RCTRL, 157},
        {SDL_SCANCODE_F11, 87},       {SDL_SCANCODE_F12, 88},     {SDL_SCANCODE_RETURN, 28},
        {SDL_SCANCODE_ESCAPE, 1},     {SDL_SCANCODE_RSHIFT, 54},  {SDL_SCANCODE_KP_5, 76},
        {SDL_SCANCODE_5, 6},          {SDL_SCANCODE_0, 11},       {SDL_SCANCODE_SPACE, 57},
        {SDL_SCANCODE_Z, 44},
    };
    for (const auto& n : named) {
        EXPECT_EQ(platform::input::dikFromScancode(n.scancode), n.dik) << n.scancode;
    }
    // Every DIK the script key names use can be typed.
    std::set<uint8_t> reachable;
    for (const auto& entry : platform::input::scancodeTable()) {
        reachable.insert(entry.dik);
    }
    for (const auto& key : platform::input::scriptKeys()) {
        EXPECT_TRUE(reachable.count(key.dik)) << key.code;
    }
    EXPECT_EQ(platform::input::dikFromScancode(SDL_SCANCODE_UNKNOWN), 0);
    // Values below and far above the scancode range must give 0 and not index outside a table.
    EXPECT_EQ(platform::input::dikFromScancode(-1), 0);
    EXPECT_EQ(platform::input::dikFromScancode(100000), 0);
}

TEST(ScriptKeyNamesTest, CodesNamesAndKeys) {
    const auto keys = platform::input::scriptKeys();
    ASSERT_EQ(keys.size(), 58u);
    for (size_t i = 0; i < keys.size(); ++i) {
        // A key's code is its position in the list, so inserting or removing an entry would
        // renumber all keys after it.
        EXPECT_EQ(keys[i].code, static_cast<int32_t>(i));
    }
    // Codes 44 and 45 hold their places without a name, so code that walks the list must expect a
    // null name.
    EXPECT_EQ(keys[44].name, nullptr);
    EXPECT_EQ(keys[45].name, nullptr);
    ASSERT_NE(platform::input::findScriptKey("KEY_F12"), nullptr);
    EXPECT_EQ(platform::input::findScriptKey("KEY_F12")->code, 57);
    EXPECT_EQ(platform::input::findScriptKey("KEY_F12")->dik, 88);
    EXPECT_EQ(platform::input::findScriptKey("KEY_Z")->dik, 44);
    // Names are matched with their case.
    EXPECT_EQ(platform::input::findScriptKey("key_z"), nullptr);
}

TEST(KeyTimelineTest, ReadsKeysMouseAndPadInFrameOrder) {
    std::string error;
    // The sample mixes the allowed forms: comment and blank lines, a trailing comment, a carriage
    // return, a tab as separator and a last line without a break. Its frames are out of order on
    // purpose.
    const auto events = platform::input::parseKeyTimeline(
        "# a comment\n"
        "300 KEY_UP down\n"
        "\n"
        "120 MOUSE_MOVE 512 -4   # trailing comment\r\n"
        "300 MOUSE_7 up\n"
        "10\tPAD_31 down\n"
        "310 KEY_UP up",
        &error);
    ASSERT_TRUE(events) << error;
    ASSERT_EQ(events->size(), 5u);
    const auto& e = *events;
    EXPECT_EQ(e[0].frame, 10u);
    EXPECT_EQ(e[0].kind, TimelineEvent::Kind::PadButton);
    // What a means depends on the kind: the button number for pad and mouse, the DIK code for a
    // key (200 for KEY_UP), and the first of the two numbers for a mouse move.
    EXPECT_EQ(e[0].a, 31);
    EXPECT_TRUE(e[0].down);
    EXPECT_EQ(e[1].kind, TimelineEvent::Kind::MouseMove);
    EXPECT_EQ(e[1].a, 512);
    EXPECT_EQ(e[1].b, -4);
    EXPECT_EQ(e[2].kind, TimelineEvent::Kind::Key);
    EXPECT_EQ(e[2].a, 200);
    EXPECT_EQ(e[2].frame, 300u);
    // Both events of frame 300 keep the order in which they were written, key before mouse button.
    EXPECT_EQ(e[3].kind, TimelineEvent::Kind::MouseButton);
    EXPECT_EQ(e[3].a, 7);
    EXPECT_FALSE(e[3].down);
    EXPECT_EQ(e[4].frame, 310u);
}

TEST(KeyTimelineTest, BadLinesAreRefusedWithTheirNumber) {
    // Each error is the beginning of the expected message. Where it stops after the line number,
    // the wording is left open. MOUSE_8 and PAD_32 are one past the numbers 7 and 31 accepted
    // above.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"300 KEY_UP", "line 1: "},
        {"1 KEY_UP down\nx KEY_UP down", "line 2: "},
        {"-1 KEY_UP down", "line 1: "},
        {"5 KEY_NOPE down", "line 1: unknown key name"},
        {"5 MOUSE_8 down", "line 1: unknown key name"},
        {"5 PAD_32 up", "line 1: unknown key name"},
        {"5 KEY_UP pressed", "line 1: the change"},
        {"5 MOUSE_MOVE 1", "line 1: "},
        {"5 MOUSE_MOVE 1 y", "line 1: MOUSE_MOVE"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(platform::input::parseKeyTimeline(c.text, &error)) << c.text;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
}

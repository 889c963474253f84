/*
 * Feeds texts to addBackLogText and compares the list of lines, to which each call appends. A line
 * ends at a "**" mark or when its 52 columns are used up, a wide character taking two of them and
 * a narrow one taking one. At such a width break a Latin word moves down whole if it fits on a
 * line. Lines beyond the cap are dropped from the front of the list.
 */
#include "Src/core/back_log.h"

#include <gtest/gtest.h>

namespace {

// The unit is a string, not a char, because one Japanese character takes several bytes in UTF-8.
std::string repeat(const std::string& unit, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += unit;
    }
    return text;
}

}  // namespace

TEST(BackLog, DoubleAsteriskEndsALine) {
    std::vector<std::string> log;
    addBackLogText(log, "あい**うえ");
    EXPECT_EQ(log, (std::vector<std::string>{"あい", "うえ"}));
}

TEST(BackLog, WideCharactersWrapAfter26) {
    std::vector<std::string> log;
    addBackLogText(log, repeat("あ", 60));
    EXPECT_EQ(log, (std::vector<std::string>{repeat("あ", 26), repeat("あ", 26), repeat("あ", 8)}));
}

TEST(BackLog, NarrowCharactersWrapAfter52) {
    std::vector<std::string> log;
    addBackLogText(log, repeat("a", 60) + repeat("ｱ", 2));
    EXPECT_EQ(log, (std::vector<std::string>{repeat("a", 52), repeat("a", 8) + repeat("ｱ", 2)}));
}

TEST(BackLog, EmptyTextAppendsNothingAndTrailingBreakAddsNoEmptyLine) {
    std::vector<std::string> log{"kept"};
    addBackLogText(log, "");
    EXPECT_EQ(log, (std::vector<std::string>{"kept"}));
    addBackLogText(log, "end**");
    EXPECT_EQ(log, (std::vector<std::string>{"kept", "end"}));
}

// The title's message has 53 columns, so "OK." moves down. In the case of "あ", a space and 25 "い",
// the first line takes 2 + 1 + 50 = 53 columns: a wide character that starts in the last column
// stays there. Spaces are dropped at width breaks only, so the last five words keep their trailing
// space.
TEST(BackLog, WidthBreaksFallBetweenWordsOfLatinText) {
    const std::string word51 = repeat("w", 51);
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"the title's message line ends at its last space",
         "Choose with the mouse, or with the arrow keys and OK.",
         {"Choose with the mouse, or with the arrow keys and", "OK."}},
        {"a space just before the full width is dropped",
         word51 + " next", {word51, "next"}},
        {"a space at the full width is dropped",
         repeat("x", 52) + " yy", {repeat("x", 52), "yy"}},
        {"the spaces around the break are dropped",
         repeat("ab ", 17) + "   tail", {repeat("ab ", 16) + "ab", "tail"}},
        {"a word longer than a line starts a line and is split at the width",
         "go " + repeat("z", 60), {"go", repeat("z", 52), repeat("z", 8)}},
        {"a Latin word after Japanese text moves whole",
         repeat("あ", 25) + "Latin", {repeat("あ", 25), "Latin"}},
        {"Japanese text with a space still breaks at the width",
         "あ " + repeat("い", 30), {"あ " + repeat("い", 25), repeat("い", 5)}},
        {"\"**\" keeps its spaces", "a b **c", {"a b ", "c"}},
        {"several breaks in one text",
         repeat("word ", 25), {repeat("word ", 9) + "word", repeat("word ", 9) + "word",
                               repeat("word ", 5)}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        addBackLogText(log, c.text);
        EXPECT_EQ(log, c.lines) << c.name;
    }
}

// Of the 20 lines the last four stay, and nine more calls push those out and leave next5 to next8.
// The last text wraps into 1000 full lines, of which four remain.
TEST(BackLog, PastItsCapTheOldestLinesGo) {
    std::vector<std::string> log;
    // One text of many lines, then short ones one by one.
    std::string many;
    for (int i = 0; i < 20; ++i) {
        many += "line" + std::to_string(i) + "**";
    }
    addBackLogText(log, many, 4);
    EXPECT_EQ(log, (std::vector<std::string>{"line16", "line17", "line18", "line19"}));
    for (int i = 0; i < 9; ++i) {
        addBackLogText(log, "next" + std::to_string(i), 4);
        EXPECT_EQ(log.size(), 4u);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"next5", "next6", "next7", "next8"}));
    // A text far past the cap never holds more than twice the cap.
    addBackLogText(log, repeat("a", 52 * 1000), 4);
    EXPECT_EQ(log, (std::vector<std::string>(4, repeat("a", 52))));
}

#include "Src/core/back_log.h"

#include <gtest/gtest.h>

namespace {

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

/*
 * Checks the conversion between UTF-8 and wide strings, in its lenient form, which puts a
 * replacement character for bad input, and in the strict decodeUtf8, which returns nothing and
 * reports where the input went wrong. The display width of characters and the shortest spelling of
 * numbers are covered as well. The tests share no state, so their order does not matter.
 */
#include "shared/string_conv.h"

#include <gtest/gtest.h>

#include <string>

TEST(StringConv, RoundTripsJapaneseAndAstralText) {
    const std::string text = "弾幕 test 🎯";
    const std::wstring wide = toWideString(text);
    EXPECT_EQ(wide, L"弾幕 test \U0001F3AF");
    EXPECT_EQ(toNarrowString(wide), text);
}

TEST(StringConv, EmptyStringsStayEmpty) {
    EXPECT_EQ(toWideString(""), L"");
    EXPECT_EQ(toNarrowString(L""), "");
}

TEST(StringConv, LongTextIsNotCut) {
    const std::string text(5000, 'x');
    EXPECT_EQ(toNarrowString(toWideString(text)), text);
}

TEST(StringConv, MalformedInputIsReplacedOrRejected) {
    struct Case {
        std::string bytes;
        size_t offset;
    };
    const Case cases[] = {
        {"ab\xff", 2},           // never a lead byte
        {"\xc0\xaf", 0},         // overlong '/'
        {"x\xe3\x81", 1},        // cut short
        {"\xed\xa0\x80", 0},     // surrogate
        {"ok\xf4\x90\x80\x80", 2},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        // 99 is no expected offset, so a decoder that never set it would fail. The offset is that
        // of the first byte of the bad sequence: 1 for an x followed by a cut-off character.
        size_t offset = 99;
        EXPECT_FALSE(decodeUtf8(c.bytes, &offset).has_value());
        EXPECT_EQ(offset, c.offset);
        EXPECT_NE(toWideString(c.bytes).find(L'\uFFFD'), std::wstring::npos);
    }
    EXPECT_EQ(decodeUtf8("あa").value(), L"あa");
}

TEST(StringConv, UnencodableWideValueBecomesReplacement) {
    // 0xD800 is a lone surrogate, which UTF-8 cannot encode; the expected bytes are U+FFFD.
    const std::wstring bad(1, static_cast<wchar_t>(0xD800));
    EXPECT_EQ(toNarrowString(bad), "\xEF\xBF\xBD");
}

TEST(StringConv, DisplayWidthCountsLikeSingleAndDoubleBytes) {
    EXPECT_EQ(displayWidth(U'a'), 1);
    EXPECT_EQ(displayWidth(U'ｱ'), 1);  // half-width katakana
    EXPECT_EQ(displayWidth(U'あ'), 2);
    EXPECT_EQ(displayWidth(U'Ａ'), 2);  // full-width Latin
}

// The shortest text that reads back as the same double, never more digits.
TEST(StringConv, NumbersTakeTheirShortestRoundTripSpelling) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.0, "0"},
                 {-0.0, "-0"},
                 {64.0, "64"},
                 {-1.5, "-1.5"},
                 {0.1, "0.1"},
                 {static_cast<double>(0.1f), "0.10000000149011612"},
                 {1e-7, "1e-07"},
                 {1.7976931348623157e308, "1.7976931348623157e+308"}};
    for (const auto& c : cases) {
        EXPECT_EQ(shortestNumberText(c.value), c.text);
        // 0.0 and -0.0 compare equal, so it is the text check above that guards the sign of zero.
        EXPECT_EQ(std::stod(shortestNumberText(c.value)), c.value);
    }
}

/*
 * Checks the handler that keeps the current element's name and attributes while a document is
 * read. Attributes are added first, startElement then stores the name in lower case, and
 * endElement drops the attributes. The comparison helpers and the blank text rule work on their
 * arguments alone.
 */
#include "Src/bulletml/xml_handler.h"

#include <gtest/gtest.h>

#include <string>

TEST(XmlHandler, StartElementStoresTheNameLowerCased) {
    XMLHandler_ii handler;
    handler.startElement(L"ChangeSpeed");
    EXPECT_EQ(handler.elementName(), L"changespeed");
    EXPECT_TRUE(handler.isElement(L"CHANGESPEED"));
    EXPECT_TRUE(handler.isElement(L"changespeed"));
    // isSection compares the interned name exactly with the stored lower-case one, so callers must
    // intern lower case; isElement ignores case.
    EXPECT_TRUE(handler.isSection(WNameId::intern(L"changespeed")));
    EXPECT_FALSE(handler.isSection(WNameId::intern(L"ChangeSpeed")));
}

TEST(XmlHandler, LongNamesHaveNoLimit) {
    XMLHandler_ii handler;
    const std::wstring longName(1000, L'A');
    handler.startElement(longName);
    EXPECT_EQ(handler.elementName(), std::wstring(1000, L'a'));
    EXPECT_TRUE(handler.isElement(longName));
    EXPECT_TRUE(handler.equalsNoCaseA(std::string(600, 'x'), std::string(600, 'X')));
    // The strings differ only in character 601, so the comparison must run to the very end.
    EXPECT_FALSE(handler.equalsNoCaseA(std::string(600, 'x') + "a", std::string(600, 'x') + "b"));
}

TEST(XmlHandler, AttributesAreCaseSensitiveAndLastWins) {
    XMLHandler_ii handler;
    handler.addAttribute(L"type", L"aim");
    handler.addAttribute(L"type", L"absolute");
    handler.startElement(L"direction");
    EXPECT_EQ(handler.getAttribute(L"type"), L"absolute");
    // A key in the wrong case gives the same empty string as an absent attribute.
    EXPECT_EQ(handler.getAttribute(L"Type"), L"");
    EXPECT_EQ(handler.getAttribute(L"label"), L"");
}

TEST(XmlHandler, EndElementForgetsAttributes) {
    XMLHandler_ii handler;
    handler.addAttribute(L"label", L"top");
    handler.startElement(L"action");
    handler.endElement(L"action");
    EXPECT_EQ(handler.getAttribute(L"label"), L"");
    EXPECT_TRUE(handler.attributes().empty());
}

TEST(XmlHandler, NoCaseComparisons) {
    XMLHandler_ii handler;
    EXPECT_TRUE(handler.equalsNoCaseW(L"Bullet", L"bULLET"));
    EXPECT_FALSE(handler.equalsNoCaseW(L"bullet", L"bulletref"));  // prefix, other length
    EXPECT_FALSE(handler.equalsNoCaseW(L"bulletref", L"bullet"));
    EXPECT_FALSE(handler.equalsNoCaseA("ab", "abc"));
    // Only the length of the first argument is compared: ab matches the start of ABC, but abc
    // finds nothing in AB for its third character. Swapping the arguments can therefore change the
    // result.
    EXPECT_TRUE(handler.equalsNoCase("ab", "ABC"));  // positions of the first only
    EXPECT_FALSE(handler.equalsNoCase("abc", "AB"));
    EXPECT_TRUE(handler.equalsNoCase("", "anything"));
}

struct BlankCase {
    const wchar_t* text;
    bool blank;
};
void PrintTo(const BlankCase& c, std::ostream* os) {
    *os << c.blank << " for " << ::testing::PrintToString(std::wstring(c.text));
}

class BlankText : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankText, FollowsTheRule) {
    EXPECT_EQ(XMLHandler_ii::isBlankText(GetParam().text), GetParam().blank);
}

// Blank means exactly one of four texts: a space, a tab, a line feed, or a carriage return with
// line feed. Longer runs of white space count as text.
INSTANTIATE_TEST_SUITE_P(Texts, BlankText,
                         ::testing::Values(BlankCase{L" ", true}, BlankCase{L"\n", true},
                                           BlankCase{L"\r\n", true}, BlankCase{L"\t", true},
                                           BlankCase{L"  ", false}, BlankCase{L"\n\t", false},
                                           BlankCase{L"\r", false}, BlankCase{L"", false},
                                           BlankCase{L"x", false}));

/*
 * Checks the tables that turn element names and keyword texts into numeric ids and back. An
 * element name may match a full name, a short form or, failing those, a keyword, and gives -1 when
 * nothing matches; keyword lookup gives 1536 instead. The .def list is also expanded here
 * directly, so that the ids it yields can be held against the reverse lookups.
 */
#include "Src/bulletml/vocabulary.h"

#include <gtest/gtest.h>

#include <set>
#include <cwchar>
#include <ostream>
#include <string>

#include "tests/bulletml/log_capture.h"

TEST(Vocabulary, TablesHoldEveryElementAndKeyword) {
    EXPECT_EQ(nameTableSize(), 318u);
    EXPECT_EQ(keywordTableSize(), 59u);
}

struct ElementCase {
    const wchar_t* name;
    int32_t id;
};
// GoogleTest calls this to show the parameter of a failing case. Copying wide characters one by
// one into a narrow string keeps the names readable because they are all ASCII.
void PrintTo(const ElementCase& c, std::ostream* os) {
    *os << std::string(c.name, c.name + std::wcslen(c.name));
}

class ElementLookup : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ElementLookup, GivesTheId) {
    EXPECT_EQ(elementIdOf(std::wstring_view(GetParam().name)), GetParam().id) << GetParam().name;
}

// Several names may share an id: p and param both give 2051, t and tm both give 1030. The name
// none belongs to ids 0 and 1024, so its reverse lookup is not unique.
INSTANTIATE_TEST_SUITE_P(
    Names, ElementLookup,
    ::testing::Values(ElementCase{L"none", 1024},  // the higher id of a shared name
                      ElementCase{L"bullet", 1}, ElementCase{L"addmoney", 243},
                      ElementCase{L"p", 2051}, ElementCase{L"ts", 2052},
                      ElementCase{L"param", 2051}, ElementCase{L"exbulletml", 2050},
                      ElementCase{L"bigname", 2057}, ElementCase{L"bn", 2057},
                      ElementCase{L"circle", 1547},  // a keyword as element name
                      ElementCase{L"add", 69},       // short form before keyword
                      ElementCase{L"loop", 1055}, ElementCase{L"vanish", 11},
                      ElementCase{L"objvar", 137}, ElementCase{L"tm", 1030},
                      ElementCase{L"t", 1030}, ElementCase{L"num2", 1089},
                      ElementCase{L"abs", 1538},  // via the keyword lookup
                      ElementCase{L"nosuchtag", -1}));

TEST(Vocabulary, UnknownElementWritesTheReaderLine) {
    LogCapture log;
    EXPECT_EQ(elementIdOf(std::wstring_view(L"nosuchtag")), -1);
    EXPECT_EQ(log.text(), "不明なタグ nosuchtag\n");
    // findElementId misses with the same -1 but writes nothing, so the log still holds only the
    // line from elementIdOf.
    EXPECT_EQ(findElementId(std::wstring_view(L"anotherunknown")), -1);
    EXPECT_EQ(log.text(), "不明なタグ nosuchtag\n");
}

struct KeywordCase {
    const wchar_t* text;
    int32_t id;
};
void PrintTo(const KeywordCase& c, std::ostream* os) {
    *os << '"' << std::string(c.text, c.text + std::wcslen(c.text)) << '"';
}

class KeywordLookup : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordLookup, GivesTheId) {
    EXPECT_EQ(keywordIdOf(std::wstring_view(GetParam().text)), GetParam().id) << GetParam().text;
}

// 1536 is the result for a text that matches nothing, the empty text included. Case counts: abs
// gives 1538, while ABS falls back to 1536. The text add gives 1545 here but 69 as an element
// name, so the two lookups are not interchangeable.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeywordLookup,
    ::testing::Values(KeywordCase{L"abs", 1538}, KeywordCase{L"ABS", 1536},
                      KeywordCase{L"absolute", 1538}, KeywordCase{L"rel", 1539},
                      KeywordCase{L"Relative", 1536}, KeywordCase{L"seq", 1540},
                      KeywordCase{L"bullet", 1551}, KeywordCase{L"aim", 1537},
                      KeywordCase{L"fullsynctoparent", 1596}, KeywordCase{L"", 1536},
                      KeywordCase{L"add", 1545}));

TEST(Vocabulary, NameOfGivesTableNamesOnly) {
    EXPECT_EQ(nameOf(0).text(), "none");
    EXPECT_EQ(nameOf(1024).text(), "none");
    EXPECT_EQ(nameOf(2051).text(), "param");
    EXPECT_EQ(nameOf(1027).text(), "speed");
    EXPECT_TRUE(nameOf(2053).empty());
    EXPECT_TRUE(nameOf(1551).empty());  // keywords are not in the name table
    EXPECT_EQ(keywordNameOf(1551).text(), "bullet");
}

TEST(Vocabulary, ReservedIdsAreNeverProduced) {
    std::set<int32_t> produced;
// These macros turn the entries of the list into inserts and must stand before the include that
// expands them. The two short-form macros take the id as their second argument, the others as
// their first.
#define VELLIS_COMMAND(id, name) produced.insert(id);
#define VELLIS_ATTRIBUTE(id, name) produced.insert(id);
#define VELLIS_DOCUMENT_NAME(id, name) produced.insert(id);
#define VELLIS_KEYWORD(id, name) produced.insert(id);
#define VELLIS_SHORT_ELEMENT(shortName, id) produced.insert(id);
#define VELLIS_SHORT_KEYWORD(shortName, id) produced.insert(id);
#include "Src/bulletml/vocabulary.def"
    for (const int32_t reserved : {2053, 1568, 1586}) {
        EXPECT_EQ(produced.count(reserved), 0u) << reserved;
        EXPECT_TRUE(nameOf(reserved).empty());
        EXPECT_TRUE(keywordNameOf(reserved).empty());
    }
    // Every listed name looks up to an id that is listed.
    for (const int32_t id : produced) {
        // Keywords have a table of their own: 1551 gives an empty nameOf, and only keywordNameOf
        // finds bullet. An id missing from both would leave the name empty and fail.
        const NameId name = nameOf(id).empty() ? keywordNameOf(id) : nameOf(id);
        ASSERT_FALSE(name.empty()) << id;
    }
}

TEST(Vocabulary, EnumsComeFromTheList) {
    EXPECT_EQ(idOf(BulletMLCommand::changespeed), 7);
    EXPECT_EQ(idOf(BulletMLCommand::addmoney), 243);
    EXPECT_EQ(idOf(BulletMLAttribute::repeatcount), 1029);
    EXPECT_EQ(idOf(BulletMLDocumentName::times), 2052);
    EXPECT_EQ(idOf(BulletMLKeyword::aim), 1537);
}

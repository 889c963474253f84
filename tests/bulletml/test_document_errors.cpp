// Every error of a pattern document names the document, the line and the
// column, and what was expected there.

#include <gtest/gtest.h>

#include <string>

#include "tests/bulletml/log_capture.h"
#include "tests/bulletml/pattern_test_support.h"

namespace {

struct ErrorCase {
    const char* what;
    const char* body;  // inside <exbulletml>; the fault is on line 2
    bool fatal;        // the document cannot run: the fatal path is taken
    bool resolve;      // the fault shows when the references are resolved
    const char* line;  // the whole log line
};

}  // namespace

TEST(DocumentErrors, EachNamesTheDocumentLineColumnAndWhatWasExpected) {
    const ErrorCase cases[] = {
        {"unknown element", "<action label=\"top\">\n  <bogus/></action>", false, false,
         "不明なタグ bogus (test.xml, line 2, column 3)"},
        {"value that is no keyword", "<action>\n<changedirection><direction type=\"sequense\">1</direction>"
                                     "<term>1</term></changedirection></action>",
         false, false,
         "type=\"sequense\" on <direction> at test.xml, line 2, column 18 is no value keyword; expected one "
         "such as \"sequence\" (read as \"none\")"},
        {"end tag of another element", "<action>\n<wait>3</fire></action>", true, false,
         "XML document test.xml: end tag </fire> where </wait> was expected at line 2, column 8"},
        {"expression that does not compile", "<action>\n<wait>1+*</wait></action>", true, false,
         "不正な式が見つかりました 1+*: 2 文字目から先を式として読めません (test.xml, line 2, column 7)"},
        {"reference to a missing label", "<action label=\"top\">\n\t<actionref label=\"nowhere\"/></action>", true,
         true,
         "ラベルが見つかりません: action label=\"nowhere\" (referred to by <actionref> at test.xml, line 2, "
         "column 2; expected an element <action label=\"nowhere\"> in the document)"},
    };
    for (const ErrorCase& c : cases) {
        LogCapture log;
        FatalCatcher fatal;
        PatternReader reader;
        bool stopped = false;
        try {
            BulletML_Node_Manager& document = reader.read(c.body);
            if (c.resolve) {
                document.resolveReferences();
            }
        } catch (const FatalStopSeen&) {
            stopped = true;
        }
        const std::string text = log.text();
        EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << c.what << "\n" << text;
        if (!c.resolve && c.fatal && !stopped) {
            // The reader refuses the document; its loader takes the fatal path.
            EXPECT_NE(text.find("FAILED"), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(stopped, c.fatal) << c.what;
        }
    }
}

// Mistakes that used to pass without a word, or with a wrong or internal
// one: each gives exactly its line on standard error (and in the log), with
// the document, line and column.
TEST(DocumentErrors, ContentMistakesAreToldOnStandardErrorWithWhere) {
    struct Case {
        const char* what;
        std::string text;
        const char* errors;  // standard error, whole
    };
    const Case cases[] = {
        {"unknown attribute", "<exbulletml>\n<action label=\"top\" lable=\"x\"/></exbulletml>",
         "attribute lable on <action> at test.xml, line 2, column 1 is not one the reader knows "
         "(type, label, name, bigname); ignored\n"},
        {"repeated attribute", "<exbulletml>\n  <action label=\"a\" label=\"top\"/></exbulletml>",
         "attribute label is given twice on <action> at test.xml, line 2, column 3; the last value "
         "is used\n"},
        {"end tag of another element", "<exbulletml><action>\n<wait>3</fire></action></exbulletml>",
         "XML document test.xml: end tag </fire> where </wait> was expected at line 2, column 8\n"},
        {"missing last end tag", "<exbulletml>\n<action label=\"top\"/>\n",
         "XML document test.xml: the text ends at line 3, column 1 inside <exbulletml>: its end tag "
         "is missing\n"},
        {"image without height or alpha",
         "<exbulletml><action label=\"top\"/>\n<bullet label=\"b\"><img><width>8</width></img></bullet>"
         "</exbulletml>",
         "<img> at test.xml, line 2, column 19 has no height, alpha (read as 0): the image draws "
         "nothing\n"},
        {"byte-order mark", "\xEF\xBB\xBF<exbulletml><action label=\"top\"/></exbulletml>", ""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        PatternReader reader;
        ::testing::internal::CaptureStderr();
        reader.readText(c.text);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, c.errors) << c.what;
        EXPECT_NE(log.text().find(c.errors), std::string::npos) << c.what << "\n" << log.text();
        if (std::string(c.what) != "end tag of another element") {
            // The document was read: its action labelled "top" is there.
            ASSERT_NE(reader.document(), nullptr) << c.what;
            EXPECT_NE(reader.document()->labelCache_.find(WNameId::intern(L"top")),
                      reader.document()->labelCache_.end())
                << c.what;
        }
    }
}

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
         "不正な式が見つかりました 1+* (test.xml, line 2, column 10)"},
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

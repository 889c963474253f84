/*
 * Checks the XML reader and the manager that feeds documents to it. parseXml walks a wide string
 * and calls a sink for the starts, texts and ends it accepts, so events sent before a problem stay
 * delivered. Its result tells whether the text was read whole, where reading stopped, and the
 * reason if the text was refused. The manager fetches bytes by name, converts them from UTF-8 and
 * passes the events to a pattern or configuration handler. It returns S_OK for a document that
 * merely breaks off, but E_FAIL for one that is unreadable or past a limit.
 */
#include "Src/bulletml/xml_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Src/bulletml/boost_xml_manager.h"
#include "shared/string_conv.h"
#include "tests/bulletml/log_capture.h"

namespace {

// Records events as readable lines: "start a x=1", "text hi", "end a".
class Recorder : public XmlEventSink {
public:
    // The name and values are copied into an owned string, so the record does not depend on the
    // views after the call returns.
    void startElement(std::wstring_view name, const XmlAttributeMap& attributes) override {
        std::string line = "start " + toNarrowString(name);
        for (const auto& [key, value] : attributes) {
            line += " " + toNarrowString(key.text()) + "=" + toNarrowString(value);
        }
        events.push_back(line);
    }
    void endElement(std::wstring_view name) override {
        events.push_back("end " + toNarrowString(name));
    }
    void characters(std::wstring_view text) override {
        events.push_back("text " + toNarrowString(text));
    }
    std::vector<std::string> events;
};

struct Read {
    std::vector<std::string> events;
    XmlParseResult result;
};

// Runs one parse with a fresh recorder and returns copies of its events and result, so no state
// passes from one text to the next.
Read read(std::wstring_view text) {
    Recorder recorder;
    const XmlParseResult result = parseXml(text, recorder);
    return {recorder.events, result};
}

using Events = std::vector<std::string>;

}  // namespace

TEST(XmlReader, DeclarationAndCommentBeforeTheRoot) {
    const Read r = read(
        L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
        L"<exbulletml><action label=\"top\"><wait>30</wait></action></exbulletml>\n");
    EXPECT_EQ(r.events, (Events{"start exbulletml", "start action label=top", "start wait",
                                "text 30", "end wait", "end action", "end exbulletml"}));
    EXPECT_TRUE(r.result.complete);
}

TEST(XmlReader, SpaceBeforeCloseStopsSilently) {
    const std::wstring text = L"<a><b x=\"1\" ><c/></b></a>";
    const Read r = read(text);
    EXPECT_EQ(r.events, (Events{"start a"}));
    EXPECT_FALSE(r.result.complete);
    // The stop lies at the space, offset 11, not at the > after it. The start of b is never sent,
    // because an element is announced only once its whole tag has been accepted.
    EXPECT_EQ(r.result.stopOffset, text.find(L" >"));
}

TEST(XmlReader, SingleQuotesStopAtThatTag) {
    const Read r = read(L"<a><b/><c x='1'/><d/></a>");
    // b was complete before the bad tag and stays delivered; c and everything after it, d and the
    // end of a included, are missing.
    EXPECT_EQ(r.events, (Events{"start a", "start b", "end b"}));
    EXPECT_FALSE(r.result.complete);
}

TEST(XmlReader, RepeatedAttributeKeepsItsLastValue) {
    const Read r = read(L"<a x=\"1\" y = \"2\" x=\"3\"/>");
    ASSERT_EQ(r.events.size(), 2u);
    // The line is searched rather than compared whole, so the test does not depend on the order in
    // which the map gives its attributes. Only the last x survives, and spaces around the equals
    // sign are accepted.
    EXPECT_NE(r.events[0].find("x=3"), std::string::npos);
    EXPECT_EQ(r.events[0].find("x=1"), std::string::npos);
    EXPECT_NE(r.events[0].find("y=2"), std::string::npos);
}

TEST(XmlReader, TextAfterACommentIsDropped) {
    const Read r = read(L"<a>first<!-- c -->second</a>");
    EXPECT_EQ(r.events, (Events{"start a", "text first", "end a"}));
}

// Whether text after a child is delivered depends on that child: b with text inside makes the
// reader drop the text that follows, while the empty tag b does not. In both cases reading goes on
// and the end of a still arrives.
TEST(XmlReader, TextAfterAChildWithTextIsDroppedAfterAnEmptyChildDelivered) {
    EXPECT_EQ(read(L"<a><b>x</b>after</a>").events,
              (Events{"start a", "start b", "text x", "end b", "end a"}));
    EXPECT_EQ(read(L"<a><b/>after</a>").events,
              (Events{"start a", "start b", "end b", "text after", "end a"}));
}

// Only text that is exactly a carriage return and line feed is held back. With a tab added it is
// delivered whole, line break included, and a single line feed is delivered too.
TEST(XmlReader, CarriageReturnLineFeedAloneIsNotDelivered) {
    EXPECT_EQ(read(L"<a>\r\n</a>").events, (Events{"start a", "end a"}));
    EXPECT_EQ(read(L"<a>\r\n\t</a>").events, (Events{"start a", "text \r\n\t", "end a"}));
    EXPECT_EQ(read(L"<a>\n</a>").events, (Events{"start a", "text \n", "end a"}));
}

TEST(XmlReader, EmptyTagGivesStartThenEnd) {
    EXPECT_EQ(read(L"<bullet/>").events, (Events{"start bullet", "end bullet"}));
}

// An end tag must name the innermost open element, ignoring case. On a mismatch no end event is
// sent and stopOffset points at the < of the wrong tag: in the second case the three opening tags
// take 3 + 3 + 4 characters, which gives 10. In the last case Action is closed by action, the end
// event carries the closing tag's spelling, and the offset is the full length, 18.
TEST(XmlReader, AnEndTagThatDoesNotCloseTheOpenElementIsRefused) {
    struct Case {
        const wchar_t* text;
        Events events;         // delivered before the refusal
        const char* refused;   // empty: read whole
        size_t stopOffset;
    };
    const Case cases[] = {
        {L"<a>t</b>", {"start a", "text t"}, "end tag </b> where </a> was expected", 4},
        {L"<a><b><c/></a></b>", {"start a", "start b", "start c", "end c"},
         "end tag </a> where </b> was expected", 10},
        {L"<a><b></b><c>1</b></a>", {"start a", "start b", "end b", "start c", "text 1"},
         "end tag </b> where </c> was expected", 14},
        {L"<Action>1</action>", {"start Action", "text 1", "end action"}, "", 18},
    };
    for (const Case& c : cases) {
        const Read r = read(c.text);
        EXPECT_EQ(r.events, c.events) << r.result.refused;
        EXPECT_EQ(r.result.refused, c.refused);
        EXPECT_EQ(r.result.complete, std::string(c.refused).empty());
        EXPECT_EQ(r.result.stopOffset, c.stopOffset) << r.result.refused;
    }
}

TEST(XmlReader, EventsCarryTheLineAndColumnOfTheirTag) {
    // The inherited position has to be up to date before each callback, since note reads it during
    // the event. Text events pass an empty name, which leaves two spaces in their lines.
    struct Where : XmlEventSink {
        void startElement(std::wstring_view name, const XmlAttributeMap&) override { note("start", name); }
        void endElement(std::wstring_view name) override { note("end", name); }
        void characters(std::wstring_view) override { note("text", L""); }
        void note(const char* what, std::wstring_view name) {
            seen.push_back(std::string(what) + " " + std::string(name.begin(), name.end()) + " " +
                           std::to_string(position.line) + ":" + std::to_string(position.column));
        }
        std::vector<std::string> seen;
    } where;
    parseXml(L"<a>\n  <b x=\"1\">2</b>\n\t<c/></a>", where);
    // Lines and columns count from 1 and a tab takes one column, so c starts at 3:2. An empty tag
    // has one position for both its events. The white space after b is missing because b held
    // text.
    EXPECT_EQ(where.seen, (std::vector<std::string>{"start a 1:1", "text  1:4", "start b 2:3", "text  2:12",
                                                    "end b 2:13", "start c 3:2", "end c 3:2", "end a 3:6"}));
}

TEST(XmlReader, SingleHyphenCommentAndEntitiesAsWritten) {
    // A comment may open and close with a single hyphen. Entities are not decoded, so &lt; reaches
    // the sink as four characters and a consumer must deal with it.
    EXPECT_EQ(read(L"<a><!- note -><b>1 &lt; 2</b></a>").events,
              (Events{"start a", "start b", "text 1 &lt; 2", "end b", "end a"}));
}

TEST(XmlReader, AdjacentTopLevelElementsAreEachDelivered) {
    EXPECT_EQ(read(L"<a/><b/>").events, (Events{"start a", "end a", "start b", "end b"}));
    // White space between them is not in the language: reading stops there.
    const Read r = read(L"<a/>\n<b/>");
    EXPECT_EQ(r.events, (Events{"start a", "end a"}));
    EXPECT_FALSE(r.result.complete);
    // The first element takes offsets 0 to 4, so the stop is at the line feed.
    EXPECT_EQ(r.result.stopOffset, 5u);
}

struct BrokenCase {
    const wchar_t* text;
    Events events;
};
void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << toNarrowString(c.text);
}

class BrokenDocument : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDocument, DeliversWhatCameBeforeTheBreak) {
    const Read r = read(GetParam().text);
    EXPECT_EQ(r.events, GetParam().events);
    EXPECT_FALSE(r.result.complete);
}

// Text cut off by the end of input is still delivered, as unclosed shows. A fault inside a tag
// suppresses that tag's start event, and characters after a finished root make the result
// incomplete although all its events were sent.
INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenDocument,
    ::testing::Values(BrokenCase{L"<a><b>unclosed", {"start a", "start b", "text unclosed"}},
                      BrokenCase{L"<a></ a>", {"start a"}},
                      BrokenCase{L"<a><1/></a>", {"start a"}},
                      BrokenCase{L"<a><!-- open", {"start a"}},
                      BrokenCase{L"<a x=\"1/>", {}},
                      BrokenCase{L"<a x=1/>", {}},
                      BrokenCase{L"<a-b/>", {}},
                      BrokenCase{L"<?xml", {}},
                      BrokenCase{L"text", {}},
                      BrokenCase{L"<a/>trailing", {"start a", "end a"}},
                      BrokenCase{L"<a>\0<b/></a>", {"start a"}}));

TEST(XmlReader, EmptyDocumentIsComplete) {
    const Read r = read(L"");
    EXPECT_TRUE(r.events.empty());
    // No root element is required, so a caller cannot take complete to mean that events arrived.
    EXPECT_TRUE(r.result.complete);
}

// Nesting up to the limit is read; an element past it refuses the text at
// its tag, however deep the text goes on (the reader itself keeps no stack
// of its own frames, so a deep text is refused, not a crash).
TEST(XmlReader, NestingPastTheLimitIsRefusedAtTheFirstElementPastIt) {
    struct Case {
        size_t depth;
        bool empty;  // the innermost element is an empty tag
        bool refused;
    };
    const Case cases[] = {
        {kMaxXmlDepth, false, false},
        {kMaxXmlDepth, true, false},
        {kMaxXmlDepth + 1, false, true},
        {kMaxXmlDepth + 1, true, true},
        {200000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.empty ? " empty" : ""));
        std::wstring text;
        // The loop starts at 1 and so adds one <a> fewer than depth; the b inside makes up the
        // full depth.
        for (size_t i = 1; i < c.depth; ++i) text += L"<a>";
        text += c.empty ? L"<b/>" : L"<b></b>";
        for (size_t i = 1; i < c.depth; ++i) text += L"</a>";
        const Read r = read(text);
        EXPECT_EQ(r.result.complete, !c.refused);
        if (!c.refused) {
            // An accepted text gives one start and one end for each element, and the empty tag
            // gives both as well.
            EXPECT_EQ(r.events.size(), 2 * c.depth);
            continue;
        }
        // The element named is the first one past the limit. At depth 257 that is the innermost b;
        // at 200000 the 257th element is still an <a>.
        EXPECT_EQ(r.result.refused, c.depth > kMaxXmlDepth + 1
                                        ? "<a> nests deeper than the limit of 256 elements"
                                        : "<b> nests deeper than the limit of 256 elements");
        // Each <a> is three characters long, so the tag that goes too deep starts at 256 * 3 = 768
        // for both depths.
        EXPECT_EQ(r.result.stopOffset, kMaxXmlDepth * 3);
        EXPECT_EQ(r.events.size(), kMaxXmlDepth);  // the start events before it
    }
}

TEST(XmlReader, TextPositionCountsLinesAndColumns) {
    const TextPosition at = textPositionOf(L"ab\ncd\nef", 7);
    EXPECT_EQ(at.line, 3u);
    EXPECT_EQ(at.column, 2u);
}

namespace {

// A document handler that records what reaches it, tagged by its maker.
class TaggedHandler : public XMLHandler_ii {
public:
    // The log is borrowed, not owned, and must outlive the handler.
    TaggedHandler(std::string tag, std::vector<std::string>* log) : tag_(std::move(tag)), log_(log) {}
    void startElement(std::wstring_view name) override {
        // The base call must come first: it stores the lower-cased name that elementName returns
        // below.
        XMLHandler_ii::startElement(name);
        std::string line = tag_ + " start " + toNarrowString(elementName());
        const std::wstring& label = getAttribute(L"label");
        if (!label.empty()) line += " label=" + toNarrowString(label);
        log_->push_back(line);
    }
    void characters(std::wstring_view text) override {
        log_->push_back(tag_ + " text " + toNarrowString(text));
    }
    void endElement(std::wstring_view name) override {
        XMLHandler_ii::endElement(name);
        log_->push_back(tag_ + " end " + toNarrowString(name));
    }
    void clear() override { log_->push_back(tag_ + " clear"); }

private:
    std::string tag_;
    std::vector<std::string>* log_;
};

// Sets up a manager over documents held in memory, with makers that number the handlers they
// build. The lambdas keep this and the address of log, so a Loader must stay where it was
// constructed. The manager is declared last and is therefore destroyed first, while the log and
// files still exist.
struct Loader {
    std::vector<std::string> log;
    std::map<std::wstring, std::string> files;
    int patternMade = 0;
    int configurationMade = 0;
    std::unique_ptr<BoostXMLManager> manager;

    Loader() {
        DocumentHandlerMakers makers;
        makers.pattern = [this] {
            ++patternMade;
            return std::make_unique<TaggedHandler>("P" + std::to_string(patternMade), &log);
        };
        makers.configuration = [this] {
            ++configurationMade;
            return std::make_unique<TaggedHandler>("G" + std::to_string(configurationMade), &log);
        };
        manager = std::make_unique<BoostXMLManager>(
            [this](std::wstring_view name) -> const std::string* {
                // The pointer refers to the string inside the map, so it stays valid only while
                // that entry does. Null reports a document that cannot be found.
                const auto it = files.find(std::wstring(name));
                return it != files.end() ? &it->second : nullptr;
            },
            makers);
    }
};

}  // namespace

// The switch happens before the root is delivered, so G1 already receives the start of gml. It
// then stays for next.xml, whose root asks for no change. stage.xml goes to P2, the second pattern
// handler made; the first one received nothing. clearHandler reaches only the handler in use.
TEST(BoostXmlManager, GmlSwitchesHandlersAndTheHandlerStays) {
    Loader loader;
    loader.files[L"init.xml"] = "<gml><screen>1</screen></gml>";
    loader.files[L"next.xml"] = "<a/>";
    loader.files[L"stage.xml"] = "<exbulletml><bullet label=\"b\"/></exbulletml>";
    EXPECT_EQ(loader.manager->parse(L"init.xml", false), S_OK);
    EXPECT_FALSE(loader.manager->getContentHandler()->isPatternHandler());
    EXPECT_EQ(loader.manager->parse(L"next.xml", false), S_OK);
    EXPECT_EQ(loader.manager->parse(L"stage.xml", true), S_OK);
    EXPECT_TRUE(loader.manager->getContentHandler()->isPatternHandler());
    loader.manager->clearHandler();
    EXPECT_EQ(loader.log,
              (Events{"G1 start gml", "G1 start screen", "G1 text 1", "G1 end screen",
                      "G1 end gml", "G1 start a", "G1 end a", "P2 start exbulletml",
                      "P2 start bullet label=b", "P2 end bullet", "P2 end exbulletml",
                      "P2 clear"}));
}

TEST(BoostXmlManager, CaseMattersForTheSwitch) {
    Loader loader;
    loader.files[L"x.xml"] = "<GML/>";
    EXPECT_EQ(loader.manager->parse(L"x.xml", false), S_OK);
    // GML in capitals does not select the configuration handler, although element names are stored
    // in lower case later on.
    EXPECT_TRUE(loader.manager->getContentHandler()->isPatternHandler());
}

TEST(BoostXmlManager, UnreadableDocumentFails) {
    LogCapture capture;
    Loader loader;
    EXPECT_EQ(loader.manager->parse(L"missing.xml", false), E_FAIL);
    EXPECT_NE(capture.text().find("boost_xml_manager.cpp:"), std::string::npos);
    EXPECT_NE(capture.text().find("  FAILED\nE_FAIL\n"), std::string::npos);
}

TEST(BoostXmlManager, TextThatIsNotUtf8FailsWithDocumentAndOffset) {
    LogCapture capture;
    Loader loader;
    loader.files[L"bad.xml"] = "<a>ok\xff</a>";
    EXPECT_EQ(loader.manager->parse(L"bad.xml", false), E_FAIL);
    // The bytes of <a>ok fill offsets 0 to 4, so the bad byte is at 5. The empty log shows that
    // the text is checked before any event is sent, even for the valid part.
    EXPECT_NE(capture.text().find("bad.xml: not UTF-8 text at byte offset 5"), std::string::npos);
    EXPECT_TRUE(loader.log.empty());
}

TEST(BoostXmlManager, Utf8TextArrivesAsCharacters) {
    Loader loader;
    loader.files[L"jp.xml"] = "<a>弾幕</a>";
    EXPECT_EQ(loader.manager->parse(L"jp.xml", false), S_OK);
    // Entry 0 is the start of a, so the text is entry 1.
    EXPECT_EQ(loader.log[1], "P1 text 弾幕");
}

TEST(BoostXmlManager, BrokenDocumentIsLoggedOnceWithWhereItStopped) {
    LogCapture capture;
    Loader loader;
    loader.files[L"broken.xml"] = "<a>\n  <b x='1'/>\n</a>";
    // A document that breaks off still counts as parsed, and the log line is the only sign of it
    // here. Column 5 is the space after <b: two spaces of indent, then < in column 3 and b in
    // column 4.
    EXPECT_EQ(loader.manager->parse(L"broken.xml", false), S_OK);
    EXPECT_EQ(capture.text(),
              "XML document broken.xml: reading stopped at line 2, column 5; the rest is "
              "ignored\n");
}

TEST(XmlReader, ValuesPastTheLimitAreRefusedAndNothingAfterIsDelivered) {
    // The limit itself is allowed and one character more is refused, for attribute values and for
    // text alike.
    const std::wstring atLimit(kMaxXmlValueChars, L'1');
    const std::wstring pastLimit(kMaxXmlValueChars + 1, L'1');
    struct Case {
        const char* what;
        std::wstring text;
        bool refused;
    };
    const Case cases[] = {
        {"attribute at the limit", L"<a x=\"" + atLimit + L"\"/>", false},
        {"attribute past the limit", L"<a><b x=\"" + pastLimit + L"\"/><c/></a>", true},
        {"text at the limit", L"<a>" + atLimit + L"</a>", false},
        {"text past the limit", L"<a><b/>" + pastLimit + L"<c/></a>", true},
    };
    for (const Case& c : cases) {
        const Read r = read(c.text);
        EXPECT_EQ(!r.result.refused.empty(), c.refused) << c.what;
        EXPECT_EQ(r.result.complete, !c.refused) << c.what;
        if (c.refused) {
            // The start of a was sent before the long value was met, so a sink must cope with a
            // refused document that it has partly received.
            EXPECT_EQ(r.events.front(), "start a") << c.what;
            EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "start c"), 0) << c.what;
        }
    }
}

TEST(BoostXmlManager, DocumentsPastTheLimitsFailWithAClearReason) {
    LogCapture capture;
    Loader loader;
    loader.files[L"huge.xml"] = "<a>" + std::string(kMaxDocumentBytes, ' ') + "</a>";
    EXPECT_EQ(loader.manager->parse(L"huge.xml", false), E_FAIL);
    // The tags <a> and </a> add 3 + 4 = 7 bytes to the padding. Size is checked before reading, so
    // no handler sees this document.
    EXPECT_NE(capture.text().find("huge.xml: " + std::to_string(kMaxDocumentBytes + 7) +
                                  " bytes, more than the limit of " + std::to_string(kMaxDocumentBytes)),
              std::string::npos);
    EXPECT_TRUE(loader.log.empty());

    loader.files[L"long.xml"] = "<a>\n<b x=\"" + std::string(kMaxXmlValueChars + 1, '2') + "\"/></a>";
    EXPECT_EQ(loader.manager->parse(L"long.xml", false), E_FAIL);
    EXPECT_NE(loader.manager->lastError().find("long.xml: an attribute value is longer than the limit of " +
                                               std::to_string(kMaxXmlValueChars) +
                                               " characters at line 2, column 7"),
              std::string::npos)
        << loader.manager->lastError();
}

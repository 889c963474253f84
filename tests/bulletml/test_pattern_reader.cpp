// The bullet-pattern reader: document text to node tree, compared as the
// disassembler's listing, and the moments at which values reach their nodes.

#include <gtest/gtest.h>

#include "Src/bulletml/vocabulary.h"
#include "tests/bulletml/attribute_ids.h"
#include "tests/bulletml/log_capture.h"
#include "tests/bulletml/pattern_test_support.h"

TEST(PatternReader, FireMovesDirectionAndSpeedIntoItsBullet) {
    PatternReader reader;
    reader.read(R"(<fire><direction type="aim">0</direction><speed>3</speed><bullet/></fire>)");
    // The fire keeps only the keyword given when the direction element
    // started; the values move into the bullet when it starts. A speed
    // without "type" carries keyword 0 (no keyword was ever pending).
    EXPECT_EQ(reader.listing(), lines({
                                    "root",
                                    "  fire",
                                    "    direction: [aim]",
                                    "    bullet",
                                    "      direction: const 0 [aim]",
                                    "      speed: const 3 []",
                                }));
    const BulletML_Node* bullet = reader.document()->root()->children_[0]->children_[0];
    // The keyword travels with the value: the bullet has no direction element of its own and still
    // holds it.
    EXPECT_EQ(*bullet->keywords_.find(kDirection), 1537);
}

// Feeds the handler event by event, because a finished tree would not show when a value arrived.
// Speed is held back until changespeed ends, while term is stored as soon as its text comes in.
TEST(PatternReader, ChangeSpeedStoresTermAtOnceAndSpeedAtItsEnd) {
    XMLHandler_ii_BulletML handler;
    handler.startElement(L"changespeed");
    // Taken now because current_ moves back to the root when the element ends, as the last check
    // shows.
    BulletML_Node* node = handler.getResult()->current_;
    handler.startElement(L"speed");
    handler.characters(L"2");
    handler.endElement(L"speed");
    EXPECT_FALSE(node->hasParam(kSpeed));
    handler.startElement(L"term");
    handler.characters(L"30");
    EXPECT_TRUE(node->hasParam(kTerm));
    EXPECT_DOUBLE_EQ(node->getParam(kTerm), 30.0);
    handler.endElement(L"term");
    EXPECT_FALSE(node->hasParam(kSpeed));
    handler.endElement(L"changespeed");
    EXPECT_DOUBLE_EQ(node->getParam(kSpeed), 2.0);
    EXPECT_EQ(handler.getResult()->current_, handler.getResult()->root());
}

// The opposite of changespeed: no end event is sent, and the speed is already on the bullet.
TEST(PatternReader, SpeedInsideABulletLandsWhenItsTextArrives) {
    XMLHandler_ii_BulletML handler;
    handler.startElement(L"bullet");
    BulletML_Node* bullet = handler.getResult()->current_;
    handler.startElement(L"speed");
    handler.characters(L"2");
    EXPECT_DOUBLE_EQ(bullet->getParam(kSpeed), 2.0);
}

// A wait without text still gets a count, the constant 0, so getValue has something to read. The
// times element of a repeat is stored under the same repeatcount attribute.
TEST(PatternReader, WaitCountsAndTimes) {
    PatternReader reader;
    BulletML_Node_Manager& document =
        reader.read("<wait>30</wait><wait/><repeat><times>3</times><action/></repeat>");
    EXPECT_EQ(reader.listing(), lines({
                                    "root",
                                    "  wait",
                                    "    repeatcount: const 30",
                                    "  wait",
                                    "    repeatcount: const 0",
                                    "  repeat",
                                    "    repeatcount: const 3",
                                    "    action",
                                }));
    const auto& top = document.root()->children_;
    // The count and the parameter are the same number object; countValue_ is a direct way to it.
    EXPECT_EQ(top[0]->countValue_, *top[0]->params_.find(kRepeatCount));
    EXPECT_DOUBLE_EQ(top[0]->getValue(), 30.0);
    EXPECT_EQ(top[1]->countValue_->kind_, BulletML_Node_Number::kConstant);
    EXPECT_DOUBLE_EQ(top[1]->getValue(), 0.0);
    EXPECT_DOUBLE_EQ(top[2]->getValue(), 3.0);
}

TEST(PatternReader, ParamsOfAReferenceAndItsUncachedLabel) {
    PatternReader reader;
    BulletML_Node_Manager& document =
        reader.read(R"(<fireref label="f"><param>1</param><param>$1+1</param></fireref>)");
    EXPECT_EQ(reader.listing(), lines({
                                    "root",
                                    "  fireref label=\"f\"",
                                    "    value 0: const 1",
                                    "    value 1: expr",
                                    "      add",
                                    "        param $1",
                                    "        const 1",
                                }));
    // A reference's label names something else, so it stays out of the cache; there, a search for
    // the label f could meet the fireref before the fire it stands for.
    EXPECT_TRUE(document.labelCache_.empty());
    EXPECT_EQ(document.root()->children_[0]->valueCount_, 2);
}

// An element without text leaves the previous text in place, and its end stores that once more, so
// the empty one still takes a position in the list. The short forms p and l are read as param and
// label.
TEST(PatternReader, AnEmptyParamRepeatsTheLastParamText) {
    PatternReader reader;
    reader.read("<actionref l=\"a\"><p>7</p><p></p></actionref>");
    EXPECT_EQ(reader.listing(), lines({
                                    "root",
                                    "  actionref label=\"a\"",
                                    "    value 0: const 7",
                                    "    value 1: const 7",
                                }));
}

// The suffix depends on the enclosing element: images take bmp or dds, sounds .wav.raw and meshes
// .x, while a shader's name is left as written. A vanish takes no file at all, neither the name
// nor the keyword.
TEST(PatternReader, FileNameSuffixRules) {
    PatternReader reader;
    reader.read(R"(<img><file type="bmp">a</file></img><img><file>b</file></img>
<track><file>bgm1</file></track><mesh><file>ship</file></mesh>
<setshader><file>glow.fx</file></setshader><vanish><file>x</file></vanish>)");
    const auto& top = reader.document()->root()->children_;
    ASSERT_EQ(top.size(), 6u);
    EXPECT_EQ(top[0]->file_.text(), "a.bmp");
    EXPECT_EQ(top[1]->file_.text(), "b.bmp");  // the bmp keyword stays in force
    EXPECT_EQ(top[2]->file_.text(), "bgm1.wav.raw");
    EXPECT_EQ(top[3]->file_.text(), "ship.x");
    EXPECT_EQ(top[4]->file_.text(), "glow.fx");
    EXPECT_EQ(top[5]->file_.text(), "");
    EXPECT_FALSE(top[5]->keywords_.contains(idOf(BulletMLAttribute::file)));
}

// Needs a new reader, since a bmp keyword from an earlier document would stay in force and change
// both names.
TEST(PatternReader, ImageWithoutBmpKeywordIsDds) {
    PatternReader reader;
    reader.read(R"(<img><file type="dds">a</file></img><circleimg><file>c</file></circleimg>)");
    const auto& top = reader.document()->root()->children_;
    EXPECT_EQ(top[0]->file_.text(), "a.dds");
    EXPECT_EQ(top[1]->file_.text(), "c.dds");
}

TEST(PatternReader, WaitWithALeadingSpaceIsFatal) {
    LogCapture log;
    FatalCatcher fatal;
    PatternReader reader;
    EXPECT_THROW(reader.read("<wait> 30</wait>"), FatalStopSeen);
    // The reader does not trim: the space reaches the number parser, which rejects it. The message
    // adds a space of its own, hence the two before 30.
    EXPECT_NE(log.text().find("不正な式が見つかりました  30"), std::string::npos);
}

TEST(PatternReader, UnknownElementsAreLoggedAtStartAndEnd) {
    LogCapture log;
    PatternReader reader;
    // The unknown element creates no node, but the elements inside it are still read, so its speed
    // waits for the next node that can take it.
    reader.read("<Bogus><speed>1</speed></Bogus><BULLET/>");
    const std::string text = log.text();
    const size_t first = text.find("不明なタグ bogus");
    ASSERT_NE(first, std::string::npos);
    // Searching from first + 1 finds the second report, the one written at the end tag.
    EXPECT_NE(text.find("不明なタグ bogus", first + 1), std::string::npos);
    // Names are case-insensitive: BULLET is a bullet node, and the speed read
    // inside the unknown element was pending until it started.
    EXPECT_EQ(reader.listing(), lines({"root", "  bullet", "    speed: const 1 []"}));
}

// A speed has no node of its own, so its label goes to the node being filled. The bullet can then
// be found under s, as if the label had stood on it.
TEST(PatternReader, ALabelOnAValueElementLabelsTheEnclosingNode) {
    PatternReader reader;
    BulletML_Node_Manager& document = reader.read(R"(<bullet><speed label="s">1</speed></bullet>)");
    BulletML_Node* bullet = document.root()->children_[0];
    EXPECT_EQ(bullet->label_, WNameId::intern(L"s"));
    EXPECT_EQ(document.labelCache_.at(WNameId::intern(L"s")), bullet);
}

// Unlike a fire, the create keeps its values and the enemy receives them as well. $1 is carried as
// a parameter, not as a value fixed at reading time. The empty brackets mark values that came
// without a keyword.
TEST(PatternReader, CarriedValuesMoveIntoTheNextObject) {
    PatternReader reader;
    reader.read(R"(<create><x>10</x><y>$1</y><enemy label="e"/></create>)");
    EXPECT_EQ(reader.listing(), lines({
                                    "root",
                                    "  create",
                                    "    x: const 10",
                                    "    y: param $1",
                                    "    enemy label=\"e\"",
                                    "      x: const 10 []",
                                    "      y: param $1 []",
                                }));
}

// For eval and global the element's own text is the value, stored under the element's name. The
// attribute n means the name on eval but the second name on setbignum. A command becomes the word
// of system and is dropped on debugstr.
TEST(PatternReader, SelfValuedElementsNamesAndWords) {
    PatternReader reader;
    reader.read(R"(<eval n="hp">$1*2</eval><global name="score">5</global>
<setbignum name="a" n="big"/><system><command>skipclearnodes</command></system>
<setstring><string>こんにちは</string></setstring><debugstr><command>x</command></debugstr>)");
    EXPECT_EQ(reader.listing(), lines({
                                    "root",
                                    "  eval name=\"hp\"",
                                    "    eval: expr",
                                    "      mul",
                                    "        param $1",
                                    "        const 2",
                                    "  global name=\"score\"",
                                    "    global: const 5",
                                    "  setbignum name=\"a\" bigname=\"big\"",
                                    "  system word=\"skipclearnodes\"",
                                    "  setstring word=\"こんにちは\"",
                                    "  debugstr",
                                }));
}

TEST(PatternReader, ImagePresetsNeedAllTenConstants) {
    PatternReader reader;
    const char* allTen =
        "<left>0</left><right>32</right><top>0</top><bottom>16</bottom><width>32</width>"
        "<height>16</height><alpha>255</alpha><red>255</red><green>128</green><blue>0</blue>";
    BulletML_Node_Manager& document =
        reader.read(std::string("<img>") + allTen + "</img>" + "<img><left>$1</left>" +
                    (allTen + 13) + "</img>" +
                    "<changecolor><alpha>1</alpha><red>2</red>"
                    "<green>3</green><blue>4</blue><term>5</term>"
                    "</changecolor>");
    const auto& top = document.root()->children_;
    double presets[10];
    top[0]->getPresetValues(presets);
    // The slots run left, right, top, bottom, width, height, alpha, red, green, blue, as the
    // expected row shows.
    EXPECT_EQ(std::vector<double>(presets, presets + 10),
              (std::vector<double>{0, 32, 0, 16, 32, 16, 255, 255, 128, 0}));
    EXPECT_EQ(top[1]->presets_, nullptr);  // left is a parameter, not a constant
    // changecolor has its own layout: alpha, red, green, blue and term fill slots 0 to 4, and five
    // constants are enough.
    top[2]->getPresetValues(presets);
    EXPECT_EQ(std::vector<double>(presets, presets + 5), (std::vector<double>{1, 2, 3, 4, 5}));
}

TEST(PatternReader, TooManyParamsAreReportedAndDropped) {
    LogCapture log;
    PatternReader reader;
    std::string body = "<actionref l=\"a\">";
    // 17 params are two more than a node can hold, so 15 and 16 are dropped, yet the log below
    // gets a single line.
    for (int i = 0; i < 17; ++i) {
        body += "<param>" + std::to_string(i) + "</param>";
    }
    BulletML_Node_Manager& document = reader.read(body + "</actionref><action label=\"b\"/>");
    const BulletML_Node& reference = *document.root()->children_[0];
    ASSERT_EQ(reference.values_.size(), kMaxNodeValues);
    for (size_t i = 0; i < kMaxNodeValues; ++i) {
        // Comparing pointers works because forText returns the same number for the same text, so
        // this checks both which values were kept and their order.
        EXPECT_EQ(reference.values_[i], BulletML_Node_Number::forText(std::to_string(i)));
    }
    // One line for the element, naming it and its document.
    EXPECT_EQ(log.text(),
              "param: more than 15 values on <actionref label=\"a\"> in test.xml; the first 15 "
              "are kept, the rest are ignored\n");
}

TEST(PatternReader, DocumentsAccumulateUntilClear) {
    PatternReader reader;
    reader.read(R"(<action label="a"><file type="bmp">x</file></action>)");
    // The second document is added under the same root instead of replacing the first.
    reader.read(R"(<action label="b"/>)");
    EXPECT_EQ(reader.document()->root()->children_.size(), 2u);
    reader.clear();
    EXPECT_EQ(reader.document()->nodes().size(), 1u);
    EXPECT_EQ(reader.document()->current_, reader.document()->root());
    // With the bmp keyword of the first document still in force, this name would have become
    // c.bmp.
    reader.read(R"(<img><file>c</file></img>)");
    // clear forgot the pending "file" keyword too.
    EXPECT_EQ(reader.document()->root()->children_[0]->file_.text(), "c.dds");
}

// A read document: finding nodes by type and label, linking references,
// preloading and the debug nodes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/bulletml/document_services.h"
#include "Src/bulletml/vocabulary.h"
#include "shared/string_conv.h"
#include "tests/bulletml/log_capture.h"
#include "tests/bulletml/pattern_test_support.h"

namespace {

using C = BulletMLCommand;

// Labels are looked up by interned id, so the text has to be interned before findNode can take it.
WNameId label(const wchar_t* text) {
    return WNameId::intern(text);
}

// Records every call the document makes of the services.
class RecordingServices : public DocumentPreloadServices {
public:
    // The document reaches the services through this global, so the recorder must exist before
    // preloadResources or registerDebugNodes is called.
    RecordingServices() { documentPreloadServices = this; }
    ~RecordingServices() override { documentPreloadServices = nullptr; }

    void prepareImage(const std::string& file) override { calls.push_back("image " + file); }
    DSoundObject* createSoundObject() override {
        calls.push_back("sound object");
        return holder;
    }
    // Notes whether the object passed in is the one createSoundObject returned, which shows that
    // the sounds share one holder.
    HRESULT loadSound(const std::string& file, int32_t type, DSoundObject* object) override {
        calls.push_back("sound " + file + " " + std::to_string(type) +
                        (object == holder ? " held" : " loose"));
        return S_OK;
    }
    void vanishSoundObject(DSoundObject* object) override {
        calls.push_back(object == holder ? "vanish held" : "vanish other");
    }
    // Fails for missing.x alone, so a test can see whether preloading carries on after a mesh that
    // could not be made.
    bool createHiddenMesh(const std::string& file, WNameId meshLabel) override {
        calls.push_back("mesh " + file + " " + toNarrowString(meshLabel.text()));
        return file != "missing.x";
    }
    void addDebugScreenEntry(const BulletML_Node* node, int32_t kind) override {
        calls.push_back("debug " + std::to_string(kind) + " " + node->word_.text());
    }

    std::vector<std::string> calls;
    // Only a marker to compare against: it borrows the address of calls and is not to be
    // dereferenced as a sound object.
    DSoundObject* holder = reinterpret_cast<DSoundObject*>(&calls);
};

}  // namespace

// Declaring a label again replaces its cache entry, so the lookup yields the bullet with speed 2
// and not the first one.
TEST(NodeManager, TwoBulletsWithOneLabelFindTheLastDeclared) {
    PatternReader reader;
    BulletML_Node_Manager& document = reader.read(
        R"(<bullet label="b"><speed>1</speed></bullet><bullet label="b"><speed>2</speed></bullet>)");
    const BulletML_Node* found = document.findNode(idOf(C::bullet), label(L"b"));
    EXPECT_DOUBLE_EQ(found->getParam(idOf(BulletMLAttribute::speed)), 2.0);
}

TEST(NodeManager, ALabelSharedByTwoTypesFindsEach) {
    PatternReader reader;
    BulletML_Node_Manager& document =
        reader.read(R"(<bullet label="x"/><action label="x"/><bullet label="x"/>)");
    const auto& top = document.root()->children_;
    // The cache holds the bullet declared last; asking for the bullet finds
    // it there, asking for the action walks, then the bullet walks again and
    // gets the first bullet.
    EXPECT_EQ(document.findNode(idOf(C::bullet), label(L"x")), top[2]);
    EXPECT_EQ(document.findNode(idOf(C::action), label(L"x")), top[1]);
    // The walk's result has overwritten the cache entry. The answer for a shared label therefore
    // depends on earlier lookups: the same bullet query gave top[2] before and gives top[0] next,
    // the first match in document order.
    EXPECT_EQ(document.labelCache_.at(label(L"x")), top[1]);
    EXPECT_EQ(document.findNode(idOf(C::bullet), label(L"x")), top[0]);
    EXPECT_EQ(document.findNode(idOf(C::action), label(L"x")), top[1]);
}

TEST(NodeManager, AMissingLabelIsFatalUnlessLenient) {
    LogCapture log;
    FatalCatcher fatal;
    PatternReader reader;
    BulletML_Node_Manager& document = reader.read(R"(<action label="top"/>)");
    document.lenient_ = 1;
    EXPECT_EQ(document.findNode(idOf(C::action), label(L"nowhere")), nullptr);
    // The label exists, but on an action: the type has to match too, and a mismatch counts as
    // missing.
    EXPECT_EQ(document.findNode(idOf(C::bullet), label(L"top")), nullptr);
    // In strict mode the same miss logs the wanted type and label and stops the program, which
    // FatalCatcher turns into an exception the test can expect.
    document.lenient_ = 0;
    EXPECT_THROW(document.findNode(idOf(C::action), label(L"nowhere")), FatalStopSeen);
    EXPECT_NE(log.text().find("action label=\"nowhere\""), std::string::npos);
}

TEST(NodeManager, ReferencesLinkAsTargetOrChild) {
    PatternReader reader;
    BulletML_Node_Manager& document = reader.read(R"(
<bullet label="b"/><fire label="f"><bullet/></fire>
<action label="top">
  <fireref label="f"/><fireref label="f"/><bulletref label="b"/>
  <fireref label="none"/><bulletref label="none"/><imgstringref label="b"/>
</action>)");
    // Two references name a label that does not exist, so linking runs leniently to get past them
    // to the end of the list.
    document.lenient_ = 1;
    document.resolveReferences();
    document.lenient_ = 0;
    const BulletML_Node* fire = document.root()->children_[1];
    const auto& refs = document.root()->children_[2]->children_;
    ASSERT_EQ(refs.size(), 6u);
    // A fire referenced twice is a child of both; its parent is the last.
    EXPECT_EQ(refs[0]->children_, std::vector<BulletML_Node*>{const_cast<BulletML_Node*>(fire)});
    EXPECT_EQ(refs[1]->children_.size(), 1u);
    // Each link sets parent_ anew, so after both firerefs are linked in document order the second
    // one remains. Walking up from a shared node leads to that reference only.
    EXPECT_EQ(fire->parent_, refs[1]);
    // A bulletref is linked through target_ alone and gains no child, unlike the firerefs above.
    EXPECT_EQ(refs[2]->target_, document.root()->children_[0]);
    EXPECT_TRUE(refs[2]->children_.empty());
    // Missing targets stay unlinked; imgstringref is not linked here.
    EXPECT_TRUE(refs[3]->children_.empty());
    EXPECT_EQ(refs[3]->childCount_, 0);
    EXPECT_EQ(refs[4]->target_, nullptr);
    EXPECT_EQ(refs[5]->target_, nullptr);
    EXPECT_TRUE(refs[5]->children_.empty());
}

TEST(NodeManager, ReferenceTable) {
    struct Case {
        C reference;
        C target;
        // True when the target is added to the reference's children, false when only target_ is
        // set.
        bool asChild;
    };
    const Case cases[] = {
        {C::bulletref, C::bullet, false},      {C::fireref, C::fire, true},
        {C::actionref, C::action, true},       {C::imgref, C::img, true},
        {C::trackref, C::track, true},         {C::soundref, C::sound, false},
        {C::meshref, C::mesh, true},           {C::laserbombref, C::laserbomb, false},
        {C::circleimgref, C::circleimg, true}, {C::ringimgref, C::ringimg, true},
    };
    for (const Case& c : cases) {
        const ReferenceLink link = referenceLinkOf(idOf(c.reference));
        EXPECT_EQ(link.targetType, idOf(c.target)) << idOf(c.reference);
        EXPECT_EQ(link.asChild, c.asChild) << idOf(c.reference);
    }
    // Type 0 means there is nothing to link. References left out of the table give it, and so do
    // ids outside the vocabulary such as -1 and 5000, so callers can pass a node's type without
    // checking it first.
    EXPECT_EQ(referenceLinkOf(idOf(C::imgstringref)).targetType, 0);
    EXPECT_EQ(referenceLinkOf(idOf(C::optionobjectref)).targetType, 0);
    EXPECT_EQ(referenceLinkOf(idOf(C::partyref)).targetType, 0);
    EXPECT_EQ(referenceLinkOf(-1).targetType, 0);
    EXPECT_EQ(referenceLinkOf(5000).targetType, 0);
}

TEST(NodeManager, ResetLeavesOnlyTheRoot) {
    PatternReader reader;
    BulletML_Node_Manager& document = reader.read(R"(<action label="a"><wait>1</wait></action>)");
    // The root, the action and the wait.
    ASSERT_EQ(document.nodes().size(), 3u);
    document.reset();
    EXPECT_EQ(document.nodes().size(), 1u);
    EXPECT_EQ(document.current_, document.root());
    EXPECT_EQ(document.root()->type_, 0);
    EXPECT_TRUE(document.root()->children_.empty());
    // Emptied along with the nodes, as an entry left behind would still point at the removed
    // action.
    EXPECT_TRUE(document.labelCache_.empty());
}

TEST(NodeManager, PreloadCallsTheServicesInDocumentOrder) {
    RecordingServices services;
    PatternReader reader;
    BulletML_Node_Manager& document = reader.read(R"(
<img><file type="bmp">shot</file></img>
<track><file>bgm1</file></track>
<track><file>late</file><flag>1</flag></track>
<soundtrack><file>se</file><flag>1.9</flag></soundtrack>
<soundtrack><file>se2</file><flag>2</flag></soundtrack>
<mesh label="ship"><file>ship</file></mesh>
<objmesh><file>missing</file></objmesh>
<laserimg><file>laser</file></laserimg>
<preloadimg><file>ignored</file></preloadimg>)");
    // One sound object is created before the first resource and released after the last, with the
    // loads between them in document order. A sound whose flag truncates to 1 is skipped, as late
    // and se are, while no flag or 2 loads it. preloadimg is not loaded here. laser becomes
    // laser.bmp because the bmp keyword of the first img is still in force, and the failed mesh
    // does not keep it from being prepared.
    document.preloadResources();
    EXPECT_EQ(services.calls, (std::vector<std::string>{
                                  "sound object",
                                  "image shot.bmp",
                                  "sound bgm1.wav.raw 1557 held",
                                  "sound se2.wav.raw 1557 held",  // flag 1.9 truncates to 1
                                  "mesh ship.x ship",
                                  "mesh missing.x ",
                                  "image laser.bmp",
                                  "vanish held",
                              }));
}

TEST(NodeManager, DebugNodesInDocumentOrder) {
    RecordingServices services;
    PatternReader reader;
    BulletML_Node_Manager& document = reader.read(R"(
<debugscreenval><string>v</string></debugscreenval>
<debugscreenstr><string>s</string></debugscreenstr><debugstr/>)");
    document.registerDebugNodes();
    // debugscreenval registers as kind 0 and its string does not reach word_, hence the empty end
    // of that entry; debugscreenstr is kind 1 and keeps its word. A debugstr is not registered.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"debug 0 ", "debug 1 s"}));
}

TEST(NodeManager, StrictLinkingStopsAtAMissingTarget) {
    LogCapture log;
    FatalCatcher fatal;
    PatternReader reader;
    BulletML_Node_Manager& document =
        reader.read(R"(<fire label="f"/><fireref label="f"/><bulletref label="gone"/>)");
    // lenient_ is left as the reader set it, so strict is the normal state of a read document. The
    // fireref comes first and is linked before the bulletref stops the run.
    EXPECT_THROW(document.resolveReferences(), FatalStopSeen);
    EXPECT_NE(log.text().find("bullet label=\"gone\""), std::string::npos);
    // What was linked before the stop stays linked.
    EXPECT_EQ(document.root()->children_[1]->childCount_, 1);
}

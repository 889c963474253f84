// The game-configuration document: every key and what it sets.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Src/bulletml/document_services.h"
#include "Src/bulletml/main_thread_tasks.h"
#include "Src/bulletml/xml_manager.h"
#include "Src/core/fatal.h"
#include "shared/string_conv.h"
#include "shared/system_info.h"
#include "tests/bulletml/pattern_test_support.h"

namespace {

// Holds the global scriptFileLoader for its lifetime and only notes the names it is given, so no
// script runs. The destructor sets the pointer to null instead of restoring an earlier one, so two
// of these must not overlap.
class RecordingScripts : public ScriptFileLoader {
public:
    RecordingScripts() { scriptFileLoader = this; }
    ~RecordingScripts() override { scriptFileLoader = nullptr; }
    void load(const std::string& name) override { loaded.push_back(name); }
    std::vector<std::string> loaded;
};

// GoogleTest builds a new fixture for each test, so each starts from a default SystemInfo. The
// global pointer is cleared in the destructor body, before the info it refers to is destroyed.
class GmlReader : public ::testing::Test {
protected:
    GmlReader() { systemInfo = &info; }
    ~GmlReader() override { systemInfo = nullptr; }

    // Repeated calls write through the same reader into the same info, so a setting from one
    // document is still there when the next is read.
    void read(const std::string& body) { reader.readText("<gml>" + body + "</gml>"); }

    SystemInfo info;
    PatternReader reader;
};

}  // namespace

TEST_F(GmlReader, ConfigKeys) {
    // A number is taken from its leading digits, past the space before 600 and up to the x. The
    // keywords match in either case.
    read(R"(<config><width>800</width><height> 600x</height><bpp>16</bpp>
<vsync>OFF</vsync><scroll>Horizontal</scroll></config>)");
    EXPECT_EQ(info.windowWidth_, 800);
    EXPECT_EQ(info.windowHeight_, 600);
    EXPECT_EQ(info.bitsPerPixel_, 16);
    EXPECT_EQ(info.vsync_, 0);
    EXPECT_EQ(info.scrollVertical_, 0);
    // abc has no digits and still writes 0 over the earlier 800, whereas an unknown vsync word
    // leaves the field alone.
    read("<config><scroll>vertical</scroll><vsync>maybe</vsync><width>abc</width></config>");
    EXPECT_EQ(info.scrollVertical_, 1);
    EXPECT_EQ(info.vsync_, 0);  // neither word: unchanged
    EXPECT_EQ(info.windowWidth_, 0);
}

// Key order matters: width 640 stands before dialog and is stored, while the 320 and the vsync
// after it are passed over, leaving vsync_ at its starting 1. Turning dialog off lifts the freeze
// at once, for the width right behind it.
TEST_F(GmlReader, DialogOnFreezesTheScreenKeysThatFollow) {
    read(
        "<config><width>640</width><dialog>on</dialog><width>320</width><vsync>off</vsync></"
        "config>");
    EXPECT_EQ(info.showDialog_, 1);
    EXPECT_EQ(info.windowWidth_, 640);
    EXPECT_EQ(info.vsync_, 1);
    read("<config><dialog>off</dialog><width>320</width></config>");
    EXPECT_EQ(info.windowWidth_, 320);
}

TEST_F(GmlReader, GameKeys) {
    struct Case {
        const char* key;
        int32_t SystemInfo::*field;
        int32_t whenOn;
    };
    const Case cases[] = {
        {"collisiondisplay", &SystemInfo::collisionDisplay_, 1},
        {"debugdisplay", &SystemInfo::debugDisplay_, 1},
        {"replayenable", &SystemInfo::replayEnable_, 1},
        {"screenchange", &SystemInfo::screenChange_, 1},
        {"imgarchive", &SystemInfo::imgArchive_, 1},
        {"soundarchive", &SystemInfo::soundArchive_, 1},
        {"nogameover", &SystemInfo::noGameOver_, 1},
        {"nodamage", &SystemInfo::noDamage_, 1},
        {"flagdebug", &SystemInfo::flagDebug_, 1},
        {"drawbg", &SystemInfo::drawBg_, 1},
        {"force60fps", &SystemInfo::force60fps_, 1},
        {"forcenopractice", &SystemInfo::forceNoPractice_, 1},
        {"nocollection", &SystemInfo::noCollection_, 1},
        {"dontwaitframe", &SystemInfo::dontWaitFrame_, 1},
        {"shareddatamgr", &SystemInfo::sharedDataEnabled_, 1},
    };
    for (const Case& c : cases) {
        const std::string key = c.key;
        read("<xbmlconfig><" + key + ">On</" + key + "></xbmlconfig>");
        EXPECT_EQ(info.*c.field, 1) << key;
        // This read has to come before the next two: the 0 it leaves is what shows that neither
        // yes nor an on in the wrong section switches the field on.
        read("<xbmlconfig><" + key + ">off</" + key + "></xbmlconfig>");
        EXPECT_EQ(info.*c.field, 0) << key;
        read("<xbmlconfig><" + key + ">yes</" + key + "></xbmlconfig>");
        EXPECT_EQ(info.*c.field, 0) << key;
        // Outside its section a key does nothing.
        read("<config><" + key + ">on</" + key + "></config>");
        EXPECT_EQ(info.*c.field, 0) << key;
    }
}

TEST_F(GmlReader, NumbersTypesAndStages) {
    read(R"(<xbmlconfig><replay>3</replay><waitframe>12abc</waitframe>
<systype>VELLIS</systype><allstage>on</allstage><shareddatamgr>on</shareddatamgr></xbmlconfig>)");
    EXPECT_EQ(info.replaySlot_, 3);
    EXPECT_EQ(info.waitFrame_, 12);
    EXPECT_EQ(info.sysType_, 2);
    EXPECT_EQ(info.allStage_, 1);
    // Unlike the switches in GameKeys, allstage is not cleared by off. An unknown systype does not
    // keep the former 2 but gives 0.
    read("<xbmlconfig><allstage>off</allstage><systype>vellis1</systype></xbmlconfig>");
    EXPECT_EQ(info.allStage_, 1);
    EXPECT_EQ(info.sysType_, 0);
    // The array order is the numbering: prendo is 1 and marovin is 6.
    const char* types[] = {"prendo", "vellis", "tamsid", "kestrin", "ulvo", "marovin"};
    for (int i = 0; i < 6; ++i) {
        read(std::string("<xbmlconfig><systype>") + types[i] + "</systype></xbmlconfig>");
        EXPECT_EQ(info.sysType_, i + 1) << types[i];
    }
}

TEST_F(GmlReader, LongNumberTextsAreReadWhole) {
    // 70 characters: the leading zeros once filled a fixed 64-byte buffer.
    read("<xbmlconfig><waitframe>" + std::string(68, '0') + "42</waitframe><replay>" +
         std::string(80, ' ') + "-7</replay></xbmlconfig>");
    EXPECT_EQ(info.waitFrame_, 42);
    EXPECT_EQ(info.replaySlot_, -7);
    // Too large for 32 bits, so the result stops at the largest int32_t instead of wrapping.
    read("<xbmlconfig><waitframe>99999999999999</waitframe></xbmlconfig>");
    EXPECT_EQ(info.waitFrame_, 2147483647);
}

TEST_F(GmlReader, TitleAndVersion) {
    // The first version wins, and a title counts directly under gml but not inside config.
    read(
        "<title>デモ</title><version>ver1.00</version><version>ver2.00</version>"
        "<config><title>ignored</title></config>");
    EXPECT_EQ(info.title_, "デモ");
    EXPECT_EQ(info.scriptVersion_, "ver1.00");
}

TEST_F(GmlReader, ScriptsAndDocuments) {
    RecordingScripts scripts;
    XMLManagerManager loaders;
    // The global points at a local object, so it is cleared right after the read, before loaders
    // goes out of scope.
    xmlManagerManager = &loaders;
    read(R"(<exefile>outside.xml</exefile><xbmlconfig><exefile>stage1.xml</exefile>
<xtalfile>main.xtal</xtalfile><exefile>stage1.xml</exefile></xbmlconfig>
<xtalfile>outside</xtalfile>)");
    xmlManagerManager = nullptr;
    EXPECT_EQ(scripts.loaded, std::vector<std::string>{"main.xtal"});
    // stage1.xml is named twice and queued twice, on the standby loader only; the exefile outside
    // xbmlconfig adds nothing.
    EXPECT_EQ(loaders.standbyLoader()->syncQueueSize(), 2u);
    EXPECT_EQ(loaders.activeLoader()->syncQueueSize(), 0u);
}

TEST_F(GmlReader, OffTheMainThreadEffectsWaitForTheMainThread) {
    RecordingScripts scripts;
    // Marks the calling thread as the main one, so it has to come before the loader thread starts
    // reading.
    recordMainThread();
    std::thread loader([this] {
        read(
            R"(<title>T</title><xbmlconfig><xtalfile>s</xtalfile><drawbg>off</drawbg></xbmlconfig>)");
    });
    // After the join the whole document has been read, so the old values below mean deferred
    // effects and not a reader still at work.
    loader.join();
    EXPECT_EQ(info.title_, "VellisEngine");
    EXPECT_EQ(info.drawBg_, 1);
    EXPECT_TRUE(scripts.loaded.empty());
    // One task each for the title, the script and drawbg.
    EXPECT_EQ(pendingMainThreadTasks(), 3u);
    EXPECT_EQ(drainMainThreadTasks(), 3u);
    EXPECT_EQ(info.title_, "T");
    EXPECT_EQ(info.drawBg_, 0);
    EXPECT_EQ(scripts.loaded, std::vector<std::string>{"s"});
}

// Whitespace is skipped, then one sign and the digits up to the first other character are read.
// With no digit straight after the sign the result is 0, as for "- 1". Values beyond int32_t are
// clamped to the nearer end.
TEST(GmlNumbers, ReadDecimal) {
    struct Case {
        const wchar_t* text;
        int32_t value;
    };
    const Case cases[] = {{L"12", 12},
                          {L"  +7", 7},
                          {L"-3x", -3},
                          {L"abc", 0},
                          {L"", 0},
                          {L"- 1", 0},
                          {L"\t\n42", 42},
                          {L"2147483648", 2147483647},
                          {L"-2147483648", -2147483647 - 1},
                          {L"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(readDecimal(c.text), c.value) << toNarrowString(c.text);
    }
}

// The `system` command: every word of its vocabulary against the engine and
// recording stand-ins of the later subsystems.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/document_services.h"
#include "Src/bulletml/xml_manager.h"
#include "Src/core/frame_counter.h"
#include "Src/objects/selectable_object.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_words.h"
#include "Src/runtime/game_info2.h"
#include "tests/runtime/command_fakes.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// Stands in for the preload work a document asks for: it counts requests for a sound object and
// does nothing else. The `preloadimg` case reads that count to see that the word reached the
// preload code.
class PreloadRecorder final : public DocumentPreloadServices {
public:
    void prepareImage(const std::string&) override {}
    DSoundObject* createSoundObject() override {
        ++soundObjects;
        return nullptr;
    }
    HRESULT loadSound(const std::string&, int32_t, DSoundObject*) override { return S_OK; }
    void vanishSoundObject(DSoundObject*) override {}
    bool createHiddenMesh(const std::string&, WNameId) override { return false; }
    void addDebugScreenEntry(const BulletML_Node*, int32_t) override {}
    int soundObjects = 0;
};

// Writes the four words of the number one by one, so a change in any of them shows up in the
// snapshot text.
std::string words(const UInt128& v) {
    return std::to_string(v.w[0]) + "," + std::to_string(v.w[1]) + "," + std::to_string(v.w[2]) +
           "," + std::to_string(v.w[3]);
}

}  // namespace

// Runs one `system` word at a time against the real game state, with recorders in place of sound,
// input, rendering, replay and scores. loadWord() wraps the word in a document; a test then
// arranges state, takes a snapshot(), and runs the word either by step() or, where the object
// update would skip the top object, by runFirstCommandDirectly(). The recorders' call list and a
// second snapshot tell what the word did.
class SystemWordTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        frameCounter = new FrameCounter();
        documentPreloadServices = &preload_;
    }
    void TearDown() override {
        // Cleared first, because preload_ ends with the fixture and the global must not point at
        // it afterwards. The frame counter is deleted after the base teardown, which can still
        // reach it.
        documentPreloadServices = nullptr;
        StageTest::TearDown();
        delete frameCounter;
        frameCounter = nullptr;
        // The `skipclearnodes` case creates this manager and leaves it to the teardown. Its
        // loaders are stopped before it is destroyed, and the next test starts without it.
        if (xmlManagerManager != nullptr) {
            xmlManagerManager->stopLoaders();
            destroyXMLManagerManager();
        }
    }

    // A document whose top action runs the word, then marks that it went on.
    void loadWord(std::string_view word) {
        runner_.reset();  // one runner at a time
        // The word is pasted in as it stands, so it must hold no markup characters; blanks and an
        // empty word are fine. `passed` is written by the node after the command, so a 1 there
        // shows that the runtime went past the word. The endless wait keeps the top runtime alive.
        load("<action label=\"top\"><system><command>" + std::string(word) +
             "</command></system><global name=\"passed\">1</global><wait>-1</wait></action>");
    }

    // Runs the document's first command on the top runtime at once: the
    // object update leaves the top object alone while the game is paused or
    // in a cut-in.
    void runFirstCommandDirectly() {
        ExBulletML_Runtime& runtime = topRuntime();
        ASSERT_NE(runtime.node_, nullptr);
        ASSERT_FALSE(runtime.node_->children_.empty());
        // Going round the object update means that the current object has to be named by hand.
        manager().current_ = &top();
        // Runs child 0, the system node, and nothing after it, so `passed` isn't set on this path.
        EXPECT_EQ(bml_commands::cmd_system(runtime, *runtime.node_->children_[0]), 0);
    }

    // A word finds its arguments in the game variables `_arg0`, `_arg1` and so on. They are
    // doubles, and the word decides whether to truncate.
    static void setArg(int i, double v) { gameInfo->setVar("_arg" + std::to_string(i), v); }
    static double var(const char* name) { return gameInfo->getVar(name); }

    // Places an entry by hand, with no document behind it. It doesn't refresh the table's bounds,
    // so a test in which the cursor's range counts calls updateBounds() once its entries are in.
    SelectableObject* entry(SelectableObjectManager& m, int32_t x, int32_t y) {
        SelectableObject* o = m.createObject();
        o->objectKind_ = SelectableObject::kKindEntry;
        o->tableX_ = x;
        o->tableY_ = y;
        return o;
    }

    // Everything the words may touch, except the global variables (the
    // document writes "passed" there).
    std::string snapshot() const {
        std::ostringstream s;
        GameInfo& g = *gameInfo;
        // The tables are walked directly, since getVar() would enter a missing name and so change
        // what is being measured. Their order isn't fixed, hence the sort before the text is
        // built. Values are written with six decimals.
        std::vector<std::string> vars;
        for (const auto& [name, value] : g.tables().vars()) {
            vars.push_back(name.text() + "=" + std::to_string(value));
        }
        for (const auto& [name, value] : g.tables().ints()) {
            vars.push_back("int " + name.text() + "=" + std::to_string(value));
        }
        std::sort(vars.begin(), vars.end());
        for (const std::string& v : vars) {
            s << v << ";";
        }
        // The indices match those the cases write: lock 5, text 7, game flag 3 and saved flag 4. A
        // case that used another index would change state this text doesn't show. The conditionals
        // give plain ints, because a braced list in a range-for needs one element type.
        for (int32_t v : {g.maxX_, g.minX_, g.maxY_, g.minY_, g.paused_, g.pauseEnabled_,
                          g.pauseToggleRequested_, g.stageFlag_, g.buzz_, g.power_,
                          g.playerMoveEnabled_, g.gameOver_, g.playerSwitchEnabled_,
                          g.maxStageUpdate_, g.absDecel_, g.pRateDecay_, g.rateCounterA_,
                          g.rateCounterB_, g.reconfigState_, g.cutinMode_, g.maxNmachineBullets_,
                          g.prate_, g.spirit_, g.isLocked(5) ? 1 : 0, g.isTextFixed(7) ? 1 : 0,
                          g.getGameFlag(3), g.getSavedGameFlag(4), g.getTmpNameChar(0),
                          g.getMyNameChar(0)}) {
            s << v << ",";
        }
        s << g.mpoint_ << "," << g.scoreTotal_ << ";";
        const GameInfo2& c = *gameInfo2;
        for (const UInt128* v : {&c.score_, &c.scoreRate_, &c.scoreBase_, &c.eCrystal_,
                                 &c.stageECrystal_}) {
            s << words(*v) << ";";
        }
        s << c.nmachine_ << ";" << systemInfo->readSkipEnable_ << systemInfo->prologueSkipEnable_
          << systemInfo->seVolume_ << systemInfo->bgmVolume_ << ";";
        const FrameCounter& f = *frameCounter;
        for (uint32_t v : {f.genCounter, f.droppedFrames, f.stageDroppedFrames, f.playFrames,
                           f.stagePlayFrames, f.activeFrames, f.freeFrames}) {
            s << v << ",";
        }
        const SelectableObjectManager& m = *manager().selectmgr_;
        // Counts of recorded calls, sound objects and exit codes are part of the text, so a word
        // that only talks to another subsystem also makes the snapshots differ.
        s << debugInfo->trace() << ";" << m.cursorX_ << m.cursorY_ << m.cancelCount_ << m.count()
          << ";" << fake_.calls.size() << ";" << preload_.soundObjects << ";"
          << RecordingTargets::exitCodes().size();
        return s.str();
    }

    RecordingTargets fake_;
    PreloadRecorder preload_;
};

// --- the table -----------------------------------------------------------------------

struct WordCase {
    const char* word;
    // Called without a null check, so a case with nothing to prepare passes `none`. Both steps are
    // plain function pointers: their lambdas can't capture and reach the state through the test
    // reference and the globals. The check, unlike this one, may be null.
    void (*arrange)(SystemWordTest&);
    void (*check)(SystemWordTest&);
    // Compared with its order. A case that leaves it out claims that no recorder was called at
    // all.
    std::vector<std::string> calls = {};  // the exact calls into the stand-ins
    bool unchanged = false;          // the snapshot must not change
    // Needed where arrange puts the game into a pause or a cut-in, as `cancelpause` and
    // `cutinmodeoff` do: a normal step would skip the top object and the word wouldn't run.
    bool direct = false;             // run outside the object update
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.word; }

// Opens the protected helpers of the fixture to the table's lambdas, which aren't members of it.
// The using-declarations and the small accessors make them public here without loosening
// SystemWordTest itself.
class SystemWordTable : public SystemWordTest, public ::testing::WithParamInterface<WordCase> {
public:
    using SystemWordTest::entry;
    using SystemWordTest::manager;
    using SystemWordTest::setArg;
    using SystemWordTest::var;
    RecordingTargets& fake() { return fake_; }
    PreloadRecorder& preload() { return preload_; }
    std::string log() const { return logText(); }
};

namespace {

using T = SystemWordTest;
// ARRANGE or CHECK opens a lambda and END closes it. They take no macro arguments, so commas
// inside a body split nothing, and the cast to void keeps a body that doesn't use `t` free of a
// warning. All three are undefined again after the table.
#define ARRANGE [](T & t) { (void)t;
#define CHECK [](T & t) { (void)t;
#define END }
// The cast down holds because the lambdas are called from the SystemWordTable test body, which
// passes itself.
auto& W(T& t) { return static_cast<SystemWordTable&>(t); }
// g(), c() and f() read the globals at the time of the call. The table is built before a fixture
// has run, so its lambdas must not hold on to an object earlier than that.
GameInfo& g() { return *gameInfo; }
GameInfo2& c() { return *gameInfo2; }
FrameCounter& f() { return *frameCounter; }
void none(T&) {}

// Numbers in the cases are picked so that a conversion shows: `setmaxx` with 800.9 gives 800 and
// `setminx` with -1.5 gives -1, truncating toward zero, while `setmaxrx` keeps 12.5. `setmyname`
// turns 0x10041 into 0x41, dropping the high bit. Some cases also prove what must stay:
// `resetstageframe` clears the stage counters and leaves droppedFrames at 5. `resetscore` expects
// its four score calls in exactly that order. A word added to the vocabulary needs a row here, or
// the vocabulary test fails.
const WordCase kWordCases[] = {
    {"setmaxx", ARRANGE W(t).setArg(0, 800.9); END, CHECK EXPECT_EQ(g().maxX_, 800); END},
    {"setminx", ARRANGE W(t).setArg(0, -1.5); END, CHECK EXPECT_EQ(g().minX_, -1); END},
    {"setmaxy", ARRANGE W(t).setArg(0, 500.2); END, CHECK EXPECT_EQ(g().maxY_, 500); END},
    {"setminy", ARRANGE W(t).setArg(0, 7); END, CHECK EXPECT_EQ(g().minY_, 7); END},
    {"setmaxrx", ARRANGE W(t).setArg(0, 12.5); END, CHECK EXPECT_EQ(W(t).var("_maxrx"), 12.5); END},
    {"setminrx", ARRANGE W(t).setArg(0, -3.5); END, CHECK EXPECT_EQ(W(t).var("_minrx"), -3.5); END},
    {"setmaxry", ARRANGE W(t).setArg(0, 40.25); END, CHECK EXPECT_EQ(W(t).var("_maxry"), 40.25); END},
    {"setminry", ARRANGE W(t).setArg(0, 2); END, CHECK EXPECT_EQ(W(t).var("_minry"), 2.0); END},
    {"exit", none, CHECK EXPECT_EQ(RecordingTargets::exitCodes(), std::vector<int>{0}); END},
    {"autoitem", none, nullptr, {}, true},
    {"enablecollision", ARRANGE g().setIntVar("ignorecollision", 1); END,
     CHECK EXPECT_EQ(g().getIntVar("ignorecollision"), 0); END},
    {"disablecollision", none, CHECK EXPECT_EQ(g().getIntVar("ignorecollision"), 1); END},
    {"clearretry", ARRANGE g().setVar("retrynum", 4); END, CHECK EXPECT_EQ(W(t).var("retrynum"), 0.0); END},
    {"incretry", ARRANGE g().setVar("retrynum", 4); END, CHECK EXPECT_EQ(W(t).var("retrynum"), 5.0); END},
    {"clearmisscount", ARRANGE g().setVar("misscount", 3); END,
     CHECK EXPECT_EQ(W(t).var("misscount"), 0.0); END},
    {"clearstagemisscount", ARRANGE g().setVar("stagemisscount", 3); END,
     CHECK EXPECT_EQ(W(t).var("stagemisscount"), 0.0); END},
    {"cleartotalretry", ARRANGE g().setVar("total_retrynum", 3); END,
     CHECK EXPECT_EQ(W(t).var("total_retrynum"), 0.0); END},
    {"inctotalretry", ARRANGE g().setVar("total_retrynum", 3); END,
     CHECK EXPECT_EQ(W(t).var("total_retrynum"), 4.0); END},
    {"clearcontinue", ARRANGE g().setVar("continuenum", 5); END,
     CHECK EXPECT_EQ(W(t).var("continuenum"), 0.0); END},
    {"inccontinue", ARRANGE g().setVar("continuenum", 3); END,
     CHECK EXPECT_EQ(W(t).var("continuenum"), 4.0); END},
    {"readreplayon", none, CHECK EXPECT_EQ(g().maxStageUpdate_, 0); END, {"replay.setMode 1"}},
    {"readreplayoff", none, nullptr, {"replay.setMode 0"}},
    {"restartreplayon", none, nullptr, {"replay.setMode 2"}},
    {"resetbumptype", none, nullptr, {"render.clearBumpModes"}},
    {"resetscriptversion", none, nullptr, {"replay.setSelectedSlot -1"}},
    {"enablefog", none, nullptr, {"render.setFogEnabled 1"}},
    {"disablefog", none, nullptr, {"render.setFogEnabled 0"}},
    {"absdecon", none, CHECK EXPECT_EQ(g().pRateDecay_, 1); EXPECT_EQ(g().absDecel_, 1); END},
    {"absdecoff", ARRANGE g().pRateDecay_ = g().absDecel_ = 1; END,
     CHECK EXPECT_EQ(g().pRateDecay_, 0); EXPECT_EQ(g().absDecel_, 0); END},
    {"sethiscoreinfo", none, nullptr, {"scores.setHiscoreInfo"}},
    {"startreplay", none, nullptr, {"replay.startReplay"}},
    {"clearrestart", none, nullptr, {"replay.setRestart 0"}},
    {"endreplay", none, nullptr, {"replay.endReplay"}},
    {"commitreplay", ARRANGE W(t).setArg(0, 2.9); END, nullptr, {"replay.commitReplay 2"}},
    {"commitreplayauto", none, nullptr, {"replay.commitReplayAuto"}},
    {"commithiscorereplay", none, nullptr, {"replay.commitHiscoreReplay"}},
    {"loadallreplay", none, nullptr, {"replay.loadAllReplay"}},
    {"selectreplay", ARRANGE W(t).setArg(0, 3); END, nullptr, {"replay.selectReplay 3"}},
    {"clearreplay", none, nullptr, {"replay.clearReplay"}},
    {"removereplay", ARRANGE W(t).setArg(0, 4); END, nullptr, {"replay.removeReplay 4"}},
    {"resetreplay", none, nullptr, {"input.resetReplay"}},
    {"disablereplay", none, nullptr, {"replay.setSelectedSlot -1"}},
    {"esctocancelon", none, nullptr, {}, true},
    {"esctocanceloff", none, nullptr, {}, true},
    {"forcenopractice", ARRANGE systemInfo->forceNoPractice_ = 1; g().setVar("practice_mode", 1); END,
     CHECK EXPECT_EQ(W(t).var("practice_mode"), 0.0); END},
    {"practicemodeon", none, CHECK EXPECT_EQ(W(t).var("practice_mode"), 1.0); END},
    {"practicemodeoff", ARRANGE g().setVar("practice_mode", 1); END,
     CHECK EXPECT_EQ(W(t).var("practice_mode"), 0.0); END},
    {"resetgencounter", ARRANGE f().genCounter = 7; END, CHECK EXPECT_EQ(f().genCounter, 0u); END},
    {"preloadimg", none, CHECK EXPECT_EQ(W(t).preload().soundObjects, 1); END},
    {"playermoveenable", ARRANGE g().playerMoveEnabled_ = 0; END,
     CHECK EXPECT_EQ(g().playerMoveEnabled_, 1); END},
    {"playermovedisable", none, CHECK EXPECT_EQ(g().playerMoveEnabled_, 0); END},
    {"playeractionenable", none, nullptr, {}, true},
    {"playeractiondisable", none, nullptr, {}, true},
    {"keyenable", none, nullptr, {"input.setInputEnabled 1"}},
    {"keydisable", none, nullptr, {"input.setInputEnabled 0"}},
    {"releasealllock", ARRANGE g().setLock(5); END, CHECK EXPECT_FALSE(g().isLocked(5)); END},
    {"pausesound", none, nullptr, {"sound.pauseAll"}},
    {"restartsound", none, nullptr, {"sound.restartSound"}},
    {"vanishsound", none, nullptr, {"sound.vanishSound"}},
    {"nobgclear", none, nullptr, {}, true},
    {"effectmeshenable", none, CHECK EXPECT_EQ(W(t).var("effectmesh"), 1.0); END,
     {"render.setRenderTargetEnabled 1 1"}},
    {"effectmeshdisable", ARRANGE g().setVar("effectmesh", 1); END,
     CHECK EXPECT_EQ(W(t).var("effectmesh"), 0.0); END, {"render.setRenderTargetEnabled 1 0"}},
    {"resetdroppedframe", ARRANGE f().droppedFrames = 5; f().stageDroppedFrames = 5; END,
     CHECK EXPECT_EQ(f().droppedFrames, 0u); EXPECT_EQ(f().stageDroppedFrames, 5u); END},
    {"resetframe",
     ARRANGE for (uint32_t* v : {&f().droppedFrames, &f().stageDroppedFrames, &f().playFrames,
                                 &f().stagePlayFrames, &f().activeFrames, &f().freeFrames,
                                 &f().genCounter}) *v = 9;
     f().playSecondsBefore = 40; END,
     CHECK for (uint32_t v : {f().droppedFrames, f().stageDroppedFrames, f().playFrames,
                              f().stagePlayFrames, f().activeFrames, f().freeFrames}) EXPECT_EQ(v, 0u);
     EXPECT_EQ(f().genCounter, 9u); EXPECT_EQ(f().getPlaySeconds(), 0); END},
    {"resetstageframe",
     ARRANGE f().droppedFrames = f().stageDroppedFrames = f().stagePlayFrames = 5; END,
     CHECK EXPECT_EQ(f().stageDroppedFrames, 0u); EXPECT_EQ(f().stagePlayFrames, 0u);
     EXPECT_EQ(f().droppedFrames, 5u); END},
    {"finishsupporter",
     ARRANGE BulletObject* o = W(t).manager().optionmgr_->createObject();
     W(t).manager().optionObject_ = o; g().setVar("maxspframe", 120); g().setVar("spframe", 10);
     g().setVar("spflag", 1); END,
     // In the revenge state without a revenge program the option leaves.
     CHECK EXPECT_EQ(W(t).manager().optionmgr_->count(), 0);
     EXPECT_EQ(W(t).var("spframe"), 120.0); EXPECT_EQ(W(t).var("spflag"), 0.0); END},
    {"vanishallmesh", none, nullptr, {"render.removeVisibleMeshes"}},
    {"setmyname", ARRANGE W(t).setArg(0, 2); W(t).setArg(1, 0x10041); END,
     CHECK EXPECT_EQ(g().getTmpNameChar(2), 0x41); END},
    {"createtmpname", ARRANGE g().setTmpNameChar('Z', 0); END,
     CHECK EXPECT_EQ(g().tmpName(), g().myName()); END},
    {"commitmyname", ARRANGE g().setTmpNameChar('B', 0); END,
     CHECK EXPECT_EQ(g().getMyNameChar(0), 'B'); END},
    {"resetbuzz", ARRANGE g().buzz_ = 7; END, CHECK EXPECT_EQ(g().buzz_, 0); END},
    {"resetecrystal",
     ARRANGE c().eCrystal_ = UInt128(55); c().stageECrystal_ = UInt128(3); c().updateECrystalDigits(); END,
     CHECK EXPECT_TRUE(c().eCrystal_.isZero()); EXPECT_TRUE(c().stageECrystal_.isZero());
     EXPECT_EQ(c().digit(GameInfo2::Digits::ECrystal, 1), 0);
     EXPECT_EQ(c().digitCountOf(GameInfo2::Digits::ECrystal), 1); END},
    {"resetnmachine", ARRANGE c().nmachine_ = 9; END, CHECK EXPECT_EQ(c().nmachine_, 0u); END},
    {"resetvellisrate", ARRANGE g().rateCounterA_ = 3; g().rateCounterB_ = 5; END,
     CHECK EXPECT_EQ(g().getVellisRate(), 100.0); END},
    {"setreconfig", none, CHECK EXPECT_EQ(g().reconfigState_, 2); END},
    {"cleargameflag", ARRANGE g().setGameFlag(3, 1); END, CHECK EXPECT_EQ(g().getGameFlag(3), 0); END},
    {"commitstagescore", none, nullptr, {"scores.commitStageScore"}},
    {"resetscorebase", ARRANGE c().reset(); c().setScoreBase(50); END,
     CHECK EXPECT_EQ(c().scoreBase_, UInt128(1)); END},
    {"resetscorerate", ARRANGE c().scoreRate_ = UInt128(700); c().updateRateDigits(); END,
     CHECK EXPECT_EQ(c().scoreRate_, UInt128(1)); EXPECT_EQ(c().digitCountOf(GameInfo2::Digits::Rate), 1);
     END},
    {"resetmaxnmachinebullet", ARRANGE g().maxNmachineBullets_ = 5; END,
     CHECK EXPECT_EQ(g().maxNmachineBullets_, 0); END},
    {"clearscore", ARRANGE g().scoreTotal_ = 100; c().score_ = UInt128(100); END,
     CHECK EXPECT_EQ(g().scoreTotal_, 0u); EXPECT_TRUE(c().score_.isZero()); END,
     {"scores.clearSidebar"}},
    {"clearstageflag", ARRANGE g().stageFlag_ = 3; END, CHECK EXPECT_EQ(g().stageFlag_, 0); END},
    {"clearbgm", none, nullptr, {"sound.clearBgm"}},
    {"clearmpoint", ARRANGE g().mpoint_ = 300; END, CHECK EXPECT_EQ(g().mpoint_, 0.0); END},
    {"fillmpoint", none, CHECK EXPECT_EQ(g().mpoint_, 1200.0); END},
    {"initmpoint", none, CHECK EXPECT_EQ(g().mpoint_, 600.0); END},
    {"fullpower", none, CHECK EXPECT_EQ(g().power_, 4); END},
    {"resetpower", ARRANGE g().power_ = 3; END, CHECK EXPECT_EQ(g().power_, 0); END},
    {"cutinmodeon", none, CHECK EXPECT_EQ(g().cutinMode_, 1); END},
    {"cutinmodeoff", ARRANGE g().cutinMode_ = 1; END, CHECK EXPECT_EQ(g().cutinMode_, 0); END, {},
     false, true},
    {"setonlinereplay", ARRANGE W(t).setArg(0, 1.5); W(t).setArg(1, 2); W(t).setArg(2, 3); END,
     nullptr, {"scores.setOnlineReplay 1 2 3"}},
    {"setonlinereplaystage", ARRANGE W(t).setArg(0, 4); END, nullptr, {"scores.setOnlineReplayStage 4"}},
    {"saveonlinereplay", ARRANGE W(t).setArg(0, 5); W(t).setArg(1, 6); END, nullptr,
     {"scores.requestOnlineReplay 5 6"}},
    {"updatescore", none, nullptr, {"scores.updateScore", "scores.writeScoreFile"}},
    {"resetscore",
     ARRANGE c().score_ = UInt128(500); g().stageFlag_ = 2; g().setVar("stageflag", 2);
     g().setVar("stagenum", 3); END,
     CHECK EXPECT_TRUE(c().score_.isZero()); EXPECT_EQ(g().stageFlag_, 0);
     EXPECT_EQ(W(t).var("stageflag"), 0.0); EXPECT_EQ(W(t).var("stagenum"), 0.0); END,
     {"scores.commitStageScore", "scores.updateScore", "scores.writeScoreFile",
      "scores.clearSidebar"}},
    {"updatescorename", none, nullptr, {"scores.updateScoreName"}},
    {"updategameflag", ARRANGE g().setGameFlag(4, 1); END,
     CHECK EXPECT_EQ(g().getSavedGameFlag(4), 1); END},
    {"enablemaxstageupdate", ARRANGE g().maxStageUpdate_ = 0; END,
     CHECK EXPECT_EQ(g().maxStageUpdate_, 1); END},
    {"disablemaxstageupdate", none, CHECK EXPECT_EQ(g().maxStageUpdate_, 0); END},
    {"enableskipbutton", none, nullptr, {}, true},
    {"disableskipbutton", none, nullptr, {}, true},
    {"readskipenable", ARRANGE systemInfo->readSkipEnable_ = 0; END,
     CHECK EXPECT_EQ(systemInfo->readSkipEnable_, 1); END},
    {"readskipdisable", none, CHECK EXPECT_EQ(systemInfo->readSkipEnable_, 0); END},
    {"readprologueenable", none, CHECK EXPECT_EQ(systemInfo->prologueSkipEnable_, 1); END},
    {"readprologuedisable", ARRANGE systemInfo->prologueSkipEnable_ = 1; END,
     CHECK EXPECT_EQ(systemInfo->prologueSkipEnable_, 0); END},
    {"fulldrawon", none, nullptr, {"render.setFullDraw 1"}},
    {"fulldrawoff", none, nullptr, {"render.setFullDraw 0"}},
    {"skipclearnodes", ARRANGE createXMLManagerManager(); END,
     CHECK EXPECT_EQ(xmlManagerManager->skipClearNodes(), 1); END},
    {"cleartexture", none, nullptr, {}, true},
    {"clearmesh", none, nullptr, {"render.destroyAllMeshes"}},
    {"onlyoneinstance", none, CHECK EXPECT_EQ(gameInfo->getGlobalVar("passed"), 1.0); END},
    {"disablepause", none, CHECK EXPECT_EQ(g().pauseEnabled_, 0); END},
    {"enablepause", ARRANGE g().pauseEnabled_ = 0; END, CHECK EXPECT_EQ(g().pauseEnabled_, 1); END},
    {"switchpause", none, CHECK EXPECT_EQ(g().pauseToggleRequested_, 1); END},
    {"cancelpause", ARRANGE g().paused_ = 1; END, CHECK EXPECT_EQ(g().pauseToggleRequested_, 1); END,
     {"sound.restartSound"}, false, true},
    {"fixreadtextblock", ARRANGE g().addReadText(7); END, CHECK EXPECT_TRUE(g().isTextFixed(7)); END},
    {"clearkeystate", none, nullptr, {"input.clearKeyState"}},
    {"resetgameover", ARRANGE g().gameOver_ = 1; END, CHECK EXPECT_EQ(g().gameOver_, 0); END},
    {"setwaitkeyon", ARRANGE W(t).setArg(0, 1); END, nullptr, {}, true},
    {"setwaitkeyoff", none, nullptr, {}, true},
    {"savekeyconfig", none, nullptr, {"input.saveKeyConfig"}},
    {"clearkeyconfig", none, nullptr, {"input.clearKeyConfig"}},
    {"playerswitchenable", ARRANGE g().playerSwitchEnabled_ = 0; END,
     CHECK EXPECT_EQ(g().playerSwitchEnabled_, 1); END},
    {"playerswitchdisable", none, CHECK EXPECT_EQ(g().playerSwitchEnabled_, 0); END},
    {"traceon", none, CHECK EXPECT_EQ(debugInfo->trace(), 1); END},
    {"traceoff", ARRANGE debugInfo->setTrace(1); END, CHECK EXPECT_EQ(debugInfo->trace(), 0); END},
    {"incvolse", none, CHECK EXPECT_EQ(systemInfo->seVolume_, -1000); END, {"sound.addCategoryLevel 0 1"}},
    {"decvolse", none, CHECK EXPECT_EQ(systemInfo->seVolume_, -3000); END, {"sound.addCategoryLevel 0 -1"}},
    {"incvolbgm", none, CHECK EXPECT_EQ(systemInfo->bgmVolume_, -1000); END,
     {"sound.addCategoryLevel 1 1"}},
    {"decvolbgm", none, CHECK EXPECT_EQ(systemInfo->bgmVolume_, -3000); END,
     {"sound.addCategoryLevel 1 -1"}},
    // No update archive lies in the working folder: the overlay stays as it is.
    {"updatemanual", none, nullptr, {}, true},
    {"clearselectable", ARRANGE W(t).entry(*W(t).manager().selectmgr_, 0, 0); END,
     CHECK EXPECT_EQ(W(t).manager().selectmgr_->count(), 0); END},
    {"setselect", ARRANGE W(t).entry(*W(t).manager().selectmgr_, 0, 0); END,
     CHECK EXPECT_NE(W(t).manager().selectmgr_->find(1)->flags_ & selectable_flags::kSelected, 0u); END},
    {"setcancelselectcnt", none, CHECK EXPECT_EQ(W(t).manager().selectmgr_->cancelCount_, 1); END},
    {"setcursor",
     ARRANGE auto& m = *W(t).manager().selectmgr_; W(t).entry(m, 0, 0); W(t).entry(m, 1, 0);
     m.updateBounds(); m.cursorX_ = 1; END,
     CHECK EXPECT_EQ(W(t).manager().selectmgr_->cursorX_, 0); END},
    {"dumprepeatcount", none,
     CHECK EXPECT_TRUE(std::regex_search(W(t).log(),
                                         std::regex("repeatcount :  -?[0-9]+ / -?[0-9]+ [0-9]+ / [0-9]+ \n")))
         << W(t).log(); END},
};

#undef ARRANGE
#undef CHECK
#undef END

}  // namespace

TEST_P(SystemWordTable, WordActsAsSpecified) {
    const WordCase& c = GetParam();
    loadWord(c.word);
    // Looking up a missing variable enters it with 0. Without this loop, a word that merely reads
    // an argument would add a name to the table and spoil an unchanged snapshot.
    for (int i = 0; i < 4; ++i) {
        setArg(i, 0.0);  // the argument variables exist before the snapshot
    }
    // Order counts: the arguments are zeroed before arrange so that the case's own values win, and
    // the snapshot follows arrange so that the preparation isn't taken for an effect of the word.
    c.arrange(*this);
    const std::string before = snapshot();
    if (c.direct) {
        runFirstCommandDirectly();
        // The direct path stops after the system node, so the marker is set here to satisfy the
        // shared check at the end. For these cases it is the return value checked in the helper
        // that counts.
        gameInfo->setGlobalVar("passed", 1.0);
    } else {
        step();
    }
    EXPECT_EQ(fake_.calls, c.calls);
    if (c.check != nullptr) {
        c.check(*this);
    }
    // Holds as it stands because the unchanged cases have no check function; one that called
    // getVar() could enter a variable and alter the text.
    if (c.unchanged) {
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_EQ(gameInfo->getGlobalVar("passed"), 1.0) << "every word lets the runtime go on";
}

INSTANTIATE_TEST_SUITE_P(Words, SystemWordTable, ::testing::ValuesIn(kWordCases),
                         [](const ::testing::TestParamInfo<WordCase>& param) {
                             // GoogleTest accepts letters, digits and underscores in a parameter's
                             // name and wants each name once. The words fit that; a word with a
                             // blank or a second row for one word would not.
                             return std::string(param.param.word);
                         });

TEST(SystemWordVocabulary, EveryWordHasACaseAndNoWordTwice) {
    std::vector<std::string_view> table = systemCommandWords();
    // The set drops repeats, so equal sizes mean that the dispatcher's list holds no word twice.
    // The comparison further down works in both directions: it fails for a word without a row and
    // for a row whose word isn't listed.
    std::set<std::string_view> unique(table.begin(), table.end());
    EXPECT_EQ(unique.size(), table.size());
    std::set<std::string_view> tested;
    for (const WordCase& c : kWordCases) {
        tested.insert(c.word);
    }
    EXPECT_EQ(tested, unique);
}

TEST_F(SystemWordTest, UnknownWordsChangeNothing) {
    // Near misses of a real word: other capitals and a trailing blank. Matching is exact, so
    // neither may act as `setmaxx`.
    for (const char* word : {"SetMaxX", "no such word", "setmaxx ", ""}) {
        loadWord(word);
        for (int i = 0; i < 4; ++i) {
            // A value other than 0 gives a wrong match something to write: `setmaxx` would put 3
            // into maxX_, which the snapshot includes.
            setArg(i, 3.0);
        }
        const std::string before = snapshot();
        step();
        EXPECT_EQ(snapshot(), before) << word;
        EXPECT_EQ(global("passed"), 1.0);
    }
}

TEST_F(SystemWordTest, ContinuesStopAtNine) {
    load(R"(<action label="top"><repeat><times>10</times><action><system><command>inccontinue</command></system>
            </action></repeat><wait>-1</wait></action>)");
    // There is no wait inside the repeat, so the ten increments happen within this step. The
    // counter goes from 0 up to 9 and the tenth leaves it there.
    step();
    EXPECT_EQ(gameInfo->getVar("continuenum"), 9.0);
}

TEST_F(SystemWordTest, OnlyTheFirstRuntimeThroughAnOnlyOneInstanceNodePasses) {
    // Two bullets with the same action reach the shared `once` node, each with its own runtime.
    // `passed` counts the runtimes that get beyond the word, and the speed of 5 tells which bullet
    // that was.
    load(R"(<action label="top">
              <bullet><action><wait>1</wait><actionref label="once"/></action></bullet>
              <bullet><action><wait>1</wait><actionref label="once"/></action></bullet>
              <wait>-1</wait></action>
            <action label="once"><system><command>onlyoneinstance</command></system>
              <global name="passed">$__passed+1</global>
              <changespeed><speed>5</speed><term>0</term></changespeed><wait>-1</wait></action>)");
    step(5);
    ASSERT_EQ(bullets().size(), 2u);
    EXPECT_EQ(global("passed"), 1.0);
    EXPECT_FLOAT_EQ(bullets()[0]->speed_, 5.0f);
    EXPECT_FLOAT_EQ(bullets()[1]->speed_, 0.0f);  // stopped at the node
}

TEST_F(SystemWordTest, SwitchPauseWhilePausedAndCancelPauseWhileRunningDoNothing) {
    loadWord("switchpause");
    // Set after loading. A step would leave the top object alone while paused, so the word is run
    // directly, and a game already paused takes no second request.
    gameInfo->paused_ = 1;
    runFirstCommandDirectly();
    EXPECT_EQ(gameInfo->pauseToggleRequested_, 0);

    loadWord("cancelpause");
    gameInfo->paused_ = 0;
    // If the word closed the pause screen although the game is running, this object would be
    // marked as vanished.
    BulletObject* pauseEntry = manager().pausemgr_->createObject();
    step();
    EXPECT_EQ(gameInfo->pauseToggleRequested_, 0);
    EXPECT_EQ(pauseEntry->isVanished(), 0);
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(SystemWordTest, CancelPauseClosesThePauseScreen) {
    loadWord("cancelpause");
    // Builds a pause screen by hand: two menu entries, two pause objects, and a pause top object
    // whose flag the word has to bring back to 0.
    gameInfo->paused_ = 1;
    SelectableObjectManager& menu = *manager().pauseselectmgr_;
    entry(menu, 0, 0);
    entry(menu, 0, 1);
    manager().pausemgr_->createObject();
    manager().pausemgr_->createObject();
    BulletObject* pauseTop = manager().plainobjectmgr_->createObject();
    pauseTop->runMainInRevenge_ = 1;
    manager().pauseObject_ = pauseTop;

    runFirstCommandDirectly();
    // The pause objects are gone, the menu entries leave in its removal step.
    EXPECT_EQ(manager().pausemgr_->count(), 0);
    for (const auto& [index, o] : menu.objects()) {
        EXPECT_NE(o->isVanished(), 0);
    }
    // Marked entries are still in the map at this point, which is why the count is checked after
    // removePending() and not before.
    menu.removePending();
    EXPECT_EQ(menu.count(), 0);
    EXPECT_EQ(pauseTop->runMainInRevenge_, 0);
    EXPECT_EQ(fake_.calls, std::vector<std::string>{"sound.restartSound"});
    EXPECT_EQ(gameInfo->pauseToggleRequested_, 1);
    // The word leaves a request and the toggle is a separate call, which takes paused_ from 1 to
    // 0.
    gameInfo->applyPauseToggle();
    EXPECT_EQ(gameInfo->paused_, 0);
}

TEST_F(SystemWordTest, ResetScoreInPracticeOrPlaybackStoresNoScore) {
    // Two rounds: practice mode with no playback, then playback with no practice mode, so either
    // condition has to suffice by itself. In ordinary play the table expects commitStageScore,
    // updateScore and writeScoreFile before clearSidebar; here those three must be absent, while
    // score and stage number are reset all the same.
    for (int practice : {1, 0}) {
        loadWord("resetscore");
        fake_.calls.clear();
        fake_.replayMode_ = practice == 1 ? 0 : 1;
        gameInfo->setVar("practice_mode", practice);
        gameInfo2->score_ = UInt128(77);
        gameInfo->setVar("stagenum", 4);
        step();
        EXPECT_EQ(fake_.calls, std::vector<std::string>{"scores.clearSidebar"});
        EXPECT_TRUE(gameInfo2->score_.isZero());
        EXPECT_EQ(gameInfo->getVar("stagenum"), 0.0);
    }
}

TEST_F(SystemWordTest, WordsOfAbsentSubsystemsDoNothing) {
    // A default-built set of targets has no subsystem to call and also cuts the link to the
    // recorders.
    commandTargets = CommandTargets{};
    // These words cover replay, input, sound, rendering and scores. `incvolse` asks for more than
    // silence: with sound present it also moves seVolume_, which the snapshot holds, so here the
    // setting itself must stay put.
    for (const char* word : {"startreplay", "keyenable", "clearbgm", "enablefog", "updatescore",
                             "incvolse"}) {
        loadWord(word);
        const std::string before = snapshot();
        step();
        EXPECT_EQ(snapshot(), before) << word;
    }
}

TEST_F(SystemWordTest, SetSelectKeepsOrClampsTheCursor) {
    // Fetched anew by each arrange(), since resetting the runner ends the stage that owned the
    // manager.
    SelectableObjectManager* m = nullptr;
    const auto arrange = [&](const std::string& x, const std::string& y) {
        runner_.reset();
        load("<action label=\"top\"><system><x>" + x + "</x><y>" + y +
             "</y><command>setselect</command></system><wait>-1</wait></action>");
        m = manager().selectmgr_.get();
        // Fills a table of 3 by 2 cells and puts the cursor on (1, 1), so the highest column is 2
        // and the highest row is 1.
        for (int32_t cx = 0; cx < 3; ++cx) {
            for (int32_t cy = 0; cy < 2; ++cy) {
                entry(*m, cx, cy);
            }
        }
        // The entries were placed by hand, so the bounds have to be worked out before the word
        // clamps against them.
        m->updateBounds();
        m->cursorX_ = 1;
        m->cursorY_ = 1;
    };
    // -1 keeps an axis as it is: the column stays 1, and the row goes from 1 to 0.
    arrange("-1", "0");
    step();
    EXPECT_EQ(m->cursorX_, 1);
    EXPECT_EQ(m->cursorY_, 0);

    // 9 lies past the last column and is clamped to 2; the -1 leaves the row at 1.
    arrange("9", "-1");
    step();
    EXPECT_EQ(m->cursorX_, 2);
    EXPECT_EQ(m->cursorY_, 1);
}

TEST_F(SystemWordTest, SetSelectMarksTheCursorObjectWhenItMoves) {
    load(R"(<action label="top"><system><x>1</x><y>0</y><command>setselect</command></system><wait>-1</wait></action>)");
    SelectableObjectManager& m = *manager().selectmgr_;
    entry(m, 0, 0);
    SelectableObject* target = entry(m, 1, 0);
    SelectableObject* cursor = m.createObject();
    cursor->objectKind_ = SelectableObject::kKindCursor;
    // Set beforehand so that its removal can be seen; the cursor must lose this flag and gain
    // kSelected when it arrives on (1, 0).
    cursor->flags_ = selectable_flags::kCursorUnselected;
    m.cursorObject_ = cursor;
    m.updateBounds();
    step();
    EXPECT_EQ(cursor->flags_ & selectable_flags::kCursorUnselected, 0u);
    EXPECT_NE(cursor->flags_ & selectable_flags::kSelected, 0u);
    EXPECT_NE(target->flags_ & selectable_flags::kSelected, 0u);
}

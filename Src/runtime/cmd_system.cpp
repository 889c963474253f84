// The `system` command: the documents' switchboard to the engine.
//
// The node's text is one word; kSystemWords holds every word with its
// action, in matching order. The table is read once into a map keyed by the
// interned word, so a command costs one hash lookup whatever the word. A word
// that is not in the table does nothing. Every word returns 0 (go on with the
// next node) except "onlyoneinstance", and "exit", which does not return.
//
// Numbers come from the game variables "_arg0" to "_arg2" that the document
// sets before the command, truncated toward zero where the word takes an int;
// only "setselect" and "setcursor" read the node's own `x` and `y`.

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/xml_manager.h"
#include "Src/core/file_updater_archive.h"
#include "Src/core/frame_counter.h"
#include "Src/core/release_order.h"
#include "Src/objects/selectable_object.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/command_words.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/game_var_names.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

namespace bml_commands {

namespace {

using Action = int (*)(ExBulletML_Runtime& runtime, BulletML_Node& node);

// One entry of the vocabulary. `act` is a plain function pointer, so an entry's lambda may capture
// nothing; whatever it needs comes through `runtime`, `node` or the global stores, read when the
// command runs and not when the table is built.
struct SystemWord {
    std::string_view word;
    Action act;
};

// The command runs only with the game state present (checked by the
// handler), so the actions use both stores freely.
GameInfo& game() {
    return *gameInfo;
}
GameInfo2& counters() {
    return *gameInfo2;
}

// Reads one of the three argument variables. The table holds addresses of the interned names, so
// the name is looked at on each call and not copied on the first one. `index` must be 0, 1 or 2,
// as nothing checks it.
double arg(int index) {
    static const NameId* const kArgs[] = {&game_var::arg0, &game_var::arg1, &game_var::arg2};
    return game().getVarById(*kArgs[index]);
}
// Drops the fraction: an argument of 2.9 gives 2 and -2.9 gives -2. Words that need the fraction,
// such as "setmaxrx", take arg() directly.
int32_t intArg(int index) {
    return truncateToInt32(arg(index));
}

// Goes by the variable's text, for words that name their variable with a literal; the others hand
// an interned id to setVarById.
void setVar(std::string_view name, double value) {
    game().setVar(name, value);
}

// Calls a control's operation when the control is installed.
template <class Control, class Call>
int with(Control* control, Call&& call) {
    // A control that is not installed turns the word into a no-op, and the document goes on as
    // usual. Whatever `call` returns is dropped.
    if (control != nullptr) {
        call(*control);
    }
    return 0;
}

// The in-game manager, not the one of the pause screen, so the words that use it leave pause menus
// alone. Null when there is no object manager or it holds no such manager; callers must test.
SelectableObjectManager* selectManager() {
    return bulletObjectManager != nullptr ? bulletObjectManager->selectmgr_.get() : nullptr;
}

// "setselect": moves the in-game cursor to the node's (x, y), a negative
// value keeping the current coordinate and a value past the table's end
// selecting the last column or row; marks the cursor object as moved.
int setSelect(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    SelectableObjectManager* manager = selectManager();
    if (manager == nullptr) {
        return 0;
    }
    using namespace selectable_flags;
    // Taken before the setters run, because the old position is needed twice: as the replacement
    // for a negative coordinate, and later to tell whether the cursor moved at all.
    const int32_t beforeX = manager->cursorX_;
    const int32_t beforeY = manager->cursorY_;
    int32_t x = attrInt(node, A::x);
    int32_t y = attrInt(node, A::y);
    if (x < 0) {
        x = beforeX;
    }
    if (y < 0) {
        y = beforeY;
    }
    // The upper limit comes after the negative case, so a kept coordinate is limited too. With
    // maxX_ at 3 and the cursor in column 2, an `x` of 7 becomes 3 and an `x` of -1 becomes 2.
    if (x > manager->maxX_) {
        x = manager->maxX_;
    }
    if (y > manager->maxY_) {
        y = manager->maxY_;
    }
    manager->setCursorX(x);
    manager->setCursorY(y);
    SelectableObject* cursor = manager->cursorObject_;
    // The table position has already been set at this point, so it changes even without a cursor
    // object. A cursor that is already decided keeps its flags and gets no focus call.
    if (cursor != nullptr && (cursor->flags_ & kDecided) == 0) {
        // Done whether or not the position changed; kSelected and the focus call are added below
        // for a real move.
        cursor->clearFlags(static_cast<int>(kCursorUnselected));
        // Compares the limited values, not the ones in the node. With the cursor in the last
        // column, 3, an `x` of 9 is cut back to 3 and does not count as a move.
        if (x != beforeX || y != beforeY) {
            cursor->addFlags(static_cast<int>(kSelected));
            cursor->gainFocus();
        }
    }
    // Runs for a decided or absent cursor object as well, after the position and flags are
    // settled.
    manager->updateCursor();
    return 0;
}

// The plain form of "setselect": the node's values go to the setters as they are. A negative value
// does not mean "keep", nothing is limited to the table here, and neither the cursor object's
// flags nor updateCursor() are involved.
int setCursor(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    const int32_t x = attrInt(node, A::x);
    const int32_t y = attrInt(node, A::y);
    if (SelectableObjectManager* manager = selectManager()) {
        manager->setCursorX(x);
        manager->setCursorY(y);
    }
    return 0;
}

// "onlyoneinstance": the first runtime to reach the node passes; every later
// one stays on the node for good, retrying it each frame.
int onlyOneInstance(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    // The mark sits on the node and not on the runtime, which is how separate runtimes running the
    // same node see each other. It also holds back the runtime that passed first, should a loop
    // bring it to this node again.
    if (node.once_ != 0) {
        return 2;
    }
    node.once_ = 1;
    return 0;
}

// "cancelpause": closes the pause screen while the game is paused.
int cancelPause(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    // Outside a pause nothing may be touched: the code below would otherwise empty the pause
    // managers and restart the sound in the middle of play.
    if (game().paused_ == 0) {
        return 0;
    }
    if (bulletObjectManager != nullptr) {
        BulletObjectManager& objects = *bulletObjectManager;
        // The entries are marked as vanished first and collected right after, so they are gone
        // within this call. In the opposite order the collection would run before the marks exist.
        if (objects.pauseselectmgr_ != nullptr) {
            objects.pauseselectmgr_->vanishAll();
            objects.pauseselectmgr_->collectVanished();
        }
        // The same pair of steps for the pause screen's ordinary objects, which live in a manager
        // of their own.
        if (objects.pausemgr_ != nullptr) {
            objects.pausemgr_->vanishAll();
            objects.pausemgr_->removeVanished();
        }
        // The pause program starts again from its top when the game next
        // pauses.
        if (objects.pauseObject_ != nullptr) {
            objects.pauseObject_->runMainInRevenge_ = 0;
        }
    }
    // Sound and the pause request do not depend on the object managers, so both steps run even
    // when there was nothing to clear above.
    with(commandTargets.sound, [](SoundControl& s) { s.restartSound(); });
    // Leaving the pause is handed over as a request with 0; this function does not write `paused_`
    // itself.
    game().requestPauseChange(0);
    return 0;
}

// "dumprepeatcount": one log line with the runtime's innermost pass counter
// and count and the depths of both stacks, each piece and one space.
int dumpRepeatCount(ExBulletML_Runtime& runtime, BulletML_Node& /*node*/) {
    if (debugInfo == nullptr) {
        return 0;
    }
    // One view is taken for the whole line, so the four numbers describe the same moment of this
    // runtime's loop stacks.
    const ExBulletML_Runtime::LoopStackView view = runtime.loopStackView();
    debugInfo->write("repeatcount : ");
    debugInfo->write(std::to_string(view.counter));
    debugInfo->write("/");
    debugInfo->write(std::to_string(view.count));
    debugInfo->write(std::to_string(view.counterDepth));
    debugInfo->write("/");
    debugInfo->write(std::to_string(view.countDepth));
    debugInfo->writeLine("");
    return 0;
}

// An installed exitProcess replaces the normal way out; if it comes back, the word returns 0 like
// the others. Without one, releaseAll() has to come before std::exit, which destroys static
// objects but does not unwind the stack, so locals of the callers are not destroyed.
int exitGame(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    if (commandTargets.exitProcess != nullptr) {
        commandTargets.exitProcess(0);
        return 0;
    }
    releaseAll();
    std::exit(0);
}

// "resetscore": stores the finished play's score unless it was practice or a
// replay playing back, then clears the score and the stage values.
int resetScore(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    // The tests run from left to right, so playback is asked about only when a replay exists. With
    // no replay object at all nothing is stored, the same as in practice mode.
    if (gameStateServices.replayExists() && !gameStateServices.replayPlaysBack() &&
        game().getVarById(game_var::practiceMode) == 0.0) {
        // The order matters: the stage's score is committed, the score data updated, and the file
        // written last so that it holds both changes. All of it comes before clearScore() below
        // wipes the counters.
        with(commandTargets.scores, [](ScoreDataControl& s) {
            s.commitStageScore();
            s.updateScore();
            s.writeScoreFile();
        });
    }
    // From here on the clearing is unconditional: a practice run or a played-back replay loses its
    // values too, just without having been stored.
    with(commandTargets.scores, [](ScoreDataControl& s) { s.clearSidebar(); });
    counters().clearScore();
    game().stageStates_ = 0;
    game().stageFlag_ = 0;
    // The stage flag exists twice, as a field of the game state and as a variable that documents
    // can read, so both are set to 0 together.
    game().setVarById(game_var::stageFlag, 0.0);
    game().setVarById(game_var::stageNum, 0.0);
    return 0;
}

// Shifts one category's level by `delta` and keeps the saved settings in step. Category 0 goes to
// the sound effect volume, any other value to the music volume; the words pass 0 or 1 with a delta
// of 1 or -1.
int changeVolume(int32_t category, int32_t delta) {
    if (commandTargets.sound == nullptr) {
        return 0;
    }
    commandTargets.sound->addCategoryLevel(category, delta);
    // SystemInfo saves volumes, not levels.
    if (systemInfo != nullptr) {
        (category == 0 ? systemInfo->seVolume_ : systemInfo->bgmVolume_) =
            commandTargets.sound->categoryVolume(category);
    }
    return 0;
}

// Sets the listed counters to 0. `fields` is an array of pointers to members, which lets one loop
// serve any choice of counters; `count` must not exceed the array's length. "resetstageframe", for
// example, passes two entries and clears stageDroppedFrames and stagePlayFrames. Without a frame
// counter the call does nothing.
int resetFrames(uint32_t FrameCounter::*const* fields, size_t count, bool restartTimer) {
    if (frameCounter != nullptr) {
        for (size_t i = 0; i < count; ++i) {
            frameCounter->*fields[i] = 0;
        }
        // Of the words that come here, "resetframe" alone asks for this, so the play timer starts
        // again together with the counters of the whole play.
        if (restartTimer) {
            frameCounter->startPlayTimer();
        }
    }
    return 0;
}

// Contains both stage counters as well, so "resetframe" also does the work of "resetstageframe". A
// new counter that belongs to a play has to be added to this list to be cleared with it.
constexpr uint32_t FrameCounter::*kPlayCounters[] = {
    &FrameCounter::droppedFrames,   &FrameCounter::stageDroppedFrames, &FrameCounter::playFrames,
    &FrameCounter::stagePlayFrames, &FrameCounter::activeFrames,       &FrameCounter::freeFrames};
// The counters of a single stage; the totals of the whole play, droppedFrames and playFrames, keep
// running across this reset.
constexpr uint32_t FrameCounter::*kStageCounters[] = {&FrameCounter::stageDroppedFrames,
                                                      &FrameCounter::stagePlayFrames};
constexpr uint32_t FrameCounter::*kDroppedCounter[] = {&FrameCounter::droppedFrames};
constexpr uint32_t FrameCounter::*kGenCounter[] = {&FrameCounter::genCounter};

// For words that are accepted but have no effect. Running one gives the same result as an unknown
// word, yet it stays in the table and so in the list that systemCommandWords() returns.
int nothing(ExBulletML_Runtime&, BulletML_Node&) {
    return 0;
}

// Builds an entry from a word and a statement. `body` may be an expression, a block or an `if`;
// its value is dropped and the entry returns 0. A comma in `body` must stand inside parentheses,
// because the preprocessor does not treat braces or square brackets as grouping and would see a
// third argument.
#define WORD(text, body)                                                    \
    SystemWord {                                                            \
        text, [](ExBulletML_Runtime& runtime, BulletML_Node& node) -> int { \
            (void)runtime;                                                  \
            (void)node;                                                     \
            body;                                                           \
            return 0;                                                       \
        }                                                                   \
    }

// The vocabulary in matching order.
const SystemWord kSystemWords[] = {
    WORD("setmaxx", game().maxX_ = intArg(0)),
    WORD("setminx", game().minX_ = intArg(0)),
    WORD("setmaxy", game().maxY_ = intArg(0)),
    WORD("setminy", game().minY_ = intArg(0)),
    WORD("setmaxrx", setVar("_maxrx", arg(0))),
    WORD("setminrx", setVar("_minrx", arg(0))),
    WORD("setmaxry", setVar("_maxry", arg(0))),
    WORD("setminry", setVar("_minry", arg(0))),
    {"exit", exitGame},
    {"autoitem", nothing},
    WORD("enablecollision", game().setIntVarById(game_var::ignoreCollision, 0)),
    WORD("disablecollision", game().setIntVarById(game_var::ignoreCollision, 1)),
    WORD("clearretry", setVar("retrynum", 0.0)),
    WORD("incretry", game().addVar("retrynum", 1.0)),
    WORD("clearmisscount", setVar("misscount", 0.0)),
    WORD("clearstagemisscount", setVar("stagemisscount", 0.0)),
    WORD("cleartotalretry", setVar("total_retrynum", 0.0)),
    WORD("inctotalretry", game().addVar("total_retrynum", 1.0)),
    WORD("clearcontinue", game().setVarById(game_var::continueNum, 0.0)),
    WORD("inccontinue",
         {
             game().addVarById(game_var::continueNum, 1.0);
             if (game().getVarById(game_var::continueNum) > 9.0) {
                 // The count is raised first and cut back afterwards, so it stops at 9: 8 becomes
                 // 9, and 9 becomes 10 and then 9 again.
                 game().setVarById(game_var::continueNum, 9.0);
             }
         }),
    WORD("readreplayon",
         {
             game().maxStageUpdate_ = 0;
             with(commandTargets.replay, [](ReplayControl& r) { r.setMode(1); });
         }),
    WORD("readreplayoff", with(commandTargets.replay, [](ReplayControl& r) { r.setMode(0); })),
    WORD("restartreplayon", with(commandTargets.replay, [](ReplayControl& r) { r.setMode(2); })),
    WORD("resetbumptype",
         with(commandTargets.render, [](RenderControl& r) { r.clearBumpModes(); })),
    WORD("resetscriptversion",
         with(commandTargets.replay, [](ReplayControl& r) { r.setSelectedSlot(-1); })),
    WORD("enablefog", with(commandTargets.render, [](RenderControl& r) { r.setFogEnabled(1); })),
    WORD("disablefog", with(commandTargets.render, [](RenderControl& r) { r.setFogEnabled(0); })),
    // The switch is both the p-rate decay the frame step applies and the
    // flag the scene switch clears.
    WORD("absdecon", game().pRateDecay_ = game().absDecel_ = 1),
    WORD("absdecoff", game().pRateDecay_ = game().absDecel_ = 0),
    WORD("sethiscoreinfo",
         with(commandTargets.scores, [](ScoreDataControl& s) { s.setHiscoreInfo(); })),
    WORD("startreplay", with(commandTargets.replay, [](ReplayControl& r) { r.startReplay(); })),
    WORD("clearrestart", with(commandTargets.replay, [](ReplayControl& r) { r.setRestart(0); })),
    WORD("endreplay", with(commandTargets.replay, [](ReplayControl& r) { r.endReplay(); })),
    WORD("commitreplay",
         with(commandTargets.replay, [](ReplayControl& r) { r.commitReplay(intArg(0)); })),
    WORD("commitreplayauto",
         with(commandTargets.replay, [](ReplayControl& r) { r.commitReplayAuto(); })),
    WORD("commithiscorereplay",
         with(commandTargets.replay, [](ReplayControl& r) { r.commitHiscoreReplay(); })),
    WORD("loadallreplay", with(commandTargets.replay, [](ReplayControl& r) { r.loadAllReplay(); })),
    WORD("selectreplay",
         with(commandTargets.replay, [](ReplayControl& r) { r.selectReplay(intArg(0)); })),
    WORD("clearreplay", with(commandTargets.replay, [](ReplayControl& r) { r.clearReplay(); })),
    WORD("removereplay",
         with(commandTargets.replay, [](ReplayControl& r) { r.removeReplay(intArg(0)); })),
    WORD("resetreplay", with(commandTargets.input, [](InputControl& i) { i.resetReplay(); })),
    WORD("disablereplay",
         with(commandTargets.replay, [](ReplayControl& r) { r.setSelectedSlot(-1); })),
    {"esctocancelon", nothing},
    {"esctocanceloff", nothing},
    WORD("forcenopractice",
         {
             if (systemInfo != nullptr && systemInfo->forceNoPractice_ != 0) {
                 // Works in one direction: with the setting on, practice mode is switched off;
                 // with it at 0 the mode stays whatever it was.
                 game().setVarById(game_var::practiceMode, 0.0);
             }
         }),
    WORD("practicemodeon", game().setVarById(game_var::practiceMode, 1.0)),
    WORD("practicemodeoff", game().setVarById(game_var::practiceMode, 0.0)),
    WORD("resetgencounter", resetFrames(kGenCounter, 1, false)),
    WORD("preloadimg",
         {
             if (currentDocument != nullptr) {
                 currentDocument->preloadResources();
             }
         }),
    WORD("playermoveenable", game().playerMoveEnabled_ = 1),
    WORD("playermovedisable", game().playerMoveEnabled_ = 0),
    {"playeractionenable", nothing},
    {"playeractiondisable", nothing},
    WORD("keyenable", with(commandTargets.input, [](InputControl& i) { i.setInputEnabled(1); })),
    WORD("keydisable", with(commandTargets.input, [](InputControl& i) { i.setInputEnabled(0); })),
    WORD("releasealllock", game().clearLocks()),
    WORD("pausesound", with(commandTargets.sound, [](SoundControl& s) { s.pauseAll(); })),
    WORD("restartsound", with(commandTargets.sound, [](SoundControl& s) { s.restartSound(); })),
    WORD("vanishsound", with(commandTargets.sound, [](SoundControl& s) { s.vanishSound(); })),
    {"nobgclear", nothing},
    WORD("effectmeshenable",
         {
             game().setVarById(game_var::effectMesh, 1.0);
             with(commandTargets.render, [](RenderControl& r) { r.setRenderTargetEnabled(1, 1); });
         }),
    WORD("effectmeshdisable",
         {
             game().setVarById(game_var::effectMesh, 0.0);
             with(commandTargets.render, [](RenderControl& r) { r.setRenderTargetEnabled(1, 0); });
         }),
    WORD("resetdroppedframe", resetFrames(kDroppedCounter, 1, false)),
    WORD("resetframe", resetFrames(kPlayCounters, std::size(kPlayCounters), true)),
    WORD("resetstageframe", resetFrames(kStageCounters, std::size(kStageCounters), false)),
    WORD("finishsupporter",
         {
             BulletObject* option =
                 bulletObjectManager != nullptr ? bulletObjectManager->optionObject_ : nullptr;
             if (option != nullptr && option->isVanished() == 0) {
                 // Reached for an option object that is present and not yet vanished; otherwise
                 // the gauge keeps its value too. The flag, the full frame count and the cleared
                 // flag belong together.
                 option->addFlags(static_cast<int>(object_flags::kRevenge));
                 game().setSpFrame(truncateToInt32(game().getVarById(game_var::maxSpFrame)));
                 game().clearSpFlag();
             }
         }),
    WORD("vanishallmesh",
         with(commandTargets.render, [](RenderControl& r) { r.removeVisibleMeshes(); })),
    WORD("setmyname", game().setTmpNameChar(static_cast<uint16_t>(intArg(1) & 0xFFFF), intArg(0))),
    WORD("createtmpname", game().createTmpName()),
    WORD("commitmyname", game().commitMyName()),
    WORD("resetbuzz", game().buzz_ = 0),
    WORD("resetecrystal",
         {
             counters().eCrystal_ = UInt128{};
             counters().stageECrystal_ = UInt128{};
             counters().updateECrystalDigits();
             counters().updateScoreBaseDigits();
         }),
    WORD("resetnmachine", counters().nmachine_ = 0),
    WORD("resetvellisrate",
         {
             game().rateCounterA_ = 1;
             game().rateCounterB_ = 0;
         }),
    WORD("setreconfig", game().reconfigState_ = 2),
    WORD("cleargameflag", game().clearGameFlags()),
    WORD("commitstagescore",
         with(commandTargets.scores, [](ScoreDataControl& s) { s.commitStageScore(); })),
    WORD("resetscorebase", counters().setScoreBase(1)),
    WORD("resetscorerate",
         {
             counters().scoreRate_ = UInt128(1);
             counters().updateRateDigits();
         }),
    WORD("resetmaxnmachinebullet", game().maxNmachineBullets_ = 0),
    WORD("clearscore",
         {
             game().scoreTotal_ = 0;
             counters().clearScore();
             with(commandTargets.scores, [](ScoreDataControl& s) { s.clearSidebar(); });
         }),
    WORD("clearstageflag", game().stageFlag_ = 0),
    WORD("clearbgm", with(commandTargets.sound, [](SoundControl& s) { s.clearBgm(); })),
    WORD("clearmpoint", game().setMPoint(0.0)),
    WORD("fillmpoint", game().setMPoint(1200.0)),
    WORD("initmpoint", game().setMPoint(600.0)),
    WORD("fullpower", game().power_ = 4),
    WORD("resetpower", game().power_ = 0),
    WORD("cutinmodeon", game().cutinMode_ = 1),
    WORD("cutinmodeoff", game().cutinMode_ = 0),
    WORD("setonlinereplay",
         with(commandTargets.scores,
              [](ScoreDataControl& s) { s.setOnlineReplay(intArg(0), intArg(1), intArg(2)); })),
    WORD("setonlinereplaystage",
         with(commandTargets.scores,
              [](ScoreDataControl& s) { s.setOnlineReplayStage(intArg(0)); })),
    WORD("saveonlinereplay",
         with(commandTargets.scores,
              [](ScoreDataControl& s) { s.requestOnlineReplay(intArg(0), intArg(1)); })),
    WORD("updatescore", with(commandTargets.scores,
                             [](ScoreDataControl& s) {
                                 // Update before write, so the file receives the new values.
                                 // Unlike "resetscore", this word commits no stage score and
                                 // clears nothing.
                                 s.updateScore();
                                 s.writeScoreFile();
                             })),
    {"resetscore", resetScore},
    WORD("updatescorename",
         with(commandTargets.scores, [](ScoreDataControl& s) { s.updateScoreName(); })),
    WORD("updategameflag",
         {
             if (gameStateServices.replayExists() && !gameStateServices.replayPlaysBack()) {
                 // The same replay conditions as in "resetscore", but practice mode is not asked
                 // about, so flags from a practice run are committed as well.
                 game().commitGameFlags();
             }
         }),
    WORD("enablemaxstageupdate", game().setMaxStageUpdate(1)),
    WORD("disablemaxstageupdate", game().setMaxStageUpdate(0)),
    {"enableskipbutton", nothing},
    {"disableskipbutton", nothing},
    WORD("readskipenable", if (systemInfo != nullptr) systemInfo->readSkipEnable_ = 1),
    WORD("readskipdisable", if (systemInfo != nullptr) systemInfo->readSkipEnable_ = 0),
    WORD("readprologueenable", if (systemInfo != nullptr) systemInfo->prologueSkipEnable_ = 1),
    WORD("readprologuedisable", if (systemInfo != nullptr) systemInfo->prologueSkipEnable_ = 0),
    WORD("fulldrawon", with(commandTargets.render, [](RenderControl& r) { r.setFullDraw(1); })),
    WORD("fulldrawoff", with(commandTargets.render, [](RenderControl& r) { r.setFullDraw(0); })),
    WORD("skipclearnodes",
         {
             if (xmlManagerManager != nullptr) {
                 xmlManagerManager->setSkipClearNodes(true);
             }
         }),
    {"cleartexture", nothing},
    WORD("clearmesh", with(commandTargets.render, [](RenderControl& r) { r.destroyAllMeshes(); })),
    {"onlyoneinstance", onlyOneInstance},
    WORD("disablepause", game().pauseEnabled_ = 0),
    WORD("enablepause", game().pauseEnabled_ = 1),
    WORD("switchpause",
         {
             if (game().paused_ == 0) {
                 // Asks for a pause and never ends one: while the game is paused the word does
                 // nothing, and "cancelpause" is the word that closes it.
                 game().pauseToggleRequested_ = 1;
             }
         }),
    {"cancelpause", cancelPause},
    WORD("fixreadtextblock", game().fixReadText()),
    WORD("clearkeystate", with(commandTargets.input, [](InputControl& i) { i.clearKeyState(); })),
    WORD("resetgameover", game().gameOver_ = 0),
    WORD("setwaitkeyon", (void)arg(0)),
    {"setwaitkeyoff", nothing},
    WORD("savekeyconfig", with(commandTargets.input, [](InputControl& i) { i.saveKeyConfig(); })),
    WORD("clearkeyconfig", with(commandTargets.input, [](InputControl& i) { i.clearKeyConfig(); })),
    WORD("playerswitchenable", game().playerSwitchEnabled_ = 1),
    WORD("playerswitchdisable", game().playerSwitchEnabled_ = 0),
    WORD("traceon", if (debugInfo != nullptr) debugInfo->setTrace(1)),
    WORD("traceoff", if (debugInfo != nullptr) debugInfo->setTrace(0)),
    WORD("incvolse", changeVolume(0, 1)),
    WORD("decvolse", changeVolume(0, -1)),
    WORD("incvolbgm", changeVolume(1, 1)),
    WORD("decvolbgm", changeVolume(1, -1)),
    WORD("updatemanual",
         {
             // A local object, built anew for each use of the word and destroyed as soon as the
             // reload has returned.
             FileUpdater_Archive updater;
             updater.reload("マニュアル", "マニュアル");
         }),
    WORD("clearselectable",
         {
             if (SelectableObjectManager* manager = selectManager()) {
                 manager->clear();
             }
         }),
    {"setselect", setSelect},
    WORD("setcancelselectcnt",
         {
             if (SelectableObjectManager* manager = selectManager()) {
                 manager->requestCancel();
             }
         }),
    {"setcursor", setCursor},
    {"dumprepeatcount", dumpRepeatCount},
};

#undef WORD

// The interned words; the first entry of a word wins, as in a scan of the
// table in order.
const std::unordered_map<NameId, Action>& systemWordMap() {
    // Built on the first `system` command and kept from then on. Initialising a local static
    // happens once, even if two threads arrive together, and waiting until then keeps the
    // interning out of program start-up.
    static const std::unordered_map<NameId, Action> map = [] {
        std::unordered_map<NameId, Action> m;
        m.reserve(std::size(kSystemWords));
        for (const SystemWord& w : kSystemWords) {
            // emplace leaves an existing key alone, which is what makes the first entry win;
            // assigning through operator[] would let the last one win.
            m.emplace(NameId::intern(w.word), w.act);
        }
        return m;
    }();
    return map;
}

}  // namespace

// Entry point of the command. The test of both stores must stay ahead of the lookup, since game()
// and counters() dereference them unchecked. As an example, "setmaxx" with `_arg0` at 383.7 finds
// its entry, intArg(0) cuts the value to 383, and that goes into maxX_.
int cmd_system(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    if (gameInfo == nullptr || gameInfo2 == nullptr) {
        return 0;
    }
    const auto& map = systemWordMap();
    // The node's word is already an interned id, the same kind of key the map was filled with, so
    // no text is compared here.
    const auto it = map.find(node.getWord());
    return it != map.end() ? it->second(runtime, node) : 0;
}

}  // namespace bml_commands

// Lists the vocabulary in table order, including the words without effect; a word entered twice
// would appear twice, since this reads the table and not the map. The views point at string
// literals, so they stay valid after the returned vector is gone.
std::vector<std::string_view> systemCommandWords() {
    std::vector<std::string_view> words;
    for (const auto& w : bml_commands::kSystemWords) {
        words.push_back(w.word);
    }
    return words;
}

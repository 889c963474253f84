// The manager classes as scripts see them: one method list per class, the
// class callbacks, and the class names with their getters.

#include "Src/script/script_managers.h"

#include <cstdint>

#include "Src/core/frame_counter.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/progress/db_manager.h"
#include "Src/progress/magic_manager.h"
#include "Src/progress/rpg_state.h"
#include "Src/render/d3d_object.h"
#include "Src/runtime/game_info.h"
#include "Src/script/script_binding.h"
#include "Src/script/script_class_support.h"
#include "Src/script/script_functions.h"
#include "Src/script/script_rpg_classes.h"
#include "shared/system_info.h"

using platform::script::Runtime;

namespace script {

namespace {

// Makes the engine's manager singletons usable from scripts by pairing script method names with
// small adapter functions. An adapter receives the native object the method was called on and
// works on it, or, for click groups and display modes, on another engine singleton.
// managerClassFilings hands out the class callbacks that bind the method lists.
// registerScriptClasses needs a live runtime, files the classes first and then defines the global
// names and getters. A getter looks up its singleton when it is called, so scripts follow one that
// is created or replaced later.
constexpr char kGameInfo[] = "GameInfo";
constexpr char kSystemInfo[] = "SystemInfo";
constexpr char kFrameCounter[] = "FrameCounter";
// The filed name differs from the name scripts write: registerScriptClasses defines this class as
// the global ClickManager. The names are constant arrays because they serve as template arguments,
// which a string literal cannot do.
constexpr char kClickableManager[] = "ClickableManager";
// Gets no global name and no getter in registerScriptClasses; it is filed so that
// BulletObjectManager can name it as its base.
constexpr char kIntBulletObjectManager[] = "IntBulletObjectManager";
constexpr char kBulletObjectManager[] = "BulletObjectManager";

}  // namespace

// An explicit specialisation has to stand ahead of any use that would instantiate classIdOf for
// the same type, so these come before the method lists. Each one uses the constant its class is
// filed under below; another constant would tie the C++ type to the wrong script class.
template <>
ClassId classIdOf<GameInfo>() {
    return cachedClassId<kGameInfo>();
}
template <>
ClassId classIdOf<SystemInfo>() {
    return cachedClassId<kSystemInfo>();
}
template <>
ClassId classIdOf<FrameCounter>() {
    return cachedClassId<kFrameCounter>();
}
template <>
ClassId classIdOf<ClickableManager>() {
    return cachedClassId<kClickableManager>();
}
template <>
ClassId classIdOf<BulletObjectManager>() {
    return cachedClassId<kBulletObjectManager>();
}

namespace {

// ---- GameInfo ----------------------------------------------------------------------------

void setMovableXMin(GameInfo& g, int32_t v) { g.minX_ = v; }
// The limits are stored one by one with no comparison between them, so keeping a minimum at or
// below its maximum is up to the script.
void setMovableXMax(GameInfo& g, int32_t v) { g.maxX_ = v; }
void setMovableYMin(GameInfo& g, int32_t v) { g.minY_ = v; }
void setMovableYMax(GameInfo& g, int32_t v) { g.maxY_ = v; }
// A global is addressed by the text of the script value. The number reaches GameInfo as a double,
// which represents whole numbers exactly up to 2 to the power 53.
void setGlobal(GameInfo& g, ScriptValue name, double v) { g.setGlobal(name.text(), v); }
void addGlobal(GameInfo& g, ScriptValue name, double d) { g.addGlobal(name.text(), d); }
double getGlobal(GameInfo& g, ScriptValue name) { return g.getGlobal(name.text()); }

// The array is a function-local static, built on the first call, and the returned span only points
// into it. A plain local array would leave the caller with a dangling span. The other method lists
// here follow the same pattern.
std::span<const Method> gameInfoMethods() {
    static const Method methods[] = {
        method<GameInfo>("setMovableXMin", setMovableXMin),
        method<GameInfo>("setMovableXMax", setMovableXMax),
        method<GameInfo>("setMovableYMin", setMovableYMin),
        method<GameInfo>("setMovableYMax", setMovableYMax),
        method<GameInfo>("setGlobal", setGlobal),
        method<GameInfo>("addGlobal", addGlobal),
        method<GameInfo>("getGlobal", getGlobal),
    };
    return methods;
}

// ---- SystemInfo ----------------------------------------------------------------------------
// Settings live in the object the method is called on; the mode lists are
// the Direct3D object's whatever object it is.

int32_t ifdefDebug(SystemInfo&) { return 0; }
// Like ifdefDebug, this gives a fixed answer whatever object it is called on, so a script that
// branches on the pair (0 and 1) takes the same path in each run.
int32_t ifMaster(SystemInfo&) { return 1; }

// The member pointer is a template argument, so each field gets an ordinary function of its own.
// It can then stand in the method table beside the handwritten adapters, with no field selector to
// pass at run time.
template <int32_t SystemInfo::*Field>
int32_t getSetting(SystemInfo& s) {
    return s.*Field;
}
// Stores the script's number as it comes, with no range check and no further effect. Settings that
// need more than a store, such as the vertical sync, the cursor lock and the full-screen size,
// have adapters of their own.
template <int32_t SystemInfo::*Field>
void setSetting(SystemInfo& s, int32_t v) {
    s.*Field = v;
}

// The vertical-sync type over the two flags: vertical-blank polling
// (vsyncMode_) and presentation without vertical sync (force60fps_).
int32_t getVsyncType(SystemInfo& s) {
    // vsyncMode_ has to be tested first, because type 1 raises both flags; testing force60fps_
    // first would report type 1 as 2.
    if (s.vsyncMode_ != 0) {
        return 1;
    }
    return s.force60fps_ != 0 ? 2 : 0;
}
void setVsyncType(SystemInfo& s, int32_t type) {
    // Types 0 and 1 go into both flags alike: 0 clears the two and 1 raises the two.
    if (type == 0 || type == 1) {
        s.vsyncMode_ = type;
        s.force60fps_ = type;
    } else {
        // Any other number lands here, not just 2. After setVsyncType(5), force60fps_ is 1 and
        // vsyncMode_ is 0, and getVsyncType answers 2.
        s.force60fps_ = 1;
        s.vsyncMode_ = 0;
    }
}

// The engine's settings confine the real cursor at once; another object
// only stores the mode.
void setMouseLockOn(SystemInfo& s, int32_t mode) {
    // The test compares addresses, so only a call on the engine's own singleton reaches
    // setCursorClip. An object a script constructed for itself just remembers the mode, which
    // getMouseLockOn then reads back.
    if (&s == systemInfo) {
        s.setCursorClip(mode);
    } else {
        s.cursorClipMode_ = mode;
    }
}

// Writing goes through the class's setter, while the matching getters in the method list read
// clientWidth_ and clientHeight_ directly.
void setFullScreenWidth(SystemInfo& s, int32_t w) { s.setClientWidth(w); }
void setFullScreenHeight(SystemInfo& s, int32_t h) { s.setClientHeight(h); }

// Record i of a usable mode list, through its candidate-size row; 0 for an
// index outside the list or a row outside the table.
int32_t modeSize(bool windowMode, int32_t i, bool height) {
    // Scripts can ask while there is no Direct3D object; the answer is then the same 0 as for an
    // index outside the list.
    if (d3dObject == nullptr) {
        return 0;
    }
    const auto& list = windowMode ? d3dObject->windowModes() : d3dObject->fullScreenModes();
    // Valid indexes run from 0 to the matching modeCount less one. The sign is tested before the
    // cast to size_t, which would turn a negative index into a huge one.
    if (i < 0 || static_cast<size_t>(i) >= list.size()) {
        return 0;
    }
    // The list and the table have to be chosen by the same flag. A record's sizeIndex counts rows
    // of its own table, so looking a window mode up in the full-screen table would give an
    // unrelated size.
    const FormatD3D& t = windowMode ? d3dObject->windowTable_ : d3dObject->fullScreenTable_;
    const std::vector<int32_t>& sizes = windowMode ? (height ? t.windowHeights_ : t.windowWidths_)
                                                   : (height ? t.fullScreenHeights_ : t.fullScreenWidths_);
    // With sizeIndex values 0 and 2 in the list and widths 640, 800 and 1024 in the table, i = 1
    // leads to row 2 and so to 1024. A row of -1 or 3 gives 0 instead of reading outside the
    // vector.
    const int32_t row = list[static_cast<size_t>(i)].sizeIndex;
    return row >= 0 && static_cast<size_t>(row) < sizes.size() ? sizes[static_cast<size_t>(row)] : 0;
}
// Counts the same list that modeSize indexes, so a script can loop from 0 up to this number.
// Without a Direct3D object the count is 0 and such a loop does not run.
int32_t modeCount(bool windowMode) {
    if (d3dObject == nullptr) {
        return 0;
    }
    return static_cast<int32_t>((windowMode ? d3dObject->windowModes() : d3dObject->fullScreenModes()).size());
}
int32_t getReadyFullScreenNum(SystemInfo&) { return modeCount(false); }
int32_t getReadyFullScreenWidth(SystemInfo&, int32_t i) { return modeSize(false, i, false); }
int32_t getReadyFullScreenHeight(SystemInfo&, int32_t i) { return modeSize(false, i, true); }
int32_t getReadyWindowedNum(SystemInfo&) { return modeCount(true); }
int32_t getReadyWindowedWidth(SystemInfo&, int32_t i) { return modeSize(true, i, false); }
int32_t getReadyWindowedHeight(SystemInfo&, int32_t i) { return modeSize(true, i, true); }

// The settings by the word of gameconfig.dat they are saved in (counted
// from 0): quality 13, no-black-frame 10, click select 19, cursor lock 20,
// mouse turn 26, window size 17 and 18, full-screen size 15 and 16,
// battle-icon click 21, right click 22, wheel click 23, shader effect 25.
std::span<const Method> systemInfoMethods() {
    using S = SystemInfo;
    // The strings are what scripts call, and some differ from the field behind them:
    // setFullScreenWidth ends in clientWidth_, setMouseTurnOn in reservedSetting27_. Fields whose
    // names end in Off take and return the script's number unchanged, with no inversion on the
    // way. A getter and its setter have to name the same field, or a script reads back something
    // other than what it stored.
    static const Method methods[] = {
        method<S>("ifdefDebug", ifdefDebug),
        method<S>("ifMaster", ifMaster),
        method<S>("getBgQuality", getSetting<&S::quality_>),
        method<S>("setBgQuality", setSetting<&S::quality_>),
        method<S>("getWideScreenOn", getSetting<&S::wideScreen_>),
        method<S>("setWideScreenOn", setSetting<&S::wideScreen_>),
        method<S>("getWindowedOn", getSetting<&S::windowed_>),
        method<S>("setWindowedOn", setSetting<&S::windowed_>),
        method<S>("getVsyncType", getVsyncType),
        method<S>("setVsyncType", setVsyncType),
        method<S>("setClickSelect", setSetting<&S::clickMode_>),
        method<S>("getClickSelect", getSetting<&S::clickMode_>),
        method<S>("setMouseLockOn", setMouseLockOn),
        method<S>("getMouseLockOn", getSetting<&S::cursorClipMode_>),
        method<S>("setMouseTurnOn", setSetting<&S::reservedSetting27_>),
        method<S>("getMouseTurnOn", getSetting<&S::reservedSetting27_>),
        method<S>("getWindowWidth", getSetting<&S::windowWidth_>),
        method<S>("getWindowHeight", getSetting<&S::windowHeight_>),
        method<S>("setWindowWidth", setSetting<&S::windowWidth_>),
        method<S>("setWindowHeight", setSetting<&S::windowHeight_>),
        method<S>("getFullScreenWidth", getSetting<&S::clientWidth_>),
        method<S>("getFullScreenHeight", getSetting<&S::clientHeight_>),
        method<S>("setFullScreenWidth", setFullScreenWidth),
        method<S>("setFullScreenHeight", setFullScreenHeight),
        method<S>("getReadyFullScreenNum", getReadyFullScreenNum),
        method<S>("getReadyFullScreenWidth", getReadyFullScreenWidth),
        method<S>("getReadyFullScreenHeight", getReadyFullScreenHeight),
        method<S>("getReadyWindowedNum", getReadyWindowedNum),
        method<S>("getReadyWindowedWidth", getReadyWindowedWidth),
        method<S>("getReadyWindowedHeight", getReadyWindowedHeight),
        method<S>("getScreenChangeEnable", getSetting<&S::screenChange_>),
        method<S>("setScreenChangeEnable", setSetting<&S::screenChange_>),
        method<S>("setBattleIconClickEnabled", setSetting<&S::reservedSetting22_>),
        method<S>("getBattleIconClickEnabled", getSetting<&S::reservedSetting22_>),
        method<S>("setRightClickAction", setSetting<&S::rightCancelOff_>),
        method<S>("getRightClickAction", getSetting<&S::rightCancelOff_>),
        method<S>("setWheelClickAction", setSetting<&S::middleCancelOff_>),
        method<S>("getWheelClickAction", getSetting<&S::middleCancelOff_>),
        method<S>("setShaderEffect", setSetting<&S::blurPassesOff_>),
        method<S>("getShaderEffect", getSetting<&S::blurPassesOff_>),
    };
    return methods;
}

// ---- FrameCounter ----------------------------------------------------------------------------

template <uint32_t FrameCounter::*Field>
int32_t getCounter(FrameCounter& f) {
    // The counters are unsigned and the script gets a signed number. Up to 2147483647 the value is
    // unchanged; from 2147483648 on it reads as negative.
    return static_cast<int32_t>(f.*Field);
}

std::span<const Method> frameCounterMethods() {
    // The script names do not mirror the fields: getGameBattleFrame reads freeFrames and
    // getGameTotalNoCutinFrame reads activeFrames. Match them through this table and not by name.
    static const Method methods[] = {
        method<FrameCounter>("getGameTotalFrame", getCounter<&FrameCounter::playFrames>),
        method<FrameCounter>("getGameTotalNoCutinFrame", getCounter<&FrameCounter::activeFrames>),
        method<FrameCounter>("getGameBattleFrame", getCounter<&FrameCounter::freeFrames>),
        method<FrameCounter>("getFrameNum", getCounter<&FrameCounter::frameNumber>),
    };
    return methods;
}

// ---- ClickManager ----------------------------------------------------------------------------
// The click-group methods act on the object manager whatever click manager
// they are called on; without one they do nothing and answer 0.

using C = ClickableManager;

// The adapters from here to setCursorPos, and isDrag at the end, forward to the object they are
// called on, so two click managers keep separate answers. The click-group adapters between them
// share one state.
void setState(C& c, int32_t n) { c.setState(n); }
int32_t getState(C& c) { return c.getState(); }
int32_t getLastClickX(C& c) { return c.getLastClickX(); }
int32_t getLastClickY(C& c) { return c.getLastClickY(); }
void setLastClickGroupID(C& c, int32_t group, int32_t id) { c.setLastClickGroupID(group, id); }
int32_t getLastClickGroupID(C& c, int32_t group) { return c.getLastClickGroupID(group); }
void setTargetClickGroupID(C& c, int32_t group, int32_t id) { c.setTargetClickGroupID(group, id); }
int32_t getTargetClickGroupID(C& c, int32_t group) { return c.getTargetClickGroupID(group); }
void resetLastClick(C& c) { c.resetLastClick(); }
int32_t getCurrX(C& c) { return c.getCurrX(); }
int32_t getCurrY(C& c) { return c.getCurrY(); }
void kickCancel(C& c) { c.kickCancel(); }
void setCursorPos(C& c, float x, float y) { c.setCursorPos(x, y); }
// The unnamed first parameter keeps the shape of a ClickManager method although the object is not
// used. If the object manager does not exist yet, the flag is dropped and not kept for later, so a
// script has to set it again.
void setClickGroupDisabledAll(C&, int32_t flag) {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->setClickGroupDisabledAll(flag);
    }
}
void setClickGroupDisabled(C&, int32_t group, int32_t flag) {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->setClickGroupDisabled(group, flag);
    }
}
int32_t getClickGroupDisabled(C&, int32_t group) {
    // A 0 can mean that the group is not disabled or that there is no object manager. A script
    // that needs the difference can test whether GetBulletObjectManager answers nil.
    return bulletObjectManager != nullptr ? bulletObjectManager->isClickGroupDisabled(group) : 0;
}
void resetClickGroupDisabled(C&) {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->resetClickGroupDisabled();
    }
}
void setClickGroupDisabledForced(C&, int32_t group, int32_t flag) {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->setClickGroupDisabledForced(group, flag);
    }
}
void resetClickGroupDecided(C&, int32_t group) {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->resetClickGroupDecided(group);
    }
}
// The spelling with one r is part of the script interface, because the method list binds the same
// string. Changing that string would break the scripts that call it; the C++ method behind it is
// spelled differently.
int32_t getCurentSelectedGroup(C&) {
    return bulletObjectManager != nullptr ? bulletObjectManager->getCurrentSelectedGroup() : 0;
}
int32_t getCurentSelectedID(C&) {
    return bulletObjectManager != nullptr ? bulletObjectManager->getCurrentSelectedId() : 0;
}
int32_t isDrag(C& c) { return c.isDrag(); }

std::span<const Method> clickManagerMethods() {
    static const Method methods[] = {
        method<C>("setState", setState),
        method<C>("getState", getState),
        method<C>("getLastClickX", getLastClickX),
        method<C>("getLastClickY", getLastClickY),
        method<C>("setLastClickGroupID", setLastClickGroupID),
        method<C>("getLastClickGroupID", getLastClickGroupID),
        method<C>("setTargetClickGroupID", setTargetClickGroupID),
        method<C>("getTargetClickGroupID", getTargetClickGroupID),
        method<C>("resetLastClick", resetLastClick),
        method<C>("getCurrX", getCurrX),
        method<C>("getCurrY", getCurrY),
        method<C>("kickCancel", kickCancel),
        method<C>("setCursorPos", setCursorPos),
        method<C>("setClickGroupDisabledAll", setClickGroupDisabledAll),
        method<C>("setClickGroupDisabled", setClickGroupDisabled),
        method<C>("getClickGroupDisabled", getClickGroupDisabled),
        method<C>("resetClickGroupDisabled", resetClickGroupDisabled),
        method<C>("setClickGroupDisabledForced", setClickGroupDisabledForced),
        method<C>("resetClickGroupDecided", resetClickGroupDecided),
        method<C>("getCurentSelectedGroup", getCurentSelectedGroup),
        method<C>("getCurentSelectedID", getCurentSelectedID),
        method<C>("isDrag", isDrag),
    };
    return methods;
}

// ---- BulletObjectManager ---------------------------------------------------------------------

using B = BulletObjectManager;

int32_t isEnemyExists(B& b) { return b.isEnemyExists(); }
int32_t numBullet(B& b) { return b.numBullet(); }
int32_t numEnemy(B& b) { return b.numEnemy(); }
// Scripts know this adapter as setAllAddPos_BulletEnemy, the name of the C++ member it forwards
// to.
void setAllAddPos(B& b, float x, float y) { b.setAllAddPos_BulletEnemy(x, y); }

std::span<const Method> bulletObjectManagerMethods() {
    static const Method methods[] = {
        method<B>("isEnemyExists", isEnemyExists),
        method<B>("numBullet", numBullet),
        method<B>("numEnemy", numEnemy),
        method<B>("setAllAddPos_BulletEnemy", setAllAddPos),
    };
    return methods;
}

// ---- Getters -----------------------------------------------------------------------------------

template <typename T, T** Singleton, const char* Name>
ScriptResult getter() {
    // Singleton is the address of the global pointer, so the pointer is read anew on each call.
    // Capturing its value at registration would keep answering the object of that moment, or nil
    // if there was none. The class id is chosen by Name, so the getter and the class definition
    // must use the same constant.
    return ScriptResult::plain(*Singleton, cachedClassId<Name>());
}

}  // namespace

std::span<const ClassFiling> managerClassFilings() {
    // Within a row the same constant has to appear as the filed name and in both callbacks, or the
    // methods would be bound to another class. IntBulletObjectManager adds no methods and so has a
    // null bind callback. The third argument in the BulletObjectManager row names it as the base.
    static const ClassFiling filings[] = {
        {kGameInfo, preBind<GameInfo, kGameInfo>, bind<kGameInfo, gameInfoMethods>},
        {kSystemInfo, preBind<SystemInfo, kSystemInfo>, bind<kSystemInfo, systemInfoMethods>},
        {kFrameCounter, preBind<FrameCounter, kFrameCounter>, bind<kFrameCounter, frameCounterMethods>},
        {kClickableManager, preBind<ClickableManager, kClickableManager>,
         bind<kClickableManager, clickManagerMethods>},
        {kIntBulletObjectManager, preBind<IntBulletObjectManager, kIntBulletObjectManager>, nullptr},
        {kBulletObjectManager, preBind<BulletObjectManager, kBulletObjectManager, kIntBulletObjectManager>,
         bind<kBulletObjectManager, bulletObjectManagerMethods>},
    };
    return filings;
}

void registerScriptClasses() {
    Runtime* runtime = Runtime::live();
    // With no live runtime there is nowhere to define the names. The call is not remembered, so it
    // has to be repeated once a runtime exists.
    if (runtime == nullptr) {
        return;
    }
    // This has to come before the loop, because scriptClass answers kNoClass for a name that has
    // not been filed.
    fileScriptClasses();
    using Getter = ScriptResult();
    // The field global is the name scripts write and filed is the registry's name. getterName and
    // getter are set or null together; the three rows with nulls define a class that has no
    // singleton to fetch.
    struct Entry {
        const char* global;
        const char* filed;
        const char* getterName;
        Getter* getter;
    };
    const Entry entries[] = {
        {"DBManager", kDBManagerClass, "GetDBManager", getter<DBManager, &dbManager, kDBManagerClass>},
        {"GameInfo", kGameInfo, "GetGameInfo", getter<GameInfo, &gameInfo, kGameInfo>},
        {"RPGGameInfo", kRPGGameInfoClass, "GetRPGGameInfo", getter<RPGGameInfo, &rpgGameInfo, kRPGGameInfoClass>},
        {"SystemInfo", kSystemInfo, "GetSystemInfo", getter<SystemInfo, &systemInfo, kSystemInfo>},
        {"FrameCounter", kFrameCounter, "GetFrameCounter", getter<FrameCounter, &frameCounter, kFrameCounter>},
        {"ClickManager", kClickableManager, "GetClickManager",
         getter<ClickableManager, &clickableManager, kClickableManager>},
        {"BulletObjectManager", kBulletObjectManager, "GetBulletObjectManager",
         getter<BulletObjectManager, &bulletObjectManager, kBulletObjectManager>},
        {"CharacterInfoManager", kRPGCharacterInfoManagerClass, "GetCharacterInfoManager",
         getter<RPGCharacterInfoManager, &rpgCharacterInfoManager, kRPGCharacterInfoManagerClass>},
        {"CharacterInfo", kRPGCharacterInfoClass, nullptr, nullptr},
        {"PartyCommonInfo", kRPGPartyCommonInfoClass, nullptr, nullptr},
        {"MagicManager", kMagicManagerClass, "GetMagicManager", getter<MagicManager, &magicManager, kMagicManagerClass>},
        {"RPGSaveDataInfo", kRPGSaveDataInfoClass, nullptr, nullptr},
    };
    for (const Entry& e : entries) {
        // scriptClass makes a class on its first use, so the pre-bind and bind callbacks of
        // classes not touched before run inside this loop.
        runtime->defineClassName(e.global, scriptClass(e.filed));
        if (e.getter != nullptr) {
            // The cast to void* drops the function's type, so the invoker has to be the one made
            // for exactly this signature. A getter that took a parameter would need a different
            // FunctionInvoker.
            runtime->defineFunction(e.getterName, FunctionInvoker<Getter>::value, reinterpret_cast<void*>(e.getter));
        }
    }
}

}  // namespace script

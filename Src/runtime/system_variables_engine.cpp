// System variables over the engine: the frame clock, input, sound and menus,
// the settings, the online and replay state, the generator and constants.

#include "Src/core/frame_counter.h"
#include "Src/core/game_random.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/runtime/system_variables_internal.h"
#include "shared/system_info.h"

namespace sysvar {
namespace {

// The key-assignment table is read from entry 35 on.
constexpr int64_t kKeyAssignBase = 35;

// π rounded to single precision, as documents have always seen it.
constexpr double kSinglePrecisionPi = 3.1415927410125732;

// The pointer is tested on each read, not at installation, so the variables may be installed
// before the clock exists: they read 0 until then and need no reinstalling. The callback runs only
// on a live object, so it needs no null check of its own.
template <typename Value>
double ofClock(Value value) {
    return frameCounter != nullptr ? static_cast<double>(value(*frameCounter)) : 0.0;
}

// The cast to double also turns the bool callbacks below into exactly 1.0 or 0.0.
template <typename Value>
double ofSettings(Value value) {
    return systemInfo != nullptr ? static_cast<double>(value(*systemInfo)) : 0.0;
}

// View is deduced from the pointer, so a callback gets a mutable reference wherever the source
// pointer is mutable. The readers of _cancelselectcnt and _isd3dsupported depend on that; making
// those source pointers const would stop them compiling.
template <typename View, typename Value>
double ofView(View* view, Value value) {
    return view != nullptr ? static_cast<double>(value(*view)) : 0.0;
}

// The callers below pass 0, 1 and 2 for _volse, _volbgm and _volvoice, so these numbers must stay
// in step with the categories getCategoryLevel knows.
double volume(int32_t category) {
    return ofView(systemVariableSources.sound,
                  [category](const SoundView& v) { return v.getCategoryLevel(category); });
}

// No game state counts as not paused, so the table offsets can still be read before a game exists.
bool pauseMenuOn() {
    return gameInfo != nullptr && gameInfo->paused_ != 0;
}

}  // namespace

// Nothing is read here; each lambda goes to the global pointers when a document asks for its
// value. The outer lambdas capture nothing, since a reader is a plain function. Arguments
// therefore come through arg(), and only the inner callbacks, which are template parameters, may
// capture them.
void installEngineVariables() {
    // Frame clock.
    install("_fps", [] { return ofClock([](const FrameCounter& c) { return c.fps; }); });
    install("_framenum",
            [] { return ofClock([](const FrameCounter& c) { return c.frameNumber; }); });
    install("_buzz_frame",
            [] { return ofClock([](const FrameCounter& c) { return c.buzzFrame; }); });
    install("_ttc_frame", [] { return ofClock([](const FrameCounter& c) { return c.ttcFrame; }); });
    install("_stageplayframe",
            [] { return ofClock([](const FrameCounter& c) { return c.stagePlayFrame; }); });
    // Reading this variable changes it: the post-increment returns the old value and then advances
    // the counter. With the counter at 7, two reads give 7 and 8, even within one frame. Without a
    // clock it stays at 0 and nothing advances.
    install("_gen_counter", [] {
        return frameCounter != nullptr ? static_cast<double>(frameCounter->genCounter++) : 0.0;
    });
    install("_replay_fps",
            [] { return ofClock([](const FrameCounter& c) { return c.getRecordedFps(); }); });

    // Input, sound and menus.
    install("_mouse_x", [] {
        return ofView(systemVariableSources.input,
                      [](const InputView& v) { return v.getMouseBits(100); });
    });
    install("_mouse_y", [] {
        return ofView(systemVariableSources.input,
                      [](const InputView& v) { return v.getMouseBits(101); });
    });
    install("_keyassign", [] {
        // The argument comes from a document: outside the table reads 0.
        const int64_t index = arg(0) + kKeyAssignBase;
        // The 64-bit base makes the sum 64-bit, so an argument of 2147483647 gives 2147483682 and
        // fails the upper bound instead of wrapping to a negative number. The bounds apply to the
        // shifted index: argument 0 means entry 35, -35 reaches entry 0, and -36 reads 0. The
        // narrowing cast comes after the test.
        return ofView(systemVariableSources.input, [index](const InputView& v) {
            return index >= 0 && index < v.keyAssignCount()
                       ? v.getKeyAssign(static_cast<int32_t>(index))
                       : 0;
        });
    });
    install("_volse", [] { return volume(0); });
    install("_volbgm", [] { return volume(1); });
    install("_volvoice", [] { return volume(2); });
    install("_cursor_x", [] {
        return ofView(systemVariableSources.selectables,
                      [](const SelectableView& v) { return v.cursorX(); });
    });
    install("_cursor_y", [] {
        return ofView(systemVariableSources.selectables,
                      [](const SelectableView& v) { return v.cursorY(); });
    });
    // The pause state is looked up again on each read, so the offset can change as soon as paused_
    // does.
    install("_table_dx", [] {
        return ofView(systemVariableSources.selectables,
                      [](const SelectableView& v) { return v.tableDx(pauseMenuOn()); });
    });
    install("_table_dy", [] {
        return ofView(systemVariableSources.selectables,
                      [](const SelectableView& v) { return v.tableDy(pauseMenuOn()); });
    });
    // The view is taken as mutable here, unlike in the cursor readers, so do not assume that two
    // reads in a row give the same value.
    install("_cancelselectcnt", [] {
        return ofView(systemVariableSources.selectables,
                      [](SelectableView& v) { return v.takeCancel(); });
    });

    // Settings and device.
    install("_replay_enable",
            [] { return ofSettings([](const SystemInfo& s) { return s.replayEnable_ != 0; }); });
    // Reads 1 when windowed_ is set. Missing settings read 0, the same as a cleared flag.
    install("_screen_mode",
            [] { return ofSettings([](const SystemInfo& s) { return s.windowed_ != 0; }); });
    install("_widescreen",
            [] { return ofSettings([](const SystemInfo& s) { return s.wideScreen_ != 0; }); });
    install("_readskipenable",
            [] { return ofSettings([](const SystemInfo& s) { return s.readSkipEnable_ != 0; }); });
    install("_prologueskipenable", [] {
        return ofSettings([](const SystemInfo& s) { return s.prologueSkipEnable_ != 0; });
    });
    install("_majorversion",
            [] { return ofSettings([](const SystemInfo& s) { return s.majorVersion_; }); });
    install("_minorversion",
            [] { return ofSettings([](const SystemInfo& s) { return s.minorVersion_; }); });
    install("_bgquality",
            [] { return ofSettings([](const SystemInfo& s) { return s.quality_; }); });
    // A negative argument is reinterpreted as unsigned, so -1 is looked up as 4294967295. This
    // keeps codes with the top bit set within reach of documents.
    install("_isd3dsupported", [] {
        const auto code = static_cast<uint32_t>(arg(0));
        return ofView(systemVariableSources.deviceCaps,
                      [code](DeviceCapsView& v) { return v.isSupported(code); });
    });

    // Online and replay state.
    install("_isonline", [] {
        return ofView(systemVariableSources.network,
                      [](const NetworkView& v) { return v.isOnline(); });
    });
    install("_pendingonline", [] {
        return ofView(systemVariableSources.network,
                      [](const NetworkView& v) { return v.isPending(); });
    });
    install("_networkerror", [] {
        return ofView(systemVariableSources.network,
                      [](const NetworkView& v) { return v.isNetworkError(); });
    });
    install("_replay_mode", [] {
        return ofView(systemVariableSources.replays,
                      [](const ReplayRecordView& v) { return v.mode(); });
    });
    install("_replayspeed", [] {
        return ofView(systemVariableSources.replays,
                      [](const ReplayRecordView& v) { return v.speed(); });
    });
    install("_ending_disable", [] {
        return ofView(systemVariableSources.replays,
                      [](const ReplayRecordView& v) { return v.endingDisabled(); });
    });
    install("_isrestarted", [] {
        return ofView(systemVariableSources.replays,
                      [](const ReplayRecordView& v) { return v.restarted(); });
    });
    // A stage flag word that cannot be fetched reads 0, the same as a word with no bits set. The
    // signed cast makes a word with its top bit set read as a negative number: 0x80000000 gives
    // -2147483648.
    install("_replay_stage_flag", [] {
        return ofView(systemVariableSources.replays, [](const ReplayRecordView& v) {
            uint32_t word = 0;
            return v.stageFlagWord(word) ? static_cast<int32_t>(word) : 0;
        });
    });
    install("_myreplay_eachstage", [] {
        const int32_t stage = arg(0);
        return ofView(systemVariableSources.replays, [stage](const ReplayRecordView& v) {
            uint32_t word = 0;
            if (!v.stageFlagWord(word)) {
                // The zero must be unsigned: both returns have to deduce the same type, or the
                // lambda does not compile.
                return 0u;
            }
            // Two bits per stage, stage 1 lowest; the shift wraps at 32 as the
            // processor's shift does, so any stage number is a defined read.
            const uint32_t shift = (2u * static_cast<uint32_t>(stage) - 2u) & 31u;
            // With word 0x1B, stage 1 shifts by 0 and gives 3, stage 2 shifts by 2 and gives 2,
            // and stage 3 shifts by 4 and gives 1. Stage 17 wraps to shift 0 and reads as stage 1;
            // stage 0 wraps to shift 30, the pair of stage 16.
            return (word >> shift) & 3u;
        });
    });

    // Generator and constants.
    install("_rand", [] { return gameRandom.next() * (1.0 / 32768.0); });
    // This is about 8.7e-8 larger than π in double precision, so putting in a double constant
    // would slightly change what documents compute from it.
    install("_pi", [] { return kSinglePrecisionPi; });
    // These names stay defined but have no source behind them. One captureless reader serves the
    // whole list, since it does not need to know its name.
    for (const char* name : {"_qtime_rate_256", "_online_hiscore_subscore", "_online_hiscore",
                             "_stage_nmachine", "_ifdefdebug"}) {
        install(name, [] { return 0.0; });
    }
}

}  // namespace sysvar

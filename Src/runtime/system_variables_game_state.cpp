// System variables over the game state: game variables read by name, their
// digit forms, and the counters and tables of GameInfo and GameInfo2.
// Without a game state (early in start-up) every one reads 0.

#include <array>
#include <string_view>
#include <utility>

#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_var_names.h"
#include "Src/runtime/system_variables_internal.h"
#include "shared/system_info.h"

namespace sysvar {
namespace {

// System variables that read the game variable of their name without the
// leading "_", unchanged.
// clang-format off
constexpr std::array kPlainGameVariables = {
    "_tbchain", "_spflag", "_stagenum", "_retrynum", "_qtime_frame", "_misscount",
    "_continuenum", "_life", "_maxlife", "_bomb", "_maxbomb", "_tension", "_difficulty",
    "_nextstage", "_stageflag", "_stagemisscount", "_waitkeynum", "_weapontype",
    "_maxcontinuenum", "_targetecrystal", "_ring", "_magic_rate", "_magicinterval", "_pspirit",
    "_pprate", "_restartstage", "_secret", "_avgprate", "_spcallframe", "_last_enemy_cx",
    "_last_enemy_cy", "_total_retrynum", "_practice_mode", "_playermovex", "_playermovey",
    "_automagic_spirit", "_vellismagic_spirit", "_vellistype",
};
// clang-format on

// The game variable each of them reads, interned once: a reader is a plain
// function, so the handle lives in a slot per system variable.
std::array<NameId, kPlainGameVariables.size()> plainHandles;

// A plain function cannot carry its slot number, so the number is a template argument and each
// table entry gets a function of its own. Entry 0, "_tbchain", is read through plainHandles[0].
template <size_t I>
double readPlain() {
    return gameInfo != nullptr ? gameInfo->getVarById(plainHandles[I]) : 0.0;
}

// The fold over the comma operator runs through the table in order and, for each entry, fills the
// handle before installing the reader that uses it. substr(1) drops the first character whatever
// it is, turning "_life" into "life", so each name in the table must begin with "_". Adding a
// variable takes only a new table entry, because the slots and the index sequence follow the
// table's size.
template <size_t... I>
void installPlain(std::index_sequence<I...>) {
    ((plainHandles[I] = NameId::intern(std::string_view(kPlainGameVariables[I]).substr(1)),
      install(kPlainGameVariables[I], &readPlain<I>)),
     ...);
}

// These handles are interned when the namespace's objects are initialised, unlike plainHandles,
// which is filled at installation. They serve variables whose value is converted or reached under
// another name. "tension", "ring" and "targetecrystal" also appear in the plain table, which gives
// their unconverted value.
const NameId kTtcItemFrame = NameId::intern("ttcitemframe");
const NameId kTension = NameId::intern("tension");
const NameId kRing = NameId::intern("ring");
const NameId kGroupNum = NameId::intern("groupnum");
const NameId kTargetECrystal = NameId::intern("targetecrystal");
const NameId kQBonusScore = NameId::intern("qbonus_score");

// The callback gets GameInfo as mutable and runs only when one exists. Its result may be a bool, a
// signed or unsigned integer or a double. An unsigned result stays non-negative in the cast, which
// is what keeps the asUnsigned readers below from turning negative.
template <typename Value>
double ofState(Value value) {
    return gameInfo != nullptr ? static_cast<double>(value(*gameInfo)) : 0.0;
}

// GameInfo2 is tested on its own, apart from GameInfo. If just one of the two exists, its
// variables work while those of the other read 0.
template <typename Value>
double ofBig(Value value) {
    return gameInfo2 != nullptr ? static_cast<double>(value(*gameInfo2)) : 0.0;
}

// Game variables are held as doubles, while countDigits and digit are given integers here. Any
// fraction is dropped before the digits are taken, so the digit forms describe the whole part.
int32_t varInt(GameInfo& g, NameId name) {
    return truncToInt32(g.getVarById(name));
}

// Digit-array index of the big counters' "_numfignum" forms: 0 below 1,
// 31 above 30.
int bigDigitIndex(int32_t a0) {
    // Whatever number a document passes, the result lies between 0 and 31: -5 gives 0, 12 stays 12
    // and 1000 gives 31.
    return a0 < 1 ? 0 : (a0 > 30 ? 31 : a0);
}

// The index is taken from the current call's first argument, so this helper must be called from
// inside a reader. It is clamped before use, so GameInfo2::digit gets no raw document value from
// here.
double bigDigit(GameInfo2::Digits which) {
    const int index = bigDigitIndex(arg(0));
    return ofBig([which, index](const GameInfo2& g) { return g.digit(which, index); });
}

double bigFigure(GameInfo2::Digits which) {
    return ofBig([which](const GameInfo2& g) { return g.digitCountOf(which); });
}

}  // namespace

// GameInfo and GameInfo2 need not exist yet when this runs; their pointers are looked up when a
// value is read.
void installGameStateVariables() {
    installPlain(std::make_index_sequence<kPlainGameVariables.size()>());
    install("_player_type",
            [] { return ofState([](GameInfo& g) { return g.getVarById(game_var::playerType); }); });
    // Dropping the "_" would give "ttc_item_frame", but the game variable is "ttcitemframe", so
    // this one cannot go into the plain table.
    install("_ttc_item_frame",
            [] { return ofState([](GameInfo& g) { return g.getVarById(kTtcItemFrame); }); });
    // A stored value of 0 or less is replaced by 360, so documents get a positive maximum whenever
    // a game state exists: 500 reads 500, and 0 or -1 reads 360. Without a game state the result
    // is 0, not 360, so a document that divides by it must allow for that.
    install("_maxspframe", [] {
        return ofState([](GameInfo& g) {
            const double v = g.getVarById(game_var::maxSpFrame);
            return v > 0.0 ? v : 360.0;
        });
    });

    // Digit forms of game variables.
    install("_tension_figure",
            [] { return ofState([](GameInfo& g) { return countDigits(varInt(g, kTension)); }); });
    install("_ring_figure",
            [] { return ofState([](GameInfo& g) { return countDigits(varInt(g, kRing)); }); });
    install("_var_groupnum",
            [] { return ofState([](GameInfo& g) { return countDigits(varInt(g, kGroupNum)); }); });
    // The argument is fetched in the outer lambda and captured by the inner one. It is passed to
    // digit unclamped, unlike in the bigDigit readers further down.
    install("_ring_numfignum", [] {
        const int32_t n = arg(0);
        return ofState([n](GameInfo& g) { return digit(varInt(g, kRing), n); });
    });
    install("_targetecrystal_numfignum", [] {
        const int32_t n = arg(0);
        return ofState([n](GameInfo& g) { return digit(varInt(g, kTargetECrystal), n); });
    });
    // Gives the place value of the leading digit, not the digit itself. A score of 4520 has four
    // digits, so the loop multiplies for d = 4, 3 and 2 and returns 1000. A one-digit score skips
    // the loop and gives 1. A 32-bit value has at most ten digits, so the largest result is
    // 1000000000, which still fits in int32_t.
    install("_qbonus_score_hidigit", [] {
        return ofState([](GameInfo& g) {
            int32_t value = 1;
            for (int32_t d = countDigits(varInt(g, kQBonusScore)); d > 1; --d) {
                value *= 10;
            }
            return value;
        });
    });

    // 32-bit score side.
    install("_score", [] { return ofState([](GameInfo& g) { return asUnsigned(g.getScore()); }); });
    // The 32-bit scores are shown as unsigned, so a score above 2147483647 does not appear
    // negative to documents.
    install("_var_diffscore",
            [] { return ofState([](GameInfo& g) { return asUnsigned(g.getDiffScore()); }); });
    install("_var_diffscore_figure",
            [] { return ofState([](GameInfo& g) { return asUnsigned(g.getDiffScoreFigure()); }); });
    install("_hiscore2",
            [] { return ofState([](GameInfo& g) { return asUnsigned(g.getHiScore2()); }); });
    install("_hiscore2_figure",
            [] { return ofState([](GameInfo& g) { return asUnsigned(g.getHiScore2Figure()); }); });
    // The cast to unsigned keeps the digits in line with what _hiscore2 shows. A stored -294967296
    // stands for 4000000000, and its digits must come from that number rather than from the
    // negative one.
    install("_hiscore2_numfignum", [] {
        const int32_t n = arg(0);
        return ofState(
            [n](GameInfo& g) { return digit(static_cast<uint32_t>(g.getHiScore2()), n); });
    });

    // Counters.
    install("_power", [] { return ofState([](GameInfo& g) { return g.power_; }); });
    // Read as unsigned, unlike _rank and _prate next to it, which keep their sign.
    install("_buzz", [] { return ofState([](GameInfo& g) { return asUnsigned(g.buzz_); }); });
    install("_rank", [] { return ofState([](GameInfo& g) { return g.rank_; }); });
    install("_prate", [] { return ofState([](GameInfo& g) { return g.prate_; }); });
    install("_reconfig_count",
            [] { return ofState([](GameInfo& g) { return g.reconfigState_; }); });
    install("_maxcrystal", [] { return ofState([](GameInfo& g) { return g.maxCrystal_; }); });
    install("_slowmode", [] { return ofState([](GameInfo& g) { return g.slowMode_; }); });
    install("_max_score_stage",
            [] { return ofState([](GameInfo& g) { return g.getMaxScoreStage(); }); });
    install("_mpoint", [] { return ofState([](GameInfo& g) { return g.mpoint_; }); });
    install("_nmachinebullet",
            [] { return ofState([](GameInfo& g) { return g.nmachineBullets_; }); });
    install("_maxnmachinebullet",
            [] { return ofState([](GameInfo& g) { return g.maxNmachineBullets_; }); });
    install("_firstboot", [] { return ofState([](GameInfo& g) { return g.firstBoot_; }); });
    // Gives the stored number itself, not 0 or 1, so documents can tell different non-zero values
    // apart.
    install("_pausemode", [] { return ofState([](GameInfo& g) { return g.paused_; }); });
    install("_power_figure",
            [] { return ofState([](GameInfo& g) { return countDigits(g.power_); }); });
    // Counts the digits of the unsigned value, to match _buzz. A stored -1 shows as 4294967295 and
    // so needs ten digits.
    install("_buzz_figure", [] {
        return ofState([](GameInfo& g) { return figure(static_cast<uint32_t>(g.buzz_)); });
    });
    install("_rank_figure",
            [] { return ofState([](GameInfo& g) { return countDigits(g.rank_); }); });
    install("_prate_figure",
            [] { return ofState([](GameInfo& g) { return countDigits(g.prate_); }); });
    install("_rank_numfignum", [] {
        const int32_t n = arg(0);
        return ofState([n](GameInfo& g) { return digit(g.rank_, n); });
    });
    install("_prate_numfignum", [] {
        const int32_t n = arg(0);
        return ofState([n](GameInfo& g) { return digit(g.prate_, n); });
    });
    // Comparing with 0 reduces the flag to 0 or 1, so a stored 2 also reads 1. _gameover works the
    // same way.
    install("_playerswitchable",
            [] { return ofState([](GameInfo& g) { return g.playerSwitchEnabled_ != 0; }); });
    install("_gameover", [] { return ofState([](GameInfo& g) { return g.gameOver_ != 0; }); });

    // Supporter.
    for (const char* name : {"_spframe", "_supporterframe", "_spsec"}) {
        // The three names are aliases: each returns getSpFrame() unchanged, with no conversion
        // between units. Their digit forms below use the same number, so a change to one name's
        // value has to be carried over there as well.
        install(name, [] { return ofState([](GameInfo& g) { return g.getSpFrame(); }); });
    }
    for (const char* name : {"_spframe_figure", "_spsec_figure"}) {
        install(name,
                [] { return ofState([](GameInfo& g) { return countDigits(g.getSpFrame()); }); });
    }
    // These take the digits of the value whose length the loop above counts, so a document can use
    // the figure as the bound when drawing the number digit by digit.
    for (const char* name : {"_spframe_numfignum", "_spsec_numfignum"}) {
        install(name, [] {
            const int32_t n = arg(0);
            return ofState([n](GameInfo& g) { return digit(g.getSpFrame(), n); });
        });
    }
    install("_supporterflag", [] { return ofState([](GameInfo& g) { return g.getSpFlag(); }); });
    install("_spmissflag", [] { return ofState([](GameInfo& g) { return g.getSpMissFlag(); }); });
    install("_spirit", [] { return ofState([](GameInfo& g) { return g.getSpirit(); }); });
    install("_spirit_figure",
            [] { return ofState([](GameInfo& g) { return g.getSpiritFigure(); }); });
    // The digits are taken here from getSpirit(), while the digit count in _spirit_figure comes
    // from GameInfo's own method. Changing how the value is formed means keeping the two in
    // agreement.
    install("_spirit_numfignum", [] {
        const int32_t n = arg(0);
        return ofState([n](GameInfo& g) { return digit(g.getSpirit(), n); });
    });
    install("_vellisrate", [] { return ofState([](GameInfo& g) { return g.getVellisRate(); }); });
    install("_vellisrate_figure",
            [] { return ofState([](GameInfo& g) { return g.getVellisRateFigure(); }); });

    // Flags, collections, endings, reached stages, names.
    install("_gameflag", [] {
        // The id goes on exactly as the document gave it. This reader and the two below make no
        // range check, so what an unknown id reads is decided in GameInfo.
        const int32_t id = arg(0);
        return ofState([id](GameInfo& g) { return g.getGameFlag(id); });
    });
    install("_savedgameflag", [] {
        const int32_t id = arg(0);
        return ofState([id](GameInfo& g) { return g.getSavedGameFlag(id); });
    });
    install("_allgameflag", [] {
        const int32_t id = arg(0);
        return ofState([id](GameInfo& g) { return g.getAllGameFlag(id); });
    });
    install("_collection", [] {
        // With noCollection_ set, each entry reads 0 whatever GameInfo holds. Missing settings do
        // not count as set, so the lookup then goes ahead.
        if (systemInfo != nullptr && systemInfo->noCollection_ != 0) {
            // This must be a double to match the type ofState returns, or the reader's return type
            // cannot be deduced.
            return 0.0;
        }
        const int32_t id = arg(0);
        return ofState([id](GameInfo& g) { return g.getCollection(id); });
    });
    install("_ending", [] {
        const int32_t n = arg(0);
        return ofState([n](GameInfo& g) { return g.getEndingFlag(n); });
    });
    // Stage A0, bit A1; A2 the inner and A3 the outer index of the table.
    // A negative index reads 0 (GameInfo checks it), a large one the last.
    install("_reachstage", [] {
        // The document's order differs from the method's: arguments (3, 1, 0, 2) become
        // isStageReached(2, 0, 3, 1). As the four share one type, the compiler will not notice a
        // swap.
        const int32_t stage = arg(0), bit = arg(1), inner = arg(2), outer = arg(3);
        return ofState([=](GameInfo& g) { return g.isStageReached(outer, inner, stage, bit); });
    });
    // Takes its arguments in the same order as _reachstage; only the method asked differs. The
    // same goes for _reachstage2.
    install("_reachstage1", [] {
        const int32_t stage = arg(0), bit = arg(1), inner = arg(2), outer = arg(3);
        return ofState([=](GameInfo& g) { return g.isStageReached1(outer, inner, stage, bit); });
    });
    install("_reachstage2", [] {
        const int32_t stage = arg(0), bit = arg(1), inner = arg(2), outer = arg(3);
        return ofState([=](GameInfo& g) { return g.isStageReached2(outer, inner, stage, bit); });
    });
    // No table indices are taken here, and the method wants the bit first: arguments (3, 1) become
    // isStageReachedAll(1, 3).
    install("_reachstageall", [] {
        const int32_t stage = arg(0), bit = arg(1);
        return ofState([=](GameInfo& g) { return g.isStageReachedAll(bit, stage); });
    });
    // A reader can return just one number, so a name is read one character at a time by index,
    // with _mynamelength telling a document how many there are. _tmpmyname pairs with
    // _tmpmynamelength in the same way.
    install("_myname", [] {
        const int32_t index = arg(0);
        return ofState([index](GameInfo& g) { return g.getMyNameChar(index); });
    });
    install("_tmpmyname", [] {
        const int32_t index = arg(0);
        return ofState([index](GameInfo& g) { return g.getTmpNameChar(index); });
    });
    install("_mynamelength",
            [] { return ofState([](GameInfo& g) { return g.getMyNameLength(); }); });
    install("_tmpmynamelength",
            [] { return ofState([](GameInfo& g) { return g.getTmpNameLength(); }); });

    // The 128-bit counters.
    using D = GameInfo2::Digits;
    install("_score_figure", [] { return bigFigure(D::Score); });
    install("_scorerate_figure", [] { return bigFigure(D::Rate); });
    install("_scorebase_figure", [] { return bigFigure(D::Base); });
    install("_ecrystal_figure", [] { return bigFigure(D::ECrystal); });
    // Unlike the three readers below, this one does not go through bigDigit: the position reaches
    // getScoreDigit unclamped, and any limit is applied there.
    install("_score_numfignum", [] {
        const int32_t n = arg(0);
        return ofBig([n](const GameInfo2& g) { return g.getScoreDigit(n); });
    });
    // Positions past the end are clamped, so an argument of 45 reads the same digit as 31, and a
    // negative one the same as 0.
    install("_scorerate_numfignum", [] { return bigDigit(D::Rate); });
    install("_scorebase_numfignum", [] { return bigDigit(D::Base); });
    install("_ecrystal_numfignum", [] { return bigDigit(D::ECrystal); });
    // These read as signed 32-bit values (the lowest word of a 128-bit
    // counter, the two halves of the rate): documents compare them as such.
    install("_scorerate1", [] {
        return ofBig([](const GameInfo2& g) { return static_cast<int32_t>(g.getScoreRateFrac()); });
    });
    // The rate is split over two variables, the getScoreRateFrac() half in _scorerate1 and this
    // one from getScoreRateInt(). Neither is the full rate alone.
    install("_scorerate2", [] {
        return ofBig([](const GameInfo2& g) { return static_cast<int32_t>(g.getScoreRateInt()); });
    });
    // Only the lowest 32 bits are visible. A counter of 4294967301 reads 5, and one of 4294967295
    // reads -1. For larger amounts documents have to use _ecrystal_figure and _ecrystal_numfignum,
    // which work from the digits. _scorebase behaves alike.
    install("_ecrystal", [] {
        return ofBig([](const GameInfo2& g) { return static_cast<int32_t>(g.eCrystal_.w[0]); });
    });
    install("_scorebase", [] {
        return ofBig([](const GameInfo2& g) { return static_cast<int32_t>(g.scoreBase_.w[0]); });
    });
    install("_stage_ecrystal", [] {
        return ofBig(
            [](const GameInfo2& g) { return static_cast<int32_t>(g.stageECrystal_.w[0]); });
    });
    install("_nmachine", [] { return ofBig([](const GameInfo2& g) { return g.nmachine_; }); });
    install("_nmachine_figure",
            [] { return ofBig([](const GameInfo2& g) { return g.getNMachineFigure(); }); });
    // The position is passed on unclamped, and both digit forms of this counter use GameInfo2's
    // dedicated methods instead of the Digits selector.
    install("_nmachine_numfignum", [] {
        const int32_t n = arg(0);
        return ofBig([n](const GameInfo2& g) { return g.getNMachineDigit(n); });
    });
}

}  // namespace sysvar

// System variables over records: the hiscore tables of the game state and of
// the score data, the online rankings and replay list, and the local replay
// slots. Each passes the arguments A0, A1, … on to its source in that order;
// the digit forms and the times read directly are computed here.

#include <utility>

#include "Src/runtime/game_info.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/runtime/system_variables_internal.h"

namespace sysvar {
namespace {

// Bounds both indexes of a table or of a rank, so valid values run from 0 to 4.
constexpr int32_t kGridSide = 5;  // tables and ranks form 5 × 5 grids

// The arguments come from game variables and can hold any 32-bit value, negative ones included, so
// both ends are tested.
bool inGrid(int32_t i) {
    return i >= 0 && i < kGridSide;
}

// (view.*getter)(A0, A1, …) with as many arguments as the getter takes.
template <typename View, typename R, typename... P, size_t... I>
R callWithArgs(const View& view, R (View::*getter)(P...) const, std::index_sequence<I...>) {
    return (view.*getter)(arg(static_cast<int>(I))...);
}

// Deduces the parameter list from the getter's type and builds the matching index sequence, so a
// getter that gains a parameter takes one more argument without a change here. A getter without
// parameters is called with none.
template <typename View, typename R, typename... P>
R callWithArgs(const View& view, R (View::*getter)(P...) const) {
    return callWithArgs(view, getter, std::index_sequence_for<P...>{});
}

// A score-data getter as a reader; its return type gives the conversion
// (uint32_t unsigned, int32_t signed).
template <auto Getter>
double score() {
    // Each getter makes its own instance of this function, whose address can be installed without
    // stored state. The view is fetched at each read, and the arguments are not read when it is
    // null. No range is checked here: the getter receives the arguments as they are.
    const ScoreRecordView* view = systemVariableSources.scores;
    return view != nullptr ? static_cast<double>(callWithArgs(*view, Getter)) : 0.0;
}

// A replay getter as a reader, converted by its return type.
template <auto Getter>
double replay() {
    // Works as score does, but over the replay source, so replays can be absent while scores are
    // present and the other way round. A getter that returns bool reads as 1 or 0.
    const ReplayRecordView* view = systemVariableSources.replays;
    return view != nullptr ? static_cast<double>(callWithArgs(*view, Getter)) : 0.0;
}

// The "_figure" and "_numfignum" forms of a getter's value; the digit
// position is the argument after the getter's own.
template <auto Getter, typename View>
double figureOf(const View* view) {
    // An absent view gives 0, which figure itself does not return: a present value of 0 has one
    // digit and reads 1, and 1234 reads 4.
    return view != nullptr ? static_cast<double>(figure(callWithArgs(*view, Getter))) : 0.0;
}

// position is the index of the argument that holds the digit number, not the digit number itself.
// It has to equal the getter's parameter count; the compiler does not check this, so change both
// together.
template <auto Getter, typename View>
double digitOf(const View* view, int position) {
    if (view == nullptr) {
        return 0.0;
    }
    // Widening to 64 bits keeps the full range of both signed and unsigned 32-bit getters. For a
    // value of 1234 and a digit argument of 1, digit divides once to 123 and returns 3.
    const int64_t value = callWithArgs(*view, Getter);
    return static_cast<double>(digit(value, arg(position)));
}

// Record A0 of table (A1, A2) of the local (online = false) or online
// rankings; false when the view is absent or any index lies outside.
bool recordTimes(bool online, ScoreRecordTimes& out) {
    const ScoreRecordView* view = systemVariableSources.scores;
    // The record number comes first among the arguments but last in the calls to the view, which
    // take the table indexes before it.
    const int32_t entry = arg(0), outer = arg(1), inner = arg(2);
    // The table indexes must be checked before the count is requested with them. The upper bound
    // of entry has to wait, because it depends on that count.
    if (view == nullptr || entry < 0 || !inGrid(outer) || !inGrid(inner)) {
        return false;
    }
    const int32_t count =
        online ? view->onlineRecordCount(outer, inner) : view->localRecordCount(outer, inner);
    // A table of 3 records accepts entries 0 to 2, and an empty one accepts none. On this path out
    // stays unwritten, so callers must test the result first.
    if (entry >= count) {
        return false;
    }
    out = online ? view->onlineRecordTimes(outer, inner, entry)
                 : view->localRecordTimes(outer, inner, entry);
    return true;
}

// Field is a pointer to the member to return, so one template serves the four times of both
// rankings. Each read fetches the whole record and keeps one field; the record is not looked at
// when recordTimes fails.
template <bool Online, uint32_t ScoreRecordTimes::*Field>
double times() {
    ScoreRecordTimes record;
    return recordTimes(Online, record) ? static_cast<double>(record.*Field) : 0.0;
}

// Rank (A0, A1) of the own-rank grid; false outside the grid.
bool ownRank(uint32_t& out) {
    // Two arguments select the rank, which leaves A2 free for the digit number in
    // _online_rank_numfignum. On failure out keeps the caller's value.
    const ScoreRecordView* view = systemVariableSources.scores;
    const int32_t row = arg(0), col = arg(1);
    if (view == nullptr || !inGrid(row) || !inGrid(col)) {
        return false;
    }
    out = view->ownRank(row, col);
    return true;
}

// Keeps the time as an unsigned integer so that the hour and minute readers can split it with
// integer division and remainder.
uint32_t onlineReplayHhmm() {
    const ScoreRecordView* view = systemVariableSources.scores;
    return view != nullptr ? view->getOnlineReplayHhmm(arg(0)) : 0u;
}

}  // namespace

// Must run after the names are registered, since install stops the program on an unknown one. Most
// entries only bind a name to a getter; figureOf and digitOf serve values whose digit forms are
// worked out here, and times serves fields of a whole record.
void installRecordVariables() {
    using S = ScoreRecordView;
    using R = ReplayRecordView;

    // Local hiscore tables of the game state.
    install("_hiscore", [] {
        // These two variables read the game state and not the score view, so they work without a
        // score source. Without a game state arg already gives 0, and the test below then gives 0
        // as the result.
        const int32_t a0 = arg(0), a1 = arg(1), a2 = arg(2);
        return gameInfo != nullptr ? static_cast<double>(gameInfo->getHiScore(a0, a1, a2)) : 0.0;
    });
    install("_hiscore_subscore", [] {
        const int32_t a0 = arg(0), a1 = arg(1), a2 = arg(2), a3 = arg(3);
        return gameInfo != nullptr ? static_cast<double>(gameInfo->getHiScoreSub(a0, a1, a2, a3))
                                   : 0.0;
    });

    // Local hiscore tables of the score data.
    install("_hiscore_figure", &score<&S::getHiscoreFigure>);
    // Here the view supplies the digit itself: the getter receives all the arguments, the digit
    // number among them if it takes one, and digitOf plays no part.
    install("_hiscore_numfignum", &score<&S::getHiscoreNumfignum>);
    install("_hiscore_yyyy", &score<&S::getHiscoreYyyy>);
    install("_hiscore_mmdd", &score<&S::getHiscoreMmdd>);
    install("_hiscore_eachstage", &score<&S::getHiscoreEachstage>);
    install("_hiscore_subscore_figure", &score<&S::getHiscoreSubscoreFigure>);
    install("_hiscore_subscore_numfignum", &score<&S::getHiscoreSubscoreNumfignum>);
    install("_hiscore_weapon", &score<&S::getHiscoreWeapon>);
    install("_score_majorversion", &score<&S::getScoreMajorversion>);
    install("_score_minorversion1", &score<&S::getScoreMinorversion1>);
    install("_score_minorversion2", &score<&S::getScoreMinorversion2>);
    install("_score_dframe", &score<&S::getScoreDframe>);
    // Computed from the same getter as _score_dframe, so the digit count cannot drift from the
    // value. The sign is dropped: -125 would count 3 digits.
    install("_score_dframe_figure",
            [] { return figureOf<&S::getScoreDframe>(systemVariableSources.scores); });
    // The 3 makes A3 the digit number, after A0 to A2 for the getter. For a value of 125, A3 = 0
    // reads 5, A3 = 2 reads 1 and A3 = 3 reads 0.
    install("_score_dframe_numfignum",
            [] { return digitOf<&S::getScoreDframe>(systemVariableSources.scores, 3); });
    install("_hiscore_totalframe_figure", &score<&S::getHiscoreTotalframeFigure>);
    install("_hiscore_totalframe_numfignum", &score<&S::getHiscoreTotalframeNumfignum>);
    install("_hiscorerate_figure", &score<&S::getHiscorerateFigure>);
    install("_hiscorebase_figure", &score<&S::getHiscorebaseFigure>);
    install("_hiscorerate_numfignum", &score<&S::getHiscorerateNumfignum>);
    install("_hiscorebase_numfignum", &score<&S::getHiscorebaseNumfignum>);
    install("_hiscorestagerate_figure", &score<&S::getHiscorestagerateFigure>);
    install("_hiscorestage_misscount", &score<&S::getHiscorestageMisscount>);
    install("_hiscorestagerate_numfignum", &score<&S::getHiscorestagerateNumfignum>);
    install("_sidebar_subtotal_figure", &score<&S::getSidebarSubtotalFigure>);
    install("_sidebar_total_figure", &score<&S::getSidebarTotalFigure>);
    install("_sidebar_subtotal_numfignum", &score<&S::getSidebarSubtotalNumfignum>);
    install("_sidebar_total_numfignum", &score<&S::getSidebarTotalNumfignum>);
    // The false argument selects the local rankings. These four readers go through recordTimes, so
    // an index outside the tables or past the record count reads 0 before any record is fetched.
    install("_hiscore_hhmm", &times<false, &ScoreRecordTimes::hhmm>);
    install("_hiscore_totalframe", &times<false, &ScoreRecordTimes::totalFrame>);
    install("_hiscore_totaltime", &times<false, &ScoreRecordTimes::totalTime>);
    install("_hiscore_avgfps100", &times<false, &ScoreRecordTimes::avgFps100>);

    // Online ranking tables ("_online_hiscore" and "_online_hiscore_subscore"
    // have no source and read 0 with the constants).
    install("_online_hiscore_figure", &score<&S::getOnlineHiscoreFigure>);
    install("_online_hiscore_numfignum", &score<&S::getOnlineHiscoreNumfignum>);
    install("_online_hiscore_yyyy", &score<&S::getOnlineHiscoreYyyy>);
    install("_online_hiscore_mmdd", &score<&S::getOnlineHiscoreMmdd>);
    install("_online_hiscore_eachstage", &score<&S::getOnlineHiscoreEachstage>);
    install("_online_hiscore_subscore_figure", &score<&S::getOnlineHiscoreSubscoreFigure>);
    install("_online_hiscore_subscore_numfignum", &score<&S::getOnlineHiscoreSubscoreNumfignum>);
    install("_online_hiscore_name", &score<&S::getOnlineHiscoreName>);
    install("_online_hiscore_weapon", &score<&S::getOnlineHiscoreWeapon>);
    install("_online_majorversion", &score<&S::getOnlineMajorversion>);
    install("_online_minorversion1", &score<&S::getOnlineMinorversion1>);
    install("_online_minorversion2", &score<&S::getOnlineMinorversion2>);
    install("_online_score_dframe", &score<&S::getOnlineScoreDframe>);
    install("_online_score_dframe_figure",
            [] { return figureOf<&S::getOnlineScoreDframe>(systemVariableSources.scores); });
    // Uses the same argument layout as the local form, with A3 as the digit number, so a script
    // can switch between the two by name alone.
    install("_online_score_dframe_numfignum",
            [] { return digitOf<&S::getOnlineScoreDframe>(systemVariableSources.scores, 3); });
    install("_online_hiscore_totalframe_figure", &score<&S::getOnlineHiscoreTotalframeFigure>);
    install("_online_hiscore_totalframe_numfignum",
            &score<&S::getOnlineHiscoreTotalframeNumfignum>);
    install("_online_hiscorestage_misscount", &score<&S::getOnlineHiscorestageMisscount>);
    install("_online_hiscorestagerate_figure", &score<&S::getOnlineHiscorestagerateFigure>);
    install("_online_hiscorestagerate_numfignum", &score<&S::getOnlineHiscorestagerateNumfignum>);
    // The true argument selects the online count and records; the index checks are the same as for
    // the local times.
    install("_online_hiscore_hhmm", &times<true, &ScoreRecordTimes::hhmm>);
    install("_online_hiscore_totalframe", &times<true, &ScoreRecordTimes::totalFrame>);
    install("_online_hiscore_totaltime", &times<true, &ScoreRecordTimes::totalTime>);
    install("_online_hiscore_avgfps100", &times<true, &ScoreRecordTimes::avgFps100>);

    // The player's own online ranks: A0, A1 within 0 … 4, else 0.
    install("_online_rank", [] {
        uint32_t rank = 0;
        return ownRank(rank) ? static_cast<double>(rank) : 0.0;
    });
    // A rank of 0 inside the grid has one digit and reads 1, while a position outside the grid
    // reads 0, so the two cases can be told apart here but not through _online_rank.
    install("_online_rank_figure", [] {
        uint32_t rank = 0;
        return ownRank(rank) ? static_cast<double>(figure(rank)) : 0.0;
    });
    // A2 is the digit number: a rank of 120 reads 0, 2 and 1 for A2 = 0, 1 and 2. A2 is read only
    // once A0 and A1 have passed the grid check.
    install("_online_rank_numfignum", [] {
        uint32_t rank = 0;
        return ownRank(rank) ? static_cast<double>(digit(rank, arg(2))) : 0.0;
    });
    install("_myscoreupdated", [] {
        const ScoreRecordView* view = systemVariableSources.scores;
        return view != nullptr ? static_cast<double>(view->scoreUpdated()) : 0.0;
    });

    // Online replay list.
    install("_valid_online_replay", &score<&S::getValidOnlineReplay>);
    install("_online_replay_id", &score<&S::getOnlineReplayId>);
    install("_online_replay_id_figure",
            [] { return figureOf<&S::getOnlineReplayId>(systemVariableSources.scores); });
    // The replay list needs one argument fewer than four-argument digit forms such as
    // _score_dframe_numfignum: A0 goes to the getter and A1 is the digit number. An id of 5071
    // with A1 = 3 reads 5.
    install("_online_replay_id_numfignum",
            [] { return digitOf<&S::getOnlineReplayId>(systemVariableSources.scores, 1); });
    install("_online_replay_score", &score<&S::getOnlineReplayScore>);
    install("_online_replay_maxstage", &score<&S::getOnlineReplayMaxstage>);
    install("_online_replay_score_figure", &score<&S::getOnlineReplayScoreFigure>);
    install("_online_replay_score_numfignum", &score<&S::getOnlineReplayScoreNumfignum>);
    install("_online_replay_eachstage", &score<&S::getOnlineReplayEachstage>);
    install("_online_replay_stagescore", &score<&S::getOnlineReplayStagescore>);
    install("_online_replay_stagescore_figure", &score<&S::getOnlineReplayStagescoreFigure>);
    install("_online_replay_stagescore_numfignum", &score<&S::getOnlineReplayStagescoreNumfignum>);
    install("_online_replay_year", &score<&S::getOnlineReplayYear>);
    install("_online_replay_month", &score<&S::getOnlineReplayMonth>);
    install("_online_replay_day", &score<&S::getOnlineReplayDay>);
    install("_online_replay_yyyy", &score<&S::getOnlineReplayYyyy>);
    install("_online_replay_mmdd", &score<&S::getOnlineReplayMmdd>);
    install("_online_replay_hhmm", &score<&S::getOnlineReplayHhmm>);
    // The division happens on integers before the conversion to double: 1435 gives hour 14, and
    // 905 gives 9 rather than 9.05.
    install("_online_replay_hour", [] { return static_cast<double>(onlineReplayHhmm() / 100u); });
    // The remainder gives the last two decimal digits, so 1435 reads 35 and 905 reads 5, without a
    // leading zero.
    install("_online_replay_min", [] { return static_cast<double>(onlineReplayHhmm() % 100u); });
    install("_online_replay_weapon", &score<&S::getOnlineReplayWeapon>);
    install("_online_replay_difficulty", &score<&S::getOnlineReplayDifficulty>);
    install("_online_replay_real_difficulty", &score<&S::getOnlineReplayRealDifficulty>);
    install("_online_replay_vellis", &score<&S::getOnlineReplayVellis>);
    install("_online_replay_name", &score<&S::getOnlineReplayName>);
    install("_online_replay_majorversion", &score<&S::getOnlineReplayMajorversion>);
    install("_online_replay_minorversion1", &score<&S::getOnlineReplayMinorversion1>);
    install("_online_replay_minorversion2", &score<&S::getOnlineReplayMinorversion2>);
    install("_online_replay_dframe", &score<&S::getOnlineReplayDframe>);
    install("_online_replay_dframe_figure",
            [] { return figureOf<&S::getOnlineReplayDframe>(systemVariableSources.scores); });
    // Again A1 is the digit number, since the list entry in A0 is the getter's one argument.
    install("_online_replay_dframe_numfignum",
            [] { return digitOf<&S::getOnlineReplayDframe>(systemVariableSources.scores, 1); });
    install("_online_replay_totalframe", &score<&S::getOnlineReplayTotalframe>);
    install("_online_replay_totaltime", &score<&S::getOnlineReplayTotaltime>);
    install("_online_replay_avgfps100", &score<&S::getOnlineReplayAvgfps100>);
    install("_online_replay_totalframe_figure", &score<&S::getOnlineReplayTotalframeFigure>);
    install("_online_replay_totalframe_numfignum", &score<&S::getOnlineReplayTotalframeNumfignum>);
    install("_online_replay_ratefigure", &score<&S::getOnlineReplayRatefigure>);
    install("_online_replay_stagerate_figure", &score<&S::getOnlineReplayStagerateFigure>);
    install("_online_replay_stagemisscount", &score<&S::getOnlineReplayStagemisscount>);
    install("_online_replay_ratenumfignum", &score<&S::getOnlineReplayRatenumfignum>);
    install("_online_replay_stagerate_numfignum", &score<&S::getOnlineReplayStagerateNumfignum>);

    // Local replay slots.
    install("_valid_replay", &replay<&R::hasReplay>);
    install("_replay_vellis", &replay<&R::getReplayVellis>);
    install("_replay_difficulty", &replay<&R::getReplayDifficulty>);
    install("_replay_practice_mode", &replay<&R::getReplayPracticeMode>);
    install("_replay_weapon", &replay<&R::getReplayWeapon>);
    install("_replay_maxstage", &replay<&R::getReplayMaxStage>);
    install("_replay_score", &replay<&R::getReplayScore>);
    install("_replay_score_figure", &replay<&R::getReplayScoreFigure>);
    install("_replay_score_numfignum", &replay<&R::getReplayScoreNumFigNum>);
    install("_replay_eachstage", &replay<&R::getReplayEachStage>);
    install("_replay_stagescore_figure", &replay<&R::getReplayStageScoreFigure>);
    install("_replay_stagescore_numfignum", &replay<&R::getReplayStageScoreNumFigNum>);
    // Reads its arguments like its sister forms, but has no source.
    install("_replay_stagescore", [] {
        (void)arg(0);
        (void)arg(1);
        return 0.0;
    });
    install("_replay_year", &replay<&R::getReplayYear>);
    // Shares its getter with _replay_year, so a change to getReplayYear alters both variables. The
    // online list has a separate getter for each of the two names.
    install("_replay_yyyy", &replay<&R::getReplayYear>);
    install("_replay_month", &replay<&R::getReplayMonth>);
    install("_replay_day", &replay<&R::getReplayDay>);
    // Hour and minute have getters of their own here; they are not split from the combined time as
    // in the online list.
    install("_replay_hour", &replay<&R::getReplayHour>);
    install("_replay_min", &replay<&R::getReplayMin>);
    install("_replay_mmdd", &replay<&R::getReplayMmdd>);
    install("_replay_hhmm", &replay<&R::getReplayHhmm>);
    install("_replay_name", &replay<&R::getReplayName>);
    install("_replay_majorversion", &replay<&R::getReplayMajorVersion>);
    install("_replay_minorversion1", &replay<&R::getReplayMinorVersion1>);
    install("_replay_minorversion2", &replay<&R::getReplayMinorVersion2>);
    install("_replay_dframe", &replay<&R::getReplayDFrame>);
    install("_replay_dframe_figure",
            [] { return figureOf<&R::getReplayDFrame>(systemVariableSources.replays); });
    // Takes its view from replays, which must match the class of the getter; the digit number is
    // again A1.
    install("_replay_dframe_numfignum",
            [] { return digitOf<&R::getReplayDFrame>(systemVariableSources.replays, 1); });
    install("_replay_totalframe", &replay<&R::getReplayTotalFrame>);
    install("_replay_totaltime", &replay<&R::getReplayTotalTime>);
    install("_replay_avgfps100", &replay<&R::getReplayAvgFps100>);
    install("_replay_totalframe_figure", &replay<&R::getReplayTotalFrameFigure>);
    // The total frame's digit forms come from the view's own getters, unlike the dframe forms just
    // above, which are derived here from the value.
    install("_replay_totalframe_numfignum", &replay<&R::getReplayTotalFrameNumFigNum>);
    install("_replay_ratefigure", &replay<&R::getReplayRateFigure>);
    install("_replay_ratenumfignum", &replay<&R::getReplayRateNumFigNum>);
    install("_replay_stagerate_figure", &replay<&R::getReplayStageRateFigure>);
    install("_replay_stagemisscount", &replay<&R::getReplayStageMissCount>);
    install("_replay_stagerate_numfignum", &replay<&R::getReplayStageRateNumFigNum>);
}

}  // namespace sysvar

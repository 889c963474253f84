// The score getters run every frame a scene shows scores: none allocates,
// also not for a stage key that has no list.

#include "tests/progress/score_fixture.h"
#include "tests/support/allocation_counter.h"

namespace {

TEST_F(ScoreDataTest, GettersAllocateNothing) {
    prepareRun(123456789);
    scores().updateScore();
    scores().setOnlineReplay(1, 0, 1);
    scores().setOnlineReplayStage(55);  // no list under this key
    const ScoreDataManager& m = scores();
    uint64_t sum = 0;
    const long before = test_support::heapAllocationCount();
    for (int p = -1; p < 33; ++p) {
        sum += m.getHiscoreNumfignum(0, 0, 0, p) + m.getHiscoreFigure(0, 0, 0);
        sum += m.getOnlineHiscoreName(p, 0, 0, p % 8) + m.getOnlineHiscoreSubscoreNumfignum(0, 1, 1, 1, p);
        sum += m.getSidebarTotalNumfignum(p) + m.getHiscorerateNumfignum(0, 0, 0, p);
        sum += m.getOnlineReplayScore(p) + m.getOnlineReplayEachstage(p, 1);
        sum += static_cast<uint64_t>(m.getOnlineReplayName(p, 1));
        sum += m.localRecordTimes(0, 0, 0).hhmm;
    }
    EXPECT_EQ(test_support::heapAllocationCount(), before);
    EXPECT_GT(sum, 0u);
    EXPECT_EQ(m.categoryEntry(1, 55, 0).words[ScoreRecord::kScore], 0u);
}

}  // namespace

// The score-server client's operations on a second thread while the main
// thread records runs and reads getters (run under ThreadSanitizer by CI).

#include <atomic>
#include <thread>
#include <vector>

#include "tests/progress/score_fixture.h"

namespace {

using R = ScoreRecord;

// Writes the score into the first stage row as well. The reading thread compares the two words,
// and a difference would mean a record seen half written. The code splits the table number back
// up: table 7 becomes type 2 and difficulty 1.
R rankingRecord(uint32_t score, int table) {
    R r = R::makeDefault(100);
    r.words[R::kScore] = score;
    r.words[R::kStageRows] = score;
    r.words[R::kTableCode] = static_cast<uint32_t>(table % 5) | static_cast<uint32_t>(table / 5) << 4;
    r.words[R::kPlayerId] = 1;
    return r;
}

// The client thread publishes 200 rounds of lists, each with its own score, while this thread
// reads and records without waiting for it. Both use the same score manager, so a missing lock
// shows up as unequal words or as a sanitizer report.
TEST_F(ScoreDataTest, ClientOperationsAndGettersNeverSeeAHalfPublishedSet) {
    std::atomic<bool> done{false};
    std::thread client([this, &done] {
        std::vector<R> list(100);
        std::array<R, 25> top;
        for (uint32_t round = 1; round <= 200; ++round) {
            for (R& r : list) {
                r = rankingRecord(500000 + round, 0);
            }
            scores().resetOnlineTables();
            scores().storeRankingList(list.data(), 100);
            scores().clearOnlineRanking();
            scores().storeReplayList(list.data(), 100);
            scores().finishReplayList();
            scores().collectTopScores(top);
            std::array<int32_t, 25> ranks{};
            ranks.fill(static_cast<int32_t>(round));
            scores().setOwnRanks(ranks);
        }
        // Set after the last round, so the loop below keeps reading for as long as the client is
        // publishing.
        done.store(true);
    });
    uint64_t reads = 0;
    uint32_t run = 0;
    while (!done.load()) {
        // Every record the client publishes, and every default one, holds
        // the same value in its score and in row 0 of stage 1.
        for (int entry : {0, 50, 99, 100}) {
            // Taken as a copy before the check, so both words compared come from a single read.
            const R shown = scores().onlineEntry(0, entry);
            EXPECT_EQ(shown.words[R::kScore], shown.words[R::kStageRows]);
            const R listed = scores().replayEntry(0, entry);
            EXPECT_EQ(listed.words[R::kScore], listed.words[R::kStageRows]);
        }
        (void)scores().getOnlineHiscoreNumfignum(0, 0, 0, 0);
        (void)scores().getOnlineReplayScore(50);
        (void)scores().ownRank(2, 2);
        // The score changes from run to run, so the local tables are written again and again while
        // the client collects the top scores from them.
        prepareRun(1000 + ++run);
        scores().updateScore();
        (void)scores().getHiscoreFigure(0, 0, 0);
        ++reads;
    }
    client.join();
    // If the client finished before the first pass of the loop, none of the checks in it would
    // have run.
    EXPECT_GT(reads, 0u);
    const R shown = scores().onlineEntry(0, 0);
    const R lastShown = scores().onlineEntry(0, 99);
    // The last round is 200, so the score is 500000 + 200. All hundred records of a list carry it,
    // hence the same value at entries 0 and 99.
    EXPECT_EQ(shown.words[R::kScore], 500200u);
    EXPECT_EQ(lastShown.words[R::kScore], 500200u);
    EXPECT_EQ(scores().ownRank(2, 2), 200u);
}

}  // namespace

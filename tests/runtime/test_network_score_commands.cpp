// The `network` command's request queue and the score and big-number commands.

#include <gtest/gtest.h>

#include <thread>

#include "Src/runtime/game_info2.h"
#include "tests/runtime/command_fakes.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// Arguments left out are zero, and so are the last four of the eight, so an expected request
// spells out only what differs from zero.
NetworkRequest req(int32_t code, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0) {
    return NetworkRequest{code, {a0, a1, a2, a3, 0, 0, 0, 0}};
}

}  // namespace

// Runs `network` words through a real stage step and reads what they queued from `fake_`. The fake
// lives for a whole test, so its queue keeps growing across several runWord() calls until the test
// clears it.
class NetworkCommandTest : public StageTest {
protected:
    // Loads a one-command stage, sets `_arg0` and steps once. The "passed" global comes after the
    // command in the same action, so it is written only if the action runs on past the command,
    // even when the word is refused.
    void runWord(const std::string& word, double arg0 = 0.0) {
        runner_.reset();
        load("<action label=\"top\"><network><command>" + word +
             "</command></network><global name=\"passed\">1</global><wait>-1</wait></action>");
        // Set after load() and before step(), because the command runs inside the step and must
        // find the value there.
        gameInfo->setVar("_arg0", arg0);
        step();
        EXPECT_EQ(global("passed"), 1.0);
    }
    RecordingTargets fake_;
};

TEST_F(NetworkCommandTest, SingleRequestWords) {
    const std::pair<const char*, int32_t> words[] = {{"connect", 1},    {"willsendscore", 2},
                                                     {"resetscore", 7}, {"commitscore", 8},
                                                     {"identify", 9},   {"sendmerank", 10}};
    for (const auto& [word, code] : words) {
        // Without this the requests of earlier words would still be in the snapshot, which must
        // equal exactly one request.
        fake_.queue_.clear();
        // The 4.0 in `_arg0` must not show up in the expected request: its arguments are all zero,
        // so these words ignore the variable.
        runWord(word, 4.0);
        EXPECT_EQ(fake_.queue_.snapshot(), std::vector<NetworkRequest>{req(code)}) << word;
    }
}

TEST_F(NetworkCommandTest, SendMeScoreAsksEveryRankingTable) {
    runWord("sendmescore");
    const std::vector<NetworkRequest> q = fake_.queue_.snapshot();
    ASSERT_EQ(q.size(), 25u);
    for (size_t n = 0; n < q.size(); ++n) {
        // Tables go out in rows of five: request 7 carries the arguments 1 and 2.
        EXPECT_EQ(q[n], req(4, int32_t(n / 5), int32_t(n % 5)));
    }
}

TEST_F(NetworkCommandTest, SendMeReplayListQueuesTablesKeysAndACommit) {
    runWord("sendmereplaylist");
    const std::vector<NetworkRequest> q = fake_.queue_.snapshot();
    // 25 table requests, then 12 keys for each of the 25 tables (300), then one closing request:
    // 326.
    ASSERT_EQ(q.size(), 326u);
    for (size_t n = 0; n < 25; ++n) {
        EXPECT_EQ(q[n], req(11, int32_t(n / 5), int32_t(n % 5)));
    }
    const int32_t keys[] = {10, 20, 21, 30, 31, 40, 41, 50, 51, 60, 61, 70};
    size_t n = 25;
    for (int32_t t = 0; t < 5; ++t) {
        for (int32_t u = 0; u < 5; ++u) {
            for (int32_t key : keys) {
                // Keys vary fastest, then `u`, then `t`. The first key of table (1, 2) is
                // therefore at 25 + 7 * 12 = 109, and the last keyed request is at 324, just
                // before the closing one.
                EXPECT_EQ(q[n++], req(11, t, u, 1, key));
            }
        }
    }
    EXPECT_EQ(q.back(), req(12));
}

TEST_F(NetworkCommandTest, WillSendReplayTakesTheTruncatedSlotAndLogsIt) {
    runWord("willsendreplay", 3.7);
    // The first 3 is the request code, the second is the slot: 3.7 cut to 3, not rounded to 4.
    EXPECT_EQ(fake_.queue_.snapshot(), std::vector<NetworkRequest>{req(3, 3)});
    EXPECT_NE(logText().find("willsendreplay\n3 \n"), std::string::npos) << logText();
}

// A watched replay uploads nothing; asking for rankings and ranks still works.
TEST_F(NetworkCommandTest, WhileAReplayPlaysBackNothingIsUploaded) {
    fake_.replayMode_ = 1;
    for (const char* word : {"willsendscore", "willsendreplay"}) {
        runWord(word, 1.0);
    }
    EXPECT_TRUE(fake_.queue_.empty());
    EXPECT_NE(logText().find("willsendscore refused: a replay plays back"), std::string::npos) << logText();
    runWord("sendmerank");
    EXPECT_EQ(fake_.queue_.snapshot(), std::vector<NetworkRequest>{req(10)});

    // The rank request from the step above is still queued and would spoil the exact comparison
    // below.
    fake_.queue_.clear();
    fake_.replayMode_ = 2;  // a restarted stage is played live
    runWord("willsendscore");
    EXPECT_EQ(fake_.queue_.snapshot(), std::vector<NetworkRequest>{req(2)});
}

TEST_F(NetworkCommandTest, UnknownWordQueuesNothingButCreatesTheArguments) {
    // Loads by hand instead of through runWord(), which sets `_arg0` itself and would hide whether
    // the command creates it.
    runner_.reset();
    load(
        R"(<action label="top"><network><command>sendme</command></network><wait>-1</wait></action>)");
    step();
    EXPECT_TRUE(fake_.queue_.empty());
    for (const char* name : {"_arg0", "_arg1", "_arg2", "_arg3"}) {
        EXPECT_TRUE(gameInfo->tables().vars().contains(NameId::intern(name))) << name;
    }
}

TEST_F(NetworkCommandTest, OfflineOrWithoutAClientNothingIsQueued) {
    fake_.hasClient_ = false;
    runWord("sendmescore");
    EXPECT_TRUE(fake_.queue_.empty());

    fake_.hasClient_ = true;
    commandTargets.network = nullptr;  // online play off
    for (const char* word : {"connect", "sendmereplaylist", "willsendreplay"}) {
        runWord(word, 2.0);
    }
    EXPECT_TRUE(fake_.queue_.empty());
    // With no network target the command leaves before it creates its argument variables, unlike
    // the unknown word above. `_arg3` is checked because runWord() sets `_arg0` itself.
    EXPECT_FALSE(gameInfo->tables().vars().contains(NameId::intern("_arg3")));
}

TEST(NetworkRequestQueue, KeepsOrderAcrossAWriterAndAReaderThread) {
    NetworkRequestQueue queue;
    constexpr int kCount = 20000;
    std::vector<int32_t> seen;
    std::thread reader([&] {
        // pop() gives nothing while the queue is empty, so the reader spins until it has taken
        // every request.
        while (static_cast<int>(seen.size()) < kCount) {
            if (auto r = queue.pop()) {
                seen.push_back(r->args[0]);
            }
        }
    });
    for (int i = 0; i < kCount; ++i) {
        queue.push(req(4, i));
    }
    // `seen` has no lock: only the reader writes it, and it is read here only after the join.
    reader.join();
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(seen[size_t(i)], i);
    }
}

TEST(NetworkRequestQueue, AFullQueueRefusesWithALengthError) {
    NetworkRequestQueue queue(2);
    queue.push(req(1));
    queue.push(req(2));
    // The refused request must leave the two queued ones in place, so the size stays 2.
    EXPECT_THROW(queue.push(req(3)), std::length_error);
    EXPECT_EQ(queue.size(), 2u);
}

// --- score and big numbers ------------------------------------------------------------------

class ScoreCommandTest : public StageTest {
protected:
    // Resets and steps in one go, which leaves no room to preset a score or rate. Tests that need
    // one load, reset, assign and step by hand, in that order, so that the reset cannot undo the
    // assignment.
    void run(const std::string& body) {
        runner_.reset();
        load("<action label=\"top\">" + body + "<wait>-1</wait></action>");
        gameInfo2->reset();
        step();
    }
    double local(const char* name) { return topRuntime().locals_[NameId::intern(name)]; }
    UInt128 big(const char* name) { return topRuntime().bigLocals_[NameId::intern(name)]; }
    RecordingTargets fake_;
};

TEST_F(ScoreCommandTest, RateTimesFiveThousandAddedRawGivesThe128BitScore) {
    runner_.reset();
    load(R"(<action label="top">
              <setbignum bigname="b"><num>5</num><exp>3</exp></setbignum>
              <mulbignumbignum bigname="b" name="_rate"/>
              <getbigfigure bigname="b" name="figures"/>
              <getbignumfignum bigname="b" name="d0"><num>0</num></getbignumfignum>
              <getbignumfignum bigname="b" name="d3"><num>3</num></getbignumfignum>
              <getbignumfignum bigname="b" name="d40"><num>40</num></getbignumfignum>
              <addbignumtorawscore bigname="b"/><wait>-1</wait></action>)");
    gameInfo2->reset();
    // A rate of 7 * 10^20 (beyond 64 bits once multiplied).
    GameInfo2::powTimes(20, 7, gameInfo2->scoreRate_);
    gameInfo2->score_ = UInt128(11);
    step();
    // 5000 * 7 * 10^20 = 3.5 * 10^24, + 11.
    UInt128 expected;
    // powTimes() takes the exponent first: 35 * 10^23 is 3.5 * 10^24.
    GameInfo2::powTimes(23, 35, expected);
    UInt128::add(expected, UInt128(11));
    EXPECT_EQ(gameInfo2->score_, expected);
    // Counted on the product before it joins the score: 3.5 * 10^24 has 25 figures.
    EXPECT_EQ(local("figures"), 25.0);
    EXPECT_EQ(local("d0"), 0.0);
    EXPECT_EQ(local("d3"), 0.0);
    EXPECT_EQ(local("d40"), 0.0);  // past the 32 digits
    EXPECT_EQ(gameInfo2->digitCountOf(GameInfo2::Digits::Score), 25);
}

TEST_F(ScoreCommandTest, RawScoreIgnoresTheRateAndAddScoreUsesIt) {
    runner_.reset();
    load(
        R"(<action label="top"><addrawscore><score>10</score></addrawscore><addscore><score>10</score></addscore><wait>-1</wait></action>)");
    gameInfo2->reset();
    gameInfo2->scoreRate_ = UInt128(3);
    gameInfo->scoreTotal_ = 5;
    step();
    // The raw 10 counts once and the other 10 is multiplied by the rate of 3: 10 + 30 = 40.
    // `scoreTotal_` is a separate total that neither command touches.
    EXPECT_EQ(gameInfo2->score_, UInt128(40));
    EXPECT_EQ(gameInfo->scoreTotal_, 5u);
}

TEST_F(ScoreCommandTest, BigNumberEdgeCases) {
    run(R"(<setbignum bigname="neg"><num>-5</num><exp>2</exp></setbignum>
           <setbignum bigname="large"><num>12</num><exp>30</exp></setbignum>
           <getbigfigure bigname="never" name="neverfig"/>
           <copybignum bigname="copy" name="unused"/>
           <addbignum bigname="wrap"><num>-1</num></addbignum>
           <setbignum bigname="x"><num>3</num><exp>0</exp></setbignum><setbignum bigname="m"><num>2</num><exp>0</exp></setbignum>
           <mulbignumbignum bigname="m" name="x"/>
           <setbignumspec bigname="s"><num>4</num><exp>1</exp></setbignumspec><mulbignum bigname="s"><num>3</num></mulbignum>
           <addbignumbignum bigname="s" name="m"/>
           <getbignumfignum bigname="s" name="units"><num>-2</num></getbignumfignum>)");
    // Setting a negative number gives zero, while adding -1 below wraps to the largest unsigned
    // 32-bit value.
    EXPECT_TRUE(big("neg").isZero());
    UInt128 expected;
    GameInfo2::powTimes(30, 12, expected);
    EXPECT_EQ(big("large"), expected);
    // A name never set counts as zero, which has one figure.
    EXPECT_EQ(local("neverfig"), 1.0);
    EXPECT_TRUE(big("copy").isZero());
    EXPECT_TRUE(topRuntime().bigLocals_.contains(NameId::intern("unused")));
    EXPECT_EQ(big("wrap"), UInt128(4294967295u));
    EXPECT_EQ(big("m"), UInt128(6));
    // 4 * 10 = 40, times 3 is 120, plus the 6 in `m` is 126.
    EXPECT_EQ(big("s"), UInt128(126));
    // A negative position reads the units digit, here the 6 of 126.
    EXPECT_EQ(local("units"), 6.0);
}

TEST_F(ScoreCommandTest, MultiplyByTheScoreAndByAnOrdinaryUnderscoreName) {
    runner_.reset();
    load(R"(<action label="top"><setbignum bigname="a"><num>3</num><exp>0</exp></setbignum>
              <mulbignumbignum bigname="a" name="_score"/>
              <setbignum bigname="_x"><num>5</num><exp>0</exp></setbignum><setbignum bigname="c"><num>2</num><exp>0</exp></setbignum>
              <mulbignumbignum bigname="c" name="_x"/><wait>-1</wait></action>)");
    gameInfo2->reset();
    gameInfo2->score_ = UInt128(1000);
    step();
    EXPECT_EQ(big("a"), UInt128(3000));
    // Only particular underscore names stand for game values. `_x` is an ordinary big number, so 2
    // * 5 = 10, while `_score` above gave 3 * 1000.
    EXPECT_EQ(big("c"), UInt128(10));
}

TEST_F(ScoreCommandTest, BigScoresPrateSpiritAndMoney) {
    runner_.reset();
    load(
        R"(<action label="top"><addbigscore><score>2</score><exp>3</exp></addbigscore><addbigrawscore><score>1</score><exp>2</exp></addbigrawscore>
              <setprate><num>1000</num></setprate><addprate><num>-300</num></addprate><addspirit><spirit>-500</spirit></addspirit>
              <addmoney><num>25</num></addmoney><addmoney><num>0</num></addmoney><wait>-1</wait></action>)");
    gameInfo2->reset();
    gameInfo2->scoreRate_ = UInt128(2);
    fake_.money_ = UInt128(100);
    step();
    // 2 * 10^3 at a rate of 2 is 4000, and the raw 1 * 10^2 adds 100 without the rate.
    EXPECT_EQ(gameInfo2->score_, UInt128(4100));
    EXPECT_EQ(gameInfo->prate_, 700);
    EXPECT_EQ(gameInfo->spirit_, 9500);
    EXPECT_EQ(fake_.money_, UInt128(125));
    // Adding zero money still writes the value back, hence two calls for one change.
    EXPECT_EQ(fake_.calls,
              (std::vector<std::string>{"party.setMoneyValue", "party.setMoneyValue"}));
}

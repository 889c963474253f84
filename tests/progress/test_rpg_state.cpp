// The role-playing state: flags, money, levels, affection and the bounds of
// the fixed tables.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <sstream>
#include <iostream>

#include "Src/progress/rpg_state.h"
#include "Src/runtime/game_info.h"

namespace {

// Captures what the state writes to standard output.
class StdoutCapture {
public:
    // The swap in the initialiser needs text_ to exist already, which holds because members are
    // built in declaration order and text_ stands before previous_.
    StdoutCapture() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
    // Putting the old buffer back here covers every way out of a test. Without it std::cout would
    // go on writing into text_ after its destruction.
    ~StdoutCapture() { std::cout.rdbuf(previous_); }
    std::string text() const { return text_.str(); }

private:
    std::stringstream text_;
    std::streambuf* previous_;
};

class RpgStateTest : public ::testing::Test {
protected:
    RPGCharacterInfoManager characters_;
    // Bound to the object inside characters_, so characters_ has to be declared first; changes
    // made through either one show in the other.
    RPGPartyCommonInfo& party_ = characters_.getPartyCommonInfo();

    // Only availability and level are set, and the rest stays as in a new record. The reference
    // may be kept while further records are created, because records do not move.
    RPGCharacterInfo& join(int32_t c, int32_t level) {
        RPGCharacterInfo& info = *characters_.party(c);
        info.available_ = 1;
        info.level_ = level;
        return info;
    }
};

}  // namespace

TEST(DigitTest, NumFigAndFigure) {
    struct Case {
        int32_t n, value, digit;
    };
    // Digits count from 0 at the right: n = 2 of 12345 is 3. A negative n reads digit 0, a
    // position past the number reads 0, and the digit keeps the sign of the value, so digit 1 of
    // -42 is -4.
    for (const Case& c : {Case{2, 12345, 3}, Case{-1, 12345, 5}, Case{0, 12345, 5}, Case{4, 12345, 1},
                          Case{5, 12345, 0}, Case{12, 2147483647, 0}, Case{1, -42, -4}}) {
        EXPECT_EQ(getNumFig(c.n, c.value), c.digit) << c.n << " of " << c.value;
    }
    struct Fig {
        int32_t value, figure;
    };
    // Zero still takes one digit and the sign is not counted. INT32_MIN has ten digits, but its
    // magnitude 2147483648 does not fit in an int32_t, so negating it first would overflow.
    for (const Fig& f : {Fig{0, 1}, Fig{9, 1}, Fig{-9, 1}, Fig{10, 2}, Fig{-10, 2},
                         Fig{2147483647, 10}, Fig{INT32_MIN, 10}}) {
        EXPECT_EQ(getFigure(f.value), f.figure) << f.value;
    }
}

TEST_F(RpgStateTest, ReadingAFlagInsertsItSoItIsSaved) {
    RPGGameInfo progress;
    EXPECT_EQ(progress.getChapterFlag(3, 7), 0);
    // Nothing has been set yet; the read alone made this entry.
    EXPECT_EQ(progress.totalFlagCount(), 1);
    progress.addChapterFlag(3, 7, 2);
    progress.addChapterFlag(3, 7, 2);
    // The two additions pile up on the entry made by the read: 0 + 2 + 2 = 4.
    EXPECT_EQ(progress.getChapterFlag(3, 7), 4);
}

TEST_F(RpgStateTest, FlagSetterAndResetWriteTheirLines) {
    RPGGameInfo progress;
    StdoutCapture out;
    progress.setChapterFlagLogged(2, 10, 1);
    progress.addChapterFlag(2, 10, 1);
    progress.resetAllFlag();
    // The text is compared whole, so it also proves that addChapterFlag prints nothing: only the
    // logged setter and the reset leave a line.
    EXPECT_EQ(out.text(), "フラグ設定 Chapter2 No.10 = 1\n全フラグをリセットしました\n");
    EXPECT_EQ(progress.totalFlagCount(), 0);
}

TEST_F(RpgStateTest, AverageLevelOfTheAvailableCharacters) {
    // With nobody available there is nothing to divide by, and the answer is 1.
    EXPECT_EQ(characters_.getAverageLevel(), 1);
    join(1, 3);
    join(2, 4);
    characters_.party(3)->level_ = 90;  // not available
    // (3 + 4) / 2 is cut to 3. Counting character 3 as well would give 97 / 3 = 32.
    EXPECT_EQ(characters_.getAverageLevel(), 3);
}

TEST_F(RpgStateTest, LevelAtItsThresholdRisesInCheckAllLevelsButNotInCalcNextExp) {
    RPGCharacterInfo& info = join(1, 5);
    characters_.setLevelExp(1, 5, 100);
    characters_.setLevelExp(1, 6, 100);
    characters_.setLevelExp(1, 7, 300);
    // Different strengths in the records of levels 6 and 7 show which record was applied last.
    characters_.getCharacterLevelInfo(1, 6)->strBase_ = 16;
    characters_.getCharacterLevelInfo(1, 7)->strBase_ = 17;
    info.exp_ = 100;

    // calcNextExp only works out the distance to the threshold of the current level: 100 - 100 =
    // 0. The level stays at 5 although the threshold is reached.
    characters_.calcNextExp(1);
    EXPECT_EQ(info.level_, 5);
    EXPECT_EQ(characters_.getNextExp(1), 0);

    // The check goes on while the threshold of the current level is reached: 5 and 6 both ask for
    // 100, 7 asks for 300, so 100 experience stops at 7.
    characters_.checkAllLevels();
    EXPECT_EQ(info.level_, 7);  // 6 is passed as well: its threshold is reached too
    EXPECT_EQ(info.strBase_, 17);
    characters_.calcNextExp(1);
    // Counted from the new level: 300 - 100 = 200.
    EXPECT_EQ(characters_.getNextExp(1), 200);
}

TEST_F(RpgStateTest, LevelsOutsideTheTableAreBoundedEverywhere) {
    struct Case {
        int32_t level;
        int32_t afterCheck;
    };
    // Only 999 moves: its threshold of 0 is reached with 50 experience, and at 1000 the climb ends
    // for want of a threshold. The other levels stay as they are, without being pulled into the
    // table.
    for (const Case& c : {Case{0, 0}, Case{1000, 1000}, Case{-3, -3}, Case{999, 1000}}) {
        RPGCharacterInfoManager characters;
        RPGCharacterInfo& info = *characters.party(2);
        info.available_ = 1;
        info.level_ = c.level;
        info.exp_ = 50;  // every threshold is 0
        characters.checkAllLevels();
        EXPECT_EQ(info.level_, c.afterCheck) << c.level;
        // No threshold exists from level 1000 on (nor below 0): next-exp 0.
        info.level_ = c.level;
        characters.calcNextExp(2);
        // Level 999 does have a threshold, 0, which lies below the 50 experience held; the result
        // is 0 there too, not -50.
        EXPECT_EQ(characters.getNextExp(2), 0) << c.level;
        EXPECT_EQ(characters.getToNextRate(2), 0.0f) << c.level;
    }
}

TEST_F(RpgStateTest, ToNextRateOfAnEmptySpanIsZero) {
    RPGCharacterInfo& info = join(1, 3);
    characters_.setLevelExp(1, 2, 100);
    characters_.setLevelExp(1, 3, 100);
    info.exp_ = 100;
    // The rate is the way covered between the threshold of the level below and that of the current
    // level. Both are 100 here, so the span is 0 and dividing by it has to be avoided.
    EXPECT_EQ(characters_.getToNextRate(1), 0.0f);
    characters_.setLevelExp(1, 3, 300);
    info.exp_ = 150;
    // (150 - 100) / (300 - 100) = 0.25.
    EXPECT_FLOAT_EQ(characters_.getToNextRate(1), 0.25f);
}

TEST_F(RpgStateTest, WMagicIsClampedToZeroAndMaxWMagic) {
    GameInfo info;
    // The upper bound is read from a global variable through this pointer, so a GameInfo has to be
    // in place before the first setWMagic.
    gameInfo = &info;
    info.setGlobalVar("maxwmagic", 100);
    party_.setWMagic(-5);
    EXPECT_EQ(party_.getWMagic(), 0);
    party_.setWMagic(250);
    EXPECT_EQ(party_.getWMagic(), 100);
    party_.addWMagic(-30);
    // 100 - 30: the bounded value was stored, not the 250 passed in.
    EXPECT_EQ(party_.getWMagic(), 70);
    // The pointer must not outlive the local it points to. The checks above are EXPECTs, which do
    // not leave the test, so this line is reached even when one fails.
    gameInfo = nullptr;
}

TEST_F(RpgStateTest, MoneyDigitsAndFigure) {
    // Money of zero still shows one digit, and every position reads 0.
    EXPECT_EQ(party_.getMoneyFig(), 1);
    for (int32_t n = 0; n < kMoneyDigits; ++n) {
        EXPECT_EQ(party_.getMoneyNumFig(n), 0);
    }
    // Two additions of the largest 32-bit value pass 32 bits, which shows that the sum is kept in
    // the wide type.
    party_.addMoneyValue(0xFFFFFFFFu);
    party_.addMoneyValue(0xFFFFFFFFu);
    EXPECT_EQ(party_.money(), UInt128(0x1FFFFFFFEull));
    EXPECT_EQ(party_.getMoneyFig(), 10);  // 8589934590
    EXPECT_EQ(party_.getMoneyNumFig(0), 0);
    EXPECT_EQ(party_.getMoneyNumFig(9), 8);
    EXPECT_EQ(party_.getMoneyNumFig(-3), 0);

    // Below zero wraps to 2^128 - 1: its 32 lowest decimal digits show.
    party_.setMoney(0);
    party_.subMoney(1);
    // 2^128 - 1 has 39 decimal digits, but the count stops at 32, and a position past the last one
    // reads position 31.
    EXPECT_EQ(party_.getMoneyFig(), 32);
    EXPECT_EQ(party_.getMoneyNumFig(40), party_.getMoneyNumFig(31));
    EXPECT_EQ(party_.getMoneyNumFig(0), 5);  // 340282366920938463463374607431768211455
    // Unlike the subtraction above, setting -1 does not fill all 128 bits: the value is taken as
    // 32 bits unsigned, which gives 4294967295 with its ten digits.
    party_.setMoney(-1);
    EXPECT_EQ(party_.getMoney(), 4294967295u);
    EXPECT_EQ(party_.getMoneyFig(), 10);
}

TEST_F(RpgStateTest, EmptyGroupListsOnlyIdZeroAndListsFollowMapOrder) {
    // This call also builds the list which the InDirect lookups of an id then read, as they take
    // an index but no group. The list starts with a 0 even when the group has no records.
    EXPECT_EQ(characters_.getCharacterInfoNum(5), 1);
    EXPECT_EQ(characters_.getCharacterIDInDirect(0), 0);
    // The leading 0 is only a list entry: group 5 has no record 0, so the lookup gives null and
    // not a new record.
    EXPECT_EQ(characters_.getCharacterInfoInDirect(5, 0), nullptr);
    // 3 and 14 fall into the same bucket and 1 into an earlier one, so the insertion order 3, 14,
    // 1 is listed as 0, 1, 14, 3.
    for (const int32_t id : {3, 14, 1}) {
        characters_.getCharacterInfo(6, id);
    }
    EXPECT_EQ(characters_.getCharacterInfoNum(6), 4);
    EXPECT_EQ(characters_.getCharacterIDInDirect(1), 1);
    EXPECT_EQ(characters_.getCharacterIDInDirect(2), 14);  // bucket 3: newest first
    EXPECT_EQ(characters_.getCharacterIDInDirect(3), 3);
    // An index outside the list gives id 0, which cannot be told from the leading entry, while the
    // record lookup further down answers with null.
    EXPECT_EQ(characters_.getCharacterIDInDirect(4), 0);
    EXPECT_EQ(characters_.getCharacterIDInDirect(-1), 0);
    EXPECT_EQ(characters_.getCharacterInfoInDirect(6, 2), characters_.getCharacterInfo(6, 14));
    EXPECT_EQ(characters_.getCharacterInfoInDirect(6, 9), nullptr);
}

TEST_F(RpgStateTest, LoverTiesGoToTheLowestIdAndNegativeRowsKeepTheirChoice) {
    // Only available characters can be chosen as lover, so the candidates have to join first.
    for (const int32_t c : {1, 2, 3, 4}) {
        join(c, 1);
    }
    // 4 gets its value before 3, so choosing 3 in the tie depends on the id and not on the order
    // of the calls.
    party_.setLoveBase(1, 4, 30);
    party_.setLoveBase(1, 3, 30);
    EXPECT_EQ(party_.getLoverID(1), 3);
    EXPECT_EQ(party_.getLoveBase(4, 1), 30);  // stored both ways
    // 150 is cut to 99, and the mirrored entry gets the cut value as well.
    party_.setLoveBase(2, 5, 150);
    EXPECT_EQ(party_.getLoveBase(2, 5), 99);
    EXPECT_EQ(party_.getLoveBase(5, 2), 99);
    // With 5 left out, every remaining candidate stands at 0, and the tie goes to the lowest id.
    EXPECT_EQ(party_.getLoverID(2), 1);  // 5 is not available

    // The temporary choice goes by base plus temporary love. This first result is the one that has
    // to survive the last calculation.
    party_.calcTmpLover();
    EXPECT_EQ(party_.getTmpLoverID(1), 3);
    party_.addTmpLove(1, 3, -40);
    party_.addTmpLove(1, 4, -40);
    EXPECT_EQ(party_.tmpLove_[3][1], -40);
    // The best base value is 30, so with -100 added to each partner no sum reaches 0 and there is
    // no candidate.
    for (int32_t p = 1; p < kRpgCharacters; ++p) {
        party_.setTmpLove(1, p, -100);
    }
    party_.calcTmpLover();
    EXPECT_EQ(party_.getTmpLoverID(1), 3);  // every sum below 0: unchanged
}

TEST_F(RpgStateTest, OutOfRangeTableIndexesReadZeroAndWriteNothing) {
    // Each write below has exactly one index out of range and the others valid, so every bound is
    // tested by itself. Comparing whole tables with this copy also catches a write that lands in a
    // neighbouring entry.
    const RPGPartyCommonInfo before = party_;
    party_.setActionSlot(20, 0, 0, 9);
    party_.setActionSlot(1, 5, 0, 9);
    party_.setActionSlot(1, 0, -1, 9);
    party_.setAccessory(-1, 0, 9);
    party_.setAccessory(1, 3, 9);
    party_.setMagicAvailable(1, 3, 0, 9);
    party_.setMagicAvailable(20, 0, 0, 9);
    party_.setLoveBase(20, 1, 9);
    party_.setTmpLove(1, -2, 9);
    party_.setAccessoryAvailable(20, 1, 9);
    characters_.setLevelExp(20, 1, 9);
    characters_.setLevelExp(1, 1000, 9);
    EXPECT_EQ(party_.actionSlots_, before.actionSlots_);
    EXPECT_EQ(party_.accessories_, before.accessories_);
    EXPECT_EQ(party_.loveBase_, before.loveBase_);
    EXPECT_EQ(party_.tmpLove_, before.tmpLove_);
    EXPECT_EQ(party_.getActionSlot(1, 5, 0), 0);
    EXPECT_EQ(party_.getAccessory(1, 3), 0);
    EXPECT_EQ(party_.getMagicAvailable(1, -1, 0), 0);
    EXPECT_EQ(party_.getLove(0, 20), 0);
    EXPECT_EQ(characters_.getLevelExp(1, 1000), 0);
    EXPECT_EQ(characters_.getNextExp(25), 0);
    // An empty slot within range reads -1, so the 0 from an index out of range is a different
    // answer.
    EXPECT_EQ(party_.getActionSlot(1, 1, 1), -1);  // init sets characters 1..19 to -1
}

TEST_F(RpgStateTest, ForceLevelFillsHpAndTakesTheExperienceOfTheLevelBelow) {
    RPGCharacterInfo& info = join(2, 1);
    // Hit points come from the record of level 4 itself, experience from the record of level 3,
    // where level 4 begins.
    characters_.getCharacterLevelInfo(2, 4)->hpBase_ = 80;
    characters_.getCharacterLevelInfo(2, 3)->exp_ = 900;
    info.hpAcs_ = 5;
    info.mp_ = 7;
    characters_.forceOneCharacterLevel(2, 4);
    EXPECT_EQ(info.level_, 4);
    // The 80 of the level record plus the 5 held in hpAcs_.
    EXPECT_EQ(info.hp_, 85);
    // Magic points are not refilled by a forced level.
    EXPECT_EQ(info.mp_, 7);
    EXPECT_EQ(info.exp_, 900);
}

TEST_F(RpgStateTest, ExperienceGoesToThePartyAndTheAvailableCharacters) {
    RPGCharacterInfo& one = join(1, 1);
    RPGCharacterInfo& two = *characters_.party(2);
    characters_.setLevelExp(1, 1, 10);
    characters_.setLevelExp(1, 2, 100);
    // 25 passes the threshold of level 1 (10) but not that of level 2 (100), so character 1 rises
    // by one level. Character 2 has not joined and gets nothing.
    characters_.addExp(25);
    EXPECT_EQ(party_.getExp(), 25);
    EXPECT_EQ(one.exp_, 25);
    EXPECT_EQ(two.exp_, 0);
    EXPECT_EQ(one.level_, 2);
    // Setting replaces the total both of the party and of the available characters, where adding
    // would give 28.
    characters_.setExp(3);
    EXPECT_EQ(one.exp_, 3);
    EXPECT_EQ(party_.getExp(), 3);
}

TEST_F(RpgStateTest, StatusResetAndRecover) {
    RPGCharacterInfo& info = join(1, 1);
    info.hpBase_ = 100;
    info.hpAcs_ = 20;
    info.strBuff_ = 5;
    info.speedBuff_ = 0.5;
    info.noMove_ = 1;
    characters_.addExpRate_ = 2.0;
    characters_.keepCrystal_ = 3;
    characters_.resetPartyStatus();
    // The reset fills hit points to the base value alone; the 20 of hpAcs_ come in only with
    // recoverPartyStatus below, which gives 120.
    EXPECT_EQ(info.hp_, 100);
    EXPECT_EQ(info.strBuff_, 0);
    EXPECT_EQ(info.speedBuff_, 0.0);
    EXPECT_EQ(info.noMove_, 0);
    EXPECT_EQ(characters_.addExpRate_, 1.0);
    EXPECT_EQ(characters_.keepCrystal_, 0);
    characters_.recoverPartyStatus();
    EXPECT_EQ(info.hp_, 120);
    EXPECT_EQ(characters_.getLivingCharaID(), 1);
    info.hp_ = 0;
    // An available character with 0 hit points does not count as living, and -1 says that nobody
    // is left.
    EXPECT_EQ(characters_.getLivingCharaID(), -1);
}

TEST_F(RpgStateTest, CurrentHpAndMpAreLoweredToTheirMaximum) {
    RPGCharacterInfo& info = *characters_.party(1);
    info.hpBase_ = 100;
    info.hpAcs_ = 20;
    info.mpBase_ = 40;
    // The maximum is hpBase_ plus hpAcs_, 120.
    info.setHP(500);
    EXPECT_EQ(info.hp_, 120);
    info.subHP(150);
    // Hit points have no lower bound: 120 - 150 stays -30. Magic points differ, as 30 - 50 ends at
    // 0.
    EXPECT_EQ(info.hp_, -30);
    info.mp_ = 30;
    info.subMP(50);
    EXPECT_EQ(info.mp_, 0);
    info.addMP(1000);
    EXPECT_EQ(info.mp_, 40);
}

TEST_F(RpgStateTest, ARecordKeepsItsAddressAndFindCreatesNothing) {
    RPGCharacterInfo* first = characters_.getCharacterInfo(1, 7);
    // Fifty insertions, 7 among them again, make the container grow; callers hold on to pointers
    // and references across such growth.
    for (int32_t i = 0; i < 50; ++i) {
        characters_.getCharacterInfo(1, i);
    }
    EXPECT_EQ(characters_.getCharacterInfo(1, 7), first);
    // The order matters: findGroup comes second, so it would see a group that this lookup had
    // created.
    EXPECT_EQ(characters_.findCharacterInfo(9, 7), nullptr);
    EXPECT_EQ(characters_.findGroup(9), nullptr);
}

// Every party lookup creates the records it reads and leaves them in place
// (the party's list then holds them), and the answers are those of new
// records for the characters that had none.
TEST_F(RpgStateTest, PartyReadsAndExperienceCreateTheRecordsTheyRead) {
    // The first 0 is the list's fixed leading entry, not character 0; these reads touch characters
    // 1 to 19.
    std::vector<int32_t> everyone{0};
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        everyone.push_back(c);
    }
    struct Read {
        const char* name;
        std::function<double(RPGCharacterInfoManager&)> read;
        double expected;
        std::vector<int32_t> list;  // the party's list afterwards
    };
    const Read reads[] = {
        {"getAverageLevel", [](auto& m) { return double(m.getAverageLevel()); }, 6.0, everyone},
        // The first living character is 2: the search reads 1 and 2.
        {"getLivingCharaID", [](auto& m) { return double(m.getLivingCharaID()); }, 2.0, {0, 1, 2}},
        {"getHPRate of a joined one", [](auto& m) { return double(m.getHPRate(2)); }, 0.5, {0, 2}},
        {"getHPRate of a new one", [](auto& m) { return double(m.getHPRate(3)); }, 0.0, {0, 2, 3}},
        {"isCharacterAvailable", [](auto& m) { return double(m.isCharacterAvailable(4)); }, 0.0,
         {0, 2, 4}},
        {"isCharacterAlive", [](auto& m) { return double(m.isCharacterAlive(5)); }, 0.0, {0, 2, 5}},
        {"checkOneCharacterLevel", [](auto& m) { return double(m.checkOneCharacterLevel(7)); },
         double(kNewCharacterLevel), {0, 2, 7}},
        {"checkAllLevels", [](auto& m) { m.checkAllLevels(); return double(m.party(2)->level_); },
         6.0, everyone},
        {"addExp", [](auto& m) { m.addExp(5); return double(m.party(2)->exp_); }, 5.0, everyone},
        {"setExp", [](auto& m) { m.setExp(7); return double(m.party(2)->exp_); }, 7.0, everyone},
    };
    // Each read starts from a new manager, because the records it creates stay and would show up
    // in the list of the next one.
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        RPGCharacterInfoManager m;
        RPGCharacterInfo& joined = *m.party(2);
        joined.available_ = 1;
        joined.level_ = 6;
        joined.hpBase_ = 10;
        joined.hp_ = 5;
        // Thresholds start at 0, so without this one any experience would reach them and the
        // expected level 6 would not hold.
        m.setLevelExp(2, 6, 1000);  // no level is gained
        EXPECT_EQ(r.read(m), r.expected);
        std::vector<int32_t> list;
        // The count has to come first: it builds the list that getCharacterIDInDirect walks.
        const int32_t n = m.getCharacterInfoNum(kPartyGroup);
        for (int32_t i = 0; i < n; ++i) {
            list.push_back(m.getCharacterIDInDirect(i));
        }
        EXPECT_EQ(list, r.list);
        // The records added by the read must not have moved the one already there.
        EXPECT_EQ(m.party(2), &joined);
    }
}

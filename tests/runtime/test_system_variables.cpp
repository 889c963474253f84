// The readers of the system variables over a real game state, real objects
// and the frame clock, with fakes for the views of later subsystems.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Src/bulletml/node_number.h"
#include "Src/bulletml/system_variables.h"
#include "Src/core/frame_counter.h"
#include "Src/core/game_random.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/system_variable_readers.h"
#include "Src/runtime/system_variable_sources.h"
#include "tests/runtime/game_state_fixture.h"

namespace {

// ---- Fakes of the later subsystems ---------------------------------------------

class FakeInput : public InputView {
public:
    // Returns 321 for code 100 and 123 for other codes, so the expected _mouse_x of 321 and
    // _mouse_y of 123 show that the two readers ask for different codes.
    int32_t getMouseBits(int32_t code) const override { return code == 100 ? 321 : 123; }
    int32_t keyAssignCount() const override { return static_cast<int32_t>(table.size()); }
    // at() throws on an index outside the table, so a reader that passes an unchecked index makes
    // the test fail instead of reading stray memory.
    int32_t getKeyAssign(int32_t index) const override {
        return table.at(static_cast<size_t>(index));
    }
    std::vector<int32_t> table;
};

class FakeSound : public SoundView {
public:
    // The result depends on the category, so each volume variable proves which category it asked
    // for: 0 gives 3, 1 gives 4, 2 gives 5.
    int32_t getCategoryLevel(int32_t category) const override { return category + 3; }
};

class FakeDeviceCaps : public DeviceCapsView {
public:
    // Records each code before answering, which lets a test compare both the codes and their order
    // with what the reader passed.
    bool isSupported(uint32_t code) override {
        asked.push_back(code);
        return code == 21;
    }
    std::vector<uint32_t> asked;
};

class FakeNetwork : public NetworkView {
public:
    int32_t isOnline() const override { return 1; }
    int32_t isNetworkError() const override { return 1; }
};

class FakeSelectables : public SelectableView {
public:
    int32_t cursorX() const override { return 2; }
    int32_t cursorY() const override { return 3; }
    // The paused and unpaused answers differ, so the value read shows which pause state the reader
    // handed over.
    int32_t tableDx(bool pause) const override { return pause ? 40 : 10; }
    int32_t tableDy(bool pause) const override { return pause ? 50 : 20; }
    // Taking the cancel consumes it: any positive pending count yields a single 1 and drops to
    // zero, so pending = 3 reads as 1 and then 0.
    int32_t takeCancel() override {
        if (pending > 0) {
            pending = 0;
            return 1;
        }
        return 0;
    }
    int32_t pending = 0;
};

class FakeRecord : public CharacterRecord {
public:
    int32_t hitPoints() const override { return stats.hp; }
    void setHitPoints(int32_t hp) override { stats.hp = hp; }
    // The maximum is the sum of base, accessory and buff, so a base of 100 with a buff of 20 gives
    // 120.
    int32_t maxHitPoints() const override {
        return stats.hpBase + stats.hpAccessory + stats.hpBuff;
    }
    int32_t damageOverTime() const override { return 0; }
    CharacterStats stats;
};

class FakeCharacters : public CharacterView {
public:
    // Keeps the last request for inspection and has a record for group 1 alone; any other group
    // gets null, which the readers must turn into zero.
    CharacterRecord* getCharacterInfo(int32_t group, int32_t id) override {
        lastGroup = group;
        lastId = id;
        return group == 1 ? &record : nullptr;
    }
    // Recognises its own record by address, not by content. For any other record it returns false
    // and leaves out untouched.
    bool readStats(const CharacterRecord& r, CharacterStats& out) const override {
        if (&r != &record)
            return false;
        out = record.stats;
        return true;
    }
    int32_t selectedParty() const override { return 6; }
    FakeRecord record;
    int32_t lastGroup = -1;
    int32_t lastId = -1;
};

class FakeReplays : public ReplayRecordView {
public:
    uint32_t mode() const override { return 2; }
    // Writes the word even when nothing is held, so the caller has to go by the return value and
    // not by the content of out.
    bool stageFlagWord(uint32_t& out) const override {
        out = word;
        return held;
    }
    // Slot 1 holds the largest 32-bit value, which would come out as -1 if a reader passed it
    // through a signed integer.
    uint32_t getReplayScore(int32_t slot) const override { return slot == 1 ? 0xFFFFFFFFu : 0u; }
    // A negative frame difference in slot 0 shows whether the sign survives the reading and
    // whether the digit forms work on the magnitude.
    int32_t getReplayDFrame(int32_t slot) const override { return slot == 0 ? -4096 : 0; }
    int32_t getReplayYear(int32_t slot) const override { return 2000 + slot; }
    uint32_t word = 0;
    bool held = false;
};

class FakeScores : public ScoreRecordView {
public:
    // One table, outer 1 and inner 2, holds three entries, so its valid entry numbers are 0 to 2;
    // other index pairs report an empty table.
    int32_t localRecordCount(int32_t outer, int32_t inner) const override {
        return outer == 1 && inner == 2 ? 3 : 0;
    }
    // Answers for any index without a check, so a zero in the tests has to come from the reader's
    // own comparison with the record count. The first value is read back as hhmm and the last as
    // avgfps100.
    ScoreRecordTimes localRecordTimes(int32_t, int32_t, int32_t entry) const override {
        return {static_cast<uint32_t>(1200 + entry), 99, 7, 5998};
    }
    // The added 1 keeps even cell (0, 0) from being zero, so a rank of 0 can be told apart as the
    // answer for a cell outside the grid. Row 4, column 3 gives 4004.
    uint32_t ownRank(int32_t row, int32_t col) const override {
        return static_cast<uint32_t>(1000 * row + col + 1);
    }
    uint32_t getScoreDframe(int32_t a0, int32_t a1, int32_t a2) const override {
        return static_cast<uint32_t>(98765 + a0 + a1 + a2);
    }
    uint32_t getOnlineReplayHhmm(int32_t entry) const override { return entry == 4 ? 2358 : 0; }
    // Each argument lands in its own decimal place, so swapped arguments change the result: 1, 2,
    // 3, 4 gives 1234.
    uint32_t getHiscoreNumfignum(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const override {
        return static_cast<uint32_t>(a0 * 1000 + a1 * 100 + a2 * 10 + a3);
    }
};

// ---- Fixture ---------------------------------------------------------------------

class SystemVariablesTest : public GameStateTest {
protected:
    // The readers must be installed before a test evaluates a variable, and the global frame
    // counter is pointed at this fixture's own clock so that tests can set its fields directly.
    void SetUp() override {
        GameStateTest::SetUp();
        startUp();
        installSystemVariableReaders();
        frameCounter = &clock_;
        manager_ = std::make_unique<BulletObjectManager>();
    }

    // The globals outlive the fixture, so their pointers are cleared here: frameCounter refers to
    // the member clock_, and the sources may still hold addresses of fakes that were local to the
    // test body and are already gone.
    void TearDown() override {
        manager_.reset();
        frameCounter = nullptr;
        systemVariableSources = SystemVariableSources{};
        GameStateTest::TearDown();
    }

    // Evaluates a variable by name. An unknown name yields id 0, which evaluates to 0.0, so
    // without the check on the id a misspelt name would pass wherever zero is expected.
    static double read(const char* name) {
        const int32_t id = findSystemVariable(NameId::intern(name));
        EXPECT_NE(id, 0) << name;
        return evaluateSystemVariable(id);
    }

    // Stores the values as _arg0, _arg1 and so on, in list order. Arguments beyond the list keep
    // what an earlier call in the same test gave them.
    static void setArgs(std::initializer_list<double> values) {
        int i = 0;
        for (const double v : values) {
            std::string name = "_arg";
            name += std::to_string(i++);
            gameInfo->setVar(name, v);
        }
    }

    // Creates the object through the manager's enemymgr_, so manager_ must exist, and places its
    // centre at the given point. Tests use the returned pointer without deleting it.
    BulletObject* makeObject(float cx, float cy) {
        BulletObject* o = manager_->enemymgr_->createObject();
        o->setRawCx(cx);
        o->setRawCy(cy);
        return o;
    }

    FrameCounter clock_;
    std::unique_ptr<BulletObjectManager> manager_;
};

// ---- Registry ----------------------------------------------------------------------

struct Registered {
    int32_t id;
    const char* name;
};

// The macro turns each entry of the .def list into one initializer, so the table follows that list
// in content and order.
constexpr Registered kRegistered[] = {
#define VELLIS_SYSTEM_VARIABLE(id, name) {id, name},
#include "Src/bulletml/system_variables.def"
};

// Ids must run from 1 without gaps in list order, because other code walks them from 1 to the
// count and 0 stands for an unknown name. Adding a variable means updating the expected count here
// and, if it goes at the end, the check on the last name.
TEST_F(SystemVariablesTest, AllNamesResolveToTheirIdsInOrderAndHaveReaders) {
    ASSERT_EQ(std::size(kRegistered), size_t{344});
    for (size_t i = 0; i < std::size(kRegistered); ++i) {
        EXPECT_EQ(kRegistered[i].id, static_cast<int32_t>(i + 1));
        EXPECT_EQ(lookupSystemVariable(NameId::intern(kRegistered[i].name)), kRegistered[i].id)
            << kRegistered[i].name;
    }
    EXPECT_EQ(lookupSystemVariable(NameId::intern("_fps")), 2);
    EXPECT_EQ(lookupSystemVariable(NameId::intern("_myluck")), 344);
    EXPECT_TRUE(systemVariablesWithoutReader().empty());
}

TEST_F(SystemVariablesTest, IdsOutsideTheRegistryReadZero) {
    // A nonzero fps makes the valid id 2 read 60, so the zeros that follow come from the range
    // check and not from an idle clock. Id 345 is the first one past the end.
    clock_.fps = 60.0f;
    EXPECT_EQ(evaluateSystemVariable(2), 60.0);
    EXPECT_EQ(evaluateSystemVariable(0), 0.0);
    EXPECT_EQ(evaluateSystemVariable(345), 0.0);
    EXPECT_EQ(evaluateSystemVariable(-1), 0.0);
}

// Nothing a document can name may crash when the engine around it is absent.
TEST_F(SystemVariablesTest, EveryVariableReadsWithoutAnyManager) {
    manager_.reset();
    frameCounter = nullptr;
    releaseGameState();
    // Setting the global to null hides the settings without destroying them; the saved pointer is
    // put back after the loop.
    SystemInfo* const settings = systemInfo;
    systemInfo = nullptr;
    for (int32_t id = 1; id <= kSystemVariableCount; ++id) {
        if (id == 94)
            continue;  // "_rand" draws from the generator, which always exists
        if (id == 246)
            continue;  // "_pi" is a constant
        // An EXPECT lets the loop go on after a failure. An ASSERT would leave the function at
        // once and skip the line that restores systemInfo.
        EXPECT_EQ(evaluateSystemVariable(id), 0.0) << systemVariableName(id).text();
    }
    systemInfo = settings;
}

// ---- Generator and frame clock -------------------------------------------------

TEST_F(SystemVariablesTest, RandAfterSeedZeroGivesTheGeneratorSequence) {
    // The seed fixes the whole sequence. Each draw is divided by 32768, a power of two, so the
    // quotients are exact doubles and can be compared for equality.
    gameRandom.seed(0);
    EXPECT_EQ(read("_rand"), 38.0 / 32768.0);
    EXPECT_EQ(read("_rand"), 7719.0 / 32768.0);
    EXPECT_EQ(read("_rand"), 21238.0 / 32768.0);

    std::vector<double> first, second;
    gameRandom.seed(0);
    for (int i = 0; i < 1000; ++i)
        first.push_back(read("_rand"));
    // Seeding again must restart the sequence completely, so both runs of 1000 draws have to match
    // value for value.
    gameRandom.seed(0);
    for (int i = 0; i < 1000; ++i)
        second.push_back(read("_rand"));
    EXPECT_EQ(first, second);
    for (const double v : first) {
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);
    }
}

// Reading has a side effect: the current value is returned and the counter then goes up by one.
// Three reads starting at 41 give 41, 42 and 43 and leave 44 behind.
TEST_F(SystemVariablesTest, GenCounterCountsItsReads) {
    clock_.genCounter = 41;
    EXPECT_EQ(read("_gen_counter"), 41.0);
    EXPECT_EQ(read("_gen_counter"), 42.0);
    EXPECT_EQ(read("_gen_counter"), 43.0);
    EXPECT_EQ(clock_.genCounter, 44u);
}

TEST_F(SystemVariablesTest, FrameClockCountersAreUnsigned) {
    // This value has its top bit set, so a conversion through a signed 32-bit integer would give
    // -16 instead of 4294967280.
    clock_.frameNumber = 0xFFFFFFF0u;
    clock_.buzzFrame = 7;
    clock_.ttcFrame = 8;
    clock_.stagePlayFrame = 9;
    EXPECT_EQ(read("_framenum"), 4294967280.0);
    EXPECT_EQ(read("_buzz_frame"), 7.0);
    EXPECT_EQ(read("_ttc_frame"), 8.0);
    EXPECT_EQ(read("_stageplayframe"), 9.0);
}

// ---- Game variables ----------------------------------------------------------------

TEST_F(SystemVariablesTest, PlainGameVariablesReadTheirGameVariable) {
    // clang-format off
    const char* names[] = {
        "tbchain", "spflag", "stagenum", "retrynum", "qtime_frame", "misscount", "continuenum",
        "life", "maxlife", "bomb", "maxbomb", "tension", "difficulty", "nextstage", "stageflag",
        "stagemisscount", "waitkeynum", "weapontype", "maxcontinuenum", "targetecrystal", "ring",
        "magic_rate", "magicinterval", "pspirit", "pprate", "restartstage", "secret", "avgprate",
        "spcallframe", "last_enemy_cx", "last_enemy_cy", "total_retrynum", "practice_mode",
        "playermovex", "playermovey", "automagic_spirit", "vellismagic_spirit", "vellistype"};
    // clang-format on
    double value = 1.25;
    // Every name gets a value of its own, 1.25, 2.25 and so on, so a reader bound to the wrong
    // game variable is noticed, and the fraction shows that nothing is cut to an integer.
    for (const char* name : names) {
        gameInfo->setVar(name, value);
        std::string systemName = "_";
        systemName += name;
        EXPECT_EQ(read(systemName.c_str()), value) << name;
        value += 1.0;
    }
    // These two don't follow the loop's rule of adding one underscore: the first game variable
    // already carries it, and the second is spelt without the inner underscores of its system
    // variable.
    gameInfo->setVar("_player_type", 2);
    gameInfo->setVar("ttcitemframe", 30);
    EXPECT_EQ(read("_player_type"), 2.0);
    EXPECT_EQ(read("_ttc_item_frame"), 30.0);
}

// A _figure variable counts decimal digits, a _hidigit variable gives the place value of the
// leading digit (12345 gives 10000, and 0 still gives 1), and a _numfignum variable picks the
// digit at index A0 counted from the units. In 4567, index 2 is 5, index 40 is 0, and -1 is
// treated as 0 and gives 7. A maxspframe of zero or less reads as 360.
TEST_F(SystemVariablesTest, DigitFormsOfGameVariables) {
    struct Case {
        const char* variable;
        double value;
        const char* systemVariable;
        double arg0;
        double expected;
    } cases[] = {
        {"maxspframe", 0, "_maxspframe", 0, 360},
        {"maxspframe", -5, "_maxspframe", 0, 360},
        {"maxspframe", 100, "_maxspframe", 0, 100},
        {"qbonus_score", 7, "_qbonus_score_hidigit", 0, 1},
        {"qbonus_score", 12345, "_qbonus_score_hidigit", 0, 10000},
        {"qbonus_score", 0, "_qbonus_score_hidigit", 0, 1},
        {"groupnum", 250, "_var_groupnum", 0, 3},
        {"tension", 4567, "_tension_figure", 0, 4},
        {"ring", 4567, "_ring_figure", 0, 4},
        {"ring", 4567, "_ring_numfignum", 2, 5},
        {"ring", 4567, "_ring_numfignum", 40, 0},
        {"ring", 4567, "_ring_numfignum", -1, 7},
        {"targetecrystal", 908, "_targetecrystal_numfignum", 1, 0},
    };
    for (const Case& c : cases) {
        gameInfo->setVar(c.variable, c.value);
        setArgs({c.arg0});
        EXPECT_EQ(read(c.systemVariable), c.expected)
            << c.systemVariable << " with " << c.variable << " = " << c.value;
    }
}

// Reading a variable that takes an argument adds the missing _arg0 to the game variables, so even
// a read changes the table. The first count has to come before any call to setArgs.
TEST_F(SystemVariablesTest, ArgumentsThatWereNeverSetAreCreated) {
    EXPECT_EQ(gameInfo->tables().vars().count(NameId::intern("_arg0")), 0u);
    (void)read("_gameflag");
    EXPECT_EQ(gameInfo->tables().vars().count(NameId::intern("_arg0")), 1u);
}

// ---- Game state --------------------------------------------------------------------

TEST_F(SystemVariablesTest, CountersAndTheirDigits) {
    gameInfo->rank_ = 40302;
    // The counter is read as unsigned, so -1 becomes 4294967295, which has 10 digits.
    gameInfo->buzz_ = -1;
    gameInfo->prate_ = 500000;
    gameInfo->paused_ = 1;
    // Any nonzero state is reported as plain 1, which a stored value of 1 could not show.
    gameInfo->gameOver_ = 5;
    gameInfo->mpoint_ = 2.5;
    struct Case {
        const char* name;
        double arg0;
        double expected;
    } cases[] = {
        {"_rank", 0, 40302},         {"_rank_figure", 0, 5},     {"_rank_numfignum", 0, 2},
        {"_rank_numfignum", 2, 3},   {"_rank_numfignum", 31, 0}, {"_rank_numfignum", 99, 0},
        {"_buzz", 0, 4294967295.0},  {"_buzz_figure", 0, 10},    {"_prate_figure", 0, 6},
        {"_pausemode", 0, 1},        {"_gameover", 0, 1},        {"_mpoint", 0, 2.5},
        {"_playerswitchable", 0, 1},
    };
    // In 40302 digit 0 is the 2 and digit 2 is the 3; indexes past the last digit, such as 31 and
    // 99, read zero.
    for (const Case& c : cases) {
        setArgs({c.arg0});
        EXPECT_EQ(read(c.name), c.expected) << c.name << " A0=" << c.arg0;
    }
}

TEST_F(SystemVariablesTest, BigCounterDigitIndexIsClampedTo0To31) {
    // The total is cleared before the addition, so the digits come from 1234 alone.
    gameInfo2->eCrystal_ = UInt128(0);
    gameInfo2->addECrystal(1234);
    gameInfo2->updateECrystalDigits();
    // Index -7 becomes 0 and reads the units digit 4. Index 40 becomes 31, far beyond the four
    // digits of 1234, and reads 0.
    for (const auto& [a0, expected] :
         std::vector<std::pair<double, double>>{{0, 4}, {-7, 4}, {1, 3}, {3, 1}, {40, 0}}) {
        setArgs({a0});
        EXPECT_EQ(read("_ecrystal_numfignum"), expected) << "A0=" << a0;
    }
    EXPECT_EQ(read("_ecrystal"), 1234.0);
    EXPECT_EQ(read("_ecrystal_figure"), 4.0);
}

TEST_F(SystemVariablesTest, ReachedStageIndexesOutOfRangeReadZero) {
    gameInfo->reachedStageTable(1)[3 * 5 + 2] = 0x4;  // stage 1, bit 2 at outer 3, inner 2
    struct Case {
        double stage, bit, inner, outer, expected;
    } cases[] = {
        {1, 2, 2, 3, 1},  {1, 1, 2, 3, 0},  {1, 2, 3, 2, 0},
        {1, 2, -1, 3, 0}, {1, 2, 2, -1, 0}, {1, 2, -2147483648.0, -2147483648.0, 0},
        {0, 2, 2, 3, 0},  {1, 9, 2, 3, 0},
    };
    // The flat index is outer * 5 + inner, here 17, so each index needs its own check: outer 3
    // with inner -1 would land on 14, still a valid cell but the wrong one. The two smallest
    // integers would overflow in that product if it were formed before the check. Swapping inner
    // and outer leads to cell 13, where the bit is not set.
    for (const Case& c : cases) {
        setArgs({c.stage, c.bit, c.inner, c.outer});
        EXPECT_EQ(read("_reachstage"), c.expected)
            << c.stage << " " << c.bit << " " << c.inner << " " << c.outer;
        EXPECT_EQ(read("_reachstage1"), c.expected);
        EXPECT_EQ(read("_reachstage2"), 0.0);
    }
    // Only the first two arguments are replaced; _arg2 and _arg3 still hold 2 and 3 from the last
    // case.
    setArgs({1, 2});
    EXPECT_EQ(read("_reachstageall"), 1.0);
}

TEST_F(SystemVariablesTest, CollectionReadsZeroWhenCollectionsAreOff) {
    gameInfo->setCollection(5, 1);
    setArgs({5});
    EXPECT_EQ(read("_collection"), 1.0);
    // The switch acts when the variable is read: the entry set above stays stored, yet the
    // variable reads zero.
    systemInfo->noCollection_ = 1;
    EXPECT_EQ(read("_collection"), 0.0);
}

// ---- Objects -------------------------------------------------------------------------

TEST_F(SystemVariablesTest, AimDirectionPointsAtThePlayer) {
    // Angles are in degrees, clockwise from straight up, with y growing downwards. From (100, 100)
    // a player at (180, 100) is at 90, and one at (20, 100) is at 270, not -90.
    BulletObject* self = makeObject(100, 100);
    BulletObject* player = makeObject(0, 0);
    manager_->current_ = self;
    manager_->player_ = player;
    struct Case {
        float px, py;
        double expected;
    } cases[] = {{100, 20, 0}, {180, 100, 90}, {100, 180, 180}, {20, 100, 270}};
    for (const Case& c : cases) {
        player->setRawCx(c.px);
        player->setRawCy(c.py);
        EXPECT_NEAR(read("_aimdirection"), c.expected, 1e-5) << c.px << "," << c.py;
        EXPECT_NEAR(read("_saimdirection"), c.expected, 1e-5);  // no option: the same aim
    }

    // The positions tell the possible targets apart: the player, now at (20, 100), would give 270
    // and the option's own centre at (100, 40) would give 0, while its shape centre gives 90.
    BulletObject* option = makeObject(100, 40);
    option->collision_.offsetX = 30;
    option->collision_.offsetY = 60;  // shape centre (130, 100): right of the object
    manager_->optionObject_ = option;
    EXPECT_NEAR(read("_saimdirection"), 90.0, 1e-5);
    EXPECT_EQ(read("_option_cx"), 100.0);
    // Without an option the _option_cx reader falls back to the player's centre.
    manager_->optionObject_ = nullptr;
    EXPECT_EQ(read("_option_cx"), double(player->cx()));
}

TEST_F(SystemVariablesTest, ObjectVariablesReadZeroWithoutTheirObject) {
    // clang-format off
    const char* objectNames[] = {
        "_self_x", "_self_y", "_self_cx", "_self_cy", "_self_vx", "_self_vy", "_self_speed",
        "_self_direction", "_self_inv", "_self_score", "_self_score_figure",
        "_self_score_hidigit", "_self_drawlevel", "_counter", "_revenge_state", "_childflag",
        "_self_vital", "_parent_vx", "_parent_vy", "_parent_vital", "_parent_hprate",
        "_parent_mprate", "_myhp", "_myhpmax", "_mymp", "_mympmax", "_mystr", "_mydef", "_myagl",
        "_myspeed", "_myluck", "_aimdirection", "_saimdirection", "_player_x", "_player_y",
        "_player_cx", "_player_cy", "_pldx", "_player_vital", "_player_distance",
        "_option_distance", "_option_cx", "_option_cy"};
    // clang-format on
    FakeCharacters characters;
    // With a character source in place, the zeros of the _my variables come from the missing
    // current object and not from a missing source.
    systemVariableSources.characters = &characters;
    // A player but no current object, then neither.
    BulletObject* player = makeObject(50, 60);
    // With this flag bit set _pldx reads -1. The player variables are checked here while there is
    // no current object, which shows that they don't depend on one.
    player->flags_ = 0x8;
    manager_->player_ = player;
    EXPECT_EQ(read("_pldx"), -1.0);
    EXPECT_EQ(read("_player_cy"), 60.0);
    manager_->player_ = nullptr;
    for (const char* name : objectNames) {
        EXPECT_EQ(read(name), 0.0) << name;
    }
}

TEST_F(SystemVariablesTest, CurrentObjectFields) {
    BulletObject* self = makeObject(10, 20);
    self->setRawX(5);
    self->setVx(1.5f);
    // The digit forms use the magnitude of the score: -345 has 3 digits and a leading place value
    // of 100.
    self->score_ = -345;
    self->frameCount_ = -1;
    // The revenge state is taken from above the low eight bits of the flags, so 0x0A00 reads as
    // 10.
    self->flags_ = 0x0A00;
    self->vital_ = 77;
    manager_->current_ = self;
    EXPECT_EQ(read("_self_x"), 5.0);
    EXPECT_EQ(read("_self_cy"), 20.0);
    EXPECT_EQ(read("_self_vx"), 1.5);
    EXPECT_EQ(read("_self_score_figure"), 3.0);
    EXPECT_EQ(read("_self_score_hidigit"), 100.0);
    EXPECT_EQ(read("_counter"), 4294967295.0);
    EXPECT_EQ(read("_revenge_state"), 10.0);
    EXPECT_EQ(read("_self_vital"), 77.0);
    // Once an object carries a shared vital id, the shared value replaces its own: the read
    // changes from 77 to 900 although vital_ is untouched.
    self->cold().commandValues_.sharedVitalId() = 3;
    manager_->setSharedVital(3, 900);
    EXPECT_EQ(read("_self_vital"), 900.0);
}

TEST_F(SystemVariablesTest, ParentAndCharacterRecords) {
    FakeCharacters characters;
    characters.record.stats.hp = 30;
    characters.record.stats.hpBase = 100;
    characters.record.stats.hpBuff = 20;
    characters.record.stats.mp = 5;
    characters.record.stats.mpBase = 10;
    characters.record.stats.mpAccessory = 10;
    characters.record.stats.strBase = 1;
    characters.record.stats.strAccessory = 2;
    characters.record.stats.strBuff = 3;
    characters.record.stats.luck = 9;
    systemVariableSources.characters = &characters;

    BulletObject* self = makeObject(0, 0);
    // The group and id of the current object select its character record, and group 1 is the one
    // the fake answers for.
    self->clickGroup_ = 1;
    self->clickId_ = 4;
    manager_->current_ = self;
    EXPECT_EQ(read("_myhp"), 30.0);
    EXPECT_EQ(characters.lastId, 4);
    EXPECT_EQ(read("_myhpmax"), 120.0);
    EXPECT_EQ(read("_mympmax"), 20.0);
    EXPECT_EQ(read("_mystr"), 6.0);
    EXPECT_EQ(read("_myluck"), 9.0);
    EXPECT_EQ(getCurrentCharacterLuck(), 9u);
    EXPECT_EQ(read("_selected_party"), 6.0);
    self->clickGroup_ = 2;  // no record for this group
    EXPECT_EQ(read("_myhp"), 0.0);
    EXPECT_EQ(read("_myluck"), 0.0);

    EXPECT_EQ(read("_parent_mprate"), 0.0);  // no parent
    BulletObject* parent = makeObject(0, 0);
    parent->setVx(4);
    BulletObject::addChild(self, parent);
    self->cold().parent_ = parent;
    EXPECT_EQ(read("_parent_vx"), 4.0);
    EXPECT_EQ(read("_parent_mprate"), 1.0);  // parent without character record
    parent->setCharacter(&characters.record);
    // Current over maximum: 5 of 10 + 10 MP is 0.25, and 30 of 100 + 20 HP is 0.25 as well.
    EXPECT_EQ(read("_parent_mprate"), 0.25);
    EXPECT_NEAR(read("_parent_hprate"), 0.25, 1e-6);
    characters.record.stats.mpBase = 0;
    characters.record.stats.mpAccessory = 0;
    EXPECT_EQ(read("_parent_mprate"), 0.0);  // no MP at all: no rate
    // The record is local to this test, while the parent object lives until TearDown resets the
    // manager, so the pointer is cleared before it can dangle.
    parent->setCharacter(nullptr);
}

// ---- Input, menus, settings --------------------------------------------------------

TEST_F(SystemVariablesTest, KeyAssignOutsideTheTableReadsZero) {
    FakeInput input;
    // The reader starts at table index 35, so A0 from 0 to 4 covers the last five entries. A0 = 5
    // means index 40, one past the end, A0 = -36 means index -1, and adding 35 to the largest
    // integer would overflow, so the range has to be checked without relying on that sum.
    input.table.assign(40, 0);
    input.table[35] = 11;
    input.table[39] = 15;
    systemVariableSources.input = &input;
    for (const auto& [a0, expected] : std::vector<std::pair<double, double>>{
             {0, 11}, {4, 15}, {5, 0}, {-1, 0}, {-36, 0}, {2147483647.0, 0}, {-2147483648.0, 0}}) {
        setArgs({a0});
        EXPECT_EQ(read("_keyassign"), expected) << "A0=" << a0;
    }
    EXPECT_EQ(read("_mouse_x"), 321.0);
    EXPECT_EQ(read("_mouse_y"), 123.0);
}

TEST_F(SystemVariablesTest, MenusFollowThePauseAndTakeTheCancel) {
    FakeSelectables menus;
    systemVariableSources.selectables = &menus;
    EXPECT_EQ(read("_table_dx"), 10.0);
    gameInfo->paused_ = 1;
    EXPECT_EQ(read("_table_dx"), 40.0);
    EXPECT_EQ(read("_table_dy"), 50.0);
    menus.pending = 3;
    EXPECT_EQ(read("_cancelselectcnt"), 1.0);
    EXPECT_EQ(read("_cancelselectcnt"), 0.0);
}

TEST_F(SystemVariablesTest, ViewsAnswerForTheirSubsystems) {
    FakeSound sound;
    FakeDeviceCaps caps;
    FakeNetwork network;
    systemVariableSources.sound = &sound;
    systemVariableSources.deviceCaps = &caps;
    systemVariableSources.network = &network;
    EXPECT_EQ(read("_volse"), 3.0);     // category 0
    EXPECT_EQ(read("_volbgm"), 4.0);    // category 1
    EXPECT_EQ(read("_volvoice"), 5.0);  // category 2
    setArgs({21});
    EXPECT_EQ(read("_isd3dsupported"), 1.0);
    setArgs({22});
    EXPECT_EQ(read("_isd3dsupported"), 0.0);
    // Each read reached the view exactly once, with the argument passed on unchanged.
    EXPECT_EQ(caps.asked, (std::vector<uint32_t>{21, 22}));
    EXPECT_EQ(read("_isonline"), 1.0);
    EXPECT_EQ(read("_pendingonline"), 0.0);
    EXPECT_EQ(read("_networkerror"), 1.0);
}

TEST_F(SystemVariablesTest, SettingsAndConstants) {
    systemInfo->windowed_ = 0;
    systemInfo->majorVersion_ = 3;
    EXPECT_EQ(read("_screen_mode"), 0.0);
    EXPECT_EQ(read("_majorversion"), 3.0);
    // This is pi rounded to float and then widened to double, so it differs from the double
    // constant after the seventh decimal. Documents get exactly this value.
    EXPECT_EQ(read("_pi"), 3.1415927410125732);
    EXPECT_EQ(read("_ifdefdebug"), 0.0);
}

// ---- Records ---------------------------------------------------------------------------

TEST_F(SystemVariablesTest, OnlineReplayTimeOfDaySplitsIntoHourAndMinute) {
    FakeScores scores;
    systemVariableSources.scores = &scores;
    // The hour and minute are the two halves of one decimal number: 2358 / 100 is 23 and the
    // remainder is 58.
    setArgs({4});
    EXPECT_EQ(read("_online_replay_hhmm"), 2358.0);
    EXPECT_EQ(read("_online_replay_hour"), 23.0);
    EXPECT_EQ(read("_online_replay_min"), 58.0);
}

TEST_F(SystemVariablesTest, OwnRankOutsideTheGridReadsZero) {
    FakeScores scores;
    systemVariableSources.scores = &scores;
    struct Case {
        double a0, a1, a2, rank, figure, digit;
    } cases[] = {
        {4, 3, 2, 4004, 4, 0}, {0, 0, 0, 1, 1, 1},  {5, 0, 0, 0, 0, 0},
        {0, 5, 0, 0, 0, 0},    {-1, 0, 0, 0, 0, 0}, {0, -1, 0, 0, 0, 0},
    };
    // Row and column must both lie between 0 and 4. The fake would answer 5001 for row 5, so the
    // zero comes from the reader's check. Digit 2 of 4004 is its hundreds digit, 0.
    for (const Case& c : cases) {
        setArgs({c.a0, c.a1, c.a2});
        EXPECT_EQ(read("_online_rank"), c.rank) << c.a0 << "," << c.a1;
        EXPECT_EQ(read("_online_rank_figure"), c.figure);
        EXPECT_EQ(read("_online_rank_numfignum"), c.digit);
    }
}

TEST_F(SystemVariablesTest, DirectRecordReadsCheckEveryIndex) {
    FakeScores scores;
    systemVariableSources.scores = &scores;
    struct Case {
        double entry, outer, inner, hhmm;
    } cases[] = {
        {0, 1, 2, 1200}, {2, 1, 2, 1202}, {3, 1, 2, 0}, {-1, 1, 2, 0},
        {0, 5, 2, 0},    {0, 1, -1, 0},   {0, 0, 0, 0},
    };
    // The arguments are entry, outer and inner. Entry 2 is the last of three and gives 1202; entry
    // 3 would give 1203 from the fake if the count were not checked first.
    for (const Case& c : cases) {
        setArgs({c.entry, c.outer, c.inner});
        EXPECT_EQ(read("_hiscore_hhmm"), c.hhmm) << c.entry << " " << c.outer << " " << c.inner;
        EXPECT_EQ(read("_hiscore_avgfps100"), c.hhmm != 0 ? 5998.0 : 0.0);
        EXPECT_EQ(read("_online_hiscore_hhmm"), 0.0);  // the online tables are empty
    }
}

TEST_F(SystemVariablesTest, RecordGettersTakeTheArgumentsInOrder) {
    FakeScores scores;
    FakeReplays replays;
    systemVariableSources.scores = &scores;
    systemVariableSources.replays = &replays;
    setArgs({1, 2, 3, 4, 5});
    EXPECT_EQ(read("_hiscore_numfignum"), 1234.0);
    // The first three arguments go to the getter, 98765 + 1 + 2 + 3, and the fourth selects the
    // digit for the numfignum form.
    EXPECT_EQ(read("_score_dframe"), 98771.0);
    EXPECT_EQ(read("_score_dframe_figure"), 5.0);
    EXPECT_EQ(read("_score_dframe_numfignum"), 9.0);  // digit A3 = 4 of 98771
    setArgs({1, 2, 3, 0});
    EXPECT_EQ(read("_score_dframe_numfignum"), 1.0);  // A3 = 0: the units
    EXPECT_EQ(read("_replay_score"), 4294967295.0);   // unsigned
    EXPECT_EQ(read("_replay_yyyy"), 2001.0);
    EXPECT_EQ(read("_replay_stagescore"), 0.0);
    // A0 is the slot and A1 the digit index. Digits are taken from 4096 without its sign, so there
    // are 4 of them and index 2 is 0.
    setArgs({0, 2});
    EXPECT_EQ(read("_replay_dframe"), -4096.0);  // signed
    EXPECT_EQ(read("_replay_dframe_figure"), 4.0);
    EXPECT_EQ(read("_replay_dframe_numfignum"), 0.0);
    EXPECT_EQ(read("_replay_mode"), 2.0);
}

TEST_F(SystemVariablesTest, MyReplayEachStageReadsTwoBitsPerStage) {
    FakeReplays replays;
    systemVariableSources.replays = &replays;
    setArgs({1});
    EXPECT_EQ(read("_myreplay_eachstage"), 0.0);  // no replay data held
    replays.held = true;
    // Stage n uses the two bits starting at 2 * (n - 1). The low bits 0110 split into 10 for stage
    // 1 and 01 for stage 2, and the top two bits belong to stage 16.
    replays.word = 0xC0000006u;  // stage 1: 2, stage 2: 1, stage 16: 3
    // Stages outside 1 to 16 wrap around because the shift count is taken modulo 32: stage 17
    // shifts by 32, which becomes 0 and reads stage 1 again, while stage 0 shifts by -2, which
    // becomes 30 and reads stage 16.
    for (const auto& [stage, expected] : std::vector<std::pair<double, double>>{
             {1, 2}, {2, 1}, {3, 0}, {16, 3}, {17, 2}, {0, 3}, {-2147483648.0, 3}}) {
        setArgs({stage});
        EXPECT_EQ(read("_myreplay_eachstage"), expected) << "stage " << stage;
    }
    // The whole word is read as signed, so its set top bit makes the result -1073741818.
    EXPECT_EQ(read("_replay_stage_flag"), double(int32_t(0xC0000006u)));  // signed
}

// No score source is installed here: this variable reads the ranking tables of the game state
// itself. The last read uses index -1 while entry 0 holds 4321, so its zero comes from the index
// and not from an empty table.
TEST_F(SystemVariablesTest, HiscoreOfTheGameStatePassesItsArgumentsOn) {
    setArgs({0, 0, 0});
    EXPECT_EQ(read("_hiscore"), 0.0);  // the game state's default records hold score 0
    gameInfo->rankingTables().mutableListA(0)[0].words[RankingRecord::kScore] = 4321;
    EXPECT_EQ(read("_hiscore"), 4321.0);
    setArgs({-1, 0, 0});
    EXPECT_EQ(read("_hiscore"), 0.0);
}

// ---- Inside documents ------------------------------------------------------------------

TEST_F(SystemVariablesTest, CompiledValuesReadTheVariables) {
    BulletObject* self = makeObject(100, 100);
    BulletObject* player = makeObject(100, 20);
    manager_->current_ = self;
    manager_->player_ = player;
    // The player is straight above the object, so the aim is 0 and the expression yields 45. The
    // tolerance covers the rounding in the angle calculation.
    EXPECT_NEAR(BulletML_Node_Number::forText("$_aimdirection+45")->evaluate(), 45.0, 1e-5);
    EXPECT_EQ(BulletML_Node_Number::forText("$_self_cx")->evaluate(), 100.0);
    // Reading this counter advances it, so the result also shows when it is read: 7 * 2 = 14 holds
    // only if compiling the text does not consume a value first, which would give 16.
    clock_.genCounter = 7;
    EXPECT_EQ(BulletML_Node_Number::forText("$_gen_counter*2")->evaluate(), 14.0);
}

}  // namespace

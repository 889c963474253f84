// The command line of the stage runner: every number finite and in range.

#include "tools/stage_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a document in front of the arguments under test, because a command line without one is
// refused for that reason alone. `args` is taken by value, so the insertion leaves the caller's
// case as it was.
StageArgumentsResult parse(std::vector<std::string> args, StageArguments& out, std::string& error) {
    args.insert(args.begin(), {"--file", "doc.xml"});
    return parseStageArguments(args, out, error);
}

}  // namespace

TEST(StageArguments, NumbersOutOfRangeOrNotFiniteAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // args[1] is the bad value, which the loop uses in its checks. 2147483648 is one more than an
    // int32_t can hold, 1e300 is a finite double but too large for a float, and `12x` starts as a
    // number but has text left over.
    const Case cases[] = {
        {{"--frames", "nan"}, "option --frames takes"},
        {{"--frames", "inf"}, "option --frames takes"},
        {{"--frames", "-inf"}, "option --frames takes"},
        {{"--frames", "1e30"}, "option --frames takes"},
        {{"--frames", "-1"}, "option --frames takes"},
        {{"--frames", "2.5"}, "option --frames takes"},
        {{"--frames", "12x"}, "option --frames takes"},
        {{"--rank", "1e20"}, "option --rank takes"},
        {{"--rank", "-1e20"}, "option --rank takes"},
        {{"--rank", "nan"}, "option --rank takes"},
        {{"--rank", "2147483648"}, "option --rank takes"},
        {{"--player", "1e300,0"}, "option --player takes"},
        {{"--player", "0,inf"}, "option --player takes"},
        {{"--top", "nan,1"}, "option --top takes"},
        {{"--top", "1"}, "option --top takes"},
    };
    for (const Case& c : cases) {
        StageArguments out;
        std::string error;
        EXPECT_EQ(parse(c.args, out, error), StageArgumentsResult::Refused) << c.args[1];
        // rfind with position 0 can match only at the start, so a result of 0 means the message
        // begins with the reason.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.args[1] << ": " << error;
        EXPECT_NE(error.find(c.args[1]), std::string::npos) << error;
    }
}

TEST(StageArguments, NumbersInRangeAreTaken) {
    StageArguments out;
    std::string error;
    // 1e3 is a whole number in spite of its exponent, and -2147483648 is the lowest int32_t, just
    // inside the range.
    ASSERT_EQ(parse({"--frames", "1e3", "--rank", "-2147483648", "--player", "512,500.5", "--top", "-3,4"}, out,
                    error),
              StageArgumentsResult::Run)
        << error;
    EXPECT_EQ(out.frames, 1000);
    EXPECT_EQ(out.options.rank, INT32_MIN);
    ASSERT_TRUE(out.options.player.has_value());
    EXPECT_EQ(out.options.player->second, 500.5f);
    EXPECT_EQ(out.options.topX, -3.0f);

    StageArguments traced;
    ASSERT_EQ(parse({"--lists", "player,enemy"}, traced, error), StageArgumentsResult::Run) << error;
    // `lists` is a bit mask with one bit per list; `enemy` is bit 6, value 64.
    EXPECT_EQ(traced.lists, (1u << kPlayerTrace) | (1u << 6));

    StageArguments zero;
    // Zero frames is allowed; 2.9 passes as a rank, while a fraction such as 2.5 is refused for
    // --frames.
    ASSERT_EQ(parse({"--frames", "0", "--rank", "2.9"}, zero, error), StageArgumentsResult::Run) << error;
    EXPECT_EQ(zero.frames, 0);
    EXPECT_EQ(zero.options.rank, 2);  // a rank is truncated toward zero
}

TEST(StageArguments, UsageMistakesAreRefused) {
    StageArguments out;
    std::string error;
    EXPECT_EQ(parseStageArguments({"--frames"}, out, error), StageArgumentsResult::Refused);
    EXPECT_EQ(error.rfind("option --frames needs a whole number", 0), 0u);
    // Called without the helper, since it would add the document whose absence is the point here.
    EXPECT_EQ(parseStageArguments({"--frames", "3"}, out, error), StageArgumentsResult::Refused);
    EXPECT_EQ(error.rfind("no document given", 0), 0u);
    EXPECT_EQ(parse({"--lists", "bullet,nothing"}, out, error), StageArgumentsResult::Refused);
    EXPECT_EQ(error, "unknown list nothing");
    EXPECT_EQ(parseStageArguments({"--help"}, out, error), StageArgumentsResult::Help);
    EXPECT_EQ(parseStageArguments({"--version"}, out, error), StageArgumentsResult::Version);
    StageArguments typo;
    EXPECT_EQ(parse({"--frmaes", "3"}, typo, error), StageArgumentsResult::Refused);
    EXPECT_EQ(error, "unknown option --frmaes");
}

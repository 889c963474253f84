// The reader every tool's command line goes through, without a process:
// option forms, operands, the numbers' ranges and what is refused.

#include "tools/cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Outcome = cli::Reader::Outcome;

// The variables the reader writes into while parsing. A test that checks values takes a fresh Line
// for each command line, since read() resets nothing.
struct Line {
    bool flag = false;
    std::string text;
    int number = 7;
    std::vector<std::string> operands;
};

// Binds each option to a member of `line` and then parses. The limits given here, -5 to 1000 for
// the number and one to two operands, are the ones the refusal messages below quote, so changing
// them means changing that table too.
Outcome read(const std::vector<std::string>& args, Line& line, std::string& message) {
    cli::Reader reader("vellis_test run", "usage: vellis_test run [--flag] [--text T] [--number N] A [B]\n");
    reader.flag("--flag", line.flag)
        .text("--text", line.text)
        .whole("--number", line.number, -5, 1000)
        .operands(line.operands, 1, 2);
    return reader.parse(args, message);
}

}  // namespace

TEST(CommandLineReader, OptionsTakeTheirValueEitherWayAndOperandsAnywhere) {
    Line line;
    std::string message;
    // The arguments come already split, as a process would get them, so "x y" is one value. -5 is
    // the lower limit itself, which shows that the range includes its ends, and the leading dash
    // of a value does not make it an option.
    ASSERT_EQ(read({"a", "--text", "x y", "--number=-5", "--flag", "b"}, line, message), Outcome::Run) << message;
    EXPECT_TRUE(line.flag);
    EXPECT_EQ(line.text, "x y");
    EXPECT_EQ(line.number, -5);
    EXPECT_EQ(line.operands, (std::vector<std::string>{"a", "b"}));

    // "--" ends the options: what follows is an operand even with a dash;
    // a lone "-" is one too.
    Line dashed;
    ASSERT_EQ(read({"--", "--flag"}, dashed, message), Outcome::Run) << message;
    EXPECT_FALSE(dashed.flag);
    EXPECT_EQ(dashed.operands, (std::vector<std::string>{"--flag"}));
    Line dash;
    // The first "-" is an operand, while the second directly follows --text and is taken as its
    // value, so one operand remains.
    ASSERT_EQ(read({"-", "--text", "-"}, dash, message), Outcome::Run) << message;
    EXPECT_EQ(dash.operands, (std::vector<std::string>{"-"}));
    EXPECT_EQ(dash.text, "-");
}

TEST(CommandLineReader, HelpAndVersionWinWhereverTheyStand) {
    Line line;
    std::string message;
    EXPECT_EQ(read({"a", "--number", "1", "--help"}, line, message), Outcome::Help);
    EXPECT_EQ(message.rfind("usage: vellis_test run", 0), 0u);
    // No operand is given although one is required: asking for help has to be answered before the
    // operand count is checked.
    EXPECT_EQ(read({"-h"}, line, message), Outcome::Help);
    EXPECT_EQ(read({"--version"}, line, message), Outcome::Version);
    // The reader was made for "vellis_test run", but the version line names just the program,
    // without the command word.
    EXPECT_EQ(message, std::string("vellis_test ") + cli::kVersion + "\n");
}

TEST(CommandLineReader, MistakesAreRefusedWithTheirReason) {
    // Each reason is compared as the start of the message, so it may stop early, as for the
    // 20-digit number, which is too large for 64 bits. A missing value says "needs", whereas an
    // empty one is a value and gets "takes ... not ''".
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"a", "--nmuber", "3"}, "unknown option --nmuber"},
        {{"a", "-x"}, "unknown option -x"},
        {{"a", "--number"}, "option --number needs a whole number from -5 to 1000"},
        {{"a", "--number", "abc"}, "option --number takes a whole number from -5 to 1000, not 'abc'"},
        {{"a", "--number", "1001"}, "option --number takes a whole number from -5 to 1000, not '1001'"},
        {{"a", "--number", "-6"}, "option --number takes a whole number from -5 to 1000, not '-6'"},
        {{"a", "--number", "2.0"}, "option --number takes a whole number from -5 to 1000, not '2.0'"},
        {{"a", "--number", "+-2"}, "option --number takes a whole number from -5 to 1000, not '+-2'"},
        {{"a", "--number", ""}, "option --number takes a whole number from -5 to 1000, not ''"},
        {{"a", "--number", "99999999999999999999"}, "option --number takes a whole number"},
        {{"a", "--flag=yes"}, "option --flag takes no value"},
        {{}, "missing argument"},
        {{"a", "b", "c"}, "unexpected argument 'c'"},
    };
    for (const auto& c : cases) {
        Line line;
        std::string message;
        EXPECT_EQ(read(c.args, line, message), Outcome::Refused) << c.reason;
        EXPECT_EQ(message.rfind(c.reason, 0), 0u) << message;
    }
}

TEST(CommandLineReader, NumbersAreReadInFullWithinTheirRange) {
    // The result is an optional: a number when the whole text is one within the limits, both
    // included, otherwise nothing. A range of 0 to 0 therefore still accepts "0".
    EXPECT_EQ(cli::wholeNumber("+12", 0, 20), 12);
    EXPECT_EQ(cli::wholeNumber("0", 0, 0), 0);
    EXPECT_FALSE(cli::wholeNumber(" 1", 0, 20));
    EXPECT_FALSE(cli::wholeNumber("1 ", 0, 20));
    // Read as hexadecimal this would be 16 and within the range, so it is the form that is refused
    // here.
    EXPECT_FALSE(cli::wholeNumber("0x10", 0, 20));
    EXPECT_EQ(cli::realNumber("1e3", 0, 1000), 1000.0);
    // Comparisons with NaN are false, so a check that merely asks whether the value is below or
    // above the limits would let it through.
    EXPECT_FALSE(cli::realNumber("nan", -1e9, 1e9));
    EXPECT_FALSE(cli::realNumber("inf", -1e9, 1e9));
    // 1e400 is beyond the largest double, about 1.8e308, and must be refused rather than clamped
    // to a limit.
    EXPECT_FALSE(cli::realNumber("1e400", -1e9, 1e9));
}

// A tool with commands: the first word is the command; --help, --version
// and mistakes in its place are answered there.
TEST(CommandLineReader, ACommandWordIsFirst) {
    // readCommand returns nothing when the first word is a known command and the tool should go
    // on; otherwise it returns the exit code to end with. Only the first word decides: "--plain"
    // is refused although a valid command follows it.
    const std::vector<std::string> commands = {"pack", "list"};
    EXPECT_EQ(cli::readCommand({"list", "x"}, "vellis_t", "usage: vellis_t\n", commands), std::nullopt);
    EXPECT_EQ(cli::readCommand({"--version"}, "vellis_t", "usage: vellis_t\n", commands), cli::kExitOk);
    EXPECT_EQ(cli::readCommand({"--help", "list"}, "vellis_t", "usage: vellis_t\n", commands), cli::kExitOk);
    EXPECT_EQ(cli::readCommand({"lsit"}, "vellis_t", "usage: vellis_t\n", commands), cli::kExitUsage);
    EXPECT_EQ(cli::readCommand({"--plain", "list"}, "vellis_t", "usage: vellis_t\n", commands), cli::kExitUsage);
    EXPECT_EQ(cli::readCommand({}, "vellis_t", "usage: vellis_t\n", commands), cli::kExitUsage);
}

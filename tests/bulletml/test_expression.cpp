/*
 * Compiles expression texts and checks their values, how much of the text was accepted, and the
 * tree they become. Compiled parses and links one text into its own token list; evaluating the
 * root then finds parameters, locals and host variables through the EvaluationScope that the
 * fixture sets up. Two tables of rows share that fixture, while the rejected texts need no scope
 * because they are not evaluated. Readers of system variables live outside the fixture, so a test
 * that installs one has to remove it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Src/bulletml/disassembler.h"
#include "Src/bulletml/system_variables.h"
#include "Src/bulletml/token_calculator.h"

namespace {

// A compiled expression with its own token list.
struct Compiled {
    // Declared before calculator, which takes its address. The address is that of the vector, so
    // the list may grow while parsing.
    std::vector<CalcToken> tokens;
    TokenCalculator calculator{&tokens};
    int linkResult = -1;

    explicit Compiled(std::string_view text) {
        calculator.parse(text);
        linkResult = calculator.link();
    }
    bool ok() const { return linkResult == 0; }
    // Needs a successful link, and for variables a live EvaluationScope.
    double value() const { return calculator.root()->evaluate(); }
};

// Values the test host hands out.
class TestHost : public EvaluationHost {
public:
    double objectVariable(NameId name) override { return lookup(object, name); }
    double parentVariable(NameId name) override { return lookup(parent, name); }
    double globalVariable(NameId name) override { return lookup(globals, name); }

    std::unordered_map<NameId, double> object, parent, globals;

private:
    static double lookup(const std::unordered_map<NameId, double>& map, NameId name) {
        // Uses find, so asking for an unknown name gives 0 and does not add it.
        const auto it = map.find(name);
        return it != map.end() ? it->second : 0.0;
    }
};

class ExpressionTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < kParamBlockSlots; ++i) params_[i] = 0;
        context_.currentParams = params_;
        context_.currentLocals = &locals_;
        context_.host = &host_;
        // Made last, from the filled context. The context holds the addresses of params_ and
        // locals_, so tests may change both afterwards and the next evaluation sees it.
        scope_ = std::make_unique<EvaluationScope>(context_);
    }

    double params_[kParamBlockSlots];
    LocalVariableMap locals_;
    TestHost host_;
    EvaluationContext context_;
    // Declared last so that it is destroyed first, while the context and the data behind it still
    // exist.
    std::unique_ptr<EvaluationScope> scope_;
};

struct Row {
    const char* text;
    double expected;
};
// GoogleTest finds this by argument-dependent lookup and prints a failing row as "2+3*4 = 14"
// instead of raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.text << " = " << row.expected; }

class ExpressionTable : public ExpressionTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ExpressionTable, EvaluatesToItsValue) {
    // $n reads slot n - 1. The number may carry an exponent: $1e1 is $10, so the row "$1e1+0"
    // gives 7.
    params_[0] = 5;  // $1
    params_[9] = 7;  // $10
    const Compiled compiled(GetParam().text);
    ASSERT_TRUE(compiled.ok()) << GetParam().text;
    const double value = compiled.value();
    // Infinity is compared exactly. EXPECT_DOUBLE_EQ accepts 4 units in the last place, and the
    // largest finite double is only one below infinity.
    if (std::isinf(GetParam().expected)) {
        EXPECT_EQ(value, GetParam().expected) << GetParam().text;
    } else {
        EXPECT_DOUBLE_EQ(value, GetParam().expected) << GetParam().text;
    }
}

// Expressions and their values, with $1 = 5 and $10 = 7.
INSTANTIATE_TEST_SUITE_P(
    Values, ExpressionTable,
    ::testing::Values(Row{"2+3*4", 14}, Row{"2*3+4", 10}, Row{"10-4-3", 3}, Row{"2*-3", -6},
                      Row{"--5+0", 5}, Row{"-$1", -5}, Row{"7%3", 1}, Row{"-7%3", -1},
                      Row{"7.9%3", 1}, Row{"1/0", std::numeric_limits<double>::infinity()},
                      Row{"0/0-eq0/0", 0}, Row{"2-gt1", 1}, Row{"2-lt1", 0}, Row{"1-eq1", 1},
                      Row{"1-eq1-eq0", 1}, Row{"$1-gt2", 1}, Row{"-3", -3}, Row{"1+2 ", 3},
                      Row{"$1*2)", 10}, Row{"1+(2*3", 6}, Row{"$_nosuchname+1", 1},
                      Row{"$abc+1", 1}, Row{"$__+1", 1}, Row{"@_hp+0", 0}, Row{"$1e1+0", 7}));

// Literals and grouping beyond the table.
INSTANTIATE_TEST_SUITE_P(
    More, ExpressionTable,
    ::testing::Values(Row{"(1+2)*3", 9}, Row{"8/2/2", 2}, Row{"1.5e1+.5", 15.5},
                      Row{"2.*3", 6}, Row{"1E-1*10", 1}, Row{"2*(3-gt1)", 2},
                      Row{"-(2+3)", -5}, Row{"$2-gt-1", 1}, Row{"7%-3", 1},
                      Row{"1--1", 2}));

class FailingExpression : public ::testing::TestWithParam<const char*> {};

TEST_P(FailingExpression, CompilesToNothing) {
    const Compiled compiled(GetParam());
    EXPECT_EQ(compiled.linkResult, 1) << GetParam();
    EXPECT_TRUE(compiled.tokens.empty());
}

// A lone operand is refused, even in parentheses, though "-3" passes in the table above. Blanks
// before or inside the text fail as well, while the trailing one in "1+2 " is ignored.
INSTANTIATE_TEST_SUITE_P(Rejected, FailingExpression,
                         ::testing::Values("3", "$1", "(3)", "1 + 2", "", " 1+2", "1e+2",
                                           "2e+1e", ")1+2", "x+1", "$+1", "@"));

TEST_F(ExpressionTest, AcceptedLengthShowsIgnoredText) {
    EXPECT_EQ(Compiled("$1*2)").calculator.acceptedLength(), 4u);
    // Only one comparison is taken: "1-eq1" is 5 characters and gives 1. Had "-eq0" been read too,
    // the value would be 0.
    EXPECT_EQ(Compiled("1-eq1-eq0").calculator.acceptedLength(), 5u);
    EXPECT_EQ(Compiled("1+2").calculator.acceptedLength(), 3u);
}

TEST_F(ExpressionTest, MissingLocalIsCreatedWithZero) {
    const Compiled compiled("$abc+1");
    ASSERT_TRUE(compiled.ok());
    // Compiling leaves the locals alone; the entry appears with the first evaluation, and later
    // ones read whatever it holds then.
    EXPECT_EQ(locals_.count(NameId::intern("abc")), 0u);
    EXPECT_EQ(compiled.value(), 1);
    ASSERT_EQ(locals_.count(NameId::intern("abc")), 1u);
    EXPECT_EQ(locals_[NameId::intern("abc")], 0);
    locals_[NameId::intern("abc")] = 4;
    EXPECT_EQ(compiled.value(), 5);
}

TEST_F(ExpressionTest, UnknownSystemVariableIsNeverEntered) {
    const Compiled compiled("$_nosuchname+1");
    EXPECT_EQ(compiled.value(), 1);
    EXPECT_EQ(findSystemVariable(NameId::intern("_nosuchname")), 0);
    EXPECT_EQ(disassembleExpression(compiled.calculator.root()),
              "add\n  sysvar _nosuchname (0)\n  const 1\n");
}

TEST_F(ExpressionTest, DoubleUnderscoreAloneIsASystemVariableName) {
    EXPECT_EQ(disassembleExpression(Compiled("$__+1").calculator.root()),
              "add\n  sysvar __ (0)\n  const 1\n");
    host_.globals[NameId::intern("x")] = 41;
    const Compiled global("$__x+1");
    EXPECT_EQ(global.value(), 42);
    EXPECT_EQ(disassembleExpression(global.calculator.root()), "add\n  global x\n  const 1\n");
}

TEST_F(ExpressionTest, ObjectAndParentVariables) {
    host_.object[NameId::intern("hp")] = 30;
    host_.parent[NameId::intern("hp")] = 12;
    host_.parent[NameId::intern("")] = 3;
    EXPECT_EQ(Compiled("@hp+0").value(), 30);
    EXPECT_EQ(Compiled("@_hp*2").value(), 24);
    EXPECT_EQ(Compiled("@_+0").value(), 3);  // the parent's variable with the empty name
}

TEST_F(ExpressionTest, EverythingReadsZeroWithoutAContext) {
    // This scope lies over the fixture's for the length of the test, so parameters, locals and
    // host variables have no source.
    const EvaluationScope empty(EvaluationContext{});
    EXPECT_EQ(Compiled("$1+$abc+$__g+@hp+@_hp+$_fps").value(), 0);
}

namespace {
int drawCount = 0;
// Returns 1, 2, 3 and so on, so a result shows which operand was evaluated first.
double draw() { return ++drawCount; }
}  // namespace

TEST_F(ExpressionTest, OperandsAreEvaluatedRightFirstForPlusTimesAndRemainder) {
    const int randId = findSystemVariable(NameId::intern("_rand"));
    ASSERT_EQ(randId, 94);
    setSystemVariableReader(randId, &draw);
    // Left first would give 1 * 10 + 2 = 12 here, and 1 % 2 = 1 for the remainder below.
    drawCount = 0;
    // +: right first (draw 1), then the product, itself right first: 2 * 10.
    EXPECT_EQ(Compiled("$_rand*10+$_rand").value(), 21);
    drawCount = 0;
    EXPECT_EQ(Compiled("$_rand-$_rand").value(), -1);  // -: left first
    drawCount = 0;
    EXPECT_EQ(Compiled("$_rand%$_rand").value(), 0);  // %: right first: 2 % 1
    drawCount = 0;
    EXPECT_EQ(Compiled("$_rand-lt$_rand").value(), 1);  // comparisons: left first
    // The reader table outlasts the test, so the counter is taken out again.
    setSystemVariableReader(randId, nullptr);
}

// Operands are cut to 32-bit integers first. 0.5 becomes 0, NaN counts as 0, and a zero divisor
// gives 0. INT32_MIN % -1 overflows in C++ and gives 0 here.
TEST_F(ExpressionTest, RemainderNeverTraps) {
    EXPECT_EQ(Compiled("7%0").value(), 0);
    EXPECT_EQ(Compiled("7%0.5").value(), 0);
    EXPECT_EQ(Compiled("(0-2147483648)%-1").value(), 0);
    EXPECT_EQ(Compiled("(0/0)%3").value(), 0);
    EXPECT_EQ(Compiled("5%(0/0)").value(), 0);
    EXPECT_EQ(Compiled("1e300%7").value(), 2147483647 % 7);  // saturated
    EXPECT_EQ(Compiled("(0-1e300)%7").value(), -2);  // INT32_MIN % 7
}

TEST_F(ExpressionTest, ParameterSlotsOutsideTheBlockReadZero) {
    // Slot i holds i + 1, so $n reads n while it is in the block: $15 is the last, and $0 and $16
    // lie just outside.
    for (int i = 0; i < kParamBlockSlots; ++i) params_[i] = i + 1;
    EXPECT_EQ(Compiled("$15+0").value(), 15);
    const Compiled zero("$0+0");
    EXPECT_EQ(zero.value(), 0);
    EXPECT_EQ(zero.calculator.outOfRangeParams(), (std::vector<std::string_view>{"$0"}));
    EXPECT_EQ(Compiled("$16+0").value(), 0);
    EXPECT_EQ(Compiled("$99999999999999999999+0").value(), 0);
}

TEST_F(ExpressionTest, LongExpressionsLinkCorrectly) {
    std::string text = "1";
    for (int i = 0; i < 299; ++i) text += "+1";
    const Compiled compiled(text);
    ASSERT_TRUE(compiled.ok());
    EXPECT_GT(compiled.tokens.size(), 256u);
    EXPECT_EQ(compiled.value(), 300);
}

TEST_F(ExpressionTest, LimitsFailCleanly) {
    const std::string deep = std::string(5000, '(') + "1+1" + std::string(5000, ')');
    EXPECT_FALSE(Compiled(deep).ok());
    EXPECT_FALSE(Compiled(std::string(5000, '-') + "1").ok());
    std::string chain = "1";
    // Each + takes the sum so far as its left operand, so the tree deepens by one level per term.
    // Long chains therefore meet the same limit as nested parentheses and repeated signs.
    for (size_t i = 0; i < kMaxExpressionDepth + 10; ++i) chain += "+1";
    EXPECT_FALSE(Compiled(chain).ok());
}

TEST_F(ExpressionTest, DisassemblyShowsTheTree) {
    EXPECT_EQ(disassembleExpression(Compiled("2+3*$1").calculator.root()),
              "add\n"
              "  const 2\n"
              "  mul\n"
              "    const 3\n"
              "    param $1\n");
    // The sign becomes a product with -1 and binds tighter than the comparison. After an operand,
    // "-gt" is read as one operator, not as a minus.
    EXPECT_EQ(disassembleExpression(Compiled("-@x-gt$_fps").calculator.root()),
              "gt\n"
              "  mul\n"
              "    const -1\n"
              "    object x\n"
              "  sysvar _fps (2)\n");
}

}  // namespace

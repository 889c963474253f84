/*
 * Checks how the text of a number decides its kind, what each kind evaluates to, and which texts
 * are logged or stop the program. forText keeps one number per text for the whole process and
 * reports problems when it creates one, so what a test sees logged can depend on texts read
 * earlier. Parameters and locals are read from the EvaluationContext that an EvaluationScope puts
 * in force, so the scope must exist before they are evaluated.
 */
#include "Src/bulletml/node_number.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Src/bulletml/disassembler.h"
#include "Src/bulletml/system_variables.h"
#include "Src/bulletml/token_calculator.h"
#include "tests/bulletml/log_capture.h"

namespace {

using Kind = BulletML_Node_Number::Kind;

// Only the field that belongs to the row's kind is compared; the others are fillers.
struct NumberRow {
    const char* text;
    Kind kind;
    double constant;   // kind 1
    int32_t slot;      // kind 2
    const char* name;  // kinds 3 to 7
};
// GoogleTest finds this overload through the namespace of NumberRow, so it must stay beside the
// type; without it a failing row would be printed as raw bytes.
void PrintTo(const NumberRow& row, std::ostream* os) {
    *os << "\"" << row.text << "\" kind " << static_cast<int>(row.kind);
}

class NumberTable : public ::testing::TestWithParam<NumberRow> {};

TEST_P(NumberTable, DecidesTheKindFromTheText) {
    const NumberRow& row = GetParam();
    const BulletML_Node_Number* number = BulletML_Node_Number::forText(row.text);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->kind_, row.kind) << row.text;
    switch (row.kind) {
        case Kind::kConstant:
            EXPECT_EQ(number->constant_, row.constant) << row.text;
            break;
        // Slots count from 0 while the text counts from 1, so $12 is slot 11.
        case Kind::kParam:
            EXPECT_EQ(number->slot_, row.slot) << row.text;
            break;
        // Only the presence of a tree is checked here; what expressions yield is tested in
        // NumberTest.
        case Kind::kExpression:
            EXPECT_NE(number->root(), nullptr);
            break;
        // The name is stored without its prefix: $__score gives score and @_hp gives hp, but a
        // system variable keeps its underscore, as in _fps.
        default:
            EXPECT_EQ(number->name_.text(), row.name) << row.text;
    }
}

// Texts and the values they read as (rows that stop the program are tested
// below).
INSTANTIATE_TEST_SUITE_P(
    Values, NumberTable,
    ::testing::Values(NumberRow{"3", Kind::kConstant, 3, 0, ""},
                      NumberRow{"-2.5", Kind::kConstant, -2.5, 0, ""},
                      NumberRow{"1-2", Kind::kExpression, 0, 0, ""},
                      NumberRow{"", Kind::kConstant, 0, 0, ""},
                      NumberRow{".", Kind::kConstant, 0, 0, ""},
                      NumberRow{"$1", Kind::kParam, 0, 0, ""},
                      NumberRow{"$12", Kind::kParam, 0, 11, ""},
                      NumberRow{"$1a", Kind::kLocal, 0, 0, "1a"},
                      NumberRow{"$abc", Kind::kLocal, 0, 0, "abc"},
                      NumberRow{"$_fps", Kind::kSystemVariable, 0, 0, "_fps"},
                      NumberRow{"$__score", Kind::kGlobal, 0, 0, "score"},
                      NumberRow{"$__", Kind::kGlobal, 0, 0, ""},
                      NumberRow{"@hp", Kind::kObjectVariable, 0, 0, "hp"},
                      NumberRow{"@_hp", Kind::kParentVariable, 0, 0, "hp"},
                      NumberRow{"@", Kind::kObjectVariable, 0, 0, ""},
                      NumberRow{"$1*2", Kind::kExpression, 0, 0, ""}));

// Reading 1.5.2 stops at the second point. $ and $0 both give slot -1, and $300 keeps slot 299
// although the block is far shorter: the range matters only when the value is read.
INSTANTIATE_TEST_SUITE_P(
    More, NumberTable,
    ::testing::Values(NumberRow{"1.5.2", Kind::kConstant, 1.5, 0, ""},
                      NumberRow{"-", Kind::kConstant, 0, 0, ""},
                      NumberRow{"$", Kind::kParam, 0, -1, ""},
                      NumberRow{"$0", Kind::kParam, 0, -1, ""},
                      NumberRow{"$300", Kind::kParam, 0, 299, ""}));

class NumberTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Slot 0 holds 10 and slot 1 holds 20, so $n reads as ten times n.
        for (int i = 0; i < kParamBlockSlots; ++i) params_[i] = 10 * (i + 1);
        context_.currentParams = params_;
        context_.currentLocals = &locals_;
        scope_ = std::make_unique<EvaluationScope>(context_);
    }
    double params_[kParamBlockSlots];
    LocalVariableMap locals_;
    EvaluationContext context_;
    // Declared last so that it is destroyed first, while the context and the arrays behind it
    // still exist.
    std::unique_ptr<EvaluationScope> scope_;
};

TEST_F(NumberTest, ValuesReadTheirSources) {
    EXPECT_EQ(BulletML_Node_Number::forText("$2")->evaluate(), 20);
    EXPECT_EQ(BulletML_Node_Number::forText("1-2")->evaluate(), -1);
    EXPECT_EQ(BulletML_Node_Number::forText("$1*2")->evaluate(), 20);
    EXPECT_EQ(BulletML_Node_Number::forText("$abc")->evaluate(), 0);
    EXPECT_EQ(locals_.count(NameId::intern("abc")), 1u);  // reading created it
    EXPECT_EQ(BulletML_Node_Number::forText("@_hp")->evaluate(), 0);  // no parent
}

TEST_F(NumberTest, SameTextGivesTheSameNumber) {
    BulletML_Node_Number* first = BulletML_Node_Number::forText("$1+$2");
    // The text is put together at run time, which shows that the cache compares characters and not
    // addresses.
    EXPECT_EQ(BulletML_Node_Number::forText(std::string("$1") + "+$2"), first);
    EXPECT_NE(BulletML_Node_Number::forText("$1+$3"), first);
}

TEST_F(NumberTest, SlotsOutsideTheBlockReadZeroWithOneWarning) {
    LogCapture log;
    // Numbers are cached for the process: the warning comes with the number's
    // creation, so only for texts no earlier test of this process read.
    std::string expected;
    // $16 is slot 15, one past the last, and the long number does not fit an int32_t at all; both
    // simply read 0.
    for (const char* text : {"$", "$0", "$16", "$99999999999"}) {
        const size_t cached = nodeNumberCacheSize();
        EXPECT_EQ(BulletML_Node_Number::forText(text)->evaluate(), 0) << text;
        // The line is expected only if the cache grew: NumberTable also reads $ and $0, and in the
        // same process they may already be cached.
        if (nodeNumberCacheSize() > cached) {
            expected += std::string("parameter ") + text +
                        " is outside the parameter block ($1 to $15) and reads 0\n";
        }
        BulletML_Node_Number::forText(text);  // cached: no second warning
    }
    EXPECT_EQ(log.text(), expected);
}

TEST_F(NumberTest, UnknownSystemVariableIsAConstantZeroAndLogged) {
    LogCapture log;
    const BulletML_Node_Number* number = BulletML_Node_Number::forText("$_nosuchvar");
    // An unknown name becomes a plain constant instead of a system variable, so evaluating it
    // later needs no lookup.
    EXPECT_EQ(number->kind_, Kind::kConstant);
    EXPECT_EQ(number->evaluate(), 0);
    EXPECT_EQ(log.text(), "_nosuchvar が定義されていません\n");
}

TEST_F(NumberTest, IgnoredTextAfterAnExpressionIsShown) {
    LogCapture log;
    EXPECT_EQ(BulletML_Node_Number::forText("$1*2)")->evaluate(), 20);
    // $1*2 takes up columns 1 to 4 and the value is 10 * 2; the stray bracket costs a warning but
    // not the expression.
    EXPECT_EQ(log.text(), "expression \"$1*2)\": the text from column 5 on is ignored\n");
}

struct Invalid {
    std::string text;
    // What the line says after the text: why it is no expression.
    std::string why;
};

// Cut to 16 characters because the nesting rows are hundreds of characters long.
void PrintTo(const Invalid& c, std::ostream* out) { *out << '"' << c.text.substr(0, 16) << '"'; }

class InvalidNumber : public ::testing::TestWithParam<Invalid> {};

TEST_P(InvalidNumber, IsReportedWithWhyAndStopsTheProgram) {
    LogCapture log;
    FatalCatcher catcher;
    const std::string& text = GetParam().text;
    EXPECT_THROW(BulletML_Node_Number::forText(text), FatalStopSeen);
    EXPECT_EQ(log.text(), "\n*****************************************************\n"
                          "不正な式が見つかりました " + text + ": " + GetParam().why + "\n\n");
    // Nothing half-made was cached: the same text is reported again.
    EXPECT_THROW(BulletML_Node_Number::forText(text), FatalStopSeen);
}

// Shared by the rows that hold a single operand: without an operator, only digits and a point make
// a number.
const std::string kNoOperator = "演算子のない式は値を持ちません (数は数字と小数点だけで書きます)";

// Spaces are not skipped: " 30" fails at character 1 and "1 + 2" at character 2. The nesting rows
// go one level past kMaxNesting, and brackets and unary minus fall under the same limit.
INSTANTIATE_TEST_SUITE_P(
    Rejected, InvalidNumber,
    ::testing::Values(Invalid{"1e5", kNoOperator}, Invalid{"3\n", kNoOperator}, Invalid{"(3)", kNoOperator},
                      Invalid{" 30", "1 文字目から先を式として読めません"},
                      Invalid{"1 + 2", "2 文字目から先を式として読めません"},
                      // Each limit, named with its figure.
                      Invalid{std::string(kMaxNesting + 1, '(') + "1+1" + std::string(kMaxNesting + 1, ')'),
                              "括弧と単項マイナスの入れ子が 200 段を超えています"},
                      Invalid{std::string(kMaxNesting + 1, '-') + "1+1",
                              "括弧と単項マイナスの入れ子が 200 段を超えています"}));

}  // namespace

TEST(NodeNumberCache, LoaderThreadsShareOneNumberPerText) {
    constexpr int kThreads = 4;
    std::vector<std::vector<BulletML_Node_Number*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. Each thread appends only to
        // its own vector, and the outer vector already has its full size, so the test itself needs
        // no lock.
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < 200; ++i) {
                seen[t].push_back(BulletML_Node_Number::forText("$1*" + std::to_string(i)));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The threads asked for the same 200 texts in the same order, so equal vectors mean identical
    // pointers at each position, even where two threads met a new text at the same moment.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

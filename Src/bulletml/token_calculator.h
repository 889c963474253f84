#pragma once
// TokenCalculator: the compiler of the expression language.
//
// Syntax (no white space anywhere; a PEG, alternatives in order):
//
//   expression := sum ( ("-eq" | "-gt" | "-lt") sum )?
//   sum        := product ( ("+" | "-") product )*          left-associative
//   product    := factor ( ("*" | "/" | "%") factor )*      left-associative
//   factor     := number | "$" name | "@" name | "(" expression ")" | "-" factor
//   name       := [A-Za-z0-9_]+
//   number     := unsigned decimal real: 1, 1.5, .5, 1. with an optional
//                 exponent (e or E, optional sign, digits; an "e" without
//                 digits makes the number fail)
//
// Compilation runs actions as soon as their part has matched, and never
// undoes them when the grammar later abandons that part. Operands wait on an
// operand stack; an operator moves its two operands (right, then left) from
// the stack into the token list, appends itself and pushes a copy of itself.
// Unary minus appends its operand, a constant -1 and a product. So an operand
// that no operator consumes never reaches the list, a text without any
// operator compiles to nothing (link fails), and the root is the last token
// the list received. Text after the longest accepted expression is ignored;
// acceptedLength() tells how far the grammar read.
//
// Limits: nesting (parentheses and unary minus) deeper than kMaxNesting and
// trees deeper than kMaxExpressionDepth make the compilation fail, as does a
// token list longer than kMaxExpressionTokens.
//
// Thread rule: a calculator keeps all its compile state to itself; several
// may compile at once on different threads (interning is thread-safe).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Src/bulletml/calc_token.h"

// The characters of the expression language: digits, and the characters of
// a name ([A-Za-z0-9_]).
namespace expression_chars {
inline constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline constexpr bool isNameChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
}  // namespace expression_chars

inline constexpr size_t kMaxNesting = 200;
inline constexpr uint32_t kMaxExpressionDepth = 512;
inline constexpr size_t kMaxExpressionTokens = 1u << 16;

class TokenCalculator {
public:
    // Appends to `tokens`, which outlives the calculator's use (the number
    // that owns both).
    explicit TokenCalculator(std::vector<CalcToken>* tokens) : tokens_(tokens) {}

    // Runs the grammar over the text from its first character.
    void parse(std::string_view text);
    // 1 when compilation failed (no token, or a limit was passed), else 0
    // after linking the operand pointers. Call once, after parse.
    int link();

    // Why link() failed, for the author's message (empty after a success):
    // the limit that was passed, where the grammar stopped reading, or an
    // operand without an operator (such a text has no value: "1e5" alone).
    const std::string& failureReason() const { return failureReason_; }

    const CalcToken* root() const { return root_; }
    // Characters of the text that the grammar accepted.
    size_t acceptedLength() const { return acceptedLength_; }
    // Parameter slots outside the block met while compiling (they read 0).
    const std::vector<std::string_view>& outOfRangeParams() const { return outOfRangeParams_; }

private:
    // The reason a failed compilation gives (see failureReason).
    std::string failure() const;
    bool expression();
    bool sum();
    bool product();
    bool factor();
    bool number();
    bool variable(char sigil);
    size_t nameEnd(size_t at) const;

    void push(const CalcToken& token, uint32_t depth);
    void binary(CalcTokenKind kind);
    void unaryMinus();
    void append(const CalcToken& token, uint32_t depth);
    CalcToken pop(uint32_t* depth);

    std::vector<CalcToken>* tokens_;
    const CalcToken* root_ = nullptr;
    std::string_view text_;
    size_t pos_ = 0;
    size_t nesting_ = 0;
    size_t acceptedLength_ = 0;
    bool overLimit_ = false;
    // The first limit passed, for failureReason().
    enum class Limit : uint8_t { None, Nesting, Depth, Tokens };
    Limit limitPassed_ = Limit::None;
    std::string failureReason_;
    // The operand stack, with the tree depth of each operand.
    std::vector<CalcToken> stack_;
    std::vector<uint32_t> stackDepth_;
    std::vector<std::string_view> outOfRangeParams_;
};

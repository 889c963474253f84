#include "Src/bulletml/token_calculator.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

namespace {

using expression_chars::isDigit;
using expression_chars::isNameChar;

}  // namespace

double truncatedRemainder(double left, double right) {
    const int32_t l = truncateToInt32(left);
    const int32_t r = truncateToInt32(right);
    if (r == 0 || r == -1) {
        return 0.0;  // x % -1 is 0 for every x, and INT32_MIN % -1 must not trap
    }
    return static_cast<double>(l % r);
}

void TokenCalculator::parse(std::string_view text) {
    text_ = text;
    pos_ = 0;
    nesting_ = 0;
    expression();
    acceptedLength_ = pos_;
}

int TokenCalculator::link() {
    if (tokens_->empty() || overLimit_) {
        failureReason_ = failure();
        tokens_->clear();
        stack_.clear();
        stackDepth_.clear();
        return 1;
    }
    CalcToken* base = tokens_->data();
    for (CalcToken& token : *tokens_) {
        if (token.isOperator()) {
            token.left = base + token.leftPosition;
            token.right = base + token.rightPosition;
        }
    }
    root_ = &tokens_->back();
    stack_.clear();
    stackDepth_.clear();
    return 0;
}

// expression := sum ( ("-eq" | "-gt" | "-lt") sum )?
bool TokenCalculator::expression() {
    if (!sum()) {
        return false;
    }
    static constexpr struct {
        std::string_view text;
        CalcTokenKind kind;
    } kComparisons[] = {{"-eq", CalcTokenKind::Equal},
                        {"-gt", CalcTokenKind::Greater},
                        {"-lt", CalcTokenKind::Less}};
    for (const auto& comparison : kComparisons) {
        if (text_.substr(pos_, 3) != comparison.text) {
            continue;
        }
        const size_t save = pos_;
        pos_ += 3;
        if (sum()) {
            binary(comparison.kind);
        } else {
            pos_ = save;
        }
        break;
    }
    return true;
}

// sum := product ( ("+" | "-") product )*
bool TokenCalculator::sum() {
    if (!product()) {
        return false;
    }
    while (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        const CalcTokenKind kind = text_[pos_] == '+' ? CalcTokenKind::Add : CalcTokenKind::Subtract;
        const size_t save = pos_;
        ++pos_;
        if (!product()) {
            pos_ = save;
            break;
        }
        binary(kind);
    }
    return true;
}

// product := factor ( ("*" | "/" | "%") factor )*
bool TokenCalculator::product() {
    if (!factor()) {
        return false;
    }
    while (pos_ < text_.size()) {
        CalcTokenKind kind;
        switch (text_[pos_]) {
            case '*': kind = CalcTokenKind::Multiply; break;
            case '/': kind = CalcTokenKind::Divide; break;
            case '%': kind = CalcTokenKind::Remainder; break;
            default: return true;
        }
        const size_t save = pos_;
        ++pos_;
        if (!factor()) {
            pos_ = save;
            break;
        }
        binary(kind);
    }
    return true;
}

std::string TokenCalculator::failure() const {
    switch (limitPassed_) {
        case Limit::Nesting:
            return "括弧と単項マイナスの入れ子が " + std::to_string(kMaxNesting) + " 段を超えています";
        case Limit::Depth:
            return "式の木の深さが " + std::to_string(kMaxExpressionDepth) + " を超えています";
        case Limit::Tokens:
            return "式のトークンが " + std::to_string(kMaxExpressionTokens) + " 個を超えています";
        case Limit::None:
            break;
    }
    const std::string_view rest = text_.substr(std::min(acceptedLength_, text_.size()));
    if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        // Spaces are no part of the language: "1 + 2" stops after the 1.
        return std::to_string(acceptedLength_ + 1) + " 文字目から先を式として読めません";
    }
    return "演算子のない式は値を持ちません (数は数字と小数点だけで書きます)";
}

// factor := number | "$" name | "@" name | "(" expression ")" | "-" factor
bool TokenCalculator::factor() {
    if (pos_ >= text_.size()) {
        return false;
    }
    if (nesting_ >= kMaxNesting) {
        overLimit_ = true;
        limitPassed_ = Limit::Nesting;
        return false;
    }
    if (number() || variable('$') || variable('@')) {
        return true;
    }
    const size_t save = pos_;
    if (text_[pos_] == '(') {
        ++pos_;
        ++nesting_;
        const bool inner = expression();
        --nesting_;
        if (inner && pos_ < text_.size() && text_[pos_] == ')') {
            ++pos_;
            return true;
        }
        pos_ = save;
        return false;
    }
    if (text_[pos_] == '-') {
        ++pos_;
        ++nesting_;
        const bool operand = factor();
        --nesting_;
        if (operand) {
            unaryMinus();
            return true;
        }
        pos_ = save;
    }
    return false;
}

bool TokenCalculator::number() {
    size_t p = pos_;
    size_t intDigits = 0;
    while (p < text_.size() && isDigit(text_[p])) {
        ++p;
        ++intDigits;
    }
    size_t fracDigits = 0;
    if (p < text_.size() && text_[p] == '.') {
        size_t q = p + 1;
        while (q < text_.size() && isDigit(text_[q])) {
            ++q;
            ++fracDigits;
        }
        if (intDigits > 0 || fracDigits > 0) {
            p = q;
        }
    }
    if (intDigits == 0 && fracDigits == 0) {
        return false;
    }
    if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
        size_t q = p + 1;
        if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) {
            ++q;
        }
        const size_t expStart = q;
        while (q < text_.size() && isDigit(text_[q])) {
            ++q;
        }
        if (q == expStart) {
            return false;  // an exponent mark needs its digits
        }
        p = q;
    }
    CalcToken token;
    token.kind = CalcTokenKind::Constant;
    std::string literal(text_.substr(pos_, p - pos_));
    token.value = std::strtod(literal.c_str(), nullptr);
    pos_ = p;
    push(token, 1);
    return true;
}

size_t TokenCalculator::nameEnd(size_t at) const {
    while (at < text_.size() && isNameChar(text_[at])) {
        ++at;
    }
    return at;
}

bool TokenCalculator::variable(char sigil) {
    if (text_[pos_] != sigil) {
        return false;
    }
    const size_t nameStart = pos_ + 1;
    const size_t stop = nameEnd(nameStart);
    if (stop == nameStart) {
        return false;
    }
    const std::string_view name = text_.substr(nameStart, stop - nameStart);
    CalcToken token;
    if (sigil == '@') {
        if (name[0] == '_') {
            token.kind = CalcTokenKind::ParentVariable;
            token.name = NameId::intern(name.substr(1));
        } else {
            token.kind = CalcTokenKind::ObjectVariable;
            token.name = NameId::intern(name);
        }
    } else if (isDigit(name[0])) {
        // The slot is the name read as a C floating-point number, minus 1
        // (so "1e1" is the tenth parameter).
        token.kind = CalcTokenKind::Param;
        const std::string digits(name);
        token.slot = truncateToInt32(std::strtod(digits.c_str(), nullptr) - 1.0);
        if (token.slot < 0 || token.slot >= kParamBlockSlots) {
            outOfRangeParams_.push_back(text_.substr(pos_, stop - pos_));
        }
    } else if (name.size() >= 3 && name[0] == '_' && name[1] == '_') {
        token.kind = CalcTokenKind::Global;
        token.name = NameId::intern(name.substr(2));
    } else if (name[0] == '_') {
        token.kind = CalcTokenKind::SystemVariable;
        token.name = NameId::intern(name);
        token.systemVariableId = findSystemVariable(token.name);
    } else {
        token.kind = CalcTokenKind::Local;
        token.name = NameId::intern(name);
    }
    pos_ = stop;
    push(token, 1);
    return true;
}

void TokenCalculator::push(const CalcToken& token, uint32_t depth) {
    stack_.push_back(token);
    stackDepth_.push_back(depth);
}

CalcToken TokenCalculator::pop(uint32_t* depth) {
    CalcToken token = stack_.back();
    *depth = stackDepth_.back();
    stack_.pop_back();
    stackDepth_.pop_back();
    return token;
}

void TokenCalculator::append(const CalcToken& token, uint32_t depth) {
    if (tokens_->size() >= kMaxExpressionTokens || depth > kMaxExpressionDepth) {
        if (!overLimit_) {
            limitPassed_ = tokens_->size() >= kMaxExpressionTokens ? Limit::Tokens : Limit::Depth;
        }
        overLimit_ = true;
    }
    if (overLimit_) {
        return;  // the compilation has failed; keep the list consistent
    }
    tokens_->push_back(token);
}

void TokenCalculator::binary(CalcTokenKind kind) {
    if (stack_.size() < 2 || overLimit_) {
        overLimit_ = true;
        return;
    }
    uint32_t rightDepth = 0;
    uint32_t leftDepth = 0;
    const CalcToken right = pop(&rightDepth);
    append(right, rightDepth);
    const CalcToken left = pop(&leftDepth);
    append(left, leftDepth);
    CalcToken op;
    op.kind = kind;
    op.leftPosition = static_cast<uint32_t>(tokens_->size() - 1);
    op.rightPosition = static_cast<uint32_t>(tokens_->size() - 2);
    const uint32_t depth = 1 + std::max(leftDepth, rightDepth);
    append(op, depth);
    push(op, depth);
}

void TokenCalculator::unaryMinus() {
    if (stack_.empty() || overLimit_) {
        overLimit_ = true;
        return;
    }
    uint32_t operandDepth = 0;
    const CalcToken operand = pop(&operandDepth);
    append(operand, operandDepth);
    CalcToken minusOne;
    minusOne.kind = CalcTokenKind::Constant;
    minusOne.value = -1.0;
    append(minusOne, 1);
    CalcToken op;
    op.kind = CalcTokenKind::Multiply;
    op.leftPosition = static_cast<uint32_t>(tokens_->size() - 1);
    op.rightPosition = static_cast<uint32_t>(tokens_->size() - 2);
    const uint32_t depth = 1 + std::max<uint32_t>(1, operandDepth);
    append(op, depth);
    push(op, depth);
}

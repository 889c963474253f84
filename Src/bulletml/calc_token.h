#pragma once
// A compiled expression: a tree of CalcTokens held in one token list.
//
// The list is filled once by TokenCalculator (parse, then link) and never
// changes afterwards, since the operand pointers point into it. Evaluation
// is a recursive walk over those pointers: no parsing, no lookups by text,
// no allocation (except that reading a missing local variable creates it).
// The tree depth is bounded when compiled (kMaxExpressionDepth), so the walk
// cannot exhaust the stack.

#include <cstdint>
#include <vector>

#include "Src/bulletml/evaluation_context.h"
#include "Src/bulletml/system_variables.h"
#include "Src/core/name_id.h"

// Token kinds; the numbers are fixed (the disassembler prints them).
enum class CalcTokenKind : uint8_t {
    Constant = 1,        // a number literal, or the -1 of a unary minus
    Param = 2,           // "$" and a name starting with a digit
    Local = 3,           // "$" and a name starting with a letter
    SystemVariable = 4,  // "$_" and a name
    Global = 5,          // "$__" and at least one more name character
    Add = 6,
    Subtract = 7,
    Multiply = 8,  // also the product of a unary minus
    Divide = 9,
    Remainder = 10,
    Greater = 11,  // "-gt"
    Less = 12,     // "-lt"
    Equal = 13,    // "-eq"
    ObjectVariable = 14,  // "@" and a name not starting with "_"
    ParentVariable = 15,  // "@_" and a name
};

struct CalcToken {
    CalcTokenKind kind = CalcTokenKind::Constant;
    double value = 0.0;             // Constant
    int32_t slot = 0;               // Param, zero-based
    int32_t systemVariableId = 0;   // SystemVariable, resolved when compiled (0: unknown)
    NameId name;                    // Local, SystemVariable, Global, ObjectVariable, ParentVariable
    const CalcToken* left = nullptr;   // operators, set by linking
    const CalcToken* right = nullptr;
    uint32_t leftPosition = 0;   // indices in the token list, set while compiling
    uint32_t rightPosition = 0;

    bool isOperator() const {
        return kind >= CalcTokenKind::Add && kind <= CalcTokenKind::Equal;
    }

    double evaluate() const;
};

// Remainder of two values truncated toward zero (saturating), with the sign
// of the left one; 0 when the right one truncates to 0 and for INT32_MIN % -1.
double truncatedRemainder(double left, double right);

// Operands are evaluated right first for +, * and % (left first otherwise);
// the order matters for system variables with effects such as "_rand", so
// documents rely on it.
inline double CalcToken::evaluate() const {
    switch (kind) {
        case CalcTokenKind::Constant:
            return value;
        case CalcTokenKind::Param:
            return readParam(slot);
        case CalcTokenKind::Local:
            return readLocal(name);
        case CalcTokenKind::SystemVariable:
            return evaluateSystemVariable(systemVariableId);
        case CalcTokenKind::Global:
            return readGlobal(name);
        case CalcTokenKind::Add: {
            const double r = right->evaluate();
            const double l = left->evaluate();
            return l + r;
        }
        case CalcTokenKind::Subtract: {
            const double l = left->evaluate();
            const double r = right->evaluate();
            return l - r;
        }
        case CalcTokenKind::Multiply: {
            const double r = right->evaluate();
            const double l = left->evaluate();
            return l * r;
        }
        case CalcTokenKind::Divide: {
            const double l = left->evaluate();
            const double r = right->evaluate();
            return l / r;
        }
        case CalcTokenKind::Remainder: {
            const double r = right->evaluate();
            const double l = left->evaluate();
            return truncatedRemainder(l, r);
        }
        case CalcTokenKind::Greater: {
            const double l = left->evaluate();
            const double r = right->evaluate();
            return l > r ? 1.0 : 0.0;
        }
        case CalcTokenKind::Less: {
            const double l = left->evaluate();
            const double r = right->evaluate();
            return l < r ? 1.0 : 0.0;
        }
        case CalcTokenKind::Equal: {
            const double l = left->evaluate();
            const double r = right->evaluate();
            return l == r ? 1.0 : 0.0;
        }
        case CalcTokenKind::ObjectVariable:
            return readObjectVariable(name);
        case CalcTokenKind::ParentVariable:
            return readParentVariable(name);
    }
    return value;
}

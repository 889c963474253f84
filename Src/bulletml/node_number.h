#pragma once
// BulletML_Node_Number: one numeric value of a document, and the process-wide
// sharing of numbers by their text.
//
// A value text is decided once per run: the first time a text is seen its
// number is created and its kind fixed; every later use of the same text, in
// any node of any document, gets the same number object. Numbers are never
// destroyed before the process ends, and after creation they are only read,
// so documents being read may share numbers with the running one.
//
// Deciding a text, first rule that applies (a name character is an ASCII
// letter, digit or "_"; nothing is trimmed):
//   1. digits and "." only, the first character may be "-" (empty, "-" and
//      "." included): a constant, read as atof reads it;
//   2. "$" and digits only ("$" alone included): the parameter slot
//      digits - 1; a slot outside $1..$15 reads 0 (warned once);
//   3. "$" and name characters: "$__x" the global x; "$_x" the system
//      variable "_x" (unknown: logged, reads 0); otherwise the local variable;
//   4. "@" and name characters: "@_x" the parent's x, "@x" the object's x;
//   5. anything else: a compiled expression. A text that does not compile is
//      reported in the debug log and stops the program (fatalStop).
//
// Thread rule: numbers may be created from any thread (the cache is locked);
// evaluation runs on the main thread.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Src/bulletml/calc_token.h"
#include "Src/core/name_id.h"

class TokenCalculator;

class BulletML_Node_Number {
public:
    // Value kinds; shared with the runtime, which reads numbers itself.
    enum Kind : uint8_t {
        kExpression = 0,
        kConstant = 1,
        kParam = 2,
        kSystemVariable = 3,
        kLocal = 4,
        kGlobal = 5,
        kObjectVariable = 6,
        kParentVariable = 7,
    };

    // The shared number of a value text (see above).
    static BulletML_Node_Number* forText(std::string_view text);

    BulletML_Node_Number();
    virtual ~BulletML_Node_Number();
    BulletML_Node_Number(const BulletML_Node_Number&) = delete;
    BulletML_Node_Number& operator=(const BulletML_Node_Number&) = delete;

    double evaluate() const;

    // The root of the compiled expression; null for other kinds.
    const CalcToken* root() const { return root_; }

    NameId name_;                  // kinds 4 to 7 (and 3: the name without "$")
    double constant_ = 0.0;        // kind 1
    int32_t systemVariableId_ = 0;  // kind 3
    int32_t slot_ = 0;             // kind 2, zero-based; outside 0..14 reads 0
    uint8_t kind_ = kExpression;
    std::vector<CalcToken> tokens_;                // kind 0
    std::unique_ptr<TokenCalculator> calculator_;  // kind 0
    const CalcToken* root_ = nullptr;              // kind 0, into tokens_

private:
    friend struct NumberFactory;
    // Decides the kind of a new number; false when an expression failed to
    // compile (the caller reports it).
    bool decide(std::string_view text);
};

inline double BulletML_Node_Number::evaluate() const {
    switch (kind_) {
        case kConstant:
            return constant_;
        case kParam:
            return readParam(slot_);
        case kSystemVariable:
            return evaluateSystemVariable(systemVariableId_);
        case kLocal:
            return readLocal(name_);
        case kGlobal:
            return readGlobal(name_);
        case kObjectVariable:
            return readObjectVariable(name_);
        case kParentVariable:
            return readParentVariable(name_);
        default: {
            const CalcToken* top = root();
            return top != nullptr ? top->evaluate() : 0.0;
        }
    }
}

// Numbers in the cache (diagnostics and tests).
size_t nodeNumberCacheSize();

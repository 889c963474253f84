// Any bytes as a value text: the expression compiler, linking, evaluation
// and the disassembler must neither crash nor hang; a text that does not
// compile reaches the fatal stop, which is caught here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Src/bulletml/disassembler.h"
#include "Src/bulletml/node_number.h"
#include "Src/bulletml/token_calculator.h"
#include "Src/core/fatal.h"

namespace {

struct Stop {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        setFatalOverride([] { throw Stop{}; });
        return true;
    }();
    (void)installed;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    double params[kParamBlockSlots];
    for (int i = 0; i < kParamBlockSlots; ++i) params[i] = i - 7.5;
    LocalVariableMap locals;
    const EvaluationScope scope(EvaluationContext{params, &locals, nullptr});

    std::vector<CalcToken> tokens;
    TokenCalculator calculator(&tokens);
    calculator.parse(text);
    if (calculator.acceptedLength() > text.size()) __builtin_trap();
    if (calculator.link() == 0) {
        volatile double value = calculator.root()->evaluate();
        (void)value;
        (void)disassembleExpression(calculator.root());
    }

    // The value path (kinds, cache, report). Long texts would only grow the
    // cache; the compiler above sees them all.
    if (size <= 256) {
        try {
            const BulletML_Node_Number* number = BulletML_Node_Number::forText(text);
            volatile double value = number->evaluate();
            (void)value;
            (void)disassembleNumber(*number);
        } catch (const Stop&) {
        }
    }
    return 0;
}

/*
 * Counts decimal digits, turns doubles into integers with a fixed result for NaN and out-of-range
 * input, and writes the game variables, then the globals, as text. The integer flags are not
 * dumped.
 */
#include "Src/runtime/game_variable_tables.h"

#include <cmath>
#include <limits>
#include <ostream>

int32_t countDigits(int32_t v) {
    if (v / 10 == 0) {
        return 1;
    }
    // Powers in 64 bits so that 10^10 does not overflow.
    int64_t power = 100;
    // For 1234 the loop tries 100, 1000 and 10000, and k ends at 4.
    int32_t k = 2;
    while (v / power != 0) {
        power *= 10;
        ++k;
    }
    return k;
}

int32_t truncToInt32(double v) {
    // The representable range after truncation is (INT32_MIN - 1, INT32_MAX + 1).
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

int64_t truncToInt64(double v) {
    // Negated so that NaN, which fails both comparisons, is caught too; 2^63 itself does not fit,
    // hence the strict upper bound.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(v);
}

void GameVariableTables::dumpVars(std::ostream& out) const {
    out << "*** map_double_var ***\n";
    for (const auto& [name, value] : vars_) {
        out << name.text() << ' ' << value << '\n';
    }
    out << '\n';
    out << "*** map_global_var ***\n";
    for (const auto& [name, value] : globals_) {
        out << name.text() << ' ' << value << '\n';
    }
}

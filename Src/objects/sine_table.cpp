#include "Src/objects/sine_table.h"

#include <cmath>

namespace sine_table {

double values[kEntries];

namespace {

// i * 0.1 and the factor are multiplied in extended precision; only the
// sine is rounded to double.
bool fill() {
    for (int i = 0; i < kEntries; ++i) {
        const long double radians = static_cast<long double>(i) * static_cast<long double>(0.1) *
                                    static_cast<long double>(0.017453293005625408);
        values[i] = static_cast<double>(std::sin(radians));
    }
    return true;
}

// No code reads the table during static initialisation.
const bool filled = fill();

}  // namespace
}  // namespace sine_table

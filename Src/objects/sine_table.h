#pragma once
// The 3600-entry sine table through which every direction becomes a
// velocity, at a resolution of 0.1 degree and without interpolation.
//
// Entry i is sin((i * 0.1) * 0.017453293005625408), evaluated in extended
// precision and stored as a double; the factor is the single-precision pi
// divided by 180, not the exact pi/180, so sine(90) is slightly below 1.
// The table is filled during static initialisation and never changes, so a
// replay reads the same values on every build of the same machine.

#include <cstdint>

namespace sine_table {

inline constexpr int kEntries = 3600;

// Degrees per radian as 180 over the single-precision pi, by which an
// atan2 result becomes a direction.
inline constexpr float kDegreesPerRadian = 57.2957763671875f;

// The table; filled before main and read-only afterwards.
extern double values[kEntries];

// Entry index of an angle in tenths of a degree (indexOfTenths) or in
// degrees (indexOf, of degrees * 10): the tenths truncated toward zero,
// C remainder by 3600, plus 3600 when negative. Angles whose tenfold value
// lies outside the 32-bit range (and NaN) take the integer -2^31, as the
// truncating conversion of the processor gives, instead of undefined
// behaviour.
inline int32_t indexOfTenths(double tenths) {
    // Directions mostly lie in [0, 720) degrees: their remainder needs no
    // division.
    if (tenths >= 0.0 && tenths < double(2 * kEntries)) {
        const auto i = static_cast<int32_t>(tenths);
        return i < kEntries ? i : i - kEntries;
    }
    int32_t i = INT32_MIN;
    if (tenths > -2147483649.0 && tenths < 2147483648.0) {
        i = static_cast<int32_t>(tenths);
    }
    int32_t r = i % kEntries;
    if (r < 0) {
        r += kEntries;
    }
    return r;
}

inline int32_t indexOf(double degrees) { return indexOfTenths(degrees * 10.0); }

// The sine of an angle in degrees by table lookup.
inline double lookup(double degrees) { return values[indexOf(degrees)]; }

}  // namespace sine_table

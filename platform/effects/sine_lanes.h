#pragma once
// Sine and cosine of four float angles (radians) at once, for the turns of
// the particles' quads.
//
// Each angle is reduced by its nearest multiple of pi/2 and the two series
// are summed in double precision, then rounded to float: a result is the
// exact value rounded to the nearest float but for a rare case next to half
// way (within an ulp of what std::sin and std::cos give for a float), and
// the same bits on every x86-64 machine (SSE2 operations, no fused
// multiply-add). Angles of
// kLaneAngleLimit radians or more, infinities and NaNs are handed to
// std::sin and std::cos.

#include <cmath>

#include <emmintrin.h>

namespace platform::effects {

inline constexpr float kLaneAngleLimit = 8192.0f;

struct SineCosine {
    __m128 sine;
    __m128 cosine;
};

namespace sine_lanes {

// pi/2 in two parts, the first of 33 significant bits: for the multiples
// below the limit (n < 2^13), n × the first part is exact.
inline constexpr double kHalfPiHigh = 0x1.921fb544p+0;
inline constexpr double kHalfPiLow = 0x1.0b4611a626331p-34;
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Adding it rounds to an integer, which then sits in the low bits.
inline constexpr double kRounder = 0x1.8p52;

// The Taylor coefficients in z = r^2, from the highest power down.
inline constexpr int kSeriesTerms = 7;
inline constexpr double kSineSeries[kSeriesTerms] = {
    1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0,
    -1.0 / 6.0,         1.0};
inline constexpr double kCosineSeries[kSeriesTerms] = {
    1.0 / 479001600.0, -1.0 / 3628800.0, 1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0, -1.0 / 2.0, 1.0};

struct Pair {
    __m128d sine, cosine;
    __m128i turns;  // the multiple of pi/2 in the low 32 bits of each half
};

// Two angles: the sine and cosine of what is left of each once its
// multiple of pi/2 is taken away (at most about pi/4 either way), by their
// Taylor series to the terms of degree 13 and 12.
inline Pair reduced(__m128d x) {
    const __m128d rounder = _mm_set1_pd(kRounder);
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(kTwoOverPi)), rounder);
    const __m128d n = _mm_sub_pd(shifted, rounder);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(n, _mm_set1_pd(kHalfPiHigh))),
                                 _mm_mul_pd(n, _mm_set1_pd(kHalfPiLow)));
    const __m128d z = _mm_mul_pd(r, r);
    // sin r = r (1 - z/3! + z^2/5! - ...), which keeps the sign of a zero;
    // cos r = 1 - z/2! + z^2/4! - ...
    auto series = [z](const double (&coefficients)[kSeriesTerms]) {
        __m128d sum = _mm_set1_pd(coefficients[0]);
        for (int i = 1; i < kSeriesTerms; ++i) {
            sum = _mm_add_pd(_mm_set1_pd(coefficients[i]), _mm_mul_pd(z, sum));
        }
        return sum;
    };
    const __m128d s = series(kSineSeries);
    const __m128d c = series(kCosineSeries);
    return {_mm_mul_pd(r, s), c, _mm_castpd_si128(shifted)};
}

}  // namespace sine_lanes

inline SineCosine sineCosine(__m128 angle) {
    using namespace sine_lanes;
    const Pair low = reduced(_mm_cvtps_pd(angle));
    const Pair high = reduced(_mm_cvtps_pd(_mm_movehl_ps(angle, angle)));
    const __m128 s = _mm_movelh_ps(_mm_cvtpd_ps(low.sine), _mm_cvtpd_ps(high.sine));
    const __m128 c = _mm_movelh_ps(_mm_cvtpd_ps(low.cosine), _mm_cvtpd_ps(high.cosine));
    // Quarter turns n: odd ones swap sine and cosine; the sine is negated
    // for n mod 4 of 2 and 3, the cosine for 1 and 2.
    const __m128i n = _mm_castps_si128(_mm_shuffle_ps(
        _mm_castsi128_ps(low.turns), _mm_castsi128_ps(high.turns), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    const __m128 swap = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(n, one), one));
    const __m128 sineSign = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(n, two), 30));
    const __m128 cosineSign =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(_mm_add_epi32(n, one), two), 30));
    SineCosine out{
        _mm_xor_ps(_mm_or_ps(_mm_and_ps(swap, c), _mm_andnot_ps(swap, s)), sineSign),
        _mm_xor_ps(_mm_or_ps(_mm_and_ps(swap, s), _mm_andnot_ps(swap, c)), cosineSign)};
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), angle);
    const int outside = _mm_movemask_ps(_mm_cmpnlt_ps(magnitude, _mm_set1_ps(kLaneAngleLimit)));
    if (outside != 0) {
        alignas(16) float a[4], sine[4], cosine[4];
        _mm_store_ps(a, angle);
        _mm_store_ps(sine, out.sine);
        _mm_store_ps(cosine, out.cosine);
        for (int i = 0; i < 4; ++i) {
            if ((outside & (1 << i)) != 0) {
                sine[i] = std::sin(a[i]);
                cosine[i] = std::cos(a[i]);
            }
        }
        out = {_mm_load_ps(sine), _mm_load_ps(cosine)};
    }
    return out;
}

}  // namespace platform::effects

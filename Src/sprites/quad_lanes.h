#pragma once
// quad_lanes: a quad's four vertices are 28 floats, written as seven 16-byte
// lanes instead of 28 field stores (`out` may be a mapped, write-combined
// buffer; it is written, never read). Sprites, circles and rings assemble
// the lanes in registers.

#include <bit>
#include <cstdint>

#include <emmintrin.h>

#include "Src/objects/sprite_vertex.h"

namespace quad_lanes {

inline __m128 bits(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return _mm_castsi128_ps(_mm_setr_epi32(static_cast<int>(a), static_cast<int>(b),
                                           static_cast<int>(c), static_cast<int>(d)));
}
inline uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }
// The colour in lane 0.
inline __m128 colour(uint32_t c) { return _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(c))); }
inline void store(SpriteVertex* out, __m128 q0, __m128 q1, __m128 q2, __m128 q3, __m128 q4,
                  __m128 q5, __m128 q6) {
    auto* f = reinterpret_cast<float*>(out);
    _mm_storeu_ps(f, q0);
    _mm_storeu_ps(f + 4, q1);
    _mm_storeu_ps(f + 8, q2);
    _mm_storeu_ps(f + 12, q3);
    _mm_storeu_ps(f + 16, q4);
    _mm_storeu_ps(f + 20, q5);
    _mm_storeu_ps(f + 24, q6);
}

}  // namespace quad_lanes

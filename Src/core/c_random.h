#pragma once
// The game's random generator: the C library's linear congruential generator
// (state * 214013 + 2531011 modulo 2^32, value (state >> 16) & 0x7FFF), our
// own code so that every build draws the same sequence. The scene switch
// seeds it with 0, so every scene (and every replay of it) starts with the
// same numbers: after seed 0 the first value is 38. Main thread only.

#include <cstdint>

namespace c_random {

namespace detail {
inline uint32_t state = 1;
}

inline void seed(uint32_t s) {
    detail::state = s;
}
// 0 .. 32767.
inline int32_t next() {
    detail::state = detail::state * 214013u + 2531011u;
    return static_cast<int32_t>((detail::state >> 16) & 0x7FFFu);
}
inline uint32_t state() {
    return detail::state;
}

}  // namespace c_random

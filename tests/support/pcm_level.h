#pragma once
// Levels of mixed 16-bit PCM for the audio tests.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// Root mean square of the left channel of interleaved stereo samples, in
// sample units (0 for silence, about 23170 for a full-scale sine).
inline double rmsLeft(const std::vector<int16_t>& out) {
    double sum = 0.0;
    for (std::size_t i = 0; i < out.size(); i += 2) {
        sum += static_cast<double>(out[i]) * out[i];
    }
    return std::sqrt(sum / static_cast<double>(out.size() / 2));
}

}  // namespace test_support

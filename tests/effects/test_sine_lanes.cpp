// Four sines and cosines at once: within an ulp of the exact values over
// the angles the lanes work out themselves, each lane on its own, and what
// std::sin and std::cos give past those angles.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/effects/sine_lanes.h"

namespace {

namespace fx = platform::effects;

struct Lanes {
    float sine[4];
    float cosine[4];
};

Lanes lanes(const float (&angles)[4]) {
    const fx::SineCosine turn = fx::sineCosine(_mm_loadu_ps(angles));
    Lanes out;
    _mm_storeu_ps(out.sine, turn.sine);
    _mm_storeu_ps(out.cosine, turn.cosine);
    return out;
}

// Floats apart, counting across zero.
int64_t ulps(float a, float b) {
    auto line = [](float f) {
        const auto bits = std::bit_cast<int32_t>(f);
        return bits < 0 ? -int64_t{bits & 0x7FFFFFFF} : int64_t{bits};
    };
    return std::llabs(line(a) - line(b));
}

TEST(SineLanes, StayWithinAnUlpOfTheExactValuesBelowTheLimit) {
    std::vector<float> angles;
    // A sweep with an uneven step, the small angles, and the floats nearest
    // to multiples of pi/2, where the reduction leaves little.
    for (int i = 0; i <= 400000; ++i) {
        angles.push_back(-fx::kLaneAngleLimit + static_cast<float>(i) * 0.0409599f);
    }
    for (float a = 1e-30f; a < 2.0f; a *= 1.37f) {
        angles.push_back(a);
        angles.push_back(-a);
    }
    for (int k = 1; k * 1.5707963267948966 < fx::kLaneAngleLimit; ++k) {
        const auto nearest = static_cast<float>(k * 1.5707963267948966);
        angles.push_back(nearest);
        angles.push_back(std::nextafter(nearest, 0.0f));
        angles.push_back(-std::nextafter(nearest, fx::kLaneAngleLimit));
    }
    while (angles.size() % 4 != 0) {
        angles.push_back(0.5f);
    }
    int64_t worst = 0;
    size_t exact = 0;
    for (size_t i = 0; i < angles.size(); i += 4) {
        const float group[4] = {angles[i], angles[i + 1], angles[i + 2], angles[i + 3]};
        const Lanes got = lanes(group);
        for (int k = 0; k < 4; ++k) {
            const auto sine = static_cast<float>(std::sin(static_cast<double>(group[k])));
            const auto cosine = static_cast<float>(std::cos(static_cast<double>(group[k])));
            const int64_t apart = std::max(ulps(got.sine[k], sine), ulps(got.cosine[k], cosine));
            ASSERT_LE(apart, 1) << "angle " << group[k];
            worst = std::max(worst, apart);
            exact += got.sine[k] == sine && got.cosine[k] == cosine ? 1 : 0;
        }
    }
    // Rounded from double precision: an ulp off only where the exact value
    // lies next to half way between two floats.
    EXPECT_GT(static_cast<double>(exact), 0.9999 * static_cast<double>(angles.size()));
}

TEST(SineLanes, EachLaneIsItsOwnAndTheLimitHandsOverToTheLibrary) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float angle;
        bool sameBits;  // as std::sin and std::cos give them
    } cases[] = {
        {0.0f, true},    {-0.0f, true},         {1e-20f, true},         {3.0f, false},
        {-7.5f, false},  {8191.999f, false},    {fx::kLaneAngleLimit, true},
        {-8192.5f, true}, {1e6f, true},         {3e38f, true},          {kInf, true},
        {-kInf, true},   {std::nanf(""), true},
    };
    for (const auto& c : cases) {
        // The case's angle in one lane, the others with their own.
        const float group[4] = {0.25f, c.angle, -1e5f, 2.0f};
        const Lanes got = lanes(group);
        const float sine = std::sin(c.angle), cosine = std::cos(c.angle);
        if (std::isnan(c.angle) || std::isinf(c.angle)) {
            EXPECT_TRUE(std::isnan(got.sine[1]) && std::isnan(got.cosine[1])) << c.angle;
        } else if (c.sameBits) {
            EXPECT_EQ(std::bit_cast<uint32_t>(got.sine[1]), std::bit_cast<uint32_t>(sine))
                << c.angle;
            EXPECT_EQ(std::bit_cast<uint32_t>(got.cosine[1]), std::bit_cast<uint32_t>(cosine))
                << c.angle;
        } else {
            EXPECT_LE(ulps(got.sine[1], sine), 1) << c.angle;
            EXPECT_LE(ulps(got.cosine[1], cosine), 1) << c.angle;
        }
        EXPECT_LE(ulps(got.sine[0], std::sin(0.25f)), 1);
        EXPECT_EQ(got.sine[2], std::sin(-1e5f));
        EXPECT_EQ(got.cosine[2], std::cos(-1e5f));
        EXPECT_LE(ulps(got.cosine[3], std::cos(2.0f)), 1);
    }
}

}  // namespace

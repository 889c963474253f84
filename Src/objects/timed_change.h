#pragma once
// The one update rule of the engine's timed changes (colours, values, the
// camera points, the lights, the fog and the bump vector): each update
// takes a frame off; at 0 the change lands exactly on its target.
//
// What a count below 0 does differs by owner: the colours and values stop
// where they stand (`negativeStops`), the camera and light changes stay
// flagged and never land.

#include <cstdint>

enum class TimedStep { Rest, Step, Land };

// Advances the counters of one change; the owner adds its steps on Step and
// copies its targets on Land.
template <typename Flag>
TimedStep advanceTimedChange(Flag& changing, int32_t& framesLeft, bool negativeStops) {
    if (changing == 0) {
        return TimedStep::Rest;
    }
    --framesLeft;
    if (framesLeft < 0) {
        if (negativeStops) {
            changing = 0;
            framesLeft = 0;
        }
        return TimedStep::Rest;
    }
    if (framesLeft == 0) {
        changing = 0;
        return TimedStep::Land;
    }
    return TimedStep::Step;
}

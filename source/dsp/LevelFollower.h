#pragma once

#include <cmath>

// Peak level of a signal: jumps straight up to a louder input and falls back
// exponentially with the time constant given at construction. The level is
// that of the doubled input, |s + s|.
//
// A NaN input (or a level already NaN) takes the release path and leaves the
// level NaN from then on; an infinite input followed by anything smaller
// turns it into NaN too. Only prepare() clears it, so the caller keeps such
// input away from the follower.
//
// Everything is single precision. processSample() neither allocates nor
// blocks.
struct LevelFollower
{
    float level = 0.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 0.0f;
    float timeSeconds; // release time constant

    // Ready for use at 48 kHz until prepare() says otherwise.
    explicit LevelFollower (float releaseTimeSeconds) noexcept
        : timeSeconds (releaseTimeSeconds)
    {
        prepare (48000.0f);
    }

    void prepare (float fs) noexcept
    {
        level = 0.0f;
        attackCoefficient = 1.0f;
        releaseCoefficient = 1.0f - std::exp (-1.0f / (timeSeconds * fs));
    }

    float processSample (float s) noexcept
    {
        const auto x = std::fabs (s + s);
        const auto coefficient = x > level ? attackCoefficient : releaseCoefficient;
        level = level + (x - level) * coefficient;
        return level;
    }
};

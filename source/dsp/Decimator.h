#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Sample-and-hold rate reduction of the chain.
//
// A hold clock runs at targetRate. Its position is worked out from the number
// of input samples since the start of a cycle; the input sample at which the
// position advances is held until it advances again. A cycle lasts
// (int) sampleRate + 1 input samples and then starts over at position 0.
// While the position is 0 (the first samples of every cycle) each sample
// passes unchanged.
//
// The time since the cycle start is taken in single precision, which is what
// gives the held periods their one-sample jitter (at 48 kHz and a 2 kHz hold
// rate the periods are 23, 24 or 25 samples long).
//
// While targetRate equals sampleRate the decimator is bypassed and touches
// none of its state.
//
// Nothing here allocates or blocks; processSample() is safe on the audio
// thread.
struct Decimator
{
    double sampleRate = 48000.0;
    double inverseSampleRate = static_cast<double> (1.0f / 48000.0f);
    double targetRate = 48000.0;
    uint32_t counter = 0;      // input samples since the cycle start
    uint32_t lastPosition = 0; // hold-clock position at which heldSample was taken
    float heldSample = 0.0f;

    // Only the rate changes; a cycle in progress and the held sample are kept.
    void prepare (double fs) noexcept
    {
        sampleRate = fs;
        inverseSampleRate = 1.0 / fs;
    }

    // A new rate (NaN never compares equal, so it always counts as new)
    // restarts the cycle with nothing held.
    void setTargetRate (double rate) noexcept
    {
        if (! (rate == targetRate))
        {
            targetRate = rate;
            counter = 0;
            lastPosition = 0;
            heldSample = 0.0f;
        }
    }

    float processSample (float x) noexcept
    {
        if (targetRate == sampleRate)
            return x;

        const auto t = static_cast<float> (static_cast<double> (counter) * inverseSampleRate);
        const auto position = truncateToUnsigned (targetRate * static_cast<double> (t));

        auto result = heldSample;

        // Unsigned on purpose: position 0 wraps round to the largest value, so
        // every sample at position 0 passes and is taken as the held one.
        if (position - 1u >= lastPosition)
        {
            heldSample = x;
            lastPosition = position;
            result = x;
        }

        if (++counter > truncateToUnsigned (sampleRate))
        {
            counter = 0;
            lastPosition = 0;
        }

        return result;
    }

    // Truncation toward zero, wrapped modulo 2^32 (so a negative value ends up
    // near the top of the range). NaN, infinities and anything beyond the
    // 64-bit range give 0. Defined for every input, unlike a plain cast.
    static uint32_t truncateToUnsigned (double value) noexcept
    {
        if (! (std::fabs (value) < 9223372036854775808.0))
            return 0;

        return static_cast<uint32_t> (static_cast<int64_t> (value));
    }
};

// The hold rate for a block, from the rate slider (0 = no reduction, 1 = the
// minimum rate): a straight line from hostSampleRate down to minimumRate,
// never below 1 Hz, rounded to the nearest whole number (halves to the even
// neighbour). The slider's complement is taken in single precision.
//
// At slider 0 this is the host rate rounded, so a whole-number host rate
// bypasses the decimator while a fractional one (44100.5) does not. A slider
// outside 0..1 is not clamped: above 1 the line goes under minimumRate and
// ends at 1 Hz. A NaN slider also gives 1 Hz.
inline double holdRateFor (float slider, double hostSampleRate, float minimumRate) noexcept
{
    const auto complement = static_cast<double> (1.0f - slider);
    const auto minimum = static_cast<double> (minimumRate);
    const auto rate = std::max (1.0, minimum + complement * (hostSampleRate - minimum));
    return std::nearbyint (rate);
}

// Amplitude quantiser: truncates x toward zero onto the grid of multiples of
// step (the remainder keeps the sign of x). The chain uses a step of 2^-12
// for mono and 2^-24 for stereo; the latter leaves every value of magnitude
// 0.5 or more exactly as it was. NaN or infinite input gives NaN.
inline float quantise (float x, float step) noexcept
{
    return x - std::fmod (x, step);
}

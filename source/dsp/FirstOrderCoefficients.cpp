#include "FirstOrderCoefficients.h"

#include <cmath>

namespace
{
constexpr float singlePi = 3.14159265358979323846f;

float warp (double sampleRate, float cutoff)
{
    return std::tan (singlePi * cutoff / static_cast<float> (sampleRate));
}

// Where a low-pass cut-off that cannot be realised is held, as a fraction of
// the sample rate.
constexpr double nyquistHoldFraction = 0.4999;
} // namespace

std::array<float, 4> FirstOrderCoefficients::highPass (double sampleRate, float cutoff)
{
    const auto n = warp (sampleRate, cutoff);
    return { 1.0f, -1.0f, n + 1.0f, n - 1.0f };
}

std::array<float, 4> FirstOrderCoefficients::lowPass (double sampleRate, float cutoff)
{
    auto n = warp (sampleRate, cutoff);

    if (! (static_cast<double> (cutoff) < sampleRate * 0.5) || ! std::isfinite (n) || ! (n > 0.0f))
        n = warp (sampleRate, static_cast<float> (sampleRate * nyquistHoldFraction));

    return { n, n, n + 1.0f, n - 1.0f };
}

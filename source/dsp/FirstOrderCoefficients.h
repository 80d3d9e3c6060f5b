#pragma once

#include <array>

// Raw coefficients {b0, b1, a0, a1} of the chain's first-order filters, with
// n = tan(pi f / fs) computed in single precision (pi times f first, then
// divided by the rate as a float). The filter normalises them by a0.
namespace FirstOrderCoefficients
{
std::array<float, 4> highPass (double sampleRate, float cutoff);

// A cut-off at or above half the sample rate (or one so close to it that
// tan() turns infinite or negative in single precision) would make the
// low-pass unstable; it is held just below Nyquist. Every other cut-off is
// used unchanged.
std::array<float, 4> lowPass (double sampleRate, float cutoff);
} // namespace FirstOrderCoefficients

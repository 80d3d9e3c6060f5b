// Portable one-lane-at-a-time step, written straight from the cell equations.
// The slowest path; it is the yardstick the vector paths are read against.

#include "LstmKernels.h"

namespace
{
// One time step: every lane's pre-activation is built from the previous h and the N inputs in u,
// then each unit's c and h are updated and the dense output is returned.
template <int N>
float stepScalar (LstmNetwork<N>& net, const float* u) noexcept
{
    constexpr int units = LstmNetwork<N>::numUnits;
    constexpr int lanes = LstmNetwork<N>::numLanes;

    float a[lanes];
    for (int lane = 0; lane < lanes; ++lane)
    {
        float recurrent = net.recurrentKernel[0][lane] * net.h[0];
        for (int l = 1; l < units; ++l)
            recurrent += net.recurrentKernel[l][lane] * net.h[l];
        recurrent += net.bias[lane];

        float in = net.inputKernel[0][lane] * u[0];
        for (int j = 1; j < N; ++j)
            in += net.inputKernel[j][lane] * u[j];

        // a is gate-major: lane q*units+k is gate q of unit k, read below as input, forget,
        // candidate and output.
        a[lane] = in + recurrent;
    }

    float y = 0.0f;
    for (int k = 0; k < units; ++k)
    {
        const float i = approxSigmoid (a[k]);
        const float f = approxSigmoid (a[units + k]);
        const float g = approxTanh (a[2 * units + k]);
        const float o = approxSigmoid (a[3 * units + k]);
        // h may be overwritten in this loop because every pre-activation was already computed from
        // the old h above.
        net.c[k] = f * net.c[k] + i * g;
        net.h[k] = o * approxTanh (net.c[k]);
        y += net.denseWeights[k] * net.h[k];
    }
    return y + net.denseBias;
}

void processPlainScalar (LstmNetwork<1>& net, const float* input, float* output, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = input[i];
        // The network output is added to the input sample, so the model predicts a residual on top
        // of the dry signal.
        output[i] = stepScalar (net, &x) + x;
    }
}

void processConditionedScalar (LstmNetwork<2>& net, const float* input, float* output, int numSamples,
                               LstmConditioningRamp ramp, float* conditionedInputs) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = input[i];
        // After the loop, conditionedInputs is left holding the last sample's input and ramp
        // value.
        conditionedInputs[0] = x;
        conditionedInputs[1] = ramp.valueAt (i);
        const float u[2] = { conditionedInputs[0], conditionedInputs[1] };
        output[i] = stepScalar (net, u) + x;
    }
}
} // namespace

// Plain and conditioned entry points of this path, in that order.
const LstmKernels lstmScalarKernels { processPlainScalar, processConditionedScalar };

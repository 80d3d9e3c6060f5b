// Baseline x86-64 step: SSE2 only, four lanes per register.
//
// The 160 gate pre-activations are 40 registers' worth, more than the 16 the
// CPU has, so they are built one gate (ten registers) at a time: for every
// previous output h[l], broadcast it and add U[l] * h[l] to ten accumulators.
// No horizontal work until the dense output.

#include "LstmKernels.h"

#define VK7R_ALWAYS_INLINE inline __attribute__ ((always_inline))

namespace
{
constexpr int lanesPerVector = 4;
constexpr int vectorsPerGate = LstmNetwork<1>::numUnits / lanesPerVector;

// h[l] in all four lanes, loaded and shuffled by one instruction once l is a
// compile-time constant (the loops below are unrolled).
VK7R_ALWAYS_INLINE __m128 broadcastFrom (const float* alignedValues, int l) noexcept
{
    const __m128i four = _mm_load_si128 (reinterpret_cast<const __m128i*> (alignedValues + (l & ~3)));
    switch (l & 3)
    {
        case 0: return _mm_castsi128_ps (_mm_shuffle_epi32 (four, 0x00));
        case 1: return _mm_castsi128_ps (_mm_shuffle_epi32 (four, 0x55));
        case 2: return _mm_castsi128_ps (_mm_shuffle_epi32 (four, 0xaa));
        default: return _mm_castsi128_ps (_mm_shuffle_epi32 (four, 0xff));
    }
}

template <int N>
VK7R_ALWAYS_INLINE float stepSse2 (LstmNetwork<N>& net, const float* u) noexcept
{
    constexpr int units = LstmNetwork<N>::numUnits;
    __m128 act[4 * vectorsPerGate];

    for (int q = 0; q < 4; ++q)
    {
        const int base = q * units;
        __m128 acc[vectorsPerGate];

        const __m128 h0 = broadcastFrom (net.h, 0);
        for (int v = 0; v < vectorsPerGate; ++v)
            acc[v] = _mm_mul_ps (_mm_load_ps (net.recurrentKernel[0] + base + 4 * v), h0);

#pragma GCC unroll 40
        for (int l = 1; l < units; ++l)
        {
            const __m128 hl = broadcastFrom (net.h, l);
            for (int v = 0; v < vectorsPerGate; ++v)
                acc[v] = _mm_add_ps (acc[v], _mm_mul_ps (_mm_load_ps (net.recurrentKernel[l] + base + 4 * v), hl));
        }

        __m128 ub[N];
        for (int j = 0; j < N; ++j)
            ub[j] = _mm_set1_ps (u[j]);

        for (int v = 0; v < vectorsPerGate; ++v)
        {
            const __m128 recurrent = _mm_add_ps (acc[v], _mm_load_ps (net.bias + base + 4 * v));
            __m128 in = _mm_mul_ps (_mm_load_ps (net.inputKernel[0] + base + 4 * v), ub[0]);
            for (int j = 1; j < N; ++j)
                in = _mm_add_ps (in, _mm_mul_ps (_mm_load_ps (net.inputKernel[j] + base + 4 * v), ub[j]));
            const __m128 a = _mm_add_ps (in, recurrent);
            act[q * vectorsPerGate + v] = (q == 2) ? approxTanh (a) : approxSigmoid (a);
        }
    }

    __m128 y = _mm_setzero_ps();
    for (int v = 0; v < vectorsPerGate; ++v)
    {
        const __m128 i = act[v];
        const __m128 f = act[vectorsPerGate + v];
        const __m128 g = act[2 * vectorsPerGate + v];
        const __m128 o = act[3 * vectorsPerGate + v];
        const __m128 c = _mm_add_ps (_mm_mul_ps (f, _mm_load_ps (net.c + 4 * v)), _mm_mul_ps (i, g));
        _mm_store_ps (net.c + 4 * v, c);
        const __m128 h = _mm_mul_ps (o, approxTanh (c));
        _mm_store_ps (net.h + 4 * v, h);
        y = _mm_add_ps (y, _mm_mul_ps (h, _mm_load_ps (net.denseWeights + 4 * v)));
    }

    y = _mm_add_ps (y, _mm_movehl_ps (y, y));
    y = _mm_add_ss (y, _mm_shuffle_ps (y, y, 0x55));
    return _mm_cvtss_f32 (y) + net.denseBias;
}

void processPlainSse2 (LstmNetwork<1>& net, const float* input, float* output, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = input[i];
        output[i] = stepSse2 (net, &x) + x;
    }
}

void processConditionedSse2 (LstmNetwork<2>& net, const float* input, float* output, int numSamples,
                             LstmConditioningRamp ramp, float* conditionedInputs) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = input[i];
        conditionedInputs[0] = x;
        conditionedInputs[1] = ramp.valueAt (i);
        const float u[2] = { conditionedInputs[0], conditionedInputs[1] };
        output[i] = stepSse2 (net, u) + x;
    }
}
} // namespace

const LstmKernels lstmSse2Kernels { processPlainSse2, processConditionedSse2 };

// AVX2 + FMA step, eight lanes per register. Compiled for baseline x86-64
// like the rest of the plug-in: only these functions carry the target
// attribute, and they are reached only on CPUs that report both features.
//
// The 160 gate pre-activations are 20 registers; with the broadcast h[l] that
// is more than the 16 the CPU has, so they are built in two halves (input and
// forget gates, then cell candidate and output gates) of ten accumulators:
// for every previous output h[l], one broadcast and ten FMAs with the weights
// straight from memory.

#include "LstmKernels.h"

#define VK7R_AVX2_INLINE VK7R_TARGET_AVX2 inline __attribute__ ((always_inline))

namespace
{
constexpr int lanesPerVector = 8;
constexpr int vectorsPerGate = LstmNetwork<1>::numUnits / lanesPerVector;
constexpr int vectorsPerHalf = 2 * vectorsPerGate;

// The pre-activations of half of the lanes (ten vectors from lane 'base'):
// U h + bias + W u, summed in that order.
template <int N>
VK7R_AVX2_INLINE void preActivations (LstmNetwork<N>& net, const float* u, int base, __m256* acc) noexcept
{
    constexpr int units = LstmNetwork<N>::numUnits;
    constexpr int lanes = LstmNetwork<N>::numLanes;

    // Broadcast h[l] afresh in each half: left to itself the compiler
    // shares the 40 broadcasts between the halves and spills them all.
    const float* h = opaque (net.h);
    const float* weights = opaque (&net.recurrentKernel[0][0]) + base;

    const __m256 h0 = _mm256_broadcast_ss (h);
#pragma GCC unroll 10
    for (int v = 0; v < vectorsPerHalf; ++v)
        acc[v] = _mm256_mul_ps (_mm256_loadu_ps (weights + 8 * v), h0);

#pragma GCC unroll 40
    for (int l = 1; l < units; ++l)
    {
        const __m256 hl = _mm256_broadcast_ss (h + l);
#pragma GCC unroll 10
        for (int v = 0; v < vectorsPerHalf; ++v)
            acc[v] = _mm256_fmadd_ps (_mm256_loadu_ps (weights + l * lanes + 8 * v), hl, acc[v]);
    }

#pragma GCC unroll 10
    for (int v = 0; v < vectorsPerHalf; ++v)
    {
        acc[v] = _mm256_add_ps (acc[v], _mm256_loadu_ps (net.bias + base + 8 * v));
#pragma GCC unroll 3
        for (int j = 0; j < N; ++j)
            acc[v] = _mm256_fmadd_ps (_mm256_loadu_ps (net.inputKernel[j] + base + 8 * v), _mm256_broadcast_ss (u + j), acc[v]);
    }
}

template <int N>
VK7R_AVX2_INLINE float stepAvx2 (LstmNetwork<N>& net, const float* u) noexcept
{
    // Input and forget gates first; their activations wait in memory while
    // the other half is summed (it needs every register).
    alignas (32) float inputAndForget[vectorsPerHalf * lanesPerVector];
    {
        __m256 a[vectorsPerHalf];
        preActivations (net, u, 0, a);
#pragma GCC unroll 10
        for (int v = 0; v < vectorsPerHalf; ++v)
            _mm256_store_ps (inputAndForget + 8 * v, approxSigmoid (a[v]));
    }

    __m256 a[vectorsPerHalf];
    preActivations (net, u, vectorsPerHalf * lanesPerVector, a);

    __m256 y = _mm256_setzero_ps();
#pragma GCC unroll 5
    for (int v = 0; v < vectorsPerGate; ++v)
    {
        const __m256 i = _mm256_load_ps (inputAndForget + 8 * v);
        const __m256 f = _mm256_load_ps (inputAndForget + 8 * (vectorsPerGate + v));
        const __m256 g = approxTanh (a[v]);
        const __m256 o = approxSigmoid (a[vectorsPerGate + v]);
        const __m256 c = _mm256_fmadd_ps (f, _mm256_loadu_ps (net.c + 8 * v), _mm256_mul_ps (i, g));
        _mm256_storeu_ps (net.c + 8 * v, c);
        const __m256 h = _mm256_mul_ps (o, approxTanh (c));
        _mm256_storeu_ps (net.h + 8 * v, h);
        y = _mm256_fmadd_ps (h, _mm256_loadu_ps (net.denseWeights + 8 * v), y);
    }

    __m128 s = _mm_add_ps (_mm256_castps256_ps128 (y), _mm256_extractf128_ps (y, 1));
    s = _mm_add_ps (s, _mm_movehl_ps (s, s));
    s = _mm_add_ss (s, _mm_movehdup_ps (s));
    return _mm_cvtss_f32 (s) + net.denseBias;
}

VK7R_TARGET_AVX2 void processPlainAvx2 (LstmNetwork<1>& net, const float* input, float* output, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = input[i];
        output[i] = stepAvx2 (net, &x) + x;
    }
}

VK7R_TARGET_AVX2 void processConditionedAvx2 (LstmNetwork<2>& net, const float* input, float* output, int numSamples,
                                              LstmConditioningRamp ramp, float* conditionedInputs) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = input[i];
        conditionedInputs[0] = x;
        conditionedInputs[1] = ramp.valueAt (i);
        const float u[2] = { conditionedInputs[0], conditionedInputs[1] };
        output[i] = stepAvx2 (net, u) + x;
    }
}
} // namespace

const LstmKernels lstmAvx2Kernels { processPlainAvx2, processConditionedAvx2 };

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

// The recurrent product of one gate, ten vectors of four lanes:
// acc[v] (+)= U[l][4v..4v+3] * h[l]. Written out instruction by instruction
// because SSE2 has only two-operand multiplies, so each term costs a load, a
// multiply and an add, and the compiler, left alone, hoists all forty
// broadcasts of h to the top of the gate and spills them.
using Accumulators = __m128[vectorsPerGate];

VK7R_ALWAYS_INLINE const __m128& vectorAt (const float* alignedFloats, int index) noexcept
{
    return reinterpret_cast<const __m128*> (alignedFloats)[index];
}

// acc = U[l] * h[l], for the first l. L is l mod 4 (the lane within hGroup).
template <int L>
VK7R_ALWAYS_INLINE void multiplyRow (Accumulators& acc, const float* hGroup, const float* weights) noexcept
{
    __m128 hb;
    asm ("pshufd %[lane], %[hg], %[hb]\n\t"
         "movaps %[w0], %[a0]\n\t" "mulps %[hb], %[a0]\n\t"
         "movaps %[w1], %[a1]\n\t" "mulps %[hb], %[a1]\n\t"
         "movaps %[w2], %[a2]\n\t" "mulps %[hb], %[a2]\n\t"
         "movaps %[w3], %[a3]\n\t" "mulps %[hb], %[a3]\n\t"
         "movaps %[w4], %[a4]\n\t" "mulps %[hb], %[a4]\n\t"
         "movaps %[w5], %[a5]\n\t" "mulps %[hb], %[a5]\n\t"
         "movaps %[w6], %[a6]\n\t" "mulps %[hb], %[a6]\n\t"
         "movaps %[w7], %[a7]\n\t" "mulps %[hb], %[a7]\n\t"
         "movaps %[w8], %[a8]\n\t" "mulps %[hb], %[a8]\n\t"
         "movaps %[w9], %[a9]\n\t" "mulps %[hb], %[a9]\n\t"
         : [a0] "=x"(acc[0]), [a1] "=x"(acc[1]), [a2] "=x"(acc[2]), [a3] "=x"(acc[3]), [a4] "=x"(acc[4]), [a5] "=x"(acc[5]), [a6] "=x"(acc[6]), [a7] "=x"(acc[7]), [a8] "=x"(acc[8]), [a9] "=x"(acc[9]), [hb] "=&x"(hb)
         : [hg] "m"(vectorAt (hGroup, 0)), [lane] "i"(L * 0x55),
          [w0] "m"(vectorAt (weights, 0)),
          [w1] "m"(vectorAt (weights, 1)),
          [w2] "m"(vectorAt (weights, 2)),
          [w3] "m"(vectorAt (weights, 3)),
          [w4] "m"(vectorAt (weights, 4)),
          [w5] "m"(vectorAt (weights, 5)),
          [w6] "m"(vectorAt (weights, 6)),
          [w7] "m"(vectorAt (weights, 7)),
          [w8] "m"(vectorAt (weights, 8)),
          [w9] "m"(vectorAt (weights, 9)));
}

// acc += U[l] * h[l]; the last term multiplies into the broadcast itself.
// (Two statements: one would need more operands than an asm may have.)
template <int L>
VK7R_ALWAYS_INLINE void multiplyAddRow (Accumulators& acc, const float* hGroup, const float* weights) noexcept
{
    __m128 hb, t;
    asm ("pshufd %[lane], %[hg], %[hb]\n\t"
         "movaps %[w0], %[t]\n\t" "mulps %[hb], %[t]\n\t" "addps %[t], %[a0]\n\t"
         "movaps %[w1], %[t]\n\t" "mulps %[hb], %[t]\n\t" "addps %[t], %[a1]\n\t"
         "movaps %[w2], %[t]\n\t" "mulps %[hb], %[t]\n\t" "addps %[t], %[a2]\n\t"
         "movaps %[w3], %[t]\n\t" "mulps %[hb], %[t]\n\t" "addps %[t], %[a3]\n\t"
         "movaps %[w4], %[t]\n\t" "mulps %[hb], %[t]\n\t" "addps %[t], %[a4]\n\t"
         : [a0] "+x"(acc[0]), [a1] "+x"(acc[1]), [a2] "+x"(acc[2]), [a3] "+x"(acc[3]), [a4] "+x"(acc[4]), [hb] "=&x"(hb), [t] "=&x"(t)
         : [hg] "m"(vectorAt (hGroup, 0)), [lane] "i"(L * 0x55),
          [w0] "m"(vectorAt (weights, 0)),
          [w1] "m"(vectorAt (weights, 1)),
          [w2] "m"(vectorAt (weights, 2)),
          [w3] "m"(vectorAt (weights, 3)),
          [w4] "m"(vectorAt (weights, 4)));
    asm (
         "movaps %[w5], %[t]\n\t" "mulps %[hb], %[t]\n\t" "addps %[t], %[a5]\n\t"
         "movaps %[w6], %[t]\n\t" "mulps %[hb], %[t]\n\t" "addps %[t], %[a6]\n\t"
         "movaps %[w7], %[t]\n\t" "mulps %[hb], %[t]\n\t" "addps %[t], %[a7]\n\t"
         "movaps %[w8], %[t]\n\t" "mulps %[hb], %[t]\n\t" "addps %[t], %[a8]\n\t"
         "mulps %[w9], %[hb]\n\t" "addps %[hb], %[a9]"
         : [a5] "+x"(acc[5]), [a6] "+x"(acc[6]), [a7] "+x"(acc[7]), [a8] "+x"(acc[8]), [a9] "+x"(acc[9]), [hb] "+x"(hb), [t] "=&x"(t)
         : [w5] "m"(vectorAt (weights, 5)),
          [w6] "m"(vectorAt (weights, 6)),
          [w7] "m"(vectorAt (weights, 7)),
          [w8] "m"(vectorAt (weights, 8)),
          [w9] "m"(vectorAt (weights, 9)));
}

template <int L, int N>
VK7R_ALWAYS_INLINE void addRecurrentTerms (Accumulators& acc, const float* h, const float* weights) noexcept
{
    if constexpr (L < LstmNetwork<N>::numUnits)
    {
        multiplyAddRow<L % 4> (acc, h + (L & ~3), weights + L * LstmNetwork<N>::numLanes);
        addRecurrentTerms<L + 1, N> (acc, h, weights);
    }
}

template <int N>
VK7R_ALWAYS_INLINE void preActivations (LstmNetwork<N>& net, const float* u, int base, Accumulators& acc) noexcept
{
    // Opaque, so that the compiler does not precompute the 400 addresses
    // once for the whole block and keep them on the stack.
    const float* h = opaque (net.h);
    const float* weights = opaque (&net.recurrentKernel[0][0]) + base;
    multiplyRow<0> (acc, h, weights);
    addRecurrentTerms<1, N> (acc, h, weights);

#pragma GCC unroll 10
    for (int v = 0; v < vectorsPerGate; ++v)
    {
        const __m128 recurrent = _mm_add_ps (acc[v], _mm_load_ps (net.bias + base + 4 * v));
        __m128 in = _mm_mul_ps (_mm_load_ps (net.inputKernel[0] + base + 4 * v), _mm_set1_ps (u[0]));
#pragma GCC unroll 3
        for (int j = 1; j < N; ++j)
            in = _mm_add_ps (in, _mm_mul_ps (_mm_load_ps (net.inputKernel[j] + base + 4 * v), _mm_set1_ps (u[j])));
        acc[v] = _mm_add_ps (in, recurrent);
    }
}

template <int N>
VK7R_ALWAYS_INLINE float stepSse2 (LstmNetwork<N>& net, const float* u) noexcept
{
    constexpr int units = LstmNetwork<N>::numUnits;

    // Input, forget and cell candidate gates wait in memory, activated, while
    // the next gate is summed; the output gate finishes the step.
    alignas (16) float gates[3 * units];
#pragma GCC unroll 3
    for (int q = 0; q < 3; ++q)
    {
        Accumulators a;
        preActivations (net, u, q * units, a);
#pragma GCC unroll 10
        for (int v = 0; v < vectorsPerGate; ++v)
        {
            const __m128 x = sequenced (a[v]);
            _mm_store_ps (gates + q * units + 4 * v, sequenced (q == 2 ? approxTanh (x) : approxSigmoid (x)));
        }
    }

    Accumulators a;
    preActivations (net, u, 3 * units, a);

    __m128 y = _mm_setzero_ps();
#pragma GCC unroll 10
    for (int v = 0; v < vectorsPerGate; ++v)
    {
        const __m128 i = _mm_load_ps (gates + 4 * v);
        const __m128 f = _mm_load_ps (gates + units + 4 * v);
        const __m128 g = _mm_load_ps (gates + 2 * units + 4 * v);
        const __m128 o = sequenced (approxSigmoid (sequenced (a[v])));
        const __m128 c = _mm_add_ps (_mm_mul_ps (f, _mm_load_ps (net.c + 4 * v)), _mm_mul_ps (i, g));
        _mm_store_ps (net.c + 4 * v, c);
        const __m128 h = sequenced (_mm_mul_ps (o, approxTanh (sequenced (c))));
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

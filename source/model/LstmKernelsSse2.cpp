// Baseline x86-64 step: SSE2 only, four lanes per register.
//
// The 160 gate pre-activations are 40 registers' worth, more than the 16 the
// CPU has, so they are built one gate (ten registers) at a time.
//
// The recurrent product U h is the bulk of the work: 1600 four-lane
// multiply-adds. SSE2 multiplies destroy one operand, so the plain form
// acc += U[l] * h[l] costs three instructions (copy or load, multiply, add).
// Instead each gate is summed in Horner form over ratios of h,
//
//     acc = ((U[0] r[0] + U[1]) r[1] + U[2]) r[2] ...,   r[l] = h[l] / h[l+1],
//     r[39] = h[39],
//
// where the products r[l]*...*r[39] telescope to h[l], so the sum is
// sum_l U[l] h[l] again, at two instructions a term (add the weights from
// memory, multiply by the broadcast ratio). Rounding: each term picks up one
// rounding per remaining step, the same order of error as a plain running sum
// of 40 products. An intermediate value is the partial sum divided by some
// h[l+1]; to keep every ratio finite each h is first moved 1e-15 away from
// zero (h + copysign(1e-15, h)), which changes no h above 2e-8 at all and
// any term by at most |U| * 1e-15, far below the rounding of the sum.
// Intermediate values then stay below 1e15 * sum |U|, far from overflow for
// any trained model; and the offset is large enough that no subnormal
// numbers appear when h is zero (after a reset) and a gate's input and bias
// terms are zero too.

#include "LstmKernels.h"

#define VK7R_ALWAYS_INLINE inline __attribute__ ((always_inline))

namespace
{
constexpr int lanesPerVector = 4;
constexpr int vectorsPerGate = LstmNetwork<1>::numUnits / lanesPerVector;

using Accumulators = __m128[vectorsPerGate];

VK7R_ALWAYS_INLINE const __m128& vectorAt (const float* alignedFloats, int index) noexcept
{
    return reinterpret_cast<const __m128*> (alignedFloats)[index];
}

// The Horner steps, written out instruction by instruction: left alone, the
// compiler hoists the forty broadcasts of a gate to its top and spills them.
// L is the lane of r[l] within the four-float group ratioGroup; each step is
// two statements because one would need more operands than an asm may have.

// acc = U[0] * r[0]
template <int L>
VK7R_ALWAYS_INLINE void hornerFirstRow (Accumulators& acc, const float* ratioGroup, const float* weights) noexcept
{
    __m128 r;
    asm ("pshufd %[lane], %[rg], %[r]\n\t"
         "movaps %[w0], %[a0]\n\t" "mulps %[r], %[a0]\n\t"
         "movaps %[w1], %[a1]\n\t" "mulps %[r], %[a1]\n\t"
         "movaps %[w2], %[a2]\n\t" "mulps %[r], %[a2]\n\t"
         "movaps %[w3], %[a3]\n\t" "mulps %[r], %[a3]\n\t"
         "movaps %[w4], %[a4]\n\t" "mulps %[r], %[a4]\n\t"
         : [a0] "=x"(acc[0]), [a1] "=x"(acc[1]), [a2] "=x"(acc[2]), [a3] "=x"(acc[3]), [a4] "=x"(acc[4]), [r] "=&x"(r)
         : [rg] "m"(vectorAt (ratioGroup, 0)), [lane] "i"(L * 0x55),
           [w0] "m"(vectorAt (weights, 0)),
           [w1] "m"(vectorAt (weights, 1)),
           [w2] "m"(vectorAt (weights, 2)),
           [w3] "m"(vectorAt (weights, 3)),
           [w4] "m"(vectorAt (weights, 4)));
    asm (
         "movaps %[w5], %[a5]\n\t" "mulps %[r], %[a5]\n\t"
         "movaps %[w6], %[a6]\n\t" "mulps %[r], %[a6]\n\t"
         "movaps %[w7], %[a7]\n\t" "mulps %[r], %[a7]\n\t"
         "movaps %[w8], %[a8]\n\t" "mulps %[r], %[a8]\n\t"
         "movaps %[w9], %[a9]\n\t" "mulps %[r], %[a9]\n\t"
         : [a5] "=&x"(acc[5]), [a6] "=&x"(acc[6]), [a7] "=&x"(acc[7]), [a8] "=&x"(acc[8]), [a9] "=&x"(acc[9])
         : [r] "x"(r),
           [w5] "m"(vectorAt (weights, 5)),
           [w6] "m"(vectorAt (weights, 6)),
           [w7] "m"(vectorAt (weights, 7)),
           [w8] "m"(vectorAt (weights, 8)),
           [w9] "m"(vectorAt (weights, 9)));
}

// acc = (acc + U[l]) * r[l]
template <int L>
VK7R_ALWAYS_INLINE void hornerRow (Accumulators& acc, const float* ratioGroup, const float* weights) noexcept
{
    __m128 r;
    asm ("pshufd %[lane], %[rg], %[r]\n\t"
         "addps %[w0], %[a0]\n\t" "mulps %[r], %[a0]\n\t"
         "addps %[w1], %[a1]\n\t" "mulps %[r], %[a1]\n\t"
         "addps %[w2], %[a2]\n\t" "mulps %[r], %[a2]\n\t"
         "addps %[w3], %[a3]\n\t" "mulps %[r], %[a3]\n\t"
         "addps %[w4], %[a4]\n\t" "mulps %[r], %[a4]\n\t"
         : [a0] "+x"(acc[0]), [a1] "+x"(acc[1]), [a2] "+x"(acc[2]), [a3] "+x"(acc[3]), [a4] "+x"(acc[4]), [r] "=&x"(r)
         : [rg] "m"(vectorAt (ratioGroup, 0)), [lane] "i"(L * 0x55),
           [w0] "m"(vectorAt (weights, 0)),
           [w1] "m"(vectorAt (weights, 1)),
           [w2] "m"(vectorAt (weights, 2)),
           [w3] "m"(vectorAt (weights, 3)),
           [w4] "m"(vectorAt (weights, 4)));
    asm (
         "addps %[w5], %[a5]\n\t" "mulps %[r], %[a5]\n\t"
         "addps %[w6], %[a6]\n\t" "mulps %[r], %[a6]\n\t"
         "addps %[w7], %[a7]\n\t" "mulps %[r], %[a7]\n\t"
         "addps %[w8], %[a8]\n\t" "mulps %[r], %[a8]\n\t"
         "addps %[w9], %[a9]\n\t" "mulps %[r], %[a9]\n\t"
         : [a5] "+x"(acc[5]), [a6] "+x"(acc[6]), [a7] "+x"(acc[7]), [a8] "+x"(acc[8]), [a9] "+x"(acc[9])
         : [r] "x"(r),
           [w5] "m"(vectorAt (weights, 5)),
           [w6] "m"(vectorAt (weights, 6)),
           [w7] "m"(vectorAt (weights, 7)),
           [w8] "m"(vectorAt (weights, 8)),
           [w9] "m"(vectorAt (weights, 9)));
}

template <int L, int N>
VK7R_ALWAYS_INLINE void hornerRows (Accumulators& acc, const float* ratios, const float* weights) noexcept
{
    if constexpr (L < LstmNetwork<N>::numUnits)
    {
        hornerRow<L % 4> (acc, ratios + (L & ~3), weights + L * LstmNetwork<N>::numLanes);
        hornerRows<L + 1, N> (acc, ratios, weights);
    }
}

// r[l] = h'[l] / h'[l+1] and r[39] = h'[39], with h' = h moved off zero.
VK7R_ALWAYS_INLINE void computeRatios (const float* h, float* ratios) noexcept
{
    constexpr int units = LstmNetwork<1>::numUnits;
    alignas (16) float shifted[units + 4];
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 offset = _mm_set1_ps (1e-15f);

#pragma GCC unroll 10
    for (int k = 0; k < units; k += 4)
    {
        const __m128 x = _mm_load_ps (h + k);
        _mm_store_ps (shifted + k, _mm_add_ps (x, _mm_or_ps (_mm_and_ps (x, signBit), offset)));
    }
    _mm_store_ps (shifted + units, _mm_set1_ps (1.0f));

#pragma GCC unroll 10
    for (int k = 0; k < units; k += 4)
        _mm_store_ps (ratios + k, _mm_div_ps (_mm_load_ps (shifted + k), _mm_loadu_ps (shifted + k + 1)));
}

// The activations of the header (approxSigmoid, approxTanh on __m128), the
// same operations in the same order, with the register use pinned down: in C++
// the compiler spends a few extra copies and reloads on each of the fifty
// activations of a step.
struct ActivationConstants
{
    __m128 sigmoid3, sigmoid2, sigmoid1, tanh3, tanh2, tanh1, half, one, three, minusHalf;
};

alignas (16) constexpr ActivationConstants activationConstants {
    { vk7r_lstm_coefficients::sigmoid3, vk7r_lstm_coefficients::sigmoid3, vk7r_lstm_coefficients::sigmoid3, vk7r_lstm_coefficients::sigmoid3 },
    { vk7r_lstm_coefficients::sigmoid2, vk7r_lstm_coefficients::sigmoid2, vk7r_lstm_coefficients::sigmoid2, vk7r_lstm_coefficients::sigmoid2 },
    { vk7r_lstm_coefficients::sigmoid1, vk7r_lstm_coefficients::sigmoid1, vk7r_lstm_coefficients::sigmoid1, vk7r_lstm_coefficients::sigmoid1 },
    { vk7r_lstm_coefficients::tanh3, vk7r_lstm_coefficients::tanh3, vk7r_lstm_coefficients::tanh3, vk7r_lstm_coefficients::tanh3 },
    { vk7r_lstm_coefficients::tanh2, vk7r_lstm_coefficients::tanh2, vk7r_lstm_coefficients::tanh2, vk7r_lstm_coefficients::tanh2 },
    { vk7r_lstm_coefficients::tanh1, vk7r_lstm_coefficients::tanh1, vk7r_lstm_coefficients::tanh1, vk7r_lstm_coefficients::tanh1 },
    { 0.5f, 0.5f, 0.5f, 0.5f },
    { 1.0f, 1.0f, 1.0f, 1.0f },
    { 3.0f, 3.0f, 3.0f, 3.0f },
    { -0.5f, -0.5f, -0.5f, -0.5f },
};

// x = x * (c0 + z*(c1 + z*(c2 + z*c3))), z = x*x; then r = rsqrt(1 + x*x)
// refined by one Newton step, left in 'r' (x keeps the polynomial value).
#define VK7R_POLYNOMIAL_AND_RSQRT(c3, c2, c1, c0) \
    "movaps %[x], %[z]\n\t"                     \
    "mulps %[x], %[z]\n\t"                      \
    "movaps %[" c3 "], %[t]\n\t"                \
    "mulps %[z], %[t]\n\t"                      \
    "addps %[" c2 "], %[t]\n\t"                 \
    "mulps %[z], %[t]\n\t"                      \
    "addps %[" c1 "], %[t]\n\t"                 \
    "mulps %[z], %[t]\n\t"                      \
    "addps %[" c0 "], %[t]\n\t"                 \
    "mulps %[t], %[x]\n\t"                      \
    "movaps %[x], %[s]\n\t"                     \
    "mulps %[x], %[s]\n\t"                      \
    "addps %[one], %[s]\n\t"                    \
    "rsqrtps %[s], %[r]\n\t"                    \
    "mulps %[r], %[s]\n\t"                      \
    "mulps %[r], %[s]\n\t"                      \
    "subps %[three], %[s]\n\t"                  \
    "mulps %[minusHalf], %[r]\n\t"              \
    "mulps %[s], %[r]\n\t"

#define VK7R_ACTIVATION_OPERANDS                                                                     \
    : [x] "+x"(x), [z] "=&x"(z), [t] "=&x"(t), [s] "=&x"(s), [r] "=&x"(r)                             \
    : [sigmoid3] "m"(k.sigmoid3), [sigmoid2] "m"(k.sigmoid2), [sigmoid1] "m"(k.sigmoid1),            \
      [tanh3] "m"(k.tanh3), [tanh2] "m"(k.tanh2), [tanh1] "m"(k.tanh1), [half] "m"(k.half),           \
      [one] "m"(k.one), [three] "m"(k.three), [minusHalf] "m"(k.minusHalf)

VK7R_ALWAYS_INLINE __m128 sigmoidSse2 (__m128 x) noexcept
{
    const auto& k = activationConstants;
    __m128 z, t, s, r;
    asm (VK7R_POLYNOMIAL_AND_RSQRT ("sigmoid3", "sigmoid2", "sigmoid1", "half")
         "mulps %[half], %[x]\n\t"
         "mulps %[r], %[x]\n\t"
         "addps %[half], %[x]"
         VK7R_ACTIVATION_OPERANDS);
    return x;
}

VK7R_ALWAYS_INLINE __m128 tanhSse2 (__m128 x) noexcept
{
    const auto& k = activationConstants;
    __m128 z, t, s, r;
    asm (VK7R_POLYNOMIAL_AND_RSQRT ("tanh3", "tanh2", "tanh1", "one")
         "mulps %[r], %[x]"
         VK7R_ACTIVATION_OPERANDS);
    return x;
}

template <int N>
VK7R_ALWAYS_INLINE void preActivations (LstmNetwork<N>& net, const float* u, const float* ratios, int base,
                                        Accumulators& acc) noexcept
{
    // Opaque, so that the compiler does not precompute the 400 addresses
    // once for the whole block and keep them on the stack.
    const float* r = opaque (ratios);
    const float* weights = opaque (&net.recurrentKernel[0][0]) + base;
    hornerFirstRow<0> (acc, r, weights);
    hornerRows<1, N> (acc, r, weights);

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
    alignas (16) float ratios[units];
    computeRatios (net.h, ratios);

    alignas (16) float gates[3 * units];
#pragma GCC unroll 3
    for (int q = 0; q < 3; ++q)
    {
        Accumulators a;
        preActivations (net, u, ratios, q * units, a);
#pragma GCC unroll 10
        for (int v = 0; v < vectorsPerGate; ++v)
        {
            _mm_store_ps (gates + q * units + 4 * v, q == 2 ? tanhSse2 (a[v]) : sigmoidSse2 (a[v]));
        }
    }

    Accumulators a;
    preActivations (net, u, ratios, 3 * units, a);

    __m128 y = _mm_setzero_ps();
#pragma GCC unroll 10
    for (int v = 0; v < vectorsPerGate; ++v)
    {
        const __m128 i = _mm_load_ps (gates + 4 * v);
        const __m128 f = _mm_load_ps (gates + units + 4 * v);
        const __m128 g = _mm_load_ps (gates + 2 * units + 4 * v);
        const __m128 o = sigmoidSse2 (a[v]);
        const __m128 c = _mm_add_ps (_mm_mul_ps (f, _mm_load_ps (net.c + 4 * v)), _mm_mul_ps (i, g));
        _mm_store_ps (net.c + 4 * v, c);
        const __m128 h = _mm_mul_ps (o, tanhSse2 (c));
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

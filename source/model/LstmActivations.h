#pragma once

// Fast sigmoid and tanh for the LSTM cells.
//
// Both are odd polynomials in Horner form pushed through x / sqrt (1 + x^2),
// with the reciprocal square root taken from the CPU's estimate instruction
// and refined by one Newton step. No exp, no division, no clamping: the same
// arithmetic in the scalar, SSE2 and AVX2+FMA versions, so every code path of
// the model computes the same curves (the FMA version rounds a little less).
//
//   approxSigmoid(x): z = x*x; q = x*(0.5 + z*(S1 + z*(S2 + z*S3)));
//                     s = 1 + q*q; 0.5 + 0.5*q*rsqrt(s)
//   approxTanh(x):    z = x*x; p = x*(1 + z*(T1 + z*(T2 + z*T3)));
//                     s = 1 + p*p; p*rsqrt(s)
//   rsqrt(s):         r0 = estimate; r0*0.5*(3 - s*r0*r0)
//
// Absolute error against the exact functions: at most 7e-6 for the sigmoid
// and 1.4e-5 for tanh. With no clamping, 1 + q*q overflows for |x| above
// about 1850 (tanh) and 3700 (sigmoid) and the result is NaN there.

#include <immintrin.h>

namespace vk7r_lstm_coefficients
{
inline constexpr float sigmoid1 = 0.020850368f;
inline constexpr float sigmoid2 = 0.0002551745f;
inline constexpr float sigmoid3 = 1.9080537e-06f;
inline constexpr float tanh1 = 0.16676994f;
inline constexpr float tanh2 = 0.008181999f;
inline constexpr float tanh3 = 0.00024315329f;
} // namespace vk7r_lstm_coefficients

//==============================================================================
// Scalar

inline float approxReciprocalSqrt (float s) noexcept
{
    const float r0 = _mm_cvtss_f32 (_mm_rsqrt_ss (_mm_set_ss (s)));
    return r0 * 0.5f * (3.0f - s * r0 * r0);
}

inline float approxSigmoid (float x) noexcept
{
    using namespace vk7r_lstm_coefficients;
    const float z = x * x;
    const float q = x * (0.5f + z * (sigmoid1 + z * (sigmoid2 + z * sigmoid3)));
    const float s = 1.0f + q * q;
    return 0.5f + 0.5f * q * approxReciprocalSqrt (s);
}

inline float approxTanh (float x) noexcept
{
    using namespace vk7r_lstm_coefficients;
    const float z = x * x;
    const float p = x * (1.0f + z * (tanh1 + z * (tanh2 + z * tanh3)));
    const float s = 1.0f + p * p;
    return p * approxReciprocalSqrt (s);
}

//==============================================================================
// SSE2, four lanes (baseline x86-64)

inline __m128 approxReciprocalSqrt (__m128 s) noexcept
{
    // r0*0.5*(3 - s*r0*r0) written as (r0*-0.5)*(s*r0*r0 - 3): the same
    // number bit for bit, one register copy fewer with two-operand SSE.
    const __m128 r0 = _mm_rsqrt_ps (s);
    const __m128 sr0r0 = _mm_mul_ps (_mm_mul_ps (s, r0), r0);
    return _mm_mul_ps (_mm_mul_ps (r0, _mm_set1_ps (-0.5f)), _mm_sub_ps (sr0r0, _mm_set1_ps (3.0f)));
}

inline __m128 approxSigmoid (__m128 x) noexcept
{
    using namespace vk7r_lstm_coefficients;
    const __m128 z = _mm_mul_ps (x, x);
    __m128 t = _mm_add_ps (_mm_set1_ps (sigmoid2), _mm_mul_ps (z, _mm_set1_ps (sigmoid3)));
    t = _mm_add_ps (_mm_set1_ps (sigmoid1), _mm_mul_ps (z, t));
    t = _mm_add_ps (_mm_set1_ps (0.5f), _mm_mul_ps (z, t));
    const __m128 q = _mm_mul_ps (x, t);
    const __m128 s = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (q, q));
    const __m128 halfQ = _mm_mul_ps (_mm_set1_ps (0.5f), q);
    return _mm_add_ps (_mm_set1_ps (0.5f), _mm_mul_ps (halfQ, approxReciprocalSqrt (s)));
}

inline __m128 approxTanh (__m128 x) noexcept
{
    using namespace vk7r_lstm_coefficients;
    const __m128 z = _mm_mul_ps (x, x);
    __m128 t = _mm_add_ps (_mm_set1_ps (tanh2), _mm_mul_ps (z, _mm_set1_ps (tanh3)));
    t = _mm_add_ps (_mm_set1_ps (tanh1), _mm_mul_ps (z, t));
    t = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (z, t));
    const __m128 p = _mm_mul_ps (x, t);
    const __m128 s = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (p, p));
    return _mm_mul_ps (p, approxReciprocalSqrt (s));
}

//==============================================================================
// AVX2 + FMA, eight lanes. Only callable from code compiled for (or carrying
// the target attribute of) those instruction sets.

#define VK7R_TARGET_AVX2 __attribute__ ((target ("avx2,fma")))

VK7R_TARGET_AVX2 inline __m256 approxReciprocalSqrt (__m256 s) noexcept
{
    const __m256 r0 = _mm256_rsqrt_ps (s);
    const __m256 correction = _mm256_fnmadd_ps (_mm256_mul_ps (s, r0), r0, _mm256_set1_ps (3.0f));
    return _mm256_mul_ps (_mm256_mul_ps (r0, _mm256_set1_ps (0.5f)), correction);
}

VK7R_TARGET_AVX2 inline __m256 approxSigmoid (__m256 x) noexcept
{
    using namespace vk7r_lstm_coefficients;
    const __m256 z = _mm256_mul_ps (x, x);
    __m256 t = _mm256_fmadd_ps (z, _mm256_set1_ps (sigmoid3), _mm256_set1_ps (sigmoid2));
    t = _mm256_fmadd_ps (z, t, _mm256_set1_ps (sigmoid1));
    t = _mm256_fmadd_ps (z, t, _mm256_set1_ps (0.5f));
    const __m256 q = _mm256_mul_ps (x, t);
    const __m256 s = _mm256_fmadd_ps (q, q, _mm256_set1_ps (1.0f));
    const __m256 qr = _mm256_mul_ps (q, approxReciprocalSqrt (s));
    return _mm256_fmadd_ps (qr, _mm256_set1_ps (0.5f), _mm256_set1_ps (0.5f));
}

VK7R_TARGET_AVX2 inline __m256 approxTanh (__m256 x) noexcept
{
    using namespace vk7r_lstm_coefficients;
    const __m256 z = _mm256_mul_ps (x, x);
    __m256 t = _mm256_fmadd_ps (z, _mm256_set1_ps (tanh3), _mm256_set1_ps (tanh2));
    t = _mm256_fmadd_ps (z, t, _mm256_set1_ps (tanh1));
    t = _mm256_fmadd_ps (z, t, _mm256_set1_ps (1.0f));
    const __m256 p = _mm256_mul_ps (x, t);
    const __m256 s = _mm256_fmadd_ps (p, p, _mm256_set1_ps (1.0f));
    return _mm256_mul_ps (p, approxReciprocalSqrt (s));
}

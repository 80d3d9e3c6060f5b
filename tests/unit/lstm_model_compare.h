#pragma once

// Byte-for-byte comparison of two models: every weight, state value and
// conditioning field. Shared by the loader tests and the loader fuzzer.
#include "LstmModel.h"

#include <cstring>

namespace lstm_compare
{
template <int N>
inline bool sameNetwork (const LstmNetwork<N>& a, const LstmNetwork<N>& b)
{
    auto same = [] (const auto& x, const auto& y) { return std::memcmp (&x, &y, sizeof (x)) == 0; };
    return same (a.inputKernel, b.inputKernel) && same (a.recurrentKernel, b.recurrentKernel) && same (a.bias, b.bias)
           && same (a.h, b.h) && same (a.c, b.c) && same (a.denseWeights, b.denseWeights) && same (a.denseBias, b.denseBias);
}

inline bool sameModel (const LstmModel& a, const LstmModel& b)
{
    const float pa = a.getPreviousConditioning(), pb = b.getPreviousConditioning();
    return a.getInputSize() == b.getInputSize() && std::memcmp (&pa, &pb, sizeof (float)) == 0
           && std::memcmp (a.getConditionedInputs(), b.getConditionedInputs(), 2 * sizeof (float)) == 0
           && sameNetwork (a.getPlainNetwork(), b.getPlainNetwork())
           && sameNetwork (a.getConditionedNetwork(), b.getConditionedNetwork())
           && sameNetwork (a.getThreeInputNetwork(), b.getThreeInputNetwork());
}
} // namespace lstm_compare

#pragma once

// Per-block kernels of the model, one set per code path. Internal to the model
// library; LstmModel picks a set once per block.

#include "LstmModel.h"

// The pointer, made opaque to the optimiser. The kernels step through fixed
// offsets from a few base pointers; left alone, the compiler precomputes
// addresses and broadcasts for the whole block (or shares them between the
// passes of a step) and spills them, which costs more than it saves.
template <typename T>
inline __attribute__ ((always_inline)) T* opaque (T* pointer) noexcept
{
    asm volatile ("" : "+r"(pointer));
    return pointer;
}

struct LstmConditioningRamp
{
    float previous;
    float step;
    float target;
    bool active;

    // Control value fed to the network at sample i of the block.
    float valueAt (int i) const noexcept
    {
        return active ? previous + static_cast<float> (i + 1) * step : target;
    }
};

struct LstmKernels
{
    void (*processPlain) (LstmNetwork<1>& network, const float* input, float* output, int numSamples) noexcept;
    void (*processConditioned) (LstmNetwork<2>& network, const float* input, float* output, int numSamples,
                                LstmConditioningRamp ramp, float* conditionedInputs) noexcept;
};

extern const LstmKernels lstmScalarKernels;
extern const LstmKernels lstmSse2Kernels;
extern const LstmKernels lstmAvx2Kernels;

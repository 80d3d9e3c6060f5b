#pragma once

#include <cstddef>
#include <cstdint>

#include "LstmActivations.h"

// The code paths the networks can run on. avx2 needs AVX2 and FMA; the others
// run on every x86-64 CPU. The best one the CPU offers is chosen once at
// start-up; VK7R_LSTM_PATH=scalar|sse2|avx2 in the environment forces one.
enum class LstmPath : int
{
    scalar = 0,
    sse2 = 1,
    avx2 = 2
};

//==============================================================================
// One LSTM layer of 40 units followed by a dense layer to one output, in
// 32-bit float, with all storage inside the object.
//
// Gate pre-activations live in 160 lanes, gate-major: lane 40*q + k is gate q
// of unit k, with q in PyTorch's order (0 input, 1 forget, 2 cell candidate,
// 3 output). Each gate fills exactly five 8-float vectors, so the SIMD code
// finds all four gates of units 8b..8b+7 in vectors b, 5+b, 10+b and 15+b.
template <int NumInputs>
struct LstmNetwork
{
    static constexpr int numInputs = NumInputs;
    static constexpr int numUnits = 40;
    static constexpr int numGates = 4;
    static constexpr int numLanes = numGates * numUnits;

    // inputKernel[j][lane]: weight from input j to that gate lane.
    alignas (32) float inputKernel[static_cast<std::size_t> (NumInputs)][numLanes];
    // recurrentKernel[l][lane]: weight from the previous output h[l].
    alignas (32) float recurrentKernel[numUnits][numLanes];
    // bias_ih + bias_hh of each lane.
    alignas (32) float bias[numLanes];
    alignas (32) float h[numUnits];
    alignas (32) float c[numUnits];
    alignas (32) float denseWeights[numUnits];
    float denseBias;
};

//==============================================================================
// One neural model of the sampler's sound, stepped once per sample with a skip
// connection (output = network output + input).
//
// A model text carries the network for its "input_size": 1 is the plain
// network, 2 the network conditioned on a control value, 3 a network kept for
// newer texts that this version loads but never runs.
//
// The processor loads each model text into a pair's left model and gives the
// right model a copy of it (plain assignment copies the weights, the recurrent
// state and the conditioning); the models are never moved. process,
// processConditioned and reset never allocate, lock or throw.
class LstmModel
{
public:
    using PlainNetwork = LstmNetwork<1>;
    using ConditionedNetwork = LstmNetwork<2>;
    using ThreeInputNetwork = LstmNetwork<3>;

    // inputSize 1, everything else (weights, state, conditioning) zero.
    LstmModel() = default;

    // Parses a model text and fills the network its "input_size" selects.
    // Writes inputSize and that network's weights only: the recurrent state,
    // the conditioning and the other networks stay as they are. An input_size
    // other than 1, 2 or 3 is stored and nothing else happens.
    //
    // Throws nlohmann::json exceptions (and lets the caller catch them):
    //   parse_error 101   not exactly one JSON document
    //   parse_error 109   root or "model_data" is an array
    //   out_of_range 404  root or "model_data" is a number, string, bool or null
    //   out_of_range 403  a key is missing ("model_data", "input_size",
    //                     "state_dict" or one of the weights)
    //   type_error 302    "input_size" not a number or boolean; a weight not an
    //                     array of the right nesting, or an element not a number
    //                     (booleans pass as 0 and 1, as the JSON library
    //                     converts them)
    //   type_error 304    "state_dict" not an object
    //   out_of_range 401  a weight array of the wrong length: not 160 rows of
    //                     input_size (rec.weight_ih_l0) or 40 (rec.weight_hh_l0)
    //                     numbers, a bias not 160 long, lin.weight without a
    //                     first row of at least 40, an empty lin.bias. Refused
    //                     before anything is copied out of it.
    // Weights written before the failing one keep their new values.
    // Texts of the usual shape go through a fast reader with the same result
    // (see the README); everything else through the JSON library's parser.
    void loadJson (const char* text, std::size_t length);

    // loadJson without its fast reader: always the JSON library's parser.
    // Tests, the fuzzer and the benchmark hold the two against each other.
    void loadJsonWithFullParser (const char* text, std::size_t length);

    // How many loadJson calls in this process the fast reader completed (the
    // others went to the full parser). Lets tests see which way a text took.
    static std::uint64_t getFastReadCount() noexcept;

    // Plain network, in place or not. numSamples <= 0 does nothing.
    void process (const float* input, float* output, int numSamples) noexcept;

    // Conditioned network; the control value ramps linearly from the previous
    // block's value to this one across the block.
    void processConditioned (const float* input, float conditioning, float* output, int numSamples) noexcept;

    // Clears h and c of the network in use: the plain one for inputSize 1,
    // the conditioned one otherwise.
    void reset() noexcept;

    //==============================================================================
    int getInputSize() const noexcept { return inputSize; }
    const PlainNetwork& getPlainNetwork() const noexcept { return plainNetwork; }
    const ConditionedNetwork& getConditionedNetwork() const noexcept { return conditionedNetwork; }
    const ThreeInputNetwork& getThreeInputNetwork() const noexcept { return threeInputNetwork; }
    float getPreviousConditioning() const noexcept { return previousConditioning; }
    // The conditioned network's last input vector: (sample, control value).
    const float* getConditionedInputs() const noexcept { return conditionedInputs; }

    //==============================================================================
    // Code path used by every model in the process. Switching is for tests,
    // benchmarks and tools, never while audio is running.
    static LstmPath getActivePath() noexcept;
    // Returns false (and changes nothing) if this CPU cannot run the path.
    static bool setActivePath (LstmPath path) noexcept;
    static bool isPathSupported (LstmPath path) noexcept;
    static const char* getPathName (LstmPath path) noexcept;
    static const char* getActivePathName() noexcept { return getPathName (getActivePath()); }

private:
    std::int32_t inputSize = 1;
    float previousConditioning = 0.0f;
    float conditioningStep = 0.0f;
    bool conditioningRampActive = false;
    PlainNetwork plainNetwork {};
    ConditionedNetwork conditionedNetwork {};
    ThreeInputNetwork threeInputNetwork {};
    float conditionedInputs[2] {};
};

#pragma once

// Shared pieces of the LstmModel tests: deterministic random weights in
// PyTorch's layout, model texts built from them, and a double-precision LSTM
// written from the cell equations with the exact logistic and tanh.

#include "LstmModel.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lstm_test
{
using json = nlohmann::json;

constexpr int units = 40;
constexpr int lanes = 4 * units;

// Small deterministic generator, the same numbers on every platform.
class Random
{
public:
    explicit Random (std::uint64_t seed) : state (seed * 0x9e3779b97f4a7c15ull + 1) {}

    double uniform (double lo, double hi)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return lo + (hi - lo) * static_cast<double> (state >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t state;
};

using Matrix = std::vector<std::vector<float>>;

// The arrays of a trained model, as the training script exports them.
struct TorchWeights
{
    int numInputs = 1;
    Matrix weightIh; // 160 rows of numInputs
    Matrix weightHh; // 160 rows of 40
    std::vector<float> biasIh, biasHh;
    Matrix linWeight; // 1 row of 40
    std::vector<float> linBias;

    static TorchWeights random (int numInputs, std::uint64_t seed, double range = 0.3)
    {
        Random rng (seed);
        auto vec = [&] (int n)
        {
            std::vector<float> v ((std::size_t) n);
            for (auto& x : v)
                x = (float) rng.uniform (-range, range);
            return v;
        };
        auto mat = [&] (int rows, int cols)
        {
            Matrix m;
            for (int r = 0; r < rows; ++r)
                m.push_back (vec (cols));
            return m;
        };

        TorchWeights w;
        w.numInputs = numInputs;
        w.weightIh = mat (lanes, numInputs);
        w.weightHh = mat (lanes, units);
        w.biasIh = vec (lanes);
        w.biasHh = vec (lanes);
        w.linWeight = mat (1, units);
        w.linBias = vec (1);
        return w;
    }

    static TorchWeights zero (int numInputs)
    {
        TorchWeights w;
        w.numInputs = numInputs;
        w.weightIh = Matrix (lanes, std::vector<float> ((std::size_t) numInputs, 0.0f));
        w.weightHh = Matrix (lanes, std::vector<float> (units, 0.0f));
        w.biasIh = w.biasHh = std::vector<float> (lanes, 0.0f);
        w.linWeight = Matrix (1, std::vector<float> (units, 0.0f));
        w.linBias = { 0.0f };
        return w;
    }

    json toJson() const
    {
        json doc;
        doc["model_data"] = { { "input_size", numInputs }, { "hidden_size", units }, { "output_size", 1 } };
        doc["state_dict"] = { { "rec.weight_ih_l0", weightIh },
                              { "rec.weight_hh_l0", weightHh },
                              { "rec.bias_ih_l0", biasIh },
                              { "rec.bias_hh_l0", biasHh },
                              { "lin.weight", linWeight },
                              { "lin.bias", linBias } };
        return doc;
    }

    std::string toText() const { return toJson().dump(); }
};

inline void load (LstmModel& model, const std::string& text) { model.loadJson (text.data(), text.size()); }
inline void load (LstmModel& model, const json& doc) { load (model, doc.dump()); }

// The cell equations in double precision with exact activations.
class ReferenceLstm
{
public:
    explicit ReferenceLstm (const TorchWeights& weights) : w (weights), h (units, 0.0), c (units, 0.0) {}

    // One step; returns the network output (without the skip connection).
    double step (const std::vector<double>& u)
    {
        std::vector<double> a ((std::size_t) lanes);
        for (int r = 0; r < lanes; ++r)
        {
            double sum = (double) w.biasIh[(std::size_t) r] + (double) w.biasHh[(std::size_t) r];
            for (int j = 0; j < w.numInputs; ++j)
                sum += (double) w.weightIh[(std::size_t) r][(std::size_t) j] * u[(std::size_t) j];
            for (int l = 0; l < units; ++l)
                sum += (double) w.weightHh[(std::size_t) r][(std::size_t) l] * h[(std::size_t) l];
            a[(std::size_t) r] = sum;
        }

        auto sigmoid = [] (double x) { return 1.0 / (1.0 + std::exp (-x)); };
        double y = w.linBias[0];
        for (int k = 0; k < units; ++k)
        {
            const double i = sigmoid (a[(std::size_t) k]);
            const double f = sigmoid (a[(std::size_t) (units + k)]);
            const double g = std::tanh (a[(std::size_t) (2 * units + k)]);
            const double o = sigmoid (a[(std::size_t) (3 * units + k)]);
            c[(std::size_t) k] = f * c[(std::size_t) k] + i * g;
            h[(std::size_t) k] = o * std::tanh (c[(std::size_t) k]);
            y += (double) w.linWeight[0][(std::size_t) k] * h[(std::size_t) k];
        }
        return y;
    }

private:
    TorchWeights w;
    std::vector<double> h, c;
};

// Sine plus noise at the given peak level: what the model sees in a mix.
inline std::vector<float> testSignal (int numSamples, double level, std::uint64_t seed)
{
    Random rng (seed);
    std::vector<float> x ((std::size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(std::size_t) i] = (float) (level * (0.8 * std::sin (0.031 * i) + 0.2 * rng.uniform (-1.0, 1.0)));
    return x;
}

// Every code path this CPU can run.
inline std::vector<LstmPath> supportedPaths()
{
    std::vector<LstmPath> paths;
    for (auto p : { LstmPath::scalar, LstmPath::sse2, LstmPath::avx2 })
        if (LstmModel::isPathSupported (p))
            paths.push_back (p);
    return paths;
}

// Runs a test body on one path and puts the start-up path back afterwards.
class ScopedPath
{
public:
    explicit ScopedPath (LstmPath path) : previous (LstmModel::getActivePath()) { LstmModel::setActivePath (path); }
    ~ScopedPath() { LstmModel::setActivePath (previous); }
    ScopedPath (const ScopedPath&) = delete;
    ScopedPath& operator= (const ScopedPath&) = delete;

private:
    LstmPath previous;
};

inline std::string pathTestName (LstmPath path) { return LstmModel::getPathName (path); }
} // namespace lstm_test

// Readable names for parameterised test failures.
inline void PrintTo (LstmPath path, std::ostream* os) { *os << LstmModel::getPathName (path); }

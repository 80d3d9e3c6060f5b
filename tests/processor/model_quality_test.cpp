// The ten embedded model texts, run through the C++ model at their own rates:
// accuracy against the reference on a held-out excerpt, small-signal gain and
// polarity, and bounded output under stress.
#include <gtest/gtest.h>

#include "LstmModel.h"
#include "processor/ModelTexts.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace
{
// One embedded model: fixture file base name, the rate it was trained at, and the overdrive state
// it models.
struct ModelCase
{
    const char* name;
    double sampleRate;
    bool overDrive;
};

// Index i here and texts[i] in SetUp must describe the same model, since GetParam indexes both;
// rates ascend, each with its on then off model.
const ModelCase models[] = {
    { "model_44100_on", 44100.0, true },   { "model_44100_off", 44100.0, false },
    { "model_48000_on", 48000.0, true },   { "model_48000_off", 48000.0, false },
    { "model_88200_on", 88200.0, true },   { "model_88200_off", 88200.0, false },
    { "model_96000_on", 96000.0, true },   { "model_96000_off", 96000.0, false },
    { "model_192000_on", 192000.0, true }, { "model_192000_off", 192000.0, false },
};

// Reads the whole file as raw bytes and reinterprets them as host-order floats; a tail shorter
// than four bytes is dropped, and a missing file yields an empty vector, which the size assertion
// in the test catches.
std::vector<float> readFloats (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from parsing as a function
    // declaration.
    std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    std::vector<float> values (bytes.size() / sizeof (float));
    std::memcpy (values.data(), bytes.data(), values.size() * sizeof (float));
    return values;
}

class ModelQualityTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        const auto texts = embeddedModelTexts();
        const auto& text = texts[(size_t) GetParam()];
        // An ASSERT in SetUp stops the test body from running with an empty text.
        ASSERT_FALSE (text.empty()) << "model texts are embedded";
        model = std::make_unique<LstmModel>();
        model->loadJson (text.data(), text.size());
        // The tests feed one mono signal, so every embedded model must take a single input.
        ASSERT_EQ (model->getInputSize(), 1);
    }

    // Resets the model first so each run is independent of earlier ones, then processes in chunks
    // of at most 512 samples; 1100 samples go as 512, 512 and 76.
    std::vector<float> run (const std::vector<float>& input)
    {
        model->reset();
        std::vector<float> output (input.size());
        for (size_t start = 0; start < input.size(); start += 512)
        {
            const auto n = (int) std::min<size_t> (512, input.size() - start);
            model->process (input.data() + start, output.data() + start, n);
        }
        return output;
    }

    const ModelCase& info() const { return models[GetParam()]; }

    std::unique_ptr<LstmModel> model;
};

TEST_P (ModelQualityTest, MatchesTheReferenceOnHeldOutMaterial)
{
    const std::string base = std::string (VK7R_SOURCE_DIR) + "/tests/fixtures/models/" + info().name;
    const auto input = readFloats (base + ".in.f32");
    const auto target = readFloats (base + ".target.f32");
    ASSERT_GT (input.size(), 1000u);
    ASSERT_EQ (input.size(), target.size());

    const auto output = run (input);
    double error = 0.0, energy = 0.0;
    for (size_t i = 0; i < output.size(); ++i)
    {
        error += ((double) output[i] - target[i]) * ((double) output[i] - target[i]);
        energy += (double) target[i] * target[i];
    }
    // Summed squared error over summed target energy; 0.005 means the error carries at most 0.5%
    // of the reference's energy.
    const auto esr = error / energy;
    // Stores the ratio in the test report even when the check passes.
    RecordProperty ("esr", std::to_string (esr));
    EXPECT_LE (esr, 0.005) << "error-to-signal ratio";
}

TEST_P (ModelQualityTest, SmallSignalGainAndPolarityAtOneKilohertz)
{
    const auto rate = info().sampleRate;
    // 0.2 s to settle and 0.1 s to measure; at 48000 Hz that is 9600 and 4800 samples, and 0.1 s
    // holds exactly 100 cycles of 1 kHz.
    const auto settle = (size_t) (0.2 * rate), measure = (size_t) (0.1 * rate);
    std::vector<float> input (settle + measure);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.01f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) i / rate);

    const auto output = run (input);
    // Correlating with sine and cosine over whole cycles is a single-bin Fourier sum at 1 kHz.
    double inPhase = 0.0, quadrature = 0.0;
    for (size_t i = settle; i < input.size(); ++i)
    {
        const auto phase = 2.0 * M_PI * 1000.0 * (double) i / rate;
        inPhase += output[i] * std::sin (phase);
        quadrature += output[i] * std::cos (phase);
    }
    // A sine of amplitude A over N samples sums to A·N/2 in the matching term, hence 2·hypot/N; an
    // output of exactly -0.01·sin gives amplitude 0.01 and 0 dB.
    const auto amplitude = 2.0 * std::hypot (inPhase, quadrature) / (double) measure;
    const auto gainDb = 20.0 * std::log10 (amplitude / 0.01);
    // The expected gain differs by overdrive state; the tolerance below is 0.05 dB.
    const auto targetDb = info().overDrive ? 0.72629797 : 0.80148602;

    EXPECT_NEAR (gainDb, targetDb, 0.05);

    // Inverted, with the small lag of the sampler's output filter.
    const auto phaseDegrees = std::atan2 (quadrature, inPhase) * 180.0 / M_PI;
    // atan2 returns a phase in (-180, 180], so an inverted output lands near +180 or -180; abs
    // folds both onto 180.
    EXPECT_NEAR (std::abs (phaseDegrees), 180.0, 15.0) << "phase " << phaseDegrees;
}

TEST_P (ModelQualityTest, OutputStaysBoundedUnderStress)
{
    const auto rate = info().sampleRate;
    const auto length = (size_t) (2.0 * rate);
    // A fixed seed offset by the parameter gives each model its own noise, reproducible from run
    // to run.
    std::mt19937 rng (1234u + (unsigned) GetParam());
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    // Amplitudes up to twenty times full scale; hold repeats each random value that many samples,
    // giving stepped noise with stronger low frequencies, and rate/2000 is 22 samples at 44100 Hz
    // and 96 at 192000 Hz.
    const struct { float amplitude; int hold; } stresses[] = {
        { 1.0f, 1 }, { 4.0f, 1 }, { 20.0f, 1 }, { 16.0f, 24 }, { 20.0f, (int) (rate / 2000.0) }, { 8.0f, 3 },
    };
    for (const auto& s : stresses)
    {
        std::vector<float> input (length);
        float held = 0.0f;
        for (size_t i = 0; i < length; ++i)
        {
            // A new value is drawn every hold samples; hold must be at least 1, which every entry
            // meets at these rates.
            if (i % (size_t) s.hold == 0)
                held = s.amplitude * uniform (rng);
            input[i] = held;
        }
        const auto output = run (input);
        float peak = 0.0f;
        for (const auto y : output)
        {
            // ASSERT stops at the first NaN or infinity instead of reporting every sample.
            ASSERT_TRUE (std::isfinite (y));
            peak = std::max (peak, std::abs (y));
        }
        EXPECT_LE (peak, 4.0f) << "amplitude " << s.amplitude << ", hold " << s.hold;
    }
}

// Range(0, 10) excludes 10, covering every row of models; the name generator gives each instance
// the model's name.
INSTANTIATE_TEST_SUITE_P (EmbeddedTexts, ModelQualityTest, ::testing::Range (0, 10),
                          [] (const auto& info) { return std::string (models[info.param].name); });
} // namespace

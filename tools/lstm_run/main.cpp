// vk7r_lstm_run MODEL.json IN.f32 OUT.f32
//
// Runs a model text through the plug-in's own LstmModel: loads it, resets the
// state, and processes the input in blocks of 512 samples exactly as the
// plug-in's plain (1-input) path does. Input and output are raw mono
// little-endian float32. The training scripts use it to measure a trained
// model with the real C++ arithmetic.
//
// Exit status: 0 done, 1 a file or the model text could not be read,
// 2 wrong arguments.

#include "LstmModel.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
bool readFile (const char* path, std::string& contents)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    contents.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return ! in.bad();
}

bool writeFile (const char* path, const std::vector<float>& samples)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
    return static_cast<bool> (out);
}
} // namespace

int main (int argc, char** argv)
{
    static_assert (sizeof (float) == 4, "float32 expected");

    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s MODEL.json IN.f32 OUT.f32\n", argc > 0 ? argv[0] : "vk7r_lstm_run");
        return 2;
    }

    std::string text, raw;
    if (! readFile (argv[1], text))
    {
        std::fprintf (stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    if (! readFile (argv[2], raw))
    {
        std::fprintf (stderr, "cannot read %s\n", argv[2]);
        return 1;
    }

    auto model = std::make_unique<LstmModel>();
    try
    {
        model->loadJson (text.data(), text.size());
    }
    catch (const nlohmann::json::exception& e)
    {
        std::fprintf (stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }

    if (model->getInputSize() != 1)
        std::fprintf (stderr, "warning: %s has input_size %d; the plain network that runs here is not the one it loaded\n",
                      argv[1], model->getInputSize());
    if (raw.size() % sizeof (float) != 0)
        std::fprintf (stderr, "warning: %s ends with %zu stray bytes, ignored\n", argv[2], raw.size() % sizeof (float));

    // x86 is little-endian, like the files.
    std::vector<float> samples (raw.size() / sizeof (float));
    if (! samples.empty())
        std::memcpy (samples.data(), raw.data(), samples.size() * sizeof (float));

    model->reset();
    constexpr std::size_t blockSize = 512;
    for (std::size_t start = 0; start < samples.size(); start += blockSize)
    {
        const auto n = (int) std::min (blockSize, samples.size() - start);
        model->process (samples.data() + start, samples.data() + start, n);
    }

    if (! writeFile (argv[3], samples))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

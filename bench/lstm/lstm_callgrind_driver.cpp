// Steps the plain network of an LstmModel over a fixed number of samples on
// one code path, so that callgrind can count the instructions of
// LstmModel::process (see ../callgrind_lstm.sh).
//
//   lstm_callgrind_driver PATH BLOCKS     PATH: scalar, sse2 or avx2

#include "LstmModel.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Exit code 2 means bad arguments and 3 means the CPU cannot run the requested path. Otherwise it
// prints a checksum and returns 0.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s scalar|sse2|avx2 BLOCKS\n", argv[0]);
        return 2;
    }

    // Any first argument other than the three names ends the program with 2, without a message.
    LstmPath path = LstmPath::scalar;
    if (std::strcmp (argv[1], "sse2") == 0)
        path = LstmPath::sse2;
    else if (std::strcmp (argv[1], "avx2") == 0)
        path = LstmPath::avx2;
    else if (std::strcmp (argv[1], "scalar") != 0)
        return 2;

    if (! LstmModel::setActivePath (path))
    {
        std::fprintf (stderr, "this CPU cannot run %s\n", argv[1]);
        return 3;
    }

    // The fixed seed gives identical weights on every run and every path, so the instruction
    // counts can be compared.
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    auto rows = [&] (int count, int n)
    {
        std::vector<std::vector<float>> m ((std::size_t) count, std::vector<float> ((std::size_t) n));
        for (auto& r : m)
            for (auto& x : r)
                x = dist (rng);
        return m;
    };

    nlohmann::json doc;
    doc["model_data"] = { { "input_size", 1 } };
    doc["state_dict"] = { { "rec.weight_ih_l0", rows (160, 1) }, { "rec.weight_hh_l0", rows (160, 40) },
                          { "rec.bias_ih_l0", rows (1, 160)[0] }, { "rec.bias_hh_l0", rows (1, 160)[0] },
                          { "lin.weight", rows (1, 40) }, { "lin.bias", rows (1, 1)[0] } };
    const std::string text = doc.dump();

    auto model = std::make_unique<LstmModel>();
    model->loadJson (text.data(), text.size());
    model->reset();

    constexpr int blockSize = 512;
    // atoi gives 0 for text that is not a number, so no blocks are run and the checksum stays 0. A
    // negative count also runs no blocks.
    const int blocks = std::atoi (argv[2]);
    std::vector<float> buffer (blockSize);
    float check = 0.0f;

    for (int b = 0; b < blocks; ++b)
    {
        // The sine continues across blocks (b × 512 + i), and each block is processed in place in
        // the same buffer.
        for (int i = 0; i < blockSize; ++i)
            buffer[(std::size_t) i] = 0.5f * std::sin (0.05f * (float) (b * blockSize + i));
        model->process (buffer.data(), buffer.data(), blockSize);
        // Summing the first output of each block makes the output used and lets runs on different
        // paths be compared by their printed checksums.
        check += buffer[0];
    }

    std::printf ("%s %d samples, checksum %g\n", LstmModel::getPathName (path), blocks * blockSize, (double) check);
    return 0;
}

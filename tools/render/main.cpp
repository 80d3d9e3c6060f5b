// vk7r_render: processes a raw little-endian float32 mono file through the
// plug-in's processor (both channels of a stereo instance get the same
// signal) and writes channel 0 as raw float32.
//
//   vk7r_render [--rate HZ] [--param ID=VALUE ...] IN.f32 OUT.f32
//
// Parameter values are plain values (dB, Hz, 0/1 for switches). Two seconds
// of silence run first so that every ramp and the start-up fade have settled.
#include "processor/PluginProcessor.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
// Prints the command line to stderr and returns 2, which main passes straight back as the exit
// status for bad arguments.
int usage()
{
    std::fprintf (stderr, "usage: vk7r_render [--rate HZ] [--param ID=VALUE ...] IN.f32 OUT.f32\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    double rate = 48000.0;
    std::vector<std::pair<juce::String, float>> settings;
    std::vector<std::string> files;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // A flag given last with no value after it is collected as a file name instead.
        if (arg == "--rate" && i + 1 < argc)
            rate = std::atof (argv[++i]);
        else if (arg == "--param" && i + 1 < argc)
        {
            const juce::String setting (argv[++i]);
            if (! setting.containsChar ('='))
                return usage();
            // Splits at the first '=', so "ID=-6" gives the id "ID" and the value -6; text after
            // '=' that is not a number gives 0.
            settings.emplace_back (setting.upToFirstOccurrenceOf ("=", false, false),
                                   setting.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
        }
        else
            files.push_back (arg);
    }
    // The negated comparison also rejects NaN and the 0 that atof returns for text it cannot
    // parse.
    if (files.size() != 2 || ! (rate > 0.0))
        return usage();

    std::ifstream in (files[0], std::ios::binary);
    if (! in)
    {
        std::fprintf (stderr, "cannot read %s\n", files[0].c_str());
        return 1;
    }
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // Trailing bytes that do not fill a whole float are dropped; the copy takes the file's byte
    // order as the host's.
    std::vector<float> signal (bytes.size() / sizeof (float));
    std::memcpy (signal.data(), bytes.data(), signal.size() * sizeof (float));

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto scratch = juce::File::createTempFile ("vk7r-render");
    scratch.createDirectory();
    int result = 0;
    {
        // The processor lives in its own scope so that it is destroyed before the scratch folder
        // is deleted.
        TessovarAudioProcessor processor (PresetFolderLocations { scratch, scratch });
        for (const auto& [id, value] : settings)
        {
            auto* parameter = processor.apvts->getParameter (id);
            if (parameter == nullptr)
            {
                std::fprintf (stderr, "unknown parameter %s\n", id.toRawUTF8());
                // An unknown id stops the remaining settings and skips rendering, exiting with the
                // same status as a usage error.
                result = 2;
                break;
            }
            // The processor's parameters take normalised 0 to 1 values, so the plain value from
            // the command line is converted first.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        if (result == 0)
        {
            constexpr int blockSize = 512;
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            // At 48000 Hz this is 96000 samples, 187.5 blocks, so the block starting at 95744
            // holds 256 silent samples and the first 256 input samples.
            const auto preRoll = (size_t) (2.0 * rate);
            std::vector<float> output;
            output.reserve (signal.size());
            for (size_t start = 0; start < preRoll + signal.size(); start += blockSize)
            {
                const auto n = (int) std::min<size_t> (blockSize, preRoll + signal.size() - start);
                // Only the final block is shorter; reallocation is avoided.
                buffer.setSize (2, n, false, false, true);
                for (int i = 0; i < n; ++i)
                {
                    const auto index = start + (size_t) i;
                    const auto x = index < preRoll ? 0.0f : signal[index - preRoll];
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, x);
                }
                processor.processBlock (buffer, midi);
                for (int i = 0; i < n; ++i)
                    if (start + (size_t) i >= preRoll)
                        output.push_back (buffer.getSample (0, i));
            }

            std::ofstream out (files[1], std::ios::binary);
            out.write (reinterpret_cast<const char*> (output.data()), (std::streamsize) (output.size() * sizeof (float)));
            if (! out)
            {
                std::fprintf (stderr, "cannot write %s\n", files[1].c_str());
                result = 1;
            }
        }
    }
    scratch.deleteRecursively();
    return result;
}

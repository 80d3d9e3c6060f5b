// Decoding the editor's thirteen images the way the editor does: through
// juce::ImageCache::getFromMemory, from cold (the cache is emptied before
// every pass). Reports the time of one pass and the bytes the decoded images
// hold, the memory an open editor keeps for them.

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/EditorImages.h"

#include <vector>

namespace
{
    // The window's pictures, in the editor's image-table order.
    const auto& editorImages()
    {
        static const auto images = EditorImages::all();
        return images;
    }

    // Bytes of pixel memory an image holds once decoded.
    double decodedBytes (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        return (double) pixels.lineStride * (double) image.getHeight();
    }

    // One image alone, by its index in the list above.
    void decodeOne (benchmark::State& state, int index)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const auto [data, size] = editorImages()[(size_t) index];
        double bytes = 0.0;

        for (auto _ : state)
        {
            juce::ImageCache::releaseUnusedImages();
            const auto image = juce::ImageCache::getFromMemory (data, size);
            bytes = decodedBytes (image);
            benchmark::DoNotOptimize (image.getPixelData());
        }

        juce::ImageCache::releaseUnusedImages();
        state.counters["decodedBytes"] = benchmark::Counter (bytes, benchmark::Counter::kDefaults,
                                                             benchmark::Counter::kIs1024);
    }

    void decodeAllImagesCold (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        double bytes = 0.0;

        for (auto _ : state)
        {
            std::vector<juce::Image> decoded;
            decoded.reserve (editorImages().size());

            // Nothing held elsewhere: every image is decoded afresh.
            juce::ImageCache::releaseUnusedImages();

            for (const auto& [data, size] : editorImages())
                decoded.push_back (juce::ImageCache::getFromMemory (data, size));

            state.PauseTiming();
            bytes = 0.0;
            for (const auto& image : decoded)
                bytes += decodedBytes (image);
            decoded.clear();
            state.ResumeTiming();
        }

        juce::ImageCache::releaseUnusedImages();
        state.counters["decodedBytes"] = benchmark::Counter (bytes, benchmark::Counter::kDefaults,
                                                             benchmark::Counter::kIs1024);
    }
}

BENCHMARK (decodeAllImagesCold)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK_CAPTURE (decodeOne, Background, 0)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (decodeOne, BigKnob, 1)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (decodeOne, Fader, 2)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (decodeOne, Ring, 3)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (decodeOne, LowPassKnob, 4)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (decodeOne, HighPassKnob, 5)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (decodeOne, LevelMeter, 12)->Unit (benchmark::kMillisecond)->MinTime (2.0);

BENCHMARK_MAIN();

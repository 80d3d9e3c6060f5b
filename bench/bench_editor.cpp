// The plug-in window's costs on the message thread:
// - opening it: construction plus the first paint of the whole window, cold
//   (no picture decoded yet, as at the first open in a session) and warm
//   (pictures still in the image cache, as when it is reopened);
// - keeping it open while idle: the two meters repaint every 33 ms; one
//   iteration paints one second's worth of meter frames at the default size,
//   so its time over one second is the share of one core that an open window
//   costs (the blit to the screen not included).
// The decode of all pictures one after another is there for comparison with
// the cold open, which decodes them in parallel.
#include <benchmark/benchmark.h>

#include "gui/EditorImages.h"
#include "gui/EditorSettings.h"
#include "gui/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <chrono>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
juce::File scratchFolder()
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("vk7r-bench-editor-" + juce::String ((int) getpid()));
    return folder;
}

TessovarAudioProcessor& processor()
{
    static TessovarAudioProcessor instance ({ scratchFolder().getChildFile ("appdata"), scratchFolder().getChildFile ("documents") });
    return instance;
}

struct OpenEditor
{
    OpenEditor() : editor (processor().createEditorIfNeeded()) {}

    ~OpenEditor()
    {
        processor().editorBeingDeleted (editor.get());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Construction plus the first paint of the whole window into an image the
// size of the window, as a window's first expose does.
void openAndPaint (std::unique_ptr<OpenEditor>& open)
{
    open = std::make_unique<OpenEditor>();
    auto& editor = *open->editor;
    juce::Image frame (juce::Image::RGB, editor.getWidth(), editor.getHeight(), false);
    juce::Graphics g (frame);
    editor.paintEntireComponent (g, true);
    benchmark::DoNotOptimize (frame.getPixelAt (1, 1));
}

void BM_EditorOpenCold (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        std::unique_ptr<OpenEditor> open;
        state.ResumeTiming();

        openAndPaint (open);

        state.PauseTiming();
        open.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_EditorOpenCold)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

void BM_EditorOpenWarm (benchmark::State& state)
{
    std::unique_ptr<OpenEditor> keeper;
    openAndPaint (keeper); // holds every picture in the cache

    for (auto _ : state)
    {
        std::unique_ptr<OpenEditor> open;
        keeper.swap (open);
        open.reset();
        openAndPaint (keeper);
    }
}
BENCHMARK (BM_EditorOpenWarm)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_DecodeAllPicturesOneByOne (benchmark::State& state)
{
    const auto pictures = EditorImages::all();

    for (auto _ : state)
    {
        std::vector<juce::Image> decoded;
        for (const auto& p : pictures)
            decoded.push_back (juce::ImageFileFormat::loadFrom (p.data, (size_t) p.size));
        benchmark::DoNotOptimize (decoded.back().getWidth());
    }
}
BENCHMARK (BM_DecodeAllPicturesOneByOne)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

void BM_EditorIdleOneSecond (benchmark::State& state)
{
    OpenEditor open;
    auto& editor = dynamic_cast<TessovarAudioProcessorEditor&> (*open.editor);
    editor.setSize (549, 466);

    // The window's backing image, fully painted once.
    juce::Image frame (juce::Image::RGB, editor.getWidth(), editor.getHeight(), false);
    {
        juce::Graphics g (frame);
        editor.paintEntireComponent (g, true);
    }

    // Each 33 ms tick repaints both meters; their areas merge into one paint.
    const auto dirty = editor.meterLeft.getBoundsInParent().getUnion (editor.meterRight.getBoundsInParent());
    constexpr int ticksPerSecond = 1000 / 33;
    juce::Random random (3);
    double seconds = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int tick = 0; tick < ticksPerSecond; ++tick)
        {
            processor().meterLevelLeft = random.nextFloat();
            processor().meterLevelRight = random.nextFloat();
            juce::Graphics g (frame);
            g.reduceClipRegion (dirty);
            editor.paintEntireComponent (g, true);
        }
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    state.counters["percent_of_one_core"] = 100.0 * seconds / (double) state.iterations();
    state.counters["paint_us"] = 1.0e6 * seconds / ((double) state.iterations() * ticksPerSecond);
}
BENCHMARK (BM_EditorIdleOneSecond)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    scratchFolder().deleteRecursively();
    EditorSettings::setFolderOverride (scratchFolder().getChildFile ("settings"));

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    scratchFolder().deleteRecursively();
    return 0;
}

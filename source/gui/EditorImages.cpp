#include "EditorImages.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

namespace EditorImages
{
namespace
{
bool isCached (const Embedded& image)
{
    // The image cache files memory images under the address of their data.
    return juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) image.data).isValid();
}
} // namespace

juce::Colour edgeColour (const juce::Image& background)
{
    const auto width = background.getWidth();
    const auto height = background.getHeight();
    if (width <= 0 || height <= 0)
        return {};

    std::vector<juce::Colour> edge;
    edge.reserve ((size_t) (width + height - 1));
    for (int x = 0; x < width; ++x)
        edge.push_back (background.getPixelAt (x, height - 1));
    for (int y = 0; y < height - 1; ++y)
        edge.push_back (background.getPixelAt (width - 1, y));

    auto median = [&edge] (auto channel)
    {
        std::vector<juce::uint8> values;
        values.reserve (edge.size());
        for (const auto& colour : edge)
            values.push_back (channel (colour));
        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        return *middle;
    };

    return juce::Colour (median ([] (juce::Colour c) { return c.getRed(); }),
                         median ([] (juce::Colour c) { return c.getGreen(); }),
                         median ([] (juce::Colour c) { return c.getBlue(); }),
                         median ([] (juce::Colour c) { return c.getAlpha(); }));
}

void decodeUncached()
{
    decodeUncached ([] (std::function<void()> work) { return std::thread (std::move (work)); });
}

// The big strips dominate the wait for a window; decoded one after another
// they take about as long as all of them together.
void decodeUncached (const ThreadStarter& startThread)
{
    std::vector<Embedded> pending;
    for (const auto& image : all())
        if (! isCached (image))
            pending.push_back (image);

    if (pending.empty())
        return;

    // One small picture first (the table ends with the meter strip): it starts
    // the cache's own timer from this thread, so the workers only ever add to
    // a running cache.
    pending.back().get();
    pending.pop_back();

    if (pending.empty())
        return;

    std::atomic<size_t> next { 0 };
    auto work = [&pending, &next]
    {
        for (auto i = next++; i < pending.size(); i = next++)
            pending[i].get();
    };

    const auto cores = (size_t) juce::jmax (1, juce::SystemStats::getNumCpus());
    const auto helpers = juce::jmin (cores, pending.size()) - 1;

    std::vector<std::thread> threads;
    threads.reserve (helpers);

    // Whatever happens, no thread outlives the pictures it works on.
    struct JoinAll
    {
        std::vector<std::thread>& threads;

        ~JoinAll()
        {
            for (auto& thread : threads)
                if (thread.joinable())
                    thread.join();
        }
    } joinAll { threads };

    // A process at its limit of threads (a host with many plug-ins, a tight
    // per-user limit) refuses more: the threads running already and this one
    // share out what is left.
    try
    {
        for (size_t i = 0; i < helpers; ++i)
            threads.push_back (startThread (work));
    }
    catch (const std::system_error&)
    {
    }

    work();
}
} // namespace EditorImages

// The audio thread must not allocate: every processBlock below runs while a
// replaced global allocator counts the allocations made on this thread.
#include "ProcessorFixture.h"

#include <cstdlib>

// The C allocator is replaced (glibc lets a program interpose it), so both
// operator new and JUCE's HeapBlock, which calls malloc directly, are counted.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

struct AllocationCounter
{
    AllocationCounter() { allocations = 0; counting = true; }
    ~AllocationCounter() { counting = false; }
    long count() const { return allocations; }
};
} // namespace

extern "C" void* malloc (std::size_t size)
{
    if (counting) ++allocations;
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    if (counting) ++allocations;
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    if (counting) ++allocations;
    return __libc_realloc (p, size);
}

namespace
{
class AllocationTest : public ProcessorFixture
{
protected:
    // Processes blocks of the given sizes and returns how many allocations they made.
    long allocationsWhileProcessing (std::initializer_list<int> blockSizes, int repeats)
    {
        const auto channels = processor->getTotalNumOutputChannels();
        juce::AudioBuffer<float> buffer (channels, 1024);
        juce::MidiBuffer midi;
        const AllocationCounter counter;
        for (int r = 0; r < repeats; ++r)
        {
            for (const auto size : blockSizes)
            {
                buffer.setSize (channels, size, false, false, true);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < size; ++i)
                        buffer.setSample (ch, i, 0.4f * std::sin (0.01f * (float) (i + r * size)));
                processor->processBlock (buffer, midi);
            }
        }
        return counter.count();
    }
};

TEST_F (AllocationTest, CounterSeesAllocations)
{
    const AllocationCounter counter;
    auto* p = new int (3);
    delete p;
    juce::HeapBlock<float> block (64);
    EXPECT_EQ (counter.count(), 2);
}

TEST_F (AllocationTest, CounterSeesABlockLongerThanPrepared)
{
    make();
    prepare (48000.0, 64);
    EXPECT_GT (allocationsWhileProcessing ({ 1000 }, 1), 0) << "the dry copy has to grow";
}

TEST_F (AllocationTest, ProcessBlockAllocatesNothing)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
        make (channels);
        prepare (48000.0, 512);

        EXPECT_EQ (allocationsWhileProcessing ({ 512, 1, 300, 0, 512 }, 40), 0) << "defaults, through the fade cycle";

        // Every knob away from its default, divuravi holding, overdrive off.
        set ("driveKnob", 3.2f);
        set ("divuraviSlider", 0.8f);
        set ("intrimKnob", 6.0f);
        set ("outtrimKnob", -4.0f);
        set ("drymixKnob", 35.0f);
        set ("lpKnob", 3000.0f);
        set ("hpKnob", 400.0f);
        set ("overDriveButton", 0.0f);
        set ("AGButton", 1.0f);
        EXPECT_EQ (allocationsWhileProcessing ({ 512, 128, 7 }, 30), 0) << "changed parameters and a model switch";

        // A new rate and block size, and a block with a non-finite sample.
        prepare (44100.0, 256);
        juce::AudioBuffer<float> buffer (channels, 256);
        buffer.clear();
        buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
        juce::MidiBuffer midi;
        {
            const AllocationCounter counter;
            processor->processBlock (buffer, midi);
            EXPECT_EQ (counter.count(), 0) << "non-finite sample";
        }
        EXPECT_EQ (allocationsWhileProcessing ({ 256, 64 }, 30), 0) << "after a second prepare";
    }
}
} // namespace

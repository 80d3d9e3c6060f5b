// The state check's text check and the writer it uses to learn whether a
// restored state would save within the limits.
#include <gtest/gtest.h>

#include "presets/StateBlockCheck.h"
#include "processor/Parameters.h"
#include "StateBlockBuilder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = StateBlockBuilder::Bytes;

// UTF-8 as the standard defines it: decode each sequence, then refuse
// overlong forms, surrogates and code points above U+10FFFF.
bool referenceIsValidUtf8 (const std::uint8_t* text, size_t length)
{
    size_t i = 0;
    while (i < length)
    {
        std::uint32_t c = text[i];
        size_t size = 1;
        if (c < 0x80)            { ++i; continue; }
        if ((c & 0xe0) == 0xc0)  { size = 2; c &= 0x1f; }
        else if ((c & 0xf0) == 0xe0) { size = 3; c &= 0x0f; }
        else if ((c & 0xf8) == 0xf0) { size = 4; c &= 0x07; }
        else return false;

        if (i + size > length)
            return false;
        for (size_t k = 1; k < size; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (text[i + k] & 0x3fu);
        }

        const std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (c < smallest[size] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
        i += size;
    }
    return true;
}

// A root whose one property holds text as a string value. The check looks at
// a string up to its first zero byte, as the reader does.
Bytes blockWithText (const Bytes& text)
{
    using namespace StateBlockBuilder;
    Bytes out;
    StateBlockBuilder::text (out, "VK7R");
    count (out, 1);
    StateBlockBuilder::text (out, "t");
    count (out, (std::uint32_t) (text.size() + 2));
    out.push_back (5);
    out.insert (out.end(), text.begin(), text.end());
    out.push_back (0);
    count (out, 0);
    return out;
}

// Every sequence of one and two bytes, and three- and four-byte sequences
// with every lead and second byte and the telling third and fourth bytes,
// each alone and between runs of ASCII (which the check takes eight bytes
// at a time): the check agrees with the standard's definition on all of them.
TEST (StateBlockText, TheCheckAgreesWithTheStandardOnEveryShortSequence)
{
    std::vector<Bytes> sequences;
    for (int a = 1; a < 256; ++a)
    {
        sequences.push_back ({ (std::uint8_t) a });
        for (int b = 0; b < 256; ++b)
            sequences.push_back ({ (std::uint8_t) a, (std::uint8_t) b });
    }
    const std::uint8_t telling[] = { 0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff };
    for (int lead = 0xc0; lead < 0x100; ++lead)
        for (int second = 0; second < 256; ++second)
            for (const auto third : telling)
            {
                sequences.push_back ({ (std::uint8_t) lead, (std::uint8_t) second, third });
                if (lead >= 0xf0)
                    for (const auto fourth : { (std::uint8_t) 0x41, (std::uint8_t) 0x80, (std::uint8_t) 0xbf })
                        sequences.push_back ({ (std::uint8_t) lead, (std::uint8_t) second, third, fourth });
            }

    const Bytes ascii { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i' };
    int checked = 0;
    for (const auto& sequence : sequences)
    {
        Bytes between = ascii;
        between.insert (between.end(), sequence.begin(), sequence.end());
        between.insert (between.end(), ascii.begin(), ascii.end());

        for (const auto& text : { sequence, between })
        {
            const auto zero = std::find (text.begin(), text.end(), (std::uint8_t) 0);
            const auto expected = referenceIsValidUtf8 (text.data(), (size_t) (zero - text.begin()));
            const auto block = blockWithText (text);
            ASSERT_EQ (StateBlockCheck::isSafeToRead (block.data(), block.size()), expected)
                << juce::String::toHexString (text.data(), (int) text.size());
            ++checked;
        }
    }
    EXPECT_GT (checked, 400000);
}

Bytes frameworkBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return { static_cast<const std::uint8_t*> (out.getData()), static_cast<const std::uint8_t*> (out.getData()) + out.getDataSize() };
}

Bytes writtenBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    StateBlockCheck::writeTree (tree, out);
    return { static_cast<const std::uint8_t*> (out.getData()), static_cast<const std::uint8_t*> (out.getData()) + out.getDataSize() };
}

// The check writes a restored state itself, copying its texts as they are
// held: the bytes are the framework's own, for every kind of value, nested
// arrays and trees, and texts of one- to four-byte characters.
TEST (StateBlockWriter, WritesTheSameBytesAsTheFramework)
{
    juce::MemoryBlock binary;
    for (int i = 0; i < 300; ++i)
        binary.append ("\x00\xff", 2);

    juce::Array<juce::var> inner { 2.5, juce::var(), juce::String ("\xc3\xa9"), juce::var (binary) };
    juce::Array<juce::var> outer { 1, juce::String ("x"), juce::var (inner), juce::var (juce::Array<juce::var>()) };

    juce::ValueTree every ("VK7R");
    every.setProperty ("int", -123456, nullptr)
         .setProperty ("int64", (juce::int64) 1 << 40, nullptr)
         .setProperty ("true", true, nullptr)
         .setProperty ("false", false, nullptr)
         .setProperty ("double", -0.1, nullptr)
         .setProperty ("empty", juce::String(), nullptr)
         .setProperty ("text", juce::String::fromUTF8 ("Cr\xc3\xa9me \xe2\x82\xac \xf0\x9d\x84\x9e"), nullptr)
         .setProperty ("long", juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x82\xac"), 40000), nullptr)
         .setProperty ("void", juce::var(), nullptr)
         .setProperty ("undefined", juce::var::undefined(), nullptr)
         .setProperty ("binary", binary, nullptr)
         .setProperty ("array", outer, nullptr);
    juce::ValueTree child ("PARAM", { { "id", "driveKnob" }, { "value", 2.5 } });
    child.appendChild (juce::ValueTree ("Deeper", { { "x", 1 } }, { juce::ValueTree ("Deepest") }), nullptr);
    every.appendChild (child, nullptr);
    every.appendChild (juce::ValueTree ("Empty"), nullptr);

    EXPECT_EQ (writtenBytes (every), frameworkBytes (every));
    EXPECT_EQ (writtenBytes (juce::ValueTree ("T")), frameworkBytes (juce::ValueTree ("T")));

    // The costliest accepted blocks, read back.
    using namespace StateBlockCheck;
    const std::vector<const char*> ids { std::begin (ParameterIds::all), std::end (ParameterIds::all) };
    for (const auto* unit : { "r", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e" })
    {
        const auto block = StateBlockBuilder::largestAccepted ({ maxNodes, maxPropertiesPerTree, maxBlockSize, maxNameLength, maxNameBytes, maxDistinctNames },
                                                               ids, 0, unit);
        ASSERT_TRUE (isSafeToRead (block.data(), block.size())) << unit;
        const auto tree = juce::ValueTree::readFromData (block.data(), block.size());
        ASSERT_TRUE (tree.isValid());
        const auto written = writtenBytes (tree);
        EXPECT_TRUE (written == frameworkBytes (tree)) << unit;
        EXPECT_TRUE (staysWithinLimits (written.data(), written.size())) << unit;
    }
}
} // namespace

#include "StateBlockCheck.h"

#include <climits>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace StateBlockCheck
{
namespace
{
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// Texts of a megabyte are checked on every restore: ASCII goes eight bytes
// at a time, and each other character in one step of a few instructions.
bool isValidUtf8 (const juce::uint8* text, size_t length)
{
    const auto* p = text;
    const auto* const end = text + length;

    while (p < end)
    {
        const auto lead = *p;

        if (lead < 0x80)
        {
            ++p;
            while (end - p >= 8)
            {
                juce::uint64 word;
                std::memcpy (&word, p, 8);
                if ((word & 0x8080808080808080ull) != 0)
                    break;
                p += 8;
            }
            continue;
        }

        const auto left = end - p;

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            if (left < 2 || (p[1] & 0xc0) != 0x80)
                return false;
            p += 2;
            continue;
        }

        // The second byte's range depends on the lead (overlong forms,
        // surrogates and values above U+10FFFF are refused there).
        std::ptrdiff_t size = 0;
        juce::uint8 low = 0x80, high = 0xbf;

        if (lead == 0xe0)                      { size = 3; low = 0xa0; }
        else if (lead == 0xed)                 { size = 3; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) size = 3;
        else if (lead == 0xf0)                 { size = 4; low = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3) size = 4;
        else if (lead == 0xf4)                 { size = 4; high = 0x8f; }
        else return false;

        if (left < size || p[1] < low || p[1] > high || (p[2] & 0xc0) != 0x80
            || (size == 4 && (p[3] & 0xc0) != 0x80))
            return false;
        p += size;
    }
    return true;
}

size_t lengthUpToZero (const juce::uint8* text, size_t available)
{
    const auto* zero = static_cast<const juce::uint8*> (std::memchr (text, 0, available));
    return zero != nullptr ? (size_t) (zero - text) : available;
}

// Follows the reader's steps on the same kind of stream, so that every count
// is read from the same position as the reader would read it.
class Walker
{
public:
    Walker (const void* data, size_t numBytes, bool checkTextsToUse)
        : input (data, numBytes, false), claimBudget ((juce::int64) numBytes), checkTexts (checkTextsToUse) {}

    bool tree (int depth)
    {
        if (depth > maxDepth)
            return false;

        bool typeIsEmpty = false;
        if (! name (typeIsEmpty))
            return false;
        if (typeIsEmpty)
            return true; // the reader stops here: not a tree

        int numProperties = 0;
        if (! compressedInt (numProperties))
            return false;
        if (numProperties < 0)
            return true; // the reader stops here
        // The reader loops over every claimed property, even past the end.
        if (numProperties > maxPropertiesPerTree || ! claim (numProperties))
            return false;

        for (int i = 0; i < numProperties; ++i)
        {
            bool nameIsEmpty = false;
            if (! name (nameIsEmpty))
                return false;
            if (! nameIsEmpty && ! value (depth + 1))
                return false;
        }

        int numChildren = 0;
        if (! compressedInt (numChildren))
            return false;
        // The reader reserves room for this many children before reading any.
        if (numChildren > maxChildrenPerTree || ! claim (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
        {
            const auto before = input.getPosition();
            if (! tree (depth + 1))
                return false;
            if (! startedWithType (before))
                return true; // the reader stops at the first child that is not a tree
        }

        return true;
    }

private:
    // A tree type or property name: a zero-terminated text as the reader
    // reads it (up to the first zero byte or the end). Text that is not valid
    // UTF-8 is refused: the framework writes such names and strings back with
    // lengths that do not match their bytes, so a state holding them would
    // save as a damaged block. So are names over maxNameLength, names beyond
    // the block's maxNameBytes, and new names beyond its maxDistinctNames.
    bool name (bool& isEmpty)
    {
        const auto* start = static_cast<const juce::uint8*> (input.getData()) + input.getPosition();
        const auto available = (size_t) input.getNumBytesRemaining();
        const auto length = lengthUpToZero (start, available);
        input.skipNextBytes ((juce::int64) juce::jmin (length + 1, available));
        isEmpty = length == 0;

        if (length > (size_t) maxNameLength)
            return false;
        nameBytes += length;
        if (nameBytes > (size_t) maxNameBytes || (checkTexts && ! isValidUtf8 (start, length)))
            return false;

        return isEmpty
               || ! distinctNames.emplace (reinterpret_cast<const char*> (start), length).second
               || (int) distinctNames.size() <= maxDistinctNames;
    }

    bool value (int depth)
    {
        if (depth > maxDepth)
            return false;

        int numBytes = 0;
        if (! compressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;

        switch (input.readByte())
        {
            case 1: input.readInt(); return true;       // int
            case 6: input.readInt64(); return true;     // int64
            case 2: case 3: return true;                // bool
            case 4: input.readDouble(); return true;    // double

            case 8: // binary: the reader allocates the claimed size first
                if (numBytes - 1 > remaining())
                    return false;
                input.skipNextBytes (numBytes - 1);
                return true;

            case 7: // array: as many elements as the count claims
            {
                int count = 0;
                if (! compressedInt (count))
                    return false;
                if (! claim (count))
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! value (depth + 1))
                        return false;
                return true;
            }

            case 5: // string: the text up to its first zero byte must be valid
            {
                const auto available = (size_t) juce::jmin ((juce::int64) numBytes - 1, input.getNumBytesRemaining());
                const auto* start = static_cast<const juce::uint8*> (input.getData()) + input.getPosition();
                input.skipNextBytes (numBytes - 1);
                return ! checkTexts || isValidUtf8 (start, lengthUpToZero (start, available));
            }

            default: // an unknown kind the reader skips
                input.skipNextBytes (numBytes - 1);
                return true;
        }
    }

    // The reader's compressed int, refusing the one encoding (minus the
    // smallest int) whose negation overflows.
    bool compressedInt (int& result)
    {
        result = 0;
        const auto sizeByte = (juce::uint8) input.readByte();
        if (sizeByte == 0)
            return true;

        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4)
            return true;

        char bytes[4] = {};
        if (input.read (bytes, numBytes) != numBytes)
            return true;

        const auto number = (int) juce::ByteOrder::littleEndianInt (bytes);
        if ((sizeByte >> 7) != 0)
        {
            if (number == INT_MIN)
                return false;
            result = -number;
        }
        else
        {
            result = number;
        }
        return true;
    }

    int remaining() { return (int) juce::jmin ((juce::int64) INT_MAX, input.getNumBytesRemaining()); }

    // Charges a claimed count of properties, children or array elements. A
    // well-formed block never claims more than the bytes left at that point,
    // and each claimed item takes at least a byte of its own, so the claims
    // of the whole block add up to less than its size; they also count
    // towards maxNodes. Binary sizes need no charge: one is refused when it
    // is more than the bytes left, and is then read to its end.
    bool claim (int count)
    {
        if (count <= 0)
            return true; // the reader neither reserves nor loops
        if (count > remaining() || count > claimBudget)
            return false;
        claimBudget -= count;
        nodes += count;
        return nodes <= maxNodes;
    }

    // Whether the tree read from position on had a non-empty type.
    bool startedWithType (juce::int64 position) const
    {
        return position < (juce::int64) input.getDataSize()
               && static_cast<const juce::uint8*> (input.getData())[position] != 0;
    }

    juce::MemoryInputStream input;
    juce::int64 claimBudget;
    const bool checkTexts;
    int nodes = 1; // the root
    size_t nameBytes = 0;
    std::unordered_set<std::string_view> distinctNames; // views into the block
};

bool walk (const void* data, size_t numBytes, bool checkTexts)
{
    if (numBytes == 0)
        return true; // nothing to read: not a tree
    if (data == nullptr || numBytes > maxBlockSize)
        return false;

    Walker walker (data, numBytes, checkTexts);
    return walker.tree (0);
}

void writeText (juce::OutputStream& out, const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    out.write (bytes, std::strlen (bytes) + 1);
}

void writeValue (juce::OutputStream& out, const juce::var& value)
{
    if (value.isString())
    {
        const auto* bytes = value.toString().toRawUTF8();
        const auto length = std::strlen (bytes) + 1;
        out.writeCompressedInt ((int) length + 1);
        out.writeByte (5);
        out.write (bytes, length);
    }
    else if (const auto* array = value.getArray())
    {
        juce::MemoryOutputStream elements;
        elements.writeCompressedInt (array->size());
        for (const auto& element : *array)
            writeValue (elements, element);
        out.writeCompressedInt (1 + (int) elements.getDataSize());
        out.writeByte (7);
        out << elements;
    }
    else
    {
        value.writeToStream (out); // numbers, bools, binary data, void: no texts
    }
}
} // namespace

bool isSafeToRead (const void* data, size_t numBytes)
{
    return walk (data, numBytes, true);
}

bool staysWithinLimits (const void* data, size_t numBytes)
{
    return walk (data, numBytes, false);
}

void writeTree (const juce::ValueTree& tree, juce::OutputStream& out)
{
    writeText (out, tree.getType().toString());
    out.writeCompressedInt (tree.getNumProperties());
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        writeText (out, name.toString());
        writeValue (out, tree.getProperty (name));
    }
    out.writeCompressedInt (tree.getNumChildren());
    for (const auto& child : tree)
        writeTree (child, out);
}

void removeNonFiniteValues (juce::ValueTree& root, const juce::Identifier& valueProperty)
{
    for (auto child : root)
        if (child.hasProperty (valueProperty) && ! std::isfinite ((double) child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);
}
} // namespace StateBlockCheck

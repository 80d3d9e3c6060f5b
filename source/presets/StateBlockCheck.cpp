#include "StateBlockCheck.h"

#include <climits>
#include <cmath>

namespace StateBlockCheck
{
namespace
{
// Follows the reader's steps on the same kind of stream, so that every count
// is read from the same position as the reader would read it.
class Walker
{
public:
    Walker (const void* data, size_t numBytes) : input (data, numBytes, false) {}

    bool tree (int depth)
    {
        if (depth > maxDepth)
            return false;

        if (input.readString().isEmpty())
            return true; // the reader stops here: not a tree

        int numProperties = 0;
        if (! compressedInt (numProperties))
            return false;
        if (numProperties < 0)
            return true; // the reader stops here
        if (numProperties > remaining())
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (input.readString().isNotEmpty() && ! value (depth + 1))
                return false;

        int numChildren = 0;
        if (! compressedInt (numChildren))
            return false;
        // The reader reserves room for this many children before reading any.
        if (numChildren > remaining())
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
                if (count > remaining())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! value (depth + 1))
                        return false;
                return true;
            }

            default: // string, or an unknown kind the reader skips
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

    // Whether the tree read from position on had a non-empty type.
    bool startedWithType (juce::int64 position) const
    {
        juce::MemoryInputStream again (input.getData(), input.getDataSize(), false);
        again.setPosition (position);
        return again.readString().isNotEmpty();
    }

    juce::MemoryInputStream input;
};
} // namespace

bool isSafeToRead (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return true;
    if (numBytes > (size_t) INT_MAX)
        return false;

    Walker walker (data, numBytes);
    return walker.tree (0);
}

void removeNonFiniteValues (juce::ValueTree& root, const juce::Identifier& valueProperty)
{
    for (auto child : root)
        if (child.hasProperty (valueProperty) && ! std::isfinite ((double) child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);
}
} // namespace StateBlockCheck

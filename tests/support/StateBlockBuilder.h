#pragma once

// Writes state blocks in the framework's binary value-tree stream, byte by
// byte, so that tests, the state fuzzer and the benchmarks can build large
// hostile blocks (and the largest blocks the state check accepts) from a few
// numbers instead of keeping megabyte fixtures.
//
// A tree is its type (zero-terminated), a compressed count of properties
// (each a zero-terminated name and a sized value), a compressed count of
// children, then the children. Counts are whatever the caller claims.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace StateBlockBuilder
{
using Bytes = std::vector<std::uint8_t>;

// A compressed int in its widest form (the reader takes any width).
inline void count (Bytes& out, std::uint32_t value)
{
    out.push_back (4);
    for (int i = 0; i < 4; ++i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
}

inline void text (Bytes& out, const char* s)
{
    while (*s != 0)
        out.push_back ((std::uint8_t) *s++);
    out.push_back (0);
}

// The index-th of the distinct names of length letters (62 letters wide).
inline void name (Bytes& out, std::uint64_t index, int letters)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < letters; ++i, index /= 62)
        out.push_back ((std::uint8_t) alphabet[index % 62]);
    out.push_back (0);
}

// Values: a compressed size, a kind byte and its payload. A size of zero is
// the empty (void) value. An array (kind 7) is followed by a count of
// elements and the elements, each a value; the reader only looks at whether
// its size is positive.
inline void emptyValue (Bytes& out) { out.push_back (0); }
inline void valueHead (Bytes& out, std::uint8_t size, std::uint8_t kind)
{
    out.push_back (1);
    out.push_back (size);
    out.push_back (kind);
}
inline void boolValue (Bytes& out) { valueHead (out, 1, 2); }
inline void doubleValue (Bytes& out, double value)
{
    valueHead (out, 9, 4);
    const auto* raw = reinterpret_cast<const std::uint8_t*> (&value);
    out.insert (out.end(), raw, raw + 8);
}
inline void stringValue (Bytes& out, std::size_t length, char fill)
{
    count (out, (std::uint32_t) (length + 2));
    out.push_back (5);
    out.insert (out.end(), length, (std::uint8_t) fill);
    out.push_back (0);
}

// What remains to a block of totalSize after what out holds and a count.
inline std::uint32_t restAfterCount (const Bytes& out, std::size_t totalSize)
{
    const auto used = out.size() + 5;
    return used < totalSize ? (std::uint32_t) (totalSize - used) : 0u;
}

// Zero bytes up to totalSize: the reader takes them as the end of the trees.
inline void padTo (Bytes& out, std::size_t totalSize)
{
    if (out.size() < totalSize)
        out.resize (totalSize, 0);
}

// levels nested trees, each claiming as many children as bytes remain after
// its count, padded to totalSize. Each claim is within the bytes left at its
// level, but the reader reserves room for all of them at once.
inline Bytes nestedChildClaims (int levels, std::size_t totalSize)
{
    Bytes out;
    out.reserve (totalSize);
    for (int i = 0; i < levels; ++i)
    {
        text (out, "T");
        count (out, 0);
        count (out, restAfterCount (out, totalSize));
    }
    padTo (out, totalSize);
    return out;
}

// The same with arrays: a root whose one property holds levels nested arrays,
// each claiming as many elements as bytes remain. The reader makes every
// claimed element, past the end of the block too.
inline Bytes nestedArrayClaims (int levels, std::size_t totalSize)
{
    Bytes out;
    out.reserve (totalSize);
    text (out, "T");
    count (out, 1);
    text (out, "a");
    for (int i = 0; i < levels; ++i)
    {
        valueHead (out, 1, 7);
        count (out, restAfterCount (out, totalSize));
    }
    padTo (out, totalSize);
    return out;
}

// A root holding numProperties distinct names of letters letters, each with
// an empty value, and no children.
inline Bytes manyProperties (int numProperties, int letters = 3)
{
    Bytes out;
    text (out, "VK7R");
    count (out, (std::uint32_t) numProperties);
    for (int i = 0; i < numProperties; ++i)
    {
        name (out, (std::uint64_t) i, letters);
        emptyValue (out);
    }
    count (out, 0);
    return out;
}

// A root with numChildren children, each with an "id" property, and
// extraProperties more spread over the first children, at most maxPerChild
// to a child: 1 + 2 * numChildren + extraProperties nodes in all.
inline Bytes wideTree (int numChildren, int extraProperties, int maxPerChild)
{
    Bytes out;
    text (out, "VK7R");
    count (out, 0);
    count (out, (std::uint32_t) numChildren);
    std::uint64_t nextName = 0;
    for (int c = 0; c < numChildren; ++c)
    {
        const auto extra = extraProperties < maxPerChild ? extraProperties : maxPerChild;
        extraProperties -= extra;
        text (out, "PARAM");
        count (out, (std::uint32_t) (1 + extra));
        text (out, "id");
        boolValue (out);
        for (int p = 0; p < extra; ++p)
        {
            name (out, nextName++, 4);
            boolValue (out);
        }
        count (out, 0);
    }
    return out;
}

// depth trees nested one in another (the root is at depth 0).
inline Bytes chain (int depth)
{
    Bytes out;
    for (int i = 0; i < depth; ++i)
    {
        text (out, "T");
        count (out, 0);
        count (out, 1);
    }
    text (out, "T");
    count (out, 0);
    count (out, 0);
    return out;
}

// The costliest block within the state check's limits (passed in): every
// limit reached at once. A root with maxPropertiesPerTree properties and 15
// children, which share the rest of maxNodes as properties (up to
// maxPropertiesPerTree each); all names distinct, every value a string, the
// strings together filling the block up to maxBlockSize. With parameter
// ids given, the first children carry them and a value each and the root
// carries the preset modified mark and a preset name, so that restoring it
// moves those parameters and adds nothing to the state.
struct Limits
{
    int maxNodes, maxPropertiesPerTree;
    std::size_t maxBlockSize;
};

inline Bytes largestAccepted (const Limits& limits, const std::vector<const char*>& parameterIds)
{
    const auto [maxNodes, maxPropertiesPerTree, maxBlockSize] = limits;
    constexpr int numChildren = 15;
    const int rootProperties = maxPropertiesPerTree;
    int childProperties = maxNodes - 1 - rootProperties - numChildren;

    // Each value's string gets an equal share of what the names and counts
    // leave of the block.
    const int numValues = rootProperties + childProperties;
    constexpr int letters = 8;
    const auto fixedBytes = 1024 + (std::size_t) numValues * (letters + 1 + 7) + (std::size_t) numChildren * 16;
    const auto stringLength = (maxBlockSize - fixedBytes) / (std::size_t) numValues;

    Bytes out;
    out.reserve (maxBlockSize);
    std::uint64_t nextName = 0;
    text (out, "VK7R");
    count (out, (std::uint32_t) rootProperties);
    for (int p = 0; p < rootProperties; ++p)
    {
        if (p == 0 && ! parameterIds.empty())
        {
            text (out, "Preset_Has_Been_Modified");
            boolValue (out);
            continue;
        }
        if (p == 1 && ! parameterIds.empty())
        {
            text (out, "Current_Selected_Preset");
            stringValue (out, stringLength, 'r');
            continue;
        }
        name (out, nextName++, letters);
        stringValue (out, stringLength, 'r');
    }
    count (out, numChildren);
    for (int c = 0; c < numChildren; ++c)
    {
        const int properties = childProperties < maxPropertiesPerTree ? childProperties : maxPropertiesPerTree;
        childProperties -= properties;
        text (out, "PARAM");
        count (out, (std::uint32_t) properties);
        for (int p = 0; p < properties; ++p)
        {
            if (p == 0 && c < (int) parameterIds.size())
            {
                text (out, "id");
                const auto length = std::strlen (parameterIds[(std::size_t) c]);
                count (out, (std::uint32_t) (length + 2));
                out.push_back (5);
                text (out, parameterIds[(std::size_t) c]);
            }
            else if (p == 1 && c < (int) parameterIds.size())
            {
                text (out, "value");
                doubleValue (out, 0.5);
            }
            else
            {
                name (out, nextName++, letters);
                stringValue (out, stringLength, 'c');
            }
        }
        count (out, 0);
    }
    return out;
}
} // namespace StateBlockBuilder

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

// The index-th of the distinct names of length bytes that share all but
// their last four letters (a run of 'n's), as names in a sorted pool do that
// differ only at their ends. Names of four bytes or fewer are name().
inline void longName (Bytes& out, std::uint64_t index, int length)
{
    constexpr int distinctLetters = 4;
    if (length > distinctLetters)
        out.insert (out.end(), (std::size_t) (length - distinctLetters), (std::uint8_t) 'n');
    name (out, index, length < distinctLetters ? length : distinctLetters);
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
            name (out, (std::uint64_t) p, 4); // distinct within the child
            boolValue (out);
        }
        count (out, 0);
    }
    return out;
}

// This processor's state as it writes it (the root with the two preset
// properties, a child per parameter id with its id and a value), whose root
// has groups more children of type "GROUP" holding distinct names (longName,
// from firstName on) of nameBytes bytes in all: nameLength bytes each but the
// last, which takes the rest. The names are spread evenly over the groups,
// as property names with empty values or, with asTypes, as the types of the
// groups' children (trees with neither properties nor children).
inline Bytes realStateWithNames (const std::vector<const char*>& parameterIds, int groups, int nameBytes,
                                 int nameLength, std::uint64_t firstName, bool asTypes)
{
    Bytes out;
    text (out, "VK7R");
    count (out, 2);
    text (out, "Current_Selected_Preset");
    count (out, 8);
    out.push_back (5);
    text (out, "Crunch");
    text (out, "Preset_Has_Been_Modified");
    boolValue (out);
    count (out, (std::uint32_t) (parameterIds.size() + (std::size_t) groups));
    for (const auto* id : parameterIds)
    {
        text (out, "PARAM");
        count (out, 2);
        text (out, "id");
        const auto length = std::strlen (id);
        count (out, (std::uint32_t) (length + 2));
        out.push_back (5);
        text (out, id);
        text (out, "value");
        doubleValue (out, 0.5);
        count (out, 0);
    }

    const int names = (nameBytes + nameLength - 1) / nameLength;
    int bytesLeft = nameBytes;
    auto nextName = firstName;
    const auto groupName = [&] (Bytes& o)
    {
        const auto length = bytesLeft < nameLength ? bytesLeft : nameLength;
        longName (o, nextName++, length);
        bytesLeft -= length;
    };
    for (int g = 0; g < groups; ++g)
    {
        const auto inGroup = (std::uint32_t) (names / groups + (g < names % groups ? 1 : 0));
        text (out, "GROUP");
        count (out, asTypes ? 0u : inGroup);
        for (std::uint32_t i = 0; ! asTypes && i < inGroup; ++i)
        {
            groupName (out);
            emptyValue (out);
        }
        count (out, asTypes ? inGroup : 0u);
        for (std::uint32_t i = 0; asTypes && i < inGroup; ++i)
        {
            groupName (out);
            count (out, 0);
            count (out, 0);
        }
    }
    return out;
}

// The bytes of the names in realStateWithNames besides the groups' names.
inline int realStateNameBytes (int numParameters, int groups)
{
    return 4 + 23 + 24 + 12 * numParameters + 5 * groups;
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
// maxPropertiesPerTree each); every value a string, the strings together
// filling the block up to maxBlockSize. The names are maxDistinctNames
// distinct ones (longName, from firstName on), taken in turn, so distinct
// within each tree, and they share maxNameBytes evenly (at most
// maxNameLength bytes each): many names that agree in all but their last
// letters cost the framework's name pool more than a few long ones.
// With parameter ids given, the first children carry them and a value each
// and the root carries the preset modified mark and a preset name, so that
// restoring it moves those parameters and adds nothing to the state.
struct Limits
{
    int maxNodes, maxPropertiesPerTree;
    std::size_t maxBlockSize;
    int maxNameLength, maxNameBytes, maxDistinctNames;
};

inline Bytes largestAccepted (const Limits& limits, const std::vector<const char*>& parameterIds,
                              std::uint64_t firstName = 0)
{
    constexpr int numChildren = 15;
    const int rootProperties = limits.maxPropertiesPerTree;
    int childProperties = limits.maxNodes - 1 - rootProperties - numChildren;
    const int numValues = rootProperties + childProperties;
    const int numIds = (int) parameterIds.size() < numChildren ? (int) parameterIds.size() : numChildren;

    // The names this processor reads (the root's type, the modified mark,
    // the preset name, each parameter's "id" and "value") are fixed; the rest
    // (the children's types and the other properties) share what they leave
    // of the budget, each a name of the same length.
    const int numOwnNameUses = numChildren + numValues - (numIds > 0 ? 2 + 2 * numIds : 0);
    const int ownNameBytes = limits.maxNameBytes - 4 - (numIds > 0 ? 24 + 23 + 7 * numIds : 0);
    const int nameLength = ownNameBytes / numOwnNameUses < limits.maxNameLength ? ownNameBytes / numOwnNameUses
                                                                                 : limits.maxNameLength;
    const auto numOwnNames = (std::uint64_t) (limits.maxDistinctNames - (numIds > 0 ? 5 : 1));
    std::uint64_t namesMade = 0;
    const auto nextDistinctName = [&] (Bytes& out) { longName (out, firstName + namesMade++ % numOwnNames, nameLength); };

    // Each value's string gets an equal share of what the names and counts
    // leave of the block.
    const auto allNameBytes = limits.maxNameBytes - ownNameBytes + nameLength * numOwnNameUses;
    const auto fixedBytes = 1024 + (std::size_t) allNameBytes + (std::size_t) numValues * 8
                            + (std::size_t) numChildren * 16;
    const auto stringLength = (limits.maxBlockSize - fixedBytes) / (std::size_t) numValues;

    Bytes out;
    out.reserve (limits.maxBlockSize);
    text (out, "VK7R");
    count (out, (std::uint32_t) rootProperties);
    for (int p = 0; p < rootProperties; ++p)
    {
        if (p == 0 && numIds > 0)
        {
            text (out, "Preset_Has_Been_Modified");
            boolValue (out);
            continue;
        }
        if (p == 1 && numIds > 0)
        {
            text (out, "Current_Selected_Preset");
            stringValue (out, stringLength, 'r');
            continue;
        }
        nextDistinctName (out);
        stringValue (out, stringLength, 'r');
    }
    count (out, numChildren);
    for (int c = 0; c < numChildren; ++c)
    {
        const int properties = childProperties < limits.maxPropertiesPerTree ? childProperties : limits.maxPropertiesPerTree;
        childProperties -= properties;
        nextDistinctName (out);
        count (out, (std::uint32_t) properties);
        for (int p = 0; p < properties; ++p)
        {
            if (p == 0 && c < numIds)
            {
                text (out, "id");
                const auto length = std::strlen (parameterIds[(std::size_t) c]);
                count (out, (std::uint32_t) (length + 2));
                out.push_back (5);
                text (out, parameterIds[(std::size_t) c]);
            }
            else if (p == 1 && c < numIds)
            {
                text (out, "value");
                doubleValue (out, 0.5);
            }
            else
            {
                nextDistinctName (out);
                stringValue (out, stringLength, 'c');
            }
        }
        count (out, 0);
    }
    return out;
}
} // namespace StateBlockBuilder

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

// A string of length bytes: the UTF-8 character unit repeated as often as it
// fits whole, the rest filled with 'x'.
inline void stringValue (Bytes& out, std::size_t length, const char* unit)
{
    const auto unitLength = std::strlen (unit);
    count (out, (std::uint32_t) (length + 2));
    out.push_back (5);
    const auto end = out.size() + length;
    while (out.size() + unitLength <= end)
        out.insert (out.end(), unit, unit + unitLength);
    out.insert (out.end(), end - out.size(), (std::uint8_t) 'x');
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

// A root holding numProperties names of letters letters, each with an empty
// value, and no children. The names are distinct, or with distinctNames
// given, that many taken in turn (the reader keeps one property a name).
inline Bytes manyProperties (int numProperties, int letters = 3, int distinctNames = 0)
{
    Bytes out;
    text (out, "VK7R");
    count (out, (std::uint32_t) numProperties);
    for (int i = 0; i < numProperties; ++i)
    {
        name (out, (std::uint64_t) (distinctNames > 0 ? i % distinctNames : i), letters);
        emptyValue (out);
    }
    count (out, 0);
    return out;
}

// A root with one property holding an array of void values, nodes in all
// (the root, the property and the elements), and no children.
inline Bytes nodesInAnArray (int nodes)
{
    Bytes out;
    text (out, "VK7R");
    count (out, 1);
    text (out, "a");
    const auto elements = (std::uint32_t) (nodes - 2);
    count (out, 1 + 5 + elements);
    out.push_back (7);
    count (out, elements);
    out.insert (out.end(), elements, (std::uint8_t) 0);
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

// A parameter's two properties as this processor writes them: its "id" and
// a "value" (0.5).
inline void idAndValue (Bytes& out, const char* id)
{
    text (out, "id");
    count (out, (std::uint32_t) (std::strlen (id) + 2));
    out.push_back (5);
    text (out, id);
    text (out, "value");
    doubleValue (out, 0.5);
}

// A child per parameter id as this processor writes it: "PARAM" with its id
// and value, and no children.
inline void parameterChildren (Bytes& out, const std::vector<const char*>& parameterIds)
{
    for (const auto* id : parameterIds)
    {
        text (out, "PARAM");
        count (out, 2);
        idAndValue (out, id);
        count (out, 0);
    }
}

// This processor's state as it writes it (the root with the two preset
// properties, a child per parameter id with its id and a value), whose root
// has groups more children of type "GROUP" holding distinct names (longName,
// from firstName on) of nameBytes bytes in all: nameLength bytes each but the
// last, which takes the rest. The names are spread evenly over the groups,
// as property names with empty values or, with asTypes, as the types of the
// groups' children (trees with neither properties nor children). With
// distinctNames given, the names are that many taken in turn (distinct
// within a group of no more names).
inline Bytes realStateWithNames (const std::vector<const char*>& parameterIds, int groups, int nameBytes,
                                 int nameLength, std::uint64_t firstName, bool asTypes, int distinctNames = 0)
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
    parameterChildren (out, parameterIds);

    const int names = (nameBytes + nameLength - 1) / nameLength;
    int bytesLeft = nameBytes;
    auto nextName = firstName;
    const auto groupName = [&] (Bytes& o)
    {
        const auto length = bytesLeft < nameLength ? bytesLeft : nameLength;
        longName (o, distinctNames > 0 ? firstName + (nextName++ - firstName) % (std::uint64_t) distinctNames : nextName++, length);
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
// limit reached at once. Names: maxDistinctNames distinct ones, the block's
// own (longName, from firstName on) maxNameLength bytes long, so that they
// share all but their last letters (what costs the framework's name pool
// most) and are new to it with every firstName; taken in turn, so distinct
// within each tree, as many as maxNameBytes allows. A root and 15 children
// (their types own names) carry them as properties, at most
// maxPropertiesPerTree to a tree. Every such property holds an array of
// strings, the arrays together taking the rest of maxNodes and the strings
// (textUnit repeated) filling the block up to maxBlockSize.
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
                              std::uint64_t firstName = 0, const char* textUnit = "r")
{
    constexpr int numChildren = 15;
    constexpr int numTrees = numChildren + 1;
    const int numIds = (int) parameterIds.size() < numChildren ? (int) parameterIds.size() : numChildren;
    const bool hasIds = numIds > 0;

    // The names this processor reads (the root's type, the modified mark,
    // the preset name, each parameter's "id" and "value") are fixed; the
    // block's own names take what they leave of the name budget.
    int fixedNameBytes = 4 + (hasIds ? 24 + 23 : 0);
    for (int i = 0; i < numIds; ++i)
        fixedNameBytes += 2 + 5;
    const int nameLength = limits.maxNameLength;
    const int ownNameUses = (limits.maxNameBytes - fixedNameBytes) / nameLength;
    const auto numOwnNames = limits.maxDistinctNames - (hasIds ? 5 : 1);

    // The children's types, then properties spread over the trees.
    const auto fixedProperties = [&] (int tree) { return tree == 0 ? (hasIds ? 2 : 0) : (tree - 1 < numIds ? 2 : 0); };
    int ownProperties[numTrees] = {};
    int propertiesLeft = ownNameUses - numChildren;
    for (int pass = 0; propertiesLeft > 0 && pass < limits.maxPropertiesPerTree; ++pass)
        for (int t = 0; t < numTrees && propertiesLeft > 0; ++t)
            if (ownProperties[t] < numOwnNames && ownProperties[t] + fixedProperties (t) < limits.maxPropertiesPerTree)
                ++ownProperties[t], --propertiesLeft;

    int numProperties = 0, numArrays = 0;
    for (int t = 0; t < numTrees; ++t)
    {
        numProperties += ownProperties[t] + fixedProperties (t);
        numArrays += ownProperties[t];
    }
    const int numElements = limits.maxNodes - 1 - numChildren - numProperties;

    const auto build = [&] (std::size_t stringLength)
    {
        Bytes out;
        out.reserve (limits.maxBlockSize);
        std::uint64_t namesMade = 0;
        const auto nextOwnName = [&] (Bytes& o) { longName (o, firstName + namesMade++ % (std::uint64_t) numOwnNames, nameLength); };
        int arraysMade = 0;

        const auto tree = [&] (int t)
        {
            if (t == 0)
                text (out, "VK7R");
            else
                nextOwnName (out);

            count (out, (std::uint32_t) (fixedProperties (t) + ownProperties[t]));
            if (t == 0 && hasIds)
            {
                text (out, "Preset_Has_Been_Modified");
                boolValue (out);
                text (out, "Current_Selected_Preset");
                stringValue (out, stringLength, textUnit);
            }
            else if (t > 0 && t - 1 < numIds)
            {
                idAndValue (out, parameterIds[(std::size_t) (t - 1)]);
            }

            for (int p = 0; p < ownProperties[t]; ++p)
            {
                nextOwnName (out);
                const int elements = numElements / numArrays + (arraysMade++ < numElements % numArrays ? 1 : 0);
                Bytes array;
                count (array, (std::uint32_t) elements);
                for (int e = 0; e < elements; ++e)
                    stringValue (array, stringLength, textUnit);
                count (out, (std::uint32_t) (array.size() + 1));
                out.push_back (7);
                out.insert (out.end(), array.begin(), array.end());
            }
        };

        tree (0);
        count (out, numChildren);
        for (int t = 1; t < numTrees; ++t)
        {
            tree (t);
            count (out, 0);
        }
        return out;
    };

    // The strings share equally what the rest of the block leaves.
    const auto numStrings = (std::size_t) numElements + (hasIds ? 1u : 0u);
    const auto withoutText = build (0).size();
    return build (withoutText < limits.maxBlockSize ? (limits.maxBlockSize - withoutText) / numStrings : 0);
}
} // namespace StateBlockBuilder

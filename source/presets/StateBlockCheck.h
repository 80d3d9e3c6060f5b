#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Host state blocks and preset files come from outside: old projects,
// downloads, other programs' files renamed. The framework's value-tree reader
// trusts the counts in the stream: it reserves room for as many children, or
// bytes of binary data, as a count claims, walks as many properties or array
// elements as it claims (gigabytes, or minutes of work, from a few bytes), and
// recurses once per nesting level. Names and strings that are not valid UTF-8
// are read, but written back with lengths that do not match their bytes, so a
// state holding them saves as a damaged block. These helpers walk a block exactly as the
// reader would, without building anything, and say whether handing it to the
// reader is safe; and they take out parameter values no parameter can hold.
namespace StateBlockCheck
{
// What a block may hold. This processor writes one root with two properties
// and nine children with two properties each, nested two deep (root,
// parameter, value), in well under a kilobyte. The limits are far above that
// and above any block a later version with more parameters or a grouping
// level would write, yet low enough that every block within them reads in a
// few milliseconds and in memory proportional to its size.
//
// Bytes in a block. Host blocks and preset files alike.
inline constexpr size_t maxBlockSize = 1 << 20;
// Nesting of trees and arrays. Each level costs the reader, the writer and
// every copy a level of recursion.
inline constexpr int maxDepth = 16;
// Properties claimed by one tree. The reader looks up every name among the
// tree's properties so far, so one tree costs the square of its count.
inline constexpr int maxPropertiesPerTree = 256;
// Children claimed by one tree; the reader reserves room for all of them.
inline constexpr int maxChildrenPerTree = 512;
// Trees and values in all: the root plus every property, child and array
// element claimed anywhere in the block.
inline constexpr int maxNodes = 4096;
// Bytes of one tree type or property name. The reader makes every such name
// an identifier, which the framework keeps in one sorted pool shared by the
// whole process: each name is compared with a dozen or more pooled names,
// byte by byte as far as they agree (4,000 names of 244 bytes that differ
// only at their ends took 30 to 60 ms). This processor's longest name is 24
// bytes ("Preset_Has_Been_Modified"); the limit leaves later versions room.
inline constexpr int maxNameLength = 64;
// Bytes of all tree types and property names in the block together, each
// counted where it occurs. This processor writes about 160; the limit leaves
// room for hundreds of parameters, yet bounds the pool's comparisons for the
// whole block, however many names share a long beginning.
inline constexpr int maxNameBytes = 32 * 1024;
// Distinct tree types and property names in the block. Each new one is
// inserted into the pool's sorted array, and each is dropped again when the
// state that holds it goes, both moving the names after it: the cost grows
// with the square of their number (4,000 distinct names restored one block
// after another took 9 to 13 ms a block, 1,000 about 5 ms). This processor
// uses six; later versions, however many parameters they add, few more.
inline constexpr int maxDistinctNames = 1024;

// True when the block is at most maxBlockSize bytes, stays within the limits
// above, claims no more children, properties, array elements and binary
// bytes in all than it has bytes (so that what ValueTree::readFromStream
// reserves is bounded by the block as a whole, not by each level's rest),
// and every text in it is valid UTF-8. Blocks it refuses are ignored.
bool isSafeToRead (const void* data, size_t numBytes);

// Reading a block makes each of its type and property names an identifier,
// kept in the framework's shared name pool, which drops the names nothing
// uses any more only every 30 seconds, all at once. Blocks with thousands of
// distinct names restored one after another would pile up there, each
// restore slower than the one before and the eventual clean-up longer still.
// Made before the tree is read from a block, this lets the pool drop them as
// soon as it goes: by then that tree, or the state it replaced, is gone.
// Message thread only; it holds the pool's lock while it works, for a
// millisecond or two after a block with a thousand names, microseconds
// otherwise.
class ReleaseUnusedNames
{
public:
    ReleaseUnusedNames() = default;
    ~ReleaseUnusedNames() { juce::StringPool::getGlobalPool().garbageCollect(); }

    JUCE_DECLARE_NON_COPYABLE (ReleaseUnusedNames)
};

// Removes every "value" of a child of root that is not a finite number, so
// that parameter takes its default instead of NaN or infinity.
void removeNonFiniteValues (juce::ValueTree& root, const juce::Identifier& valueProperty);
} // namespace StateBlockCheck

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
// fraction of a millisecond and in memory proportional to its size.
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

// True when the block is at most maxBlockSize bytes, stays within the limits
// above, claims no more children, properties, array elements and binary
// bytes in all than it has bytes (so that what ValueTree::readFromStream
// reserves is bounded by the block as a whole, not by each level's rest),
// and every text in it is valid UTF-8. Blocks it refuses are ignored.
bool isSafeToRead (const void* data, size_t numBytes);

// Removes every "value" of a child of root that is not a finite number, so
// that parameter takes its default instead of NaN or infinity.
void removeNonFiniteValues (juce::ValueTree& root, const juce::Identifier& valueProperty);
} // namespace StateBlockCheck

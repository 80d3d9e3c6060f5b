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
// counted where it occurs. Every occurrence is looked up in the pool. This
// processor writes about 160; the limit leaves room for a state with as many
// parameters as a tree may have children (512, at 12 bytes of names each),
// yet keeps the lookups of a whole block short however long its names are.
inline constexpr int maxNameBytes = 8 * 1024;
// Distinct tree types and property names in the block. The pool is one
// sorted array for the whole process, shared by every instance of the
// plug-in: each new name is inserted into it and each name no state holds
// any more is dropped from it, both moving every name after it. So a restore
// costs about (the names it adds or drops) x (the names all instances hold),
// and the first restore after many instances went drops all of theirs at
// once. With 1,024 a block, 256 instances each holding such a block took
// 45 to 171 ms a restore, and one real block after 128 of them were removed
// 3.4 s. With 16, 256 instances holding the costliest blocks restore in
// under 3 ms each, and the first restore after half of them went in 1 to
// 4 ms. This processor uses six (its type, "PARAM", "id", "value" and the
// two preset properties); a later version adds a name only for a new kind of
// property or tree, not for a new parameter.
inline constexpr int maxDistinctNames = 16;

// True when the block is at most maxBlockSize bytes, stays within the limits
// above, claims no more children, properties, array elements and binary
// bytes in all than it has bytes (so that what ValueTree::readFromStream
// reserves is bounded by the block as a whole, not by each level's rest),
// and every text in it is valid UTF-8. Blocks it refuses are ignored. A null
// pointer with bytes claimed is refused; no bytes at all are no tree, which
// the reader ignores anyway.
bool isSafeToRead (const void* data, size_t numBytes);

// The same limits for a block that writeTree wrote from a tree read from a
// block isSafeToRead accepted (as a restore completes it): its texts were
// checked as they came in and are written back as they are, so they are not
// looked at again.
bool staysWithinLimits (const void* data, size_t numBytes);

// Writes tree exactly as juce::ValueTree::writeToStream does, for a tree
// whose texts are valid UTF-8 (any tree read from a block isSafeToRead
// accepted). Texts are copied as they are held, where the framework's writer
// re-encodes them one character at a time: a megabyte of accented text took
// it some 3 ms, which every restore paid to learn whether the state would
// save within the limits.
void writeTree (const juce::ValueTree& tree, juce::OutputStream& out);

// Reading a block makes each of its type and property names an identifier,
// kept in the framework's shared name pool, which drops the names nothing
// uses any more only every 30 seconds, all at once. Blocks with names of
// their own restored one after another would pile up there, each restore
// slower than the one before and the eventual clean-up longer still. Made
// before the tree is read from a block, this lets the pool drop them as soon
// as it goes: by then that tree, or the state it replaced, is gone. Message
// thread only; it holds the pool's lock while it works: microseconds, or
// about a millisecond when many instances with names of their own have just
// gone (see maxDistinctNames).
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

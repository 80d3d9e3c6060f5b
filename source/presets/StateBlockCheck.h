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
// Deepest nesting of trees and arrays accepted. A state block nests two deep.
inline constexpr int maxDepth = 64;

// True when ValueTree::readFromStream can read these bytes in time and memory
// proportional to their size, and every text in them is valid UTF-8. Blocks
// it refuses are ignored.
bool isSafeToRead (const void* data, size_t numBytes);

// Removes every "value" of a child of root that is not a finite number, so
// that parameter takes its default instead of NaN or infinity.
void removeNonFiniteValues (juce::ValueTree& root, const juce::Identifier& valueProperty);
} // namespace StateBlockCheck

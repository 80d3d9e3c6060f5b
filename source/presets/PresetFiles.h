#pragma once

#include <juce_core/juce_core.h>

// Writing and reading preset files when other programs, and other instances
// of this plug-in, may write, read or swap the same files at the same time.
namespace PresetFiles
{
// Replaces target with exactly these bytes, or leaves it as it was. The bytes
// go to a temporary file of a name no other writer can have picked (a short
// random suffix, made with exclusive creation, never through a link) in the
// target's folder, are flushed to the disk, and the temporary file is then
// renamed over the target, so a reader sees either the old file or the new
// one, never part of one or two writers' bytes. The folder is flushed after
// the rename. On any failure the temporary file is removed (only this
// writer's own) and false is returned.
bool replaceWith (const juce::File& target, const void* data, size_t numBytes);

// Reads the whole of file into block when it is a regular file of at most
// maxBytes bytes. The file is opened first, without waiting (a pipe or a
// device swapped in at the path never blocks), and what is checked is the
// file that was opened. False, with block untouched, when nothing was read.
bool readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& block);

// The start of every temporary file's name ("." hides it; the preset list
// shows only names ending in the preset extension).
inline constexpr const char* temporaryPrefix = ".vk7r-save-";
} // namespace PresetFiles

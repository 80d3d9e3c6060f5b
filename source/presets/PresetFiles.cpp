#include "PresetFiles.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
 #include <share.h>
 #include <sys/stat.h>
#else
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace PresetFiles
{
namespace
{
// The few file operations this needs, on a descriptor of the system's own.
#if JUCE_WINDOWS
int openNew (const juce::File& file)
{
    int fd = -1;
    _wsopen_s (&fd, file.getFullPathName().toWideCharPointer(),
               _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    return fd;
}

int openForReading (const juce::File& file)
{
    int fd = -1;
    _wsopen_s (&fd, file.getFullPathName().toWideCharPointer(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
    return fd;
}

bool isRegularFile (int fd, juce::int64& size)
{
    struct _stat64 info {};
    if (_fstat64 (fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return false;
    size = (juce::int64) info.st_size;
    return true;
}

long long writeSome (int fd, const char* data, size_t numBytes) { return _write (fd, data, (unsigned) juce::jmin (numBytes, (size_t) 1 << 30)); }
long long readSome (int fd, char* data, size_t numBytes) { return _read (fd, data, (unsigned) juce::jmin (numBytes, (size_t) 1 << 30)); }
bool syncFile (int fd) { return _commit (fd) == 0; }
bool closeFile (int fd) { return _close (fd) == 0; }
void removeFile (const juce::File& file) { _wunlink (file.getFullPathName().toWideCharPointer()); }
void syncFolder (const juce::File&) {} // the rename is flushed with the file system's own log
#else
int openNew (const juce::File& file)
{
    // O_EXCL: a file (or a link, even a dangling one) already at the name is
    // never opened, let alone followed.
    return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int openForReading (const juce::File& file)
{
    return ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool isRegularFile (int fd, juce::int64& size)
{
    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
    size = (juce::int64) info.st_size;
    return true;
}

long long writeSome (int fd, const char* data, size_t numBytes) { return ::write (fd, data, numBytes); }
long long readSome (int fd, char* data, size_t numBytes) { return ::read (fd, data, numBytes); }
bool syncFile (int fd) { return ::fsync (fd) == 0; }
bool closeFile (int fd) { return ::close (fd) == 0; }
void removeFile (const juce::File& file) { ::unlink (file.getFullPathName().toRawUTF8()); }

void syncFolder (const juce::File& folder)
{
    // The file is on the disk already; the rename reaches it with its folder.
    // A folder that cannot be flushed does not undo the save.
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
#endif

bool interrupted (long long result) { return result < 0 && errno == EINTR; }

// Eight letters or digits: 36^8 names, so concurrent writers practically never
// meet, and the exclusive creation settles it when they do.
juce::String randomSuffix()
{
    static constexpr char symbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick (0, (int) sizeof (symbols) - 2);

    juce::String suffix;
    for (int i = 0; i < 8; ++i)
        suffix << symbols[pick (device)];
    return suffix;
}

bool writeAll (int fd, const void* data, size_t numBytes)
{
    auto* next = static_cast<const char*> (data);
    while (numBytes > 0)
    {
        const auto written = writeSome (fd, next, numBytes);
        if (interrupted (written))
            continue;
        if (written <= 0)
            return false;
        next += written;
        numBytes -= (size_t) written;
    }
    return true;
}

std::filesystem::path toPath (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}
} // namespace

bool replaceWith (const juce::File& target, const void* data, size_t numBytes)
{
    const auto folder = target.getParentDirectory();

    juce::File temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temporary = folder.getChildFile (temporaryPrefix + randomSuffix() + ".part");
        fd = openNew (temporary);
        if (fd < 0 && errno != EEXIST)
            return false; // no folder, no permission, no space for a name
    }
    if (fd < 0)
        return false;

    auto ok = writeAll (fd, data, numBytes) && syncFile (fd);
    ok = closeFile (fd) && ok;

    // A plain rename replaces the old file in one step: there is no moment at
    // which neither the old nor the new preset exists.
    std::error_code error;
    if (ok)
        std::filesystem::rename (toPath (temporary), toPath (target), error);

    if (! ok || error)
    {
        removeFile (temporary);
        return false;
    }

    syncFolder (folder);
    return true;
}

bool readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& block)
{
    if (! juce::File::isAbsolutePath (file.getFullPathName()))
        return false;

    // Most things that are not preset files (devices among them) are turned
    // away by their path, without being opened at all.
    std::error_code error;
    if (! std::filesystem::is_regular_file (toPath (file), error) || error)
        return false;

    const auto fd = openForReading (file);
    if (fd < 0)
        return false;

    juce::int64 size = 0;
    juce::MemoryBlock contents;
    auto ok = isRegularFile (fd, size) && size <= (juce::int64) maxBytes;

    if (ok)
    {
        // The file may grow while it is read: read at most one byte past the
        // cap, and refuse the file if that byte arrives.
        contents.setSize ((size_t) size + 1);
        size_t filled = 0;
        for (;;)
        {
            if (filled == contents.getSize())
            {
                if (filled > maxBytes)
                    break;
                contents.setSize (juce::jmin (maxBytes + 1, filled * 2));
            }

            const auto got = readSome (fd, static_cast<char*> (contents.getData()) + filled, contents.getSize() - filled);
            if (interrupted (got))
                continue;
            if (got < 0)
            {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            filled += (size_t) got;
        }

        ok = ok && filled <= maxBytes;
        contents.setSize (filled);
    }

    closeFile (fd);

    if (! ok)
        return false;

    block = std::move (contents);
    return true;
}
} // namespace PresetFiles

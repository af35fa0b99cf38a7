/*
 * Streams a file through the hash in fixed blocks, so memory use does not grow with file size. Any
 * failure returns early with an empty text, and the descriptor's wrapper closes it on each path.
 */
#include "base/FileDigest.h"

#include "platform/Crypto.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brisel::orvolite
{

namespace
{
    static constexpr size_t blockSize = 65536; // bytes fed to the hash per read

    struct ScopedFd
    {
        explicit ScopedFd (int f) : fd (f) {}
        ~ScopedFd() { if (fd >= 0) ::close (fd); }
        int fd;
    };
} // namespace

juce::String sha256OfFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return {};

    ScopedFd in (::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return {};

    // Opening a folder read-only can succeed, hence this check; asking the descriptor, not the
    // path, examines the very file being read.
    struct stat info {};
    if (::fstat (in.fd, &info) != 0 || S_ISDIR (info.st_mode))
        return {};

   #ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise (in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
   #endif

    std::vector<char> buffer (blockSize);
    platform::Sha256 hash;

    for (;;)
    {
        const auto got = ::read (in.fd, buffer.data(), buffer.size());

        // Zero means end of file, so an empty file still yields the digest of no bytes.
        if (got == 0)
            break;

        if (got < 0)
        {
            // A signal arrived before any data was read, so retrying loses nothing.
            if (errno == EINTR)
                continue;

            return {};
        }

        if (! hash.update (buffer.data(), (size_t) got))
            return {};
    }

    return hash.finishHex();
}

} // namespace brisel::orvolite

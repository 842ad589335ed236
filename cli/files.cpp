/*
 * Reads input up to a size limit and replaces files in one step, so a reader finds either the old
 * content or the new. ReadInput opens a path, checks the open descriptor and hands it to ReadAll,
 * which standard input reaches directly. WriteAtomically fills a temporary file, syncs it and
 * renames it. System failures come back as text built from errno.
 */
#include "files.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

std::string Errno(int error)
{
    return std::strerror(error);
}

std::string TooLarge(size_t maxBytes)
{
    return "larger than " + std::to_string(maxBytes / 1024) + " KiB";
}

// Reads to the end, at most maxBytes; waits for a pipe rather than spinning.
Loaded ReadAll(int fd, size_t maxBytes)
{
    // ok stays false until the end of input is reached; after an error content may hold a part, so
    // look at ok first.
    Loaded loaded;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            loaded.content.append(buffer.data(), static_cast<size_t>(n));
            // Tested after the append, so exactly maxBytes passes and content overshoots by at
            // most one 64 KiB buffer.
            if (loaded.content.size() > maxBytes) {
                loaded.error = TooLarge(maxBytes);
                return loaded;
            }
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        // ReadInput opens files non-blocking, and an inherited standard input may be so too; poll
        // with -1 sleeps until there is something to read or the other end closes.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd wait { fd, POLLIN, 0 };
            ::poll(&wait, 1, -1);
            continue;
        }
        loaded.error = "cannot be read (" + Errno(errno) + ")";
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

} // namespace

Loaded ReadInput(const std::string& path, size_t maxBytes)
{
    if (path == "-")
        return ReadAll(STDIN_FILENO, maxBytes);
    Loaded loaded;
    // Non-blocking, so a FIFO or a device cannot hold the program before the checks.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        loaded.error = "cannot be opened (" + Errno(errno) + ")";
        return loaded;
    }
    struct stat info { };
    // Asks about the descriptor already open, so the file checked is the file read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        loaded.error = "cannot be examined (" + Errno(errno) + ")";
    } else if (S_ISDIR(info.st_mode)) {
        loaded.error = "is a folder, not a file";
    } else if (!S_ISREG(info.st_mode)) {
        loaded.error = "is not a regular file";
    } else if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        loaded.error = TooLarge(maxBytes);
    } else {
        // ReadAll counts again, because the file may grow after its size was taken.
        loaded = ReadAll(fd, maxBytes);
    }
    ::close(fd);
    return loaded;
}

std::string WriteAtomically(const std::string& path, const std::string& content)
{
    // profile.json gives ".", /profile.json gives "/" and out/profile.json gives "out".
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string temporary = path + ".XXXXXX";
    // mkstemp creates the file exclusively: an existing name or link is never followed.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return "cannot create a file beside it (" + Errno(errno) + ")";
    size_t done = 0;
    int error = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Synced before the rename, so after a crash the target name does not lead to content that
    // never reached the disk.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    // error holds the first failure, since later calls may change errno. The rename did not
    // happen, so the old target is untouched.
    if (error) {
        ::unlink(temporary.c_str());
        return "cannot be written (" + Errno(error) + ")";
    }
    // Makes the rename itself durable. The new content is already in place, so a failure here is
    // not reported.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace files

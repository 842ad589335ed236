// File handling the writer and the reader share: a private folder, files that
// are opened without following links, and a lock that orders writers.
#pragma once

#include <filesystem>
#include <string>

namespace ostrel::journal::files {

// An open file descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd();
    Fd(Fd&& other) noexcept
        : m_fd(other.Release())
    {
    }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

// Creates the folder and missing parents with mode 0700. Refuses a folder
// that is a link, not ours, or writable by others. Empty on success, else why.
std::string EnsurePrivateDirectory(const std::filesystem::path& directory);

// The writer's rules for an existing folder, without creating it: absolute,
// a real folder (not a link) of ours that no one else may write to. Empty
// when it may be used, else why; missing is set when it does not exist.
std::string CheckPrivateDirectory(const std::filesystem::path& directory, bool* missing = nullptr);

// The journal file for appending (created 0600); refuses links and anything
// but a regular file of ours. Sets error on failure.
Fd OpenForAppend(const std::filesystem::path& path, std::string& error);

// A file for reading, without following a link or waiting on a FIFO; refuses
// what the writer refuses: anything but a regular file of ours. notFound is
// set when there is none.
Fd OpenForRead(const std::filesystem::path& path, std::string& error, bool& notFound);

// The folder's writer lock (created 0600): exclusive for writers, shared for
// readers. An empty Fd when it cannot be had; a reader without a lock file
// reads without it.
Fd LockFolder(const std::filesystem::path& directory, bool exclusive, bool create, std::string& error);

// Writes all of text; false with error set when the disk refuses.
bool WriteAll(int fd, std::string_view text, std::string& error);

void SyncDirectory(const std::filesystem::path& directory);

std::string ErrnoText(const std::string& what, const std::filesystem::path& path, int error);

} // namespace ostrel::journal::files

#include "journal/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/privatefolder.h"
#include "common/writeall.h"

namespace ostrel::journal::files {
namespace {

constexpr const char* kLockName = "events.jsonl.lock";

// A regular file of ours that nobody else may write.
std::string CheckOwnFile(int fd, const std::filesystem::path& path)
{
    struct stat info { };
    if (fstat(fd, &info) != 0)
        return ErrnoText("cannot examine", path, errno);
    if (!S_ISREG(info.st_mode))
        return path.string() + " is not a regular file";
    if (info.st_uid != geteuid())
        return path.string() + " belongs to another user";
    return {};
}

} // namespace

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.Release();
    }
    return *this;
}

std::string ErrnoText(const std::string& what, const std::filesystem::path& path, int error)
{
    return what + " " + path.string() + ": " + std::strerror(error);
}

std::string EnsurePrivateDirectory(const std::filesystem::path& directory)
{
    if (directory.empty() || !directory.is_absolute())
        return "the journal folder must be an absolute path";
    // Parents first, each made 0700 when missing; existing parents stay as they are.
    if (const folder::Verdict made = folder::Create(directory.string()); !made)
        return ErrnoText("cannot create", made.where, made.error);
    return CheckPrivateDirectory(directory);
}

std::string CheckPrivateDirectory(const std::filesystem::path& directory, bool* missing)
{
    if (missing)
        *missing = false;
    if (directory.empty() || !directory.is_absolute())
        return "the journal folder must be an absolute path";
    const folder::Verdict checked = folder::Check(directory.string());
    switch (checked.problem) {
    case folder::Problem::None:
        return {};
    case folder::Problem::Link:
        return directory.string() + " is a link";
    case folder::Problem::NotFolder:
        return directory.string() + " is not a folder";
    case folder::Problem::OtherUser:
        return directory.string() + " belongs to another user";
    case folder::Problem::WritableByOthers:
        return directory.string() + " is writable by others";
    case folder::Problem::CannotCreate:
    case folder::Problem::CannotExamine:
        break;
    }
    if (missing)
        *missing = checked.error == ENOENT;
    return ErrnoText("cannot examine", directory, checked.error);
}

Fd OpenForAppend(const std::filesystem::path& path, std::string& error)
{
    Fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd) {
        error = ErrnoText("cannot open", path, errno);
        return {};
    }
    error = CheckOwnFile(fd.Get(), path);
    return error.empty() ? std::move(fd) : Fd {};
}

Fd OpenForRead(const std::filesystem::path& path, std::string& error, bool& notFound)
{
    notFound = false;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        notFound = errno == ENOENT;
        if (errno == ELOOP)
            error = path.string() + " is a link";
        else if (!notFound)
            error = ErrnoText("cannot open", path, errno);
        return {};
    }
    // What the writer would refuse to append to is not read either.
    error = CheckOwnFile(fd.Get(), path);
    return error.empty() ? std::move(fd) : Fd {};
}

Fd LockFolder(const std::filesystem::path& directory, bool exclusive, bool create, std::string& error)
{
    const auto path = directory / kLockName;
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    Fd fd(::open(path.c_str(), flags, 0600));
    if (!fd) {
        if (create || errno != ENOENT)
            error = ErrnoText("cannot open", path, errno);
        return {};
    }
    if (const std::string problem = CheckOwnFile(fd.Get(), path); !problem.empty()) {
        error = problem;
        return {};
    }
    int result = 0;
    do {
        result = ::flock(fd.Get(), exclusive ? LOCK_EX : LOCK_SH);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error = ErrnoText("cannot lock", path, errno);
        return {};
    }
    return fd;
}

bool WriteAll(int fd, std::string_view text, std::string& error)
{
    if (ostrel::WriteAll(fd, text))
        return true;
    error = std::string("cannot write the journal: ") + std::strerror(errno);
    return false;
}

void SyncDirectory(const std::filesystem::path& directory)
{
    Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (fd)
        ::fsync(fd.Get());
}

} // namespace ostrel::journal::files

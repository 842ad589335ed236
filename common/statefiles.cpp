#include "common/statefiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/privatefolder.h"
#include "common/writeall.h"

namespace ostrel::state {

namespace {

constexpr const char* kFolderName = "ostrel-utility";

std::string ErrorText(int error)
{
    return std::strerror(error);
}

// What a file that is not a regular one is, as the refusal says it.
std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a folder";
    if (S_ISFIFO(mode))
        return "is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    if (S_ISSOCK(mode))
        return "is a socket";
    if (S_ISLNK(mode))
        return "is a symbolic link";
    if (S_ISREG(mode))
        return "is a regular file";
    return "is an unknown kind of file";
}

std::string SizeText(std::size_t bytes)
{
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Creates path and any missing parents (0700); path must then be a folder.
bool MakeDirectories(const std::string& path, std::string& whyNot)
{
    if (path.empty()) {
        whyNot = "names no folder";
        return false;
    }
    if (const folder::Verdict made = folder::Create(path); !made) {
        whyNot = "cannot be created (" + made.where + ": " + ErrorText(made.error) + ")";
        return false;
    }
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        whyNot = "cannot be created (" + ErrorText(errno) + ")";
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        whyNot = KindOf(status.st_mode) + ", not a folder";
        return false;
    }
    return true;
}

} // namespace

bool MakePrivateDirectory(const std::string& path, std::string& whyNot)
{
    if (!MakeDirectories(path, whyNot))
        return false;
    // Created now or found: either way it must be a real folder of ours that
    // no one else can write into.
    const folder::Verdict checked = folder::Check(path);
    switch (checked.problem) {
    case folder::Problem::None:
        return true;
    case folder::Problem::Link:
        whyNot = "is a symbolic link, not a folder";
        break;
    case folder::Problem::NotFolder:
        whyNot = KindOf(checked.mode) + ", not a folder";
        break;
    case folder::Problem::OtherUser:
        whyNot = "belongs to another user";
        break;
    case folder::Problem::WritableByOthers:
        whyNot = "is writable by others";
        break;
    case folder::Problem::CannotCreate:
    case folder::Problem::CannotExamine:
        whyNot = "cannot be checked (" + ErrorText(checked.error) + ")";
        break;
    }
    return false;
}

std::optional<std::string> StateDirectory(std::string* whyNot)
{
    const auto fail = [&](std::string reason) -> std::optional<std::string> {
        if (whyNot)
            *whyNot = std::move(reason);
        return std::nullopt;
    };
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.local/state";
    else
        return fail("neither XDG_STATE_HOME nor HOME names a folder");
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string folder = (base == "/" ? "" : base) + "/" + kFolderName;

    std::string reason;
    // Its own checks follow: an own folder that others could write is made private, not refused.
    if (!MakeDirectories(folder, reason))
        return fail(folder + " " + reason);
    // The folder itself must be ours and private: no link to elsewhere, no
    // folder someone else prepared, nothing others can write into.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return fail(folder
            + (error == ELOOP || error == ENOTDIR ? std::string(" is a link, not a folder")
                                                  : " cannot be opened (" + ErrorText(error) + ")"));
    }
    struct stat status;
    std::optional<std::string> result;
    if (::fstat(fd, &status) != 0)
        result = fail(folder + " cannot be checked (" + ErrorText(errno) + ")");
    else if (status.st_uid != ::geteuid())
        result = fail(folder + " belongs to another user");
    else if ((status.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        result = fail(folder + " cannot be made private (" + ErrorText(errno) + ")");
    else
        result = folder;
    ::close(fd);
    return result;
}

int OpenRegularFile(const std::string& path, std::size_t maxBytes, std::string& whyNot, Links links)
{
    const auto fail = [&](int error, std::string reason) {
        whyNot = std::move(reason);
        errno = error;
        return -1;
    };
    const auto cannotRead = [&](int error) {
        return fail(
            error, error == ENOENT ? std::string("does not exist") : "cannot be read (" + ErrorText(error) + ")");
    };

    // Look before opening: opening a device or a FIFO can already act or wait.
    struct stat before;
    if ((links == Links::Refuse ? ::lstat(path.c_str(), &before) : ::stat(path.c_str(), &before)) != 0)
        return cannotRead(errno);
    if (!S_ISREG(before.st_mode))
        return fail(EINVAL, KindOf(before.st_mode) + ", not a regular file");
    if (static_cast<std::size_t>(before.st_size) > maxBytes)
        return fail(EFBIG, "is larger than " + SizeText(maxBytes));

    // Non-blocking and re-checked after opening: the name may have been swapped meanwhile.
    const int fd = ::open(
        path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0)
        return errno == ELOOP ? fail(ELOOP, "is a symbolic link, not a regular file") : cannotRead(errno);
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev
        || opened.st_ino != before.st_ino) {
        ::close(fd);
        return fail(EAGAIN, "changed while it was being opened");
    }
    // A file the program keeps itself is always its user's; another's was planted.
    if (links == Links::Refuse && opened.st_uid != ::geteuid()) {
        ::close(fd);
        return fail(EPERM, "belongs to another user");
    }
    return fd;
}

bool ReadRegularFile(
    const std::string& path, std::size_t maxBytes, std::string& contents, std::string& whyNot, Links links)
{
    contents.clear();
    const auto fail = [&](int error, std::string reason) {
        contents.clear();
        whyNot = std::move(reason);
        errno = error;
        return false;
    };
    const int fd = OpenRegularFile(path, maxBytes, whyNot, links);
    if (fd < 0)
        return false;
    const auto cannotRead = [&](int error) { return fail(error, "cannot be read (" + ErrorText(error) + ")"); };

    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return cannotRead(error);
        }
        if (n == 0)
            break;
        if (contents.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return fail(EFBIG, "is larger than " + SizeText(maxBytes));
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& whyNot, mode_t mode)
{
    const std::size_t slash = path.rfind('/');
    const std::string folderPrefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(folderPrefix.size());
    if (name.empty()) {
        whyNot = "names no file";
        return false;
    }
    const std::string folder = folderPrefix.empty() ? std::string(".") : folderPrefix;
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder we may write but not list still takes the file, only unsynced.
    if (folderFd < 0 && errno == EACCES)
        folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        const int error = errno;
        whyNot = "cannot be written (" + ErrorText(error) + ")";
        errno = error;
        return false;
    }
    const bool ok = WriteFileAtomicallyAt(folderFd, name, contents, whyNot, mode);
    const int error = errno;
    ::close(folderFd);
    errno = error;
    return ok;
}

bool WriteFileAtomicallyAt(
    int folderFd, const std::string& name, std::string_view contents, std::string& whyNot, mode_t mode)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        whyNot = "names no file";
        return false;
    }
    // Unique per writer and created exclusively: no link is followed, and two
    // programs saving at once never share, truncate or rename each other's file.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        uint64_t random = 0;
        if (::getentropy(&random, sizeof random) != 0)
            random = static_cast<uint64_t>(::getpid()) * 2654435761u + static_cast<uint64_t>(attempt);
        temporary = "." + name + ".";
        for (int i = 0; i < 6; ++i, random /= sizeof kLetters - 1)
            temporary += kLetters[random % (sizeof kLetters - 1)];
        fd = ::openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        whyNot = "cannot be written (" + ErrorText(error) + ")";
        errno = error;
        return false;
    }
    // Made 0600; a file that others read is opened up before anything is in it.
    bool ok = (mode == 0600 || ::fchmod(fd, mode) == 0) && WriteAll(fd, contents) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(folderFd, temporary.c_str(), 0);
        whyNot = "cannot be written (" + ErrorText(error) + ")";
        errno = error;
        return false;
    }
    // The rename lasts only once the folder is on disk too. Some file systems
    // cannot sync a folder (EINVAL), nor can a folder opened only as a path
    // (EBADF); the file is in place regardless.
    if (::fsync(folderFd) != 0 && errno != EINVAL && errno != EROFS && errno != EBADF) {
        error = errno;
        whyNot = "was replaced, but its folder cannot be synced (" + ErrorText(error) + ")";
        errno = error;
        return false;
    }
    return true;
}

} // namespace ostrel::state

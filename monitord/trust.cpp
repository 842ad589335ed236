#include "monitord/trust.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace monitord {

namespace fs = std::filesystem;

namespace {

std::deque<std::string> Components(const std::string& path)
{
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start && path.compare(start, end - start, ".") != 0)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// What makes st untrustworthy for owner; root's and the daemon's own are trusted
// too, and a folder on the way may be sticky and writable by all.
std::string Refusal(const struct stat& st, uid_t owner, bool onTheWay)
{
    if (st.st_uid != owner && st.st_uid != 0 && st.st_uid != ::geteuid())
        return owner == 0 ? "is not owned by root" : "is not owned by uid " + std::to_string(owner) + " or root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(onTheWay && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
        return "is writable by group or others";
    return {};
}

int Refuse(int fd, std::string& why, std::string text)
{
    if (fd >= 0)
        ::close(fd);
    why = std::move(text);
    errno = EPERM;
    return -1;
}

} // namespace

int OpenOwned(const std::string& path, uid_t owner, int flags, std::string& why)
{
    std::error_code error;
    const std::string absolute = fs::absolute(path, error).string();
    std::deque<std::string> parts = Components(absolute);
    std::string at = "/";
    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st { };
    if (dir < 0 || ::fstat(dir, &st) != 0)
        return Refuse(dir, why, "/ cannot be read");
    if (std::string refusal = Refusal(st, owner, true); !refusal.empty())
        return Refuse(dir, why, "/ " + refusal);
    int links = 0;
    while (!parts.empty()) {
        const std::string name = parts.front();
        parts.pop_front();
        const bool last = parts.empty();
        const std::string next = name == ".." ? fs::path(at).parent_path().string() : (fs::path(at) / name).string();
        const int fd = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int saved = errno;
            why = next + ": " + std::strerror(saved);
            ::close(dir);
            errno = saved;
            return -1;
        }
        if (::fstat(fd, &st) != 0) {
            ::close(dir);
            return Refuse(fd, why, next + " cannot be read");
        }
        if (S_ISLNK(st.st_mode)) {
            // Its folder passed; in a sticky one the link must be owner's too.
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(fd, "", target, sizeof target);
            ::close(fd);
            if (std::string refusal = Refusal(st, owner, true); refusal.rfind("is not owned", 0) == 0) {
                ::close(dir);
                return Refuse(-1, why, next + " is a link " + refusal.substr(3));
            }
            if (n <= 0 || static_cast<size_t>(n) >= sizeof target || ++links > 32) {
                ::close(dir);
                return Refuse(-1, why, next + " is a link that cannot be followed");
            }
            const std::string to(target, static_cast<size_t>(n));
            std::deque<std::string> more = Components(to);
            parts.insert(parts.begin(), more.begin(), more.end());
            if (to.front() == '/') {
                ::close(dir);
                dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                at = "/";
            }
            continue;
        }
        ::close(dir);
        std::string refusal = Refusal(st, owner, !last);
        if (refusal.empty() && !S_ISDIR(st.st_mode) && (!last || (flags & O_DIRECTORY)))
            refusal = "is not a folder";
        if (!refusal.empty())
            return Refuse(fd, why, next + " " + refusal);
        dir = fd;
        at = next;
    }
    if (!(flags & O_DIRECTORY))
        return dir;
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        why = at + ": " + std::strerror(errno);
    ::close(dir);
    return listed;
}

std::string UntrustedConfigFile(const std::string& path)
{
    if (::geteuid() != 0)
        return {};
    std::string why;
    const int fd = OpenOwned(path, 0, 0, why);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // A file that is not there is said as such by the reader.
    return errno == EPERM ? "refused as root: " + why : std::string();
}

} // namespace monitord

/*
 * Makes a folder path level by level, and separately judges the folder at its end. The two
 * functions share no state: Create accepts folders that already exist whoever owns them, so a
 * caller that needs a private one runs Check afterwards.
 */
#include "common/privatefolder.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::folder {

Verdict Create(const std::string& path)
{
    if (path.empty())
        return { Problem::CannotCreate, ENOENT, path };
    // Searching from index 1 skips a leading slash: "/a/b" gives "/a", then "/a/b".
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            // Some refusals come before the check for an existing folder.
            struct stat existing;
            // stat follows links, so a link to a folder passes here.
            if (::stat(prefix.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode))
                return { Problem::CannotCreate, error, prefix };
        }
        if (end == std::string::npos)
            break;
    }
    return {};
}

Verdict Check(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return { Problem::CannotExamine, errno, path };
    const auto problem = [&](Problem what) { return Verdict { what, 0, path, status.st_mode }; };
    if (S_ISLNK(status.st_mode))
        return problem(Problem::Link);
    if (!S_ISDIR(status.st_mode))
        return problem(Problem::NotFolder);
    if (status.st_uid != ::geteuid())
        return problem(Problem::OtherUser);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return problem(Problem::WritableByOthers);
    return {};
}

} // namespace ostrel::folder

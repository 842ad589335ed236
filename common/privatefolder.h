// A folder only this user may write to: created 0700 with its missing
// parents, then checked to be a real folder (not a link) of this user that no
// one else can write into. The callers say what went wrong in their own words.
#pragma once

#include <string>

#include <sys/types.h>

namespace ostrel::folder {

enum class Problem {
    None,
    CannotCreate, // where and error say which folder and why
    CannotExamine, // error says why; ENOENT: it does not exist
    Link,
    NotFolder, // mode says what it is instead
    OtherUser,
    WritableByOthers,
};

struct Verdict {
    Problem problem = Problem::None;
    int error = 0;
    std::string where;
    mode_t mode = 0;

    explicit operator bool() const { return problem == Problem::None; }
};

// Creates path and any missing parents with mode 0700 (the umask can only
// narrow it); existing ones stay as they are. CannotCreate when one of them
// is missing and cannot be made.
Verdict Create(const std::string& path);

// Looks at path itself, never through a link.
Verdict Check(const std::string& path);

} // namespace ostrel::folder

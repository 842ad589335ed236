// Files that decide what runs as root are trusted only when root alone
// controls them and every folder above them.
#pragma once

#include <string>

#include <sys/types.h>

namespace monitord {

// Opens path (following only links root-or-owner made, in folders nobody
// else can write) and returns the descriptor, or -1 with why. The file and
// every folder on the way must belong to owner (or root, or this process's
// user) and be writable by nobody else;
// a folder with the sticky bit (/tmp) may be writable by all, since only an
// entry's owner can replace it there. flags: O_DIRECTORY or 0, for the end.
int OpenOwned(const std::string& path, uid_t owner, int flags, std::string& why);
// When running as root, why path cannot be trusted as the configuration file;
// empty when it can (or when not running as root).
std::string UntrustedConfigFile(const std::string& path);

} // namespace monitord

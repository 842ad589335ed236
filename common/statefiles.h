// Files the program keeps for the user (the simulated flash, the event
// journal, profiles) and files it is handed to read (scenarios, profiles).
// Everything here is safe against links and odd files planted by others:
// folders are private, inputs must be regular files of a bounded size, and
// writes land atomically under a name nobody else can predict.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace ostrel::state {

// $XDG_STATE_HOME/ostrel-utility, else $HOME/.local/state/ostrel-utility.
// Folders it creates are 0700; the last one must be a real folder (not a
// link) owned by this user, and is made private if it was not. nullopt, with
// the reason in whyNot, when neither variable names an absolute folder or the
// folder cannot be had: never a shared fallback such as /tmp.
std::optional<std::string> StateDirectory(std::string* whyNot = nullptr);

// Creates path and any missing parents with mode 0700 and checks that path is
// a folder owned by this user that no one else may write to.
bool MakePrivateDirectory(const std::string& path, std::string& whyNot);

enum class Links {
    Follow, // a file the user names: a link to a regular file is fine
    Refuse, // a file the program keeps itself and never makes a link of
};

// Reads a regular file of at most maxBytes. Opened without blocking, so a FIFO
// cannot hang the caller; folders, FIFOs, devices and sockets are refused
// before they are opened for reading, oversized files before they are read.
// whyNot is one phrase to follow the file's name, e.g. "is a FIFO, not a
// regular file"; errno is ENOENT when the file does not exist.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& contents, std::string& whyNot,
    Links links = Links::Follow);
// The same checks, for a file read piece by piece: the descriptor (the caller
// closes it), or -1 with whyNot and errno as above.
int OpenRegularFile(const std::string& path, std::size_t maxBytes, std::string& whyNot, Links links = Links::Follow);

// Replaces path with contents: a temporary file with a unique name in the same
// folder (created exclusively, so never through a link), written, synced,
// renamed over path, then the folder synced. The file gets mode (0600 unless
// others must read it). Concurrent writers each succeed; the file then holds
// one writer's contents whole. On failure the old file stays as it was, and
// errno says why as whyNot does.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& whyNot, mode_t mode = 0600);
// The same for the file name in the folder open as folderFd, for a caller
// that opened (and checked) the folder itself.
bool WriteFileAtomicallyAt(
    int folderFd, const std::string& name, std::string_view contents, std::string& whyNot, mode_t mode = 0600);

} // namespace ostrel::state

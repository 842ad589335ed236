#include "profiles/files.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "common/statefiles.h"

namespace files {

namespace {

// Standard input may be a pipe that is not ready yet: wait for it rather than spin.
Loaded ReadStandardInput(size_t maxBytes)
{
    Loaded loaded;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            if (loaded.content.size() + static_cast<size_t>(n) > maxBytes) {
                loaded.content.clear();
                loaded.error = "is larger than " + std::to_string(maxBytes / 1024) + " KiB";
                return loaded;
            }
            loaded.content.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd wait { STDIN_FILENO, POLLIN, 0 };
            ::poll(&wait, 1, -1);
            continue;
        }
        loaded.error = std::string("cannot be read (") + std::strerror(errno) + ")";
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

} // namespace

Loaded ReadInput(const std::string& path, size_t maxBytes)
{
    if (path == "-")
        return ReadStandardInput(maxBytes);
    Loaded loaded;
    loaded.ok = ostrel::state::ReadRegularFile(path, maxBytes, loaded.content, loaded.error);
    return loaded;
}

} // namespace files

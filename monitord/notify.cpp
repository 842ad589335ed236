/*
 * Both functions read systemd's environment variables afresh on each call and keep no state, so
 * they need no set order; a notification opens and closes its own socket.
 */
#include "monitord/notify.h"

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace monitord {

namespace {

bool ParseUnsigned(const char* text, uint64_t& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, value);
    // The number must fill the text: "30s" stops at the s and "-1" fails at once, as does a value
    // past 64 bits.
    return error == std::errc() && last == end;
}

} // namespace

bool Notify(const std::string& state)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (path == nullptr || path[0] == '\0')
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    // A path, or '@' for a name in the abstract namespace.
    if ((path[0] != '/' && path[0] != '@') || length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Ends at the name's last byte: in an abstract name every byte counts, so trailing zeros would
    // address a different socket.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    const ssize_t sent
        = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), size);
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

uint64_t WatchdogMicroseconds()
{
    uint64_t usec = 0;
    if (!ParseUnsigned(std::getenv("WATCHDOG_USEC"), usec))
        return 0;
    // Without this variable the interval holds for whichever process asks; a malformed one turns
    // the watchdog off.
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid != nullptr) {
        uint64_t owner = 0;
        if (!ParseUnsigned(pid, owner) || owner != static_cast<uint64_t>(::getpid()))
            return 0;
    }
    return usec;
}

} // namespace monitord

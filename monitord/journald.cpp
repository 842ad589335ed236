/*
 * Sends entries to journald as native datagrams and tells whether standard error already leads
 * there. A caller opens one socket, builds a datagram from field names and values, and passes both
 * to SendToJournal with the socket's path. No state is kept between calls, and failures come back
 * as false or -1 without being logged.
 */
#include "monitord/journald.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace monitord {

bool JournalStreamIs(const char* journalStream, int fd)
{
    if (journalStream == nullptr || *journalStream == '\0')
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    int used = 0;
    // %n is not counted in sscanf's result; it tells where parsing stopped, so text after the
    // inode, as in "8:12x", is refused.
    if (std::sscanf(journalStream, "%llu:%llu%n", &device, &inode, &used) != 2 || journalStream[used] != '\0')
        return false;
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return false;
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

bool StandardErrorIsJournal()
{
    return JournalStreamIs(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
}

std::string JournalDatagram(const JournalFields& fields)
{
    std::string datagram;
    for (const auto& [name, value] : fields) {
        datagram += name;
        if (value.find('\n') == std::string::npos) {
            datagram += '=';
            datagram += value;
        } else {
            datagram += '\n';
            uint64_t length = value.size();
            // Lowest byte first: a length of 300 gives 0x2C, 0x01 and six zero bytes.
            for (int i = 0; i < 8; ++i, length >>= 8)
                datagram += static_cast<char>(length & 0xFF);
            datagram += value;
        }
        datagram += '\n';
    }
    return datagram;
}

int OpenJournalSocket()
{
    return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

bool SendToJournal(int fd, const std::string& path, std::string_view datagram)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Counts the path's own bytes, without a terminating zero.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    ssize_t sent = 0;
    do {
        sent = ::sendto(
            fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), size);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(datagram.size());
}

} // namespace monitord

// journald's native protocol, spoken directly as the notify protocol is: one
// datagram of FIELD=value lines to journald's socket, so a log shipper can
// select entries by their fields instead of parsing the text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace monitord {

inline constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

using JournalFields = std::vector<std::pair<std::string, std::string>>;

// True when $JOURNAL_STREAM ("device:inode") names the file open as fd, that
// is, journald reads what the daemon writes there.
bool JournalStreamIs(const char* journalStream, int fd);
bool StandardErrorIsJournal();

// The datagram: "NAME=value\n" each, or for a value holding a line feed the
// name, a line feed, its length as 64-bit little endian, the value, a line feed.
std::string JournalDatagram(const JournalFields& fields);

// Opens a datagram socket to send entries from; -1 when it cannot.
int OpenJournalSocket();
// One entry to the socket at path; false when it did not go whole.
bool SendToJournal(int fd, const std::string& path, std::string_view datagram);

} // namespace monitord

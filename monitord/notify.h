// systemd's notification protocol, spoken directly: one datagram to the
// socket named by $NOTIFY_SOCKET. Linking libsystemd for it would load
// several compression and crypto libraries into a daemon that uses none.
#pragma once

#include <cstdint>
#include <string>

namespace monitord {

// Sends "READY=1", "STATUS=...", "WATCHDOG=1" and the like. False when not
// started by systemd (no $NOTIFY_SOCKET) or the datagram cannot go.
bool Notify(const std::string& state);

// The watchdog interval systemd expects pings within, in microseconds; 0 when
// the watchdog is off or meant for another process ($WATCHDOG_PID).
uint64_t WatchdogMicroseconds();

} // namespace monitord

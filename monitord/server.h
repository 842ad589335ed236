// GET /metrics over HTTP from what the monitor last saw: a scrape never calls
// the device. Every other path is 404, every method but GET and HEAD 405 (one
// HTTP does not define, 501). A scraper that leaves early raises SIGPIPE,
// which the program ignores.
//
// Connections are bounded: at most maxConnections at once, each with a
// deadline for its whole request. At the limit a newcomer takes the place of
// the connection that has waited longest for its request, if that one has
// waited past a short grace or the newcomer's request is already complete;
// otherwise the newcomer is closed, at once, or 50 ms later if its request
// has not come in whole by then. A slow client thus never holds a place a
// scraper needs. Accept failures (no descriptors) pause the listener.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "monitord/log.h"

namespace monitord {

struct ServerOptions {
    size_t maxConnections = 64;
    // From the connection's start, or its last answer, to a complete request.
    std::chrono::milliseconds requestDeadline { 5000 };
    Logger log;
    // Monotonic milliseconds for the limits above; tests pass a virtual clock.
    std::function<int64_t()> now;
};

class MetricsServer {
public:
    explicit MetricsServer(std::function<std::string()> render, ServerOptions options = {});
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds and starts serving on a thread of its own; port 0 takes a free
    // one. False, with the reason, when the address cannot be had.
    bool Listen(const std::string& address, uint16_t port, std::string& whyNot);
    uint16_t Port() const { return m_port; }
    // The limit in force: maxConnections, or less when the descriptor limit is low.
    size_t MaxConnections() const;
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::thread m_thread;
    uint16_t m_port = 0;
};

} // namespace monitord

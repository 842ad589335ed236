// GET /metrics over HTTP from what the monitor last saw: a scrape never calls
// the device. Every other path is 404, every method but GET and HEAD 405 (one
// HTTP does not define, 501). A scraper that leaves early raises SIGPIPE,
// which the program ignores.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace monitord {

class MetricsServer {
public:
    explicit MetricsServer(std::function<std::string()> render);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds and starts serving on a thread of its own; port 0 takes a free
    // one. False, with the reason, when the address cannot be had.
    bool Listen(const std::string& address, uint16_t port, std::string& whyNot);
    uint16_t Port() const { return m_port; }
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::thread m_thread;
    uint16_t m_port = 0;
};

} // namespace monitord

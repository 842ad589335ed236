#include "server.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <httplib.h>
#include <sys/socket.h>

namespace monitord {

namespace {

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

void NotAllowed(const httplib::Request&, httplib::Response& response)
{
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    response.set_content("only GET and HEAD\n", "text/plain");
}

} // namespace

struct MetricsServer::Impl {
    httplib::Server server;
    std::atomic<bool> ended { false };
};

MetricsServer::MetricsServer(std::function<std::string()> render)
    : m_impl(std::make_unique<Impl>())
{
    auto& server = m_impl->server;
    server.Get("/metrics", [render = std::move(render)](const httplib::Request&, httplib::Response& response) {
        response.set_content(render(), kContentType);
    });
    server.Get(".*", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("not found; metrics are at /metrics\n", "text/plain");
    });
    server.Post(".*", NotAllowed);
    server.Put(".*", NotAllowed);
    server.Patch(".*", NotAllowed);
    server.Delete(".*", NotAllowed);
    server.Options(".*", NotAllowed);
    // Scrapes are short and never wait on the device: a few threads serve many scrapers.
    server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    // A scrape is a few header lines: anything larger or slower is not one.
    server.set_payload_max_length(1024);
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(100);
    // Headers and body go out in separate writes: without this, Nagle and the
    // scraper's delayed acknowledgement hold each kept-alive answer for 40 ms.
    server.set_tcp_nodelay(true);
    // Plain SO_REUSEADDR: a second daemon on the same port must fail, not share it.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

MetricsServer::~MetricsServer()
{
    Stop();
}

bool MetricsServer::Listen(const std::string& address, uint16_t port, std::string& whyNot)
{
    auto& server = m_impl->server;
    errno = 0;
    int bound = -1;
    if (port == 0)
        bound = server.bind_to_any_port(address);
    else if (server.bind_to_port(address, port))
        bound = port;
    if (bound <= 0) {
        whyNot = "cannot listen on " + address + ":" + std::to_string(port) + ": "
            + (errno != 0 ? std::string(std::strerror(errno)) : std::string("address not usable"));
        return false;
    }
    m_port = static_cast<uint16_t>(bound);
    m_thread = std::thread([impl = m_impl.get()] {
        impl->server.listen_after_bind();
        impl->ended.store(true);
    });
    return true;
}

void MetricsServer::Stop()
{
    if (m_thread.joinable()) {
        // A stop before the thread is listening would be lost: wait for it to start.
        for (int i = 0; i < 1000 && !m_impl->server.is_running() && !m_impl->ended.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_impl->server.stop();
        m_thread.join();
    }
}

} // namespace monitord

#include "server.h"

#include <cerrno>
#include <cstring>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace monitord {

namespace {

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";
// A scrape is a few header lines and no body: anything larger or slower is not one.
constexpr size_t kMaxHeaderBytes = 8192;
constexpr size_t kMaxBodyBytes = 1024;
constexpr int kTimeoutSeconds = 5;

void Reply(evhttp_request* request, int status, const char* reason, const std::string& body, const char* type)
{
    evkeyvalq* headers = evhttp_request_get_output_headers(request);
    evhttp_add_header(headers, "Content-Type", type);
    if (status == 405)
        evhttp_add_header(headers, "Allow", "GET, HEAD");
    evbuffer* out = evbuffer_new();
    if (out == nullptr) {
        evhttp_send_error(request, 500, nullptr);
        return;
    }
    evbuffer_add(out, body.data(), body.size());
    evhttp_send_reply(request, status, reason, out);
    evbuffer_free(out);
}

// Opens a listening socket itself: plain SO_REUSEADDR, so a second daemon on
// the same port fails instead of sharing it, and the reason is ours to give.
int OpenListener(const std::string& address, uint16_t port, std::string& whyNot)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int status = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); status != 0) {
        whyNot = ::gai_strerror(status);
        return -1;
    }
    int error = EADDRNOTAVAIL;
    int fd = -1;
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Accepted connections inherit it: an answer's header and body never wait on Nagle.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
            error = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        whyNot = std::strerror(error);
    return fd;
}

uint16_t BoundPort(int fd)
{
    sockaddr_storage bound {};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    if (bound.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port);
    return 0;
}

} // namespace

struct MetricsServer::Impl {
    std::function<std::string()> render;
    event_base* base = nullptr;
    evhttp* http = nullptr;
    event* wake = nullptr;
    int stopFd = -1;

    ~Impl()
    {
        if (http != nullptr)
            evhttp_free(http);
        if (wake != nullptr)
            event_free(wake);
        if (base != nullptr)
            event_base_free(base);
        if (stopFd >= 0)
            ::close(stopFd);
    }

    static void Handle(evhttp_request* request, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        const evhttp_cmd_type method = evhttp_request_get_command(request);
        if (method != EVHTTP_REQ_GET && method != EVHTTP_REQ_HEAD) {
            Reply(request, 405, "Method Not Allowed", "only GET and HEAD\n", "text/plain");
            return;
        }
        const evhttp_uri* uri = evhttp_request_get_evhttp_uri(request);
        const char* path = uri != nullptr ? evhttp_uri_get_path(uri) : nullptr;
        if (path == nullptr || std::strcmp(path, "/metrics") != 0) {
            Reply(request, 404, "Not Found", "not found; metrics are at /metrics\n", "text/plain");
            return;
        }
        // HEAD: the same headers, and the library leaves the body out.
        Reply(request, 200, "OK", impl->render(), kContentType);
    }

    static void Woken(evutil_socket_t, short, void* self) { event_base_loopbreak(static_cast<Impl*>(self)->base); }
};

MetricsServer::MetricsServer(std::function<std::string()> render)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->render = std::move(render);
}

MetricsServer::~MetricsServer()
{
    Stop();
}

bool MetricsServer::Listen(const std::string& address, uint16_t port, std::string& whyNot)
{
    const auto refuse = [&](const std::string& reason) {
        whyNot = "cannot listen on " + address + ":" + std::to_string(port) + ": " + reason;
        return false;
    };
    Impl& impl = *m_impl;
    impl.base = event_base_new();
    impl.stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl.base != nullptr && impl.stopFd >= 0) {
        impl.http = evhttp_new(impl.base);
        impl.wake = event_new(impl.base, impl.stopFd, EV_READ, &Impl::Woken, &impl);
    }
    if (impl.http == nullptr || impl.wake == nullptr || event_add(impl.wake, nullptr) != 0)
        return refuse("out of resources");
    // Every method reaches the handler, which answers 405 itself (the
    // library's own refusal would be 501).
    evhttp_set_allowed_methods(impl.http,
        EVHTTP_REQ_GET | EVHTTP_REQ_HEAD | EVHTTP_REQ_POST | EVHTTP_REQ_PUT | EVHTTP_REQ_DELETE | EVHTTP_REQ_OPTIONS
            | EVHTTP_REQ_TRACE | EVHTTP_REQ_CONNECT | EVHTTP_REQ_PATCH);
    evhttp_set_max_headers_size(impl.http, kMaxHeaderBytes);
    evhttp_set_max_body_size(impl.http, kMaxBodyBytes);
    evhttp_set_timeout(impl.http, kTimeoutSeconds);
    evhttp_set_gencb(impl.http, &Impl::Handle, &impl);
    std::string reason;
    const int fd = OpenListener(address, port, reason);
    if (fd < 0)
        return refuse(reason);
    // From here the listener is the library's, closed with it.
    if (evhttp_accept_socket(impl.http, fd) != 0) {
        ::close(fd);
        return refuse("cannot accept connections");
    }
    m_port = BoundPort(fd);
    // Scrapes are answered from a snapshot and never wait on the device: one
    // thread serves many scrapers.
    m_thread = std::thread([base = impl.base] { event_base_dispatch(base); });
    return true;
}

void MetricsServer::Stop()
{
    if (!m_thread.joinable())
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_impl->stopFd, &one, sizeof one);
    m_thread.join();
}

} // namespace monitord

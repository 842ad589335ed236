#include "monitord/server.h"
#include "monitord/steadyclock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <event2/listener.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace monitord {

namespace {

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";
// A scrape is a few header lines and no body: anything larger or slower is not one.
constexpr size_t kMaxHeaderBytes = 8192;
constexpr size_t kMaxBodyBytes = 1024;
constexpr int kTimeoutSeconds = 5;
// A connection at the limit is given up for a newcomer only after this long
// without a request: a scraper sends its request at once.
constexpr int64_t kGraceMs = 250;
// How often deadlines are looked at, while there are connections at all.
constexpr int64_t kSweepMs = 100;
// A newcomer at the limit whose request has not come in whole yet is looked
// at once more this much later (real time: the network's, not a policy's).
constexpr int64_t kLookAgainMs = 50;
// Newcomers waiting for that second look, at most.
constexpr size_t kMaxHeld = 128;
// Connections taken in one go before the newcomers are sorted out.
constexpr size_t kAcceptBatch = 64;
// Descriptors kept for the rest of the daemon (journal, hooks, textfile, the
// device library), and for connections on their way out.
constexpr long kReservedDescriptors = 64;
constexpr int64_t kAcceptPauseMs = 1000;
constexpr int64_t kAcceptLogEveryMs = 60000;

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
    // The library sends whatever body it is given, HEAD or not, and gives a
    // HEAD answer no length: the length is the GET's, and the body stays here.
    if (evhttp_request_get_command(request) == EVHTTP_REQ_HEAD)
        evhttp_add_header(headers, "Content-Length", std::to_string(body.size()).c_str());
    else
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

// Two Content-Length values that differ leave the request's end unknown
// (RFC 9112, 6.3); the library reads by the first.
bool ConflictingLengths(evhttp_request* request)
{
    const char* first = nullptr;
    const evkeyvalq* headers = evhttp_request_get_input_headers(request);
    for (const evkeyval* h = headers->tqh_first; h != nullptr; h = h->next.tqe_next) {
        if (evutil_ascii_strcasecmp(h->key, "Content-Length") != 0)
            continue;
        if (first == nullptr)
            first = h->value;
        else if (std::strcmp(first, h->value) != 0)
            return true;
    }
    return false;
}

// libevent's own messages: accept failures are the server's to report (once
// an episode); the rest at most a few a minute.
void LibraryLog(int severity, const char* message)
{
    if (severity < EVENT_LOG_WARN || std::strstr(message, "accept") != nullptr)
        return;
    static std::mutex mutex;
    static int64_t windowStart = 0;
    static int lines = 0;
    std::lock_guard lock(mutex);
    const int64_t now = SteadyNowMs();
    if (lines == 0 || now - windowStart >= 60000) {
        windowStart = now;
        lines = 0;
    }
    if (++lines <= 5)
        LogToStandardError(severity >= EVENT_LOG_ERR ? kError : kWarning, std::string("HTTP server: ") + message);
}

bool Alive(bufferevent* bev)
{
    bufferevent_data_cb read = nullptr;
    bufferevent_data_cb write = nullptr;
    bufferevent_event_cb event = nullptr;
    void* arg = nullptr;
    bufferevent_getcb(bev, &read, &write, &event, &arg);
    // The library clears the callbacks when it frees the connection.
    return event != nullptr;
}

bool RequestComplete(bufferevent* bev)
{
    evbuffer* input = bufferevent_get_input(bev);
    if (evbuffer_search(input, "\r\n\r\n", 4, nullptr).pos >= 0)
        return true;
    const int fd = bufferevent_getfd(bev);
    if (fd < 0)
        return false;
    static thread_local char peeked[kMaxHeaderBytes];
    const ssize_t n = ::recv(fd, peeked, sizeof peeked, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 && std::string_view(peeked, static_cast<size_t>(n)).find("\r\n\r\n") != std::string_view::npos;
}

} // namespace

struct MetricsServer::Impl {
    struct Connection {
        bufferevent* bev = nullptr;
        int64_t since = 0; // its start or its last answer
        bool admitted = false;
        bool closing = false;
        int64_t lookAgain = -1; // steady ms, for a newcomer at the limit
    };

    std::function<std::string()> render;
    ServerOptions options;
    size_t cap = 0;
    event_base* base = nullptr;
    evhttp* http = nullptr;
    evconnlistener* listener = nullptr;
    event* wake = nullptr;
    event* sweep = nullptr;
    event* resume = nullptr;
    int stopFd = -1;
    // Kept open to be closed when accept runs out of descriptors: room to
    // take the waiting client and close it, rather than leave it hanging.
    int spareFd = -1;
    // Ours to count until the library lets go; each holds a reference.
    std::list<Connection> connections;
    size_t unsorted = 0;
    bool batchPaused = false;
    bool acceptPaused = false;
    bool acceptFailing = false;
    int64_t lastAcceptLog = -1;

    static std::mutex& RegistryMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    // The listener's error callback is handed the evhttp, not us.
    static std::map<const evhttp*, Impl*>& Registry()
    {
        static std::map<const evhttp*, Impl*> registry;
        return registry;
    }

    ~Impl()
    {
        if (http != nullptr) {
            std::lock_guard lock(RegistryMutex());
            Registry().erase(http);
        }
        if (http != nullptr)
            evhttp_free(http);
        for (const Connection& c : connections)
            bufferevent_decref(c.bev);
        for (event* e : { wake, sweep, resume })
            if (e != nullptr)
                event_free(e);
        if (base != nullptr)
            event_base_free(base);
        for (const int fd : { stopFd, spareFd })
            if (fd >= 0)
                ::close(fd);
    }

    int64_t Now() const { return options.now ? options.now() : SteadyNowMs(); }

    void Log(Priority priority, const std::string& text) const
    {
        if (options.log)
            options.log(priority, text);
        else
            LogToStandardError(priority, text);
    }

    void Close(Connection& c)
    {
        // The library sees the end of the stream and frees the connection itself.
        if (const int fd = bufferevent_getfd(c.bev); fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        c.closing = true;
    }

    Connection* LongestWaiting()
    {
        Connection* found = nullptr;
        for (Connection& c : connections)
            if (c.admitted && !c.closing && (found == nullptr || c.since < found->since))
                found = &c;
        return found;
    }

    void Listening()
    {
        if (!batchPaused && !acceptPaused)
            evconnlistener_enable(listener);
    }

    void Sweep()
    {
        const int64_t now = Now();
        const int64_t deadline = options.requestDeadline.count();
        size_t live = 0;
        size_t held = 0;
        for (auto it = connections.begin(); it != connections.end();) {
            if (!Alive(it->bev)) {
                bufferevent_decref(it->bev);
                it = connections.erase(it);
                continue;
            }
            if (it->admitted && !it->closing && now - it->since >= deadline)
                Close(*it);
            if (it->admitted && !it->closing)
                ++live;
            ++it;
        }
        for (Connection& c : connections) {
            if (c.admitted || c.closing)
                continue;
            if (live < cap) {
                c.admitted = true;
                ++live;
                continue;
            }
            Connection* waiting = LongestWaiting();
            const bool complete = RequestComplete(c.bev);
            if (waiting != nullptr && (complete || now - waiting->since >= kGraceMs)) {
                Close(*waiting);
                c.admitted = true;
            } else if (c.lookAgain < 0 && held < kMaxHeld) {
                c.lookAgain = SteadyNowMs() + kLookAgainMs;
                ++held;
            } else if (c.lookAgain >= 0 && SteadyNowMs() < c.lookAgain) {
                ++held;
            } else {
                Close(c);
            }
        }
        unsorted = 0;
        if (batchPaused) {
            batchPaused = false;
            Listening();
        }
        if (connections.empty()) {
            evtimer_del(sweep);
        } else {
            const timeval every { 0, static_cast<suseconds_t>((held > 0 ? kLookAgainMs : kSweepMs) * 1000) };
            evtimer_add(sweep, &every);
        }
    }

    void Answered(evhttp_request* request)
    {
        evhttp_connection* connection = evhttp_request_get_connection(request);
        bufferevent* bev = connection != nullptr ? evhttp_connection_get_bufferevent(connection) : nullptr;
        for (Connection& c : connections)
            if (c.bev == bev)
                c.since = Now();
    }

    static bufferevent* Accepted(event_base* base, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        // The descriptor closes with the last reference, ours included, so its
        // number is not reused while this list still looks at it.
        bufferevent* bev = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
        if (bev == nullptr)
            return nullptr;
        bufferevent_incref(bev);
        impl->connections.push_back({ bev, impl->Now() });
        impl->acceptFailing = false;
        // Sorted out once this round of accepts is over; a long round waits for it.
        if (++impl->unsorted >= kAcceptBatch && !impl->batchPaused) {
            impl->batchPaused = true;
            evconnlistener_disable(impl->listener);
        }
        event_active(impl->sweep, EV_TIMEOUT, 1);
        return bev;
    }

    static void AcceptFailed(evconnlistener*, void* http)
    {
        const int error = errno;
        Impl* impl = nullptr;
        {
            std::lock_guard lock(RegistryMutex());
            const auto found = Registry().find(static_cast<const evhttp*>(http));
            if (found != Registry().end())
                impl = found->second;
        }
        if (impl != nullptr)
            impl->OnAcceptError(error);
    }

    void OnAcceptError(int error)
    {
        if ((error == EMFILE || error == ENFILE) && spareFd >= 0) {
            ::close(spareFd);
            if (const int fd = ::accept4(evconnlistener_get_fd(listener), nullptr, nullptr, SOCK_CLOEXEC); fd >= 0)
                ::close(fd);
            spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        // A pause, not a loop: the error stays until descriptors come free.
        acceptPaused = true;
        evconnlistener_disable(listener);
        const timeval pause { kAcceptPauseMs / 1000, 0 };
        evtimer_add(resume, &pause);
        const int64_t now = Now();
        if (!acceptFailing && (lastAcceptLog < 0 || now - lastAcceptLog >= kAcceptLogEveryMs)) {
            Log(kWarning,
                std::string("cannot accept connections: ") + std::strerror(error)
                    + "; the listener pauses for 1 s at a time until it can");
            lastAcceptLog = now;
        }
        acceptFailing = true;
    }

    static void Resumed(evutil_socket_t, short, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        impl->acceptPaused = false;
        impl->Listening();
    }

    static void Swept(evutil_socket_t, short, void* self) { static_cast<Impl*>(self)->Sweep(); }

    static void Handle(evhttp_request* request, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        impl->Answered(request);
        if (ConflictingLengths(request)) {
            evhttp_add_header(evhttp_request_get_output_headers(request), "Connection", "close");
            Reply(request, 400, "Bad Request", "conflicting Content-Length values\n", "text/plain");
            return;
        }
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
        Reply(request, 200, "OK", impl->render(), kContentType);
    }

    static void Woken(evutil_socket_t, short, void* self) { event_base_loopbreak(static_cast<Impl*>(self)->base); }
};

MetricsServer::MetricsServer(std::function<std::string()> render, ServerOptions options)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->render = std::move(render);
    m_impl->options = std::move(options);
    static std::once_flag once;
    std::call_once(once, [] { event_set_log_callback(LibraryLog); });
}

MetricsServer::~MetricsServer()
{
    Stop();
}

size_t MetricsServer::MaxConnections() const
{
    return m_impl->cap;
}

bool MetricsServer::Listen(const std::string& address, uint16_t port, std::string& whyNot)
{
    const auto refuse = [&](const std::string& reason) {
        whyNot = "cannot listen on " + address + ":" + std::to_string(port) + ": " + reason;
        return false;
    };
    Impl& impl = *m_impl;
    impl.cap = std::max<size_t>(1, impl.options.maxConnections);
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const long room
            = static_cast<long>(limit.rlim_cur) - kReservedDescriptors - static_cast<long>(kAcceptBatch + kMaxHeld);
        const size_t fits = static_cast<size_t>(std::max(1L, room));
        if (fits < impl.cap) {
            impl.cap = fits;
            impl.Log(kNotice,
                "at most " + std::to_string(fits) + " connections at once: the descriptor limit is "
                    + std::to_string(limit.rlim_cur));
        }
    }
    impl.base = event_base_new();
    impl.stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    impl.spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (impl.base != nullptr && impl.stopFd >= 0) {
        impl.http = evhttp_new(impl.base);
        impl.wake = event_new(impl.base, impl.stopFd, EV_READ, &Impl::Woken, &impl);
        impl.sweep = evtimer_new(impl.base, &Impl::Swept, &impl);
        impl.resume = evtimer_new(impl.base, &Impl::Resumed, &impl);
    }
    if (impl.http == nullptr || impl.wake == nullptr || impl.sweep == nullptr || impl.resume == nullptr
        || event_add(impl.wake, nullptr) != 0)
        return refuse("out of resources");
    {
        std::lock_guard lock(Impl::RegistryMutex());
        Impl::Registry()[impl.http] = &impl;
    }
    // Every method reaches the handler, which answers 405 itself (the
    // library's own refusal would be 501).
    evhttp_set_allowed_methods(impl.http,
        EVHTTP_REQ_GET | EVHTTP_REQ_HEAD | EVHTTP_REQ_POST | EVHTTP_REQ_PUT | EVHTTP_REQ_DELETE | EVHTTP_REQ_OPTIONS
            | EVHTTP_REQ_TRACE | EVHTTP_REQ_CONNECT | EVHTTP_REQ_PATCH);
    evhttp_set_max_headers_size(impl.http, kMaxHeaderBytes);
    evhttp_set_max_body_size(impl.http, kMaxBodyBytes);
    evhttp_set_timeout(impl.http, kTimeoutSeconds);
    evhttp_set_gencb(impl.http, &Impl::Handle, &impl);
    evhttp_set_bevcb(impl.http, &Impl::Accepted, &impl);
    std::string reason;
    const int fd = OpenListener(address, port, reason);
    if (fd < 0)
        return refuse(reason);
    // From here the listener is the library's, closed with it.
    evhttp_bound_socket* bound = evhttp_accept_socket_with_handle(impl.http, fd);
    if (bound == nullptr) {
        ::close(fd);
        return refuse("cannot accept connections");
    }
    impl.listener = evhttp_bound_socket_get_listener(bound);
    evconnlistener_set_error_cb(impl.listener, &Impl::AcceptFailed);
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

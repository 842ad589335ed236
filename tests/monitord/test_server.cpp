// The HTTP side under pressure and at its edges, over raw sockets on
// 127.0.0.1: HEAD, conflicting lengths, the connection limit, the deadline
// for a whole request and a descriptor table that runs out.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "monitord/server.h"
#include "tests/monitord/monitordtest.h"
#include "tests/support/tempdir.h"

namespace {

using namespace monitord;
using namespace monitordtest;
using namespace std::chrono_literals;

const std::string kBody = "ostrel_device_up 1\n";

// Returns a blocking socket that the caller must close, or -1. The kernel completes the connection
// from the listen queue, so success does not mean that the server has accepted it yet.
int Connect(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test program.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Everything the server sends until it closes, or until the limit.
std::string ReadToEnd(int fd, std::chrono::milliseconds limit = 5s)
{
    std::string got;
    // The end is fixed once and the time left is worked out anew each round, so a server that
    // keeps sending small pieces cannot stretch the limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready { fd, POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return got;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close and a negative value an error such as a reset. Either way the
        // caller gets what had arrived, just as on a time-out.
        if (n <= 0)
            return got;
        got.append(buffer, static_cast<size_t>(n));
    }
}

std::string Exchange(uint16_t port, const std::string& request)
{
    const int fd = Connect(port);
    if (fd < 0)
        return "no connection";
    // The result is ignored on purpose: the server may refuse and close before it has read
    // everything, and the answer is what the tests judge. Requests should ask for "Connection:
    // close", or ReadToEnd may sit out its full five seconds.
    SendAll(fd, request);
    std::string answer = ReadToEnd(fd);
    ::close(fd);
    return answer;
}

// True once the server has closed fd (end of stream or reset).
bool ClosedByServer(int fd, std::chrono::milliseconds limit)
{
    return WaitUntil(
        [&] {
            char byte;
            // Peeking leaves the data in place for a later read. It also means that a connection
            // with unread bytes counts as open, even if the server has closed its end behind them.
            const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        limit);
}

class ServerLimitsTest : public testing::Test {
protected:
    void Start(ServerOptions options = {})
    {
        // The log and clock of the fixture replace whatever the caller put in the options; limits
        // and deadlines pass through unchanged.
        options.log = log.Sink();
        options.now = clock.Source();
        server = std::make_unique<MetricsServer>([] { return kBody; }, options);
        std::string whyNot;
        // Port 0 lets the kernel pick a free port, which the tests then read from Port().
        ASSERT_TRUE(server->Listen("127.0.0.1", 0, whyNot)) << whyNot;
    }
    void TearDown() override
    {
        for (const int fd : open)
            ::close(fd);
        // A test that fails before Start leaves no server to stop.
        if (server)
            server->Stop();
    }
    // The descriptor belongs to the fixture, which closes it in TearDown. A test must not close it
    // too, as the number could by then belong to something else.
    int Hold()
    {
        const int fd = Connect(server->Port());
        open.push_back(fd);
        return fd;
    }
    bool Scrapes()
    {
        const std::string answer
            = Exchange(server->Port(), "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find(kBody) != std::string::npos;
    }

    // Time for the server's deadlines moves only when a test changes it. The clock and log are
    // declared before the server, so they are destroyed after it.
    VirtualClock clock;
    LogRecorder log;
    std::unique_ptr<MetricsServer> server;
    std::vector<int> open;
};

TEST_F(ServerLimitsTest, HeadAnswersTheHeadersOfGetWithItsLengthAndNoBody)
{
    Start();
    const std::string answer
        = Exchange(server->Port(), "HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    // The length is that of the body GET would send, 19 bytes here, although none of them follow.
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "");
    // Kept alive, the next answer starts where HEAD's headers ended.
    const int fd = Hold();
    // Both requests go out in one write, and only the second asks for a close, so the first answer
    // must leave the connection usable.
    SendAll(
        fd, "HEAD /nowhere HTTP/1.1\r\nHost: x\r\n\r\nGET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string both = ReadToEnd(fd);
    ASSERT_EQ(both.rfind("HTTP/1.1 404", 0), 0u) << both;
    // Had the 404 carried a body, its bytes would stand here in place of the next status line.
    const size_t second = both.find("\r\n\r\n") + 4;
    EXPECT_EQ(both.compare(second, 12, "HTTP/1.1 200"), 0) << both;
    EXPECT_EQ(both.substr(both.size() - kBody.size()), kBody);
}

TEST_F(ServerLimitsTest, ConflictingContentLengthsAreRefusedAndTheConnectionClosed)
{
    Start();
    struct Case {
        const char* lengths;
        const char* body;
        const char* status;
    };
    // Differing lengths are refused in either order and whatever the case of the header name; a
    // repeated equal length is accepted.
    for (const Case& c : { Case { "Content-Length: 0\r\nContent-Length: 3\r\n", "", "HTTP/1.1 400" },
             Case { "Content-Length: 3\r\ncontent-length: 0\r\n", "abc", "HTTP/1.1 400" },
             Case { "Content-Length: 3\r\nContent-Length: 3\r\n", "abc", "HTTP/1.1 200" } }) {
        const std::string answer = Exchange(server->Port(),
            std::string("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n") + c.lengths + "\r\n" + c.body);
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.lengths << answer;
    }
}

TEST_F(ServerLimitsTest, BeyondTheLimitNewcomersAreClosedAtOnceAndAScrapeStillGetsIn)
{
    ServerOptions options;
    options.maxConnections = 3;
    // Long enough that the later jump of the clock to 1000 ms closes nobody for a late request.
    options.requestDeadline = 60s;
    Start(options);
    std::vector<int> held;
    for (int i = 0; i < 8; ++i)
        held.push_back(Hold());
    // Whichever go, five of the eight, and soon; three stay.
    size_t closed = 0;
    ASSERT_TRUE(WaitUntil([&] {
        // The count starts over on each poll, because a closed socket goes on reporting closed and
        // would be counted again.
        closed = 0;
        for (const int fd : held)
            closed += ClosedByServer(fd, 0ms) ? 1 : 0;
        return closed >= 5;
    }));
    EXPECT_EQ(closed, 5u);
    // Past the grace, a newcomer takes the place of the one that waited longest.
    clock.ms.store(1000);
    EXPECT_TRUE(Scrapes());
    // Five were closed at the limit and one more made room for the scrape, whose own connection is
    // not among the eight held.
    EXPECT_EQ(std::count_if(held.begin(), held.end(), [](int fd) { return ClosedByServer(fd, 0ms); }), 6);
}

TEST_F(ServerLimitsTest, ARequestTrickledByteByByteMeetsItsDeadline)
{
    ServerOptions options;
    options.requestDeadline = 3000ms;
    Start(options);
    const int fd = Hold();
    // The header line never ends, and at one byte a round its 4000 characters far outlast the 30
    // rounds needed to reach 3000 ms.
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(4000, 'x');
    // Each byte well within the library's idle time-out, 100 ms apart on the
    // deadline's clock; the request never ends.
    size_t sent = 0;
    const bool closed = WaitUntil(
        [&] {
            // A failed send also shows that the server has closed the connection.
            if (sent < request.size() && !SendAll(fd, request.substr(sent++, 1)))
                return true;
            clock.ms.fetch_add(100);
            return ClosedByServer(fd, 20ms);
        },
        20s);
    EXPECT_TRUE(closed);
    // Closed at its deadline, not before: 30 bytes at 100 ms each.
    EXPECT_GE(sent, 29u);
    // The slack above 30 allows for rounds that pass before the server notices that its deadline
    // is over.
    EXPECT_LE(sent, 40u);
    EXPECT_TRUE(Scrapes());
}

// Descriptors that run out while clients queue: one warning, no loop of
// library warnings, and serving again once there is room.
TEST_F(ServerLimitsTest, AnAcceptThatRunsOutOfDescriptorsPausesAndSaysSoOnce)
{
    TempDir dir;
    const std::string errPath = dir / "stderr";
    const int saved = ::dup(STDERR_FILENO);
    // Catches whatever the process writes to descriptor 2, including messages that bypass the
    // server's log sink.
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(err, 0);
    ::dup2(err, STDERR_FILENO);
    ::close(err);
    // The server starts before the limit is lowered, so it already holds the descriptors it needs
    // to listen.
    Start();

    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // dup returns the lowest free number, which shows where the table's free room begins. If it is
    // 12, the limit becomes 20 and new descriptors can use 12 to 19 at most.
    int highest = ::dup(0);
    ::close(highest);
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(highest + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The clients take every descriptor left, so the server's accept has none.
    std::vector<int> clients;
    // Forty is just an upper bound; the loop normally ends when socket() fails for want of a
    // descriptor. Server and clients share one process and so one limit.
    for (int i = 0; i < 40; ++i) {
        // Non-blocking, so that connect returns at once even though the server cannot accept; its
        // result is not needed.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(server->Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        clients.push_back(fd);
    }
    const bool warned = WaitUntil([&] { return log.Contains("cannot accept connections: Too many open files"); }, 5s);
    // Long enough for a loop of warnings to show, had there been one.
    const size_t seen = clients.size();
    // The condition is never true, so this simply waits out the 300 ms.
    WaitUntil([] { return false; }, 300ms);
    // Closing the clients and restoring the limit give the server room again, and the test needs
    // descriptors itself to read the captured file and to scrape.
    for (const int fd : clients)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    EXPECT_TRUE(warned) << seen << " clients";
    size_t warnings = 0;
    for (const auto& line : log.Lines())
        warnings += line.find("cannot accept") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
    std::ifstream in(errPath);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "") << written.substr(0, 300);
    // Accepting may resume only after a pause, so the scrape is retried for up to five seconds.
    EXPECT_TRUE(WaitUntil([&] { return Scrapes(); }, 5s));
}

} // namespace

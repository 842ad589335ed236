// systemd's notification protocol: the datagram reaches a socket named by a
// path or in the abstract namespace, and the watchdog is on only when
// systemd meant it for this process.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "monitord/notify.h"
#include "tests/support/tempdir.h"

namespace {

using namespace monitord;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value)
        : m_name(name)
    {
        // The value is copied into a string because the pointer from getenv may stop being valid
        // once setenv or unsetenv changes the variable.
        if (const char* old = std::getenv(name))
            m_old = old;
        // An empty optional removes the variable, while an empty string sets it to nothing. The
        // tests below need both, since "unset" and "set but empty" are separate cases.
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// A datagram socket bound where systemd's would be; name[0] '\0' for the abstract namespace.
class Listener {
public:
    explicit Listener(const std::string& name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The copy stops one byte short of the array, and the address was zeroed, so a path always
        // keeps a terminating zero.
        name.copy(address.sun_path, sizeof address.sun_path - 1);
        // The length covers just the name. In the abstract namespace every byte within the length
        // belongs to the name, so passing the size of the whole structure would bind a different
        // name, padded with zeros.
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
    }
    ~Listener() { ::close(m_fd); }
    bool Bound() const { return m_bound; }
    std::string Receive()
    {
        char buffer[512];
        // A local datagram is already queued when the sender's call returns, so there is no need
        // to wait. An empty datagram gives "", which differs from "(nothing)".
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return n < 0 ? std::string("(nothing)") : std::string(buffer, static_cast<size_t>(n));
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

TEST(NotifyTest, ReachesASocketByPathOrInTheAbstractNamespace)
{
    TempDir dir;
    const std::string path = dir.path() + "/notify";
    Listener byPath(path);
    ASSERT_TRUE(byPath.Bound());
    {
        ScopedEnv socket("NOTIFY_SOCKET", path);
        EXPECT_TRUE(Notify("READY=1\nSTATUS=12.6 V"));
        EXPECT_EQ(byPath.Receive(), "READY=1\nSTATUS=12.6 V");
    }
    // The process id keeps test runs side by side from binding the same abstract name, which no
    // temporary directory separates.
    const std::string abstractName = "ostrel-test-notify-" + std::to_string(::getpid());
    // The leading zero byte is built by count, because a string made from the literal "\0" would
    // be empty.
    Listener abstract(std::string(1, '\0') + abstractName);
    ASSERT_TRUE(abstract.Bound());
    {
        // In the environment "@" stands for the zero byte that the listener's own name starts
        // with.
        ScopedEnv socket("NOTIFY_SOCKET", "@" + abstractName);
        EXPECT_TRUE(Notify("WATCHDOG=1"));
        EXPECT_EQ(abstract.Receive(), "WATCHDOG=1");
    }
    // Not under systemd, or a name that is no socket address: nothing sent, no harm.
    for (const std::optional<std::string>& name : { std::optional<std::string>(), std::optional<std::string>(""),
             std::optional<std::string>("relative/notify"), std::optional<std::string>("/" + std::string(200, 'x')) }) {
        // In order: unset, empty, a name starting with neither "/" nor "@", and a path of 201
        // characters, more than sun_path can hold.
        ScopedEnv socket("NOTIFY_SOCKET", name);
        EXPECT_FALSE(Notify("READY=1")) << name.value_or("(unset)");
    }
}

TEST(NotifyTest, TheWatchdogIsOnOnlyWhenMeantForThisProcess)
{
    const std::string me = std::to_string(::getpid());
    // Any number other than our own will do; no process with this id has to exist.
    const std::string other = std::to_string(::getpid() + 1);
    struct Case {
        std::optional<std::string> usec;
        std::optional<std::string> pid;
        uint64_t expected;
    };
    // Without a process id the interval applies to whoever reads it; with one, it must match. The
    // malformed intervals all expect 0: empty, with a unit, negative, and too large for 64 bits.
    const Case cases[] = {
        { std::nullopt, std::nullopt, 0 },
        { "30000000", std::nullopt, 30000000 },
        { "30000000", me, 30000000 },
        { "30000000", other, 0 },
        { "30000000", "", 0 },
        { "", std::nullopt, 0 },
        { "30s", std::nullopt, 0 },
        { "-1", std::nullopt, 0 },
        { "99999999999999999999999", std::nullopt, 0 },
    };
    for (const Case& c : cases) {
        ScopedEnv usec("WATCHDOG_USEC", c.usec);
        ScopedEnv pid("WATCHDOG_PID", c.pid);
        EXPECT_EQ(WatchdogMicroseconds(), c.expected)
            << "WATCHDOG_USEC=" << c.usec.value_or("(unset)") << " WATCHDOG_PID=" << c.pid.value_or("(unset)");
    }
}

} // namespace

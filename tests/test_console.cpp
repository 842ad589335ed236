// The console beside the window: the terminal the program was started from.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/consoleredirect.h"
#include "ui/console.h"

namespace {

// Standard output on a pseudo-terminal for the test's duration.
class OnTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        const int terminal = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0);
        std::fflush(stdout);
        m_savedStdout = ::dup(STDOUT_FILENO);
        ::dup2(terminal, STDOUT_FILENO);
        ::close(terminal);
    }
    void TearDown() override
    {
        std::fflush(stdout);
        if (m_savedStdout >= 0) {
            ::dup2(m_savedStdout, STDOUT_FILENO);
            ::close(m_savedStdout);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    // What reached the terminal so far.
    std::string Received()
    {
        std::string text;
        char buffer[256];
        pollfd ready { m_master, POLLIN, 0 };
        while (::poll(&ready, 1, 200) > 0) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    int m_master = -1;
    int m_savedStdout = -1;
};

TEST_F(OnTerminal, ClearingEmptiesTheScreenButKeepsTheScrollback)
{
    ClearConsole();
    // Home and erase screen; "\x1b[3J" would also drop the scroll-back.
    EXPECT_EQ(Received(), "\x1b[H\x1b[2J");
}

} // namespace

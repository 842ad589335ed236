// The one write-all loop: a write cut short or interrupted by a signal goes on
// where it stopped.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/writeall.h"

namespace {

std::atomic<int> g_signals { 0 };

void Count(int)
{
    g_signals.fetch_add(1, std::memory_order_relaxed);
}

// A writer blocked on a full pipe, interrupted again and again by a signal
// whose handler does not restart the call: write() then returns short or
// fails with EINTR, and every byte must still arrive once, in order.
TEST(WriteAll, GoesOnAcrossSignalsAndShortWrites)
{
    struct sigaction action { };
    action.sa_handler = Count;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART
    struct sigaction previous { };
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    std::string text(1 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 23);

    bool written = false;
    int error = 0;
    std::atomic<bool> done { false };
    std::thread writer([&] {
        written = ostrel::WriteAll(fds[1], text);
        error = errno;
        done = true;
        ::close(fds[1]);
    });
    std::string received;
    char buffer[512];
    // Bounded: far more rounds than the text needs.
    for (int round = 0; round < 1000000; ++round) {
        if (!done)
            ::pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    writer.join();
    ::close(fds[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_TRUE(written) << std::strerror(error);
    EXPECT_GT(g_signals.load(), 0);
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text);
}

TEST(WriteAll, AClosedReaderIsAFailureWithItsReason)
{
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_FALSE(ostrel::WriteAll(fds[1], "lost"));
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
    EXPECT_TRUE(ostrel::WriteAll(fds[1], ""));
}

} // namespace

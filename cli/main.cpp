// ostrel-cli: standard output belongs to the program alone. The device
// library's own console output (anything it writes to file descriptor 1) is
// sent to standard error before any device call, so --json output stays JSON.
#include <cerrno>
#include <csignal>
#include <iostream>
#include <streambuf>

#include <fcntl.h>
#include <unistd.h>

#include "commands.h"

namespace {

// An output stream buffer over a file descriptor of our own.
class FdBuffer : public std::streambuf {
public:
    explicit FdBuffer(int fd)
        : m_fd(fd)
    {
        setp(m_buffer, m_buffer + sizeof m_buffer);
    }
    ~FdBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override
    {
        if (sync() != 0)
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        const char* data = pbase();
        size_t left = static_cast<size_t>(pptr() - pbase());
        bool ok = m_fd >= 0 || left == 0;
        while (ok && left > 0) {
            const ssize_t n = ::write(m_fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            data += n;
            left -= static_cast<size_t>(n);
        }
        setp(m_buffer, m_buffer + sizeof m_buffer);
        return ok ? 0 : -1;
    }

private:
    int m_fd;
    char m_buffer[4096];
};

} // namespace

int main(int argc, char** argv)
{
    // A closed reader makes a write fail instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    const int ours = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (ours >= 0)
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    FdBuffer buffer(ours);
    std::ostream out(&buffer);
    std::cout.rdbuf(&buffer);
    const int status = cli::Run(argc, argv, out, std::cerr);
    out.flush();
    std::cout.rdbuf(nullptr);
    return status;
}

// ostrel-cli: standard output belongs to the program alone. The device
// library's own console output (anything it writes to file descriptor 1) is
// sent to standard error before any device call, so --json output stays JSON.
// Every write to standard output is checked: a program that could not write
// all of its output says so and never exits 0.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "cli/commands.h"
#include "common/writeall.h"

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

    // Why the last write failed; 0 when none did.
    int Error() const { return m_error; }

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
        if (!ok)
            m_error = EBADF;
        if (ok && !ostrel::WriteAll(m_fd, std::string_view(data, left))) {
            m_error = errno;
            ok = false;
        }
        setp(m_buffer, m_buffer + sizeof m_buffer);
        return ok ? 0 : -1;
    }

private:
    int m_fd;
    int m_error = 0;
    char m_buffer[4096];
};

} // namespace

int main(int argc, char** argv)
{
    // A closed reader makes a write fail instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    // So does a file-size limit, instead of leaving half a document behind a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool stdoutOpen = ::fcntl(STDOUT_FILENO, F_GETFD) >= 0;
    // A closed standard stream gets /dev/null, so no file opened later takes
    // its number and receives the library's console lines.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", O_RDWR);
    }
    const int ours = stdoutOpen ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    cli::ProgramStdout() = ours;
    FdBuffer buffer(ours);
    std::ostream out(&buffer);
    std::cout.rdbuf(&buffer);
    int status = cli::Run(argc, argv, out, std::cerr);
    out.flush();
    std::cout.rdbuf(nullptr);
    if (!out) {
        const int error = buffer.Error();
        std::cerr << "ostrel-cli: standard output could not be written"
                  << (error == EBADF ? std::string(" (it is closed)")
                             : error ? " (" + std::string(std::strerror(error)) + ")"
                                     : std::string())
                  << "; the output is incomplete\n";
        std::cerr.flush();
        if (status == cli::kDone)
            status = cli::kDeviceFailed;
    }
    return status;
}

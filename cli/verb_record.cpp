// record: runs one of our programs with the recorder in front of the device
// library the loader would have found for it, and ends when the program ends.
// The recorder lives in a private folder beside ostrel-cli (the build tree,
// or the package's library folder); it is handed the real library by its full
// path, found where ostrel-cli itself has it loaded. The recording is made
// private and new under FILE's name, so that it can be followed as it grows.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/commands.h"
#include "common/terminaltext.h"
#include "device/ostrel.h"

#ifndef OSTREL_RECORDER_FROM_BINDIR
#define OSTREL_RECORDER_FROM_BINDIR "../lib/ostrel-utility/recorder"
#endif

namespace cli {

namespace {

constexpr uint64_t kDefaultLimit = 256ull << 20;
// The shell's status for a program found but not run.
constexpr int kCannotRecord = 126;

std::string Directory(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool IsRegularFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Beside this program in the build tree and in the package's private folder;
// else where the package puts it relative to the folder of programs.
std::string FindRecorder()
{
    const std::string self = RealPath("/proc/self/exe");
    if (self.empty())
        return {};
    const std::string here = Directory(self);
    for (const std::string& candidate :
        { here + "/recorder/libostrel.so", here + "/" OSTREL_RECORDER_FROM_BINDIR "/libostrel.so" }) {
        if (IsRegularFile(candidate))
            return RealPath(candidate);
    }
    return {};
}

// The library the loader found for this program; when that is a recorder
// already (ostrel-cli itself recorded), the library that one stands in front of.
std::string FindDeviceLibrary(const std::string& recorder)
{
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void*>(&Connect), &info) || !info.dli_fname)
        return {};
    std::string library = RealPath(info.dli_fname);
    if (library == recorder || Directory(library).ends_with("/recorder")) {
        const char* behind = std::getenv("OSTREL_RECORDER_LIBRARY");
        library = behind && *behind == '/' ? RealPath(behind) : std::string();
    }
    return library;
}

// Why FILE cannot be written or replaced; empty when it is new or the user's own regular file.
std::string OutputRefusal(const std::string& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link";
    if (S_ISFIFO(st.st_mode))
        return "is a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "is a device";
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    if (st.st_uid != ::geteuid())
        return "belongs to another user";
    return {};
}

// The file execvp would start for name, or empty.
std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        if (IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// The loader ignores LD_PRELOAD for a program that changes its user or group.
bool ChangesIdentity(const std::string& program)
{
    struct stat st { };
    return !program.empty() && ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode)
        && (st.st_mode & (S_ISUID | S_ISGID));
}

// The child's end: a signal that ended the program is passed on as the shell does.
int ExitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

pid_t g_child = 0;

void PassOn(int signal)
{
    if (g_child > 0)
        ::kill(g_child, signal);
}

class RecordCommand : public Command {
public:
    void Define(CLI::App& verb) override
    {
        verb.add_option(
                "--output,-o", m_output, "Write the recording to FILE, new or your own regular file (then replaced)")
            ->required()
            ->type_name("FILE");
        verb.add_option("--limit", m_limit, "Stop recording (never the program) at this many bytes")
            ->capture_default_str()
            ->type_name("BYTES");
        verb.add_option("program", m_program, "The program and its arguments, after --")->required();
    }

    int Run(Context& context) override
    {
        if (m_limit < 4096)
            return context.Fail(kUsage, "--limit: at least 4096 bytes");
        const std::string recorder = FindRecorder();
        if (recorder.empty())
            return context.Fail(
                kDeviceFailed, "the recorder (recorder/libostrel.so) is not installed beside ostrel-cli");
        const std::string library = FindDeviceLibrary(recorder);
        if (library.empty())
            return context.Fail(kDeviceFailed, "cannot tell which device library the loader uses");
        const std::string program = FindProgram(m_program.front());
        if (ChangesIdentity(program))
            return context.Fail(kCannotRecord,
                ostrel::EscapeForTerminal(program)
                    + " is setuid or setgid: the loader ignores the recorder for it, so it cannot be recorded; "
                      "nothing was run");
        if (const std::string why = OutputRefusal(m_output); !why.empty())
            return context.Fail(kUsage, "--output " + ostrel::EscapeForTerminal(m_output) + ": " + why);
        // Made new and private under its own name (not renamed into place at the
        // end), so that a long run can be followed as it is written and what was
        // recorded stays there should record itself be killed. Exclusive: whatever
        // appears at FILE once the user's own file is gone is never written to.
        if (::unlink(m_output.c_str()) != 0 && errno != ENOENT)
            return context.Fail(kUsage,
                "--output " + ostrel::EscapeForTerminal(m_output) + ": cannot replace it: " + std::strerror(errno));
        const int held = ::open(m_output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (held < 0)
            return context.Fail(kUsage,
                "--output " + ostrel::EscapeForTerminal(m_output) + ": cannot create it: " + std::strerror(errno));
        const int status = RunProgram(context, recorder, library, m_output);
        return Check(context, held, status);
    }

private:
    int RunProgram(Context& context, const std::string& recorder, const std::string& library, const std::string& output)
    {

        std::string preload = recorder;
        if (const char* before = std::getenv("LD_PRELOAD"); before && *before)
            preload = std::string(before) + ":" + recorder;
        std::vector<std::string> environment { "LD_PRELOAD=" + preload, "OSTREL_RECORDER_LIBRARY=" + library,
            "OSTREL_RECORDER_OUTPUT=" + output, "OSTREL_RECORDER_LIMIT=" + std::to_string(m_limit) };
        std::vector<char*> argv;
        for (std::string& word : m_program)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        context.Out().flush();

        // The program ends on the terminal's signals itself; record waits for it.
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGQUIT, SIG_IGN);
        g_child = ::fork();
        if (g_child < 0)
            return context.Fail(kDeviceFailed, std::string("cannot start the program: ") + std::strerror(errno));
        if (g_child == 0)
            StartProgram(environment, argv);
        std::signal(SIGTERM, PassOn);
        std::signal(SIGHUP, PassOn);
        int status = 0;
        while (::waitpid(g_child, &status, 0) < 0) {
            if (errno != EINTR)
                return context.Fail(kDeviceFailed, std::string("lost the program: ") + std::strerror(errno));
        }
        g_child = 0;
        return ExitStatus(status);
    }

    // FILE must still be the file made for the recording; an empty one goes again.
    int Check(Context& context, int held, int status)
    {
        struct stat made { };
        struct stat now { };
        const bool ours = ::fstat(held, &made) == 0 && ::lstat(m_output.c_str(), &now) == 0 && made.st_dev == now.st_dev
            && made.st_ino == now.st_ino;
        ::close(held);
        if (!ours)
            return context.Fail(status == 0 ? kDeviceFailed : status,
                "--output " + ostrel::EscapeForTerminal(m_output)
                    + " was replaced while the program ran: what it holds is not the recording");
        if (now.st_size == 0) {
            ::unlink(m_output.c_str());
            context.Err() << "ostrel-cli: nothing was recorded (the program never called the device library); "
                          << ostrel::EscapeForTerminal(m_output) << " not written\n";
        }
        return status;
    }

    // In the child: standard output back to what ostrel-cli was given, the
    // recorder's variables, and the program in place of this one.
    [[noreturn]] static void StartProgram(std::vector<std::string>& environment, std::vector<char*>& argv)
    {
        // The program starts with the signals as ostrel-cli was given them, not as it set them.
        for (const int signal : { SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ })
            std::signal(signal, SIG_DFL);
        if (ProgramStdout() >= 0)
            ::dup2(ProgramStdout(), STDOUT_FILENO);
        environment.push_back("OSTREL_RECORDER_PID=" + std::to_string(::getpid()));
        for (std::string& variable : environment)
            ::putenv(variable.data());
        ::execvp(argv[0], argv.data());
        const std::string line
            = "ostrel-cli: cannot start " + ostrel::EscapeForTerminal(argv[0]) + ": " + std::strerror(errno) + "\n";
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(127);
    }

    std::string m_output;
    uint64_t m_limit = kDefaultLimit;
    std::vector<std::string> m_program;
};

} // namespace

std::string RecordDetails()
{
    return "Runs PROGRAM (the window, ostrel-cli or another program of this package) with the recorder in front\n"
           "of the device library it would load, and writes every call, its arguments, results and returned\n"
           "values, and every callback, with times, to FILE as JSON Lines. The first line says what the\n"
           "recording holds: library and firmware versions, the BIOS version text, readings and times. Look at\n"
           "it before you send it on. The program runs as ever; a recording that cannot be written or reaches\n"
           "--limit stops, the program does not. FILE must be new or your own regular file (never a link, FIFO\n"
           "or device); it is removed and made anew, private (0600) and exclusively, so that you can follow it\n"
           "while it grows. Exit status: the program's own; 127 when it cannot be started; 126 when it is\n"
           "setuid or setgid (the loader ignores the recorder for it: nothing is run); 2 when FILE is refused;\n"
           "1 when the program ended well but FILE was replaced meanwhile.\n"
           "\n"
           "  ostrel-cli record --output run.jsonl -- Ostrel_Utility\n"
           "  OSTREL_SIM_SCENARIO=run.jsonl Ostrel_Utility     (replays it on the simulated device)";
}

std::unique_ptr<Command> MakeRecord()
{
    return std::make_unique<RecordCommand>();
}

} // namespace cli

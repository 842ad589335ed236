/*
 * Runs the executables of one folder as child processes for named events and follows them until
 * they end. Trigger only records an event in m_pending and wakes the thread; Service copies that
 * map, reaps and times out runs, rereads the folder when events came, and starts what is due.
 * Progress is kept in counters: Pending::seen grows with the events of a name, and m_served holds
 * how many of them a hook was given. m_serviceMutex guards runs, folder and limits; m_countsMutex
 * is taken inside it, so the reverse order could deadlock.
 */
#include "monitord/hooks.h"
#include "monitord/steadyclock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace monitord {

namespace fs = std::filesystem;

// One started hook. Until its pid is reaped the system cannot reuse the number, so kill(-pid)
// reaches the right group; Service erases the entry in the same step that reaps it.
struct HookRunner::Run {
    std::string path;
    std::string key; // path and event name
    std::string event;
    pid_t pid = -1;
    int output = -1; // read end of the hook's stdout and stderr
    int64_t started = 0;
    // -1 until TERM is sent, then the clock at that moment: it starts the killAfter wait and makes
    // Finish count a timeout.
    int64_t termSent = -1;
    bool killSent = false;
    std::string captured;
    size_t dropped = 0;
};

namespace {

std::string Name(const std::string& path)
{
    return fs::path(path).filename().string();
}

// %g drops trailing zeros: 30000 ms reads "30", 1500 ms reads "1.5".
std::string SecondsText(std::chrono::milliseconds ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

// A descriptor at or above 10, so that setting up 0 to 4 in the child moves nothing it still needs.
int Raise(int fd)
{
    const int raised = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return raised;
}

} // namespace

// Fills in an empty logger and clock, so the rest of the class calls both without a check. No
// thread starts here.
HookRunner::HookRunner(HookOptions options)
    : m_options(std::move(options))
    , m_directory(m_options.directory)
{
    if (!m_options.log)
        m_options.log = LogToStandardError;
    if (!m_options.now)
        m_options.now = SteadyNowMs;
}

// The thread is joined before m_serviceMutex is taken, because its Service call needs that mutex
// to finish. Leftover runs are then ended one by one: TERM to the group, up to 100 waits of 10 ms,
// then KILL.
HookRunner::~HookRunner()
{
    {
        std::lock_guard lock(m_pendingMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_serviceMutex);
    for (auto& run : m_runs) {
        ::kill(-run->pid, SIGTERM);
        ::close(run->output);
        // Reaped so no zombie outlives us; TERM ends a well-behaved hook at once.
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(run->pid, &status, WNOHANG) == 0; ++i)
            ::usleep(10000);
        // If the loop has reaped the child, this returns -1 rather than 0, and no KILL goes to a
        // number that is no longer ours.
        if (::waitpid(run->pid, &status, WNOHANG) == 0) {
            ::kill(-run->pid, SIGKILL);
            ::waitpid(run->pid, &status, 0);
        }
    }
}

// Keeps the newest event of a name and a count, so a burst takes one map entry. A later run sees
// the newest event, with the earlier ones as OSTREL_REPEATS.
void HookRunner::Trigger(HookEvent event)
{
    {
        std::lock_guard lock(m_pendingMutex);
        Pending& pending = m_pending[event.name];
        pending.latest = std::move(event);
        ++pending.seen;
        m_triggered = true;
    }
    m_wake.notify_one();
}

// Clearing m_reported lets refusals be logged anew. The all-ones total matches no real sum of
// events, so the next Service reads the folder even without one. m_lastSeen stays, so hooks first
// met there do not run for events already handled.
void HookRunner::SetDirectory(std::string directory)
{
    std::lock_guard lock(m_serviceMutex);
    m_directory = std::move(directory);
    m_reported.clear();
    m_seenTotal = ~uint64_t { 0 };
}

// CollectOutput looks up the output limit at each read, so a new one also reaches runs in
// progress.
void HookRunner::SetLimits(std::chrono::milliseconds timeout, size_t outputLimit)
{
    std::lock_guard lock(m_serviceMutex);
    m_options.timeout = timeout;
    m_options.outputLimit = outputLimit;
}

size_t HookRunner::Running() const
{
    std::lock_guard lock(m_serviceMutex);
    return m_runs.size();
}

// Returns a descriptor the caller closes, or -1. A failure is logged once per folder, until an
// open succeeds and erases the note.
int HookRunner::OpenFolder()
{
    std::string why;
    int fd = -1;
    if (m_options.requiredOwner) {
        fd = OpenOwned(m_directory, *m_options.requiredOwner, O_DIRECTORY, why);
    } else {
        fd = ::open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        why = std::strerror(errno);
    }
    const bool refused = fd < 0 && errno == EPERM;
    if (fd >= 0)
        m_reported.erase(m_directory);
    else if (m_reported.insert(m_directory).second)
        m_options.log(kWarning, "hooks folder " + m_directory + (refused ? " refused: " : " cannot be read: ") + why);
    return fd;
}

int HookRunner::OpenHook(int folder, const std::string& name)
{
    const std::string path = (fs::path(m_directory) / name).string();
    // Not followed: a link would run whatever it points at, chosen by whoever made it.
    const int fd = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st { };
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so fstat can recognise it.
    // The first check that fails names the refusal. access goes through /proc/self/fd to test the
    // opened file, not whatever has the name by now.
    std::string refusal;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        refusal = "cannot be opened";
    else if (S_ISLNK(st.st_mode))
        refusal = "is a symbolic link";
    else if (!S_ISREG(st.st_mode))
        refusal = "is not a regular file";
    else if (m_options.requiredOwner && st.st_uid != *m_options.requiredOwner)
        refusal = "is not owned by uid " + std::to_string(*m_options.requiredOwner);
    else if (m_options.requiredOwner && (st.st_mode & (S_IWGRP | S_IWOTH)))
        refusal = "is writable by group or others";
    else if (::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), X_OK) != 0)
        refusal = "is not executable";
    if (refusal.empty()) {
        m_reported.erase(path);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    if (m_reported.insert(path).second)
        m_options.log(kWarning, "hook " + path + " refused: it " + refusal);
    return -1;
}

// Descriptors opened for the check are closed again, since Start opens and checks anew. Without a
// folder, or with one that cannot be opened, both lists end up empty.
std::vector<std::string> HookRunner::Scan(std::vector<std::string>& refused)
{
    std::vector<std::string> hooks;
    refused.clear();
    if (m_directory.empty())
        return hooks;
    const int folder = OpenFolder();
    if (folder < 0)
        return hooks;
    // closedir also closes the descriptor behind the listing, so it gets a duplicate and folder
    // stays open for OpenHook.
    DIR* listing = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    while (listing) {
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        // Editors' and the package manager's leftovers are not hooks.
        if (name.empty() || name.front() == '.' || name.back() == '~' || name.find(".dpkg-") != std::string::npos)
            continue;
        if (const int fd = OpenHook(folder, name); fd >= 0) {
            ::close(fd);
            hooks.push_back((fs::path(m_directory) / name).string());
        } else {
            refused.push_back((fs::path(m_directory) / name).string());
        }
    }
    if (listing)
        ::closedir(listing);
    ::close(folder);
    std::sort(hooks.begin(), hooks.end());
    std::sort(refused.begin(), refused.end());
    return hooks;
}

// Takes m_countsMutex itself, so the caller must not hold it; Service releases it before starting
// hooks.
void HookRunner::Count(const std::string& path, HookResult result)
{
    std::lock_guard lock(m_countsMutex);
    // Only hooks in the folder: their number bounds the series.
    if (const auto it = m_runCounts.find(Name(path)); it != m_runCounts.end())
        ++it->second[static_cast<size_t>(result)];
}

std::vector<HookRuns> HookRunner::RunCounts() const
{
    std::lock_guard lock(m_countsMutex);
    std::vector<HookRuns> runs;
    for (const auto& [hook, results] : m_runCounts)
        runs.push_back({ hook, results });
    return runs;
}

// Adds a Run only once the exec is known to have worked; the earlier ways out count Failed or
// Refused instead. Needs m_serviceMutex held.
void HookRunner::Start(const std::string& path, const std::string& key, const HookEvent& event, uint64_t repeats)
{
    // Checked again now, on the descriptor that runs: the folder may have changed since it was read.
    const int folder = OpenFolder();
    if (folder < 0) {
        Count(path, HookResult::Failed);
        return;
    }
    int hook = OpenHook(folder, Name(path));
    ::close(folder);
    if (hook < 0) {
        Count(path, HookResult::Refused);
        return;
    }
    int pipeFds[2];
    int report[2];
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_options.log(kError, "hook " + path + " not started: no pipe: " + std::strerror(errno));
        Count(path, HookResult::Failed);
        ::close(hook);
        if (devNull >= 0)
            ::close(devNull);
        return;
    }
    if (::pipe2(report, O_CLOEXEC) != 0) {
        m_options.log(kError, "hook " + path + " not started: no pipe: " + std::strerror(errno));
        Count(path, HookResult::Failed);
        for (const int fd : { hook, devNull, pipeFds[0], pipeFds[1] })
            ::close(fd);
        return;
    }
    // Built before the fork: the child of a threaded process must not allocate memory.
    std::vector<std::string> env {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "OSTREL_EVENT=" + event.name,
        "OSTREL_CODE=" + std::to_string(event.code),
        "OSTREL_TIME=" + event.time,
        "OSTREL_REPEATS=" + std::to_string(repeats),
        // A script started from its descriptor sees itself as /dev/fd/3 in $0.
        "OSTREL_HOOK=" + path,
    };
    for (const auto& [name, value] : event.extra)
        env.push_back(name + "=" + value);
    // These pointers lead into env's strings, so env must stay unchanged until the exec.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = path;
    char* argv[] = { arg0.data(), nullptr };
    sigset_t none;
    sigemptyset(&none);

    // Raise closes the original numbers, even on failure. Checking the results together afterwards
    // lets one cleanup close whichever succeeded.
    const int output = Raise(pipeFds[1]);
    devNull = Raise(devNull);
    hook = Raise(hook);
    report[1] = Raise(report[1]);
    if (output < 0 || devNull < 0 || hook < 0 || report[1] < 0) {
        m_options.log(kError, "hook " + path + " not started: no descriptor: " + std::strerror(errno));
        Count(path, HookResult::Failed);
        for (const int fd : { output, devNull, hook, report[0], report[1], pipeFds[0] })
            if (fd >= 0)
                ::close(fd);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec.
        // A group of its own, so TERM and KILL reach what the hook started too;
        // default signal handling and mask, whatever the daemon blocks.
        ::setpgid(0, 0);
        struct sigaction defaults { };
        defaults.sa_handler = SIG_DFL;
        // An ignored signal would stay ignored across the exec, and the daemon ignores SIGPIPE.
        // For signals that cannot be changed, such as SIGKILL, the call just fails.
        for (int s = 1; s < NSIG; ++s)
            ::sigaction(s, &defaults, nullptr);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        // The hook itself stays open across the exec: a script's interpreter reads it as /dev/fd/3.
        ::dup2(hook, 3);
        ::dup2(report[1], 4);
        ::fcntl(4, F_SETFD, FD_CLOEXEC);
        // Nothing else of the daemon's, including what it inherited without close-on-exec.
        ::close_range(5, ~0U, 0);
        ::fexecve(3, argv, envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(4, &error, sizeof error);
        ::_exit(127);
    }
    // Saved at once, since setpgid and close may overwrite errno.
    const int forkError = errno;
    if (pid > 0)
        ::setpgid(pid, pid); // the child does it too: whichever comes first
    // The parent's copy of report[1] must go before the read: while it is open the pipe has no end
    // of file, and the read would hang after a good exec.
    for (const int fd : { output, devNull, hook, report[1] })
        ::close(fd);
    int error = pid < 0 ? forkError : 0;
    if (pid > 0) {
        // Closed by a successful exec, or the child's errno.
        ssize_t n = -1;
        do
            n = ::read(report[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
        // A full int is the child's errno; end of file, n of 0, means the exec closed the pipe and
        // the hook runs.
        if (n != static_cast<ssize_t>(sizeof error))
            error = 0;
    }
    ::close(report[0]);
    if (error != 0) {
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        ::close(pipeFds[0]);
        m_options.log(kError, "hook " + path + " not started for " + event.name + ": " + std::strerror(error));
        Count(path, HookResult::Failed);
        return;
    }
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    auto run = std::make_unique<Run>();
    run->path = path;
    run->key = key;
    run->event = event.name;
    run->pid = pid;
    run->output = pipeFds[0];
    run->started = m_options.now();
    m_runs.push_back(std::move(run));
}

// Reads until the nonblocking pipe is empty or closed, past the limit too, so a talkative hook
// does not stall on a full pipe. With a limit of 4096 and 4000 bytes captured, a read of 300 keeps
// 96 and drops 204.
void HookRunner::CollectOutput(Run& run)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(run.output, buffer, sizeof buffer);
        if (n <= 0)
            return;
        // min stops the subtraction from wrapping when SetLimits has lowered the limit below what
        // is already captured.
        const size_t room = m_options.outputLimit - std::min(m_options.outputLimit, run.captured.size());
        const size_t kept = std::min(room, static_cast<size_t>(n));
        run.captured.append(buffer, kept);
        run.dropped += static_cast<size_t>(n) - kept;
    }
}

// Called after the child is reaped, to take what is still in the pipe. It closes the output
// descriptor, so the caller must drop the Run afterwards.
void HookRunner::Finish(Run& run, int status)
{
    CollectOutput(run);
    ::close(run.output);
    const std::string who = "hook " + Name(run.path) + " (" + run.event + ")";
    size_t start = 0;
    while (start < run.captured.size()) {
        size_t end = run.captured.find('\n', start);
        if (end == std::string::npos)
            end = run.captured.size();
        m_options.log(kInfo, who + ": " + run.captured.substr(start, end - start));
        start = end + 1;
    }
    if (run.dropped > 0)
        m_options.log(kWarning, who + ": " + std::to_string(run.dropped) + " more bytes of output dropped");
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        m_options.log(kWarning, who + " exited with status " + std::to_string(WEXITSTATUS(status)));
    else if (WIFSIGNALED(status))
        m_options.log(kWarning, who + " ended by signal " + std::to_string(WTERMSIG(status)));
    // Whatever it did after its TERM, the time limit ended it.
    if (run.termSent >= 0)
        Count(run.path, HookResult::Timeout);
    else
        Count(run.path, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? HookResult::Ok : HookResult::Failed);
}

// m_pendingMutex is held only for the copy, so Trigger does not wait for a start. With a timeout
// of 30000 and killAfter of 5000, a hook started at 1000 gets TERM in the first pass at or after
// 31000, and KILL once 5000 ms more have gone by.
void HookRunner::Service()
{
    std::map<std::string, Pending> pending;
    {
        std::lock_guard lock(m_pendingMutex);
        pending = m_pending;
    }
    std::lock_guard lock(m_serviceMutex);
    const int64_t now = m_options.now();
    // Reap, collect, enforce the time limit.
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        Run& run = **it;
        CollectOutput(run);
        int status = 0;
        if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
            Finish(run, status);
            it = m_runs.erase(it);
            continue;
        }
        if (run.termSent < 0 && now - run.started >= m_options.timeout.count()) {
            m_options.log(kWarning,
                "hook " + Name(run.path) + " (" + run.event + ") still running after " + SecondsText(m_options.timeout)
                    + " s: sending TERM");
            ::kill(-run.pid, SIGTERM);
            run.termSent = now;
        } else if (run.termSent >= 0 && !run.killSent && now - run.termSent >= m_options.killAfter.count()) {
            m_options.log(kWarning, "hook " + Name(run.path) + " (" + run.event + ") ignored TERM: sending KILL");
            ::kill(-run.pid, SIGKILL);
            run.killSent = true;
        }
        ++it;
    }
    // Start what is due: each hook once per event name at a time. The folder
    // is read again only when new events came.
    uint64_t total = 0;
    for (const auto& [name, p] : pending)
        total += p.seen;
    // The sum only grows, so a difference means new events or a new folder. In the rebuilt counts
    // a name still present keeps its numbers, a new one starts at zero and a vanished one is
    // dropped.
    if (total != m_seenTotal) {
        m_hooks = Scan(m_refusedHooks);
        m_seenTotal = total;
        std::lock_guard counts(m_countsMutex);
        std::map<std::string, HookRuns::Results> present;
        for (const auto* list : { &m_hooks, &m_refusedHooks })
            for (const auto& path : *list)
                present[Name(path)] = m_runCounts[Name(path)];
        m_runCounts = std::move(present);
    }
    for (const auto& [name, p] : pending) {
        for (const auto& path : m_hooks) {
            const std::string key = path + '\n' + name;
            // A hook that appeared since the last look runs for new events only.
            auto slot = m_served.try_emplace(key, m_lastSeen[name]);
            uint64_t& served = slot.first->second;
            if (served >= p.seen)
                continue;
            // Compared by key, so one hook may run for two different events at once. Skipping
            // leaves served alone, and a later pass finds the waiting events again.
            const bool running
                = std::any_of(m_runs.begin(), m_runs.end(), [&](const auto& r) { return r->key == key; });
            if (running)
                continue;
            // The first event starts a run; those that came meanwhile are its repeats.
            const uint64_t repeats = p.seen - served - 1;
            // Advanced before Start, so a hook that fails to start waits for the next event
            // instead of being retried in each pass.
            served = p.seen;
            Start(path, key, p.latest, repeats);
        }
        // A hook that would have run counts a refusal, once per run it missed.
        for (const auto& path : m_refusedHooks) {
            uint64_t& served = m_served.try_emplace(path + '\n' + name, m_lastSeen[name]).first->second;
            if (served < p.seen) {
                served = p.seen;
                Count(path, HookResult::Refused);
            }
        }
        // Set after both loops, so a hook first met in this pass still got the old value and runs
        // for the events that prompted the scan.
        m_lastSeen[name] = p.seen;
    }
}

// m_triggered is cleared before Service takes its copy, so an event arriving during the pass sets
// it again and the wait ends at once. The lock is released because Service takes m_pendingMutex
// itself. Call this once: assigning over a running std::thread terminates the program.
void HookRunner::StartThread()
{
    m_thread = std::thread([this] {
        std::unique_lock lock(m_pendingMutex);
        while (!m_stop) {
            m_triggered = false;
            lock.unlock();
            Service();
            // While hooks run, often enough to see their output, ends and time limits;
            // otherwise only when an event comes.
            const auto wait = Running() > 0 ? std::chrono::milliseconds(50) : std::chrono::milliseconds(3600000);
            lock.lock();
            m_wake.wait_for(lock, wait, [this] { return m_stop || m_triggered; });
        }
    });
}

// Service starts what is waiting in the same pass that reaps, so no runs after it means no events
// wait either. Hooks still running at the limit are left to the destructor.
bool HookRunner::Drain(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        Service();
        if (Running() == 0)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace monitord

// The monitoring daemon's figures: idle cost of the real program on the
// simulated library at the default poll interval, 200 scrapes a second
// against it, and a storm of system events through the callbacks' path with
// hooks and the journal. Prints a table like ostrel-bench's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/residentmemory.h"
#include "monitord/monitor.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace monitord;

struct Row {
    std::string figure;
    std::string floor;
    std::string program;
    std::string goal;
    bool met;
};

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string MakeTempDir()
{
    std::string pattern = "/tmp/ostrel-monitord-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("no free port");
        std::exit(1);
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// CPU time of a process's threads in nanoseconds (the scheduler's own
// count, finer than clock ticks), the simulated library's thread apart.
struct CpuTime {
    uint64_t program = 0;
    uint64_t library = 0;
};

CpuTime ThreadCpu(pid_t pid)
{
    CpuTime total;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        uint64_t ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        (name == "ostrel-sim" ? total.library : total.program) += ns;
    }
    return total;
}

double Metric(const std::string& exposition, const std::string& series)
{
    std::istringstream in(exposition);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(series + " ", 0) == 0)
            return std::stod(line.substr(series.size() + 1));
    return -1;
}

class Daemon {
public:
    Daemon(const std::string& program, const std::string& dir)
        : m_port(FreePort())
        , m_client("127.0.0.1", m_port)
    {
        const std::string config = dir + "/monitord.toml";
        std::ofstream(config) << "listen_port = " << m_port << "\nhooks_directory = \"" << dir
                              << "/hooks\"\njournal_directory = \"" << dir << "/journal\"\n";
        ::mkdir((dir + "/hooks").c_str(), 0700);
        const std::string flash = "OSTREL_SIM_FLASH=" + dir + "/flash";
        std::vector<std::string> env { flash, "PATH=/usr/bin:/bin" };
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string arg0 = program;
        std::string arg1 = "--config";
        std::string arg2 = config;
        char* argv[] = { arg0.data(), arg1.data(), arg2.data(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = dir + "/daemon.log";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            std::cerr << "cannot start " << program << "\n";
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&actions);
        m_client.set_connection_timeout(5);
        m_client.set_read_timeout(5);
        m_client.set_tcp_nodelay(true);
        m_client.set_keep_alive(true);
        int status = 0;
        for (int i = 0; i < 500 && Metrics().empty() && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Metrics().empty()) {
            std::cerr << "the daemon does not answer; see " << log << "\n";
            std::exit(1);
        }
    }
    ~Daemon()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    std::string Metrics()
    {
        const auto response = m_client.Get("/metrics");
        return response && response->status == 200 ? response->body : std::string();
    }
    pid_t Pid() const { return m_pid; }
    httplib::Client& Client() { return m_client; }

private:
    int m_port;
    pid_t m_pid = -1;
    httplib::Client m_client;
};

void Idle(Daemon& daemon, int seconds, std::vector<Row>& rows, double& pollsPerSecond)
{
    // Past start-up: the first polls and the first scrape are not idling.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double pollsBefore = Metric(daemon.Metrics(), "ostrel_polls_total");
    const CpuTime before = ThreadCpu(daemon.Pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const CpuTime after = ThreadCpu(daemon.Pid());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double polls = Metric(daemon.Metrics(), "ostrel_polls_total") - pollsBefore;
    pollsPerSecond = polls / elapsed;
    const auto percent
        = [elapsed](uint64_t from, uint64_t to) { return 100.0 * static_cast<double>(to - from) / 1e9 / elapsed; };
    const double program = percent(before.program, after.program);
    const double library = percent(before.library, after.library);
    const double mb = static_cast<double>(ResidentKb("/proc/" + std::to_string(daemon.Pid()) + "/status")) / 1024.0;
    rows.push_back({ "idle CPU at the default 1 s poll, " + std::to_string(seconds) + " s (% of a core)", "-",
        Fixed(program, 3), "<= 0.05 %", program <= 0.05 });
    // The simulated device's clock: not the daemon's, and a real device library
    // spends its own. Shown, not judged.
    rows.push_back(
        { "  beside it, the simulated library's clock thread (% of a core)", "-", Fixed(library, 3), "-", true });
    rows.push_back({ "resident memory, idle (MB)", "-", Fixed(mb, 1), "<= 8 MB", mb <= 8.0 });
}

void Scrapes(Daemon& daemon, int seconds, double restingPollsPerSecond, std::vector<Row>& rows)
{
    const double pollsBefore = Metric(daemon.Metrics(), "ostrel_polls_total");
    std::vector<double> latencies;
    const auto start = Clock::now();
    auto next = start;
    const auto period = std::chrono::microseconds(5000); // 200 a second
    int failed = 0;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        std::this_thread::sleep_until(next);
        next += period;
        const auto t0 = Clock::now();
        const auto response = daemon.Client().Get("/metrics");
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!response || response->status != 200)
            ++failed;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double polls = Metric(daemon.Metrics(), "ostrel_polls_total") - pollsBefore;
    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies[latencies.size() * 99 / 100];
    rows.push_back({ "200 scrapes/s for " + std::to_string(seconds) + " s: scrape p99 (ms)", "-", Fixed(p99, 2),
        "<= 2 ms", p99 <= 2.0 && failed == 0 });
    // Each poll is one round of device calls: scrapes add none when the polls keep their resting pace.
    const double extra = polls - restingPollsPerSecond * elapsed;
    rows.push_back(
        { "200 scrapes/s: device polls during the run (at rest: " + Fixed(restingPollsPerSecond * elapsed, 1) + ")",
            "-", Fixed(polls, 0), "no extra device call", extra < 1.5 });
}

void Storm(int seconds, std::vector<Row>& rows)
{
    const std::string dir = MakeTempDir();
    ::mkdir((dir + "/hooks").c_str(), 0700);
    ::mkdir((dir + "/journal").c_str(), 0700);
    const std::string hook = dir + "/hooks/count";
    std::ofstream(hook) << "#!/bin/sh\necho \"$OSTREL_EVENT $OSTREL_REPEATS\" >> \"$OSTREL_HOOK.log\"\n";
    ::chmod(hook.c_str(), 0700);

    HookOptions hookOptions;
    hookOptions.directory = dir + "/hooks";
    hookOptions.log = [](Priority, const std::string&) {};
    HookRunner hooks(hookOptions);
    hooks.StartThread();
    ostrel::journal::WriterOptions journalOptions;
    journalOptions.directory = dir + "/journal";
    std::atomic<uint64_t> journalErrors { 0 };
    journalOptions.onError = [&](const std::string&) { ++journalErrors; };
    ostrel::journal::Writer journal(journalOptions);
    MonitorOptions options;
    options.hooks = &hooks;
    options.journal = &journal;
    options.log = [](Priority, const std::string&) {};
    Monitor monitor(std::move(options));

    const long before = ResidentKb("/proc/self/status");
    std::atomic<long> peak { before };
    std::atomic<bool> done { false };
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), ResidentKb("/proc/self/status"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    constexpr int kThreads = 4;
    constexpr int kPerThreadPerSecond = 2500;
    std::vector<std::array<uint64_t, 4>> sent(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            const auto start = Clock::now();
            // Ten calls every millisecond between the four threads.
            for (int64_t ms = 0; ms < seconds * 1000; ++ms) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
                // 2,500 a second: two calls in one millisecond, three in the next.
                const int64_t due = (ms + 1) * kPerThreadPerSecond / 1000 - ms * kPerThreadPerSecond / 1000;
                for (int64_t i = 0; i < due; ++i) {
                    const uint32_t code = random() & 0xFF;
                    for (int bit = 0; bit < 4; ++bit)
                        if (code & (1u << bit))
                            ++sent[t][bit];
                    monitor.OnSystemEvent(code);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    journal.Flush();
    done = true;
    sampler.join();
    // The hooks still catching up: their runs end in real time.
    for (int i = 0; i < 600 && (hooks.Running() > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hooks.Drain(std::chrono::seconds(30));

    bool exact = true;
    uint64_t events = 0;
    for (int bit = 0; bit < 4; ++bit) {
        uint64_t expected = 0;
        for (const auto& s : sent)
            expected += s[bit];
        events += expected;
        exact = exact && monitor.counters().systemEvents[static_cast<size_t>(bit)].load() == expected;
    }
    const uint64_t calls = static_cast<uint64_t>(kThreads) * kPerThreadPerSecond * static_cast<uint64_t>(seconds);
    exact = exact && monitor.counters().systemEventCallbacks.load() == calls;
    const auto stats = journal.Stats();
    // Hook runs, and the events they stand for (each run: one plus its repeats).
    uint64_t runs = 0;
    uint64_t covered = 0;
    std::ifstream log(hook + ".log");
    for (std::string name, repeats; log >> name >> repeats;) {
        ++runs;
        covered += 1 + std::stoull(repeats);
    }
    const double growth = static_cast<double>(peak.load() - before) / 1024.0;
    rows.push_back(
        { "10,000 system events/s, 4 threads, " + std::to_string(seconds) + " s: counters exact (callbacks, per event)",
            "-", exact ? "exact" : "NOT exact", "exact", exact });
    rows.push_back({ "10,000 system events/s: journal lines written + dropped = callbacks", "-",
        std::to_string(stats.written) + " + " + std::to_string(stats.dropped), std::to_string(calls),
        stats.written + stats.dropped >= calls });
    rows.push_back({ "10,000 system events/s: hook runs for " + std::to_string(events) + " events", "-",
        std::to_string(runs) + " runs, " + std::to_string(covered) + " events", "coalesced, none lost",
        runs < events && covered == events });
    rows.push_back({ "10,000 system events/s: memory growth during the storm (MB)", "-", Fixed(growth, 1), "<= 5 MB",
        growth <= 5.0 });
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv)
{
    int idleSeconds = 60;
    int scrapeSeconds = 10;
    int stormSeconds = 10;
    std::string only = "idle,scrape,storm";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--idle-seconds")
            idleSeconds = std::atoi(argv[i + 1]);
        else if (option == "--scrape-seconds")
            scrapeSeconds = std::atoi(argv[i + 1]);
        else if (option == "--storm-seconds")
            stormSeconds = std::atoi(argv[i + 1]);
        else if (option == "--only")
            only = argv[i + 1];
    }
    std::vector<Row> rows;
    if (only.find("idle") != std::string::npos || only.find("scrape") != std::string::npos) {
        const std::string dir = MakeTempDir();
        {
            Daemon daemon(OSTREL_MONITORD, dir);
            double pollsPerSecond = 1.0;
            Idle(daemon, idleSeconds, rows, pollsPerSecond);
            if (only.find("scrape") != std::string::npos)
                Scrapes(daemon, scrapeSeconds, pollsPerSecond, rows);
        }
        std::filesystem::remove_all(dir);
    }
    if (only.find("storm") != std::string::npos)
        Storm(stormSeconds, rows);

    std::cout << "| figure | floor | program | goal | met |\n|---|--:|--:|---|---|\n";
    bool all = true;
    for (const Row& row : rows) {
        std::cout << "| " << row.figure << " | " << row.floor << " | " << row.program << " | " << row.goal << " | "
                  << (row.goal == "-"  ? "-"
                             : row.met ? "yes"
                                       : "no")
                  << " |\n";
        all = all && row.met;
    }
    return all ? 0 : 1;
}

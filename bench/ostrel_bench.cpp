// Measures the program against its floor in the same run and prints the table:
// start-up (process start to the first exposed window, and to the first idle
// moment after it, once the hidden pages are built), resident memory after
// start-up, idle CPU on the polling pages, a Get call on the simulated library,
// and callback storms. Programs are started alternately; figures are medians.
//
//   ostrel-bench [--runs N] [--idle-seconds S] [--storm-seconds S] [--only LIST]
//
// LIST is a comma-separated subset of startup, idle, get, events, alarms.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/residentmemory.h"

extern char** environ;

namespace {

std::string g_binDir;
std::string g_workDir;

long long MonotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Child {
    pid_t pid = -1;
    int probeFd = -1; // read end: the probe's "exposed" and "ready" lines
    long long spawnedNs = 0;
    std::string unread; // what came after the last line read
};

// Starts a program headless with the expose probe preloaded; its output goes nowhere.
std::optional<Child> Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["QT_QPA_PLATFORM"] = OSTREL_BENCH_PLATFORM;
    env["LD_PRELOAD"] = g_binDir + "/libostrel-bench-exposeprobe.so";
    env["OSTREL_PROBE_FD"] = "3";
    env["OSTREL_SIM_FLASH"] = g_workDir + "/flash";
    env["XDG_RUNTIME_DIR"] = g_workDir;
    for (const auto& [k, v] : extraEnv)
        env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args)
        argp.push_back(s.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Child child;
    child.spawnedNs = MonotonicNs();
    const int rc = posix_spawn(&child.pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", argp[0], std::strerror(rc));
        return std::nullopt;
    }
    child.probeFd = fds[0];
    return child;
}

// The probe's next line, or nothing on timeout or end.
std::optional<std::string> ReadProbeLine(Child& child, int timeoutMs)
{
    const long long deadline = MonotonicNs() + timeoutMs * 1000000LL;
    size_t eol;
    while ((eol = child.unread.find('\n')) == std::string::npos) {
        // Polled at least once, so a timeout of 0 takes what has come.
        const long long left = std::max(0LL, (deadline - MonotonicNs()) / 1000000);
        pollfd p { child.probeFd, POLLIN, 0 };
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            if (MonotonicNs() >= deadline)
                return std::nullopt;
            continue;
        }
        char buf[128];
        const ssize_t n = read(child.probeFd, buf, sizeof buf);
        if (n <= 0)
            return std::nullopt;
        child.unread.append(buf, static_cast<size_t>(n));
    }
    std::string line = child.unread.substr(0, eol);
    child.unread.erase(0, eol + 1);
    return line;
}

struct Exposed {
    double ms = 0; // from spawn to the first exposed window
    int width = 0;
    int height = 0;
};

// The probe's report of the first exposed window, or nothing on timeout.
std::optional<Exposed> WaitExposed(Child& child, int timeoutMs = 20000)
{
    const std::optional<std::string> line = ReadProbeLine(child, timeoutMs);
    long long at = 0;
    Exposed exposed;
    if (!line || std::sscanf(line->c_str(), "exposed %lld %d %d", &at, &exposed.width, &exposed.height) != 3)
        return std::nullopt;
    exposed.ms = (at - child.spawnedNs) / 1e6;
    return exposed;
}

struct Ready {
    double ms = 0; // from spawn to the first idle moment after the first exposed window
    long long widgets = 0;
};

std::optional<Ready> ParseReady(const Child& child, const std::optional<std::string>& line)
{
    long long at = 0;
    Ready ready;
    if (!line || std::sscanf(line->c_str(), "ready %lld %lld", &at, &ready.widgets) != 2)
        return std::nullopt;
    ready.ms = (at - child.spawnedNs) / 1e6;
    return ready;
}

// The probe's last report of an idle moment so far (the first one after the
// last widget added), read after WaitExposed; waits for one if none came yet.
std::optional<Ready> LastReady(Child& child, int timeoutMs = 20000)
{
    std::optional<Ready> last;
    while (const std::optional<Ready> ready = ParseReady(child, ReadProbeLine(child, 0)))
        last = ready;
    return last ? last : ParseReady(child, ReadProbeLine(child, timeoutMs));
}

void Stop(Child& child)
{
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
    if (child.probeFd >= 0)
        close(child.probeFd);
    child.probeFd = -1;
}

long ResidentKb(pid_t pid)
{
    return ::ResidentKb("/proc/" + std::to_string(pid) + "/status");
}

// utime + stime of a process or task, in clock ticks.
long long CpuTicks(const std::string& statPath, std::string* name = nullptr)
{
    std::ifstream in(statPath);
    std::string line;
    std::getline(in, line);
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return 0;
    if (name)
        *name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15)
            stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

std::map<std::string, long long> ThreadTicks(pid_t pid)
{
    std::map<std::string, long long> ticks;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string name;
            const long long t = CpuTicks(dir + "/" + e->d_name + "/stat", &name);
            ticks[name + "#" + e->d_name] = t;
        }
        closedir(d);
    }
    return ticks;
}

struct Row {
    std::string figure;
    std::string floor;
    std::string program;
    std::string ratio;
    std::string goal;
    std::string met;
};

std::string Fmt(const char* format, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::map<std::string, double> RunHelper(const std::vector<std::string>& args)
{
    std::string command;
    for (const auto& a : args)
        command += "'" + a + "' ";
    command += "2>&1";
    std::map<std::string, double> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return values;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char key[128];
        double value = 0;
        if (std::sscanf(line, "%127s %lf", key, &value) == 2)
            values[key] = value;
        else
            std::fprintf(stderr, "  %s", line);
    }
    pclose(pipe);
    return values;
}

const char* Yes(bool met)
{
    return met ? "yes" : "NO";
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 21;
    int idleSeconds = 60;
    double stormSeconds = 5;
    std::set<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--runs")
            runs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--idle-seconds")
            idleSeconds = std::max(1, std::atoi(next().c_str()));
        else if (a == "--storm-seconds")
            stormSeconds = std::max(0.5, std::atof(next().c_str()));
        else if (a == "--only") {
            std::stringstream list(next());
            std::string item;
            while (std::getline(list, item, ','))
                only.insert(item);
        } else {
            std::fprintf(stderr,
                "usage: %s [--runs N] [--idle-seconds S] [--storm-seconds S] [--only "
                "startup,idle,get,events,alarms,flood]\n",
                argv[0]);
            return 2;
        }
    }
    auto wanted = [&](const char* what) { return only.empty() || only.count(what); };

    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    g_binDir = self;
    g_binDir.resize(g_binDir.rfind('/'));
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_workDir = tmpl;
    // The in-process helpers load the simulated device too: keep its flash here.
    setenv("OSTREL_SIM_FLASH", (g_workDir + "/flash").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", g_workDir.c_str(), 1);
    const std::string program = g_binDir + "/Ostrel_Utility";
    const std::string floorProgram = g_binDir + "/ostrel-bench-floor";
    const std::string helper = g_binDir + "/ostrel-bench-storm";

    std::vector<Row> rows;

    // The floor takes the size the main window has here, which follows the
    // desktop's font; the first start also brings both programs' files into
    // the page cache before anything is timed.
    std::vector<std::string> floorArgs { floorProgram };
    if (wanted("startup") || wanted("idle")) {
        for (const std::string& which : { program, floorProgram }) {
            auto child = Spawn({ which }, {});
            if (!child)
                return 1;
            const std::optional<Exposed> exposed = WaitExposed(*child);
            Stop(*child);
            if (!exposed) {
                std::fprintf(stderr, "%s never exposed a window\n", which.c_str());
                return 1;
            }
            if (which == program) {
                floorArgs = { floorProgram, "--size",
                    std::to_string(exposed->width) + "x" + std::to_string(exposed->height) };
                std::fprintf(
                    stderr, "main window: %d x %d pixels, the floor's size\n", exposed->width, exposed->height);
            }
        }
    }

    if (wanted("startup")) {
        std::vector<double> startFloor, startProgram, readyFloor, readyProgram, rssFloor, rssProgram;
        std::vector<double> afterFrameFloor, afterFrameProgram;
        long long widgetsProgram = 0;
        std::fprintf(stderr, "start-up and memory: %d alternating runs each\n", runs);
        for (int r = 0; r < runs; ++r) {
            for (int which = 0; which < 2; ++which) {
                // Alternate which goes first, so neither always follows the other.
                const bool isProgram = (which == 0) == (r % 2 == 0);
                auto child = Spawn(isProgram ? std::vector<std::string> { program } : floorArgs, {});
                if (!child)
                    return 1;
                const std::optional<Exposed> exposed = WaitExposed(*child);
                // After start-up: the first page's staged reads are done within a second.
                std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                const long rss = ResidentKb(child->pid);
                const std::optional<Ready> ready = exposed ? LastReady(*child) : std::nullopt;
                Stop(*child);
                if (!exposed || !ready) {
                    std::fprintf(stderr, "  %s never %s\n", isProgram ? "program" : "floor",
                        exposed ? "went idle" : "exposed a window");
                    continue;
                }
                (isProgram ? startProgram : startFloor).push_back(exposed->ms);
                (isProgram ? readyProgram : readyFloor).push_back(ready->ms);
                (isProgram ? afterFrameProgram : afterFrameFloor).push_back(ready->ms - exposed->ms);
                if (isProgram)
                    widgetsProgram = ready->widgets;
                (isProgram ? rssProgram : rssFloor).push_back(rss / 1024.0);
            }
        }
        const double f = Median(startFloor), p = Median(startProgram);
        rows.push_back({ "start-up, process start to first exposed window (ms)", Fmt("%.1f", f), Fmt("%.1f", p),
            Fmt("%.2f x", p / f), "<= 1.2 x", Yes(p <= 1.2 * f) });
        const double rf = Median(readyFloor), rp = Median(readyProgram);
        rows.push_back({ "ready, process start to first idle with every page built (ms)", Fmt("%.1f", rf),
            Fmt("%.1f", rp), Fmt("%.2f x", rp / rf), "<= 1.2 x", Yes(rp <= 1.2 * rf) });
        std::fprintf(stderr, "  after the first frame: floor %.1f ms, program %.1f ms (%lld widgets at idle)\n",
            Median(afterFrameFloor), Median(afterFrameProgram), widgetsProgram);
        const double mf = Median(rssFloor), mp = Median(rssProgram);
        rows.push_back({ "resident memory after start-up (MB)", Fmt("%.1f", mf), Fmt("%.1f", mp),
            Fmt("+%.1f MB", mp - mf), "<= floor + 5 MB", Yes(mp <= mf + 5) });
    }

    if (wanted("idle")) {
        // The three polling pages side by side with the floor, over the same seconds.
        const std::vector<std::pair<std::string, int>> pages { { "System 1", 0 }, { "I/O", 2 }, { "Battery", 4 } };
        std::fprintf(stderr, "idle: %d s on the polling pages and the floor, side by side\n", idleSeconds);
        std::vector<Child> children;
        auto floorChild = Spawn(floorArgs, { { "OSTREL_PROBE_TAB", "2" } });
        if (!floorChild)
            return 1;
        children.push_back(*floorChild);
        for (const auto& page : pages) {
            auto c = Spawn({ program }, { { "OSTREL_PROBE_TAB", std::to_string(page.second) } });
            if (!c)
                return 1;
            children.push_back(*c);
        }
        for (Child& c : children)
            WaitExposed(c);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::vector<long long> before;
        std::vector<std::map<std::string, long long>> threadsBefore;
        for (Child& c : children) {
            before.push_back(CpuTicks("/proc/" + std::to_string(c.pid) + "/stat"));
            threadsBefore.push_back(ThreadTicks(c.pid));
        }
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
        std::vector<double> percent;
        for (size_t i = 0; i < children.size(); ++i) {
            const long long after = CpuTicks("/proc/" + std::to_string(children[i].pid) + "/stat");
            percent.push_back((after - before[i]) / hz / idleSeconds * 100.0);
            if (i > 0) {
                std::fprintf(stderr, "  %-9s %.3f %%:", pages[i - 1].first.c_str(), percent.back());
                for (const auto& [name, ticks] : ThreadTicks(children[i].pid)) {
                    const long long was = threadsBefore[i].count(name) ? threadsBefore[i][name] : 0;
                    if (ticks > was)
                        std::fprintf(stderr, " %s %.3f %%", name.c_str(), (ticks - was) / hz / idleSeconds * 100.0);
                }
                std::fprintf(stderr, "\n");
            }
        }
        for (Child& c : children)
            Stop(c);
        size_t busiest = 1;
        for (size_t i = 2; i < percent.size(); ++i) {
            if (percent[i] > percent[busiest])
                busiest = i;
        }
        rows.push_back({ "idle CPU, busiest page (" + pages[busiest - 1].first + "), " + std::to_string(idleSeconds)
                + " s (% of a core)",
            Fmt("%.3f", percent[0]), Fmt("%.3f", percent[busiest]), "-", "<= 0.3 %", Yes(percent[busiest] <= 0.3) });
    }

    if (wanted("get")) {
        std::fprintf(stderr, "Get call: alternating batches\n");
        auto v = RunHelper({ helper, "get" });
        const double f = v.count("floor_ns") ? v["floor_ns"] : -1, p = v.count("get_ns") ? v["get_ns"] : -1;
        rows.push_back({ "a Get call on the simulated library, uncontended (us)", Fmt("%.3f", f / 1000),
            Fmt("%.3f", p / 1000), Fmt("%.1f x", p / f), "<= 2 us", Yes(p >= 0 && p <= 2000) });
    }

    struct StormKind {
        const char* key; // for --only
        const char* mode; // of the storm helper
        const char* label;
        int rate;
    };
    // The flood, ten times the goal's rate, shows the memory bound holding.
    for (const StormKind& kind : { StormKind { "events", "events", "system events", 10000 },
             StormKind { "alarms", "alarms", "battery alarms", 1000 },
             StormKind { "flood", "events", "system events", 100000 } }) {
        if (!wanted(kind.key))
            continue;
        std::fprintf(
            stderr, "storm: %d %s per second from 4 threads for %.0f s\n", kind.rate, kind.label, stormSeconds);
        auto v = RunHelper({ helper, kind.mode, std::to_string(kind.rate), Fmt("%.1f", stormSeconds) });
        if (v.empty()) {
            rows.push_back({ std::string(kind.label) + " storm", "-", "failed", "-", "-", "NO" });
            continue;
        }
        const std::string name = std::to_string(kind.rate) + " " + kind.label + "/s, 4 threads";
        rows.push_back({ name + ": click/tab switch p99 (ms)", Fmt("%.1f", v["quiet_click_p99_ms"]),
            Fmt("%.1f", v["click_p99_ms"]), "-", "<= 50 ms", Yes(v["click_p99_ms"] <= 50) });
        rows.push_back({ name + ": callback to screen p99 (ms)", "-", Fmt("%.1f", v["line_p99_ms"]), "-", "<= 50 ms",
            Yes(v["line_p99_ms"] >= 0 && v["line_p99_ms"] <= 50) });
        const bool ordered = v["out_of_order"] == 0 && v["complete"] == 1;
        rows.push_back({ name
                + std::string(std::string(kind.mode) == "events" ? ": arrival order per thread, last line shown"
                                                                 : ": display ends on the latest alarm"),
            "-", Fmt("%.0f out of order", v["out_of_order"]) + (v["complete"] == 1 ? ", complete" : ", INCOMPLETE"),
            "-", "in order, complete", Yes(ordered) });
        rows.push_back({ name + ": memory growth during the storm (MB)", "-", Fmt("%.1f", v["rss_growth_kb"] / 1024),
            "-", "<= 5 MB", Yes(v["rss_growth_kb"] <= 5 * 1024) });
        std::fprintf(stderr,
            "  fired %.0f (%.0f/s), callback p99 %.1f us, last shown %.0f ms after the storm, click max %.0f ms,\n"
            "  UI thread busy %.0f ms in %.0f batches\n",
            v["fired"], v["rate_per_s"], v["callback_p99_us"], v["drain_ms"], v["click_max_ms"], v["ui_cpu_ms"],
            v["batches"]);
    }

    size_t widths[5] = { 6, 5, 7, 5, 4 };
    for (const Row& r : rows) {
        widths[0] = std::max(widths[0], r.figure.size());
        widths[1] = std::max(widths[1], r.floor.size());
        widths[2] = std::max(widths[2], r.program.size());
        widths[3] = std::max(widths[3], r.ratio.size());
        widths[4] = std::max(widths[4], r.goal.size());
    }
    std::printf("| %-*s | %*s | %*s | %*s | %-*s | met |\n", int(widths[0]), "figure", int(widths[1]), "floor",
        int(widths[2]), "program", int(widths[3]), "ratio", int(widths[4]), "goal");
    std::printf("|%s|%s:|%s:|%s:|%s|-----|\n", std::string(widths[0] + 2, '-').c_str(),
        std::string(widths[1] + 1, '-').c_str(), std::string(widths[2] + 1, '-').c_str(),
        std::string(widths[3] + 1, '-').c_str(), std::string(widths[4] + 2, '-').c_str());
    for (const Row& r : rows)
        std::printf("| %-*s | %*s | %*s | %*s | %-*s | %-3s |\n", int(widths[0]), r.figure.c_str(), int(widths[1]),
            r.floor.c_str(), int(widths[2]), r.program.c_str(), int(widths[3]), r.ratio.c_str(), int(widths[4]),
            r.goal.c_str(), r.met.c_str());
    std::string cleanup = "rm -rf '" + g_workDir + "'";
    if (std::system(cleanup.c_str()) != 0)
        return 1;
    return 0;
}

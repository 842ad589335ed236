// ostrel-monitord: watches the vehicle computer unattended. Polls the device,
// serves Prometheus metrics, journals events and runs hooks; a systemd
// notify service (READY, STATUS, WATCHDOG), logging to standard error.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "common/statefiles.h"
#include "journal/journal.h"
#include "monitord/config.h"
#include "monitord/counterstate.h"
#include "monitord/eventlog.h"
#include "monitord/health.h"
#include "monitord/hooks.h"
#include "monitord/log.h"
#include "monitord/monitor.h"
#include "monitord/notify.h"
#include "monitord/server.h"
#include "monitord/steadyclock.h"

namespace {

using namespace monitord;
namespace journal = ostrel::journal;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
// Also the answer of --check-config to a refused file, and of main to arguments it cannot parse.
constexpr int kExitBadConfig = 2;

// Wall clock, for the reload time shown in the metrics; the loop's waits use SteadyNowMs, which a
// change of the system time does not move.
int64_t WallNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A missing file is accepted only when the path was not given; one named with --config goes to
// LoadConfig regardless. An empty result has already been logged, and Run turns it into exit code
// 2.
std::optional<Config> Load(const std::string& path, bool given)
{
    if (!given && ::access(path.c_str(), F_OK) != 0) {
        LogToStandardError(kNotice, "no " + path + ": running on the defaults");
        return Config {};
    }
    ConfigResult result = LoadConfig(path);
    if (const auto* error = std::get_if<ConfigError>(&result)) {
        LogToStandardError(kError, "configuration refused: " + error->Describe());
        return std::nullopt;
    }
    return std::get<Config>(result);
}

// Tries the configured folder, then systemd's, then the journal library's default. An empty string
// means no journal, with the reason in whyNot; the daemon then goes on without one.
std::string JournalDirectory(const Config& config, std::string& whyNot)
{
    std::string directory = config.journalDirectory;
    if (directory.empty()) {
        // systemd's StateDirectory=; several are separated by colons.
        if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state)
            directory = std::string(state).substr(0, std::string(state).find(':'));
        else
            return journal::DefaultDirectory(&whyNot).string();
    }
    if (!ostrel::state::MakePrivateDirectory(directory, whyNot))
        return {};
    return directory;
}

// Where the counters kept across restarts live: systemd's StateDirectory=
// (the first of several), else the journal's folder.
std::string CounterFolder(const std::string& journalFolder, std::string& whyNot)
{
    // Comes first even when journal_directory is configured, so moving the journal does not move
    // the counters. With STATE_DIRECTORY=/a:/b the result is /a, or empty when
    // MakePrivateDirectory fails.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
        const std::string directory = std::string(state).substr(0, std::string(state).find(':'));
        return ostrel::state::MakePrivateDirectory(directory, whyNot) ? directory : std::string();
    }
    if (journalFolder.empty())
        whyNot = "there is no state folder";
    return journalFolder;
}

// The keys a reload cannot apply, by name, of those that changed.
std::string RestartKeys(const Config& running, const Config& fresh)
{
    std::string keys;
    const auto note = [&](bool changed, const char* key) {
        if (changed)
            keys += (keys.empty() ? "" : ", ") + std::string(key);
    };
    // On a reload Run copies these same four keys back from the running configuration. A key added
    // here needs a copy there too, or it would be announced as waiting while its new value is
    // already in use.
    note(fresh.listenAddress != running.listenAddress, "listen_address");
    note(fresh.listenPort != running.listenPort, "listen_port");
    note(fresh.journalDirectory != running.journalDirectory, "journal_directory");
    note(fresh.maxConnections != running.maxConnections, "max_connections");
    return keys;
}

// Log and clock stay empty for HookRunner to fill in. Unless the daemon runs as root no owner is
// required, and OpenHook skips its owner and write-permission checks.
HookOptions HookSettings(const Config& config)
{
    HookOptions options;
    options.directory = config.hooksDirectory;
    options.timeout = config.hookTimeout;
    options.outputLimit = config.hookOutputLimit;
    if (::geteuid() == 0)
        options.requiredOwner = 0;
    return options;
}

// Locals are destroyed in reverse order, so the monitor, which is given pointers to hooks, writer
// and events, goes before them; keep it declared after them.
int Run(const std::string& configPath, bool configGiven)
{
    std::optional<Config> config = Load(configPath, configGiven);
    if (!config)
        return kExitBadConfig;

    // Signals arrive as reads in the main loop; every thread started below inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : { SIGTERM, SIGINT, SIGHUP })
        sigaddset(&signals, s);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A peer that closes its connection then causes a write error instead of ending the daemon.
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        LogToStandardError(kError, "cannot receive signals");
        return kExitFailure;
    }

    std::string whyNot;
    journal::WriterOptions journalOptions;
    journalOptions.directory = JournalDirectory(*config, whyNot);
    journalOptions.onError = [](const std::string& error) {
        LogToStandardError(kWarning, "the event journal cannot be written: " + error);
    };
    if (journalOptions.directory.empty())
        LogToStandardError(kWarning, "events are not journaled: " + whyNot);
    // Called after the warning above, since it may replace the reason in whyNot, and before the
    // options and their directory are moved into the writer.
    const std::string counterFolder = CounterFolder(journalOptions.directory, whyNot);
    std::optional<journal::Writer> writer;
    if (!journalOptions.directory.empty())
        writer.emplace(std::move(journalOptions));

    HookRunner hooks(HookSettings(*config));
    // Journald reading standard error gets the events as structured entries instead of lines.
    EventLogOptions eventOptions;
    eventOptions.native = StandardErrorIsJournal();
    EventLog events(std::move(eventOptions));
    std::optional<CounterState> counterState;
    // An eventfd adds up what is written to it, so several wakes before the loop looks become one.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    MonitorOptions monitorOptions;
    monitorOptions.wake = [wakeFd] {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    };
    // A TERM or INT waits, blocked, for the loop's read; seen pending, it ends
    // a poll between two device calls rather than after all of them.
    monitorOptions.stopping = [] {
        sigset_t pending;
        return ::sigpending(&pending) == 0
            && (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1);
    };
    monitorOptions.config = *config;
    monitorOptions.hooks = &hooks;
    monitorOptions.journal = writer ? &*writer : nullptr;
    monitorOptions.events = &events;
    // Set before the callbacks start, and outlives the monitor.
    monitorOptions.counted = [&counterState] {
        if (counterState)
            counterState->Changed();
    };
    Monitor monitor(std::move(monitorOptions));
    // Loaded before the server listens and the monitor starts, so no scrape is answered before the
    // saved counters were looked for.
    if (!counterFolder.empty()) {
        counterState.emplace(
            CounterStateOptions { counterFolder + "/" + kCounterStateName, {}, {} }, monitor.counters());
        counterState->Load(monitor.counters());
    } else {
        LogToStandardError(kWarning, "counters start from zero at every start: " + whyNot);
    }

    ReloadStatus reload;
    // The start counts as a good load, so the time is not zero until the first SIGHUP.
    reload.lastSuccessMs.store(WallNowMs());
    const ProcessReader process;
    HealthSources health;
    health.version = OSTREL_VERSION;
    health.hooks = &hooks;
    health.journal = writer ? &*writer : nullptr;
    health.reload = &reload;
    health.process = &process;
    ServerOptions serverOptions;
    serverOptions.maxConnections = config->maxConnections;
    // The daemon's own health on scrapes only: in the textfile, process_* would clash with node_exporter's own.
    MetricsServer server([&monitor, &health] { return monitor.Metrics() + RenderHealth(health); }, serverOptions);
    // Comes before the threads of hooks and counters and before the monitor's start, so a port in
    // use leaves no daemon_start event behind.
    if (!server.Listen(config->listenAddress, config->listenPort, whyNot)) {
        LogToStandardError(kError, whyNot);
        return kExitFailure;
    }
    LogToStandardError(
        kInfo, "serving metrics on http://" + config->listenAddress + ":" + std::to_string(server.Port()) + "/metrics");
    hooks.StartThread();
    if (counterState)
        counterState->StartThread();
    // Before the first poll: no readings yet.
    monitor.HookDaemon("daemon_start");

    monitor.Start();
    monitor.Tick();
    std::string status = monitor.Status();
    Notify("READY=1\nSTATUS=" + status);

    const uint64_t watchdogUsec = WatchdogMicroseconds();
    const bool watchdog = watchdogUsec > 0;
    // Half the watchdog's interval, in milliseconds: 30000000 microseconds give 15000, which
    // leaves room for a late round.
    const int64_t pingEvery = static_cast<int64_t>(watchdogUsec / 2000);
    // The first ping is due at once. Without a watchdog the maximum value never wins the min below
    // unless nothing else is due.
    int64_t nextPing = watchdog ? SteadyNowMs() : INT64_MAX;
    bool stopping = false;
    while (!stopping) {
        const int64_t due = monitor.Tick();
        const int64_t now = SteadyNowMs();
        // Only a loop that comes round pings: a device call that hangs lets the watchdog act.
        if (watchdog && now >= nextPing) {
            Notify("WATCHDOG=1");
            nextPing = now + pingEvery;
        }
        if (const std::string latest = monitor.Status(); latest != status) {
            status = latest;
            Notify("STATUS=" + status);
        }
        // Sleeps until the next tick or ping, whichever is sooner: 90000 ms to the tick and 15000
        // to the ping give 15000. An overdue time gives 0, since poll takes a negative value as no
        // limit, and the cap of 60000 keeps the result within an int.
        const int64_t wait = std::clamp<int64_t>(std::min(due, nextPing) - now, 0, 60000);
        pollfd ready[] = { { signalFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        if (::poll(ready, 2, static_cast<int>(wait)) <= 0)
            continue;
        uint64_t woken = 0;
        // Reading resets the eventfd to zero; left unread, it would make poll return at once from
        // then on. When only a signal came, the nonblocking read just fails.
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &woken, sizeof woken);
        signalfd_siginfo info {};
        // Takes the queued signals in one round: with HUP and TERM both waiting, the reload is
        // still carried out and the daemon stops after it.
        while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGHUP) {
                Notify("RELOADING=1");
                // Not through Load: its fallback to the defaults applies at the start alone.
                ConfigResult result = LoadConfig(configPath);
                if (const auto* error = std::get_if<ConfigError>(&result)) {
                    LogToStandardError(
                        kError, "reload refused, keeping the running configuration: " + error->Describe());
                    // lastSuccessMs keeps the time of the last good load.
                    reload.successful.store(false);
                } else {
                    Config fresh = std::get<Config>(result);
                    if (const std::string later = RestartKeys(*config, fresh); !later.empty())
                        LogToStandardError(kNotice, "changed, taking effect at restart: " + later);
                    // What only a restart can change stays as it runs.
                    fresh.listenAddress = config->listenAddress;
                    fresh.listenPort = config->listenPort;
                    fresh.journalDirectory = config->journalDirectory;
                    fresh.maxConnections = config->maxConnections;
                    monitor.Reconfigure(fresh);
                    hooks.SetDirectory(fresh.hooksDirectory);
                    hooks.SetLimits(fresh.hookTimeout, fresh.hookOutputLimit);
                    // config keeps the running values of the restart keys, so a pending change is
                    // named again at the next reload: with port 9000 running and 9100 in the file,
                    // listen_port is reported until the restart.
                    config = fresh;
                    LogToStandardError(kInfo, "configuration reloaded from " + configPath);
                    reload.lastSuccessMs.store(WallNowMs());
                    reload.successful.store(true);
                }
                // Sent after a refused reload too, because systemd takes the reload as finished
                // only when READY=1 follows RELOADING=1.
                Notify("READY=1");
            } else {
                stopping = true;
            }
        }
    }
    Notify("STOPPING=1");
    LogToStandardError(kInfo, "stopping");
    // The last poll's readings: what a shutdown hook needs to know.
    monitor.HookDaemon("daemon_stop");
    // Stopped before what it was given: its callbacks use counterState and wakeFd, so those are
    // finished or closed afterwards. Hooks are drained last, which lets the daemon_stop run start
    // and be collected.
    monitor.Stop();
    if (counterState)
        counterState->Finish();
    events.Finish();
    server.Stop();
    // The stop hook gets a moment; whatever still runs then gets TERM.
    hooks.Drain(std::chrono::milliseconds(1000));
    ::close(signalFd);
    ::close(wakeFd);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app { "ostrel-monitord: watches the vehicle computer's microcontroller, serves Prometheus metrics at "
                   "/metrics, journals its events and runs hooks for them.",
        "ostrel-monitord" };
    std::string configPath = kDefaultConfigPath;
    bool checkOnly = false;
    bool simulated = false;
    // The start script takes it; it only reaches the program out of place.
    app.add_flag("--simulated", simulated,
        "As the very first argument of the installed ostrel-monitord: run on the simulated device library that comes "
        "with the package");
    app.add_option("--config", configPath, "The configuration file (default " + configPath + ")");
    app.add_flag("--check-config", checkOnly, "Check the configuration and exit: 0 valid, 2 not");
    app.set_version_flag("--version", std::string("ostrel-monitord ") + OSTREL_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version also arrive here as a ParseError, with an exit code of 0; the other
        // parse errors become 2.
        return app.exit(e) == 0 ? kExitOk : kExitBadConfig;
    }
    if (simulated) {
        std::cerr << "ostrel-monitord: --simulated works only as the very first argument of the installed "
                     "ostrel-monitord; this one runs on the device library the loader found\n";
        return kExitBadConfig;
    }
    // Asks whether the option was used, not what it holds: with the default path named explicitly,
    // a missing file is no longer passed over.
    const bool given = app.count("--config") > 0;
    if (checkOnly) {
        // The same rule as in Load, so the check agrees with what a start would do.
        if (!given && ::access(configPath.c_str(), F_OK) != 0) {
            std::cout << "no " << configPath << ": the defaults apply\n";
            return kExitOk;
        }
        ConfigResult result = LoadConfig(configPath);
        if (const auto* error = std::get_if<ConfigError>(&result)) {
            std::cerr << error->Describe() << "\n";
            return kExitBadConfig;
        }
        std::cout << configPath << ": valid\n";
        return kExitOk;
    }
    return Run(configPath, given);
}

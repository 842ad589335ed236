// The daemon's own health in the exposition: its hooks' runs, its journal's
// losses, its last reload, its build, and the process_* families every
// Prometheus client library exports. Read at scrape time only, from /proc,
// so an idle daemon pays nothing for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "journal/journal.h"
#include "monitord/hooks.h"

namespace monitord {

// Written by the main loop at start and at each SIGHUP, read by scrapes.
struct ReloadStatus {
    std::atomic<bool> successful { true };
    std::atomic<int64_t> lastSuccessMs { 0 }; // since the epoch
};

// What the process's own files under /proc say; what could not be read is empty.
struct ProcessStats {
    std::optional<double> cpuSeconds; // user and system
    std::optional<uint64_t> residentBytes;
    std::optional<uint64_t> openFds;
    std::optional<uint64_t> maxFds; // the soft limit; empty when unlimited
    std::optional<double> startTimeSeconds; // since the epoch
};

class ProcessReader {
public:
    // procRoot: "/proc"; tests give a folder of their own.
    explicit ProcessReader(std::string procRoot = "/proc");
    // self/stat, self/fd and self/limits: three small reads.
    ProcessStats Read() const;

private:
    std::string m_root;
    // The start never changes: read once, with the boot time of /proc/stat.
    std::optional<double> m_startTime;
};

struct HealthSources {
    std::string version; // "1.2.0"
    const HookRunner* hooks = nullptr;
    const ostrel::journal::Writer* journal = nullptr;
    const ReloadStatus* reload = nullptr;
    const ProcessReader* process = nullptr;
};

std::string RenderHealth(const HealthSources& sources);

} // namespace monitord

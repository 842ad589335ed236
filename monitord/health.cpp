/*
 * Renders the daemon's own health as Prometheus text: build, hook runs, journal losses,
 * configuration reloads and process figures. Each source is an optional pointer, and its absence
 * shows in different ways: hooks leave a family without samples, the journal gives default
 * figures, reload and process leave their families out. The process figures are read afresh from a
 * proc folder on each call, except the start time, which is worked out once at construction. A
 * figure that cannot be read stays empty and is not printed, so a failure never looks like a real
 * zero.
 */
#include "monitord/health.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "monitord/metrics.h"

namespace monitord {

namespace {

// A file that cannot be opened gives an empty string, which StatFields then turns into no fields.
// Read to its end rather than by size, since files in /proc report a size of zero.
std::string ReadSmallFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fields of /proc/<pid>/stat after the command's name, which may hold
// blanks and parentheses: fields[0] is the state (field 3).
std::vector<std::string> StatFields(const std::string& stat)
{
    std::vector<std::string> fields;
    // The last parenthesis ends the name. In "7 (a) b) S 1" the first one would make "b)" the
    // state and shift every field after it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::istringstream in(stat.substr(close + 1));
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

// Field n of /proc/<pid>/stat as man 5 proc numbers them (from 1).
std::optional<uint64_t> StatField(const std::vector<std::string>& fields, size_t n)
{
    // Field 14 is fields[11]. The test for n below 3 must come first, as n - 3 is unsigned and
    // would wrap to a huge index.
    if (n < 3 || n - 3 >= fields.size())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(fields[n - 3].c_str(), &end, 10);
    // The whole field has to be a number: no digits at all, or anything after them, gives no
    // value.
    if (end == fields[n - 3].c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

std::optional<uint64_t> BootTime(const std::string& root)
{
    std::ifstream in(root + "/stat");
    for (std::string line; std::getline(in, line);) {
        unsigned long long btime = 0;
        // Lines with another first word convert nothing and are passed over. The value is the boot
        // time in seconds since the epoch.
        if (std::sscanf(line.c_str(), "btime %llu", &btime) == 1)
            return btime;
    }
    return std::nullopt;
}

std::optional<uint64_t> SoftOpenFilesLimit(const std::string& root)
{
    std::ifstream in(root + "/self/limits");
    constexpr std::string_view kName = "Max open files";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kName, 0) != 0)
            continue;
        // The name holds blanks, so it is cut off by length before splitting. From "Max open files
        // 1024 4096 files" the first word left is 1024, the soft limit; the hard limit after it is
        // ignored.
        std::istringstream fields(line.substr(kName.size()));
        std::string soft;
        fields >> soft;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(soft.c_str(), &end, 10);
        if (end == soft.c_str() || *end != '\0')
            return std::nullopt; // "unlimited"
        return value;
    }
    return std::nullopt;
}

// A folder that cannot be opened gives no value rather than zero.
std::optional<uint64_t> OpenDescriptors(const std::string& root)
{
    DIR* folder = ::opendir((root + "/self/fd").c_str());
    if (!folder)
        return std::nullopt;
    uint64_t count = 0;
    // Skips "." and ".."; the other entries are descriptor numbers, one for each open descriptor.
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(folder);
    // The listing's own descriptor included, as the client libraries count.
    return count;
}

// Plain %g keeps six digits and would turn 1700000123.45 into 1.7e+09.
std::string Number(double value)
{
    char text[40];
    // Enough digits for a start time to the hundredth of a second.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Written once per family, ahead of its samples, as the text format wants. The help text goes in
// as it is, so it must hold no newline or backslash.
void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help)
{
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// The labels arrive ready made, as name="value" pairs joined by commas, with the values already
// escaped by the caller. Without labels the braces are left out too.
void Sample(std::string& out, std::string_view name, const std::string& labels, const std::string& value)
{
    out.append(name);
    if (!labels.empty())
        out.append("{").append(labels).append("}");
    out.append(" ").append(value).append("\n");
}

// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// gcc.
std::string Compiler()
{
#if defined(__clang__)
    return "clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "."
        + std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    return "gcc " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "."
        + std::to_string(__GNUC_PATCHLEVEL__);
#else
    return "";
#endif
}

} // namespace

ProcessReader::ProcessReader(std::string procRoot)
    : m_root(std::move(procRoot))
{
    const auto fields = StatFields(ReadSmallFile(m_root + "/self/stat"));
    const auto started = StatField(fields, 22); // clock ticks after the boot
    const auto boot = BootTime(m_root);
    // Needs both parts. A boot at 1700000000 and a start 12345 ticks later, at 100 ticks a second,
    // give 1700000123.45. Kept from here on, so the start time does not move between reads.
    if (started && boot)
        m_startTime = static_cast<double>(*boot) + static_cast<double>(*started) / ::sysconf(_SC_CLK_TCK);
}

ProcessStats ProcessReader::Read() const
{
    ProcessStats stats;
    const auto fields = StatFields(ReadSmallFile(m_root + "/self/stat"));
    const auto user = StatField(fields, 14);
    const auto system = StatField(fields, 15);
    // Both or nothing, as one alone would pass for the total. 150 and 50 ticks at 100 a second are
    // 2 seconds.
    if (user && system)
        stats.cpuSeconds = static_cast<double>(*user + *system) / ::sysconf(_SC_CLK_TCK);
    // The kernel counts this field in pages: 2560 pages of 4096 bytes are 10485760 bytes.
    if (const auto pages = StatField(fields, 24))
        stats.residentBytes = *pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    stats.openFds = OpenDescriptors(m_root);
    stats.maxFds = SoftOpenFilesLimit(m_root);
    stats.startTimeSeconds = m_startTime;
    return stats;
}

std::string RenderHealth(const HealthSources& sources)
{
    std::string out;
    out.reserve(2048);

    Family(out, "ostrel_monitord_build_info", "gauge", "Always 1; the daemon's version and compiler as labels.");
    Sample(out, "ostrel_monitord_build_info",
        "version=\"" + EscapeLabelValue(sources.version) + "\",compiler=\"" + EscapeLabelValue(Compiler()) + "\"", "1");

    Family(out, "ostrel_hook_runs_total", "counter",
        "Runs of each hook in the hooks folder, by how they ended: ok, failed, timeout, refused.");
    // Each hook gets a line for every result, zeros included, so a series exists before its first
    // failure. results is indexed in the order of kHookResultNames, and the two must stay in step.
    if (sources.hooks)
        for (const HookRuns& runs : sources.hooks->RunCounts())
            for (size_t i = 0; i < kHookResultNames.size(); ++i)
                Sample(out, "ostrel_hook_runs_total",
                    "hook=\"" + EscapeLabelValue(runs.hook) + "\",result=\"" + std::string(kHookResultNames[i]) + "\"",
                    std::to_string(runs.results[i]));

    // Taken once, so both journal figures come from the same call to Stats.
    const ostrel::journal::WriterStats journal
        = sources.journal ? sources.journal->Stats() : ostrel::journal::WriterStats {};
    Family(out, "ostrel_journal_records_dropped_total", "counter",
        "Event records the journal dropped because its queue was full.");
    Sample(out, "ostrel_journal_records_dropped_total", "", std::to_string(journal.dropped));
    Family(out, "ostrel_journal_write_errors_total", "counter", "Batches of records the journal could not write.");
    Sample(out, "ostrel_journal_write_errors_total", "", std::to_string(journal.failedBatches));

    if (sources.reload) {
        Family(out, "ostrel_config_last_reload_successful", "gauge",
            "1 when the last reading of the configuration, at start or on SIGHUP, was taken, 0 when refused.");
        Sample(out, "ostrel_config_last_reload_successful", "", sources.reload->successful.load() ? "1" : "0");
        const int64_t ms = sources.reload->lastSuccessMs.load();
        Family(out, "ostrel_config_last_reload_success_timestamp_seconds", "gauge",
            "When the configuration was last taken, in seconds since the epoch.");
        char seconds[40];
        // Split in whole numbers, which keeps the milliseconds exact. The zero padding matters:
        // 1700000000050 gives "1700000000.050", where an unpadded 50 would read as half a second.
        std::snprintf(seconds, sizeof seconds, "%" PRId64 ".%03d", ms / 1000, static_cast<int>(ms % 1000));
        Sample(out, "ostrel_config_last_reload_success_timestamp_seconds", "", seconds);
    }

    // Returns early, so only process families may follow; others placed below would vanish when no
    // reader is given.
    if (!sources.process)
        return out;
    const ProcessStats stats = sources.process->Read();
    // Takes optionals of either number type. An empty one writes neither header nor sample, so no
    // family is announced without a value.
    const auto gauge = [&](std::string_view name, std::string_view type, std::string_view help, auto value) {
        if (!value)
            return;
        Family(out, name, type, help);
        Sample(out, name, "", Number(static_cast<double>(*value)));
    };
    gauge("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.", stats.cpuSeconds);
    gauge("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.", stats.residentBytes);
    gauge("process_open_fds", "gauge", "Number of open file descriptors.", stats.openFds);
    gauge("process_max_fds", "gauge", "Maximum number of open file descriptors.", stats.maxFds);
    gauge("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.",
        stats.startTimeSeconds);
    return out;
}

} // namespace monitord

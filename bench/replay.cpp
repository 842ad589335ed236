// Replay's start on a large recording: a recording of about 500 MB is written
// to a temporary folder (removed after), then a fresh process loads it in the
// simulated library (its first Connect reads it) and reports the time that
// took and its peak resident memory, beside the same for a recording of a few
// lines. The figures go in the README; nothing here asserts a time.
//
//   ostrel-bench-replay [--megabytes N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/ostrel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Supply voltage (mV), ignition, backup battery voltage (mV) and temperature (°C), drifting.
int Value(uint64_t line)
{
    const int drift = static_cast<int>(line / 5 % 100);
    switch (line % 5) {
    case 0:
        return 12000 + drift;
    case 1:
        return static_cast<int>(line / 50000 % 2);
    case 3:
        return 3000 + drift;
    default:
        return 20 + drift / 10;
    }
}

// A window on its System 1 page: ten reads a second, a callback now and then.
uint64_t WriteRecording(const std::string& path, uint64_t bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return 0;
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    uint64_t written = static_cast<uint64_t>(std::fprintf(out,
        "{\"format\":\"ostrel-recording\",\"version\":1,\"program\":\"Ostrel_Utility\","
        "\"started\":\"2026-12-17T20:00:00Z\",\"library\":{\"major\":1,\"minor\":4}}\n"
        "{\"at\":0.5,\"took\":0.000100,\"thread\":1,\"call\":\"Connect\",\"args\":[],\"result\":1}\n"));
    const char* const reads[] = { "GetSupplyVoltage", "GetIgnitionStatus", "GetMDIStatus", "GetBackupBatteryVoltage",
        "GetBackupBatteryTemperature" };
    uint64_t line = 0;
    while (written < bytes) {
        const double at = 1.0 + static_cast<double>(line) * 0.01;
        const char* function = reads[line % 5];
        int n = 0;
        if (line % 10000 == 9999)
            n = std::fprintf(out, "{\"at\":%.6f,\"thread\":2,\"callback\":\"system\",\"code\":%d}\n", at,
                static_cast<int>(line / 10000 % 4));
        else if (line % 5 == 2)
            n = std::fprintf(out,
                "{\"at\":%.6f,\"took\":0.000012,\"thread\":1,\"call\":\"%s\",\"args\":[],\"out\":[%d,%d],"
                "\"result\":1}\n",
                at, function, static_cast<int>(line / 7 % 2), static_cast<int>(line / 11 % 2));
        else
            n = std::fprintf(out,
                "{\"at\":%.6f,\"took\":0.000012,\"thread\":1,\"call\":\"%s\",\"args\":[],\"out\":[%d],"
                "\"result\":1}\n",
                at, function, Value(line));
        if (n < 0)
            break;
        written += static_cast<uint64_t>(n);
        ++line;
    }
    std::fclose(out);
    return written;
}

struct Start {
    double seconds = 0;
    long peakKb = 0;
    int connected = 0;
};

// In a process of its own, so that its peak is replay's alone.
Start MeasureStart(const std::string& recording, const std::string& folder)
{
    int report[2];
    if (::pipe(report) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        setenv("OSTREL_SIM_SCENARIO", recording.c_str(), 1);
        setenv("OSTREL_SIM_FLASH", (folder + "/flash").c_str(), 1);
        const auto begin = Clock::now();
        Start start;
        start.connected = Connect();
        start.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        [[maybe_unused]] const ssize_t n = ::write(report[1], &start, sizeof start);
        ::_exit(0);
    }
    ::close(report[1]);
    Start start;
    if (::read(report[0], &start, sizeof start) != static_cast<ssize_t>(sizeof start))
        start.connected = -1;
    ::close(report[0]);
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    start.peakKb = usage.ru_maxrss;
    return start;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t megabytes = 500;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::strtoull(argv[i + 1], nullptr, 10);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-bench-replay-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    const std::string small = folder + "/small.jsonl";
    const std::string large = folder + "/large.jsonl";
    WriteRecording(small, 1000);
    const uint64_t size = WriteRecording(large, megabytes * 1000 * 1000);
    const Start floor = MeasureStart(small, folder);
    const Start start = MeasureStart(large, folder);
    std::filesystem::remove_all(folder);
    if (size == 0 || floor.connected != 1 || start.connected != 1) {
        std::fprintf(stderr, "the replay did not start (Connect gave %d and %d)\n", floor.connected, start.connected);
        return 1;
    }
    std::printf("| replay start | recording | time | peak resident memory |\n");
    std::printf("|---|---|---|---|\n");
    std::printf("| a few lines | 1 kB | %.3f s | %.1f MB |\n", floor.seconds, static_cast<double>(floor.peakKb) / 1024);
    std::printf("| a long run | %.0f MB | %.1f s | %.1f MB (%.2f x the file) |\n", static_cast<double>(size) / 1e6,
        start.seconds, static_cast<double>(start.peakKb) / 1024,
        static_cast<double>(start.peakKb) * 1024 / static_cast<double>(size));
    return 0;
}

// The recorder's figures: what it adds to a Get call (median, alternating
// batches through the recorder and straight to the simulated library), and
// how large an hour of the window on the System 1 page records, estimated
// from a shorter run of the real window behind `ostrel-cli record`.
//
//   ostrel-bench-recorder [--window-seconds N]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Get = int32_t (*)(int32_t*);

constexpr double kMaxAddedNs = 1000;
constexpr double kMaxHourBytes = 20e6;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double NsPerCall(Get get, int calls)
{
    int32_t value = 0;
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        get(&value);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

int MeasureCall(const std::string& folder)
{
    setenv("OSTREL_RECORDER_LIBRARY", OSTREL_SIM_LIBRARY, 1);
    setenv("OSTREL_RECORDER_OUTPUT", (folder + "/calls.jsonl").c_str(), 1);
    setenv("OSTREL_SIM_FLASH", (folder + "/flash").c_str(), 1);
    void* simulated = dlopen(OSTREL_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* recorder = dlopen(OSTREL_RECORDER, RTLD_NOW | RTLD_LOCAL);
    if (!simulated || !recorder) {
        std::fprintf(stderr, "cannot load the libraries: %s\n", dlerror());
        return 1;
    }
    reinterpret_cast<int32_t (*)()>(dlsym(recorder, "Connect"))();
    const auto direct = reinterpret_cast<Get>(dlsym(simulated, "GetSupplyVoltage"));
    const auto recorded = reinterpret_cast<Get>(dlsym(recorder, "GetSupplyVoltage"));
    constexpr int kBatches = 301;
    constexpr int kCalls = 1000;
    std::vector<double> straight, through;
    for (int b = 0; b < kBatches; ++b) {
        straight.push_back(NsPerCall(direct, kCalls));
        through.push_back(NsPerCall(recorded, kCalls));
        // The recorder's thread writes the batch meanwhile, as between a program's reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    reinterpret_cast<int32_t (*)()>(dlsym(recorder, "Disconnect"))();
    const double added = Median(through) - Median(straight);
    std::printf("Get call: %.0f ns straight, %.0f ns through the recorder: %.0f ns added (at most %.0f) %s\n",
        Median(straight), Median(through), added, kMaxAddedNs, added <= kMaxAddedNs ? "ok" : "OVER");
    return added <= kMaxAddedNs ? 0 : 1;
}

int MeasureWindow(const std::string& folder, int seconds)
{
    const std::string output = folder + "/window.jsonl";
    setenv("OSTREL_SIM_FLASH", (folder + "/flash").c_str(), 1);
    setenv("OSTREL_JOURNAL_DIR", (folder + "/journal").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("OSTREL_SIM_SCENARIO");
    std::vector<std::string> words { OSTREL_CLI, "record", "--output", output, "--", OSTREL_WINDOW };
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return 1;
    }
    // The window shows System 1 from the start; the first seconds of start-up count too.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    struct stat st { };
    if (stat(output.c_str(), &st) != 0) {
        std::fprintf(stderr, "no recording written\n");
        return 1;
    }
    const double hour = static_cast<double>(st.st_size) * 3600.0 / seconds;
    std::printf("window on System 1: %lld bytes in %d s, an hour about %.1f MB (at most %.0f MB) %s\n",
        static_cast<long long>(st.st_size), seconds, hour / 1e6, kMaxHourBytes / 1e6,
        hour <= kMaxHourBytes ? "ok" : "OVER");
    return hour <= kMaxHourBytes ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    if (argc == 3 && std::strcmp(argv[1], "--window-seconds") == 0)
        seconds = std::max(1, std::atoi(argv[2]));
    char pattern[] = "/tmp/ostrel-bench-recorder-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    const int window = MeasureWindow(folder, seconds);
    const int call = MeasureCall(folder);
    std::filesystem::remove_all(folder);
    return window || call;
}

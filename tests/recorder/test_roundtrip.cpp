// The round trip: the real window, headless, on the simulated device with the
// engine-crank scenario, run behind the recorder; then that recording replayed
// on the simulated device, behind the recorder again. Both recordings must
// hold the same calls, the same values at the same moments and the same
// callbacks at the same offsets from Connect, within the clock's tolerance,
// and the window must log the same events both times.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devicesim/functions.h"
#include "recording/reader.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace {

// A 50 ms clock tick, the window's timers and a loaded machine, on each side.
constexpr double kToleranceSeconds = 0.3;
// Simulated time runs this much faster in the first run; the recording keeps
// real time, so it is replayed at 1.
constexpr const char* kSpeed = "5";
// How long each run goes on after its first callback.
constexpr double kAfterCallbackSeconds = 1.5;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double ConnectedAt(const rec::Recording& recording)
{
    for (const rec::RecordedCall& call : recording.calls) {
        if (call.function == sim::Function::Connect && call.result == 1)
            return call.at;
    }
    ADD_FAILURE() << "no successful Connect";
    return 0;
}

class RoundTrip : public ::testing::Test {
protected:
    // Records the window on the given scenario until the recording shows
    // kAfterCallbackSeconds of calls after the first callback; then SIGTERM.
    rec::Recording Record(const std::string& name, const std::string& scenario, const char* speed)
    {
        const std::string folder = dir.path() + "/" + name;
        std::filesystem::create_directories(folder);
        const std::string output = folder + "/run.jsonl";
        setenv("OSTREL_SIM_SCENARIO", scenario.c_str(), 1);
        setenv("OSTREL_SIM_SPEED", speed, 1);
        setenv("OSTREL_SIM_FLASH", (folder + "/flash").c_str(), 1);
        setenv("OSTREL_JOURNAL_DIR", (folder + "/journal").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<std::string> words { OSTREL_CLI, "record", "--output", output, "--", OSTREL_WINDOW };
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, (folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);

        // Waits for a condition, bounded; never a timing assertion.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool enough = false;
        while (!enough && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << name << ": the program ended early with status " << status;
                pid = 0;
                break;
            }
            std::string text = ReadText(output);
            text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
            const rec::ReadResult read = rec::ParseRecording(text);
            if (read.recording && !read.recording->callbacks.empty() && !read.recording->calls.empty())
                enough = read.recording->calls.back().at > read.recording->callbacks.front().at + kAfterCallbackSeconds;
        }
        EXPECT_TRUE(enough) << name << ": no callback and calls after it within 60 s";
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": status " << status;
        }
        const rec::ReadResult read = rec::LoadRecording(output);
        EXPECT_TRUE(read.recording) << read.error;
        return read.recording.value_or(rec::Recording {});
    }

    // The events the window logged: kind, code and condition texts.
    std::vector<std::string> Logged(const std::string& name)
    {
        std::vector<std::string> events;
        std::istringstream lines(ReadText(dir.path() + "/" + name + "/journal/events.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
            if (record.is_object() && record.contains("conditions"))
                events.push_back(record.value("kind", "") + " " + std::to_string(record.value("code", -1)) + " "
                    + record["conditions"].dump());
        }
        return events;
    }

    TempDir dir { "ostrel-roundtrip" };
};

// The values run a showed for a function around a moment (seconds after Connect).
std::set<std::vector<std::optional<int32_t>>> ShownAround(
    const rec::Recording& run, double connected, sim::Function function, double moment)
{
    std::set<std::vector<std::optional<int32_t>>> shown;
    const rec::RecordedCall* before = nullptr;
    for (const rec::RecordedCall& call : run.calls) {
        if (call.function != function || call.result != 1 || !call.out)
            continue;
        const double at = call.at - connected;
        if (at <= moment - kToleranceSeconds)
            before = &call;
        else if (at <= moment + kToleranceSeconds)
            shown.insert(*call.out);
        else if (!before && shown.empty())
            before = &call;
    }
    if (before)
        shown.insert(*before->out);
    return shown;
}

TEST_F(RoundTrip, ReplayedRunMatchesTheRecordedOne)
{
    // The ASan runtime first, the recorder after it.
    if (*OSTREL_ASAN_RUNTIME)
        setenv("LD_PRELOAD", OSTREL_ASAN_RUNTIME, 1);
    const rec::Recording first = Record("first", OSTREL_SOURCE_DIR "/scenarios/engine-crank.json", kSpeed);
    const rec::Recording second = Record("second", dir.path() + "/first/run.jsonl", "1");
    ASSERT_FALSE(HasFailure());

    // The same calls with the same arguments and results, as far as both runs
    // went before SIGTERM closed the window.
    const auto running = [](const rec::Recording& run) {
        size_t n = run.calls.size();
        while (n > 0 && run.calls[n - 1].function == sim::Function::Disconnect)
            --n;
        return n;
    };
    const size_t common = std::min(running(first), running(second));
    ASSERT_GT(common, 20u);
    const double connected1 = ConnectedAt(first);
    const double connected2 = ConnectedAt(second);
    for (size_t i = 0; i < common; ++i) {
        const rec::RecordedCall& a = first.calls[i];
        const rec::RecordedCall& b = second.calls[i];
        ASSERT_EQ(sim::FunctionName(a.function), sim::FunctionName(b.function)) << "call " << i;
        EXPECT_EQ(a.args, b.args) << "call " << i << " " << sim::FunctionName(a.function);
        EXPECT_EQ(a.result, b.result) << "call " << i << " " << sim::FunctionName(a.function);
        EXPECT_EQ(a.text, b.text) << "call " << i;
        // Each value replayed is one the first run showed around the same moment.
        if (b.out && b.result == 1) {
            const double moment = b.at - connected2;
            const auto shown = ShownAround(first, connected1, b.function, moment);
            EXPECT_TRUE(shown.contains(*b.out))
                << "call " << i << " " << sim::FunctionName(b.function) << " at " << moment << " s";
        }
    }

    // The same callbacks at the same offsets from Connect.
    ASSERT_FALSE(first.callbacks.empty());
    ASSERT_EQ(first.callbacks.size(), second.callbacks.size());
    for (size_t i = 0; i < first.callbacks.size(); ++i) {
        EXPECT_EQ(first.callbacks[i].battery, second.callbacks[i].battery);
        EXPECT_EQ(first.callbacks[i].code, second.callbacks[i].code);
        EXPECT_NEAR(first.callbacks[i].at - connected1, second.callbacks[i].at - connected2, kToleranceSeconds);
    }

    // The window logged the same events: the crank's "Lower voltage".
    const std::vector<std::string> logged = Logged("first");
    EXPECT_EQ(logged, Logged("second"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "system_event 2 [\"Lower voltage\"]");
}

} // namespace

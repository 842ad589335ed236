// Fixture for ostrel-cli as a user runs it: the real program on the real
// simulated library, with a flash file and an event journal in a folder of its
// own (mkdtemp).
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace clitest {

struct Result {
    int status = -1; // exit status; 128 + signal when killed
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every line of standard output is one JSON document.
inline std::vector<nlohmann::json> JsonLines(const std::string& out)
{
    std::vector<nlohmann::json> documents;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        documents.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_FALSE(documents.back().is_discarded()) << "not JSON: " << line;
    }
    return documents;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-cli-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        flash = (dir / "flash").string();
        std::ofstream(flash) << "ostrel-sim-flash 1\n";
        journal = dir / "journal";
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path Write(const std::string& name, const std::string& content)
    {
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }

    // Starts the program; its output goes to files in the test's folder.
    pid_t Start(const std::vector<std::string>& args, const std::string& scenario = {},
        const std::string& stdinPath = "/dev/null")
    {
        std::vector<std::string> env;
        const auto dropped = [&](const std::string& entry) {
            if (entry.rfind("OSTREL_SIM_", 0) == 0 || entry.rfind("OSTREL_JOURNAL_DIR=", 0) == 0)
                return true;
            return std::any_of(unsetEnv.begin(), unsetEnv.end(),
                [&](const std::string& name) { return entry.rfind(name + "=", 0) == 0; });
        };
        for (char** e = environ; *e; ++e) {
            if (!dropped(*e))
                env.push_back(*e);
        }
        env.push_back("OSTREL_SIM_FLASH=" + flash);
        if (!journal.empty())
            env.push_back("OSTREL_JOURNAL_DIR=" + journal.string());
        if (!scenario.empty())
            env.push_back("OSTREL_SIM_SCENARIO=" + Write("scenario.json", scenario).string());
        std::vector<std::string> argv { OSTREL_CLI };
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string outPath = (dir / "stdout").string(), errPath = (dir / "stderr").string();
        // Emptied before the program starts, so nobody reads a previous run's output.
        std::filesystem::remove(outPath);
        std::filesystem::remove(errPath);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open(stdinPath.c_str(), O_RDONLY);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (stdoutTo == "closed") {
                ::close(1);
            } else if (!stdoutTo.empty()) {
                const int other = ::open(stdoutTo.c_str(), O_WRONLY);
                ::dup2(other, 1);
            }
            if (fileSizeLimit > 0) {
                const rlimit limit { fileSizeLimit, fileSizeLimit };
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> cargv, cenv;
            for (auto& a : argv)
                cargv.push_back(a.data());
            cargv.push_back(nullptr);
            for (auto& e : env)
                cenv.push_back(e.data());
            cenv.push_back(nullptr);
            ::execve(cargv[0], cargv.data(), cenv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Waits for the program, at most a generous limit (a hang fails the test, not CI).
    Result Finish(pid_t pid)
    {
        Result result;
        int status = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > limit) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "the program did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = ReadFile(dir / "stdout");
        result.err = ReadFile(dir / "stderr");
        // Whatever the verb, the library's own console lines never reach standard output.
        EXPECT_EQ(result.out.find("ostrel-sim"), std::string::npos) << result.out;
        return result;
    }

    Result Run(const std::vector<std::string>& args, const std::string& scenario = {})
    {
        return Finish(Start(args, scenario));
    }

    // Waits until standard output holds the text.
    bool WaitForOutput(const std::string& text)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            if (ReadFile(dir / "stdout").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The journal's lines, each one JSON document.
    std::vector<nlohmann::json> JournalLines() { return JsonLines(ReadFile(journal / "events.jsonl")); }

    std::filesystem::path dir;
    std::string flash;
    // OSTREL_JOURNAL_DIR; empty: not set.
    std::filesystem::path journal;
    // Left out of the program's environment.
    std::vector<std::string> unsetEnv;
    // Standard output: the file "stdout" in the folder when empty, "closed",
    // or another file such as /dev/full.
    std::string stdoutTo;
    // RLIMIT_FSIZE for the program, in bytes; 0: none.
    rlim_t fileSizeLimit = 0;
};

} // namespace clitest

// Shared pieces of the daemon's tests: a virtual clock, a log recorder and
// hook scripts written into a temporary folder.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "monitord/log.h"

namespace monitordtest {

struct VirtualClock {
    std::atomic<int64_t> ms { 0 };
    std::function<int64_t()> Source()
    {
        return [this] { return ms.load(); };
    }
};

class LogRecorder {
public:
    monitord::Logger Sink()
    {
        return [this](monitord::Priority, const std::string& text) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(text);
        };
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool Contains(const std::string& part)
    {
        for (const auto& line : Lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

inline void WriteScript(const std::string& path, const std::string& body, mode_t mode = 0700)
{
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Real processes end in real time: wait for a condition, bounded, never a fixed sleep.
template <typename Predicate> bool WaitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace monitordtest

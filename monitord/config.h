// The daemon's settings: one TOML file, every key optional. A file that is
// not what we expect is refused whole, with where and why, never half used.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace monitord {

inline constexpr const char* kDefaultConfigPath = "/etc/ostrel-utility/monitord.toml";
inline constexpr uint16_t kDefaultPort = 9078;

struct Config {
    std::chrono::milliseconds pollInterval { 1000 };
    // Used for a minute after any event or alarm.
    std::chrono::milliseconds alertPollInterval { 250 };
    std::string listenAddress = "127.0.0.1";
    uint16_t listenPort = kDefaultPort;
    size_t maxConnections = 64; // at once, on /metrics
    std::string textfileDirectory; // empty: none
    std::string hooksDirectory = "/etc/ostrel-utility/hooks.d"; // empty: no hooks
    std::string journalDirectory; // empty: $STATE_DIRECTORY, else the user's state folder
    int lostAfter = 3; // failed polls in a row
    std::chrono::milliseconds hookTimeout { 30000 };
    size_t hookOutputLimit = 4096; // bytes kept of each run's output
};

struct ConfigError {
    std::string file;
    int line = 0; // 0 when the error is the file's as a whole
    int column = 0;
    std::string reason;
    // file:line:column: reason
    std::string Describe() const;
};

using ConfigResult = std::variant<Config, ConfigError>;

ConfigResult ParseConfig(std::string_view text, const std::string& fileName);
// A missing, unreadable or oversized file is an error like a bad one.
ConfigResult LoadConfig(const std::string& path);

} // namespace monitord

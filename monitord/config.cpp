#include "monitord/config.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include <toml++/toml.h>

#include "common/statefiles.h"
#include "common/terminaltext.h"
#include "monitord/trust.h"

namespace monitord {

namespace {

constexpr size_t kMaxConfigBytes = 64 * 1024;
// toml++ recurses on nesting and on dotted keys: a file of the size allowed
// can hold enough of either to overflow the stack, so they are counted first.
// Our keys are flat; these limits leave room for any sensible mistake.
constexpr int kMaxNesting = 16;
constexpr int kMaxKeyParts = 16;

struct Refused {
    ConfigError error;
};

[[noreturn]] void Refuse(const toml::node& node, const std::string& file, std::string reason)
{
    const auto& where = node.source().begin;
    throw Refused { { file, static_cast<int>(where.line), static_cast<int>(where.column), std::move(reason) } };
}

std::string Decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double Number(const toml::node& node, const std::string& file, std::string_view key)
{
    if (auto v = node.value_exact<int64_t>())
        return static_cast<double>(*v);
    if (auto v = node.value_exact<double>())
        return *v;
    Refuse(node, file, std::string(key) + " must be a number");
}

std::chrono::milliseconds Seconds(
    const toml::node& node, const std::string& file, std::string_view key, double min, double max)
{
    const double s = Number(node, file, key);
    if (!std::isfinite(s) || s < min || s > max)
        Refuse(node, file, std::string(key) + " must be " + Decimal(min) + " to " + Decimal(max) + " seconds");
    return std::chrono::milliseconds(static_cast<int64_t>(std::llround(s * 1000)));
}

int64_t Integer(const toml::node& node, const std::string& file, std::string_view key, int64_t min, int64_t max)
{
    const auto v = node.value_exact<int64_t>();
    if (!v)
        Refuse(node, file, std::string(key) + " must be a whole number");
    if (*v < min || *v > max)
        Refuse(node, file, std::string(key) + " must be " + std::to_string(min) + " to " + std::to_string(max));
    return *v;
}

std::string Text(const toml::node& node, const std::string& file, std::string_view key, bool absolutePath)
{
    const auto v = node.value_exact<std::string>();
    if (!v)
        Refuse(node, file, std::string(key) + " must be a string");
    if (v->find('\0') != std::string::npos)
        Refuse(node, file, std::string(key) + " must not hold a NUL character");
    if (absolutePath && !v->empty() && v->front() != '/')
        Refuse(node, file, std::string(key) + " must be an absolute path");
    return *v;
}

// A look at the text before the parser's: nesting of arrays, inline tables and
// table headers, and the parts of each key, outside strings and comments.
// Outside them TOML allows only ASCII, and the parser's test for other
// blanks reaches code it marks unreachable with some characters (é among
// them): those are refused here, and in multi-line strings too.
std::optional<ConfigError> Prescan(std::string_view text, const std::string& file)
{
    int line = 1;
    size_t lineStart = 0;
    std::string containers; // '[' array, '{' inline table, 'h' table header
    bool inKey = true; // where a key may stand
    int keyParts = 1;
    char last = '\n'; // the last character outside strings and comments, blanks aside
    bool valueWord = false;
    const auto refuse = [&](size_t at, std::string reason) {
        return ConfigError { file, line, static_cast<int>(at - lineStart) + 1, std::move(reason) };
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char before = std::exchange(last, c == ' ' || c == '\t' || c == '\r' ? last : c);
        // A quote opens a string only where a key or a value begins; elsewhere
        // the parser takes it as part of a word, and so does this look.
        const bool opens
            = std::string_view("\n=[{,").find(before) != std::string_view::npos || (before == '.' && inKey);
        // A bare value (a number, a date, true) is read on to a blank, a comma,
        // a bracket's end or a comment, whatever comes in between.
        if (!inKey && valueWord && std::string_view(" \t\r\n,]}#").find(c) != std::string_view::npos)
            valueWord = false;
        else if (!inKey && !valueWord && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-'))
            valueWord = true;
        if (valueWord && (c == '"' || c == '\'' || c == '[' || c == '{' || c == '='))
            return refuse(i, std::string("unexpected ") + c + " in a value");
        if (c == '\n') {
            ++line;
            lineStart = i + 1;
            if (containers.empty()) {
                inKey = true;
                keyParts = 1;
            }
        } else if (c == '#') {
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
        } else if ((c == '"' || c == '\'') && opens) {
            // Strings, basic (with escapes) or literal, on one line or three quotes long.
            const bool triple = text.substr(i, 3) == std::string(3, c);
            size_t j = i + (triple ? 3 : 1);
            while (j < text.size()) {
                if (text[j] == c && (!triple || text.substr(j, 3) == std::string(3, c)))
                    break;
                if (text[j] == '\n') {
                    if (!triple)
                        break; // left for the parser to refuse; the line is counted above
                    ++line;
                    lineStart = j + 1;
                }
                if (c == '"' && text[j] == '\\' && j + 1 < text.size()
                    && static_cast<unsigned char>(text[j + 1]) >= 0x80)
                    return refuse(j, "an escape sequence TOML does not have");
                // Where a line ends in a backslash the parser's blank test meets them too.
                if (triple && static_cast<unsigned char>(text[j]) >= 0x80)
                    return refuse(j, "a character other than ASCII in a multi-line string");
                j += c == '"' && text[j] == '\\' && j + 1 < text.size() && text[j + 1] != '\n' ? 2 : 1;
            }
            if (j >= text.size())
                break;
            i = text[j] == '\n' ? j - 1 : j + (triple ? 2 : 0);
        } else if (c == '.' && inKey) {
            if (++keyParts > kMaxKeyParts)
                return refuse(i, "a dotted key of more than " + std::to_string(kMaxKeyParts) + " parts");
        } else if (c == '=' && inKey) {
            inKey = false;
        } else if (c == '[' || c == '{') {
            const bool header = c == '[' && inKey && (containers.empty() || containers.back() == 'h');
            containers += header ? 'h' : c;
            if (static_cast<int>(containers.size()) > kMaxNesting)
                return refuse(i, "nesting deeper than " + std::to_string(kMaxNesting) + " levels");
            inKey = header || c == '{';
            keyParts = 1;
        } else if (c == ']' || c == '}') {
            if (!containers.empty())
                containers.pop_back();
            inKey = !containers.empty() && containers.back() == 'h';
        } else if (c == ',' && !containers.empty() && containers.back() == '{') {
            inKey = true;
            keyParts = 1;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            return refuse(i, "a character TOML allows only in strings and comments");
        }
    }
    return std::nullopt;
}

using Setter = std::function<void(Config&, const toml::node&, const std::string&)>;

const std::map<std::string, Setter, std::less<>>& Keys()
{
    static const std::map<std::string, Setter, std::less<>> keys {
        { "poll_interval",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.pollInterval = Seconds(n, f, "poll_interval", 0.1, 3600);
            } },
        { "alert_poll_interval",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.alertPollInterval = Seconds(n, f, "alert_poll_interval", 0.1, 3600);
            } },
        { "listen_address",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.listenAddress = Text(n, f, "listen_address", false);
                if (c.listenAddress.empty())
                    Refuse(n, f, "listen_address must not be empty");
            } },
        { "listen_port",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.listenPort = static_cast<uint16_t>(Integer(n, f, "listen_port", 1, 65535));
            } },
        { "max_connections",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.maxConnections = static_cast<size_t>(Integer(n, f, "max_connections", 1, 1024));
            } },
        { "textfile_directory",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.textfileDirectory = Text(n, f, "textfile_directory", true);
            } },
        { "hooks_directory",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.hooksDirectory = Text(n, f, "hooks_directory", true);
            } },
        { "journal_directory",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.journalDirectory = Text(n, f, "journal_directory", true);
            } },
        { "lost_after",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.lostAfter = static_cast<int>(Integer(n, f, "lost_after", 1, 1000));
            } },
        { "hook_timeout",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.hookTimeout = Seconds(n, f, "hook_timeout", 1, 3600);
            } },
        { "hook_output_limit",
            [](Config& c, const toml::node& n, const std::string& f) {
                c.hookOutputLimit = static_cast<size_t>(Integer(n, f, "hook_output_limit", 0, 1 << 20));
            } },
    };
    return keys;
}

} // namespace

std::string ConfigError::Describe() const
{
    if (line <= 0)
        return file + ": " + reason;
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + reason;
}

ConfigResult ParseConfig(std::string_view text, const std::string& fileName)
{
    if (auto refused = Prescan(text, fileName))
        return *refused;
    try {
        const toml::table table = toml::parse(text, fileName);
        Config config;
        for (const auto& [key, node] : table) {
            const auto found = Keys().find(key.str());
            if (found == Keys().end()) {
                const auto& where = key.source().begin;
                throw Refused { { fileName, static_cast<int>(where.line), static_cast<int>(where.column),
                    "unknown key " + ostrel::EscapeForTerminal(key.str()) } };
            }
            found->second(config, node, fileName);
        }
        return config;
    } catch (const toml::parse_error& e) {
        // The parser quotes what it saw, control characters and all: --check-config prints it.
        return ConfigError { fileName, static_cast<int>(e.source().begin.line),
            static_cast<int>(e.source().begin.column), ostrel::EscapeForTerminal(e.description()) };
    } catch (const Refused& r) {
        return r.error;
    }
}

ConfigResult LoadConfig(const std::string& path)
{
    std::string contents;
    std::string whyNot;
    if (whyNot = UntrustedConfigFile(path); !whyNot.empty())
        return ConfigError { path, 0, 0, whyNot };
    if (!ostrel::state::ReadRegularFile(path, kMaxConfigBytes, contents, whyNot))
        return ConfigError { path, 0, 0, whyNot };
    return ParseConfig(contents, path);
}

} // namespace monitord

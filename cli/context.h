// What every verb works with: where its output goes, whether it speaks JSON,
// the device connection, and how it reports failure.
#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"

namespace cli {

// The documented exit statuses.
enum ExitCode : int {
    kDone = 0,
    kDeviceFailed = 1,
    kUsage = 2,
    kNoConnection = 3,
    kPartlyApplied = 4,
};

class Context {
public:
    Context(std::ostream& out, std::ostream& err, bool json);
    // Disconnects when Connect was called, as the window does when it closes.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool Json() const { return m_json; }
    std::ostream& Out() { return m_out; }
    std::ostream& Err() { return m_err; }

    // Connects once; reports the failure itself and returns false.
    bool Connect();
    void Disconnect();

    // One JSON document on its own line, flushed.
    void Emit(const nlohmann::json& document);
    // Words on standard error (outside text already made printable by the
    // caller); with --json also {"error": ...} on standard output.
    int Fail(int code, const std::string& message, nlohmann::json details = nullptr);
    void Note(const std::string& message);

    // Time of day for the device clock; tests pin it.
    catalogue::Clock clock = catalogue::LocalTimeOfDay;

private:
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_json;
    bool m_connectCalled = false;
};

// JSON text that survives bytes that are not UTF-8.
std::string Dump(const nlohmann::json& document, int indent = -1);

// Two aligned columns.
void PrintColumns(std::ostream& out, const std::vector<std::pair<std::string, std::string>>& rows);

} // namespace cli

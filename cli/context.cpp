/*
 * Carries a verb's output, error reports and device connection. Results go to m_out, as JSON lines
 * through Emit or as text; messages go to m_err, and Fail adds an error document when JSON is on.
 * m_connectCalled pairs the library's Connect with one Disconnect, which the destructor issues if
 * the verb did not.
 */
#include "cli/context.h"

#include <algorithm>
#include <ostream>

#include "device/ostrel.h"

namespace cli {

Context::Context(std::ostream& out, std::ostream& err, bool json)
    : m_out(out)
    , m_err(err)
    , m_json(json)
{
}

Context::~Context()
{
    Disconnect();
}

bool Context::Connect()
{
    if (m_connectCalled)
        return true;
    // Set before the attempt, so Disconnect reaches the library even after a failed Connect.
    m_connectCalled = true;
    if (::Connect() == 1)
        return true;
    Fail(kNoConnection, "cannot connect to the device (Connect failed)");
    return false;
}

void Context::Disconnect()
{
    if (!m_connectCalled)
        return;
    m_connectCalled = false;
    ::Disconnect();
}

void Context::Emit(const nlohmann::json& document)
{
    m_out << Dump(document) << '\n';
    m_out.flush();
}

// Returns code unchanged, so a verb can end with return context.Fail(...). Keys in details
// overwrite message or exit_code; the null default adds nothing.
int Context::Fail(int code, const std::string& message, nlohmann::json details)
{
    m_err << "ostrel-cli: " << message << '\n';
    m_err.flush();
    if (m_json) {
        nlohmann::json error = { { "message", message }, { "exit_code", code } };
        if (details.is_object())
            error.update(details);
        Emit({ { "error", error } });
    }
    return code;
}

void Context::Note(const std::string& message)
{
    m_err << "ostrel-cli: " << message << '\n';
    m_err.flush();
}

std::string Dump(const nlohmann::json& document, int indent)
{
    return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PrintColumns(std::ostream& out, const std::vector<std::pair<std::string, std::string>>& rows)
{
    // Widths count bytes: left cells of 3 and 5 bytes get 4 and 2 spaces.
    size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.first.size());
    for (const auto& [left, right] : rows)
        out << left << std::string(width - left.size() + 2, ' ') << right << '\n';
    out.flush();
}

} // namespace cli

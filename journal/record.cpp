#include "journal/journal.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "catalogue/events.h"

namespace ostrel::journal {
namespace {

// Cursor over a time text; every step fails softly.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }
    bool AtEnd() const { return m_pos == m_text.size(); }
    bool Peek(char c) const { return !AtEnd() && m_text[m_pos] == c; }
    bool Take(char c)
    {
        if (!Peek(c))
            return false;
        ++m_pos;
        return true;
    }
    // Exactly digits digits.
    bool Number(int digits, int& value)
    {
        if (m_text.size() - m_pos < static_cast<size_t>(digits))
            return false;
        value = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = m_text[m_pos + i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        m_pos += digits;
        return true;
    }
    // One or more digits; the count read goes to digits.
    bool Digits(int64_t& value, int& digits)
    {
        const auto* begin = m_text.data() + m_pos;
        const auto* end = m_text.data() + m_text.size();
        const auto [ptr, ec] = std::from_chars(begin, end, value);
        if (ec != std::errc() || ptr == begin || *begin == '-' || *begin == '+')
            return false;
        digits = static_cast<int>(ptr - begin);
        m_pos += digits;
        return true;
    }
    std::string_view Rest() const { return m_text.substr(m_pos); }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

std::optional<TimePoint> ParseRelative(std::string_view text, TimePoint now)
{
    Scanner scan(text);
    int64_t amount = 0;
    int digits = 0;
    if (!scan.Digits(amount, digits) || digits > 9)
        return std::nullopt;
    const std::string_view unit = scan.Rest();
    int64_t seconds = 0;
    if (unit == "s")
        seconds = amount;
    else if (unit == "m")
        seconds = amount * 60;
    else if (unit == "h")
        seconds = amount * 3600;
    else if (unit == "d")
        seconds = amount * 86400;
    else
        return std::nullopt;
    return now - std::chrono::seconds(seconds);
}

} // namespace

std::string_view KindName(Kind kind)
{
    switch (kind) {
    case Kind::SystemEvent:
        return "system_event";
    case Kind::BatteryAlarm:
        return "battery_alarm";
    case Kind::Dropped:
        return "dropped";
    }
    return "";
}

std::vector<std::string> SystemEventConditions(uint32_t code)
{
    std::vector<std::string> words;
    for (const catalogue::SystemEvent& event : catalogue::kSystemEvents) {
        if (code & event.mask)
            words.emplace_back(event.text);
    }
    return words;
}

std::vector<std::string> BatteryAlarmConditions(uint32_t code)
{
    // The Battery page knows three codes; any other names no condition.
    std::vector<std::string> words;
    if (const catalogue::BatteryAlarm* alarm = catalogue::FindBatteryAlarm(code)) {
        for (size_t i = 0; i < catalogue::kAlarmConditions.size(); ++i) {
            if (alarm->conditions & (1u << i))
                words.emplace_back(catalogue::kAlarmConditions[i].text);
        }
    }
    return words;
}

Record MakeSystemEvent(TimePoint time, uint32_t code, std::string program)
{
    code &= 0xFF;
    return { time, Kind::SystemEvent, code, SystemEventConditions(code), std::move(program) };
}

Record MakeBatteryAlarm(TimePoint time, uint32_t code, std::string program)
{
    code &= 0xFF;
    return { time, Kind::BatteryAlarm, code, BatteryAlarmConditions(code), std::move(program) };
}

std::string FormatLocalTime(TimePoint time)
{
    const auto ms = time.time_since_epoch().count();
    int64_t seconds = ms / 1000;
    int64_t millis = ms % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local {};
    if (!localtime_r(&t, &local))
        return {};
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis),
        offsetMinutes < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    return text;
}

namespace {

// A date that does not exist (30 February) is refused, not carried into March.
int DaysInMonth(int year, int month)
{
    constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The journal's own stamps must carry their offset; typed times may leave it out.
std::optional<TimePoint> ParseAbsolute(std::string_view text, bool requireOffset)
{
    Scanner scan(text);
    std::tm fields {};
    int year = 0, month = 0, day = 0;
    if (!scan.Number(4, year) || !scan.Take('-') || !scan.Number(2, month) || !scan.Take('-') || !scan.Number(2, day))
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, millis = 0;
    if (scan.Take('T') || scan.Take(' ')) {
        if (!scan.Number(2, hour) || !scan.Take(':') || !scan.Number(2, minute))
            return std::nullopt;
        if (scan.Take(':')) {
            if (!scan.Number(2, second))
                return std::nullopt;
            if (scan.Take('.')) {
                int64_t fraction = 0;
                int digits = 0;
                if (!scan.Digits(fraction, digits) || digits > 9)
                    return std::nullopt;
                while (digits > 3) {
                    fraction /= 10;
                    --digits;
                }
                while (digits < 3) {
                    fraction *= 10;
                    ++digits;
                }
                millis = static_cast<int>(fraction);
            }
        }
    }
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;

    std::optional<int> offsetSeconds;
    if (scan.Take('Z')) {
        offsetSeconds = 0;
    } else if (scan.Peek('+') || scan.Peek('-')) {
        const int sign = scan.Take('-') ? -1 : (scan.Take('+'), 1);
        int offHours = 0, offMinutes = 0;
        if (!scan.Number(2, offHours))
            return std::nullopt;
        scan.Take(':');
        if (!scan.Number(2, offMinutes) || offHours > 23 || offMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (offHours * 3600 + offMinutes * 60);
    }
    if (!scan.AtEnd() || (requireOffset && !offsetSeconds))
        return std::nullopt;

    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    std::time_t seconds = 0;
    if (offsetSeconds) {
        seconds = timegm(&fields) - *offsetSeconds;
    } else {
        fields.tm_isdst = -1;
        seconds = std::mktime(&fields);
    }
    return TimePoint(std::chrono::seconds(seconds)) + std::chrono::milliseconds(millis);
}

} // namespace

std::optional<TimePoint> ParseTime(std::string_view text, TimePoint now)
{
    if (auto relative = ParseRelative(text, now))
        return relative;
    return ParseAbsolute(text, false);
}

std::string ToJsonLine(const Record& record)
{
    nlohmann::ordered_json line;
    line["time"] = FormatLocalTime(record.time);
    line["kind"] = KindName(record.kind);
    if (record.kind == Kind::Dropped) {
        line["count"] = record.code;
    } else {
        line["code"] = record.code;
        line["conditions"] = record.conditions;
    }
    line["program"] = record.program;
    // Odd bytes in a program name must not cost the line.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Record> FromJsonLine(std::string_view text)
{
    const auto line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object())
        return std::nullopt;
    const auto field = [&](const char* name) -> const nlohmann::json* {
        const auto it = line.find(name);
        return it == line.end() ? nullptr : &*it;
    };
    const auto* time = field("time");
    const auto* kind = field("kind");
    const auto* program = field("program");
    if (!time || !time->is_string() || !kind || !kind->is_string() || !program || !program->is_string())
        return std::nullopt;

    Record record;
    const auto parsedTime = ParseAbsolute(time->get<std::string>(), true);
    if (!parsedTime)
        return std::nullopt;
    record.time = *parsedTime;
    record.program = program->get<std::string>();

    const std::string kindName = kind->get<std::string>();
    const char* countField = "code";
    if (kindName == KindName(Kind::SystemEvent)) {
        record.kind = Kind::SystemEvent;
    } else if (kindName == KindName(Kind::BatteryAlarm)) {
        record.kind = Kind::BatteryAlarm;
    } else if (kindName == KindName(Kind::Dropped)) {
        record.kind = Kind::Dropped;
        countField = "count";
    } else {
        return std::nullopt;
    }
    const auto* code = field(countField);
    if (!code || !code->is_number_unsigned() || code->get<uint64_t>() > UINT32_MAX)
        return std::nullopt;
    record.code = code->get<uint32_t>();
    if (record.kind != Kind::Dropped) {
        const auto* conditions = field("conditions");
        if (!conditions || !conditions->is_array())
            return std::nullopt;
        for (const auto& word : *conditions) {
            if (!word.is_string())
                return std::nullopt;
            record.conditions.push_back(word.get<std::string>());
        }
    }
    return record;
}

} // namespace ostrel::journal

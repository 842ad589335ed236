#include "record.h"

#include <nlohmann/json.hpp>

#include "devicesim/functions.h"

namespace rec {

namespace {

using json = nlohmann::ordered_json;

double Seconds(int64_t ns)
{
    return static_cast<double>(ns) / 1e9;
}

std::string Dumped(const json& line)
{
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string RecordLine(const Record& record)
{
    json line;
    line["at"] = Seconds(record.atNs);
    if (record.kind == Record::Kind::Callback) {
        line["thread"] = record.thread;
        line["callback"] = record.battery ? "battery" : "system";
        line["code"] = record.code;
        return Dumped(line);
    }
    line["took"] = Seconds(record.tookNs);
    line["thread"] = record.thread;
    const auto function = static_cast<sim::Function>(record.function);
    line["call"] = sim::FunctionName(function);
    json args = json::array();
    for (int i = 0; i < record.inCount; ++i)
        args.push_back(record.in[i]);
    line["args"] = std::move(args);
    if (function == sim::Function::RegisterBatteryCallBackFunction
        || function == sim::Function::RegisterSystemAlarmCallBackFunction)
        line["callback"] = record.callbackGiven;
    if (record.outRead && record.outCount > 0) {
        json out = json::array();
        for (int i = 0; i < record.outCount; ++i)
            out.push_back(record.outNull & (1u << i) ? json(nullptr) : json(record.out[i]));
        line["out"] = std::move(out);
    }
    if (record.outRead && function == sim::Function::Get_BIOS_Version_W)
        line["text"] = record.text;
    line["result"] = record.result;
    return Dumped(line);
}

std::string DroppedLine(int64_t atNs, uint64_t dropped)
{
    return Dumped({ { "at", Seconds(atNs) }, { "dropped", dropped } });
}

std::string Utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace rec

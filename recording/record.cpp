/*
 * Turns one Record, or a count of lost ones, into a line of JSON text. Times go from nanoseconds
 * to seconds, and the fields written depend on whether the record is a call or a callback. Both
 * functions end in Dumped, which fixes the output style.
 */
#include "recording/record.h"

#include <nlohmann/json.hpp>

#include "device/functions.h"

namespace rec {

namespace {

// Keys stay in the order written.
using OrderedJson = nlohmann::ordered_json;

double Seconds(int64_t ns)
{
    return static_cast<double>(ns) / 1e9;
}

std::string Dumped(const OrderedJson& line)
{
    // -1 keeps the JSON on one line, as the format requires. With replace, invalid UTF-8 becomes
    // U+FFFD; the default would throw and lose the line.
    return line.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace

std::string RecordLine(const Record& record)
{
    OrderedJson line;
    line["at"] = Seconds(record.atNs);
    if (record.kind == Record::Kind::Callback) {
        line["thread"] = record.thread;
        line["callback"] = record.battery ? "battery" : "system";
        line["code"] = record.code;
        return Dumped(line);
    }
    line["took"] = Seconds(record.tookNs);
    line["thread"] = record.thread;
    const auto function = static_cast<ostrel::Function>(record.function);
    line["call"] = ostrel::FunctionName(function);
    OrderedJson args = OrderedJson::array();
    for (int i = 0; i < record.inCount; ++i)
        args.push_back(record.in[i]);
    line["args"] = std::move(args);
    if (function == ostrel::Function::RegisterBatteryCallBackFunction
        || function == ostrel::Function::RegisterSystemAlarmCallBackFunction)
        line["callback"] = record.callbackGiven;
    if (record.outRead && record.outCount > 0) {
        OrderedJson out = OrderedJson::array();
        // Bit i of outNull decides: with outCount 2 and outNull 2, the first value is written and
        // the second becomes null.
        for (int i = 0; i < record.outCount; ++i)
            out.push_back(record.outNull & (1u << i) ? OrderedJson(nullptr) : OrderedJson(record.out[i]));
        line["out"] = std::move(out);
    }
    if (record.outRead && function == ostrel::Function::Get_BIOS_Version_W)
        line["text"] = record.text;
    line["result"] = record.result;
    return Dumped(line);
}

std::string DroppedLine(int64_t atNs, uint64_t dropped)
{
    return Dumped({ { "at", Seconds(atNs) }, { "dropped", dropped } });
}

} // namespace rec

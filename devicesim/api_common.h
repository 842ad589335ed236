// Shared by the exported functions: reads, commands and their trace text.
#pragma once

#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devicesim/device.h"

namespace sim::api {

template <class... Out> bool AllValid(Out*... out)
{
    return ((out != nullptr) && ...);
}

// Nothing but a result leaves the library: whatever goes wrong inside a call
// fails it, with one line on standard error, and the next call starts afresh.
template <class Body> auto Guarded(Function function, Body&& body) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (const std::exception& e) {
        ReportInternalFailure(function, e.what());
    } catch (...) {
        ReportInternalFailure(function, "unknown exception");
    }
    return 0;
}

// A read of the model into the caller's out-values; fails while not
// connected and on a null out-pointer.
template <class Body> int32_t Read(Function function, std::initializer_list<int32_t*> outValues, Body&& body)
{
    return Guarded(function, [&] {
        return Device::Instance().Call(
            function, Device::Access::Connected,
            [&](Model& model) {
                for (const int32_t* out : outValues) {
                    if (!out)
                        return Result::BadArgument;
                }
                body(static_cast<const Model&>(model));
                return Result::Ok;
            },
            {}, std::span<int32_t* const>(outValues.begin(), outValues.size()));
    });
}

// "SetDelayTimeOption(5, 1, 2, 0)": a command as the trace shows it.
inline std::string CommandText(Function function, const std::vector<int32_t>& args)
{
    std::string text(FunctionName(function));
    text += '(';
    for (size_t i = 0; i < args.size(); ++i)
        text += (i ? ", " : "") + std::to_string(args[i]);
    return text + ')';
}

// A command that changes the device; traced with its result.
template <class Body> int32_t Command(Function function, std::initializer_list<int32_t> args, Body&& body)
{
    return Guarded(function, [&] {
        return Device::Instance().Call(function, Device::Access::Connected, body, CommandText(function, args));
    });
}

using Assignment = std::pair<int32_t Settings::*, int32_t>;

// Sets the settings in the order of the function's arguments: all of them
// when every value is in range, none otherwise.
int32_t SetSettings(Function function, std::initializer_list<Assignment> assignments);

} // namespace sim::api

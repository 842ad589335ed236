// Shared by the exported functions: reads, commands and their trace text.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "device.h"

namespace sim::api {

template <class... Out> bool AllValid(Out*... out)
{
    return ((out != nullptr) && ...);
}

// A read of the model; fails while not connected and on a null out-pointer.
template <class Body> int32_t Read(Function function, Body&& body)
{
    return Device::Instance().Call(function, Device::Access::Connected,
        [&](Model& model) { return body(static_cast<const Model&>(model)) ? Result::Ok : Result::BadArgument; });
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
    return Device::Instance().Call(
        function, Device::Access::Connected, std::forward<Body>(body), CommandText(function, args));
}

using Assignment = std::pair<int32_t Settings::*, int32_t>;

// Sets the settings in the order of the function's arguments: all of them
// when every value is in range, none otherwise.
int32_t SetSettings(Function function, std::initializer_list<Assignment> assignments);

} // namespace sim::api

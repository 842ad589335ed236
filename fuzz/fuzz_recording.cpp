// Any text at all through the recording reader: it refuses or accepts, never
// crashes, and what it accepts holds only what a replay can use.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "recorder/reader.h"

namespace {

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "recording reader broke a promise: %s\n", what);
    std::abort();
}

bool PrintableLine(std::string_view text)
{
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const rec::ReadResult result = rec::ParseRecording({ reinterpret_cast<const char*>(data), size });
    if (result.recording.has_value() == !result.error.empty())
        Broken("a recording and a refusal, or neither");
    if (!PrintableLine(result.error))
        Broken("a refusal that is not one printable line");
    if (!result.error.empty() && result.error.rfind("line ", 0) != 0)
        Broken("a refusal without its line");
    if (!result.recording)
        return 0;
    for (const rec::RecordedCall& call : result.recording->calls) {
        if (!(call.at >= 0 && call.took >= 0))
            Broken("a call before the recording started");
        if (static_cast<size_t>(call.function) >= sim::kFunctionCount)
            Broken("a function the library does not have");
        if (call.args.size() > 4 || (call.out && call.out->size() > 4))
            Broken("more than four arguments or out-values");
    }
    for (const rec::RecordedCallback& callback : result.recording->callbacks) {
        if (!(callback.at >= 0))
            Broken("a callback before the recording started");
    }
    return 0;
}

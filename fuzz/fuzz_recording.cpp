// Any text at all through the recording reader: it refuses or accepts, never
// crashes, and what it accepts holds only what a replay can use.
#include <cstdint>

#include "fuzz/promises.h"
#include "recording/reader.h"

namespace {

// Named in the line that reports a broken promise.
constexpr const char* kParser = "recording reader";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const rec::ReadResult result = rec::ParseRecording({ reinterpret_cast<const char*>(data), size });
    if (result.recording.has_value() == !result.error.empty())
        fuzz::Broken(kParser, "a recording and a refusal, or neither");
    if (!fuzz::PrintableLine(result.error))
        fuzz::Broken(kParser, "a refusal that is not one printable line");
    if (!result.error.empty() && result.error.rfind("line ", 0) != 0)
        fuzz::Broken(kParser, "a refusal without its line");
    if (!result.recording)
        return 0;
    for (const rec::RecordedCall& call : result.recording->calls) {
        if (!(call.at >= 0 && call.took >= 0))
            fuzz::Broken(kParser, "a call before the recording started");
        if (static_cast<size_t>(call.function) >= ostrel::kFunctionCount)
            fuzz::Broken(kParser, "a function the library does not have");
        if (call.args.size() > 4 || (call.out && call.out->size() > 4))
            fuzz::Broken(kParser, "more than four arguments or out-values");
    }
    for (const rec::RecordedCallback& callback : result.recording->callbacks) {
        if (!(callback.at >= 0))
            fuzz::Broken(kParser, "a callback before the recording started");
    }
    return 0;
}

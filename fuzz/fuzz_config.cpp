// Any text at all through the daemon's configuration reader: a refusal with
// its place and one printable reason, or settings in their documented ranges;
// never a crash, however deep the text nests.
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz/promises.h"
#include "monitord/config.h"

namespace {

// Named in the line that reports a broken promise.
constexpr const char* kParser = "configuration reader";

bool Within(std::chrono::milliseconds value, double minSeconds, double maxSeconds)
{
    return value.count() >= minSeconds * 1000 && value.count() <= maxSeconds * 1000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const monitord::ConfigResult result
        = monitord::ParseConfig({ reinterpret_cast<const char*>(data), size }, "fuzz.toml");
    if (const auto* error = std::get_if<monitord::ConfigError>(&result)) {
        if (error->reason.empty() || error->line < 0 || error->column < 0)
            fuzz::Broken(kParser, "a refusal without a place or a reason");
        if (!fuzz::PrintableLine(error->Describe()))
            fuzz::Broken(kParser, "a refusal that is not one printable line");
        return 0;
    }
    // The ranges the README's table gives.
    const monitord::Config& c = std::get<monitord::Config>(result);
    if (!Within(c.pollInterval, 0.1, 3600) || !Within(c.alertPollInterval, 0.1, 3600)
        || !Within(c.hookTimeout, 1, 3600))
        fuzz::Broken(kParser, "a time out of its range");
    if (c.listenPort < 1 || c.listenAddress.empty() || c.lostAfter < 1 || c.lostAfter > 1000
        || c.hookOutputLimit > (1u << 20) || c.maxConnections < 1 || c.maxConnections > 1024)
        fuzz::Broken(kParser, "a setting out of its range");
    for (const std::string* path : { &c.textfileDirectory, &c.hooksDirectory, &c.journalDirectory })
        if (!path->empty() && path->front() != '/')
            fuzz::Broken(kParser, "a folder that is not an absolute path");
    return 0;
}

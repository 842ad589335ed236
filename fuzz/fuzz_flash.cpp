// Any text at all through the flash parser: corrupt or settings in range,
// never a crash, and a reason fit for one terminal line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "devicesim/settings.h"

namespace {

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "flash parser broke a promise: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const sim::FlashResult result = sim::ParseFlashText({ reinterpret_cast<const char*>(data), size });
    if (result.settings.has_value() == !result.problem.empty())
        Broken("settings and a problem, or neither");
    for (const unsigned char c : result.problem) {
        if (c < 0x20 || c == 0x7F)
            Broken("a problem that is not one printable line");
    }
    if (result.settings) {
        for (const sim::SettingField& field : sim::SettingFields()) {
            const int32_t value = (*result.settings).*(field.member);
            if (value < field.min || value > field.max)
                Broken("a setting out of its range");
        }
    }
    return 0;
}

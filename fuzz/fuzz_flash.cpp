// Any text at all through the flash parser: corrupt or settings in range,
// never a crash, and a reason fit for one terminal line.
#include <cstdint>

#include "devicesim/settings.h"
#include "fuzz/promises.h"

namespace {

// Named in the line that reports a broken promise.
constexpr const char* kParser = "flash parser";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const sim::FlashResult result = sim::ParseFlashText({ reinterpret_cast<const char*>(data), size });
    if (result.settings.has_value() == !result.problem.empty())
        fuzz::Broken(kParser, "settings and a problem, or neither");
    if (!fuzz::PrintableLine(result.problem))
        fuzz::Broken(kParser, "a problem that is not one printable line");
    if (result.settings) {
        for (const sim::SettingField& field : sim::SettingFields()) {
            const int32_t value = (*result.settings).*(field.member);
            if (value < field.min || value > field.max)
                fuzz::Broken(kParser, "a setting out of its range");
        }
    }
    return 0;
}

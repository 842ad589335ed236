// Connection, versions, whole-device commands and the callback registrations.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "device/ostrel.h"
#include "devicesim/api_common.h"

using sim::Device;
using sim::Function;
using sim::Model;
using sim::Result;
using namespace sim::api;

namespace {

constexpr int32_t kLibraryMajor = 1;
constexpr int32_t kLibraryMinor = 4;

// The host's own BIOS version where the system exposes it.
std::u16string BiosVersionText()
{
    // A file that cannot be opened, or whose first line is empty, falls through to the fixed text
    // below, so the result is not empty.
    std::ifstream in("/sys/class/dmi/id/bios_version");
    std::string text;
    if (in && std::getline(in, text) && !text.empty()) {
        std::u16string wide;
        for (unsigned char c : text)
            wide.push_back(c >= 0x20 && c < 0x7F ? char16_t(c) : u'?');
        return wide;
    }
    return u"OSTREL-SIM 1.00";
}

} // namespace

extern "C" {

int32_t Connect(void)
{
    return Guarded(Function::Connect, [] { return Device::Instance().Connect(); });
}

int32_t Disconnect(void)
{
    return Guarded(Function::Disconnect, [] { return Device::Instance().Disconnect(); });
}

int32_t Get_DLL_Version(int32_t* major, int32_t* minor)
{
    return Guarded(Function::Get_DLL_Version, [&] {
        int32_t* const outValues[] = { major, minor };
        // Access::Always lets this answer before Connect. Null pointers have to come back as
        // BadArgument, because after an Ok Call may write chaotic values through outValues without
        // testing them again.
        return Device::Instance().Call(
            Function::Get_DLL_Version, Device::Access::Always,
            [&](Model&) {
                if (!AllValid(major, minor))
                    return Result::BadArgument;
                *major = kLibraryMajor;
                *minor = kLibraryMinor;
                return Result::Ok;
            },
            {}, outValues);
    });
}

int32_t GetHWVersion(int32_t* v)
{
    // Read tests v before it runs the lambda, so the dereference here needs no check of its own.
    return Read(Function::GetHWVersion, { v }, [&](const Model& m) { *v = m.readings.hwVersion; });
}

int32_t GetDTPVersion(int32_t* v)
{
    return Read(Function::GetDTPVersion, { v }, [&](const Model& m) { *v = m.readings.dtpVersion; });
}

int32_t GetBLVersion(int32_t* v)
{
    return Read(Function::GetBLVersion, { v }, [&](const Model& m) { *v = m.readings.blVersion; });
}

int32_t SetLoadDefault(void)
{
    return Command(Function::SetLoadDefault, {}, [](Model& m) {
        m.LoadDefault();
        return Result::Ok;
    });
}

int32_t SetFlashUpdate(void)
{
    // A failed save reaches the caller as 0; the reason appears in the trace line.
    return Command(
        Function::SetFlashUpdate, {}, [](Model& m) { return m.SaveFlash() ? Result::Ok : Result::FlashNotWritten; });
}

uint8_t Get_BIOS_Version_W(char16_t* buffer, int32_t capacity)
{
    // A chaotic failure can leave 2 or INT32_MIN here, so the status is compared with 1 at the
    // end; narrowed straight to uint8_t, a 2 would still look non-zero.
    const int32_t result = Guarded(Function::Get_BIOS_Version_W, [&] {
        // Read before the connection is made, like the BIOS itself.
        // A recording replayed shows the recorded machine's.
        const std::u16string text = Device::Instance().ReplayedBiosText().value_or(BiosVersionText());
        return Device::Instance().Call(Function::Get_BIOS_Version_W, Device::Access::Always, [&](Model&) {
            if (!buffer || capacity <= 0)
                return Result::BadArgument;
            // The capacity counts UTF-16 units including the terminator: 4 takes three units and
            // the null, 1 gives an empty string. A shortened text still returns Ok.
            const size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
            std::memcpy(buffer, text.data(), count * sizeof(char16_t));
            buffer[count] = u'\0';
            return Result::Ok;
        });
    });
    // Only a filled buffer may read as success.
    return result == 1 ? 1 : 0;
}

// Works before Connect too. A null callback switches delivery off, since Deliver and RunStorm skip
// a null pointer.
int32_t RegisterBatteryCallBackFunction(OstrelCallback callback)
{
    return Guarded(Function::RegisterBatteryCallBackFunction,
        [&] { return Device::Instance().Register(Function::RegisterBatteryCallBackFunction, callback); });
}

int32_t RegisterSystemAlarmCallBackFunction(OstrelCallback callback)
{
    return Guarded(Function::RegisterSystemAlarmCallBackFunction,
        [&] { return Device::Instance().Register(Function::RegisterSystemAlarmCallBackFunction, callback); });
}

} // extern "C"

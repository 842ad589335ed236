// The exported C functions, each a read or write of the device model.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "device/ostrel.h"
#include "api_common.h"

using sim::Device;
using namespace sim::api;

namespace {

constexpr int32_t kLibraryMajor = 1;
constexpr int32_t kLibraryMinor = 4;

std::u16string BiosVersionText()
{
    std::ifstream in("/sys/class/dmi/id/bios_version");
    std::string text;
    if (in && std::getline(in, text) && !text.empty()) {
        std::u16string wide;
        for (unsigned char c : text)
            wide.push_back(c < 0x80 ? char16_t(c) : u'?');
        return wide;
    }
    return u"OSTREL-SIM 1.00";
}

} // namespace

extern "C" {

int32_t Connect(void)
{
    Device& device = Device::Instance();
    std::lock_guard lock(device.mutex);
    device.connected = true;
    return kOk;
}

int32_t Disconnect(void)
{
    Device& device = Device::Instance();
    std::lock_guard lock(device.mutex);
    device.connected = false;
    return kOk;
}

int32_t Get_DLL_Version(int32_t* major, int32_t* minor)
{
    if (!AllValid(major, minor))
        return kFail;
    *major = kLibraryMajor;
    *minor = kLibraryMinor;
    return kOk;
}

int32_t GetHWVersion(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.hwVersion, true); });
}

int32_t GetDTPVersion(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.dtpVersion, true); });
}

int32_t GetBLVersion(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.blVersion, true); });
}

int32_t SetLoadDefault(void)
{
    return WithDevice([](Device& d) {
        d.working = sim::Settings{};
        return true;
    });
}

int32_t SetFlashUpdate(void)
{
    return WithDevice([](Device& d) { return d.SaveFlashLocked(); });
}

uint8_t Get_BIOS_Version_W(char16_t* buffer, int32_t capacity)
{
    if (!buffer || capacity <= 0)
        return 0;
    const std::u16string text = BiosVersionText();
    const size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), count * sizeof(char16_t));
    buffer[count] = u'\0';
    return 1;
}

int32_t RegisterBatteryCallBackFunction(OstrelCallback callback)
{
    Device::Instance().batteryCallback.store(callback);
    return kOk;
}

int32_t RegisterSystemAlarmCallBackFunction(OstrelCallback callback)
{
    Device::Instance().systemAlarmCallback.store(callback);
    return kOk;
}

} // extern "C"

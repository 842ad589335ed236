#include "fakedevice.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace fakedev {
namespace {

struct State {
    std::mutex mutex;
    std::function<int64_t()> now;
    std::map<std::string, Reply, std::less<>> replies;
    std::map<std::string, std::deque<Reply>, std::less<>> queued;
    std::vector<Call> calls;
    std::u16string bios = u"FAKE-BIOS";
    uint8_t biosResult = 1;
    bool biosTerminate = true;
    OstrelCallback battery = nullptr;
    OstrelCallback systemAlarm = nullptr;
};

State& S()
{
    static State state;
    return state;
}

Reply NextReply(State& s, std::string_view fn)
{
    if (auto q = s.queued.find(fn); q != s.queued.end() && !q->second.empty()) {
        Reply reply = q->second.front();
        q->second.pop_front();
        return reply;
    }
    if (auto r = s.replies.find(fn); r != s.replies.end())
        return r->second;
    return Reply {};
}

int32_t Handle(const char* fn, std::vector<int32_t> in, std::vector<int32_t*> outs)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    Call call { fn, std::move(in), {}, s.now ? s.now() : 0 };
    for (int32_t* out : outs)
        call.outBefore.push_back(out ? *out : 0);
    s.calls.push_back(std::move(call));
    const Reply reply = NextReply(s, fn);
    for (size_t i = 0; i < reply.outs.size() && i < outs.size(); ++i) {
        if (outs[i])
            *outs[i] = reply.outs[i];
    }
    return reply.result;
}

} // namespace

void Reset()
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.replies.clear();
    s.queued.clear();
    s.calls.clear();
    s.bios = u"FAKE-BIOS";
    s.biosResult = 1;
    s.biosTerminate = true;
    s.battery = nullptr;
    s.systemAlarm = nullptr;
}

void SetTimeSource(std::function<int64_t()> now)
{
    std::lock_guard lock(S().mutex);
    S().now = std::move(now);
}

void SetReply(std::string_view fn, Reply reply)
{
    std::lock_guard lock(S().mutex);
    S().replies[std::string(fn)] = std::move(reply);
}

void QueueReply(std::string_view fn, Reply reply)
{
    std::lock_guard lock(S().mutex);
    S().queued[std::string(fn)].push_back(std::move(reply));
}

void Fail(std::string_view fn)
{
    SetReply(fn, Reply { 0, {} });
}

void SetBiosVersion(std::u16string text, uint8_t result, bool terminate)
{
    std::lock_guard lock(S().mutex);
    S().bios = std::move(text);
    S().biosResult = result;
    S().biosTerminate = terminate;
}

std::vector<Call> Calls()
{
    std::lock_guard lock(S().mutex);
    return S().calls;
}

std::vector<std::string> CallNames()
{
    std::vector<std::string> names;
    for (const Call& call : Calls())
        names.push_back(call.name);
    return names;
}

std::vector<Call> CallsTo(std::string_view fn)
{
    std::vector<Call> matching;
    for (const Call& call : Calls()) {
        if (call.name == fn)
            matching.push_back(call);
    }
    return matching;
}

void ClearCalls()
{
    std::lock_guard lock(S().mutex);
    S().calls.clear();
}

OstrelCallback BatteryCallback()
{
    std::lock_guard lock(S().mutex);
    return S().battery;
}

OstrelCallback SystemAlarmCallback()
{
    std::lock_guard lock(S().mutex);
    return S().systemAlarm;
}

} // namespace fakedev

using fakedev::Handle;

extern "C" {

int32_t Connect(void)
{
    return Handle("Connect", {}, {});
}
int32_t Disconnect(void)
{
    return Handle("Disconnect", {}, {});
}
int32_t Get_DLL_Version(int32_t* a, int32_t* b)
{
    return Handle("Get_DLL_Version", {}, { a, b });
}
int32_t GetHWVersion(int32_t* a)
{
    return Handle("GetHWVersion", {}, { a });
}
int32_t GetDTPVersion(int32_t* a)
{
    return Handle("GetDTPVersion", {}, { a });
}
int32_t GetBLVersion(int32_t* a)
{
    return Handle("GetBLVersion", {}, { a });
}
int32_t SetLoadDefault(void)
{
    return Handle("SetLoadDefault", {}, {});
}
int32_t SetFlashUpdate(void)
{
    return Handle("SetFlashUpdate", {}, {});
}

uint8_t Get_BIOS_Version_W(char16_t* buffer, int32_t capacity)
{
    auto& s = fakedev::S();
    Handle("Get_BIOS_Version_W", { capacity }, {});
    std::lock_guard lock(s.mutex);
    if (buffer && capacity > 0) {
        const size_t room = static_cast<size_t>(capacity);
        const size_t count = std::min(s.bios.size(), room);
        std::copy_n(s.bios.data(), count, buffer);
        if (s.biosTerminate && count < room)
            buffer[count] = u'\0';
    }
    return s.biosResult;
}

int32_t GetMCUVersion(int32_t* a)
{
    return Handle("GetMCUVersion", {}, { a });
}
int32_t GetIgnitionStatus(int32_t* a)
{
    return Handle("GetIgnitionStatus", {}, { a });
}
int32_t GetSupplyVoltage(int32_t* a)
{
    return Handle("GetSupplyVoltage", {}, { a });
}
int32_t GetInputFrequency(int32_t* a)
{
    return Handle("GetInputFrequency", {}, { a });
}
int32_t GetPowerType(int32_t* a)
{
    return Handle("GetPowerType", {}, { a });
}
int32_t GetStartupShutdownOption(int32_t* a)
{
    return Handle("GetStartupShutdownOption", {}, { a });
}
int32_t SetStartupShutdownOption(int32_t a)
{
    return Handle("SetStartupShutdownOption", { a }, {});
}

int32_t GetDelayTimeOption(int32_t* a, int32_t* b, int32_t* c, int32_t* d)
{
    return Handle("GetDelayTimeOption", {}, { a, b, c, d });
}
int32_t SetDelayTimeOption(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return Handle("SetDelayTimeOption", { a, b, c, d }, {});
}
int32_t GetRTCStatus(int32_t* a)
{
    return Handle("GetRTCStatus", {}, { a });
}
int32_t SetRTCControl(int32_t a)
{
    return Handle("SetRTCControl", { a }, {});
}
int32_t GetAlarmTimer(int32_t* a, int32_t* b, int32_t* c)
{
    return Handle("GetAlarmTimer", {}, { a, b, c });
}
int32_t SetAlarmTimer(int32_t a, int32_t b, int32_t c)
{
    return Handle("SetAlarmTimer", { a, b, c }, {});
}
int32_t SetRTCTimer(int32_t a, int32_t b, int32_t c)
{
    return Handle("SetRTCTimer", { a, b, c }, {});
}
int32_t GetWatchdogConfig(int32_t* a, int32_t* b)
{
    return Handle("GetWatchdogConfig", {}, { a, b });
}
int32_t SetWatchdogControl(int32_t a)
{
    return Handle("SetWatchdogControl", { a }, {});
}
int32_t SetWatchdogTimer(int32_t a)
{
    return Handle("SetWatchdogTimer", { a }, {});
}

int32_t GetMDOStatus(int32_t* a, int32_t* b)
{
    return Handle("GetMDOStatus", {}, { a, b });
}
int32_t SetMDOControl(int32_t a, int32_t b)
{
    return Handle("SetMDOControl", { a, b }, {});
}
int32_t GetMDIStatus(int32_t* a, int32_t* b)
{
    return Handle("GetMDIStatus", {}, { a, b });
}
int32_t GetWakeOnLanStatus(int32_t* a)
{
    return Handle("GetWakeOnLanStatus", {}, { a });
}
int32_t SetWakeOnLanControl(int32_t a)
{
    return Handle("SetWakeOnLanControl", { a }, {});
}
int32_t GetPanelBrightness(int32_t* a)
{
    return Handle("GetPanelBrightness", {}, { a });
}
int32_t SetPanelBrightness(int32_t a)
{
    return Handle("SetPanelBrightness", { a }, {});
}
int32_t GetAutoBacklightStatus(int32_t* a)
{
    return Handle("GetAutoBacklightStatus", {}, { a });
}
int32_t SetAutoBacklightControl(int32_t a)
{
    return Handle("SetAutoBacklightControl", { a }, {});
}
int32_t GetAudioVolume(int32_t* a)
{
    return Handle("GetAudioVolume", {}, { a });
}
int32_t SetAudioVolume(int32_t a)
{
    return Handle("SetAudioVolume", { a }, {});
}
int32_t GetAudioMuteStatus(int32_t* a)
{
    return Handle("GetAudioMuteStatus", {}, { a });
}
int32_t SetAudioMuteControl(int32_t a)
{
    return Handle("SetAudioMuteControl", { a }, {});
}

int32_t GetWWANStatus(int32_t* a, int32_t* b)
{
    return Handle("GetWWANStatus", {}, { a, b });
}
int32_t SetWWANControl(int32_t a, int32_t b)
{
    return Handle("SetWWANControl", { a, b }, {});
}
int32_t GetSIMCardStatus(int32_t* a)
{
    return Handle("GetSIMCardStatus", {}, { a });
}
int32_t SetSIMCardSelect(int32_t a)
{
    return Handle("SetSIMCardSelect", { a }, {});
}
int32_t GetWiFiStatus(int32_t* a, int32_t* b, int32_t* c, int32_t* d)
{
    return Handle("GetWiFiStatus", {}, { a, b, c, d });
}
int32_t SetWiFiControl(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return Handle("SetWiFiControl", { a, b, c, d }, {});
}
int32_t GetBTStatus(int32_t* a)
{
    return Handle("GetBTStatus", {}, { a });
}
int32_t SetBTControl(int32_t a)
{
    return Handle("SetBTControl", { a }, {});
}
int32_t GetGPSStatus(int32_t* a)
{
    return Handle("GetGPSStatus", {}, { a });
}
int32_t SetGPSControl(int32_t a)
{
    return Handle("SetGPSControl", { a }, {});
}

int32_t RegisterBatteryCallBackFunction(OstrelCallback cb)
{
    const int32_t result = Handle("RegisterBatteryCallBackFunction", {}, {});
    std::lock_guard lock(fakedev::S().mutex);
    fakedev::S().battery = cb;
    return result;
}
int32_t GetBackupBatteryStatus(int32_t* a)
{
    return Handle("GetBackupBatteryStatus", {}, { a });
}
int32_t GetBackupBatteryVoltage(int32_t* a)
{
    return Handle("GetBackupBatteryVoltage", {}, { a });
}
int32_t GetBackupBatteryTemperature(int32_t* a)
{
    return Handle("GetBackupBatteryTemperature", {}, { a });
}

int32_t RegisterSystemAlarmCallBackFunction(OstrelCallback cb)
{
    const int32_t result = Handle("RegisterSystemAlarmCallBackFunction", {}, {});
    std::lock_guard lock(fakedev::S().mutex);
    fakedev::S().systemAlarm = cb;
    return result;
}

} // extern "C"

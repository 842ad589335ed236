#include "tests/fakedevice/fakedevice.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <type_traits>

#include "device/functions.h"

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

int32_t Handle(std::string_view fn, std::vector<int32_t> in, std::vector<int32_t*> outs)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    Call call { std::string(fn), std::move(in), {}, s.now ? s.now() : 0 };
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

// A function of integer arguments and out-values, answered as scripted.
template <ostrel::Function F, class... A> int32_t Answer(A... args)
{
    std::vector<int32_t> in;
    std::vector<int32_t*> outs;
    [[maybe_unused]] const auto sort = [&](auto arg) {
        if constexpr (std::is_pointer_v<decltype(arg)>)
            outs.push_back(arg);
        else
            in.push_back(arg);
    };
    (sort(args), ...);
    return Handle(ostrel::FunctionName(F), std::move(in), std::move(outs));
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

// Every function of integer arguments and out-values; the text and the two
// registrations follow by hand.
#define FAKEDEV_ANSWER(shape, result, name, params, args) FAKEDEV_ANSWER_##shape(result, name, params, args)
#define FAKEDEV_ANSWER_VALUES(result, name, params, args)                                                              \
    result name params                                                                                                 \
    {                                                                                                                  \
        return fakedev::Answer<ostrel::Function::name> args;                                                           \
    }
#define FAKEDEV_ANSWER_TEXT(result, name, params, args)
#define FAKEDEV_ANSWER_CALLBACK(result, name, params, args)
OSTREL_FUNCTIONS(FAKEDEV_ANSWER)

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

int32_t RegisterBatteryCallBackFunction(OstrelCallback cb)
{
    const int32_t result = Handle("RegisterBatteryCallBackFunction", {}, {});
    std::lock_guard lock(fakedev::S().mutex);
    fakedev::S().battery = cb;
    return result;
}

int32_t RegisterSystemAlarmCallBackFunction(OstrelCallback cb)
{
    const int32_t result = Handle("RegisterSystemAlarmCallBackFunction", {}, {});
    std::lock_guard lock(fakedev::S().mutex);
    fakedev::S().systemAlarm = cb;
    return result;
}

} // extern "C"

// The scriptable device library the tests link instead of libostrel.so.
// Every exported function records its call and answers as scripted:
// by default result 1 with the out-values left untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "device/ostrel.h"

namespace fakedev {

struct Call {
    std::string name;
    std::vector<int32_t> in; // the input arguments, in order
    std::vector<int32_t> outBefore; // what each out-value held when the call was made
    int64_t timeMs = 0; // on the test's clock
};

struct Reply {
    int32_t result = 1;
    std::vector<int32_t> outs; // written to the out-values in order; empty leaves them untouched
};

// Forgets replies, calls, callbacks and the BIOS text.
void Reset();
void SetTimeSource(std::function<int64_t()> now);

// The answer to every later call of fn.
void SetReply(std::string_view fn, Reply reply);
// The answer to the next call of fn only; queued answers go first, in order.
void QueueReply(std::string_view fn, Reply reply);
// Shorthand: every call of fn fails with result 0.
void Fail(std::string_view fn);

// Get_BIOS_Version_W copies text (with its terminating zero when it fits and
// terminate is set) and returns result.
void SetBiosVersion(std::u16string text, uint8_t result = 1, bool terminate = true);

std::vector<Call> Calls();
std::vector<std::string> CallNames();
std::vector<Call> CallsTo(std::string_view fn);
void ClearCalls();

OstrelCallback BatteryCallback();
OstrelCallback SystemAlarmCallback();

} // namespace fakedev

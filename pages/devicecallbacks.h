// The device library's two callbacks reach the pages through the shell's
// callback bridge: the callbacks only post, the pages hear batches on the UI
// thread.
#pragma once

#include "framework/callbackbridge.h"

namespace pages {

// fw::CallbackItem::source of each callback.
enum : int {
    kBatteryAlarmCallback = 1, // code: the alarm code (low 8 bits)
    kSystemAlarmCallback = 2, // code: the event bits (low 8 bits)
};

// UI thread: hands a batch to the Battery and Event pages that exist now.
// The shell subscribes it to its bridge.
void DeliverDeviceCallbacks(const fw::CallbackBatch& batch);

} // namespace pages

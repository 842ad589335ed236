// The device library's two callbacks reach the pages through the shell's
// callback bridge: the callbacks only post, the pages hear batches on the UI
// thread.
#pragma once

#include "device/ostrel.h"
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

// A page's callback registration, made when the page is built, or sooner by
// the window in the page's place in the start-up order; the building then
// leaves it out, so the device hears it once either way.
template <int32_t (*Register)(OstrelCallback), OstrelCallback Callback> class CallbackRegistration {
public:
    void RegisterNow()
    {
        Register(Callback);
        m_bAhead = true;
    }

    // Called by the page's building.
    void RegisterAtBuild()
    {
        if (!m_bAhead)
            Register(Callback);
        m_bAhead = false;
    }

private:
    bool m_bAhead = false;
};

} // namespace pages

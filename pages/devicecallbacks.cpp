#include "pages/devicecallbacks.h"

#include "pages/dialogconfigtab5.h"
#include "pages/dialogconfigtab6.h"

namespace pages {

void DeliverDeviceCallbacks(const fw::CallbackBatch& batch)
{
    // Looked up at delivery: a page gone since the call arrived hears nothing.
    if (g_pBatteryPage)
        g_pBatteryPage->OnDeviceCallbacks(batch);
    if (g_pEventPage)
        g_pEventPage->OnDeviceCallbacks(batch);
}

} // namespace pages

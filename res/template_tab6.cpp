#include "res/ids_tab6.h"
#include "res/resource.h"
#include "res/templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;

const fw::DialogTemplate& Tab6Template()
{
    // The page clears Sort at start-up and inserts at explicit positions, so
    // the log keeps its order of arrival.
    static const fw::DialogTemplate tpl = PageTemplate(IDD_DIALOG_CONFIG_TAB6,
        {
            { ControlKind::Label, -1,
                QStringLiteral("System event type : \r1. Over voltage\r2. Lower voltage\r3. Over temperature\r"
                               "4. Lower temperature"),
                7, 7, 71, 221, Visible },
            { ControlKind::ListBox, IDC_LIST_EVENT, {}, 83, 7, 376, 221,
                Visible | Border | VScroll | TabStop | Notify | NoIntegralHeight | Sort,
                QStringLiteral("System event log") },
        });
    return tpl;
}

} // namespace res

#include "res/resource.h"
#include "templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;

const fw::DialogTemplate& Tab2Template()
{
    static const fw::DialogTemplate tpl = PageTemplate(IDD_DIALOG_CONFIG_TAB2, {});
    return tpl;
}

} // namespace res

#include "res/resource.h"
#include "templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;

const fw::DialogTemplate& Tab6Template()
{
    static const fw::DialogTemplate tpl = PageTemplate(IDD_DIALOG_CONFIG_TAB6, {});
    return tpl;
}

} // namespace res

#include "res/resource.h"
#include "templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;

const fw::DialogTemplate& Tab5Template()
{
    static const fw::DialogTemplate tpl = PageTemplate(IDD_DIALOG_CONFIG_TAB5, {});
    return tpl;
}

} // namespace res

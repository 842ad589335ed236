#include "res/resource.h"
#include "templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;

const fw::DialogTemplate& Tab3Template()
{
    static const fw::DialogTemplate tpl = PageTemplate(IDD_DIALOG_CONFIG_TAB3, {});
    return tpl;
}

} // namespace res

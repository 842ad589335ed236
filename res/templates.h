// One function per dialog template; each lives in its own file.
#pragma once

#include "framework/dialogtemplate.h"

namespace res {

const fw::DialogTemplate& AboutBoxTemplate(); // 100
const fw::DialogTemplate& MainWindowTemplate(); // 102
const fw::DialogTemplate& Tab1Template(); // 129
const fw::DialogTemplate& Tab2Template(); // 130
const fw::DialogTemplate& Tab3Template(); // 131
const fw::DialogTemplate& Tab4Template(); // 132
const fw::DialogTemplate& Tab5Template(); // 133
const fw::DialogTemplate& Tab6Template(); // 134

// The control styles the configuration pages share.
namespace pagestyle {
using namespace fw::style;
constexpr uint32_t kLabel = Visible | Group;
constexpr uint32_t kEdit = Visible | Border | AutoHScroll | TabStop;
constexpr uint32_t kReadOnlyEdit = kEdit | ReadOnly;
constexpr uint32_t kCombo = Visible | DropDown | VScroll | Sort | TabStop;
constexpr uint32_t kTrackbar = Visible | TabStop | NoTicks | BothSides;
constexpr uint32_t kButton = Visible | TabStop;
} // namespace pagestyle

// Accessible names of a field that shows what the device reports and of the
// list beside it that holds the value to set, where both share one label.
QString Reported(QStringView label);
QString ToSet(QStringView label);

// The frame every configuration page shares: a hidden child of 466 x 235 units.
fw::DialogTemplate PageTemplate(int id, std::vector<fw::ControlTemplate> controls);

} // namespace res

// Texts the configuration pages share: value tables and list filling.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include <QString>

#include "framework/controls.h"
#include "ui/statusline.h"

namespace pages {

// The table's text for a value the device delivered; "Undefined" outside it.
template <size_t N>
QString TableText(const std::array<const char16_t*, N>& table, int32_t value)
{
    // Unsigned, so negative values fall outside the table too.
    const auto index = static_cast<uint32_t>(value);
    return index < N ? QString::fromUtf16(table[index]) : QStringLiteral("Undefined");
}

// Empties the list and fills it at explicit positions, so a sorted style
// cannot reorder it; then selects nSelect.
template <class Items>
void FillList(CComboBox& combo, const Items& items, int nSelect = 0)
{
    combo.ResetContent();
    int nIndex = 0;
    for (const char16_t* item : items)
        combo.InsertString(nIndex++, QString::fromUtf16(item));
    combo.SetCurSel(nSelect);
}

inline void FillList(CComboBox& combo, std::initializer_list<const char16_t*> items, int nSelect = 0)
{
    FillList<std::initializer_list<const char16_t*>>(combo, items, nSelect);
}

// Writes a Set command's result text into the status line; true on success.
inline bool ReportSetResult(int32_t nResult, const QString& strSuccess, const QString& strFailure)
{
    const bool bSuccess = nResult == 1;
    SetMainStatusText(bSuccess ? strSuccess : strFailure);
    return bSuccess;
}

// Two-state encodings: the list position is the value sent and read back.
using TwoStateTexts = std::array<const char16_t*, 2>;

} // namespace pages

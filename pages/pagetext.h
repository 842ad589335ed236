// Texts the configuration pages share: value texts from the device's
// vocabulary, C formats, list filling.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <locale.h>
#include <ranges>
#include <span>
#include <string_view>
#include <type_traits>

#include <QString>
#include <QStringList>

#include "catalogue/catalogue.h"
#include "framework/controls.h"

namespace pages {

// Shown in an edit whose read failed.
inline const QString kUnknown = QStringLiteral("?");

// The vocabulary's entry of that key. A missing key is a fault of the
// program, not of the device: it throws.
const catalogue::Entry& Vocabulary(std::string_view key);

// The window's form of a vocabulary text.
inline QString WindowText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The texts of a names table in table order, converted once for the process.
const QStringList& WindowTexts(std::span<const catalogue::Name> names);

// The texts of a vocabulary array (catalogue::kSystemEvents), in its order,
// converted once for the process.
template <const auto& kItems> const auto& WindowTextsOf()
{
    static const auto texts = [] {
        std::array<QString, std::size(kItems)> converted;
        for (size_t i = 0; i < converted.size(); ++i)
            converted[i] = WindowText(kItems[i].text);
        return converted;
    }();
    return texts;
}

// The table's text for a value the device delivered; "Undefined" outside it.
inline QString TableText(std::span<const char16_t* const> table, int32_t value)
{
    // Unsigned, so negative values fall outside the table too.
    const auto index = static_cast<uint32_t>(value);
    return index < table.size() ? QString::fromUtf16(table[index]) : QStringLiteral("Undefined");
}

// The C library's own locale, for texts that must not follow the user's.
inline locale_t CLocale()
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t {});
    return cLocale;
}

// Formats as the C library does: QString::asprintf rounds exact ties of %f
// away from zero, the C library to even ("12.2 V" for 12.25). Always in the C
// locale: Qt hands the user's locale to the C library at start-up, and the
// device's texts read "12.6 V" under every language, never "12,6 V".
template <class... Args> QString CFormat(const char* szFormat, Args... args)
{
    char buffer[128];
    // This thread only, for this call only.
    const locale_t previous = uselocale(CLocale());
    const int n = std::snprintf(buffer, sizeof buffer, szFormat, args...);
    uselocale(previous);
    if (n < 0)
        return {};
    return QString::fromUtf8(buffer, std::min<qsizetype>(n, sizeof buffer - 1));
}

// How a delivered value becomes text: a table, a C format of the value, or a
// C format of the value divided by a scale (millivolts shown as volts).
class ValueText {
public:
    static ValueText Table(std::span<const char16_t* const> table) { return ValueText(table, nullptr, 0.0); }
    static ValueText Format(const char* szFormat) { return ValueText({}, szFormat, 0.0); }
    static ValueText Scaled(const char* szFormat, double dDivisor) { return ValueText({}, szFormat, dDivisor); }
    // The entry's read texts, or its C format and divisor. Throws for an
    // entry the pages do not show through a read (the BIOS text).
    static ValueText Of(const catalogue::Entry& entry);

    QString operator()(int32_t value) const
    {
        if (m_pNameTexts) {
            for (size_t i = 0; i < m_names.size(); ++i) {
                if (m_names[i].value == value)
                    return (*m_pNameTexts)[static_cast<qsizetype>(i)];
            }
            return QStringLiteral("Undefined");
        }
        if (!m_szFormat)
            return TableText(m_table, value);
        if (m_dDivisor != 0.0)
            return CFormat(m_szFormat, static_cast<double>(value) / m_dDivisor);
        return CFormat(m_szFormat, value);
    }

private:
    ValueText(std::span<const char16_t* const> table, const char* szFormat, double dDivisor)
        : m_table(table)
        , m_szFormat(szFormat)
        , m_dDivisor(dDivisor)
    {
    }
    std::span<const char16_t* const> m_table;
    const char* m_szFormat;
    double m_dDivisor;
    // Set for a vocabulary names table, with its texts converted once.
    std::span<const catalogue::Name> m_names;
    const QStringList* m_pNameTexts = nullptr;
};

// Empties the list and fills it at explicit positions, so a sorted style
// cannot reorder it; then selects nSelect. UTF-16 texts only: vocabulary
// lists take the overload below.
template <class Items,
    class = std::enable_if_t<std::is_convertible_v<std::ranges::range_value_t<const Items&>, const char16_t*>>>
void FillList(CComboBox& combo, const Items& items, int nSelect = 0)
{
    QStringList texts;
    for (const char16_t* item : items)
        texts.append(QString::fromUtf16(item));
    combo.ResetContent();
    combo.InsertStrings(0, texts);
    combo.SetCurSel(nSelect);
}

inline void FillList(CComboBox& combo, std::initializer_list<const char16_t*> items, int nSelect = 0)
{
    FillList<std::initializer_list<const char16_t*>>(combo, items, nSelect);
}

// The same from a vocabulary list (catalogue::Choices). The list position
// is the value sent, so it throws for a list whose values are not 0, 1, ...
void FillList(CComboBox& combo, std::span<const catalogue::Name> names, int nSelect = 0);

// The entry's numbers from its min to its max, as "%0d"; selects the first.
void FillNumberList(CComboBox& combo, const catalogue::Entry& entry);

} // namespace pages

#include "pages/pagetext.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace pages {

const catalogue::Entry& Vocabulary(std::string_view key)
{
    const catalogue::Entry* entry = catalogue::Find(key);
    if (!entry)
        throw std::out_of_range("no vocabulary entry \"" + std::string(key) + "\"");
    return *entry;
}

const QStringList& WindowTexts(std::span<const catalogue::Name> names)
{
    // A dozen small tables; a node map keeps every list where it was built.
    static std::mutex mutex;
    static std::map<const catalogue::Name*, QStringList> converted;
    const std::lock_guard lock(mutex);
    auto [it, inserted] = converted.try_emplace(names.data());
    if (inserted) {
        it->second.reserve(static_cast<qsizetype>(names.size()));
        for (const catalogue::Name& name : names)
            it->second.append(WindowText(name.text));
    }
    return it->second;
}

ValueText ValueText::Of(const catalogue::Entry& entry)
{
    switch (entry.format) {
    case catalogue::Format::Named: {
        ValueText text({}, nullptr, 0.0);
        text.m_names = entry.names;
        text.m_pNameTexts = &WindowTexts(entry.names);
        return text;
    }
    case catalogue::Format::Printf:
        return ValueText({}, entry.cformat, entry.divisor);
    default:
        throw std::invalid_argument("\"" + std::string(entry.key) + "\" is not shown through a read");
    }
}

void FillList(CComboBox& combo, std::span<const catalogue::Name> names, int nSelect)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].value != static_cast<int32_t>(i))
            throw std::logic_error("list item \"" + std::string(names[i].text) + "\" is not at its value's position");
    }
    combo.ResetContent();
    combo.InsertStrings(0, WindowTexts(names));
    combo.SetCurSel(nSelect);
}

void FillNumberList(CComboBox& combo, const catalogue::Entry& entry)
{
    // Readings have no range to list.
    if (entry.kind != catalogue::Kind::Setting)
        throw std::invalid_argument("\"" + std::string(entry.key) + "\" is no setting");
    QStringList texts;
    texts.reserve(entry.max - entry.min + 1);
    for (int32_t n = entry.min; n <= entry.max; ++n)
        texts.append(QString::number(n)); // what "%0d" gives, without parsing a format per item
    combo.ResetContent();
    combo.InsertStrings(0, texts);
    combo.SetCurSel(0);
}

} // namespace pages

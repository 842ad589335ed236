#include "framework/resources.h"

#include <map>

#include "framework/dialogtemplate.h"

namespace fw {
namespace {

// Registered and read on the UI thread only.
std::map<int, const DialogTemplate*>& Templates()
{
    static std::map<int, const DialogTemplate*> templates;
    return templates;
}

std::map<int, std::function<QIcon()>>& Icons()
{
    static std::map<int, std::function<QIcon()>> icons;
    return icons;
}

std::map<int, QString>& Strings()
{
    static std::map<int, QString> strings;
    return strings;
}

} // namespace

void RegisterDialogTemplate(const DialogTemplate& tpl)
{
    Templates()[tpl.id] = &tpl;
}

const DialogTemplate* FindDialogTemplate(int id)
{
    const auto it = Templates().find(id);
    return it != Templates().end() ? it->second : nullptr;
}

void RegisterIconResource(int id, std::function<QIcon()> make)
{
    Icons()[id] = std::move(make);
}

QIcon LoadIconResource(int id)
{
    const auto it = Icons().find(id);
    return it != Icons().end() && it->second ? it->second() : QIcon();
}

void RegisterStringResource(int id, const QString& text)
{
    Strings()[id] = text;
}

QString LoadStringResource(int id)
{
    const auto it = Strings().find(id);
    return it != Strings().end() ? it->second : QString();
}

} // namespace fw

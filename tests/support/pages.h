// The main window's pages, found as automation finds them: by template ID.
#pragma once

#include <QVariant>
#include <QWidget>

#include "res/resource.h"

inline QWidget* FindPage(const QWidget* root, int templateId)
{
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (child->property("templateId").toInt() == templateId)
            return child;
    }
    return nullptr;
}

// Some pages are built only once the window has painted its first frame.
inline bool AllPagesBuilt(const QWidget* root)
{
    for (int id = IDD_DIALOG_CONFIG_TAB1; id <= IDD_DIALOG_CONFIG_TAB6; ++id) {
        if (!FindPage(root, id))
            return false;
    }
    return true;
}

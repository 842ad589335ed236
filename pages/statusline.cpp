#include "pages/statusline.h"

#include "framework/app.h"
#include "framework/window.h"

void SetMainStatusText(const QString& text)
{
    if (auto* owner = dynamic_cast<CStatusLineOwner*>(AfxGetMainWnd()))
        owner->SetStatusLineText(text);
}

#include "res/resources.h"

#include "framework/resources.h"
#include "res/resource.h"
#include "res/templates.h"

namespace res {

void RegisterResources()
{
    for (const fw::DialogTemplate* tpl : {&AboutBoxTemplate(), &MainWindowTemplate(), &Tab1Template(), &Tab2Template(),
             &Tab3Template(), &Tab4Template(), &Tab5Template(), &Tab6Template()})
        fw::RegisterDialogTemplate(*tpl);

    fw::RegisterIconResource(IDR_MAINFRAME, [] {
        QIcon icon;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            icon.addFile(QStringLiteral(":/ostrel/icons/ostrel-utility-%1.png").arg(size), QSize(size, size));
        return icon;
    });
    fw::RegisterStringResource(IDS_ABOUTBOX, QStringLiteral("&About Ostrel_Utility..."));
}

} // namespace res

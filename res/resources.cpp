#include "framework/resources.h"

#include "res/resource.h"

namespace fw {

QIcon LoadIconResource(int id)
{
    QIcon icon;
    if (id != IDR_MAINFRAME)
        return icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/ostrel/icons/ostrel-utility-%1.png").arg(size), QSize(size, size));
    return icon;
}

QString LoadStringResource(int id)
{
    switch (id) {
    case IDS_ABOUTBOX:
        return QStringLiteral("&About Ostrel_Utility...");
    default:
        return {};
    }
}

} // namespace fw

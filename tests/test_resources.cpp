// The program's own resources as the window layer hands them out.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "framework/resources.h"
#include "res/resource.h"
#include "res/resources.h"

namespace {

// Sizes 16 to 256 as drawn (res/icons); a size in between comes from the next larger image.
TEST(IconResource, OffersEverySizeAndGivesEachAsAsked)
{
    res::RegisterResources();
    const QIcon icon = fw::LoadIconResource(IDR_MAINFRAME);
    EXPECT_EQ(icon.availableSizes(),
        (QList<QSize> { { 16, 16 }, { 24, 24 }, { 32, 32 }, { 48, 48 }, { 64, 64 }, { 128, 128 }, { 256, 256 } }));
    for (int side : { 16, 20, 32, 48, 256 }) {
        const QPixmap pm = icon.pixmap(QSize(side, side));
        EXPECT_EQ(pm.size(), QSize(side, side)) << side;
        EXPECT_FALSE(pm.toImage().pixelColor(side / 2, side / 2) == QColor(0, 0, 0, 0)) << side;
    }
    EXPECT_FALSE(icon.pixmap(QSize(32, 32), QIcon::Disabled).isNull());
    EXPECT_TRUE(fw::LoadIconResource(IDR_MAINFRAME + 1).isNull());
}

} // namespace

/*
 * Registers the eight dialog templates, the main icon and the About string with the window layer
 * under their numbers. The icon is registered as a factory whose engine works on demand: a request
 * is matched to one of seven stored images, which is loaded from the Qt resources, kept, scaled
 * down if needed and adapted to the icon mode. Painting takes the same path after turning the size
 * into device pixels.
 */
#include "res/resources.h"

#include <algorithm>
#include <array>
#include <map>

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include "framework/resources.h"
#include "res/resource.h"
#include "res/templates.h"

namespace res {

namespace {

// The program's icon in all its sizes, decoding a size only when it is asked
// for: a window shows one or two of the seven, and decoding all of them (the
// 256-pixel one above all) is a noticeable part of start-up.
class ResourceIconEngine final : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty())
            return {};
        const QPixmap source = Image(BestSize(size));
        // Only ever shrinks: 20 x 20 takes the 24 image down to 20, while 300 x 300 gets the 256
        // image as it is.
        QPixmap pm = source.width() > size.width() || source.height() > size.height()
            ? source.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : source;
        // The widget style exists only with a QApplication; without one the mode leaves the image
        // unchanged.
        if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &option);
            if (!generated.isNull())
                pm = generated;
        }
        return pm;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // A 16-unit rect at ratio 1.5 asks for 24 device pixels.
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        // Detaches pm from the copy in m_decoded, which keeps its own ratio.
        pm.setDevicePixelRatio(dpr);
        const QSize shown = pm.deviceIndependentSize().toSize();
        painter->drawPixmap(
            QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2, (rect.height() - shown.height()) / 2),
                shown),
            pm);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Agrees with pixmap(): 20 x 40 gives min(24, 20) = 20, and 300 x 300 gives 256.
        const int side = std::min(BestSize(size), std::min(size.width(), size.height()));
        return { side, side };
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : kSizes)
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine* clone() const override { return new ResourceIconEngine(*this); }
    QString key() const override { return QStringLiteral("ostrel-resource"); }

private:
    // Keep ascending: BestSize takes the first that fits and back() as the largest.
    static constexpr std::array<int, 7> kSizes { 16, 24, 32, 48, 64, 128, 256 };

    // The smallest image at least as large as asked for, else the largest.
    static int BestSize(const QSize& size)
    {
        const int wanted = std::min(size.width(), size.height());
        for (int side : kSizes) {
            if (side >= wanted)
                return side;
        }
        return kSizes.back();
    }

    QPixmap Image(int side)
    {
        // A new side starts as a null pixmap; a failed load stays null, so the next request tries
        // again.
        QPixmap& pm = m_decoded[side];
        if (pm.isNull())
            pm.load(QStringLiteral(":/ostrel/icons/ostrel-utility-%1.png").arg(side));
        return pm;
    }

    std::map<int, QPixmap> m_decoded;
};

} // namespace

void RegisterResources()
{
    for (const fw::DialogTemplate* tpl : { &AboutBoxTemplate(), &MainWindowTemplate(), &Tab1Template(), &Tab2Template(),
             &Tab3Template(), &Tab4Template(), &Tab5Template(), &Tab6Template() })
        fw::RegisterDialogTemplate(*tpl);

    // Each call makes a new engine with its own cache, owned by the QIcon.
    fw::RegisterIconResource(IDR_MAINFRAME, [] { return QIcon(new ResourceIconEngine); });
    fw::RegisterStringResource(IDS_ABOUTBOX, QStringLiteral("&About Ostrel_Utility..."));
}

} // namespace res

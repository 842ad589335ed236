/*
 * Keeps timed readings per strip and a time-ordered list of markers, and draws the part inside the
 * current view onto any painter. Callers append with AddSample and AddMarker and trim with
 * DropBefore; none of these repaints, so SetView, which moves the view and calls update(), has to
 * follow for changes to show. The drawing methods are const and derive every position from
 * PlotRect and XForTime, which keeps plots, axis, marks and labels aligned both on screen and in
 * an image. Trimming and the search for the latest reading rely on both lists being in time order.
 */
#include "ui/stripchart.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

// Value labels are drawn inside this margin and end 6 pixels before the plot.
constexpr int kLeftMargin = 72;
constexpr int kRightMargin = 16;
constexpr int kBottomMargin = 24; // time labels
constexpr int kStripGap = 10;

const QColor kFailedRead(235, 150, 150);

// Of a and b, share of b.
QColor Blend(const QColor& a, const QColor& b, double share)
{
    // A share of 0 gives a and 1 gives b: black text at 0.12 over white gives a light grey of
    // 0.88. Alpha is not carried over; the result is opaque.
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - share) + b.redF() * share),
        static_cast<float>(a.greenF() * (1 - share) + b.greenF() * share),
        static_cast<float>(a.blueF() * (1 - share) + b.blueF() * share));
}

// The plot takes the palette's colours for fields and their text, so a dark
// desktop gets a dark plot with light axis text.
struct ChartColors {
    explicit ChartColors(const QPalette& palette)
        : background(palette.color(QPalette::Base))
        , text(palette.color(QPalette::Text))
        , border(Blend(background, text, 0.4))
        , grid(Blend(background, text, 0.12))
        , dark(background.lightness() < 128)
    {
    }
    // A series' own colour, lightened on a dark plot so its title stays readable.
    QColor Title(const QColor& series) const { return dark ? series.lighter(170) : series.darker(120); }

    // Members are initialised in the order declared here, whatever the constructor's list says.
    // Border, grid and dark are computed from background and text, so those two must stay in
    // front.
    QColor background, text, border, grid;
    bool dark;
};

class StripChartAccessible final : public QAccessibleWidget {
public:
    explicit StripChartAccessible(CStripChart* chart)
        : QAccessibleWidget(chart, QAccessible::Chart)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // The text is put together when it is asked for, so it matches the readings of that
        // moment. The cast holds because the constructor takes nothing but a CStripChart.
        if (t == QAccessible::Description)
            return static_cast<const CStripChart*>(widget())->Summary();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* StripChartFactory(const QString&, QObject* object)
{
    // The class has no Q_OBJECT macro, so the class name Qt passes in would not identify it; the
    // dynamic type does. Null tells Qt that this factory does not handle the object.
    if (auto* chart = dynamic_cast<CStripChart*>(object))
        return new StripChartAccessible(chart);
    return nullptr;
}

// Ticks on whole steps of local time, few enough to label.
std::vector<int64_t> TimeTicks(int64_t start, int64_t end, int64_t& stepMs)
{
    constexpr std::array<int64_t, 8> kSteps { 5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000 };
    // Stays in force when even ten-minute steps are too many, so a span of 90 minutes or more gets
    // more ticks than the limit below.
    stepMs = kSteps.back();
    for (int64_t step : kSteps) {
        // For a span of 600000 ms, one-minute steps give 10 and are refused; two-minute steps give
        // 5 and are taken. The division rounds down, so up to nine ticks can result.
        if ((end - start) / step <= 8) {
            stepMs = step;
            break;
        }
    }
    // Shifts the rounding to local time. Without it, ten-minute ticks in a zone at UTC+5:45 would
    // fall at 5, 15 and 25 minutes past the hour.
    const int64_t offset = int64_t(QDateTime::fromMSecsSinceEpoch(end).offsetFromUtc()) * 1000;
    // The first whole step strictly after start: with a local start of 250000 and a step of 60000,
    // 4 + 1 steps give 300000. A start exactly on a step gets no tick at the left edge.
    int64_t tick = ((start + offset) / stepMs + 1) * stepMs - offset;
    std::vector<int64_t> ticks;
    for (; tick <= end; tick += stepMs)
        ticks.push_back(tick);
    return ticks;
}

QString ValueText(double value, const StripSeries& series)
{
    return QString::number(value, 'f', series.decimals) + ' ' + series.unit;
}

} // namespace

// The sample lists are sized from m_strips, as the parameter has already been moved from; m_strips
// must therefore stay declared before m_samples. The number of strips is fixed from here on.
CStripChart::CStripChart(std::vector<StripSeries> strips, QWidget* parent)
    : QWidget(parent)
    , m_strips(std::move(strips))
    , m_samples(m_strips.size())
{
    setMinimumSize(480, 360);
    // Qt no longer clears the background before painting, so Render has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Read on demand rather than sent at every reading, which would have a
    // screen reader speak four times a second.
    static const bool installed = [] {
        // A static's initialiser runs once, so the factory is registered once however many charts
        // are built.
        QAccessible::installFactory(StripChartFactory);
        return true;
    }();
    (void)installed;
}

QColor CStripChart::MarkerColor(StripMarkerKind kind)
{
    return kind == StripMarkerKind::BatteryAlarm ? QColor(215, 0, 0) : QColor(240, 130, 0);
}

void CStripChart::AddSample(size_t strip, int64_t timeMs, std::optional<double> value)
{
    // An unknown strip throws std::out_of_range. Samples have no cap like that of the markers;
    // DropBefore is what keeps them from piling up.
    m_samples.at(strip).push_back({ timeMs, value });
}

void CStripChart::AddMarker(const StripMarker& marker)
{
    // Events may be handed over late; keep the list in time order.
    const auto at = std::upper_bound(m_markers.begin(), m_markers.end(), marker.timeMs,
        [](int64_t t, const StripMarker& m) { return t < m.timeMs; });
    // A storm of events must not grow the list without bound. The same event
    // again within kMarkerMergeMs draws on the same pixel: it is one marker
    // (the journal keeps every event). Past kMaxMarkers the oldest go.
    for (auto it = at; it != m_markers.begin();) {
        // With a marker kept at 0 ms, the same event at 60 ms is dropped, but at 120 ms it is
        // kept: the distance counts from the marker kept, not from the one dropped. A steady
        // repeat therefore still leaves marks.
        --it;
        if (marker.timeMs - it->timeMs > kMarkerMergeMs)
            break;
        if (it->kind == marker.kind && it->text == marker.text)
            return;
    }
    m_markers.insert(at, marker);
    // When the list is full, a late event older than all the others is itself the one removed.
    while (m_markers.size() > kMaxMarkers)
        m_markers.pop_front();
}

// Entries exactly at timeMs stay. RenderStrip also uses samples up to m_maxJoinMs before the view,
// so trimming right at the view's start loses the line running in from the left edge.
void CStripChart::DropBefore(int64_t timeMs)
{
    for (auto& samples : m_samples) {
        while (!samples.empty() && samples.front().timeMs < timeMs)
            samples.pop_front();
    }
    while (!m_markers.empty() && m_markers.front().timeMs < timeMs)
        m_markers.pop_front();
}

void CStripChart::SetView(int64_t endMs, int64_t spanMs)
{
    m_viewEnd = endMs;
    // A span of zero would make XForTime divide by zero.
    m_viewSpan = std::max<int64_t>(spanMs, 1000);
    update();
}

int CStripChart::LineHeight() const
{
    // Layout is measured with the widget's font; Render sets the same font on the painter so that
    // the text fits the space reserved here.
    return QFontMetrics(font()).height();
}

QRect CStripChart::PlotRect(size_t strip, const QRect& area) const
{
    // At least one, so that a chart without strips does not divide by zero below.
    const int count = std::max<int>(static_cast<int>(m_strips.size()), 1);
    // TitleRect and RenderStrip repeat this sum; the three must change together or titles leave
    // their band.
    const int title = LineHeight() + 4;
    const int top = area.top() + kMarkerLabelRows * (LineHeight() + 2);
    const int height = area.bottom() + 1 - kBottomMargin - top;
    // For three strips in 480 by 360 with a 16-pixel font, top is 36 and height 300, so a slot is
    // (300 - 20) / 3 = 93. The second plot then starts at 36 + 103 + 20 = 159 and is 73 high.
    const int slot = (height - (count - 1) * kStripGap) / count;
    return QRect(area.left() + kLeftMargin, top + static_cast<int>(strip) * (slot + kStripGap) + title,
        area.width() - kLeftMargin - kRightMargin, slot - title);
}

QRect CStripChart::TitleRect(size_t strip, const QRect& area) const
{
    const QRect plot = PlotRect(strip, area);
    const int title = LineHeight() + 4;
    return QRect(plot.left(), plot.top() - title, plot.width(), title);
}

QString CStripChart::LatestText(size_t strip) const
{
    const auto& samples = m_samples[strip];
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) {
        // Samples after the view's end are passed over, so the text fits the plot when the view
        // lies in the past. The first one at or before the end decides, and a failed read gives
        // "?" instead of an older value.
        if (it->timeMs > m_viewEnd)
            continue;
        return it->value ? ValueText(*it->value, m_strips[strip]) : QStringLiteral("?");
    }
    return QStringLiteral("no reading");
}

QString CStripChart::Summary() const
{
    QStringList parts;
    for (size_t strip = 0; strip < m_strips.size(); ++strip)
        parts << m_strips[strip].title + QLatin1Char(' ') + LatestText(strip);
    QString summary = parts.join(QStringLiteral(", "));
    if (m_markers.empty())
        return summary + QStringLiteral("; no event");
    // The list is in time order, so the last marker is the newest; unlike the readings, it is not
    // limited to the view.
    const StripMarker& latest = m_markers.back();
    return summary
        + QStringLiteral("; latest event at %1: %2")
              .arg(QDateTime::fromMSecsSinceEpoch(latest.timeMs).toString(QStringLiteral("HH:mm:ss")), latest.text);
}

double CStripChart::XForTime(int64_t timeMs, const QRect& plot) const
{
    const int64_t start = m_viewEnd - m_viewSpan;
    // Halfway through the span, a plot at 72 and 392 wide gives 72 + 196 = 268. Times outside the
    // view are not clamped and land outside the plot, which the curve drawing makes use of.
    return plot.left() + double(timeMs - start) * plot.width() / double(m_viewSpan);
}

void CStripChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Render(painter, rect());
}

QImage CStripChart::RenderImage(const QSize& size) const
{
    // The image starts with undefined pixels; the fill at the start of Render sets them all. Font,
    // colours and view are the widget's, but its size on screen plays no part.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    Render(painter, QRect(QPoint(0, 0), size));
    return image;
}

void CStripChart::Render(QPainter& painter, const QRect& area) const
{
    painter.save();
    painter.setFont(font());
    painter.fillRect(area, palette().window());
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (size_t strip = 0; strip < m_strips.size(); ++strip)
        RenderStrip(painter, strip, PlotRect(strip, area));
    RenderTimeAxis(painter, area);
    // Drawn last, so that marks lie over the curves.
    RenderMarkers(painter, area);
    painter.restore();
}

void CStripChart::RenderStrip(QPainter& painter, size_t strip, const QRect& plot) const
{
    const StripSeries& series = m_strips[strip];
    const auto& samples = m_samples[strip];
    const int64_t start = m_viewEnd - m_viewSpan;
    const ChartColors colors(palette());

    painter.fillRect(plot, colors.background);
    int64_t step = 0;
    painter.setPen(QPen(colors.grid, 1));
    // The axis works out the same ticks from the same view, so these lines meet its marks.
    for (int64_t tick : TimeTicks(start, m_viewEnd, step)) {
        const double x = XForTime(tick, plot);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }

    // The vertical range follows what is shown.
    double lo = 0, hi = 0;
    // Without this flag the starting zeros would count as readings and stretch the range of a 12 V
    // supply down to 0.
    bool any = false;
    for (const StripSample& sample : samples) {
        if (!sample.value || sample.timeMs < start || sample.timeMs > m_viewEnd)
            continue;
        lo = any ? std::min(lo, *sample.value) : *sample.value;
        hi = any ? std::max(hi, *sample.value) : *sample.value;
        any = true;
    }
    // Readings from 12.0 to 12.2 with a minRange of 1 are shown from 11.6 to 12.6, and the padding
    // makes that 11.52 to 12.68. minRange must be above zero: a flat line would otherwise leave hi
    // equal to lo, and yFor would divide by zero.
    if (hi - lo < series.minRange) {
        const double mid = (lo + hi) / 2;
        lo = mid - series.minRange / 2;
        hi = mid + series.minRange / 2;
    }
    const double pad = (hi - lo) * 0.08;
    lo -= pad;
    hi += pad;
    // Maps lo to the plot's last pixel row and hi to its first; the height less one is used
    // because bottom() is already inside the plot.
    const auto yFor = [&](double value) { return plot.bottom() - (value - lo) * (plot.height() - 1) / (hi - lo); };

    painter.setPen(QPen(colors.grid, 1, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), yFor((lo + hi) / 2)), QPointF(plot.right(), yFor((lo + hi) / 2)));
    // Without a reading the range is made up around zero, so no values are written beside it.
    if (any) {
        painter.setPen(colors.text);
        const QFontMetrics metrics(painter.font());
        // Taking the padding off again labels the ends of the range itself: 12.6, 12.1 and 11.6 in
        // the example above.
        for (double value : { hi - pad, (lo + hi) / 2, lo + pad }) {
            const QRectF label(
                plot.left() - kLeftMargin, yFor(value) - metrics.height() / 2.0, kLeftMargin - 6, metrics.height());
            painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, ValueText(value, series));
        }
    }

    painter.save();
    // Samples just outside the view are drawn too, and their values did not count for the range,
    // so the curve can leave the plot on any side.
    painter.setClipRect(plot);
    // A failed read leaves a gap and a faint mark on the floor of the strip.
    const StripSample* previous = nullptr;
    QPainterPath path;
    bool open = false;
    for (const StripSample& sample : samples) {
        // A sample this close outside the view may join one inside it, which carries the line
        // right to the plot's edge.
        if (sample.timeMs < start - m_maxJoinMs || sample.timeMs > m_viewEnd + m_maxJoinMs)
            continue;
        const double x = XForTime(sample.timeMs, plot);
        if (!sample.value) {
            painter.fillRect(QRectF(x - 1, plot.bottom() - 3, 2, 3), kFailedRead);
            // Makes the next good reading start a new piece of line, however soon it follows.
            open = false;
            previous = &sample;
            continue;
        }
        const QPointF point(x, yFor(*sample.value));
        // With a limit of 3000 ms, readings at 0 and 2900 are joined, while one at 6000 starts
        // afresh because it comes 3100 after the last.
        const bool joins = open && previous && previous->value && sample.timeMs - previous->timeMs <= m_maxJoinMs;
        if (joins) {
            path.lineTo(point);
        } else {
            path.moveTo(point);
            // A lone good reading still shows, as a dot.
            path.addEllipse(point, 1.2, 1.2);
            // Adding the ellipse leaves the path's current point on the dot's rim; going back to
            // the centre lets the next line start at the reading itself.
            path.moveTo(point);
        }
        open = true;
        previous = &sample;
    }
    painter.setPen(QPen(series.color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // With a brush set, drawPath would fill the area enclosed by the curve.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();

    painter.setPen(QPen(colors.border, 1));
    // Half a pixel inwards, the one-pixel pen covers whole pixels and antialiasing does not blur
    // the frame.
    painter.drawRect(QRectF(plot).adjusted(0.5, 0.5, -0.5, -0.5));

    // Title with the newest reading in the span, above the plot.
    QFont bold = painter.font();
    bold.setBold(true);
    painter.save();
    painter.setFont(bold);
    painter.setPen(colors.Title(series.color));
    // Measured with the normal font, not the bold one, so that the band equals the one PlotRect
    // leaves free.
    const int titleHeight = QFontMetrics(font()).height() + 4;
    painter.drawText(QRect(plot.left() + 2, plot.top() - titleHeight, plot.width() - 4, titleHeight),
        Qt::AlignLeft | Qt::AlignVCenter, series.title + QStringLiteral(": ") + LatestText(strip));
    painter.restore();
}

void CStripChart::RenderTimeAxis(QPainter& painter, const QRect& area) const
{
    if (m_strips.empty())
        return;
    const QRect last = PlotRect(m_strips.size() - 1, area);
    const int64_t start = m_viewEnd - m_viewSpan;
    int64_t step = 0;
    const auto ticks = TimeTicks(start, m_viewEnd, step);
    // A two-minute span gets 15-second steps and needs seconds in its labels; a ten-minute span
    // gets two-minute steps and does not.
    const QString format = step < 60000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    const QFontMetrics metrics(painter.font());
    painter.setPen(ChartColors(palette()).text);
    for (int64_t tick : ticks) {
        const double x = XForTime(tick, last);
        painter.drawLine(QPointF(x, last.bottom() + 1), QPointF(x, last.bottom() + 4));
        const QString label = QDateTime::fromMSecsSinceEpoch(tick).toString(format);
        const double width = metrics.horizontalAdvance(label);
        painter.drawText(
            QRectF(x - width / 2 - 2, last.bottom() + 5, width + 4, metrics.height()), Qt::AlignCenter, label);
    }
}

namespace {

QString LabelItemText(const StripMarkerLabel::Item& item)
{
    return item.count > 1 ? item.text + QStringLiteral(" \u00D7") + QString::number(item.count) : item.text;
}

// MarkerLabels measures a label through Text(), while RenderMarkers draws it part by part. Both
// use this separator and LabelItemText, so the measured width fits what is drawn.
const QString kLabelSeparator = QStringLiteral(", ");

} // namespace

QString StripMarkerLabel::Text() const
{
    QStringList parts;
    for (const Item& item : items)
        parts << LabelItemText(item);
    return parts.join(kLabelSeparator);
}

// The pointers refer into m_markers and hold only until a marker is added or dropped; use the
// result at once.
std::vector<std::pair<const StripMarker*, double>> CStripChart::MarkerPositions(const QRect& plot) const
{
    std::vector<std::pair<const StripMarker*, double>> positions;
    const int64_t start = m_viewEnd - m_viewSpan;
    double previousX = -1e9;
    std::optional<StripMarkerKind> previousKind;
    for (const StripMarker& marker : m_markers) {
        if (marker.timeMs < start || marker.timeMs > m_viewEnd)
            continue;
        const double at = XForTime(marker.timeMs, plot);
        // An event and an alarm on the same pixel stand side by side.
        const double x = previousKind && *previousKind != marker.kind && at - previousX < 3 ? previousX + 3 : at;
        // Keeps the true place, not the shifted one, so shifts do not add up. An event at 100 and
        // an alarm at 100.5 are drawn at 100 and 103; an event at 101 then goes to 103.5.
        previousX = at;
        previousKind = marker.kind;
        positions.emplace_back(&marker, x);
    }
    return positions;
}

std::vector<StripMarkerLabel> CStripChart::MarkerLabels(const QRect& area) const
{
    std::vector<StripMarkerLabel> labels;
    if (m_strips.empty())
        return labels;
    const QRect first = PlotRect(0, area);
    const QFontMetrics metrics(font());
    const int rowHeight = metrics.height() + 2;
    constexpr double kGap = 6;
    // Near the right edge a label stands to the left of its mark.
    const auto place = [&](StripMarkerLabel& label, double anchor) {
        const double width = metrics.horizontalAdvance(label.Text());
        // In a plot from 72 to 463, a label 100 wide anchored at 400 is pulled back to 363. One
        // wider than the plot starts at its left edge. Setting the left keeps the right edge in
        // place, so the width has to be set afterwards.
        label.rect.setLeft(std::max<double>(first.left(), std::min<double>(anchor, first.right() - width)));
        label.rect.setWidth(width + 2);
    };
    const auto join = [](StripMarkerLabel& into, const StripMarkerLabel& from) {
        // The same text under another kind stays a separate item, as each item is drawn in its
        // kind's colour.
        for (const StripMarkerLabel::Item& item : from.items) {
            auto same = std::find_if(into.items.begin(), into.items.end(),
                [&](const StripMarkerLabel::Item& i) { return i.kind == item.kind && i.text == item.text; });
            if (same != into.items.end())
                same->count += item.count;
            else
                into.items.push_back(item);
        }
    };
    // Each row's labels, left to right, as indices into labels. A mark's
    // label takes the first row with room at its mark; with none, the mark
    // joins the label placed last, which stands just before it.
    std::array<std::vector<size_t>, kMarkerLabelRows> rows;
    // Runs parallel to labels, index by index, so a label that moves can be placed again from its
    // own mark.
    std::vector<double> anchors; // of each label: just right of its first mark
    size_t lastRow = 0;
    for (const auto& [marker, x] : MarkerPositions(first)) {
        StripMarkerLabel label;
        label.items.push_back({ marker->kind, metrics.elidedText(marker->text, Qt::ElideRight, 220), 1 });
        place(label, x + 3);
        bool placed = false;
        for (size_t row = 0; row < rows.size() && !placed; ++row) {
            // If a row's last label ends at 200, one starting at 206 is still too close and tries
            // the next row; one at 207 fits.
            if (!rows[row].empty() && label.rect.left() <= labels[rows[row].back()].rect.right() + kGap)
                continue;
            label.rect.moveTop(area.top() + double(row) * rowHeight + 1);
            label.rect.setHeight(rowHeight - 1);
            // The size before the push is the index the new label is about to get.
            rows[row].push_back(labels.size());
            labels.push_back(std::move(label));
            anchors.push_back(x + 3);
            lastRow = row;
            placed = true;
        }
        if (placed)
            continue;
        // Not empty here: the first mark finds every row free, so a label has been placed before
        // this can be reached.
        std::vector<size_t>& row = rows[lastRow];
        join(labels[row.back()], label);
        place(labels[row.back()], anchors[row.back()]);
        // Grown at the right edge, it moves left; should it reach the label
        // before it in its row, the two become one.
        while (row.size() > 1 && labels[row.back()].rect.left() <= labels[row[row.size() - 2]].rect.right() + kGap) {
            const size_t grown = row.back();
            row.pop_back();
            join(labels[row.back()], labels[grown]);
            place(labels[row.back()], anchors[row.back()]);
            // Emptied rather than erased, because rows and anchors hold indices that an erase
            // would shift; the empty ones are removed after the loop.
            labels[grown].items.clear();
        }
    }
    std::erase_if(labels, [](const StripMarkerLabel& label) { return label.items.empty(); });
    return labels;
}

void CStripChart::RenderMarkers(QPainter& painter, const QRect& area) const
{
    if (m_strips.empty())
        return;
    const QRect first = PlotRect(0, area);
    for (const auto& [marker, x] : MarkerPositions(first)) {
        // A flat cap ends the line at the plot's edge instead of reaching into the title.
        painter.setPen(QPen(MarkerColor(marker->kind), 2, Qt::SolidLine, Qt::FlatCap));
        // Within each plot only, so the titles above stay clear.
        for (size_t strip = 0; strip < m_strips.size(); ++strip) {
            const QRect plot = PlotRect(strip, area);
            painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    }
    // Each part of a label in its mark's colour, on the window's colour, so a
    // label drawn later stays readable where it reaches over an older one.
    const QFontMetrics metrics(painter.font());
    for (const StripMarkerLabel& label : MarkerLabels(area)) {
        painter.fillRect(label.rect, palette().window());
        double left = label.rect.left();
        for (size_t i = 0; i < label.items.size(); ++i) {
            const StripMarkerLabel::Item& item = label.items[i];
            QString part = LabelItemText(item);
            // The separator belongs to the part before it and takes that part's colour.
            if (i + 1 < label.items.size())
                part += kLabelSeparator;
            const double width = metrics.horizontalAdvance(part);
            painter.setPen(MarkerColor(item.kind));
            // The box is 2 pixels wider than measured to leave the text some room, but the next
            // part starts after the measured width, so no gap appears.
            painter.drawText(
                QRectF(left, label.rect.top(), width + 2, label.rect.height()), Qt::AlignLeft | Qt::AlignVCenter, part);
            left += width;
        }
    }
}

// Strip charts on QPainter: one strip per reading over a shared time axis in
// local time, with events marked across all strips. A failed read breaks its
// line; it is never drawn as a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include <QRectF>

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

struct StripSeries {
    QString title; // "Supply voltage"
    QString unit; // "V"
    int decimals = 1;
    // The smallest range the vertical axis shows, so that noise stays small.
    double minRange = 1.0;
    QColor color;
};

struct StripSample {
    int64_t timeMs = 0; // milliseconds since the epoch
    std::optional<double> value; // empty: the read failed
};

enum class StripMarkerKind { SystemEvent, BatteryAlarm };

struct StripMarker {
    int64_t timeMs = 0;
    StripMarkerKind kind = StripMarkerKind::SystemEvent;
    QString text;
};

// A label above the strips. Marks too close for a label each share one,
// which names each kind of mark once with how many there are.
struct StripMarkerLabel {
    struct Item {
        StripMarkerKind kind;
        QString text;
        int count;
    };
    QRectF rect; // where its text stands
    std::vector<Item> items; // in the order the marks came
    // "Lower voltage ×3, Low battery"
    QString Text() const;
};

class CStripChart : public QWidget {
public:
    explicit CStripChart(std::vector<StripSeries> strips, QWidget* parent = nullptr);

    const std::vector<StripSeries>& Strips() const { return m_strips; }
    const std::deque<StripSample>& Samples(size_t strip) const { return m_samples.at(strip); }
    const std::deque<StripMarker>& Markers() const { return m_markers; }

    // Samples of one strip arrive in time order.
    void AddSample(size_t strip, int64_t timeMs, std::optional<double> value);
    // One marker per event, except the same event again within kMarkerMergeMs
    // (a tenth of a pixel of the shortest span); at most kMaxMarkers are kept.
    static constexpr int64_t kMarkerMergeMs = 100;
    static constexpr size_t kMaxMarkers = 20000;
    void AddMarker(const StripMarker& marker);
    void DropBefore(int64_t timeMs);

    // The span shown ends at endMs.
    void SetView(int64_t endMs, int64_t spanMs);
    int64_t ViewEnd() const { return m_viewEnd; }
    int64_t ViewSpan() const { return m_viewSpan; }
    // Two samples further apart than this are not joined (the reads stopped).
    void SetMaxJoinMs(int64_t ms) { m_maxJoinMs = ms; }

    // Draws the shown span into area; paintEvent and the PNG export both use it.
    void Render(QPainter& painter, const QRect& area) const;
    QImage RenderImage(const QSize& size) const;

    // Where Render puts a strip's plot, its title (above the plot, clear of
    // lines and marks) and a time within it.
    QRect PlotRect(size_t strip, const QRect& area) const;
    QRect TitleRect(size_t strip, const QRect& area) const;
    // Rows of event labels above the first strip: events at the same moment
    // each keep their label.
    static constexpr int kMarkerLabelRows = 2;
    // The labels Render writes for the marks in the span: every mark shown
    // is named by one of them.
    std::vector<StripMarkerLabel> MarkerLabels(const QRect& area) const;

    // The newest reading of each strip and the time of the newest event, as a
    // screen reader reads the chart.
    QString Summary() const;
    double XForTime(int64_t timeMs, const QRect& plot) const;

    static QColor MarkerColor(StripMarkerKind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString LatestText(size_t strip) const;
    int LineHeight() const;
    void RenderStrip(QPainter& painter, size_t strip, const QRect& plot) const;
    void RenderTimeAxis(QPainter& painter, const QRect& area) const;
    void RenderMarkers(QPainter& painter, const QRect& area) const;
    // Where each mark in the span is drawn.
    std::vector<std::pair<const StripMarker*, double>> MarkerPositions(const QRect& plot) const;

    std::vector<StripSeries> m_strips;
    std::vector<std::deque<StripSample>> m_samples;
    std::deque<StripMarker> m_markers;
    int64_t m_viewEnd = 0;
    int64_t m_viewSpan = 10 * 60 * 1000;
    int64_t m_maxJoinMs = 3000;
};

// Segmented bar-graph level meter: up to 16 channels of up to 16 segments, one segment per doubling of
// level (6 dB each), the last lighting only at full scale. Fed from the engine's peaks on the GUI thread.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>

enum QJZRMeterOrientation { trHorizontal, trVertical };

namespace meter {

constexpr int kMaxSegments = 16;
constexpr int kMaxChannels = 16;
constexpr int kColorCount = 18;

// 2^(segments - 1) - 1: the integer a full-scale level maps to.
int FullScale(int segments);
// Segments lit by `level` (1.0 = full scale). Levels come from the audio path, so NaN and negative
// levels light nothing and huge ones light everything.
int LitCount(float level, int segments);
// Green, lime, yellow, red from the bottom up; entry 0 is always green and the top segment red.
std::array<QColor, kColorCount> SegmentColors(int segments);

struct Geometry {
    QRect SegmentRect;  // segment 0 of channel 0
    QPoint ChannelStep; // offset from one channel to the next
    QPoint SegmentStep; // offset from one segment to the next
};
Geometry Layout(QJZRMeterOrientation o, int segments, int channels, int width, int height);
// Segment k of `channel`.
QRect SegmentAt(const Geometry& g, int channel, int k);
// The one rectangle from segment `first` to segment `last` of `channel`, gaps included.
QRect SegmentSpan(const Geometry& g, int channel, int first, int last);

} // namespace meter

class QJZRMeter : public QWidget {
    Q_OBJECT
public:
    explicit QJZRMeter(QWidget* parent = nullptr);

    // Last level of `channel`; 0.0 outside 0 .. ChannelCount - 1.
    float Values(int channel) const;
    // Ignored outside 0 .. ChannelCount - 1.
    void SetValues(int channel, float level);
    // All levels and lit counts to zero.
    void Reset();

    QJZRMeterOrientation Orientation() const { return FOrientation; }
    void SetOrientation(QJZRMeterOrientation o);
    int SegmentCount() const { return FSegmentCount; }
    void SetSegmentCount(int n); // clamped to 1 .. 16
    int ChannelCount() const { return FChannelCount; }
    void SetChannelCount(int n); // clamped to 1 .. 16

    int LitCounts(int channel) const;
    int FullScale() const { return FFullScale; }
    const meter::Geometry& SegmentGeometry();
    QColor SegmentColor(int k) const;

    // Stores the level; when `draw`, invalidates exactly the segments whose lit state changed and
    // returns that rectangle (empty when the count did not change). Channels outside 0 .. 15 are ignored.
    QRect SetLevel(int channel, float level, bool draw);
    void Layout();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;
    // The meter takes its clicks: they do not fall through to whatever lies behind it.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    // A hidden widget gets its resize events only when shown; the geometry follows the size anyway.
    void EnsureLayout();

    QSize LaidOut{-1, -1};
    std::array<float, meter::kMaxChannels> Levels{};
    std::array<int, meter::kMaxChannels> Lit{};
    std::array<QColor, meter::kColorCount> Colors{};
    meter::Geometry Geo;
    QJZRMeterOrientation FOrientation = trVertical;
    int FSegmentCount = 10;
    int FChannelCount = 1;
    int FFullScale = 0;
};

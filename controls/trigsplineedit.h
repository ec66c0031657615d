// Editor of a closed path by its control points: a smooth closed curve through every point, each
// segment blended from four neighbouring points on the trigonometric basis of KVTrigSplinePath, drawn
// over a black field with the origin marked. A press drags a point, inserts one on the curve, deletes
// one (Control) or picks the start point (Shift); a press on an empty place drags the whole path.
// CommaText is the path as the spatialiser stores it; OnChange follows every mouse release.
#pragma once

#include "controls/controlkit.h"
#include "patch/splinepath.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

enum QJTrigSplineEditMode { emEdit, emMove };

namespace trigspline {

struct PathPoint {
    float X = 0.0f, Y = 0.0f;
    bool operator==(const PathPoint&) const = default;
};

// Model coordinates -1..1 (y up) to client pixels and back, as set from the control's size.
struct Mapping {
    float ScaleX = 0.0f, ScaleY = 0.0f; // (width - 3) / 2, (height - 3) / 2
    int CenterX = 0, CenterY = 0;       // width / 2, height / 2
    QPoint ToPixel(float x, float y) const;
    // The same place before it is cut to a whole pixel: ToPixel names the pixel it lies in.
    QPointF ToPoint(float x, float y) const;
    PathPoint ToModel(int x, int y) const;
    bool Usable() const { return ScaleX > 0.0f && ScaleY > 0.0f; }
};
Mapping MappingFor(int width, int height);

// A box by its four edges in pixels.
struct Box {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const Box&) const = default;
};

// +1, -1 or 0: which way a -> b -> c turns on integer pixels; on one line, -1 when c lies behind a,
// +1 when beyond b, 0 when between them.
int Turn(QPoint a, QPoint b, QPoint c);
// Whether the pieces p1-p2 and q1-q2 cross or touch.
bool LinesCross(QPoint p1, QPoint p2, QPoint q1, QPoint q2);

// Pixel of step j (0 .. 255) of the segment between c (j = 0) and b, shaped by a and d.
QPoint SegmentPixel(const KVTrigSplinePath& basis, const Mapping& m, const PathPoint& a, const PathPoint& b,
                    const PathPoint& c, const PathPoint& d, int j);
// The same step where it lies, for the antialiased curve; the hit tests keep to whole pixels.
QPointF SegmentPoint(const KVTrigSplinePath& basis, const Mapping& m, const PathPoint& a, const PathPoint& b,
                     const PathPoint& c, const PathPoint& d, int j);
// Whether the segment passes within the 9 x 9 box about (x, y): its chords through every fourth step
// cross a diagonal of the box.
bool SegmentNear(const KVTrigSplinePath& basis, const Mapping& m, const PathPoint& a, const PathPoint& b,
                 const PathPoint& c, const PathPoint& d, int x, int y);

// "x,y, x,y, ..." with "," or ", " between numbers, "." decimals. False, with `out` untouched, for
// fewer than 3 points, a number that does not convert or is not finite, or an x without its y. At most
// KVTrigSplinePath::MaxPoints points are taken, as the path that sounds takes them.
bool ParsePoints(std::string_view text, std::vector<PathPoint>& out);
// The points from `start` on, wrapping, each x "," y with 6 significant digits, joined by ", ".
std::string PointsText(const std::vector<PathPoint>& points, int start);

} // namespace trigspline

class QJTrigSplineEdit : public QWidget {
    Q_OBJECT
public:
    explicit QJTrigSplineEdit(QWidget* parent = nullptr);

    QJTrigSplineEditMode EditMode() const { return FEditMode; }
    void SetEditMode(QJTrigSplineEditMode mode);
    int SegmentCount() const { return static_cast<int>(Points.size()); }
    QString CommaText() const;
    // Replaces the path and makes its first point the start point. A text that holds no usable path
    // (see trigspline::ParsePoints) leaves the path as it was and returns false. Raises nothing.
    bool SetCommaText(const QString& text);

    QJNotifyEvent OnChange; // every mouse release

    // Insertions stop here: the path that sounds takes no more points.
    static constexpr int MaxPoints = KVTrigSplinePath::MaxPoints;

    const std::vector<trigspline::PathPoint>& ControlPoints() const { return Points; }
    int StartIndex() const { return FStartIndex; }
    int Grabbed() const { return FGrabbed; } // -1 when no point is held
    // The mapping for the control's present size.
    trigspline::Mapping Map() const { return trigspline::MappingFor(width(), height()); }
    // The points' pixel box widened by 5 on every side.
    trigspline::Box Bounds() const { return FBounds; }
    // Basis weight k (0 .. 3) at step j (0 .. 255) of a segment.
    float Basis(int k, int j) const { return BasisSource.Basis[k][4 * j]; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Render();
    void SyncSize();
    void DrawSegment(QPainter& p, const trigspline::PathPoint& a, const trigspline::PathPoint& b,
                     const trigspline::PathPoint& c, const trigspline::PathPoint& d) const;
    void DrawMarker(QPainter& p, const trigspline::PathPoint& pt, const QColor& pen, const QColor& brush) const;
    void ComputeBounds();
    int HitPoint(int x, int y) const;
    bool TryInsert(int x, int y);

    // The path editor shares the spline path's basis (every fourth of its steps), so both draw the
    // same curve.
    KVTrigSplinePath BasisSource{1};
    std::vector<trigspline::PathPoint> Points;
    int FStartIndex = 0;
    QJTrigSplineEditMode FEditMode = emEdit;
    trigspline::Mapping FMap;
    QSize MappedSize{-1, -1}; // the size FMap was set from
    trigspline::Box FBounds;
    int FGrabbed = -1;
    int LastX = 0;
    int LastY = 0;
    bool Captured = false;
    QPixmap Bitmap;
};

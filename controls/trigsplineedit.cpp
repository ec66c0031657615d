/*
 * Edits a closed spline path held in model coordinates in which ±1 reaches just inside the
 * control's frame. The trigspline helpers map between model and pixels, sample each segment by
 * blending four neighbouring ring points with BasisSource's weights, test clicks against those
 * samples, and convert between points and "x,y" text. Mouse presses choose an action: grab a
 * point, insert one on a curve, delete with Ctrl, set the start with Shift, or otherwise move the
 * whole path. Each edit changes Points and then calls Render, which redraws the cached Bitmap that
 * paintEvent copies. SyncSize keeps FMap tied to the current size and runs before pixel work.
 */
#include "controls/trigsplineedit.h"

#include "patch/textscan.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace trigspline {

namespace {

// Far outside any control, but small enough that pixel arithmetic cannot overflow: a path text from a
// document may hold any finite number.
constexpr double PixelLimit = 1.0e6;

int ToPixelCoordinate(double v)
{
    // Clamped first, then truncated toward zero by the cast.
    return static_cast<int>(std::clamp(v, -PixelLimit, PixelLimit));
}

// Step j of a segment in model coordinates.
PathPoint SegmentAt(const KVTrigSplinePath& basis, const PathPoint& a, const PathPoint& b, const PathPoint& c,
                    const PathPoint& d, int j)
{
    // Each of the four Basis rows holds one point's weight at every step, read at column 4j; j =
    // 255 reads column 1020.
    const int k = 4 * j; // the path's basis has four times the steps
    const float b0 = basis.Basis[0][k], b1 = basis.Basis[1][k], b2 = basis.Basis[2][k], b3 = basis.Basis[3][k];
    // Each coordinate is a weighted sum of the four control points, computed independently.
    return {b0 * a.X + b1 * b.X + b2 * c.X + b3 * d.X, b0 * a.Y + b1 * b.Y + b2 * c.Y + b3 * d.Y};
}

bool ParseCoordinate(std::string_view field, float& out)
{
    double v = 0.0;
    if (!controlkit::ParseNumber(field, v))
        return false;
    const float f = static_cast<float>(v);
    // Rejects values that are finite as double but overflow float, such as 1e39.
    if (!std::isfinite(f))
        return false;
    out = f;
    return true;
}

std::string NumberText(float v)
{
    double d = v;
    // -0.0 compares equal to 0.0, so this assignment drops the sign.
    if (d == 0.0)
        d = 0.0; // no "-0"
    char buf[32];
    // Six significant digits in general form: 0.123456789 gives "0.123457" and 1e-7 gives "1e-07".
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

} // namespace

QPoint Mapping::ToPixel(float x, float y) const
{
    // Products of two floats are exact in double, as the sums nearly always are.
    return QPoint(ToPixelCoordinate(CenterX + static_cast<double>(x) * ScaleX),
                  ToPixelCoordinate(CenterY - static_cast<double>(y) * ScaleY));
}

QPointF Mapping::ToPoint(float x, float y) const
{
    return QPointF(std::clamp(CenterX + static_cast<double>(x) * ScaleX, -PixelLimit, PixelLimit),
                   std::clamp(CenterY - static_cast<double>(y) * ScaleY, -PixelLimit, PixelLimit));
}

PathPoint Mapping::ToModel(int x, int y) const
{
    // The inverse of ToPixel, computed in float and not clamped.
    return {static_cast<float>(x - CenterX) / ScaleX, -(static_cast<float>(y - CenterY) / ScaleY)};
}

Mapping MappingFor(int width, int height)
{
    Mapping m;
    // Spreads -1 to 1 over width - 3 pixels. Example: width 103 gives scale 50 and centre 51, so x
    // = -1 lands at 1 and x = 1 at 101, just inside the frame pixels at 0 and 102.
    m.ScaleX = static_cast<float>(width - 3) / 2.0f;
    m.ScaleY = static_cast<float>(height - 3) / 2.0f;
    m.CenterX = width / 2;
    m.CenterY = height / 2;
    return m;
}

int Turn(QPoint a, QPoint b, QPoint c)
{
    // 64-bit because coordinates of up to 1e6 give products past 32 bits.
    const std::int64_t dx1 = b.x() - a.x(), dy1 = b.y() - a.y();
    const std::int64_t dx2 = c.x() - a.x(), dy2 = c.y() - a.y();
    // The sign of the cross product of a→b and a→c tells which way the path turns at c.
    if (dx1 * dy2 > dy1 * dx2)
        return 1;
    if (dx1 * dy2 < dy1 * dx2)
        return -1;
    // For collinear points: c behind a relative to b gives -1, b nearer to a than c gives 1, and
    // otherwise c lies on a→b and gives 0.
    if (dx1 * dx2 < 0 || dy1 * dy2 < 0)
        return -1;
    if (dx1 * dx1 + dy1 * dy1 < dx2 * dx2 + dy2 * dy2)
        return 1;
    return 0;
}

bool LinesCross(QPoint p1, QPoint p2, QPoint q1, QPoint q2)
{
    // Two segments meet, touching included, when each one's ends lie on opposite sides of the
    // other's line or on it; a zero turn makes the product zero.
    return Turn(p1, p2, q1) * Turn(p1, p2, q2) <= 0 && Turn(q1, q2, p1) * Turn(q1, q2, p2) <= 0;
}

QPoint SegmentPixel(const KVTrigSplinePath& basis, const Mapping& m, const PathPoint& a, const PathPoint& b,
                    const PathPoint& c, const PathPoint& d, int j)
{
    const PathPoint q = SegmentAt(basis, a, b, c, d, j);
    return m.ToPixel(q.X, q.Y);
}

QPointF SegmentPoint(const KVTrigSplinePath& basis, const Mapping& m, const PathPoint& a, const PathPoint& b,
                     const PathPoint& c, const PathPoint& d, int j)
{
    const PathPoint q = SegmentAt(basis, a, b, c, d, j);
    return m.ToPoint(q.X, q.Y);
}

bool SegmentNear(const KVTrigSplinePath& basis, const Mapping& m, const PathPoint& a, const PathPoint& b,
                 const PathPoint& c, const PathPoint& d, int x, int y)
{
    // A chord counts as near when it crosses either diagonal of the square reaching 4 pixels each
    // way from the click.
    const QPoint d1a(x - 4, y - 4), d1b(x + 4, y + 4);
    const QPoint d2a(x + 4, y - 4), d2b(x - 4, y + 4);
    QPoint prev = SegmentPixel(basis, m, a, b, c, d, 0);
    // Samples every fourth step, giving 64 points and 63 chords, which is coarser than drawing.
    for (int j = 4; j < 256; j += 4) {
        const QPoint next = SegmentPixel(basis, m, a, b, c, d, j);
        if (LinesCross(prev, next, d1a, d1b) || LinesCross(prev, next, d2a, d2b))
            return true;
        prev = next;
    }
    return false;
}

bool ParsePoints(std::string_view text, std::vector<PathPoint>& out)
{
    std::vector<PathPoint> points;
    size_t pos = 0;
    // Stops at MaxPoints, leaving any further text unread, or when only blanks remain.
    while (static_cast<int>(points.size()) < KVTrigSplinePath::MaxPoints && !KVText::AllBlank(text.substr(pos))) {
        const size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos)
            return false; // an x without its y
        // The y field ends at the next comma or at the end of the text.
        const size_t yEnd = std::min(text.find(',', comma + 1), text.size());
        PathPoint p;
        if (!ParseCoordinate(text.substr(pos, comma - pos), p.X)
            || !ParseCoordinate(text.substr(comma + 1, yEnd - comma - 1), p.Y))
            return false;
        points.push_back(p);
        // Past the comma after y; blanks before the next x are the number's own to skip.
        pos = yEnd < text.size() ? yEnd + 1 : yEnd;
    }
    // out is assigned only on success, so after a failure the caller still has its old points.
    if (points.size() < 3)
        return false;
    out = std::move(points);
    return true;
}

std::string PointsText(const std::vector<PathPoint>& points, int start)
{
    std::string s;
    const int n = static_cast<int>(points.size());
    for (int k = 0; k < n; ++k) {
        // Starts from the start index and goes round the ring: 4 points with start 2 come out in
        // the order 2, 3, 0, 1. An empty list gives an empty string.
        const PathPoint& p = points[(start + k) % n];
        if (k > 0)
            s += ", ";
        s += NumberText(p.X);
        s += ',';
        s += NumberText(p.Y);
    }
    return s;
}

} // namespace trigspline

using trigspline::PathPoint;

namespace {

// The field and its marks keep their own colours whatever the style.
const QColor Teal(0x00, 0x80, 0x80);
const QColor Lime(0x00, 0xff, 0x00);
const QColor Red(0xff, 0x00, 0x00);
const QColor Blue(0x00, 0x00, 0xff);

} // namespace

QJTrigSplineEdit::QJTrigSplineEdit(QWidget* parent) : QWidget(parent)
{
    Points = {{0.0f, 0.5f}, {-0.5f, -0.2f}, {0.5f, -0.2f}};
    // Mapped from whatever size the control has now; SyncSize remaps once the real size is known.
    FMap = trigspline::MappingFor(width(), height());
    ComputeBounds();
}

void QJTrigSplineEdit::SetEditMode(QJTrigSplineEditMode mode)
{
    // SyncSize runs first so that ComputeBounds uses the mapping for the current size.
    SyncSize();
    FEditMode = mode;
    if (mode == emMove)
        ComputeBounds();
}

QString QJTrigSplineEdit::CommaText() const
{
    return QString::fromStdString(trigspline::PointsText(Points, FStartIndex));
}

bool QJTrigSplineEdit::SetCommaText(const QString& text)
{
    const std::string s = text.toStdString();
    // Parses straight into Points; a failure leaves them as they were.
    if (!trigspline::ParsePoints(s, Points))
        return false;
    FStartIndex = 0;
    FGrabbed = -1; // the held point may be gone
    // SyncSize renders only when the size has changed, so Render is also called directly.
    SyncSize();
    Render();
    update();
    ComputeBounds();
    return true;
}

void QJTrigSplineEdit::ComputeBounds()
{
    if (Points.empty())
        return;
    QPoint p = FMap.ToPixel(Points[0].X, Points[0].Y);
    trigspline::Box b{p.x(), p.y(), p.x(), p.y()};
    for (const PathPoint& pt : Points) {
        p = FMap.ToPixel(pt.X, pt.Y);
        b.Left = std::min(b.Left, p.x());
        b.Top = std::min(b.Top, p.y());
        b.Right = std::max(b.Right, p.x());
        b.Bottom = std::max(b.Bottom, p.y());
    }
    // Pads the pixel box by 5 on each side. Markers reach 2 pixels from their centre and hits 3,
    // so the padding covers both, and dragging keeps the padded box inside the control.
    FBounds = {b.Left - 5, b.Top - 5, b.Right + 5, b.Bottom + 5};
}

void QJTrigSplineEdit::DrawSegment(QPainter& p, const PathPoint& a, const PathPoint& b, const PathPoint& c,
                                   const PathPoint& d) const
{
    // All 256 steps are used here, unlike the hit test.
    QPolygonF line(256);
    for (int j = 0; j < 256; ++j)
        line[j] = trigspline::SegmentPoint(BasisSource, FMap, a, b, c, d, j);
    p.drawPolyline(line);
}

void QJTrigSplineEdit::DrawMarker(QPainter& p, const PathPoint& pt, const QColor& pen, const QColor& brush) const
{
    const QPoint c = FMap.ToPixel(pt.X, pt.Y);
    // A 5×5 square in the pen colour under a 3×3 square in the brush colour leaves a 1-pixel ring.
    p.fillRect(QRect(c.x() - 2, c.y() - 2, 5, 5), pen);
    p.fillRect(QRect(c.x() - 1, c.y() - 1, 3, 3), brush);
}

void QJTrigSplineEdit::Render()
{
    const int w = width(), h = height();
    if (w <= 0 || h <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    const QSize have = Bitmap.deviceIndependentSize().toSize();
    // The bitmap is recreated only when it is missing, too small, or at a different pixel ratio.
    if (Bitmap.isNull() || have.width() < w || have.height() < h || Bitmap.devicePixelRatio() != dpr) {
        // Grows only: a smaller control keeps drawing into the bitmap it has.
        Bitmap = QPixmap(static_cast<int>(std::ceil(w * dpr)), static_cast<int>(std::ceil(h * dpr)));
        Bitmap.setDevicePixelRatio(dpr);
        Bitmap.fill(Qt::white);
    }
    QPainter p(&Bitmap);
    // A 1-pixel teal frame around a black field.
    p.fillRect(QRect(0, 0, w, h), Teal);
    p.fillRect(QRect(1, 1, w - 2, h - 2), Qt::black);

    p.setPen(QPen(Teal, 0));
    const int n = static_cast<int>(Points.size());
    if (n >= 3) {
        // Smooth, the curve through where the path really runs; the markers and the cross stay sharp.
        p.setRenderHint(QPainter::Antialiasing, true);
        // The segment ending at Points[i] uses the three points before it around the ring, so n
        // points give n segments and the curve closes. For n = 4, i = 0 uses points 1, 2, 3 and 0.
        PathPoint a = Points[n - 3], b = Points[n - 2], c = Points[n - 1];
        for (int i = 0; i < n; ++i) {
            DrawSegment(p, a, b, c, Points[i]);
            a = b;
            b = c;
            c = Points[i];
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    for (const PathPoint& pt : Points)
        DrawMarker(p, pt, Lime, Qt::black);
    // The start point is redrawn in red over its lime marker.
    if (FStartIndex >= 0 && FStartIndex < n)
        DrawMarker(p, Points[FStartIndex], Red, Red);
    // A blue cross, 9 pixels each way, marks the model origin.
    p.fillRect(QRect(FMap.CenterX - 4, FMap.CenterY, 9, 1), Blue);
    p.fillRect(QRect(FMap.CenterX, FMap.CenterY - 4, 1, 9), Blue);
}

void QJTrigSplineEdit::paintEvent(QPaintEvent*)
{
    SyncSize();
    // Renders only if nothing has been rendered yet; the bitmap stays null while the control has
    // no area.
    if (Bitmap.isNull())
        Render();
    if (Bitmap.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, Bitmap);
}

void QJTrigSplineEdit::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Clears the cached size so that SyncSize remaps even when the size matches it.
    MappedSize = QSize(-1, -1);
    SyncSize();
}

void QJTrigSplineEdit::SyncSize()
{
    // Qt holds back the resize event of a hidden control until it is shown; the mapping must follow
    // the size at once.
    if (size() == MappedSize)
        return;
    MappedSize = size();
    FMap = trigspline::MappingFor(width(), height());
    Render();
    update();
    ComputeBounds();
}

int QJTrigSplineEdit::HitPoint(int x, int y) const
{
    for (int i = 0; i < static_cast<int>(Points.size()); ++i) {
        const QPoint p = FMap.ToPixel(Points[i].X, Points[i].Y);
        // The box from -2 to +3 covers the 5-pixel marker plus one more row and column; on overlap
        // the first index wins.
        if (p.x() - 2 <= x && x <= p.x() + 3 && p.y() - 2 <= y && y <= p.y() + 3)
            return i;
    }
    return -1;
}

bool QJTrigSplineEdit::TryInsert(int x, int y)
{
    const int n = static_cast<int>(Points.size());
    if (n >= MaxPoints || !FMap.Usable())
        return false;
    // In the order the curve is drawn: segment i joins points i - 1 and i - 2 (around the ring).
    for (int i = 0; i < n; ++i) {
        const PathPoint& a = Points[(i + n - 3) % n];
        const PathPoint& b = Points[(i + n - 2) % n];
        const PathPoint& c = Points[(i + n - 1) % n];
        const PathPoint& d = Points[i];
        if (!trigspline::SegmentNear(BasisSource, FMap, a, b, c, d, x, y))
            continue;
        // Between the segment's two ends; the one joining the last and the first point appends.
        const int at = i == 1 ? n : (i + n - 1) % n;
        Points.insert(Points.begin() + at, FMap.ToModel(x, y));
        // The start marker stays on the point it was on.
        if (FStartIndex >= at)
            ++FStartIndex;
        // Grabbed, so the same drag moves the new point.
        FGrabbed = at;
        return true;
    }
    return false;
}

void QJTrigSplineEdit::mousePressEvent(QMouseEvent* e)
{
    SyncSize();
    const QPoint pt = e->position().toPoint();
    const int x = pt.x(), y = pt.y();
    // Only the left button starts a drag; other buttons still delete, set the start or insert.
    if (e->button() == Qt::LeftButton)
        Captured = true;
    LastX = x;
    LastY = y;
    FGrabbed = -1;
    const int hit = HitPoint(x, y);
    if (e->modifiers() & Qt::ControlModifier) {
        // A point is deleted only if at least three remain afterwards.
        if (hit >= 0 && Points.size() > 3) {
            Points.erase(Points.begin() + hit);
            // Example: start 2 with point 1 deleted becomes 1; start 0 with point 0 deleted stays
            // 0.
            if (FStartIndex >= hit)
                FStartIndex = std::max(FStartIndex - 1, 0);
            Render();
            update();
        }
    } else if (e->modifiers() & Qt::ShiftModifier) {
        if (hit >= 0) {
            FStartIndex = hit;
            Render();
            update();
        }
    } else if (hit >= 0) {
        FGrabbed = hit;
    } else if (TryInsert(x, y)) {
        Render();
        update();
    }
    // A grabbed point means point editing. Otherwise the drag moves the whole path, with bounds
    // taken fresh for the clamping.
    if (FGrabbed >= 0) {
        FEditMode = emEdit;
    } else {
        ComputeBounds();
        FEditMode = emMove;
    }
    e->accept();
}

void QJTrigSplineEdit::mouseMoveEvent(QMouseEvent* e)
{
    if (!Captured)
        return;
    SyncSize();
    const QPoint pt = e->position().toPoint();
    float dx = static_cast<float>(pt.x() - LastX);
    // Sign flipped, since model y grows upward and pixel y downward.
    float dy = static_cast<float>(LastY - pt.y());
    if (FMap.Usable()) {
        if (FEditMode == emEdit && FGrabbed >= 0 && FGrabbed < SegmentCount()) {
            PathPoint& p = Points[FGrabbed];
            float ex = dx / FMap.ScaleX;
            // Keeps the point within ±0.98. Example: p.X 0.9 and a step of 0.2 is cut to 0.08.
            if (!(p.X + ex >= -0.98f))
                ex = -p.X - 0.98f;
            else if (p.X + ex > 0.98f)
                ex = 0.98f - p.X;
            float ey = dy / FMap.ScaleY;
            if (!(p.Y + ey >= -0.98f))
                ey = -p.Y - 0.98f;
            else if (p.Y + ey > 0.98f)
                ey = 0.98f - p.Y;
            p.X += ex;
            p.Y += ey;
            Render();
            update();
        } else if (FEditMode == emMove) {
            const float w = static_cast<float>(width()), h = static_cast<float>(height());
            // Clamps the pixel shift so the padded bounds stay inside the control. Example: Left 3
            // and dx -10 gives dx = -3. Top and Bottom are in pixel y, so dy is subtracted from
            // them.
            if (FBounds.Left + dx < 0.0f)
                dx = static_cast<float>(-FBounds.Left);
            else if (FBounds.Right + dx > w)
                dx = w - static_cast<float>(FBounds.Right);
            if (FBounds.Top - dy < 0.0f)
                dy = static_cast<float>(FBounds.Top);
            else if (FBounds.Bottom - dy > h)
                dy = static_cast<float>(FBounds.Bottom) - h;
            const float mx = dx / FMap.ScaleX, my = dy / FMap.ScaleY;
            for (PathPoint& p : Points) {
                p.X += mx;
                p.Y += my;
            }
            // The bounds move by the same pixel shift instead of being recomputed from the points.
            FBounds.Left = static_cast<int>(FBounds.Left + dx);
            FBounds.Right = static_cast<int>(FBounds.Right + dx);
            FBounds.Top = static_cast<int>(FBounds.Top - dy);
            FBounds.Bottom = static_cast<int>(FBounds.Bottom - dy);
            Render();
            update();
        }
    }
    // Updated even when nothing moved, so the next delta is measured from here.
    LastX = pt.x();
    LastY = pt.y();
    e->accept();
}

void QJTrigSplineEdit::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Captured = false;
    // OnChange fires on every release of any button, whether or not anything changed.
    if (OnChange)
        OnChange(this);
    e->accept();
}

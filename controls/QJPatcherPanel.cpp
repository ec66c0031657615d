/*
 * Draws and edits a patch graph: nodes with inlets along their top and outlets along their bottom,
 * joined by cords that always run from an outlet to an inlet. The panel owns nodes and cords in
 * two lists, and each cord also enters itself into both of its nodes' Cords lists when attached.
 * Drawing goes through a cached Buffer that Rerender marks stale and Paint rebuilds; during a node
 * drag, Buffer holds only what stays put and DragBuffer lays the selected nodes and their cords
 * over it. Mouse input runs through Press, Move and Release, which start and end one of three
 * gestures: a node drag, a cord drag from a port, or a rubber band. Every deletion passes through
 * DeleteConnection or DeleteNode, whose owner callbacks may refuse it, so membership is checked
 * again after each callback.
 */
#include "controls/QJPatcherPanel.h"

#include "controls/controlkit.h"
#include "platform/desktop/syscolors.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Pixel runs with both ends included, in any direction.
void HLine(QPainter& p, int x1, int x2, int y, const QColor& c)
{
    // QRect built from two points includes both corner pixels, so a run covers |x2 - x1| + 1
    // pixels in either order: HLine(p, 3, 1, y, c) fills x = 1, 2 and 3.
    p.fillRect(QRect(QPoint(std::min(x1, x2), y), QPoint(std::max(x1, x2), y)), c);
}

void VLine(QPainter& p, int x, int y1, int y2, const QColor& c)
{
    p.fillRect(QRect(QPoint(x, std::min(y1, y2)), QPoint(x, std::max(y1, y2))), c);
}

// Unlike the line helpers, the corners are not sorted: a reversed or empty rectangle draws
// nothing.
void Fill(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c)
{
    if (x2 >= x1 && y2 >= y1)
        p.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), c);
}

// A float coordinate to int, kept inside a range where the conversion is defined.
int ClampedTrunc(float v)
{
    // The negated test also sends NaN to the low bound. Other values truncate toward zero: 2.5e9f
    // gives 1000000000, and -7.9f gives -7.
    if (!(v > -1.0e9f))
        return -1000000000;
    if (v > 1.0e9f)
        return 1000000000;
    return static_cast<int>(v);
}

// Removes the first match only and reports whether there was one, so a pointer that is absent from
// the list is harmless.
template <typename T>
bool Erase(std::vector<T*>& list, const T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// QJPatcherNode

QJPatcherNode::QJPatcherNode(QJPatcherPanel* panel, const QString& caption, int inletCount, int outletCount)
    : Panel(panel), Caption(caption), InletCount(std::max(0, inletCount)), OutletCount(std::max(0, outletCount))
{
}

// Moves the box while keeping its width: with Left 10 and Right 60, SetLeft(30) gives Right 80.
void QJPatcherNode::SetLeft(int x)
{
    Box.Right += x - Box.Left;
    Box.Left = x;
}

// Moves the box while keeping its height, in the same way as SetLeft.
void QJPatcherNode::SetTop(int y)
{
    Box.Bottom += y - Box.Top;
    Box.Top = y;
}

// A node's Cords holds the cords attached at either end, so the ToNode test keeps only those
// arriving at this node.
bool QJPatcherNode::HasConnectionToInlet(int inlet) const
{
    return std::any_of(Cords.begin(), Cords.end(),
                       [&](const QJPatcherConnection* c) { return c->ToNode == this && c->ToInlet == inlet; });
}

// The width is the larger of the caption plus 14 and the room the busier port row needs. The
// height is the caption plus 14, which leaves bands above and below the caption for the ports.
void QJPatcherNode::Measure(int textWidth, int textHeight)
{
    Box.Right = Box.Left + std::max(textWidth + 14, PortPitch * std::max(InletCount, OutletCount) + 4);
    Box.Bottom = Box.Top + textHeight + 14;
}

// A port's x. Cords read from a document may name any port: far ones are drawn far away, without
// overflowing.
static int PortX(int left, int i)
{
    // Computed in 64 bits and clamped to ±2^30, so a huge port index cannot overflow the int that
    // is returned.
    const std::int64_t x = std::int64_t(left) + 12 + std::int64_t(QJPatcherNode::PortPitch) * i;
    return static_cast<int>(std::clamp<std::int64_t>(x, -(std::int64_t(1) << 30), std::int64_t(1) << 30));
}

// An inlet's point sits one row above the box; an outlet's point sits at Bottom, the first row
// outside it.
QPoint QJPatcherNode::InletPoint(int i) const
{
    return {PortX(Box.Left, i), Box.Top - 1};
}

QPoint QJPatcherNode::OutletPoint(int i) const
{
    return {PortX(Box.Left, i), Box.Bottom};
}

// Right and Bottom are exclusive. The top six rows (Top to Top + 5) are the inlet band and the
// bottom six the outlet band; a column past the last port of a band counts as body. In a box
// shorter than twelve rows, the inlet test runs first and so wins.
QJPatcherHit QJPatcherNode::HitTest(int x, int y) const
{
    const QJPatcherBox& b = Box;
    if (!(b.Left <= x && x < b.Right && b.Top <= y && y < b.Bottom))
        return {};
    // Division truncates toward zero, so the two columns left of the first pitch belong to port 0.
    const int index = (x - b.Left - 2) / PortPitch;
    if (y <= b.Top + 5)
        return index < InletCount ? QJPatcherHit{QJPatcherZone::Inlet, index} : QJPatcherHit{QJPatcherZone::Body, -1};
    if (y >= b.Bottom - 5)
        return index < OutletCount ? QJPatcherHit{QJPatcherZone::Outlet, index} : QJPatcherHit{QJPatcherZone::Body, -1};
    return {QJPatcherZone::Body, -1};
}

// Only an overlap of positive area counts: boxes that merely share an edge, such as one with Right
// 50 and one with Left 50, give 0 and do not intersect.
bool QJPatcherNode::IntersectsRect(const QJPatcherBox& r) const
{
    return std::min(Box.Right, r.Right) - std::max(Box.Left, r.Left) > 0
        && std::min(Box.Bottom, r.Bottom) - std::max(Box.Top, r.Top) > 0;
}

QColor QJPatcherNode::Face(bool focused) const
{
    // A selected node wears the active title-bar colours; a palette has no role for those, so the
    // selection colours stand in (and clHighlightText for the caption).
    return SysColor(Selected && focused ? clHighlight : clBtnFace, Panel);
}

// Measures the box again from the painter's font on every draw, so a new caption or font shows at
// the next draw. Steps are ordered because later lines overwrite earlier pixels: the outer body
// edges, the fill, the caption, the inner bevel, and then the port sockets and plugs drawn over
// the body's top and bottom edges.
void QJPatcherNode::Draw(QPainter& p, bool focused)
{
    const QFontMetrics fm = p.fontMetrics();
    Measure(fm.horizontalAdvance(Caption), fm.height());
    const int L = Box.Left, T = Box.Top, R = Box.Right, B = Box.Bottom;
    const QColor face = SysColor(clBtnFace, Panel);
    const QColor dark = SysColor(cl3DDkShadow, Panel);
    const QColor shadow = SysColor(clBtnShadow, Panel);
    const QColor light = SysColor(clBtnHighlight, Panel);
    const QColor F = Face(focused);
    const bool inlets = InletCount > 0;

    p.save();
    // The body: a raised box from T + 4 to B - 4.
    VLine(p, L, B - 5, inlets ? T + 1 : T + 5, face);
    HLine(p, L + 1, R - 1, T + 4, face);
    VLine(p, R, B - 5, T + 5, dark);
    HLine(p, L + 1, R - 1, B - 4, dark);
    // The interior uses F, which is the selection colour only when the node is selected and the
    // panel has the focus.
    Fill(p, L + 1, T + 5, R - 2, B - 6, F);
    p.setPen(SysColor(Selected && focused ? clHighlightText : clBtnText, Panel));
    p.drawText(QRect(L + 5, T + 7, std::max(0, R - L - 5), fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               Caption);
    VLine(p, R - 1, B - 5, T + 6, shadow);
    HLine(p, L + 1, R - 2, B - 5, shadow);
    VLine(p, L + 1, B - 5, inlets ? T + 1 : T + 6, light);
    HLine(p, L + 1, R - 1, T + 5, light);

    // Inlets: recessed sockets in a raised rim above the body; each overlaps the previous one's rim.
    for (int i = 0; i < InletCount; ++i) {
        // A socket spans a + 1 to a + 24; a is taken without PortX's clamp and is only used for
        // drawing.
        const int a = L + PortPitch * i;
        Fill(p, a + 2, T + 1, a + 23, T + 5, F);
        Fill(p, a + 5, T + 1, a + 18, T + 4, face);
        HLine(p, a + 1, a + 23, T, face);
        VLine(p, a + 5, T + 2, T + 5, shadow);
        HLine(p, a + 2, a + 4, T + 1, light);
        HLine(p, a + 6, a + 18, T + 5, light);
        VLine(p, a + 19, T + 5, T + 2, light);
        HLine(p, a + 20, a + 23, T + 1, light);
        VLine(p, a + 23, T + 2, T + 5, shadow);
        VLine(p, a + 24, T + 1, T + 4, dark);
    }
    // Outlets: raised plugs below the body, opening its bottom edge.
    for (int o = 0; o < OutletCount; ++o) {
        const int a = L + PortPitch * o;
        VLine(p, a + 4, B - 3, B - 1, face);
        HLine(p, a + 5, a + 19, B, dark);
        VLine(p, a + 20, B - 3, B - 1, dark);
        Fill(p, a + 6, B - 6, a + 18, B - 2, F);
        HLine(p, a + 5, a + 18, B - 1, shadow);
        VLine(p, a + 19, B - 1, B - 5, shadow);
        VLine(p, a + 5, B - 1, B - 4, light);
    }
    p.restore();
}

// Repaints only the socket's recess: "off" restores the plain face, and "on" draws a sunken dark
// square with a shadow top-left and a highlight bottom-right.
void QJPatcherNode::DrawInletHighlight(QPainter& p, int i, bool on) const
{
    const int a = Box.Left + PortPitch * i;
    const int T = Box.Top;
    if (!on) {
        Fill(p, a + 6, T + 1, a + 18, T + 4, SysColor(clBtnFace, Panel));
        return;
    }
    Fill(p, a + 6, T + 1, a + 18, T + 4, SysColor(cl3DDkShadow, Panel));
    VLine(p, a + 6, T + 1, T + 4, SysColor(clBtnShadow, Panel));
    HLine(p, a + 6, a + 18, T + 1, SysColor(clBtnShadow, Panel));
    VLine(p, a + 18, T + 1, T + 4, SysColor(clBtnHighlight, Panel));
    HLine(p, a + 6, a + 18, T + 4, SysColor(clBtnHighlight, Panel));
}

// The "off" fill uses Face(focused) because an outlet plug's interior shares the body's colour,
// which changes with selection and focus.
void QJPatcherNode::DrawOutletHighlight(QPainter& p, int i, bool focused, bool on) const
{
    const int a = Box.Left + PortPitch * i;
    const int B = Box.Bottom;
    if (!on) {
        Fill(p, a + 6, B - 5, a + 18, B - 2, Face(focused));
        return;
    }
    Fill(p, a + 6, B - 5, a + 18, B - 2, SysColor(cl3DDkShadow, Panel));
    VLine(p, a + 6, B - 5, B - 2, SysColor(clBtnShadow, Panel));
    HLine(p, a + 6, a + 18, B - 5, SysColor(clBtnShadow, Panel));
    VLine(p, a + 18, B - 5, B - 2, SysColor(clBtnHighlight, Panel));
    HLine(p, a + 6, a + 18, B - 2, SysColor(clBtnHighlight, Panel));
}

// ---------------------------------------------------------------------------------------------------
// QJPatcherConnection

QJPatcherConnection::QJPatcherConnection(QJPatcherNode* fromNode, int fromOutlet, QJPatcherNode* toNode, int toInlet)
    : FromNode(fromNode), ToNode(toNode), FromOutlet(fromOutlet), ToInlet(toInlet)
{
}

// Removes the cord from both nodes' lists through the iterators kept by Attach, so both nodes must
// still exist. DeleteNode and the panel's destructor delete cords before nodes.
QJPatcherConnection::~QJPatcherConnection()
{
    if (Attached) {
        FromNode->Cords.erase(FromEntry);
        ToNode->Cords.erase(ToEntry);
    }
}

// A second call does nothing. A cord that is constructed but never attached, such as one refused
// in Release, can be deleted without touching its nodes.
void QJPatcherConnection::Attach()
{
    if (Attached)
        return;
    Attached = true;
    FromEntry = FromNode->Cords.insert(FromNode->Cords.end(), this);
    ToEntry = ToNode->Cords.insert(ToNode->Cords.end(), this);
    UpdateEnds();
}

// The ends are cached, so they follow a moved node only when this is called again, as ScrollBy and
// ComposeDragBuffer do.
void QJPatcherConnection::UpdateEnds()
{
    FromPoint = FromNode->OutletPoint(FromOutlet);
    ToPoint = ToNode->InletPoint(ToInlet);
}

bool QJPatcherConnection::HitTest(int x, int y) const
{
    const int fx = FromPoint.x(), fy = FromPoint.y(), tx = ToPoint.x(), ty = ToPoint.y();
    // The strict bounds admit rows from one above the higher end to one below the lower end.
    if (!(std::min(fy, ty) - 2 < y && y < std::max(fy, ty) + 2))
        return false;
    if (ty > fy) {
        // Going down from the outlet: a band about two pixels either side of the line.
        const float s = static_cast<float>(tx - fx) / static_cast<float>(ty - fy);
        const int xa = ClampedTrunc(static_cast<float>(fx) + static_cast<float>(y - 2 - fy) * s);
        const int xb = ClampedTrunc(static_cast<float>(fx) + static_cast<float>(y + 2 - fy) * s);
        return std::min(xa, xb) - 2 <= x && x <= std::max(xa, xb) + 2;
    }
    // Level or going up: the bounding box.
    return std::min(fx, tx) <= x && x <= std::max(fx, tx);
}

namespace {

void DrawCord(QPainter& p, QPoint from, QPoint to)
{
    // Smooth at any slant. A line of odd width is moved onto the pixel centres, so that a level or
    // upright cord covers the same whole pixels as a sharp one; an even width covers whole pixels as is.
    const qreal shift = p.pen().width() % 2 == 1 ? 0.5 : 0.0;
    // The antialiasing hint is saved and put back, so the caller's later drawing is unaffected.
    const bool smooth = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawLine(QLineF(QPointF(from) + QPointF(shift, shift), QPointF(to) + QPointF(shift, shift)));
    p.setRenderHint(QPainter::Antialiasing, smooth);
}

} // namespace

// With skipIfNodeSelected, cords touching a selected node are left out; RenderBuffer uses this for
// the drag background, and ComposeDragBuffer draws those cords on top. The pen is 2 wide only for
// a selected cord when showSelection is set.
void QJPatcherConnection::Draw(QPainter& p, bool skipIfNodeSelected, bool showSelection) const
{
    if (skipIfNodeSelected && (FromNode->Selected || ToNode->Selected))
        return;
    const QPen saved = p.pen();
    QPen pen = saved;
    pen.setWidth(Selected && showSelection ? 2 : 1);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    DrawCord(p, FromPoint, ToPoint);
    p.setPen(saved);
}

// ---------------------------------------------------------------------------------------------------
// QJPatcherPanel

QJPatcherPanel::QJPatcherPanel(QWidget* parent) : QJScrollingCanvas(parent)
{
    // Captions in the forms' font, whatever the desktop's: a node's width follows its caption, and a
    // document's layout was made with this one.
    setFont(controlkit::FormFont());
    // The press handling decides about the focus itself: it needs to know whether the panel had it.
    setFocusPolicy(Qt::TabFocus);
    // Tracking on the viewport lets moves without a pressed button reach Move and Hover, which
    // light up ports under the mouse.
    viewport()->setMouseTracking(true);
}

QJPatcherPanel::~QJPatcherPanel()
{
    // The owner has had its chance to see deletions through Clear; from here on nobody is told.
    OnDeleteNode = nullptr;
    OnCreateConnection = nullptr;
    OnDeleteConnection = nullptr;
    OnDeletionsBegin = nullptr;
    OnDeletionsEnd = nullptr;
    OnClick = nullptr;
    OnDblClick = nullptr;
    OnMouseDown = nullptr;
    OnMouseMove = nullptr;
    OnMouseUp = nullptr;
    // Selections and gesture pointers are dropped before anything is deleted, so nothing refers to
    // a freed object.
    SelectedNodes.clear();
    SelectedConnections.clear();
    HotNode = nullptr;
    CordStartNode = nullptr;
    // Cords go before nodes because a cord's destructor erases itself from both nodes' Cords
    // lists.
    const std::vector<QJPatcherConnection*>& cords = ConnectionList.Live();
    for (auto it = cords.rbegin(); it != cords.rend(); ++it)
        delete *it;
    const std::vector<QJPatcherNode*>& nodes = NodeList.Live();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        delete *it;
}

// Returns nullptr for an index out of range. List order is z-order: Press moves a clicked node to
// the end, and the last node is the topmost.
QJPatcherNode* QJPatcherPanel::GetNodes(int i) const
{
    return i >= 0 && i < GetNodeCount() ? NodeList.Live()[static_cast<size_t>(i)] : nullptr;
}

QJPatcherConnection* QJPatcherPanel::GetConnections(int i) const
{
    return i >= 0 && i < GetConnectionCount() ? ConnectionList.Live()[static_cast<size_t>(i)] : nullptr;
}

bool QJPatcherPanel::HasNode(const QJPatcherNode* node) const { return NodeList.Contains(node); }

bool QJPatcherPanel::HasConnection(const QJPatcherConnection* cord) const { return ConnectionList.Contains(cord); }

// Selection colours are shown only while this is true.
bool QJPatcherPanel::Focused() const
{
    return hasFocus();
}

// --- drawing ---------------------------------------------------------------------------------------

void QJPatcherPanel::EnsureBuffers()
{
    // At least 1x1, so an empty viewport still gets a usable pixmap.
    const QSize client = viewport()->size().expandedTo(QSize(1, 1));
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSizeF have = Buffer.isNull() ? QSizeF() : Buffer.deviceIndependentSize();
    // Existing buffers are reused while they cover the viewport at the current pixel ratio.
    if (!Buffer.isNull() && have.width() >= client.width() && have.height() >= client.height()
        && Buffer.devicePixelRatio() == dpr)
        return;
    // They only grow: a shrinking window keeps the bigger bitmaps.
    QSize size = client;
    // A changed pixel ratio drops the old size rather than keeping it.
    if (!Buffer.isNull() && Buffer.devicePixelRatio() == dpr)
        size = size.expandedTo(have.toSize());
    // Both pixmaps are given the same size so that ComposeDragBuffer can copy one onto the other
    // at the origin; each starts in the window colour.
    for (QPixmap* pm : {&Buffer, &DragBuffer}) {
        *pm = QPixmap(size * dpr);
        pm->setDevicePixelRatio(dpr);
        pm->fill(SysColor(clWindow, this));
    }
}

// Clears the viewport area, draws nodes in list order so later ones lie on top, then draws every
// cord over the nodes. withoutSelected leaves out selected nodes and their cords.
void QJPatcherPanel::RenderBuffer(bool withoutSelected)
{
    EnsureBuffers();
    QPainter p(&Buffer);
    p.setFont(font());
    p.fillRect(QRect(QPoint(0, 0), viewport()->size()), SysColor(clWindow, this));
    const bool focused = Focused();
    for (QJPatcherNode* n : NodeList.Live())
        if (!(withoutSelected && n->Selected))
            n->Draw(p, focused);
    p.setPen(SysColor(clWindowText, this));
    for (const QJPatcherConnection* c : ConnectionList.Live())
        c->Draw(p, withoutSelected, focused);
    BufferStale = false;
}

void QJPatcherPanel::RenderIfStale()
{
    // While nodes are dragged the buffer holds only what stays put.
    if (BufferStale)
        RenderBuffer(DraggingNodes);
}

void QJPatcherPanel::ComposeDragBuffer()
{
    // The stale check comes first, so the copy below never starts from an outdated background.
    RenderIfStale();
    EnsureBuffers();
    QPainter p(&DragBuffer);
    p.setFont(font());
    // Source mode replaces DragBuffer's pixels outright with the background, wiping the previous
    // frame of the drag.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawPixmap(0, 0, Buffer);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Selected nodes are always drawn as focused here. A cord joining two selected nodes appears
    // in both nodes' lists and is drawn twice.
    for (QJPatcherNode* n : SelectedNodes)
        n->Draw(p, true);
    p.setPen(SysColor(clWindowText, this));
    for (QJPatcherNode* n : SelectedNodes)
        for (QJPatcherConnection* c : n->Cords) {
            c->UpdateEnds();
            c->Draw(p, false, true);
        }
}

void QJPatcherPanel::Rerender()
{
    // Rendered when next drawn on or shown: a document's cords, added one by one, cost one render.
    BufferStale = true;
    viewport()->update();
}

void QJPatcherPanel::UpdateNodeArea(const QJPatcherNode* node)
{
    const QJPatcherBox& b = node->Box;
    // The 2-pixel margin takes in the inlet points one row above the box.
    viewport()->update(QRect(QPoint(b.Left - 2, b.Top - 2), QPoint(b.Right + 2, b.Bottom + 2)));
}

void QJPatcherPanel::DrawNode(QJPatcherNode* node)
{
    // Out of sight, the panel is rendered whole when it is next shown; the node's size is due now.
    if (!isVisible()) {
        EnsureBuffers();
        const QFontMetrics fm(font(), &Buffer);
        node->Measure(fm.horizontalAdvance(node->Caption), fm.height());
        BufferStale = true;
        return;
    }
    // A single node drawn over the buffer; the next full render puts the z-order right again.
    RenderIfStale();
    EnsureBuffers();
    QPainter p(&Buffer);
    p.setFont(font());
    node->Draw(p, Focused());
    UpdateNodeArea(node);
}

// Brings the buffer up to date and picks the drag composite while nodes are dragged. Port
// highlights, the cord being dragged and the rubber band are then drawn straight on the screen
// painter, never into a buffer.
void QJPatcherPanel::Paint(QPainter& p)
{
    if (BufferStale) {
        RenderBuffer(DraggingNodes);
        if (DraggingNodes)
            ComposeDragBuffer();
    } else if (Buffer.isNull()) {
        // A buffer that has never been rendered is rendered even when it is not marked stale.
        RenderBuffer(false);
    }
    p.drawPixmap(0, 0, DraggingNodes ? DragBuffer : Buffer);
    if (HotNode && !DraggingNodes) {
        if (HoverInlet >= 0)
            HotNode->DrawInletHighlight(p, HoverInlet, true);
        else if (HoverOutlet >= 0)
            HotNode->DrawOutletHighlight(p, HoverOutlet, Focused(), true);
    }
    // The rubber cord appears only once the mouse has moved after the press.
    if (CordDragging && Moved) {
        p.setPen(QPen(SysColor(clWindowText, this), 1));
        DrawCord(p, CordStart, LastMouse);
    }
    if (RubberBanding) {
        const QJPatcherBox& b = BandRect;
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        p.setBrush(Qt::NoBrush);
        // The band keeps the press corner and the mouse corner in either order, so it is
        // normalised before drawing.
        p.drawRect(QRect(QPoint(std::min(b.Left, b.Right), std::min(b.Top, b.Bottom)),
                         QPoint(std::max(b.Left, b.Right) - 1, std::max(b.Top, b.Bottom) - 1)));
    }
}

// --- operations ------------------------------------------------------------------------------------

QJPatcherNode* QJPatcherPanel::AddNode(int x, int y, const QString& caption, int inletCount, int outletCount, void* data)
{
    // The new node goes to the top, becomes the only selection and is drawn at once; Modified is
    // set.
    auto* node = new QJPatcherNode(this, caption, inletCount, outletCount);
    node->Data = data;
    // Positions come from documents too: keep them where box edges, ports, the extent and scrolling
    // cannot overflow an int.
    constexpr int limit = 1 << 24;
    // Clamped to ±2^24: an x of 50,000,000 is stored as 16,777,216.
    node->SetLeft(std::clamp(x, -limit, limit));
    node->SetTop(std::clamp(y, -limit, limit));
    NodeList.Add(node);
    SelectOnly(node);
    DrawNode(node);
    viewport()->update();
    Modified = true;
    return node;
}

QJPatcherConnection* QJPatcherPanel::AddConnection(QJPatcherNode* fromNode, int fromOutlet, QJPatcherNode* toNode, int toInlet)
{
    // Ports and nodes are not checked and OnCreateConnection is not raised here, unlike a cord
    // made by dragging; the render is deferred through Rerender.
    auto* cord = new QJPatcherConnection(fromNode, fromOutlet, toNode, toInlet);
    cord->Attach();
    ConnectionList.Add(cord);
    Rerender();
    Modified = true;
    return cord;
}

// A scope guard: the owner hears OnDeletionsBegin on construction and OnDeletionsEnd on
// destruction, which brackets a batch of deletions in Clear and DeleteSelection.
QJPatcherPanel::DeletionRun::DeletionRun(QJPatcherPanel& panel) : Panel(panel)
{
    if (Panel.OnDeletionsBegin)
        Panel.OnDeletionsBegin(&Panel);
}

QJPatcherPanel::DeletionRun::~DeletionRun()
{
    if (Panel.OnDeletionsEnd)
        Panel.OnDeletionsEnd(&Panel);
}

void QJPatcherPanel::Clear()
{
    DeletionRun run(*this);
    // Selection flags are cleared without redrawing each node, since everything is rerendered at
    // the end.
    for (QJPatcherNode* n : SelectedNodes)
        n->Selected = false;
    for (QJPatcherConnection* c : SelectedConnections)
        c->Selected = false;
    SelectedNodes.clear();
    SelectedConnections.clear();
    // A copy: a node whose cord deletion is refused stays, and must not stall the rest.
    const std::vector<QJPatcherNode*> nodes = NodeList.Live();
    for (QJPatcherNode* n : nodes)
        if (HasNode(n))
            DeleteNode(n);
    Rerender();
}

// Scans from the back, so the topmost node wins. hit is reset to an empty result when no node is
// found.
QJPatcherNode* QJPatcherPanel::TopNodeAt(int x, int y, QJPatcherHit* hit) const
{
    const std::vector<QJPatcherNode*>& nodes = NodeList.Live();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        const QJPatcherHit h = (*it)->HitTest(x, y);
        if (h.Zone != QJPatcherZone::None) {
            if (hit)
                *hit = h;
            return *it;
        }
    }
    if (hit)
        *hit = {};
    return nullptr;
}

int QJPatcherPanel::NodeIndexAt(int x, int y) const
{
    // From the top, so overlapping nodes answer with the one the user sees.
    const std::vector<QJPatcherNode*>& nodes = NodeList.Live();
    for (int i = GetNodeCount() - 1; i >= 0; --i)
        if (nodes[static_cast<size_t>(i)]->HitTest(x, y).Zone != QJPatcherZone::None)
            return i;
    return -1;
}

// Moves every node by dx, dy and shifts the extent rectangle by the same amount, so the content
// moves while the scroll range keeps its size.
void QJPatcherPanel::ScrollBy(int dx, int dy)
{
    if (NodeList.Size() > 0) {
        for (QJPatcherNode* n : NodeList.Live()) {
            n->SetLeft(n->GetLeft() + dx);
            n->SetTop(n->GetTop() + dy);
        }
        for (QJPatcherConnection* c : ConnectionList.Live())
            c->UpdateEnds();
        const QJContentRect& r = ContentRect();
        SetExtent(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
    }
    Rerender();
}

// The extent is the union of all boxes with a 3-pixel margin, or an empty rectangle when there are
// no nodes.
void QJPatcherPanel::UpdateExtent()
{
    const std::vector<QJPatcherNode*>& nodes = NodeList.Live();
    if (nodes.empty()) {
        SetExtent(0, 0, 0, 0);
    } else {
        QJPatcherBox u = nodes.front()->Box;
        for (const QJPatcherNode* n : nodes) {
            u.Left = std::min(u.Left, n->Box.Left);
            u.Top = std::min(u.Top, n->Box.Top);
            u.Right = std::max(u.Right, n->Box.Right);
            u.Bottom = std::max(u.Bottom, n->Box.Bottom);
        }
        SetExtent(u.Left - 3, u.Top - 3, u.Right + 3, u.Bottom + 3);
    }
    Rerender();
}

// --- selection -------------------------------------------------------------------------------------

void QJPatcherPanel::ClearSelection()
{
    // Each node leaves the list before it is redrawn, so it draws unselected. Cords only lose
    // their flag; a later Rerender shows that.
    while (!SelectedNodes.empty()) {
        QJPatcherNode* n = SelectedNodes.back();
        SelectedNodes.pop_back();
        n->Selected = false;
        DrawNode(n);
    }
    while (!SelectedConnections.empty()) {
        SelectedConnections.back()->Selected = false;
        SelectedConnections.pop_back();
    }
}

void QJPatcherPanel::SelectOnly(QJPatcherNode* node)
{
    ClearSelection();
    // The flag is set before drawing so the node appears in selection colours. The node must not
    // be null.
    node->Selected = true;
    DrawNode(node);
    SelectedNodes.push_back(node);
}

void QJPatcherPanel::SelectOnlyConnection(QJPatcherConnection* cord)
{
    ClearSelection();
    cord->Selected = true;
    SelectedConnections.push_back(cord);
}

void QJPatcherPanel::AddToSelection(QJPatcherNode* node)
{
    // The flag mirrors membership in SelectedNodes, so it keeps the list free of duplicates.
    if (node->Selected)
        return;
    node->Selected = true;
    SelectedNodes.push_back(node);
    DrawNode(node);
}

void QJPatcherPanel::AddConnectionToSelection(QJPatcherConnection* cord)
{
    if (cord->Selected)
        return;
    cord->Selected = true;
    SelectedConnections.push_back(cord);
}

void QJPatcherPanel::RemoveFromSelection(QJPatcherNode* node)
{
    if (!node->Selected)
        return;
    node->Selected = false;
    DrawNode(node);
    Erase(SelectedNodes, node);
}

void QJPatcherPanel::RemoveConnectionFromSelection(QJPatcherConnection* cord)
{
    // No flag check is made here; Erase tolerates a cord that is not listed.
    cord->Selected = false;
    Erase(SelectedConnections, cord);
}

void QJPatcherPanel::SelectAll()
{
    // Marks every node and rerenders once, rather than drawing each node.
    ClearSelection();
    for (QJPatcherNode* n : NodeList.Live()) {
        n->Selected = true;
        SelectedNodes.push_back(n);
    }
    Rerender();
}

void QJPatcherPanel::DeleteSelection()
{
    DeletionRun run(*this);
    // Each goes from its list before it is deleted, so the deletion finds it unselected and has no
    // list to search.
    while (!SelectedConnections.empty()) {
        QJPatcherConnection* c = SelectedConnections.back();
        SelectedConnections.pop_back();
        c->Selected = false; // a refused cord stays, unselected
        if (HasConnection(c))
            DeleteConnection(c);
    }
    while (!SelectedNodes.empty()) {
        QJPatcherNode* n = SelectedNodes.back();
        SelectedNodes.pop_back();
        n->Selected = false;
        if (HasNode(n))
            DeleteNode(n);
    }
    Rerender();
}

bool QJPatcherPanel::DeleteConnection(QJPatcherConnection* cord)
{
    if (!HasConnection(cord))
        return false; // not ours, or gone already
    bool abort = false;
    // The callback may refuse by setting abort, or may already remove the cord itself; membership
    // is checked again afterwards. Modified is set even when the deletion is refused, and no
    // rerender happens here.
    if (OnDeleteConnection)
        OnDeleteConnection(this, cord, abort);
    Modified = true;
    if (abort || !HasConnection(cord))
        return false;
    ConnectionList.Remove(cord);
    if (cord->Selected)
        Erase(SelectedConnections, cord);
    delete cord;
    return true;
}

void QJPatcherPanel::Forget(QJPatcherNode* node)
{
    // No pointer of the interaction state may outlive its node. The flag says whether it is listed.
    if (node->Selected)
        Erase(SelectedNodes, node);
    if (HotNode == node) {
        HotNode = nullptr;
        HoverInlet = -1;
        HoverOutlet = -1;
    }
    if (CordStartNode == node) {
        CordStartNode = nullptr;
        CordDragging = false;
    }
}

// A node goes only once all its cords are gone and OnDeleteNode neither removed it nor attached
// new cords. If one of three cords is refused, the node stays with that cord, the callback is
// never raised, and false is returned.
bool QJPatcherPanel::DeleteNode(QJPatcherNode* node)
{
    if (!HasNode(node))
        return false;
    // A copy, last attached first: a refused deletion leaves its cord in the node's list and must
    // not make this loop forever.
    const std::vector<QJPatcherConnection*> cords(node->Cords.begin(), node->Cords.end());
    for (auto it = cords.rbegin(); it != cords.rend(); ++it)
        if (HasConnection(*it))
            DeleteConnection(*it);
    if (!node->Cords.empty() || !HasNode(node))
        return false;
    if (OnDeleteNode)
        OnDeleteNode(this, node);
    if (!HasNode(node) || !node->Cords.empty())
        return false;
    NodeList.Remove(node);
    Forget(node);
    delete node;
    Modified = true;
    return true;
}

// --- mouse and keys --------------------------------------------------------------------------------

void QJPatcherPanel::ClearHover()
{
    // Repaints only when a highlight was showing.
    if (HotNode && (HoverInlet >= 0 || HoverOutlet >= 0))
        UpdateNodeArea(HotNode);
    HoverInlet = -1;
    HoverOutlet = -1;
    HotNode = nullptr;
}

void QJPatcherPanel::Press(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    LastMouse = {x, y};
    Moved = false;
    RubberBanding = false;
    // The earlier focus is remembered before it is taken: the rubber band below keeps the
    // selection on a press that brings the focus. Any button takes the focus, but only the left
    // one goes on.
    const bool hadFocus = hasFocus();
    if (!hadFocus)
        setFocus(Qt::MouseFocusReason);
    if (button != Qt::LeftButton)
        return;

    // A press while an earlier gesture is still open (its release went elsewhere) ends that gesture.
    if (DraggingNodes) {
        DraggingNodes = false;
        Rerender();
    }
    CordDragging = false;
    CordStartNode = nullptr;

    QJPatcherHit hit;
    QJPatcherNode* node = TopNodeAt(x, y, &hit);
    if (node) {
        // Removing and adding again moves the node to the end of the list, the top of the z-order.
        NodeList.Remove(node);
        NodeList.Add(node);
        if (shift & Qt::ShiftModifier) {
            // A Shift-click toggles the node, except that the last selected node is not removed
            // this way.
            if (node->Selected && SelectedNodes.size() >= 2)
                RemoveFromSelection(node);
            else
                AddToSelection(node);
            return;
        }
        switch (hit.Zone) {
        case QJPatcherZone::Body:
            if (!node->Selected)
                SelectOnly(node);
            // The pressed node is recorded so that Release can make it the sole selection after a
            // click without movement.
            HotNode = node;
            HoverInlet = -1;
            HoverOutlet = -1;
            DraggingNodes = true;
            // The buffer keeps what does not move; the screen still shows everything.
            RenderBuffer(true);
            ComposeDragBuffer();
            viewport()->update();
            break;
        case QJPatcherZone::Inlet:
        case QJPatcherZone::Outlet: {
            // ClearSelection does not redraw cords, so previously selected cords need a rerender
            // to lose their look.
            const bool hadCords = !SelectedConnections.empty();
            ClearSelection();
            CordFromOutlet = hit.Zone == QJPatcherZone::Outlet;
            // The drag starts at the pressed port's own point, and CordFromOutlet records which
            // kind of port the cord comes from.
            CordStart = CordFromOutlet ? node->OutletPoint(hit.Port) : node->InletPoint(hit.Port);
            CordStartPort = hit.Port;
            CordStartNode = node;
            CordDragging = true;
            // Only a port reached during this drag may end it.
            ClearHover();
            if (hadCords)
                Rerender();
            break;
        }
        case QJPatcherZone::None: break;
        }
        return;
    }

    QJPatcherConnection* cord = nullptr;
    // The first hit cord in list order is taken.
    for (QJPatcherConnection* c : ConnectionList.Live())
        if (c->HitTest(x, y)) {
            cord = c;
            break;
        }
    if (cord) {
        if (!(shift & Qt::ShiftModifier))
            SelectOnlyConnection(cord);
        else if (cord->Selected)
            RemoveConnectionFromSelection(cord);
        else
            AddConnectionToSelection(cord);
        Rerender();
        return;
    }
    // A press on empty space starts a rubber band from that point.
    RubberBanding = true;
    // The press that brings the focus keeps the selection.
    if (hadFocus) {
        ClearSelection();
        Rerender();
    }
    BandRect = {x, y, x, y};
}

void QJPatcherPanel::Move(Qt::KeyboardModifiers, int x, int y)
{
    Moved = true;
    if (DraggingNodes) {
        // The move is the difference from the last event: every selected node moves by the same
        // dx, dy. Modified is set on any move event while there is a selection.
        const int dx = x - LastMouse.x();
        const int dy = y - LastMouse.y();
        for (QJPatcherNode* n : SelectedNodes) {
            n->SetLeft(n->GetLeft() + dx);
            n->SetTop(n->GetTop() + dy);
        }
        ComposeDragBuffer();
        viewport()->update();
        LastMouse = {x, y};
        if (!SelectedNodes.empty())
            Modified = true;
        return;
    }
    LastMouse = {x, y};
    if (RubberBanding) {
        BandRect.Right = x;
        BandRect.Bottom = y;
        const QJPatcherBox band{std::min(BandRect.Left, x), std::min(BandRect.Top, y), std::max(BandRect.Left, x),
                                std::max(BandRect.Top, y)};
        // Every node that overlaps the band is selected and every other node is deselected, so the
        // selection follows the band as it shrinks and earlier selections are not kept.
        for (QJPatcherNode* n : std::vector<QJPatcherNode*>(NodeList.Live())) {
            if (n->IntersectsRect(band))
                AddToSelection(n);
            else
                RemoveFromSelection(n);
        }
        viewport()->update();
        return;
    }
    // Hovering is tracked only outside node drags and bands. During a cord drag the screen is
    // repainted to redraw the rubber cord.
    Hover(x, y);
    if (CordDragging)
        viewport()->update();
}

// A port lights up only if it could end the current gesture: during a drag from an outlet, inlets
// of other nodes; from an inlet, outlets of other nodes; with no drag, any port. Highlights are
// repainted only when they change.
void QJPatcherPanel::Hover(int x, int y)
{
    QJPatcherHit hit;
    QJPatcherNode* node = TopNodeAt(x, y, &hit);
    if (node && hit.Zone == QJPatcherZone::Inlet) {
        const bool valid = !CordDragging || (CordFromOutlet && CordStartNode != node);
        if (!valid) {
            ClearHover();
        } else if (HoverInlet != hit.Port || HotNode != node) {
            ClearHover();
            HotNode = node;
            HoverInlet = hit.Port;
            UpdateNodeArea(node);
        }
    } else if (node && hit.Zone == QJPatcherZone::Outlet) {
        const bool valid = !CordDragging || (!CordFromOutlet && CordStartNode != node);
        if (!valid) {
            ClearHover();
        } else if (HoverOutlet != hit.Port || HotNode != node) {
            ClearHover();
            HotNode = node;
            HoverOutlet = hit.Port;
            UpdateNodeArea(node);
        }
    } else {
        ClearHover();
    }
}

void QJPatcherPanel::Release(Qt::MouseButton, Qt::KeyboardModifiers shift, int, int)
{
    if (DraggingNodes) {
        // A left press and release without movement or Shift on one of several selected nodes
        // leaves that node alone selected.
        if (!Moved && !(shift & Qt::ShiftModifier) && HotNode)
            SelectOnly(HotNode); // a plain click on one of several selected nodes leaves it alone selected
        DraggingNodes = false;
        RenderBuffer(false);
    }
    if (CordDragging) {
        CordDragging = false;
        QJPatcherNode* from = nullptr;
        QJPatcherNode* to = nullptr;
        int outlet = -1;
        int inlet = -1;
        // The far end comes from the last hover rather than the release position, so a cord is
        // made only if a move lit a valid port first.
        if (CordStartNode && HotNode && HotNode != CordStartNode) {
            if (CordFromOutlet && HoverInlet != -1) {
                from = CordStartNode;
                outlet = CordStartPort;
                to = HotNode;
                inlet = HoverInlet;
            } else if (!CordFromOutlet && HoverOutlet != -1) {
                from = HotNode;
                outlet = HoverOutlet;
                to = CordStartNode;
                inlet = CordStartPort;
            }
        }
        CordStartNode = nullptr;
        if (from) {
            // The cord always runs from the outlet to the inlet, whichever end the drag began at.
            auto* cord = new QJPatcherConnection(from, outlet, to, inlet);
            bool abort = false;
            if (OnCreateConnection)
                OnCreateConnection(this, cord, abort);
            // The callback may refuse the cord or remove either node. The cord is then deleted
            // before Attach, so no node's list is touched.
            if (abort || !HasNode(from) || !HasNode(to)) {
                delete cord;
            } else {
                cord->Attach();
                ConnectionList.Add(cord);
                RenderBuffer(false);
            }
        }
        viewport()->update();
    }
    if (RubberBanding) {
        RubberBanding = false;
        viewport()->update();
    }
}

void QJPatcherPanel::mousePressEvent(QMouseEvent* e)
{
    // Press runs before OnMouseDown, so the owner sees the updated selection. LeftClickPending
    // lets the matching release turn a left press into OnClick.
    const QPoint pos = e->position().toPoint();
    Press(e->button(), e->modifiers(), pos.x(), pos.y());
    if (e->button() == Qt::LeftButton)
        LeftClickPending = true;
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), pos.x(), pos.y());
    e->accept();
}

void QJPatcherPanel::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The second press of a double click: the owner hears of the double click first, then the
    // press is handled as any other. It makes no click of its own.
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
    Press(e->button(), e->modifiers(), pos.x(), pos.y());
    LeftClickPending = false;
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), pos.x(), pos.y());
    e->accept();
}

void QJPatcherPanel::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // The drag state is read before Move, so the move that ends or starts a drag is judged by the
    // state before it. OnMouseMove is withheld while nodes are dragged.
    const bool nodeDrag = DraggingNodes;
    Move(e->modifiers(), pos.x(), pos.y());
    if (!nodeDrag && OnMouseMove)
        OnMouseMove(this, e->modifiers(), pos.x(), pos.y());
    e->accept();
}

void QJPatcherPanel::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    Release(e->button(), e->modifiers(), pos.x(), pos.y());
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), pos.x(), pos.y());
    // OnClick fires only for a left release that follows a single left press and ends inside the
    // viewport.
    if (e->button() == Qt::LeftButton && LeftClickPending) {
        LeftClickPending = false;
        if (viewport()->rect().contains(pos) && OnClick)
            OnClick(this);
    }
    // The scroll range follows the nodes.
    UpdateExtent();
    e->accept();
}

static bool IsPanelKey(const QKeyEvent* e)
{
    // Delete alone, or A with Control held whatever other modifiers are down.
    return e->key() == Qt::Key_Delete || (e->key() == Qt::Key_A && (e->modifiers() & Qt::ControlModifier));
}

bool QJPatcherPanel::event(QEvent* e)
{
    // Delete and Ctrl+A belong to the focused panel even where a window shortcut uses them.
    if (e->type() == QEvent::ShortcutOverride && IsPanelKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QJScrollingCanvas::event(e);
}

void QJPatcherPanel::keyPressEvent(QKeyEvent* e)
{
    // Delete removes the selection; Ctrl+A selects every node; other keys go to the base class.
    if (e->key() == Qt::Key_Delete) {
        DeleteSelection();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_A && (e->modifiers() & Qt::ControlModifier)) {
        SelectAll();
        e->accept();
        return;
    }
    QJScrollingCanvas::keyPressEvent(e);
}

void QJPatcherPanel::focusInEvent(QFocusEvent* e)
{
    QJScrollingCanvas::focusInEvent(e);
    // Selection colours depend on the focus, so gaining or losing it rerenders everything.
    Rerender();
}

void QJPatcherPanel::focusOutEvent(QFocusEvent* e)
{
    QJScrollingCanvas::focusOutEvent(e);
    Rerender();
}

// The patch editor: boxes with inlets along their top edge and outlets along their bottom edge, joined by
// straight cords from an outlet to an inlet. The panel knows nothing of sound: each node carries an
// opaque pointer that its owner sets. Scrolling moves the nodes themselves, so node coordinates are
// always view coordinates.
//
// Drawing: the patch is rendered into an off-screen buffer that the paint copies to the screen. While
// nodes are dragged, the buffer holds what stays put and a second buffer adds the moving nodes and
// their cords. Hover highlights, the cord being dragged and the rubber band are state drawn on top.
//
// Everything here runs on the GUI thread; the panel holds no lock. Its events are where the owner
// takes the engine lock.
#pragma once

#include "controls/scrollingcanvas.h"

#include <QPixmap>
#include <QPoint>
#include <QString>

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

class QJPatcherConnection;
class QJPatcherNode;
class QJPatcherPanel;

// The panel's delete-node event.
using QJPatcherNodeEvent = std::function<void(QObject* Sender, QJPatcherNode* Node)>;
// The create-cord and delete-cord events: the handler receives Abort = false and sets it to refuse.
using QJPatcherConnectionEvent = std::function<void(QObject* Sender, QJPatcherConnection* Connection, bool& Abort)>;

// Edges of a node's box or of a band, in view coordinates.
struct QJPatcherBox {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

enum class QJPatcherZone { None, Body, Inlet, Outlet };

struct QJPatcherHit {
    QJPatcherZone Zone = QJPatcherZone::None;
    int Port = -1; // the inlet or outlet index for those zones
};

class QJPatcherNode {
public:
    static constexpr int PortPitch = 20;

    QJPatcherNode(QJPatcherPanel* panel, const QString& caption, int inletCount, int outletCount);
    QJPatcherNode(const QJPatcherNode&) = delete;
    QJPatcherNode& operator=(const QJPatcherNode&) = delete;

    // Attached cords, outgoing and incoming, in attach order (a cord from the node to itself twice).
    std::list<QJPatcherConnection*> Cords;
    QJPatcherPanel* Panel;
    QString Caption;
    int InletCount;
    int OutletCount;
    void* Data = nullptr; // the owner's pointer
    bool Selected = false;
    QJPatcherBox Box; // Right and Bottom follow the caption each time the node is drawn

    int GetLeft() const { return Box.Left; }
    int GetTop() const { return Box.Top; }
    void SetLeft(int x);
    void SetTop(int y);
    bool HasConnectionToInlet(int inlet) const;

    // The box's size from the caption's text width and height.
    void Measure(int textWidth, int textHeight);
    QPoint InletPoint(int i) const;
    QPoint OutletPoint(int i) const;
    QJPatcherHit HitTest(int x, int y) const;
    // `r` with its corners in order.
    bool IntersectsRect(const QJPatcherBox& r) const;

    // Measures with the painter's font, then draws. `focused`: selection is shown.
    void Draw(QPainter& canvas, bool focused);
    void DrawInletHighlight(QPainter& canvas, int i, bool on) const;
    void DrawOutletHighlight(QPainter& canvas, int i, bool focused, bool on) const;

private:
    QColor Face(bool focused) const;
};

class QJPatcherConnection {
public:
    QJPatcherConnection(QJPatcherNode* fromNode, int fromOutlet, QJPatcherNode* toNode, int toInlet);
    ~QJPatcherConnection(); // an attached cord leaves both nodes' cord lists
    QJPatcherConnection(const QJPatcherConnection&) = delete;
    QJPatcherConnection& operator=(const QJPatcherConnection&) = delete;

    bool Selected = false;
    QJPatcherNode* FromNode;
    QJPatcherNode* ToNode;
    int FromOutlet;
    int ToInlet;
    QPoint FromPoint; // drawn ends
    QPoint ToPoint;
    bool Attached = false;

    void Attach();
    void UpdateEnds();
    bool HitTest(int x, int y) const;
    // Draws with the painter's pen colour.
    void Draw(QPainter& canvas, bool skipIfNodeSelected, bool showSelection) const;

private:
    // While attached: the cord's entries in its nodes' lists.
    std::list<QJPatcherConnection*>::iterator FromEntry, ToEntry;
};

// The panel's nodes or cords, in order. Taking one away costs the same however many there are: its
// place is emptied, and the places are closed the next time the list is read.
template <class T>
class QJPatcherList {
public:
    void Add(T* item)
    {
        Places[item] = Items.size();
        Items.push_back(item);
    }
    // False for one that is not (or no longer) in the list; the pointer is only compared.
    bool Remove(const T* item)
    {
        const auto it = Places.find(item);
        if (it == Places.end())
            return false;
        Items[it->second] = nullptr;
        Places.erase(it);
        Gaps = true;
        return true;
    }
    bool Contains(const T* item) const { return item && Places.count(item) != 0; }
    size_t Size() const { return Places.size(); }
    // In order, without gaps.
    const std::vector<T*>& Live() const
    {
        if (Gaps) {
            size_t kept = 0;
            for (T* item : Items)
                if (item) {
                    Places[item] = kept;
                    Items[kept++] = item;
                }
            Items.resize(kept);
            Gaps = false;
        }
        return Items;
    }

private:
    mutable std::vector<T*> Items;
    mutable std::unordered_map<const T*, size_t> Places;
    mutable bool Gaps = false;
};

class QJPatcherPanel : public QJScrollingCanvas {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    using TMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
    using TMouseMoveEvent = std::function<void(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;

    explicit QJPatcherPanel(QWidget* parent = nullptr);
    // Fires no event: the owner clears the panel first when it must see the deletions.
    ~QJPatcherPanel() override;

    QJPatcherNode* Nodes(int i) const { return GetNodes(i); }
    QJPatcherConnection* Connections(int i) const { return GetConnections(i); }
    int NodeCount() const { return GetNodeCount(); }
    int ConnectionCount() const { return GetConnectionCount(); }
    // Null outside 0 .. count - 1.
    QJPatcherNode* GetNodes(int i) const;
    QJPatcherConnection* GetConnections(int i) const;
    int GetNodeCount() const { return static_cast<int>(NodeList.Size()); }
    int GetConnectionCount() const { return static_cast<int>(ConnectionList.Size()); }

    bool Modified = false;
    QJPatcherNodeEvent OnDeleteNode;
    QJPatcherConnectionEvent OnCreateConnection;
    QJPatcherConnectionEvent OnDeleteConnection;
    // Around the deletions of Delete (the selection) and Clear, once each however many there are,
    // so that the owner can put off to the end what each deletion would otherwise redo.
    TNotifyEvent OnDeletionsBegin;
    TNotifyEvent OnDeletionsEnd;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    // A new node at (x, y), on top and the only one selected. Fires no event.
    QJPatcherNode* AddNode(int x, int y, const QString& caption, int inletCount, int outletCount, void* data);
    // A new cord; the caller guarantees valid ports and a free inlet. Fires no event.
    QJPatcherConnection* AddConnection(QJPatcherNode* fromNode, int fromOutlet, QJPatcherNode* toNode, int toInlet);
    // Deletes every node (and so every cord) through the deletion events.
    void Clear();
    // The topmost node under the point, -1 for none.
    int NodeIndexAt(int x, int y) const;
    void RenderBuffer(bool withoutSelected);

    void ClearSelection();
    void SelectOnly(QJPatcherNode* node);
    void SelectOnlyConnection(QJPatcherConnection* cord);
    void AddToSelection(QJPatcherNode* node);
    void AddConnectionToSelection(QJPatcherConnection* cord);
    void RemoveFromSelection(QJPatcherNode* node);
    void RemoveConnectionFromSelection(QJPatcherConnection* cord);
    void SelectAll();
    void DeleteSelection();
    // False when the handler refused: the cord stays. Modified is set either way.
    bool DeleteConnection(QJPatcherConnection* cord);
    // Deletes the node's cords, then the node. False when a cord deletion was refused: that cord and
    // the node stay.
    bool DeleteNode(QJPatcherNode* node);

    // Interaction state, for the owner and tests.
    QJPatcherNode* GetHotNode() const { return HotNode; }
    int GetHoverInlet() const { return HoverInlet; }
    int GetHoverOutlet() const { return HoverOutlet; }
    QJPatcherNode* GetCordStartNode() const { return CordStartNode; }
    bool IsDraggingNodes() const { return DraggingNodes; }
    bool IsCordDragging() const { return CordDragging; }
    bool IsRubberBanding() const { return RubberBanding; }
    const QJPatcherBox& GetBandRect() const { return BandRect; }
    const std::vector<QJPatcherNode*>& GetSelectedNodes() const { return SelectedNodes; }
    const std::vector<QJPatcherConnection*>& GetSelectedConnections() const { return SelectedConnections; }

    // The scroll range from the nodes' boxes, grown by 3 pixels; the document reader calls it once a
    // read has added its nodes, which AddNode leaves out of the range.
    void UpdateExtent() override;

protected:
    void Paint(QPainter& canvas) override;
    void ScrollBy(int dx, int dy) override;

    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Press(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Move(Qt::KeyboardModifiers shift, int x, int y);
    void Release(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Hover(int x, int y);
    void ClearHover();
    QJPatcherNode* TopNodeAt(int x, int y, QJPatcherHit* hit) const;
    bool HasNode(const QJPatcherNode* node) const;
    bool HasConnection(const QJPatcherConnection* cord) const;
    void Forget(QJPatcherNode* node);
    // Fires OnDeletionsBegin, and OnDeletionsEnd when it goes.
    class DeletionRun
    {
    public:
        explicit DeletionRun(QJPatcherPanel& panel);
        ~DeletionRun();
        DeletionRun(const DeletionRun&) = delete;
        DeletionRun& operator=(const DeletionRun&) = delete;

    private:
        QJPatcherPanel& Panel;
    };
    void EnsureBuffers();
    void DrawNode(QJPatcherNode* node);
    // What Rerender put off, before anything is drawn over the buffer.
    void RenderIfStale();
    void ComposeDragBuffer();
    // Asks for a full render and a repaint.
    void Rerender();
    void UpdateNodeArea(const QJPatcherNode* node);
    bool Focused() const;

    QJPatcherList<QJPatcherNode> NodeList;             // owned, z-order: index 0 at the bottom
    QJPatcherList<QJPatcherConnection> ConnectionList; // owned, creation order
    QJPatcherNode* HotNode = nullptr;                 // under the pointer, or pressed last
    bool DraggingNodes = false;
    QPoint LastMouse;
    int HoverInlet = -1;
    int HoverOutlet = -1;
    QPixmap Buffer;
    QPixmap DragBuffer;
    bool BufferStale = false; // a full render is due before Buffer is shown or drawn on
    std::vector<QJPatcherNode*> SelectedNodes;
    std::vector<QJPatcherConnection*> SelectedConnections;
    bool CordDragging = false;
    bool Moved = false;
    bool RubberBanding = false;
    QJPatcherBox BandRect; // start corner (Left, Top), current corner (Right, Bottom)
    QPoint CordStart;
    int CordStartPort = -1;
    bool CordFromOutlet = false;
    QJPatcherNode* CordStartNode = nullptr;
    bool LeftClickPending = false; // a left press that a release inside makes a click
};

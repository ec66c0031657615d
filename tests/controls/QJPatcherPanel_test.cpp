// The patcher panel: node and cord geometry with fixed text metrics, the selection rules, and mouse
// and key sequences on the offscreen platform with the events they raise.
#include "controls/QJPatcherPanel.h"
#include "platform/desktop/syscolors.h"
#include "controltest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ----- pure geometry --------------------------------------------------------------------------------

std::unique_ptr<QJPatcherNode> MeasuredNode(int left, int top, int inlets, int outlets, int textWidth, int textHeight)
{
    // Measure is given fixed text metrics rather than font measurements, so every expected size
    // below comes from plain arithmetic on the text width and height.
    auto n = std::make_unique<QJPatcherNode>(nullptr, QStringLiteral("n"), inlets, outlets);
    n->SetLeft(left);
    n->SetTop(top);
    n->Measure(textWidth, textHeight);
    return n;
}

// The width expected in each case is the larger of text width + 14 and 20 × (larger port count) +
// 4, and the height is text height + 14. For example, 1 inlet and 5 outlets with a 10-pixel
// caption gives max(24, 104) = 104.
TEST(PatcherGeometry, BoxSizeFollowsCaptionOrPorts)
{
    // One row per node: the port counts, the text metrics passed to Measure, and the box width and
    // height the test expects.
    struct Case {
        int inlets, outlets, textWidth, textHeight, width, height;
    } cases[] = {
        {0, 0, 30, 13, 44, 27},  // no ports: text width + 14, text height + 14
        {3, 0, 49, 13, 64, 27},  // three inlets, narrow caption: 20 x 3 + 4
        {3, 1, 80, 15, 94, 29},  // a wide caption wins over the ports
        {1, 5, 10, 13, 104, 27}, // the larger port count decides
    };
    // Every case places the node at (100, 50), so only the size is compared, never the position.
    for (const Case& c : cases) {
        const auto node = MeasuredNode(100, 50, c.inlets, c.outlets, c.textWidth, c.textHeight);
        const QJPatcherNode& n = *node;
        EXPECT_EQ(n.Box.Right - n.Box.Left, c.width) << c.inlets << "/" << c.outlets << " text " << c.textWidth;
        EXPECT_EQ(n.Box.Bottom - n.Box.Top, c.height);
    }
}

// With 3 inlets, 2 outlets and text 60 × 13, the box is max(74, 64) = 74 wide and 27 high. Inlet i
// sits at (Left + 12 + 20i, Top − 1) and outlet i at (Left + 12 + 20i, Bottom).
TEST(PatcherGeometry, PortPointsAndMovingKeepTheSize)
{
    auto node = MeasuredNode(100, 50, 3, 2, 60, 13);
    QJPatcherNode& n = *node;
    // 100 + 12 = 112 and 50 − 1 = 49.
    EXPECT_EQ(n.InletPoint(0), QPoint(112, 49));
    EXPECT_EQ(n.InletPoint(2), QPoint(152, 49));
    // 100 + 12 + 20 = 132, and the bottom is 50 + 27 = 77.
    EXPECT_EQ(n.OutletPoint(1), QPoint(132, 77));
    // SetLeft and SetTop move the box; the two size checks after them show the width and height
    // are kept, not re-measured.
    n.SetLeft(-30);
    n.SetTop(10);
    EXPECT_EQ(n.Box.Right - n.Box.Left, 74);
    EXPECT_EQ(n.Box.Bottom - n.Box.Top, 27);
    // -30 + 12 = -18 and 10 + 27 = 37, so the port points follow the moved box.
    EXPECT_EQ(n.OutletPoint(0), QPoint(-18, 37));
}

// The expected zones show inlet rows y 50..55, outlet rows from y 72 to the last row inside the
// box, and port columns: inlet 0 covers x 100..121 and inlet 1 starts at 122. A column past the
// last existing port is Body.
TEST(PatcherGeometry, HitZones)
{
    // Box 100..174 x 50..77; two inlets, one outlet.
    const auto node = MeasuredNode(100, 50, 2, 1, 60, 13);
    const QJPatcherNode& n = *node;
    // Each case is a probe point, the zone expected there, and the port index, which is checked
    // only for Inlet and Outlet.
    struct Case {
        int x, y;
        QJPatcherZone zone;
        int port;
    } cases[] = {
        {100, 50, QJPatcherZone::Inlet, 0},  // the left edge column in the top rows
        {121, 55, QJPatcherZone::Inlet, 0},  // 21 pixels right of it, still inlet 0
        {122, 50, QJPatcherZone::Inlet, 1},  // the next column
        {142, 50, QJPatcherZone::Body, -1},  // where a third inlet would be
        {100, 56, QJPatcherZone::Body, -1},  // below the inlet rows
        {100, 72, QJPatcherZone::Outlet, 0}, // the bottom rows
        {122, 76, QJPatcherZone::Body, -1},  // no second outlet
        {173, 76, QJPatcherZone::Body, -1},
        {99, 60, QJPatcherZone::None, -1},
        {174, 60, QJPatcherZone::None, -1},  // Right is outside
        {120, 77, QJPatcherZone::None, -1},  // Bottom is outside
        {120, 49, QJPatcherZone::None, -1},
    };
    // The streamed coordinates name the failing probe, because all cases share one assertion.
    for (const Case& c : cases) {
        const QJPatcherHit h = n.HitTest(c.x, c.y);
        EXPECT_EQ(h.Zone, c.zone) << c.x << "," << c.y;
        if (c.zone == QJPatcherZone::Inlet || c.zone == QJPatcherZone::Outlet) {
            EXPECT_EQ(h.Port, c.port) << c.x << "," << c.y;
        }
    }
    // A one-inlet node: x = 25 is beyond inlet 0's 22 columns (0..21), so even a point in the top
    // rows counts as Body.
    const auto one = MeasuredNode(0, 0, 1, 0, 60, 13);
    EXPECT_EQ(one->HitTest(25, 2).Zone, QJPatcherZone::Body);
}

// The expectations make the test strict on both axes. A rectangle that only shares an edge, or has
// zero width, does not count; one pixel of shared area does.
TEST(PatcherGeometry, IntersectsRectNeedsAnOverlapOfArea)
{
    // Caption 30 wide with no ports gives a box of 30 + 14 = 44 by 13 + 14 = 27.
    const auto node = MeasuredNode(100, 50, 0, 0, 30, 13); // 100..144 x 50..77
    const QJPatcherNode& n = *node;
    struct Case {
        QJPatcherBox r;
        bool hit;
    } cases[] = {
        {{90, 40, 101, 51}, true},    // one pixel of overlap
        {{90, 40, 100, 60}, false},   // touching the left edge
        {{144, 40, 160, 60}, false},  // touching the right edge
        {{120, 60, 120, 200}, false}, // zero width
        {{0, 0, 500, 500}, true},     // around it
        {{110, 55, 112, 57}, true},   // inside it
    };
    // A failure prints the rectangle, since the bool alone does not say which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(n.IntersectsRect(c.r), c.hit) << c.r.Left << "," << c.r.Top << "," << c.r.Right << "," << c.r.Bottom;
}

// The two nodes exist only so the connection has ends. The test overwrites FromPoint and ToPoint
// directly, so the hit test is exercised on arbitrary lines without any layout.
TEST(PatcherGeometry, CordHitBands)
{
    // Both nodes have a null parent and are never added to a panel; they only give the cord its
    // two ends.
    QJPatcherNode a(nullptr, QStringLiteral("a"), 1, 1);
    QJPatcherNode b(nullptr, QStringLiteral("b"), 1, 1);
    QJPatcherConnection cord(&a, 0, &b, 0);
    // Each case gives the cord's end points, a probe point and whether the probe should hit.
    struct Case {
        QPoint from, to, at;
        bool hit;
    } cases[] = {
        // Downward: about two pixels either side of the line.
        {{0, 0}, {40, 40}, {20, 20}, true},
        {{0, 0}, {40, 40}, {16, 20}, true},
        {{0, 0}, {40, 40}, {24, 20}, true},
        {{0, 0}, {40, 40}, {15, 20}, false},
        {{0, 0}, {40, 40}, {25, 20}, false},
        {{0, 0}, {40, 40}, {0, 30}, false},
        {{0, 0}, {40, 40}, {41, 41}, true},
        {{0, 0}, {40, 40}, {42, 42}, false},
        // Upward: anywhere in the bounding box widened by two pixels vertically.
        {{0, 100}, {50, 0}, {5, 5}, true},
        {{0, 100}, {50, 0}, {50, 101}, true},
        {{0, 100}, {50, 0}, {50, 102}, false},
        {{0, 100}, {50, 0}, {0, -1}, true},
        {{0, 100}, {50, 0}, {0, -2}, false},
        {{0, 100}, {50, 0}, {51, 50}, false},
        // Level: no margin in x.
        {{10, 30}, {60, 30}, {10, 31}, true},
        {{10, 30}, {60, 30}, {9, 30}, false},
    };
    // One cord object is reused for every case; only its two end points change between cases.
    for (const Case& c : cases) {
        cord.FromPoint = c.from;
        cord.ToPoint = c.to;
        // On the 45° line from (0, 0) to (40, 40), at y = 20 the expected hits run from x 16 to
        // 24. One pixel past the end, at (41, 41), still hits, but two pixels past does not. For
        // the upward cord the band runs from y -1 to 101, and x 51 is already outside.
        EXPECT_EQ(cord.HitTest(c.at.x(), c.at.y()), c.hit)
            << "(" << c.from.x() << "," << c.from.y() << ")->(" << c.to.x() << "," << c.to.y() << ") at " << c.at.x()
            << "," << c.at.y();
    }
}

// ----- a panel on the screen ------------------------------------------------------------------------

std::string Name(QJPatcherNode* n)
{
    // Null becomes "-" so a log line can name a missing end without dereferencing it.
    return n ? n->Caption.toStdString() : std::string("-");
}

// A window with the panel and a line edit that holds the focus when the panel should not.
class PatcherPanelTest : public ::testing::Test {
protected:
    // The line edit comes first in the layout and takes the focus after the window is active. The
    // panel therefore starts unfocused, which several tests rely on when a press is expected to
    // give the panel the focus.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        other = new QLineEdit(window.get());
        panel = new QJPatcherPanel(window.get());
        layout->addWidget(other);
        layout->addWidget(panel, 1);
        // The window size fixes the viewport size, and with it which coordinates count as empty
        // space (for example 390,300) and when scroll bars appear.
        window->resize(420, 340);
        window->show();
        window->activateWindow();
        // Activation is awaited before any focus or input, since key clicks and focus changes on
        // an inactive window would not reach the panel.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        other->setFocus();
        // Each create attempt is logged as "create From:outlet->To:inlet", and the fixture's
        // refuseCreate flag decides whether it is aborted. A refused attempt is still logged.
        panel->OnCreateConnection = [this](QObject*, QJPatcherConnection* c, bool& abort) {
            log.push_back("create " + Name(c->FromNode) + ":" + std::to_string(c->FromOutlet) + "->" + Name(c->ToNode) + ":"
                          + std::to_string(c->ToInlet));
            abort = refuseCreate;
        };
        // The deletion log names only the target inlet, which is enough to tell apart cords
        // between the same two nodes.
        panel->OnDeleteConnection = [this](QObject*, QJPatcherConnection* c, bool& abort) {
            log.push_back("delcord " + Name(c->FromNode) + "->" + Name(c->ToNode) + ":" + std::to_string(c->ToInlet));
            abort = refuseDelete;
        };
        // " with cords" would show that a node reached its deletion event while still holding
        // cords; the expected logs never contain it.
        panel->OnDeleteNode = [this](QObject*, QJPatcherNode* n) {
            log.push_back("delnode " + Name(n) + (n->Cords.empty() ? "" : " with cords"));
        };
    }

    // The buttons mask counts presses that had no matching release, for example from gestures cut
    // short.
    void TearDown() override
    {
        // QTest remembers held buttons across tests: let go of what the gestures left pressed.
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton})
            if (buttons & b)
                Release(QPoint(1, 1), {}, b);
        // The handlers capture this and write into the fixture's log, so they are removed before
        // the window, and the panel with it, is destroyed.
        panel->OnCreateConnection = nullptr;
        panel->OnDeleteConnection = nullptr;
        panel->OnDeleteNode = nullptr;
        window.reset();
    }

    // All mouse input goes to the viewport, since the panel is a scroll area whose viewport
    // receives the mouse events. Keys go to the panel itself.
    QWidget* vp() { return panel->viewport(); }

    // Press records the button in buttons so that later moves report it as held.
    void Press(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(vp(), b, mods, p);
        buttons |= b;
    }
    void Release(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton)
    {
        // The bit is cleared before the release is sent, so the mask already shows the button as
        // up when the release is delivered.
        buttons &= ~Qt::MouseButtons(b);
        QTest::mouseRelease(vp(), b, mods, p);
    }
    // A move is built by hand so that it carries the buttons still held and the given modifiers.
    // The panel reads these to tell a drag from a hover.
    void MoveTo(QPoint p, Qt::KeyboardModifiers mods = {})
    {
        QMouseEvent e(QEvent::MouseMove, p, vp()->mapToGlobal(p), Qt::NoButton, buttons, mods);
        QApplication::sendEvent(vp(), &e);
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {})
    {
        // The midpoint move makes each drag pass through at least one intermediate position before
        // reaching its end point.
        Press(from, mods);
        MoveTo((from + to) / 2, mods);
        MoveTo(to, mods);
        Release(to, mods);
    }
    void Key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(panel, k, mods); }

    // Four pixels in from the left edge and at mid-height, below the inlet rows and above the
    // outlet rows, so a node's body is hit and not a port.
    static QPoint Body(QJPatcherNode* n) { return {n->Box.Left + 4, (n->Box.Top + n->Box.Bottom) / 2}; }
    // Inlet i's point lies 2 pixels below the top, within the inlet rows, and in the same column
    // as InletPoint(i).
    static QPoint Inlet(QJPatcherNode* n, int i) { return {n->Box.Left + 12 + 20 * i, n->Box.Top + 2}; }
    // Outlet i's point lies 2 pixels above the bottom, within the outlet rows.
    static QPoint Outlet(QJPatcherNode* n, int i) { return {n->Box.Left + 12 + 20 * i, n->Box.Bottom - 2}; }

    // Take returns the log gathered so far and leaves it empty, so each assertion sees only the
    // events since the previous Take.
    std::vector<std::string> Take()
    {
        std::vector<std::string> l;
        l.swap(log);
        return l;
    }

    // The window owns the layout, the line edit and the panel, so resetting it in TearDown
    // destroys all three.
    std::unique_ptr<QWidget> window;
    QLineEdit* other = nullptr;
    QJPatcherPanel* panel = nullptr;
    std::vector<std::string> log;
    bool refuseCreate = false;
    bool refuseDelete = false;
    // Holds the buttons pressed through Press and not yet released through Release. MoveTo and
    // TearDown both read it.
    Qt::MouseButtons buttons;
};

using Log = std::vector<std::string>;

// B is placed at 600,500, outside the 420 × 340 window, so the content extent has to grow once it
// is updated.
TEST_F(PatcherPanelTest, AddNodeSelectsItAloneAndMarksModifiedButLeavesTheExtent)
{
    QJPatcherNode* a = panel->AddNode(20, 30, "A", 1, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(600, 500, "B", 2, 1, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(panel->NodeCount(), 2);
    EXPECT_FALSE(a->Selected);
    EXPECT_TRUE(b->Selected);
    // Adding B left A unselected, so the newest node is the only one selected.
    EXPECT_EQ(panel->GetSelectedNodes(), std::vector<QJPatcherNode*>{b});
    EXPECT_EQ(b->Data, reinterpret_cast<void*>(0x1234));
    EXPECT_TRUE(panel->Modified);
    // A box wider than 40 pixels means B has already been measured with real text for its caption.
    EXPECT_GT(b->Box.Right, b->Box.Left + 40); // drawn, so measured
    // The range follows at the next release, not before.
    EXPECT_EQ(panel->ContentWidth(), panel->viewport()->width());
    // A right press and release on empty space stands in for any release: it changes no node or
    // cord, yet updates the content extent.
    Press(QPoint(300, 10), {}, Qt::RightButton);
    Release(QPoint(300, 10), {}, Qt::RightButton);
    // The extent reaches 3 pixels beyond the furthest node's right and bottom edges.
    EXPECT_EQ(panel->ContentRect().Right, b->Box.Right + 3);
    EXPECT_EQ(panel->ContentRect().Bottom, b->Box.Bottom + 3);
    EXPECT_TRUE(log.empty());
}

TEST_F(PatcherPanelTest, NodeIndexAtAnswersWithTheNodeOnTop)
{
    // Over starts at 60,55, so 65,62 lies in both boxes and 52,52 only in Under.
    panel->AddNode(50, 50, "Under", 1, 1, nullptr);
    panel->AddNode(60, 55, "Over", 1, 1, nullptr);
    EXPECT_EQ(panel->NodeIndexAt(65, 62), 1);
    EXPECT_EQ(panel->NodeIndexAt(52, 52), 0);
    EXPECT_EQ(panel->NodeIndexAt(5, 5), -1);
    // A press raises the lower node, and the answer follows what is drawn.
    Press(QPoint(52, 62));
    Release(QPoint(52, 62));
    // After the press raised Under, the shared point 65,62 answers Under, so NodeIndexAt follows
    // the drawing order.
    EXPECT_EQ(Name(panel->Nodes(panel->NodeIndexAt(65, 62))), "Under");
}

TEST_F(PatcherPanelTest, CordDraggedEitherWayRunsFromTheOutletToTheInlet)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 1, 2, nullptr);
    QJPatcherNode* b = panel->AddNode(200, 160, "B", 2, 1, nullptr);
    // Modified was set by AddNode; it is cleared here so that only the cord gestures can set it
    // again.
    panel->Modified = false;

    // Cord drag from outlet 1 of A to inlet 0 of B.
    Drag(Outlet(a, 1), Inlet(b, 0));
    EXPECT_EQ(Take(), (Log{"create A:1->B:0"}));
    ASSERT_EQ(panel->ConnectionCount(), 1);
    QJPatcherConnection* c = panel->Connections(0);
    EXPECT_EQ(c->FromNode, a);
    EXPECT_EQ(c->ToNode, b);
    EXPECT_TRUE(c->Attached);
    // The connection's end points equal the node port points, so the cord is laid out at once.
    EXPECT_EQ(c->FromPoint, a->OutletPoint(1));
    EXPECT_EQ(c->ToPoint, b->InletPoint(0));
    EXPECT_FALSE(panel->Modified) << "a cord made with the mouse does not mark the patch modified";
    EXPECT_FALSE(panel->IsCordDragging());

    // This drag starts at an inlet and ends at an outlet; the cord is still stored with A as
    // FromNode and B as ToNode.
    Drag(Inlet(b, 1), Outlet(a, 0));
    EXPECT_EQ(Take(), (Log{"create A:0->B:1"}));
    ASSERT_EQ(panel->ConnectionCount(), 2);
    EXPECT_EQ(panel->Connections(1)->FromNode, a);
    EXPECT_EQ(panel->Connections(1)->FromOutlet, 0);
    EXPECT_EQ(panel->Connections(1)->ToInlet, 1);
    EXPECT_TRUE(b->HasConnectionToInlet(1));
    // HasConnectionToInlet looks only at the node's inlets: A has no inlets, so it answers false
    // even though A has cords.
    EXPECT_FALSE(a->HasConnectionToInlet(0));
    EXPECT_FALSE(panel->Modified);
}

TEST_F(PatcherPanelTest, RefusedCordLeavesThePatchAsItWas)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 1, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(200, 160, "B", 1, 1, nullptr);
    panel->Modified = false;
    refuseCreate = true;
    // The handler sees the proposed cord and aborts it; the log shows it was offered.
    Drag(Outlet(a, 0), Inlet(b, 0));
    EXPECT_EQ(Take(), (Log{"create A:0->B:0"}));
    // No connection exists, both nodes' cord lists are empty, and Modified stays false.
    EXPECT_EQ(panel->ConnectionCount(), 0);
    EXPECT_TRUE(a->Cords.empty());
    EXPECT_TRUE(b->Cords.empty());
    EXPECT_FALSE(panel->Modified);
}

TEST_F(PatcherPanelTest, CordDragOnlyEndsOnAValidPortOfAnotherNode)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 1, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(200, 160, "B", 1, 1, nullptr);

    // Onto the start node's own inlet: nothing lights, nothing is made.
    Press(Outlet(a, 0));
    MoveTo(Inlet(a, 0));
    EXPECT_EQ(panel->GetHoverInlet(), -1);
    Release(Inlet(a, 0));
    // From an outlet onto another outlet.
    Press(Outlet(a, 0));
    MoveTo(Outlet(b, 0));
    EXPECT_EQ(panel->GetHoverOutlet(), -1);
    Release(Outlet(b, 0));
    // Over empty space and over a body.
    Drag(Outlet(a, 0), QPoint(380, 20));
    // Starting at an inlet and ending on a body is no valid end either.
    Drag(Inlet(b, 0), Body(a));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(panel->ConnectionCount(), 0);

    // A valid target lights while the drag is over it.
    Press(Outlet(a, 0));
    MoveTo(Inlet(b, 0));
    // GetHotNode and GetHoverInlet report the node and the inlet that will receive the cord if the
    // button is let go there.
    EXPECT_EQ(panel->GetHotNode(), b);
    EXPECT_EQ(panel->GetHoverInlet(), 0);
    // Moving on to a port that is no target forgets the target.
    MoveTo(Inlet(a, 0));
    EXPECT_EQ(panel->GetHoverInlet(), -1);
    Release(Inlet(a, 0));
    EXPECT_TRUE(Take().empty());
}

TEST_F(PatcherPanelTest, PressWithoutMovingCannotReuseAnEarlierHover)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 1, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(200, 160, "B", 1, 1, nullptr);
    // The hover is set by a move with no button held, so B's inlet lights as a hover target.
    MoveTo(Inlet(b, 0)); // hovering B's inlet, then a press lands on A's outlet in one jump
    EXPECT_EQ(panel->GetHoverInlet(), 0);
    // The press lands on A's outlet with no move in between, and the release at the same point
    // must not reuse B's inlet from the earlier hover.
    Press(Outlet(a, 0));
    Release(Outlet(a, 0));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(panel->ConnectionCount(), 0);
}

TEST_F(PatcherPanelTest, DraggingNodesMovesTheSelectionAndMarksModified)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 1, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(150, 40, "B", 1, 1, nullptr);
    QJPatcherNode* c = panel->AddNode(260, 200, "C", 1, 1, nullptr);
    panel->AddConnection(a, 0, b, 0);
    // A and B are selected and C is not; the cord A→B checks that cords follow the moved nodes.
    panel->SelectOnly(a);
    panel->AddToSelection(b);
    panel->Modified = false;
    int moves = 0;
    // Counts move events, which must stay silent while nodes are dragged.
    panel->OnMouseMove = [&](QObject*, Qt::KeyboardModifiers, int, int) { ++moves; };

    // The press is on B, but both selected nodes move.
    const QPoint start = Body(b);
    Press(start);
    EXPECT_TRUE(panel->IsDraggingNodes());
    MoveTo(start + QPoint(10, 5));
    MoveTo(start + QPoint(25, 12));
    EXPECT_EQ(moves, 0) << "no move event while nodes are dragged";
    Release(start + QPoint(25, 12));
    EXPECT_FALSE(panel->IsDraggingNodes());
    // The total offset (25, 12) is applied to each selected node: A goes 30,30 → 55,42 and B 150 →
    // 175, while the unselected C stays at 260.
    EXPECT_EQ(a->GetLeft(), 55);
    EXPECT_EQ(a->GetTop(), 42);
    EXPECT_EQ(b->GetLeft(), 175);
    EXPECT_EQ(c->GetLeft(), 260);
    EXPECT_EQ(panel->Connections(0)->FromPoint, a->OutletPoint(0));
    EXPECT_EQ(panel->Connections(0)->ToPoint, b->InletPoint(0));
    EXPECT_TRUE(panel->Modified);
    EXPECT_TRUE(a->Selected && b->Selected) << "a drag keeps the selection";
    // Of the three nodes, the pressed B is now last in node order, the order NodeIndexAt treats as
    // on top.
    EXPECT_EQ(Name(panel->Nodes(2)), "B") << "the pressed node is on top";
    // Once the drag is over, a plain move raises one event again.
    MoveTo(QPoint(5, 250));
    EXPECT_EQ(moves, 1);
}

TEST_F(PatcherPanelTest, ClickAndShiftClickSelectionRules)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 1, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(150, 40, "B", 1, 1, nullptr);
    QJPatcherNode* c = panel->AddNode(260, 120, "C", 1, 1, nullptr);
    // All three nodes are selected before the click.
    panel->SelectAll();
    // A plain click (no move) on one of three selected nodes leaves it alone selected at the release.
    Press(Body(b));
    EXPECT_EQ(panel->GetSelectedNodes().size(), 3u) << "the selection stays until the release";
    Release(Body(b));
    EXPECT_EQ(panel->GetSelectedNodes(), std::vector<QJPatcherNode*>{b});

    // Shift-click on the only selected node keeps it; on another adds it; on one of two removes it.
    Press(Body(b), Qt::ShiftModifier);
    EXPECT_FALSE(panel->IsDraggingNodes()) << "shift-click never starts a drag";
    Release(Body(b), Qt::ShiftModifier);
    EXPECT_TRUE(b->Selected);
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::ShiftModifier, Body(c));
    EXPECT_TRUE(c->Selected);
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::ShiftModifier, Body(b));
    EXPECT_FALSE(b->Selected);
    EXPECT_EQ(panel->GetSelectedNodes(), std::vector<QJPatcherNode*>{c});
    const QPoint cAt = Body(c);
    // Even with movement, a shift gesture leaves C where it was; the body point is compared before
    // and after.
    Drag(Body(c), Body(c) + QPoint(0, 30), Qt::ShiftModifier);
    EXPECT_EQ(Body(c), cAt) << "shift drag moves nothing";
    EXPECT_FALSE(a->Selected);
}

TEST_F(PatcherPanelTest, RubberBandSelectsNodesOnly)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 1, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(150, 40, "B", 1, 1, nullptr);
    QJPatcherNode* c = panel->AddNode(260, 200, "C", 1, 1, nullptr);
    panel->AddConnection(a, 0, c, 0);
    // SelectAll selects only nodes, so the cord starts unselected and should stay so under the
    // band.
    panel->SelectAll();
    // The fixture gave the focus to the line edit, so the panel is still unfocused here.
    ASSERT_FALSE(panel->hasFocus());

    // The press that gives the panel the focus keeps the selection; the band's first move deselects
    // what it does not touch.
    Press(QPoint(10, 10));
    EXPECT_TRUE(panel->hasFocus());
    EXPECT_TRUE(panel->IsRubberBanding());
    EXPECT_EQ(panel->GetSelectedNodes().size(), 3u);
    // The band 10,10 to 200,60 overlaps A (from 30,30) and B (from 150,40) but not C (from
    // 260,200), and never selects the cord A→C.
    MoveTo(QPoint(200, 60));
    EXPECT_TRUE(a->Selected);
    EXPECT_TRUE(b->Selected);
    EXPECT_FALSE(c->Selected);
    EXPECT_FALSE(panel->Connections(0)->Selected);
    // At x 100 the band ends before B's left edge at 150, so B drops out; the selection follows
    // the current band, not the largest.
    MoveTo(QPoint(100, 60)); // shrinking the band lets B go
    EXPECT_FALSE(b->Selected);
    Release(QPoint(100, 60));
    EXPECT_FALSE(panel->IsRubberBanding());
    EXPECT_EQ(panel->GetSelectedNodes(), std::vector<QJPatcherNode*>{a});

    // Focused now: a press on empty space clears the selection at once.
    Press(QPoint(390, 300));
    EXPECT_TRUE(panel->GetSelectedNodes().empty());
    EXPECT_FALSE(a->Selected);
    // From x 390 to x 390 the band has zero width, so it overlaps nothing, in line with
    // IntersectsRect.
    MoveTo(QPoint(390, 10)); // zero width selects nothing
    EXPECT_TRUE(panel->GetSelectedNodes().empty());
    Release(QPoint(390, 10));
    EXPECT_TRUE(log.empty());
}

TEST_F(PatcherPanelTest, DeleteKeyDeletesSelectedCordsFirstThenNodes)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 0, 2, nullptr);
    QJPatcherNode* b = panel->AddNode(150, 150, "B", 2, 1, nullptr);
    QJPatcherNode* c = panel->AddNode(300, 250, "C", 1, 0, nullptr);
    // A's two outlets feed B's two inlets, and B feeds C.
    panel->AddConnection(a, 0, b, 0);
    panel->AddConnection(a, 1, b, 1);
    panel->AddConnection(b, 0, c, 0);
    panel->Modified = false;

    // Click the cord B->C at its middle, shift-click node A, then Delete.
    const QPoint mid = (panel->Connections(2)->FromPoint + panel->Connections(2)->ToPoint) / 2;
    QTest::mouseClick(vp(), Qt::LeftButton, {}, mid);
    ASSERT_TRUE(panel->Connections(2)->Selected);
    EXPECT_TRUE(panel->GetSelectedNodes().empty());
    // Shift adds node A to the selection without deselecting the cord.
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::ShiftModifier, Body(a));
    Key(Qt::Key_Delete);
    // The selected cord B→C is deleted first. A's cords then go in reverse of the order they were
    // attached (outlet 1 before 0), and A itself goes last. B survives.
    EXPECT_EQ(Take(), (Log{"delcord B->C:0", "delcord A->B:1", "delcord A->B:0", "delnode A"}));
    EXPECT_EQ(panel->NodeCount(), 2);
    EXPECT_EQ(panel->ConnectionCount(), 0);
    EXPECT_TRUE(b->Cords.empty());
    EXPECT_TRUE(c->Cords.empty());
    EXPECT_TRUE(panel->Modified) << "deleting a cord marks the patch modified";
}

// Delete of the selection and Clear each come between one begin and one end, also when a deletion is
// refused; a node or cord deleted on its own comes without them, and leaves the selection.
TEST_F(PatcherPanelTest, DeleteAndClearComeBetweenOneBeginAndOneEnd)
{
    // Both handlers log "?" if the sender is not the panel, so the logs also check the sender.
    panel->OnDeletionsBegin = [this](QObject* sender) { log.push_back(sender == panel ? "begin" : "begin?"); };
    panel->OnDeletionsEnd = [this](QObject* sender) { log.push_back(sender == panel ? "end" : "end?"); };
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 0, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(150, 150, "B", 2, 1, nullptr);
    QJPatcherNode* c = panel->AddNode(300, 250, "C", 1, 0, nullptr);
    QJPatcherNode* d = panel->AddNode(300, 30, "D", 0, 1, nullptr);
    // ab and db are kept so they can be put in the selection directly.
    QJPatcherConnection* ab = panel->AddConnection(a, 0, b, 0);
    QJPatcherConnection* db = panel->AddConnection(d, 0, b, 1);
    panel->AddConnection(b, 0, c, 0);

    panel->ClearSelection();
    panel->AddToSelection(a);
    panel->AddToSelection(c);
    panel->AddToSelection(d);
    panel->AddConnectionToSelection(ab);
    panel->AddConnectionToSelection(db);
    // DeleteConnection and DeleteNode called directly fire no begin or end. They remove the
    // deleted items from the selection, leaving the rest as they were.
    EXPECT_TRUE(panel->DeleteConnection(ab));
    EXPECT_EQ(panel->GetSelectedConnections(), std::vector<QJPatcherConnection*>{db});
    // Deleting C also deletes its cord B→C, as the log below shows.
    EXPECT_TRUE(panel->DeleteNode(c));
    EXPECT_EQ(panel->GetSelectedNodes(), (std::vector<QJPatcherNode*>{a, d}));
    EXPECT_EQ(Take(), (Log{"delcord A->B:0", "delcord B->C:0", "delnode C"}));

    // Key presses go to the focused widget, so the panel takes the focus before Delete.
    panel->setFocus();
    Key(Qt::Key_Delete);
    // D goes before A. D still has its selected cord D→B, deleted in passing; A's only cord was
    // already gone.
    EXPECT_EQ(Take(), (Log{"begin", "delcord D->B:1", "delnode D", "delnode A", "end"}));
    Key(Qt::Key_Delete);
    // An empty selection still produces one begin and one end.
    EXPECT_EQ(Take(), (Log{"begin", "end"})) << "nothing selected";

    QJPatcherNode* e = panel->AddNode(30, 30, "E", 0, 1, nullptr);
    panel->AddConnection(e, 0, b, 0);
    refuseDelete = true;
    // With deletions refused, Clear tries the cord once for B and once for E, deletes no node, and
    // still closes with one end.
    panel->Clear();
    EXPECT_EQ(Take(), (Log{"begin", "delcord E->B:0", "delcord E->B:0", "end"}));
    refuseDelete = false;
    panel->Clear();
    EXPECT_EQ(Take(), (Log{"begin", "delcord E->B:0", "delnode B", "delnode E", "end"}));
    panel->OnDeletionsBegin = nullptr;
    panel->OnDeletionsEnd = nullptr;
}

// Cords reach M in the order A→M, M→Z, B→M, so deletion runs from B→M back to A→M.
TEST_F(PatcherPanelTest, DeletingANodeDeletesItsCordsLastAttachedFirst)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 0, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(130, 30, "B", 0, 1, nullptr);
    QJPatcherNode* m = panel->AddNode(80, 150, "M", 2, 1, nullptr);
    QJPatcherNode* z = panel->AddNode(80, 260, "Z", 1, 0, nullptr);
    panel->AddConnection(a, 0, m, 0);
    panel->AddConnection(m, 0, z, 0);
    panel->AddConnection(b, 0, m, 1);
    panel->Modified = false;
    EXPECT_TRUE(panel->DeleteNode(m));
    EXPECT_EQ(Take(), (Log{"delcord B->M:1", "delcord M->Z:0", "delcord A->M:0", "delnode M"}));
    EXPECT_TRUE(panel->Modified);
    EXPECT_EQ(panel->NodeCount(), 3);
}

TEST_F(PatcherPanelTest, RefusedCordDeletionKeepsTheCordAndItsNodeWithoutLooping)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 0, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(150, 150, "B", 1, 0, nullptr);
    panel->AddConnection(a, 0, b, 0);
    panel->Modified = false;
    refuseDelete = true;
    // A refused cord deletion makes DeleteNode return false and keeps B; Modified is set anyway.
    EXPECT_FALSE(panel->DeleteNode(b));
    EXPECT_EQ(Take(), (Log{"delcord A->B:0"}));
    EXPECT_EQ(panel->NodeCount(), 2);
    EXPECT_EQ(panel->ConnectionCount(), 1);
    EXPECT_TRUE(panel->Modified) << "a refused deletion still marks the patch";

    // All nodes and the one cord are selected.
    panel->SelectAll();
    panel->AddConnectionToSelection(panel->Connections(0));
    Key(Qt::Key_Delete);
    // Delete tries the cord three times: once as a selected cord, then once for each selected node
    // as it tries to drop its cords. Every attempt is refused, yet the selection ends up empty.
    EXPECT_EQ(Take(), (Log{"delcord A->B:0", "delcord A->B:0", "delcord A->B:0"}));
    EXPECT_EQ(panel->NodeCount(), 2);
    EXPECT_TRUE(panel->GetSelectedNodes().empty());
    EXPECT_TRUE(panel->GetSelectedConnections().empty());
    EXPECT_FALSE(a->Selected || b->Selected || panel->Connections(0)->Selected) << "flags follow the lists";

    // Clear, still refused, tries the cord once for each of the two nodes.
    panel->Clear();
    EXPECT_EQ(Take(), (Log{"delcord A->B:0", "delcord A->B:0"}));
    refuseDelete = false;
    panel->Clear();
    // Once allowed, the cord goes first and then both nodes, with no further attempt for the
    // second node.
    EXPECT_EQ(Take(), (Log{"delcord A->B:0", "delnode A", "delnode B"}));
    EXPECT_EQ(panel->NodeCount(), 0);
}

TEST_F(PatcherPanelTest, DeletedNodesLeaveNoHoverOrDragState)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 1, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(200, 160, "B", 1, 1, nullptr);
    panel->setFocus();
    // Hovering B's inlet while B is deleted.
    MoveTo(Inlet(b, 0));
    ASSERT_EQ(panel->GetHotNode(), b);
    panel->SelectOnly(b);
    Key(Qt::Key_Delete);
    EXPECT_EQ(panel->GetHotNode(), nullptr);
    EXPECT_EQ(panel->GetHoverInlet(), -1);

    // A cord drag whose start node goes away ends without a cord.
    QJPatcherNode* c = panel->AddNode(200, 160, "C", 1, 1, nullptr);
    panel->ClearSelection();
    // The press starts a cord drag from A's outlet, and the move makes C the target; the Delete
    // then removes the start node mid-drag.
    Press(Outlet(a, 0));
    MoveTo(Inlet(c, 0));
    panel->SelectOnly(a);
    Key(Qt::Key_Delete);
    EXPECT_EQ(panel->GetCordStartNode(), nullptr);
    EXPECT_FALSE(panel->IsCordDragging());
    // The release after the start node is gone must not create a cord, so the log holds only the
    // two node deletions.
    Release(Inlet(c, 0));
    EXPECT_EQ(Take(), (Log{"delnode B", "delnode A"}));
    EXPECT_EQ(panel->ConnectionCount(), 0);

    // A node drag whose node goes away ends cleanly.
    Press(Body(c));
    MoveTo(Body(c) + QPoint(5, 5));
    Key(Qt::Key_Delete);
    Release(QPoint(100, 100));
    EXPECT_EQ(panel->NodeCount(), 0);
    EXPECT_EQ(panel->GetHotNode(), nullptr);
}

TEST_F(PatcherPanelTest, DestructionFiresNoEvents)
{
    int events = 0;
    // The panel has no parent and is never shown; it is created here only to be destroyed.
    auto* p = new QJPatcherPanel;
    QJPatcherNode* a = p->AddNode(0, 0, "A", 0, 1, nullptr);
    QJPatcherNode* b = p->AddNode(100, 100, "B", 1, 0, nullptr);
    p->AddConnection(a, 0, b, 0);
    p->OnDeleteConnection = [&](QObject*, QJPatcherConnection*, bool&) { ++events; };
    p->OnDeleteNode = [&](QObject*, QJPatcherNode*) { ++events; };
    // Deleting the panel with a node and a cord in it must fire neither deletion handler.
    delete p;
    EXPECT_EQ(events, 0);
}

TEST_F(PatcherPanelTest, CtrlASelectsEveryNodeAndNoCord)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 0, 1, nullptr);
    QJPatcherNode* b = panel->AddNode(150, 150, "B", 1, 0, nullptr);
    QJPatcherConnection* c = panel->AddConnection(a, 0, b, 0);
    // The cord is the only selected item before Ctrl+A.
    panel->SelectOnlyConnection(c);
    panel->setFocus();
    Key(Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects both nodes in order and deselects the cord.
    EXPECT_EQ(panel->GetSelectedNodes(), (std::vector<QJPatcherNode*>{a, b}));
    EXPECT_TRUE(panel->GetSelectedConnections().empty());
    EXPECT_FALSE(c->Selected);
}

TEST_F(PatcherPanelTest, RightPressOnlyFocusesAndReportsTheEvents)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 1, 1, nullptr);
    // B overlaps A, so the right press at 32,40 lands on A.
    panel->AddNode(35, 35, "B", 1, 1, nullptr);
    std::vector<std::string> order;
    // Logs the button as its integer value, so a right press shows 2 and a left press 1.
    panel->OnMouseDown = [&](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        EXPECT_EQ(s, panel);
        order.push_back("down " + std::to_string(int(b)) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    panel->OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { order.push_back("up"); };
    panel->OnClick = [&](QObject*) { order.push_back("click"); };
    panel->OnDblClick = [&](QObject*) { order.push_back("dblclick"); };
    // The right press gives the panel the focus and reports down and up. It does not raise A
    // (which stays first) or start any gesture.
    Press(QPoint(32, 40), {}, Qt::RightButton);
    EXPECT_TRUE(panel->hasFocus());
    Release(QPoint(32, 40), {}, Qt::RightButton);
    EXPECT_EQ(panel->Nodes(0), a) << "the nodes keep their order";
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(390, 300));
    QTest::mouseDClick(vp(), Qt::LeftButton, {}, QPoint(390, 300));
    Release(QPoint(390, 300));
    // The order expected across the right press, the left click, the double click and the closing
    // release.
    EXPECT_EQ(order, (Log{"down 2 32,40", "up", "down 1 390,300", "up", "click", "dblclick", "down 1 390,300", "up"}));
}

TEST_F(PatcherPanelTest, ScrollingMovesTheNodesWithoutMarkingModified)
{
    QJPatcherNode* a = panel->AddNode(30, 30, "A", 1, 1, nullptr);
    QJPatcherNode* far = panel->AddNode(900, 700, "Far", 1, 1, nullptr);
    QJPatcherConnection* c = panel->AddConnection(a, 0, far, 0);
    // With tracking on, moving the thumb scrolls at once, which the setSliderPosition step below
    // relies on.
    panel->HorzScrollBar().SetTracking(true);
    // Far at 900,700 sticks out past the viewport, so once the extent is updated both bars show.
    QTest::mouseClick(vp(), Qt::RightButton, {}, QPoint(5, 5)); // a release updates the extent
    panel->Modified = false;
    ASSERT_TRUE(panel->HorzBarShown());
    ASSERT_TRUE(panel->VertBarShown());
    // ContentRect's right edge is 3 pixels beyond the far node, as in the AddNode test.
    const int rightEdge = far->Box.Right + 3;
    EXPECT_EQ(panel->ContentRect().Right, rightEdge);

    // One single step is 8 pixels: A goes 30 → 22, the content's left edge to -8 and the bar value
    // to 8.
    panel->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(a->GetLeft(), 22);
    EXPECT_EQ(panel->ContentRect().Left, -8);
    EXPECT_EQ(panel->horizontalScrollBar()->value(), 8);
    EXPECT_EQ(c->FromPoint, a->OutletPoint(0));

    // Scrolling to the bottom brings the far node's bottom edge plus its 3-pixel margin onto the
    // viewport's lower edge.
    panel->WMVScroll(sbBottom);
    EXPECT_EQ(far->Box.Bottom + 3, panel->viewport()->height());
    EXPECT_EQ(panel->verticalScrollBar()->value(), panel->verticalScrollBar()->maximum());
    panel->horizontalScrollBar()->setSliderDown(true);
    // The thumb moved to 100 shifts A from 30 to -70 while the slider is still held.
    panel->horizontalScrollBar()->setSliderPosition(100);
    EXPECT_EQ(a->GetLeft(), -70) << "tracking: the content follows the thumb";
    panel->horizontalScrollBar()->setSliderDown(false);
    // Back to the top: A is at 30 again, and none of this scrolling set Modified.
    panel->WMHScroll(sbTop);
    EXPECT_EQ(a->GetLeft(), 30);
    EXPECT_FALSE(panel->Modified);
}

TEST_F(PatcherPanelTest, PositionsFromAFileFarOutsideTheViewStayUsable)
{
    // A document may hold any int as a node position; geometry, extent and scrolling must stay defined.
    QJPatcherNode* far = panel->AddNode(INT_MAX - 5, INT_MIN + 5, "Far", 2, 2, nullptr);
    QJPatcherNode* near = panel->AddNode(INT_MIN, INT_MAX, "Near", 2, 2, nullptr);
    QJPatcherNode* home = panel->AddNode(20, 20, "Home", 1, 1, nullptr);
    panel->AddConnection(far, 0, near, 1);
    panel->AddConnection(home, 0, far, 0);
    QTest::mouseClick(vp(), Qt::RightButton, {}, QPoint(5, 5)); // the release updates the extent
    // Each extreme node keeps a positive width and height.
    for (QJPatcherNode* n : {far, near}) {
        EXPECT_GT(n->Box.Right, n->Box.Left) << Name(n);
        EXPECT_GT(n->Box.Bottom, n->Box.Top) << Name(n);
    }
    EXPECT_GT(panel->ContentWidth(), 0);
    EXPECT_GT(panel->ContentHeight(), 0);
    // A run of scroll codes on both axes. The final checks show the extent width stays equal to
    // ContentRect's width and the bar value stays the negated left edge.
    for (QJScrollCode code : {sbBottom, sbPageUp, sbLineDown, sbTop, sbEndScroll, sbBottom}) {
        panel->WMHScroll(code);
        panel->WMVScroll(code);
    }
    EXPECT_EQ(panel->ContentRect().Right - panel->ContentRect().Left, panel->ContentWidth());
    EXPECT_EQ(panel->horizontalScrollBar()->value(), -panel->ContentRect().Left);
    // Grabbing forces a paint of cords and boxes at the extreme positions.
    panel->viewport()->grab();
    EXPECT_EQ(panel->Connections(0)->FromPoint, far->OutletPoint(0));
    EXPECT_EQ(panel->Connections(1)->ToPoint, far->InletPoint(0));
    // A cord naming a port no node has is drawn far off, not through an overflow.
    QJPatcherConnection* odd = panel->AddConnection(home, INT_MAX, near, INT_MIN);
    EXPECT_GT(odd->FromPoint.x(), home->Box.Right);
    EXPECT_LT(odd->ToPoint.x(), near->Box.Left);
    panel->viewport()->grab();
}

TEST_F(PatcherPanelTest, FocusDecidesWhetherTheSelectionShows)
{
    QJPatcherNode* a = panel->AddNode(40, 40, "Selected node", 2, 2, nullptr);
    QJPatcherNode* b = panel->AddNode(40, 200, "Below", 1, 0, nullptr);
    // A has 2 inlets and 2 outlets, and its outlet 0 lies at 40 + 12 = 52, the column cordWidth
    // scans.
    QJPatcherConnection* c = panel->AddConnection(a, 0, b, 0); // a vertical cord at x = 52
    panel->SelectOnly(a);
    panel->AddConnectionToSelection(c);
    const QPoint inside(a->Box.Left + 3, a->Box.Top + 12);
    // Counts the pixels in text colour on row y = 150, from x 44 to x 60, which gives the width of
    // the vertical cord there. Coordinates are scaled by the image's device pixel ratio.
    auto cordWidth = [&](const QImage& img) {
        const qreal dpr = img.devicePixelRatio();
        int n = 0;
        for (int x = 44; x <= 60; ++x)
            n += img.pixelColor(QPoint(x, 150) * dpr) == SysColor(clWindowText, panel) ? 1 : 0;
        return n;
    };
    panel->setFocus();
    const QImage focused = panel->viewport()->grab().toImage();
    other->setFocus();
    const QImage unfocused = panel->viewport()->grab().toImage();
    const qreal dpr = focused.devicePixelRatio();
    // The point inside A's box shows the highlight colour while focused and the button-face colour
    // while not.
    EXPECT_EQ(focused.pixelColor(inside * dpr), SysColor(clHighlight, panel));
    EXPECT_EQ(unfocused.pixelColor(inside * dpr), SysColor(clBtnFace, panel));
    // The selected cord is drawn 2 pixels wide while focused and 1 pixel wide without the focus.
    EXPECT_EQ(cordWidth(focused), 2);
    EXPECT_EQ(cordWidth(unfocused), 1);
    EXPECT_TRUE(a->Selected && c->Selected) << "losing the focus keeps the selection";
}

// Cords added one after another are rendered once, when the panel is next shown or drawn on. It then
// shows what rendering after every cord showed: a node selected afterwards is drawn over the buffer
// as it was then, on top of the node that overlaps it.
TEST_F(PatcherPanelTest, ARenderPutOffShowsWhatRenderingAtOnceShowed)
{
    // The same scene is built twice: once leaving the rendering until the grab, once calling
    // RenderBuffer after each cord. Selecting Under draws it over the node that overlaps it.
    const auto scene = [this](bool renderAtOnce) {
        QJPatcherNode* under = panel->AddNode(20, 20, "Under", 1, 1, nullptr);
        QJPatcherNode* over = panel->AddNode(40, 30, "Over", 1, 1, nullptr);
        QJPatcherNode* out = panel->AddNode(150, 150, "Out", 2, 0, nullptr);
        panel->AddConnection(under, 0, out, 0);
        if (renderAtOnce)
            panel->RenderBuffer(false);
        panel->AddConnection(over, 0, out, 1);
        if (renderAtOnce)
            panel->RenderBuffer(false);
        panel->SelectOnly(under);
        return panel->viewport()->grab().toImage();
    };
    // Clear between the two runs makes the second start from an empty panel.
    const QImage putOff = scene(false);
    panel->Clear();
    const QImage atOnce = scene(true);
    EXPECT_EQ(putOff, atOnce);
    panel->Clear();
    const QImage empty = panel->viewport()->grab().toImage();
    // The empty panel must differ from the scene, so the equality above cannot pass on two blank
    // images.
    EXPECT_NE(putOff, empty);
}

// A panel out of sight draws nothing until it is shown (a document read without a window): its nodes
// still have their sizes at once, and once shown it looks as if they had been drawn one by one.
TEST_F(PatcherPanelTest, NodesAddedOutOfSightHaveTheirSizesAndShowAsNodesAddedInSight)
{
    // Three nodes with different captions and port counts, placed 90 pixels apart, and one cord.
    // The box of each node is recorded as soon as it is added.
    const auto scene = [this] {
        std::vector<QJPatcherBox> boxes;
        for (auto [caption, inlets, outlets] : {std::tuple{"Wide caption", 1, 1}, {"B", 3, 0}, {"Mix_12", 2, 1}}) {
            QJPatcherNode* n = panel->AddNode(20 + 90 * static_cast<int>(boxes.size()), 40, caption, inlets, outlets, nullptr);
            boxes.push_back(n->Box);
        }
        panel->AddConnection(panel->Nodes(0), 0, panel->Nodes(2), 1);
        return boxes;
    };
    const std::vector<QJPatcherBox> inSight = scene();
    const QImage drawn = panel->viewport()->grab().toImage();
    panel->Clear();
    // The hidden window means the second run adds the nodes while nothing can be drawn.
    window->hide();
    const std::vector<QJPatcherBox> outOfSight = scene();
    window->show();
    // Only after the window is exposed again is the grab compared with the one taken in sight.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(outOfSight.size(), inSight.size());
    for (size_t i = 0; i < inSight.size(); ++i) {
        // Sizes are compared rather than positions, and they match without any drawing in between.
        EXPECT_EQ(outOfSight[i].Right - outOfSight[i].Left, inSight[i].Right - inSight[i].Left) << i;
        EXPECT_EQ(outOfSight[i].Bottom - outOfSight[i].Top, inSight[i].Bottom - inSight[i].Top) << i;
    }
    EXPECT_EQ(panel->viewport()->grab().toImage(), drawn);
}

// Pictures to look at: several nodes and cords, a selection and a hovered port.
TEST_F(PatcherPanelTest, WritesPictures)
{
    QJPatcherNode* gen = panel->AddNode(20, 20, "TestGen1", 0, 1, nullptr);
    QJPatcherNode* osc = panel->AddNode(150, 24, "Harmonics1", 2, 1, nullptr);
    QJPatcherNode* mix = panel->AddNode(70, 130, "Mixer 3", 3, 2, nullptr);
    QJPatcherNode* rev = panel->AddNode(230, 140, "Reverb1", 1, 1, nullptr);
    QJPatcherNode* out = panel->AddNode(120, 240, "SoundOut", 2, 0, nullptr);
    panel->AddConnection(gen, 0, mix, 0);
    panel->AddConnection(osc, 0, mix, 2);
    QJPatcherConnection* sel = panel->AddConnection(mix, 0, out, 0);
    panel->AddConnection(mix, 1, rev, 0);
    panel->AddConnection(rev, 0, out, 1);
    panel->SelectOnly(mix);
    panel->AddConnectionToSelection(sel);
    panel->setFocus();
    // The buffer is rendered first, so the hover move that follows draws on top of the nodes and
    // cords.
    panel->RenderBuffer(false);
    MoveTo(Inlet(rev, 0));
    ASSERT_EQ(panel->GetHoverInlet(), 0);
    // The pictures are written to controltest's output directory; each save must succeed.
    const QString dir = controltest::OutputDir();
    EXPECT_TRUE(panel->viewport()->grab().save(dir + "/patcher_focused.png"));
    other->setFocus();
    EXPECT_TRUE(panel->viewport()->grab().save(dir + "/patcher_unfocused.png"));
    // The same in a dark palette: every colour but the band comes from the style.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x38));
    dark.setColor(QPalette::Button, QColor(0x45, 0x45, 0x48));
    dark.setColor(QPalette::ButtonText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x20));
    dark.setColor(QPalette::Text, QColor(0xD0, 0xD0, 0xD0));
    dark.setColor(QPalette::Light, QColor(0x70, 0x70, 0x74));
    dark.setColor(QPalette::Dark, QColor(0x28, 0x28, 0x2A));
    dark.setColor(QPalette::Shadow, QColor(0x08, 0x08, 0x08));
    dark.setColor(QPalette::Highlight, QColor(0x2A, 0x6F, 0xB8));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // Only the colours set here change; setting a default QPalette afterwards restores the panel's
    // palette.
    panel->setPalette(dark);
    panel->setFocus();
    EXPECT_TRUE(panel->viewport()->grab().save(dir + "/patcher_dark.png"));
    panel->setPalette(QPalette());
    // A cord being dragged and a rubber band.
    Press(Outlet(gen, 0));
    // The cord drag passes 30 pixels above Reverb1's inlet before ending on it.
    MoveTo(Inlet(rev, 0) + QPoint(0, -30));
    MoveTo(Inlet(rev, 0));
    EXPECT_TRUE(panel->viewport()->grab().save(dir + "/patcher_cord_drag.png"));
    // Reverb1's inlet 0 already has the cord from Mixer 3's outlet 1, so the create attempt is
    // refused and only the picture of the drag remains.
    refuseCreate = true; // the inlet is taken
    Release(Inlet(rev, 0));
    Take();
    // 5,110 is empty space, so the press starts a rubber band.
    Press(QPoint(5, 110));
    MoveTo(QPoint(200, 200));
    EXPECT_TRUE(panel->viewport()->grab().save(dir + "/patcher_band.png"));
    Release(QPoint(200, 200));
}

// ----- many random gestures -------------------------------------------------------------------------

template <typename List, typename T>
bool Contains(const List& v, const T* x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Asserts the invariants that must hold after any gesture. Every cord joins two distinct panel
// nodes through existing ports and appears in both nodes' cord lists. Selected flags match the
// selection lists. The hot and cord-start nodes are still in the panel, at most one of node drag,
// cord drag and band is active, and the content rect never starts right of or below the origin.
void ExpectConsistent(QJPatcherPanel* p, int step)
{
    std::vector<QJPatcherNode*> nodes;
    for (int i = 0; i < p->NodeCount(); ++i)
        nodes.push_back(p->Nodes(i));
    for (int i = 0; i < p->ConnectionCount(); ++i) {
        const QJPatcherConnection* c = p->Connections(i);
        ASSERT_TRUE(Contains(nodes, c->FromNode)) << "step " << step;
        ASSERT_TRUE(Contains(nodes, c->ToNode)) << "step " << step;
        ASSERT_NE(c->FromNode, c->ToNode) << "step " << step;
        ASSERT_TRUE(c->Attached);
        ASSERT_GE(c->FromOutlet, 0);
        ASSERT_LT(c->FromOutlet, c->FromNode->OutletCount) << "step " << step;
        ASSERT_GE(c->ToInlet, 0);
        ASSERT_LT(c->ToInlet, c->ToNode->InletCount) << "step " << step;
        ASSERT_TRUE(Contains(c->FromNode->Cords, c));
        ASSERT_TRUE(Contains(c->ToNode->Cords, c));
        ASSERT_EQ(c->Selected, Contains(p->GetSelectedConnections(), c)) << "step " << step;
    }
    int attached = 0;
    for (QJPatcherNode* n : nodes) {
        attached += static_cast<int>(n->Cords.size());
        ASSERT_EQ(n->Selected, Contains(p->GetSelectedNodes(), n)) << "step " << step;
    }
    // Each cord appears in exactly two cord lists, so the total over all nodes is twice the cord
    // count.
    ASSERT_EQ(attached, 2 * p->ConnectionCount()) << "step " << step;
    ASSERT_EQ(p->GetSelectedNodes().size(), static_cast<size_t>(std::count_if(nodes.begin(), nodes.end(), [](auto* n) { return n->Selected; })));
    ASSERT_TRUE(!p->GetHotNode() || Contains(nodes, p->GetHotNode())) << "step " << step;
    ASSERT_TRUE(!p->GetCordStartNode() || Contains(nodes, p->GetCordStartNode())) << "step " << step;
    // Node drag, cord drag and band are counted together, so two at once would fail.
    ASSERT_LE(int(p->IsDraggingNodes()) + int(p->IsCordDragging()) + int(p->IsRubberBanding()), 1) << "step " << step;
    const QJContentRect& r = p->ContentRect();
    ASSERT_LE(r.Left, 0);
    ASSERT_LE(r.Top, 0);
}

TEST_F(PatcherPanelTest, RandomGesturesKeepEveryCordValid)
{
    // A fixed seed makes the 4000 steps the same on every run, so a failing step number can be
    // replayed.
    std::mt19937 rng(20261215);
    // Returns an index from 0 to n − 1. n must be positive; every caller checks this or passes a
    // constant.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int made = 0;
    // The owner's rule: one cord per inlet. Sometimes it refuses deletions too.
    panel->OnCreateConnection = [&](QObject*, QJPatcherConnection* c, bool& abort) {
        abort = c->ToNode->HasConnectionToInlet(c->ToInlet);
        made += abort ? 0 : 1;
    };
    int cordsDeleted = 0;
    int nodesDeleted = 0;
    panel->OnDeleteConnection = [&](QObject*, QJPatcherConnection*, bool& abort) {
        // About one deletion in five is refused, which exercises the refused paths under random
        // gestures.
        abort = pick(5) == 0;
        cordsDeleted += abort ? 0 : 1;
    };
    panel->OnDeleteNode = [&](QObject*, QJPatcherNode* n) {
        // A node reaching this handler must already have lost every cord, even when cord deletions
        // were refused.
        ASSERT_TRUE(n->Cords.empty());
        ++nodesDeleted;
    };
    auto addNode = [&] {
        // Positions can start up to 60 pixels left of and above the viewport, and nodes have 0 to
        // 3 inlets and outlets.
        panel->AddNode(pick(500) - 60, pick(400) - 60, QStringLiteral("N%1").arg(pick(100)), pick(4), pick(4), nullptr);
    };
    for (int i = 0; i < 8; ++i)
        addNode();

    // Points that matter: ports, bodies, cords and empty space.
    auto target = [&]() -> QPoint {
        const int n = panel->NodeCount();
        switch (pick(6)) {
        case 0:
        case 1:
            if (n) {
                QJPatcherNode* node = panel->Nodes(pick(n));
                // An inlet is picked half the time; otherwise, and for nodes without inlets, an
                // outlet is tried.
                if (node->InletCount && pick(2))
                    return Inlet(node, pick(node->InletCount));
                if (node->OutletCount)
                    return Outlet(node, pick(node->OutletCount));
            }
            break;
        case 2:
            if (n)
                return Body(panel->Nodes(pick(n)));
            break;
        case 3:
            if (panel->ConnectionCount()) {
                const QJPatcherConnection* c = panel->Connections(pick(panel->ConnectionCount()));
                return (c->FromPoint + c->ToPoint) / 2;
            }
            break;
        default: break;
        }
        return {pick(460) - 20, pick(360) - 20};
    };
    // Three in four gestures carry no modifier and one carries Shift.
    const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier};
    // Tries up to 8 random nodes for a port of the asked kind, then falls back to any target, so a
    // panel without such ports still gets a point.
    auto port = [&](bool outlet) -> QPoint {
        for (int tries = 0; tries < 8 && panel->NodeCount(); ++tries) {
            QJPatcherNode* node = panel->Nodes(pick(panel->NodeCount()));
            if (outlet && node->OutletCount)
                return Outlet(node, pick(node->OutletCount));
            if (!outlet && node->InletCount)
                return Inlet(node, pick(node->InletCount));
        }
        return target();
    };
    for (int step = 0; step < 4000; ++step) {
        const QPoint at = target();
        const Qt::KeyboardModifiers m = mods[pick(4)];
        // Of the 24 choices, 4 are presses, 6 moves, 4 releases and 1 a Delete on half its draws.
        // Four more cover Ctrl+A, scrolling and adding nodes, one moves the focus, and the 5
        // defaults are whole cord gestures.
        switch (pick(24)) {
        // Presses and releases are drawn independently, so a button can be released that was never
        // pressed, or stay held across steps.
        case 0: case 1: case 2: case 3: Press(at, m, pick(6) ? Qt::LeftButton : Qt::RightButton); break;
        case 4: case 5: case 6: case 7: case 8: case 9: MoveTo(at, m); break;
        case 10: case 11: case 12: case 13: Release(at, m, pick(6) ? Qt::LeftButton : Qt::RightButton); break;
        case 14: if (pick(2)) Key(Qt::Key_Delete); break;
        case 15: Key(Qt::Key_A, Qt::ControlModifier); break;
        // Scroll codes come from the first nine values, each with a position from 0 to 399.
        case 16: panel->WMHScroll(static_cast<QJScrollCode>(pick(9)), pick(400)); break;
        case 17: panel->WMVScroll(static_cast<QJScrollCode>(pick(9)), pick(400)); break;
        // New nodes stop at 14, so the panel stays small enough to be crowded.
        case 18: if (panel->NodeCount() < 14) addNode(); break;
        case 19:
            if (pick(2))
                other->setFocus();
            else
                panel->setFocus();
            break;
        default: {
            // A whole cord gesture, from either end, sometimes with a stray move on the way.
            const bool fromOutlet = pick(2);
            Press(port(fromOutlet), m);
            if (pick(3) == 0)
                MoveTo(target(), m);
            // One end in five goes to any target instead of a port of the other kind.
            const QPoint end = pick(5) ? port(!fromOutlet) : target();
            MoveTo(end, m);
            Release(end, m);
            break;
        }
        }
        // Assertions inside ExpectConsistent stop only that function; HasFatalFailure ends the
        // test at the first broken step.
        ExpectConsistent(panel, step);
        if (HasFatalFailure())
            return;
    }
    // The gestures reached the paths that matter.
    EXPECT_GT(made, 20);
    EXPECT_GT(cordsDeleted, 5);
    EXPECT_GT(nodesDeleted, 5);
    // Deletions are no longer refused for the final Clear, which must then leave no nodes and no
    // cords.
    panel->OnDeleteConnection = nullptr;
    panel->Clear();
    EXPECT_EQ(panel->NodeCount(), 0);
    EXPECT_EQ(panel->ConnectionCount(), 0);
}

} // namespace

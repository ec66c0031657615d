// The splitter bar: its size rules, the drag, the events, and the moving line.
#include "controls/WinSplit.h"
#include "platform/desktop/syscolors.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

namespace {

// A window with a left pane of 200 pixels, the bar, and a pane that takes the rest.
class WinSplitTest : public ::testing::Test {
protected:
    // Builds a fresh 600 by 300 window, so a second call replaces the first and its widgets are
    // deleted with it. The box runs across for a left or right bar and down for a top or bottom
    // one. With no margins and no spacing the bar touches the target, so for alLeft the bar's x
    // equals the target's width of 200, and for alTop its y equals the height of 100. A left or
    // top target comes first; otherwise the order flips and the target sits at the far end.
    void Make(TAlign align = alLeft)
    {
        window = std::make_unique<QWidget>();
        window->resize(600, 300);
        QBoxLayout* layout = (align == alLeft || align == alRight) ? static_cast<QBoxLayout*>(new QHBoxLayout(window.get()))
                                                                  : new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        target = new QWidget(window.get());
        rest = new QWidget(window.get());
        bar = new TWinSplit(window.get());
        if (align == alLeft || align == alRight)
            target->setFixedWidth(200);
        else
            target->setFixedHeight(100);
        if (align == alLeft || align == alTop) {
            layout->addWidget(target);
            layout->addWidget(bar);
            layout->addWidget(rest, 1);
        } else {
            layout->addWidget(rest, 1);
            layout->addWidget(bar);
            layout->addWidget(target);
        }
        bar->SetTargetControl(target, align);
        // Every handler receives the bar as its sender, and each one appends to log in call order.
        bar->OnBeginSplit = [this](QObject* s) {
            EXPECT_EQ(s, bar);
            log.push_back("begin");
        };
        bar->OnMoveSplit = [this](QObject*) { log.push_back("move"); };
        // Records the target's width when the drag ends, or -1 once the target pointer has been
        // cleared. The freeing case relies on this to show that the end came after the target was
        // gone.
        bar->OnEndSplit = [this](QObject*) { log.push_back("end " + std::to_string(target ? target->width() : -1)); };
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // QTest remembers held buttons across tests; start with none.
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            QTest::mouseRelease(rest, b, {}, QPoint(5, 5));
    }

    // Points are in bar coordinates. Press at x 1 lands inside the bar. mods lets the modifier
    // case press with Shift or Control held.
    void Press(QPoint p, Qt::KeyboardModifiers mods = {}) { QTest::mousePress(bar, Qt::LeftButton, mods, p); }
    void MoveTo(QPoint p)
    {
        // Built by hand so that each move reports the left button as held, as in a real drag, and
        // goes straight to the bar.
        QMouseEvent e(QEvent::MouseMove, p, bar->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(bar, &e);
    }
    void Release(QPoint p) { QTest::mouseRelease(bar, Qt::LeftButton, {}, p); }

    // Owns every widget in the fixture; the raw pointers below live only as long as this window.
    std::unique_ptr<QWidget> window;
    QWidget* target = nullptr;
    QWidget* rest = nullptr;
    TWinSplit* bar = nullptr;
    std::vector<std::string> log;
};

// Built with no parent, the bar is 3 wide and 100 tall, has no target and no size limits, and
// keeps ParentColor on. With no parent to follow, its colour is the button face.
TEST_F(WinSplitTest, ConstructionDefaults)
{
    TWinSplit b;
    EXPECT_EQ(b.width(), 3);
    EXPECT_EQ(b.height(), 100);
    EXPECT_EQ(b.TargetControl(), nullptr);
    EXPECT_EQ(b.MinTargetSize(), 0u);
    EXPECT_EQ(b.MaxTargetSize(), 0u);
    EXPECT_EQ(b.BevelOuter(), bvRaised);
    EXPECT_EQ(b.BevelInner(), bvNone);
    EXPECT_EQ(b.BevelWidth(), 1);
    EXPECT_EQ(b.BorderWidth(), 0);
    EXPECT_EQ(b.BorderStyle(), bsNone);
    EXPECT_TRUE(b.ParentColor());
    EXPECT_EQ(b.Color(), SysColor(clBtnFace, &b)) << "no parent yet: the button face";
}

TEST_F(WinSplitTest, ColourFollowsTheParentUntilOneIsSet)
{
    QWidget parent;
    QPalette pal = parent.palette();
    pal.setColor(parent.backgroundRole(), QColor(0x12, 0x34, 0x56));
    parent.setPalette(pal);
    auto* b = new TWinSplit(&parent);
    EXPECT_EQ(b->Color(), QColor(0x12, 0x34, 0x56));
    // Setting a colour switches ParentColor off. Switching it back on restores the parent's colour
    // and drops the set one.
    b->SetColor(QColor(0xC0, 0x10, 0x10));
    EXPECT_FALSE(b->ParentColor());
    EXPECT_EQ(b->Color(), QColor(0xC0, 0x10, 0x10));
    b->SetParentColor(true);
    EXPECT_EQ(b->Color(), QColor(0x12, 0x34, 0x56));
}

// Across a wide bar: client edge, outer bevel, a ring of the face colour, inner bevel, face.
TEST_F(WinSplitTest, PaintsBorderBevelsAndFaceFromOutsideIn)
{
    TWinSplit b;
    b.resize(20, 40);
    b.SetColor(QColor(0xC0, 0x10, 0x10));
    b.SetBorderStyle(bsSingle);
    b.SetBorderWidth(2);
    b.SetBevelInner(bvLowered);
    const QImage img = b.grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    // Samples the middle row, y 20, scaling logical x to device pixels so the checks hold at any
    // pixel ratio.
    auto at = [&](int x) { return img.pixel(QPoint(x, 20) * dpr); };
    const QRgb shadow = SysColor(clBtnShadow, &b).rgb();
    const QRgb light = SysColor(clBtnHighlight, &b).rgb();
    const QRgb face = QColor(0xC0, 0x10, 0x10).rgb();
    // If the two were equal, the checks could not tell the left and right bands apart.
    ASSERT_NE(shadow, light);
    EXPECT_EQ(at(0), shadow);                         // sunken client edge
    EXPECT_EQ(at(1), SysColor(cl3DDkShadow, &b).rgb());
    EXPECT_EQ(at(2), light);                          // raised outer bevel
    EXPECT_EQ(at(3), face);                           // the border ring
    EXPECT_EQ(at(4), face);
    EXPECT_EQ(at(5), shadow);                         // lowered inner bevel
    EXPECT_EQ(at(6), face);
    // The right side mirrors the left over the same six pixels, 19 down to 14, with light and dark
    // swapped in each band.
    EXPECT_EQ(at(14), light);
    EXPECT_EQ(at(15), face);
    EXPECT_EQ(at(17), shadow);
    EXPECT_EQ(at(18), SysColor(cl3DLight, &b).rgb());
    EXPECT_EQ(at(19), light);
    // With every frame part turned off, the face colour fills the whole bar, corners included.
    b.SetBorderStyle(bsNone);
    b.SetBorderWidth(0);
    b.SetBevelInner(bvNone);
    b.SetBevelOuter(bvNone);
    const QImage plain = b.grab().toImage();
    EXPECT_EQ(plain.pixel(QPoint(0, 20) * dpr), face);
    EXPECT_EQ(plain.pixel(QPoint(19, 0) * dpr), face);
}

TEST_F(WinSplitTest, PressAndReleaseWithoutMovingChangesNothing)
{
    Make();
    Press(QPoint(1, 50));
    EXPECT_TRUE(bar->Splitting());
    Release(QPoint(1, 50));
    EXPECT_FALSE(bar->Splitting());
    EXPECT_EQ(target->width(), 200);
    // Without motion no "move" is logged, and the end still reports the untouched width of 200.
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "end 200"}));
}

TEST_F(WinSplitTest, DragResizesTheTargetOnceAtTheRelease)
{
    Make();
    ASSERT_EQ(bar->Align(), alLeft);
    ASSERT_TRUE(bar->MovesHorizontally());
    Press(QPoint(1, 50));
    MoveTo(QPoint(20, 50));
    MoveTo(QPoint(51, 60));
    EXPECT_EQ(target->width(), 200) << "nothing is resized during the drag";
    // SplitPoint is in bar coordinates, with y held at 0 because this bar only moves across. The
    // line rect is the bar's own size placed at that point in the parent.
    EXPECT_EQ(bar->SplitPoint(), QPoint(51, 0));
    EXPECT_EQ(bar->SplitLineRect(), QRect(bar->mapToParent(QPoint(51, 0)), bar->size()));
    Release(QPoint(51, 60));
    // 50 pixels to the right, grabbed one pixel inside the bar.
    EXPECT_EQ(target->width(), 251);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "move", "move", "end 200"})) << "the end comes before the resize";
    // After the release both the split point and the line rect are reset.
    EXPECT_EQ(bar->SplitPoint(), QPoint(0, 0));
    EXPECT_TRUE(bar->SplitLineRect().isEmpty());
    // Lets the layout run, so the bar settles against the new edge of the target.
    QApplication::processEvents();
    EXPECT_EQ(bar->x(), 251) << "the layout keeps the new width";
}

TEST_F(WinSplitTest, LimitsStopTheLineAndGiveTheTargetExactlyTheLimit)
{
    Make();
    bar->SetMinTargetSize(30);
    bar->SetMaxTargetSize(230);
    // With the target at 200 and a maximum of 230, the line may go at most 30 pixels right of the
    // bar's left edge. That is why the jump to 150 leaves SplitPoint x at 30.
    Press(QPoint(1, 50));
    MoveTo(QPoint(20, 50));
    MoveTo(QPoint(150, 50)); // one fast step far past the maximum
    EXPECT_EQ(bar->SplitPoint().x(), 30) << "the line stops at the limit";
    Release(QPoint(150, 50));
    EXPECT_EQ(target->width(), 230);

    // The second drag starts with the bar at x 230. Dragging to -500 would give a negative width,
    // so the target gets the minimum of 30.
    Press(QPoint(1, 50));
    MoveTo(QPoint(-500, 50));
    Release(QPoint(-500, 50));
    EXPECT_EQ(target->width(), 30);
}

TEST_F(WinSplitTest, RightAndBottomBarsGrowTheTargetTheOtherWay)
{
    // Moving a right-hand bar's line to the left widens the target: the line at bar x -40 leaves
    // it 240 wide, 40 more than before.
    Make(alRight);
    Press(QPoint(1, 50));
    MoveTo(QPoint(-40, 50));
    Release(QPoint(-40, 50));
    EXPECT_EQ(target->width(), 240);

    log.clear();
    // Rebuilds as a top bar. The line at bar y 31 gives a height of 100 plus 31, the same rule as
    // for a left bar.
    Make(alTop);
    ASSERT_FALSE(bar->MovesHorizontally());
    Press(QPoint(50, 1));
    MoveTo(QPoint(300, 31));
    Release(QPoint(300, 31));
    EXPECT_EQ(target->height(), 131);
    EXPECT_EQ(target->width(), 600) << "the other direction is left to the layout";
}

TEST_F(WinSplitTest, SizeLimitSetters)
{
    TWinSplit b;
    b.SetMinTargetSize(30);
    b.SetMaxTargetSize(20);
    // A maximum below the minimum is raised to the minimum. A minimum above a nonzero maximum is
    // lowered to the maximum.
    EXPECT_EQ(b.MaxTargetSize(), 30u);
    b.SetMaxTargetSize(0);
    EXPECT_EQ(b.MaxTargetSize(), 0u) << "0 is no maximum";
    b.SetMaxTargetSize(30);
    b.SetMinTargetSize(40);
    EXPECT_EQ(b.MinTargetSize(), 30u);
    b.SetMinTargetSize(10);
    EXPECT_EQ(b.MinTargetSize(), 10u);
}

TEST_F(WinSplitTest, ModifiersAndOtherButtonsStartNoDrag)
{
    Make();
    // Each modified press is released before the next, so every press starts with no button held.
    for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        Press(QPoint(1, 50), m);
        EXPECT_FALSE(bar->Splitting());
        Release(QPoint(1, 50));
    }
    QTest::mousePress(bar, Qt::RightButton, {}, QPoint(1, 50));
    EXPECT_FALSE(bar->Splitting());
    QTest::mouseRelease(bar, Qt::RightButton, {}, QPoint(1, 50));
    // No press wrote "begin", so no drag started at all.
    EXPECT_TRUE(log.empty());
}

TEST_F(WinSplitTest, RefusedTargetsLeaveTheBarInert)
{
    Make();
    // alClient is refused. This clears the target that was set and sets the alignment to alNone.
    bar->SetTargetControl(target, alClient);
    EXPECT_EQ(bar->TargetControl(), nullptr);
    EXPECT_EQ(bar->Align(), alNone);
    // The bar cannot be its own target either.
    bar->SetTargetControl(bar, alLeft);
    EXPECT_EQ(bar->TargetControl(), nullptr);
    // While there is no target the bar sets no cursor of its own.
    EXPECT_FALSE(bar->testAttribute(Qt::WA_SetCursor));
    Press(QPoint(1, 50));
    EXPECT_FALSE(bar->Splitting());
    Release(QPoint(1, 50));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(target->width(), 200);
    // Hooking a left target again gives the horizontal split cursor.
    bar->SetTargetControl(target, alLeft);
    EXPECT_EQ(bar->cursor().shape(), Qt::SplitHCursor);
}

TEST_F(WinSplitTest, FreeingTheTargetEndsTheDrag)
{
    Make();
    Press(QPoint(1, 50));
    MoveTo(QPoint(30, 50));
    // The target pointer is cleared before the delete, so OnEndSplit logs -1 instead of reading a
    // freed widget.
    QWidget* doomed = target;
    target = nullptr;
    delete doomed;
    EXPECT_FALSE(bar->Splitting());
    EXPECT_EQ(bar->TargetControl(), nullptr);
    EXPECT_EQ(log.back(), "end -1");
    Release(QPoint(30, 50));
    // The log holds begin, move and end; the release after the drag adds nothing.
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(WinSplitTest, TheMovingLineInvertsWhatLiesBeneath)
{
    Make();
    // A solid known colour makes the pixels under the line predictable.
    rest->setAutoFillBackground(true);
    QPalette pal = rest->palette();
    pal.setColor(QPalette::Window, QColor(0x20, 0x60, 0xA0));
    rest->setPalette(pal);
    Press(QPoint(1, 50));
    MoveTo(QPoint(101, 50));
    const QImage shot = window->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const QPoint onLine = bar->mapToParent(QPoint(101, 50));
    // Each channel is inverted as 255 minus its value: 0x20 becomes 0xDF, 0x60 becomes 0x9F, 0xA0
    // becomes 0x5F.
    EXPECT_EQ(shot.pixelColor(onLine * dpr), QColor(0xDF, 0x9F, 0x5F));
    // Twenty pixels past the line the background is untouched, so only the line's own strip is
    // inverted.
    EXPECT_EQ(shot.pixelColor((onLine + QPoint(20, 0)) * dpr), QColor(0x20, 0x60, 0xA0));
    Release(QPoint(101, 50));
    const QImage after = window->grab().toImage();
    EXPECT_EQ(after.pixelColor((onLine + QPoint(20, 0)) * dpr), QColor(0x20, 0x60, 0xA0));
}

} // namespace

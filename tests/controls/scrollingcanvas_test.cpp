// The scrolling canvas: the content rectangle, the bars sized from it, and the scroll messages.
#include "controls/scrollingcanvas.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// Content of a fixed size that moves when scrolled, as the patcher's nodes do.
class Content : public QJScrollingCanvas {
public:
    // Moved by ScrollBy and reported by UpdateExtent, so tests can see where scrolling put the
    // content.
    QRect Box; // the content's own rectangle, in view coordinates
    // How many times the canvas has asked for the extent.
    int Extents = 0;

protected:
    // Shifts the content and the canvas's rectangle by the same amount, so the Box.left() and
    // ContentRect().Left checks below move together.
    void ScrollBy(int dx, int dy) override
    {
        Box.translate(dx, dy);
        const QJContentRect& r = ContentRect();
        SetExtent(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
    }
    // Reports the box as it now stands; the canvas may grow the rectangle beyond it to cover the
    // view, as the tests below show.
    void UpdateExtent() override
    {
        ++Extents;
        SetExtent(Box.left(), Box.top(), Box.left() + Box.width(), Box.top() + Box.height());
    }
};

class ScrollingCanvasTest : public ::testing::Test {
protected:
    // Replaces any earlier canvas and waits until the window is exposed, so viewport size and bar
    // visibility are settled before a test reads them.
    void Make(QRect content, QSize size = {300, 200})
    {
        canvas = std::make_unique<Content>();
        canvas->Box = content;
        canvas->resize(size);
        canvas->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    }
    int ViewW() const { return canvas->viewport()->width(); }
    int ViewH() const { return canvas->viewport()->height(); }
    QScrollBar* H() const { return canvas->horizontalScrollBar(); }
    std::unique_ptr<Content> canvas;
};

TEST_F(ScrollingCanvasTest, ContentThatFitsLeavesTheRectangleEqualToTheView)
{
    Make(QRect(10, 10, 100, 50));
    const QJContentRect& r = canvas->ContentRect();
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Top, 0);
    EXPECT_EQ(r.Right, ViewW());
    EXPECT_EQ(r.Bottom, ViewH());
    EXPECT_EQ(ViewW(), 300);
    EXPECT_FALSE(canvas->HorzBarShown());
    EXPECT_FALSE(canvas->VertBarShown());
    EXPECT_EQ(H()->maximum(), 0);
    EXPECT_EQ(H()->value(), 0);
}

// The horizontal bar takes room from the height only: the view keeps its 300 width, the bar's
// maximum is 800 − 300 = 500 and a page is one view width.
TEST_F(ScrollingCanvasTest, WideContentShowsOnlyTheBarItNeeds)
{
    Make(QRect(0, 0, 800, 100));
    EXPECT_TRUE(canvas->HorzBarShown());
    EXPECT_FALSE(canvas->VertBarShown());
    EXPECT_EQ(ViewW(), 300);
    EXPECT_EQ(canvas->ContentHeight(), ViewH()) << "the rectangle covers the view that the bar left";
    EXPECT_EQ(H()->maximum(), 800 - 300);
    EXPECT_EQ(H()->pageStep(), 300);
    // With true as second argument ViewSize gives the height beside the horizontal bar, with false
    // the full 200.
    EXPECT_EQ(canvas->VertScrollBar().ViewSize(false, true), ViewH());
    EXPECT_EQ(canvas->VertScrollBar().ViewSize(false, false), 200);
}

TEST_F(ScrollingCanvasTest, ContentHigherThanTheViewWithABarComesOutRight)
{
    // Fits in height alone, but not once the horizontal bar takes its room.
    Make(QRect(0, 0, 800, 195));
    // Once the bar cuts the height below 195 the vertical bar appears too, narrowing the width, so
    // both maxima use the reduced view.
    EXPECT_TRUE(canvas->HorzBarShown());
    EXPECT_TRUE(canvas->VertBarShown());
    EXPECT_EQ(canvas->ContentHeight(), 195);
    EXPECT_EQ(canvas->verticalScrollBar()->maximum(), 195 - ViewH());
    EXPECT_EQ(H()->maximum(), 800 - ViewW());
}

TEST_F(ScrollingCanvasTest, LargeContentScrollsByThePixelWithoutSixteenBitSteps)
{
    // 40000 is beyond a 16-bit range, yet the thumb positions below land to the pixel.
    Make(QRect(0, 0, 40000, 100));
    EXPECT_EQ(H()->maximum(), 40000 - ViewW());
    canvas->WMHScroll(sbThumbPosition, 20000);
    EXPECT_EQ(canvas->ContentRect().Left, -20000);
    EXPECT_EQ(canvas->Box.left(), -20000);
    EXPECT_EQ(H()->value(), 20000);
    canvas->WMHScroll(sbThumbPosition, 39999);
    EXPECT_EQ(canvas->ContentRect().Left, ViewW() - 40000) << "clamped at the far end";
}

TEST_F(ScrollingCanvasTest, ScrollMessages)
{
    Make(QRect(0, 0, 1000, 100));
    // Line steps use the increment of 7; a page is the view width, 300, since 100-high content
    // needs no vertical bar. Each step keeps the bar's value at minus the rectangle's left.
    canvas->HorzScrollBar().SetIncrement(7);
    struct Step {
        QJScrollCode code;
        int pos;
        int left;
    } steps[] = {
        {sbLineDown, 0, -7},
        {sbLineDown, 0, -14},
        {sbLineUp, 0, -7},
        {sbLineUp, 0, 0},
        {sbLineUp, 0, 0}, // clamped at the start
        {sbPageDown, 0, -300},
        {sbPageUp, 0, 0},
        {sbBottom, 0, 300 - 1000},
        {sbPageDown, 0, 300 - 1000},
        {sbTop, 0, 0},
        {sbThumbTrack, 250, 0}, // tracking is off: nothing until the release
        {sbThumbPosition, 250, -250},
    };
    for (const Step& s : steps) {
        canvas->WMHScroll(s.code, s.pos);
        EXPECT_EQ(canvas->ContentRect().Left, s.left) << "code " << s.code;
        EXPECT_EQ(H()->value(), -s.left);
    }
    // With tracking on, a thumb drag scrolls at once.
    canvas->HorzScrollBar().SetTracking(true);
    canvas->WMHScroll(sbThumbTrack, 120);
    EXPECT_EQ(canvas->ContentRect().Left, -120);
}

TEST_F(ScrollingCanvasTest, TheBarsDriveTheScrollMessages)
{
    Make(QRect(0, 0, 1000, 100));
    // Driving the real bar reaches ScrollBy too: the default line step moves 8 pixels, then a page
    // moves 300.
    H()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(canvas->Box.left(), -8);
    H()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(canvas->Box.left(), -308);
    H()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(canvas->Box.left(), 300 - 1000);
    // Dragging the thumb without tracking moves nothing until it is let go.
    H()->setSliderDown(true);
    H()->setSliderPosition(100);
    EXPECT_EQ(canvas->Box.left(), 300 - 1000);
    H()->setSliderDown(false);
    EXPECT_EQ(canvas->Box.left(), -100);
    EXPECT_EQ(H()->value(), 100);
}

TEST_F(ScrollingCanvasTest, EndOfScrollingUpdatesTheExtentAndKeepsThePosition)
{
    Make(QRect(0, 0, 1000, 100));
    // Scrolled to −500; the box then shrinks to −500 .. 100, short of the view's right edge at
    // 300, so the rectangle is stretched to 800 wide and the maximum drops to 800 − 300 = 500.
    canvas->WMHScroll(sbThumbPosition, 500);
    canvas->Box.setWidth(600); // the content shrank meanwhile
    const int before = canvas->Extents;
    canvas->WMHScroll(sbEndScroll);
    EXPECT_EQ(canvas->Extents, before + 1);
    EXPECT_EQ(canvas->ContentWidth(), 800) << "the rectangle still covers the view";
    EXPECT_EQ(H()->maximum(), 500);
    // Content that moved right behind the view's back: the view keeps the edge it had, -500, as far
    // as the new extent allows, here to its far end.
    canvas->Box.moveLeft(-100);
    // The box now spans −100 .. 500; keeping the edge at −500 would leave its right end at 100, so
    // it stops with that end at the view's 300, a shift of −200.
    canvas->WMHScroll(sbEndScroll);
    EXPECT_EQ(canvas->ContentRect().Left, -300);
    EXPECT_EQ(canvas->Box.left() + canvas->Box.width(), 300);
    // A wide box at −100 keeps the view's current edge, now −300, so it is shifted by −200 as
    // well.
    canvas->Box = QRect(-100, 0, 2000, 100);
    canvas->WMHScroll(sbEndScroll);
    EXPECT_EQ(canvas->Box.left(), -300);
}

TEST_F(ScrollingCanvasTest, ShrinkingTheWindowNeverLeavesAGapBeyondTheFarEdge)
{
    Make(QRect(0, 0, 700, 100), {400, 200});
    // At the far end the box spans −300 .. 400.
    canvas->WMHScroll(sbBottom);
    ASSERT_EQ(canvas->Box.left(), 400 - 700);
    // Widening to 600 moves the box right by 200 so its end stays at the view's edge.
    canvas->resize(600, 200);
    EXPECT_EQ(canvas->Box.left() + canvas->Box.width(), 600) << "the far edge follows the view";
    canvas->resize(800, 200);
    EXPECT_EQ(canvas->Box.left(), 0) << "content that fits comes back to the start";
    EXPECT_EQ(canvas->ContentRect().Left, 0);
    EXPECT_FALSE(canvas->HorzBarShown());
}

TEST_F(ScrollingCanvasTest, MarginChangesNothingAndAssignCopiesTheIncrementOnly)
{
    Make(QRect(0, 0, 1000, 100));
    const QJContentRect before = canvas->ContentRect();
    // A margin leaves the rectangle's right edge where it was after an extent update.
    canvas->HorzScrollBar().SetMargin(50);
    canvas->WMHScroll(sbEndScroll);
    EXPECT_EQ(canvas->ContentRect().Right, before.Right);
    canvas->VertScrollBar().SetIncrement(13);
    canvas->VertScrollBar().SetTracking(true);
    // Only the vertical bar's increment crosses over; tracking stays off, the margin stays 50, and
    // the Qt bar's single step follows.
    canvas->HorzScrollBar().Assign(canvas->VertScrollBar());
    EXPECT_EQ(canvas->HorzScrollBar().Increment(), 13);
    EXPECT_FALSE(canvas->HorzScrollBar().Tracking());
    EXPECT_EQ(canvas->HorzScrollBar().Margin(), 50);
    EXPECT_EQ(H()->singleStep(), 13);
}

TEST_F(ScrollingCanvasTest, SingleBorderIsASunkenFrame)
{
    Make(QRect(0, 0, 100, 100));
    EXPECT_EQ(canvas->frameShape(), QFrame::NoFrame);
    // The frame takes pixels from the viewport, and the rectangle's right edge follows the
    // narrower view.
    canvas->SetBorderStyle(bsSingle);
    EXPECT_EQ(canvas->BorderStyle(), bsSingle);
    EXPECT_NE(canvas->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(canvas->frameShadow(), QFrame::Sunken);
    EXPECT_LT(ViewW(), 300);
    EXPECT_EQ(canvas->ContentRect().Right, ViewW());
}

} // namespace

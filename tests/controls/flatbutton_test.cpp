/*
 * Checks the flat button in two layers. The first is the plain rules in flatbutton: a one-based
 * hit test and the table that moves between idle, hot, pressed and pressed-outside as the pointer
 * enters or leaves. The second is a live 30 by 20 button, whose look is read from its top-left
 * pixel colour and whose click, double-click and mouse-up handlers are counted. Further cases
 * check that a held-down caption shifts by one pixel and that holding the button down overrides
 * the pointer until it is released.
 */
#include "controls/flatbutton.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QTest>

using namespace flatbutton;

TEST(QJFlatButtonRules, InsideTestAndStateMoves)
{
    struct Hit { int x, y; bool inside; };
    // The hit test is one-based and inclusive: x 1 to 20 and y 1 to 10 are inside, while 0, 21 and
    // 11 are outside.
    const Hit hits[] = {{0, 5, false}, {1, 5, true}, {20, 5, true}, {21, 5, false},
                        {5, 0, false}, {5, 10, true}, {5, 11, false}, {-3, -3, false}};
    for (const Hit& h : hits)
        EXPECT_EQ(Inside(h.x, h.y, 20, 10), h.inside) << h.x << "," << h.y;

    struct Move { unsigned char from; bool inside; unsigned char to; };
    // The pointer going in or out switches Idle and Hot, and Pressed and PressedOutside. A button
    // that is not pressed never becomes pressed this way.
    const Move moves[] = {{Idle, true, Hot},           {Idle, false, Idle},
                          {Hot, false, Idle},          {Hot, true, Hot},
                          {Pressed, false, PressedOutside}, {Pressed, true, Pressed},
                          {PressedOutside, true, Pressed},  {PressedOutside, false, PressedOutside}};
    for (const Move& m : moves)
        EXPECT_EQ(NextState(m.from, m.inside), m.to) << int(m.from) << " " << m.inside;
}

class FlatButtonFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(100, 60);
        button = new QJFlatButton(&host);
        button->SetCaption("--");
        button->setGeometry(10, 10, 30, 20);
        // Each click checks that its sender is the button.
        button->OnClick = [this](QObject* s) { ++clicks; EXPECT_EQ(s, button); };
        button->OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // The top-left pixel shows the look: cl3DLight when flat, clBtnHighlight when raised,
    // clBtnShadow when sunken.
    QRgb Corner() { return button->grab().toImage().pixel(0, 0); }
    QRgb Sys(TSysColor c) { return SysColor(c, button).rgb(); }

    QWidget host;
    QJFlatButton* button = nullptr;
    int clicks = 0, ups = 0;
};

TEST_F(FlatButtonFixture, HoverShowsTheRaisedEdgeAndLeavingRestoresTheFlatLook)
{
    EXPECT_EQ(Corner(), Sys(cl3DLight));
    QTest::mouseMove(button, QPoint(15, 10));
    EXPECT_EQ(button->State(), Hot);
    EXPECT_EQ(Corner(), Sys(clBtnHighlight));
    // Moving over the host, clear of the button, drops it from Hot to Idle.
    QTest::mouseMove(&host, QPoint(80, 50));
    EXPECT_EQ(button->State(), Idle);
    EXPECT_EQ(Corner(), Sys(cl3DLight));
}

TEST_F(FlatButtonFixture, ClickInsideClicksOnce)
{
    QTest::mouseMove(button, QPoint(15, 10));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(15, 10));
    EXPECT_EQ(button->State(), Pressed);
    EXPECT_EQ(Corner(), Sys(clBtnShadow));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(15, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(ups, 1);
    // The pointer is still over the button after the release, so it returns to Hot.
    EXPECT_EQ(button->State(), Hot);
}

TEST_F(FlatButtonFixture, DoubleClickClicksOnceThenDoubleClicks)
{
    int doubles = 0;
    button->OnDblClick = [&](QObject*) { ++doubles; };
    // What a widget receives for a double click: press, release, double click, release.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(15, 10));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(15, 10));
    QTest::mouseDClick(button, Qt::LeftButton, {}, QPoint(15, 10));
    // The double-click press counts as a press. The two releases give two mouse-ups but only the
    // first gives a click.
    EXPECT_EQ(button->State(), Pressed);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(15, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(ups, 2);
    EXPECT_EQ(button->State(), Hot);
}

TEST_F(FlatButtonFixture, ReleaseOutsideGivesNoClickAndDraggingBackPressesAgain)
{
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(15, 10));
    // (60, 40) is outside the 30 by 20 button, while the press is still held.
    QTest::mouseMove(button, QPoint(60, 40));
    EXPECT_EQ(button->State(), PressedOutside);
    EXPECT_EQ(Corner(), Sys(clBtnHighlight)); // raised while the pointer is off it
    QTest::mouseMove(button, QPoint(5, 5));
    EXPECT_EQ(button->State(), Pressed);
    QTest::mouseMove(button, QPoint(60, 40));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button->State(), Idle);

    // A right click presses nothing and clicks nothing.
    QTest::mouseClick(button, Qt::RightButton, {}, QPoint(15, 10));
    EXPECT_EQ(clicks, 0);
    EXPECT_NE(button->State(), Pressed);
}

namespace {
// The box around the caption's pixels: whatever inside the edge differs from the fill at the centre
// of the top row there.
QRect Ink(const QImage& img)
{
    // The fill is read at the centre of row 2, just inside the edge.
    const QRgb fill = img.pixel(img.width() / 2, 2);
    QRect box;
    for (int y = 2; y < img.height() - 2; ++y)
        for (int x = 2; x < img.width() - 2; ++x)
            if (img.pixel(x, y) != fill)
                box |= QRect(x, y, 1, 1);
    return box;
}
} // namespace

TEST_F(FlatButtonFixture, CaptionMovesWhenDownAndAnRSitsLower)
{
    // Moving the pointer away first keeps the hover look out of the reference ink.
    QTest::mouseMove(&host, QPoint(80, 50)); // the pointer away from the button
    const QRect idle = Ink(button->grab().toImage());
    ASSERT_FALSE(idle.isEmpty());
    button->SetHeldDown(true);
    // Held down, the caption's ink moves one pixel right and one down.
    EXPECT_EQ(Ink(button->grab().toImage()), idle.translated(1, 1));
    button->SetHeldDown(false);

    // The same glyph after a blank is centred alike but not moved: the caption "r" sits a pixel lower.
    button->SetCaption(" r");
    const QRect plain = Ink(button->grab().toImage());
    button->SetCaption("r");
    const QRect r = Ink(button->grab().toImage());
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(r.top(), plain.top() + 1);
    EXPECT_EQ(r.bottom(), plain.bottom() + 1);
}

TEST_F(FlatButtonFixture, HeldDownDrawsSunkenAndReleasingItOverTheButtonShowsHot)
{
    // The real pointer is placed over the button, so on release the state is worked out from where
    // it is, and comes back Hot.
    QCursor::setPos(button->mapToGlobal(QPoint(15, 10)));
    button->SetHeldDown(true);
    EXPECT_EQ(Corner(), Sys(clBtnShadow));
    // The pointer's moves do not change the look while held.
    QTest::mouseMove(&host, QPoint(80, 50));
    EXPECT_EQ(Corner(), Sys(clBtnShadow));
    QCursor::setPos(button->mapToGlobal(QPoint(15, 10)));
    button->SetHeldDown(false);
    EXPECT_EQ(button->State(), Hot);
    EXPECT_EQ(Corner(), Sys(clBtnHighlight));
}

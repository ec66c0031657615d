/*
 * Tests PickNote, which opens a piano-keyboard note picker centred on a point and waits until it
 * closes. A press selects the key under the mouse, sliding moves the selection, Panel2 shows the
 * key's name, and the release returns it. A release off the keys returns the key selected before,
 * and Cancel, Escape or deactivation return -1. Each test drives the visible picker from a
 * zero-delay timer that runs inside PickNote's loop. Later tests check the window's size and
 * placement on the primary screen, and the room it leaves for the other windows' frame before it
 * is framed itself.
 */
#include "editor/notepicker.h"

#include "../controls/controltest.h"
#include "notepicker_fixture.h"
#include "controls/qjpianokeyboard.h"
#include "editor/screenplace.h"
#include "patch/pitch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using controltest::Mouse;
using pickertest::KeyCentre;
using pickertest::OpenPicker;

// Calls PickNote and, once its window is up, `inPicker` on it.
int PickWhile(QPoint at, int key, int bottom, int range, const std::function<void(TPianoNotes&)>& inPicker)
{
    // ran shows the timer fired while PickNote was waiting; a picker that was never found is
    // reported by the EXPECT_NE rather than dereferenced.
    bool ran = false;
    QTimer::singleShot(0, [&] {
        TPianoNotes* p = OpenPicker();
        EXPECT_NE(p, nullptr);
        ran = true;
        if (p)
            inPicker(*p);
    });
    // Arguments are the screen point, the key selected at the start, the keyboard's bottom key and
    // its range.
    const int key_ = PickNote(at.x(), at.y(), key, bottom, range);
    EXPECT_TRUE(ran);
    return key_;
}

TEST(PickNote, ReturnsTheKeyUnderSelectionWhenTheButtonComesUp)
{
    struct Case { const char* what; int pressed; int slidTo; int result; };
    // A slidTo of 0 means no slide; the others move from the pressed key up or down to another
    // before the release.
    const Case cases[] = {{"white key", 24, 0, 24}, {"black key", 37, 0, 37}, {"slide", 24, 31, 31}, {"slide back", 40, 36, 36}};
    for (const Case& c : cases) {
        const int key = PickWhile({300, 300}, 60, 12, 65, [&](TPianoNotes& p) {
            QJPianoKeyboard& kb = *p.Keyboard;
            // Guards the helper: the point KeyCentre picks must hit the intended key, or the later
            // expectations would test a different key.
            ASSERT_EQ(kb.KeyAt(KeyCentre(kb, c.pressed).x(), KeyCentre(kb, c.pressed).y()), c.pressed);
            Mouse(&kb, QEvent::MouseButtonPress, KeyCentre(kb, c.pressed), Qt::LeftButton);
            EXPECT_EQ(p.Panel2->text(), QString::fromStdString(NoteName(c.pressed)));
            const int last = c.slidTo ? c.slidTo : c.pressed;
            if (c.slidTo) {
                Mouse(&kb, QEvent::MouseMove, KeyCentre(kb, c.slidTo), Qt::LeftButton);
                EXPECT_EQ(p.Panel2->text(), QString::fromStdString(NoteName(c.slidTo)));
            }
            // The release lands on the last key touched, and that key is what PickNote must
            // return.
            Mouse(&kb, QEvent::MouseButtonRelease, KeyCentre(kb, last), Qt::LeftButton);
        });
        EXPECT_EQ(key, c.result) << c.what;
    }
}

TEST(PickNote, AReleaseOnTheFrameReturnsTheKeySelectedBefore)
{
    const int key = PickWhile({300, 300}, 50, 12, 84, [](TPianoNotes& p) {
        QJPianoKeyboard& kb = *p.Keyboard;
        // Point (0, 0) lies on the keyboard's frame, where KeyAt gives 0, so neither the press nor
        // the release selects a key and the starting key 50 comes back.
        ASSERT_EQ(kb.KeyAt(0, 0), 0);
        Mouse(&kb, QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton);
        Mouse(&kb, QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton);
    });
    EXPECT_EQ(key, 50);
}

TEST(PickNote, CancelEscapeAndSwitchingAwayGiveMinusOne)
{
    const std::function<void(TPianoNotes&)> ways[] = {
        [](TPianoNotes& p) { QTest::mouseClick(p.Button1, Qt::LeftButton); },
        [](TPianoNotes& p) { controltest::Key(&p, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier); },
        [](TPianoNotes& p) {
            // Sent straight to the picker, as when another window becomes active.
            QEvent e(QEvent::WindowDeactivate);
            QApplication::sendEvent(&p, &e);
        },
    };
    for (const auto& way : ways)
        EXPECT_EQ(PickWhile({300, 300}, 60, 12, 65, way), -1);
}

TEST(PickNote, TheWindowFitsItsKeyboardShowsTheNoteAndStaysOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case { QPoint at; int range; };
    // Cases are well inside the screen, on its right edge, off its top left and below its bottom,
    // each with one of the two ranges.
    const Case cases[] = {{{400, 300}, 65}, {{screen.right(), 300}, 84}, {{-50, -50}, 65}, {{400, screen.bottom() + 40}, 84}};
    for (const Case& c : cases) {
        PickWhile(c.at, 61, 12, c.range, [&](TPianoNotes& p) {
            EXPECT_EQ(p.windowTitle(), "Select A Note...");
            EXPECT_EQ(p.Keyboard->SelectedKey(), 61);
            EXPECT_EQ(p.Keyboard->BottomKey(), 12);
            EXPECT_EQ(p.Panel2->text(), QString::fromStdString(NoteName(61)));
            const int kw = p.Keyboard->width();
            // The window is one pixel wider than its keyboard; the Cancel button runs from x 43 to
            // column kw, the window's last.
            EXPECT_EQ(p.width(), kw + 1);
            EXPECT_EQ(p.Button1->geometry(), QRect(43, 67, kw - 42, 21));
            EXPECT_EQ(p.Button1->text(), "Cancel");
            const QRect g = p.frameGeometry();
            EXPECT_TRUE(screen.contains(g)) << c.at.x() << "," << c.at.y();
            // Where the window centred on the point would fit, it must sit exactly there;
            // otherwise it must be pushed against at least one screen edge.
            const QRect centred(c.at - QPoint(g.width() / 2, g.height() / 2), g.size());
            if (screen.contains(centred))
                EXPECT_EQ(g.topLeft(), centred.topLeft()) << c.at.x() << "," << c.at.y();
            else
                EXPECT_TRUE(g.left() == screen.left() || g.right() == screen.right() || g.top() == screen.top() ||
                            g.bottom() == screen.bottom());
            // Closing the picker ends PickNote's loop so that the next case can start.
            p.reject();
        });
    }
}

} // namespace

namespace {

// Placed before the desktop has framed it, the picker counts the frame the program's framed windows
// have, so that the title bar the desktop adds above it leaves its foot on the screen.
TEST(PickNote, BeforeItIsFramedThePickerCountsTheFrameOfTheOtherWindows)
{
    // A shown, exposed window gives FrameMarginsOfOtherWindows a framed window to measure; without
    // any frame the test has nothing to check and stops.
    QWidget framed;
    framed.resize(200, 100);
    framed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&framed));
    const QMargins frame = screenplace::FrameMarginsOfOtherWindows(nullptr);
    ASSERT_GT(frame.top() + frame.bottom(), 0) << "the platform draws no frames";

    TPianoNotes picker;
    picker.Setup(61, 12, 65);
    // Not yet shown, the picker has no frame, which is the case this test is about.
    ASSERT_EQ(picker.frameGeometry(), picker.geometry()) << "framed before it was shown";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // At the bottom edge and the bottom-right corner, a picker placed without counting the frame
    // would have its foot pushed off the screen by the title bar.
    for (const QPoint at : {QPoint(400, screen.bottom()), QPoint(screen.right(), screen.bottom()), QPoint(10, 10)}) {
        picker.CentreOn(at);
        // The position a window is moved to is its frame's, once it has one.
        const QRect withFrame(picker.pos(), picker.size().grownBy(frame));
        EXPECT_TRUE(screen.contains(withFrame)) << at.x() << "," << at.y() << ": " << withFrame.x() << ","
                                                << withFrame.y() << " " << withFrame.width() << "x"
                                                << withFrame.height();
    }
}

} // namespace

/*
 * Tests the contraption editor form as it lives in a scrolled properties pane: how it is built and
 * shown, how its window snaps to the content grid, how header drags move it, how clicks mark the
 * engine and raise it, how its position is kept between showings, how the preset grid's commands
 * reach the contraption, and how its header glyphs and border are drawn. The fixture converts
 * between the window's viewport bounds and its content position by adding the scroll offsets. Most
 * input goes through the pane's window handle, as the window system would deliver it. Work that
 * must happen while the grid or its context menu runs is queued with zero-delay timers, so it runs
 * inside their event loops.
 */
#include "editor/contraptionform.h"

#include "../controls/controltest.h"
#include "editor/presetmenu.h"
#include "testmodule.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <climits>
#include <functional>
#include <memory>
#include <sstream>

namespace {

using namespace editortest;
using controltest::Mouse;

// Each test gets a fresh pane, message hook and contraption, and TearDown undoes them so nothing
// in EditorHost or the factory carries over to the next test.
class ContraptionFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Pane = std::make_unique<TPatternedScrollBox>();
        // The view is 420 x 320 while the filler is 3000 x 3000, so both scroll bars have room to
        // take any offset the tests set.
        Pane->setGeometry(50, 50, 420, 320);
        // Content far wider and taller than the view, so the pane can scroll anywhere the tests ask.
        Filler = new QWidget(Pane->viewport());
        Filler->setGeometry(0, 0, 3000, 3000);
        Filler->show();
        Pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Pane.get()));
        // Forms shown from here on become children of this pane's viewport, as the first test
        // checks.
        EditorHost().PropertiesPane = Pane.get();
        SavedMessageBox = EditorHost().MessageBox;
        // The host's message box is replaced by one that only records "caption|text" and the
        // buttons asked for, then returns Ok, so no dialog ever blocks a test; the original is
        // restored in TearDown.
        EditorHost().MessageBox = [this](QWidget*, const QString& text, const QString& caption,
                                         QMessageBox::StandardButtons buttons, QMessageBox::Icon) {
            Messages.push_back(caption + "|" + text);
            Buttons = buttons;
            return QMessageBox::Ok;
        };
        // The 1234 here is the topic the help button reports in HelpAndCloseButtons.
        Maker = std::make_unique<TestMaker>("TestModule", "Effects", 1234, false);
        C = Maker->CreateContraption(&Engine, nullptr);
    }

    void TearDown() override
    {
        // Deleting the contraption closes its editor. The deferred-delete flush then destroys any
        // form left pending by deleteLater, before the maker and the pane it lives in go away.
        delete C;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Maker.reset();
        // HelpAndCloseButtons installs a capturing callback on the factory singleton, so it is
        // cleared here for every test.
        TContraptionFactory::Instance()->ShowHelpContext = nullptr;
        EditorHost().PropertiesPane = nullptr;
        EditorHost().MessageBox = SavedMessageBox;
        Pane.reset();
        // Releases the shared preset grid that the preset tests leave open-created.
        FreePresetMenuForm();
    }

    // Null when no form is recorded for the contraption, since dynamic_cast passes a null pointer
    // through.
    TestForm* Form() const { return dynamic_cast<TestForm*>(C->FormState->Form); }
    TestForm* Open()
    {
        // The first call creates and shows the form; a later call on an open form only reloads it
        // (see ShowingAnOpenFormAgainReloadsWithoutMarking).
        C->ShowForm();
        return Form();
    }
    void ScrollTo(int h, int v)
    {
        // The asserts catch an offset the bar's range clamped. A failed ASSERT only returns from
        // this helper, not from the calling test.
        Pane->horizontalScrollBar()->setValue(h);
        Pane->verticalScrollBar()->setValue(v);
        ASSERT_EQ(Pane->horizontalScrollBar()->value(), h);
        ASSERT_EQ(Pane->verticalScrollBar()->value(), v);
    }
    QPoint Scroll() const { return {Pane->horizontalScrollBar()->value(), Pane->verticalScrollBar()->value()}; }
    // The window's place in the pane's content.
    QPoint ContentPos(TContraptionForm* f) const { return f->Bounds().topLeft() + Scroll(); }
    // Places the window at a content position on the grid.
    void PlaceAt(TContraptionForm* f, QPoint content)
    {
        const QRect b = f->Bounds();
        // SetBounds takes viewport coordinates, so the scroll is subtracted: at scroll (27, 13)
        // the content point (100, 100) becomes SetBounds(73, 87, ...). The assert fails if the
        // point is not already on the grid, because the snap would move it.
        f->SetBounds(content.x() - Scroll().x(), content.y() - Scroll().y(), b.width(), b.height());
        ASSERT_EQ(ContentPos(f), content);
    }
    void CloseForm()
    {
        // Close leaves the widget pending deletion, so the flush is what actually destroys it
        // before the next Open.
        Form()->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A left press in the pane's window at a widget's point, delivered as the window system would.
    void PressAt(QWidget* w, QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        // Sending through the window handle lets Qt find the widget under the point and honour any
        // popup or grab, unlike Mouse, which goes straight to the given widget.
        QTest::mousePress(Pane->windowHandle(), button, {}, w->mapTo(Pane.get(), p));
    }
    void ReleaseAt(QWidget* w, QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(Pane->windowHandle(), button, {}, w->mapTo(Pane.get(), p));
    }

    // Opens the preset grid from the preset button, runs `inGrid` inside its loop, and returns when
    // the grid has closed.
    void WithPresetGrid(TestForm* f, Qt::MouseButton button, const std::function<void(TPresetMenuForm&)>& inGrid)
    {
        bool ran = false;
        // The timer fires only once the grid's own loop processes events. Because of this, `ran`
        // proves that the grid opened and ran, and the asserts inside return only from this
        // lambda.
        QTimer::singleShot(0, [&] {
            ran = true;
            ASSERT_NE(PresetMenuForm, nullptr);
            EXPECT_TRUE(PresetMenuForm->isVisible());
            EXPECT_TRUE(f->SKPresetButton->HeldDown());
            // Captured while the grid is open, so a test can check that the press on the button
            // had already cleared the caption.
            SeenCaptionInGrid = f->SKPresetButton->Caption();
            inGrid(*PresetMenuForm);
        });
        // The release call returns only after the grid's loop has ended, which is why the checks
        // after it see the grid hidden and the button no longer held.
        PressAt(f->SKPresetButton, QPoint(5, 5), button);
        ReleaseAt(f->SKPresetButton, QPoint(5, 5), button);
        ASSERT_TRUE(ran);
        EXPECT_FALSE(PresetMenuForm->isVisible());
        EXPECT_FALSE(f->SKPresetButton->HeldDown());
    }
    static void ClickCell(TPresetMenuForm& menu, int cell)
    {
        const QPoint p = menu.CellRect(cell).center();
        // A move comes before the press so the grid sees the pointer over the cell, as it would
        // with a real mouse.
        Mouse(&menu, QEvent::MouseMove, p, Qt::NoButton);
        Mouse(&menu, QEvent::MouseButtonPress, p, Qt::LeftButton);
        Mouse(&menu, QEvent::MouseButtonRelease, p, Qt::LeftButton);
    }
    static void ChooseFromContextMenu(TPresetMenuForm& menu, int cell, QAction* item)
    {
        // The right press below opens the context menu's loop. This queued timer fires inside it,
        // makes the item active and presses Return to trigger it. Using the menu as the timer's
        // context drops the call if the grid is destroyed first.
        QTimer::singleShot(0, &menu, [&menu, item] {
            menu.PopupMenu->setActiveAction(item);
            controltest::Key(menu.PopupMenu, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        });
        const QPoint p = menu.CellRect(cell).center();
        Mouse(&menu, QEvent::MouseMove, p, Qt::NoButton);
        Mouse(&menu, QEvent::MouseButtonPress, p, Qt::RightButton);
    }

    // Changed records whether anything marked the engine, and Clip holds what the preset copy and
    // cut commands write.
    FakeEngine Engine;
    std::unique_ptr<TPatternedScrollBox> Pane;
    // Owned by the viewport; one test deletes it and clears this pointer.
    QWidget* Filler = nullptr;
    std::unique_ptr<TestMaker> Maker;
    // Owned by the fixture and deleted in TearDown; a test that deletes it must make a new one.
    TSkellingContraption* C = nullptr;
    decltype(TEditorHost::MessageBox) SavedMessageBox;
    std::vector<QString> Messages;
    // The buttons of the last recorded message.
    QMessageBox::StandardButtons Buttons;
    QString SeenCaptionInGrid;
};

// ---- building and showing ----

TEST_F(ContraptionFormTest, MakingTheFormMarksNothingAndShowingItMarksOnce)
{
    {
        // Built straight from the contraption with no pane, to count knob changes raised during
        // construction.
        TestForm direct(&Engine, C);
        EXPECT_EQ(direct.KnobChanges, 0); // nothing raised while the controls were built
    }
    Engine.Changed = false;
    C->CurrentPreset = 0;
    // The maker hands back an owned form that is never shown, so neither the engine nor the
    // current preset may change.
    std::unique_ptr<TEditorForm> made(Maker->CreateForm(C));
    auto* f = dynamic_cast<TestForm*>(made.get());
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(Engine.Changed);
    EXPECT_EQ(C->CurrentPreset, 0);
    // Client 200 x 100 in a window of 206 x 106, rounded up to the grid.
    EXPECT_EQ(f->Bounds().size(), QSize(210, 110));
    // Bounds is the framed window, while the widget itself is the client area inside the frame,
    // FrameWidth smaller on every side.
    EXPECT_EQ(f->size(), QSize(210 - 2 * TContraptionForm::FrameWidth, 110 - 2 * TContraptionForm::FrameWidth));
    EXPECT_EQ(f->SKFormLabel->text(), "Skellidorn");
    made.reset();

    Engine.Changed = false;
    TestForm* shown = Open();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(Engine.Changed); // the first creation on showing
    EXPECT_EQ(shown->parentWidget(), Pane->viewport());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->SKFormLabel->text(), QString::fromStdString(C->Name));
    EXPECT_EQ(shown->windowTitle(), QString::fromStdString(C->Name));
    // "--" is the caption for no current preset.
    EXPECT_EQ(shown->SKPresetButton->Caption(), "--");
}

TEST_F(ContraptionFormTest, HeaderPartsStandAtTheirDesignPlaces)
{
    TestForm* f = Open();
    EXPECT_EQ(f->SKHeaderPanel->geometry(), QRect(0, 0, f->width(), 17));
    // The panel sits against the right edge, 72 wide. Inside it, the preset (21–42), help (42–57)
    // and close (57–72) buttons abut one another.
    EXPECT_EQ(f->SKHeaderControlsPanel->geometry(), QRect(f->width() - 72, 0, 72, 15));
    EXPECT_EQ(f->SKCloseButton->geometry(), QRect(57, 1, 15, 13));
    EXPECT_EQ(f->SKHelpButton->geometry(), QRect(42, 1, 15, 13));
    EXPECT_EQ(f->SKPresetButton->geometry(), QRect(21, 1, 21, 13));
    EXPECT_EQ(f->SKFormLabel->pos(), QPoint(2, 1));
    EXPECT_TRUE(f->SKFormLabel->font().bold() && f->SKFormLabel->font().italic());
    // The controls keep their client coordinates.
    EXPECT_EQ(f->LevelKnob->geometry(), QRect(20, 30, 40, 40));
}

TEST_F(ContraptionFormTest, ShowingAnOpenFormAgainReloadsWithoutMarking)
{
    TestForm* f = Open();
    PlaceAt(f, {120, 60});
    Engine.Changed = false;
    // Storing slot 2 also makes it current; the caption shows it one-based as "3".
    C->StorePreset(2);
    const int updates = f->Updates;
    // Showing again reuses the same form and reloads it exactly once. It neither marks the engine
    // nor moves the window.
    C->ShowForm();
    EXPECT_EQ(Form(), f);
    EXPECT_EQ(f->Updates, updates + 1);
    EXPECT_FALSE(Engine.Changed);
    EXPECT_EQ(C->CurrentPreset, 2);
    EXPECT_EQ(f->SKPresetButton->Caption(), "3");
    EXPECT_EQ(ContentPos(f), QPoint(120, 60));
    // Restoring to the position the form already holds marks nothing.
    f->RestoreFormPosition();
    EXPECT_FALSE(Engine.Changed);
}

TEST_F(ContraptionFormTest, TheGuardSaysSoAndEditsNothing)
{
    // The form gets no contraption, so the guard reports once through the hooked message box.
    auto* f = new TestForm(&Engine, nullptr);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Bug Report Time!|A contraption form has been created without an associated contraption.");
    EXPECT_EQ(Buttons, QMessageBox::Ok);
    // With no contraption, these calls leave the bounds exactly as set and never mark the engine.
    f->SetBounds(40, 40, 300, 200);
    f->TContraptionForm::UpdateControls();
    f->SaveFormPosition();
    f->ShowInPane();
    Mouse(f->SKPresetButton, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(f->Bounds(), QRect(40, 40, 300, 200));
    EXPECT_FALSE(Engine.Changed);
    delete f;
    // Destroying the guarded form raises no second message.
    EXPECT_EQ(Messages.size(), 1u);
}

// ---- the grid snap ----

TEST_F(ContraptionFormTest, SetBoundsClampsToTheContentOriginAndSnapsTheContentPosition)
{
    TestForm* f = Open();
    struct Case { int h, v, left, top, width, height; QPoint content; QSize size; };
    // The cases show the rule: the content position is clamped at 0 and floored to a multiple of
    // 10, and the size is rounded up to one. For scroll 27, left 35 gives content 62, which snaps
    // to 60 and puts the window at viewport x 33; size 201 x 99 becomes 210 x 100.
    const Case cases[] = {
        {0, 0, 35, 47, 631, 235, {30, 40}, {640, 240}},
        {0, 0, 30, 40, 640, 240, {30, 40}, {640, 240}},
        {27, 0, 35, 0, 200, 100, {60, 0}, {200, 100}},
        {27, 0, -40, 0, 200, 100, {0, 0}, {200, 100}},
        {27, 0, 23, 0, 200, 100, {50, 0}, {200, 100}},
        {20, 13, -15, -100, 201, 99, {0, 0}, {210, 100}},
        {0, 33, 10, 50, 200, 100, {10, 80}, {200, 100}},
        {5, 5, 0, 0, 1, 1, {0, 0}, {10, 10}},
    };
    for (const Case& c : cases) {
        ScrollTo(c.h, c.v);
        Engine.Changed = false;
        C->CurrentPreset = 4;
        f->SetBounds(c.left, c.top, c.width, c.height);
        EXPECT_EQ(ContentPos(f), c.content) << c.h << " " << c.left << "," << c.top;
        // The window's viewport place is its snapped content place minus the scroll.
        EXPECT_EQ(f->Bounds().topLeft(), c.content - QPoint(c.h, c.v));
        EXPECT_EQ(f->Bounds().size(), c.size);
        // Every SetBounds counts as an edit, so it marks the engine and drops the current preset
        // to none.
        EXPECT_TRUE(Engine.Changed);
        EXPECT_EQ(C->CurrentPreset, -1);
    }
}

TEST_F(ContraptionFormTest, AWindowOnTheGridStaysPutWhateverTheScroll)
{
    TestForm* f = Open();
    // Snapping works on content coordinates, so at scroll 7 a window at viewport x 143 (content
    // 150) is already on the grid. Re-applying its own bounds must not move it.
    for (int h : {0, 7, 27, 33}) {
        ScrollTo(h, h / 2);
        PlaceAt(f, {150, 70});
        for (int i = 0; i < 3; ++i) {
            const QRect b = f->Bounds();
            f->SetBounds(b.x(), b.y(), b.width(), b.height());
            EXPECT_EQ(ContentPos(f), QPoint(150, 70)) << h;
        }
    }
}

TEST_F(ContraptionFormTest, PositionsFromADocumentAreKeptWithinTheLimit)
{
    const int limit = TContraptionForm::PositionLimit;
    struct Case { int left, top; QPoint content; };
    // Document values at the int extremes clamp to ±PositionLimit without overflow; in-range
    // values are kept as they are, even off the grid.
    const Case cases[] = {{INT_MAX, INT_MIN, {limit, -limit}}, {INT_MIN, INT_MAX, {-limit, limit}}, {35, 47, {35, 47}}};
    for (const Case& c : cases) {
        // These stand for a position read back from a saved document.
        C->FormState->FormLeft = c.left;
        C->FormState->FormTop = c.top;
        TestForm* f = Open();
        ScrollTo(0, 0);
        f->RestoreFormPosition();
        EXPECT_EQ(ContentPos(f), c.content);
        // Dragging from there stays within the content and the limit.
        const QRect b = f->Bounds();
        // A drag from a restored negative position is clamped back to the content origin, and it
        // stays within the limit.
        f->SetBounds(b.x() + 10, b.y() + 10, b.width(), b.height());
        EXPECT_GE(ContentPos(f).x(), 0);
        EXPECT_LE(ContentPos(f).y(), limit);
        CloseForm();
    }
}

// ---- header drag ----

class HeaderDrag
{
public:
    // Presses at (x, y) of `on` (the header, the label or the buttons' panel) and keeps the mouse's
    // screen point, so each move is given at the point where the mouse is now over the moved header.
    HeaderDrag(QWidget* window, QWidget* on, QPoint at) : Window(window), Global(on->mapToGlobal(at))
    {
        // The press goes through the window handle so the widget under the screen point receives
        // it as the drag's start.
        QTest::mousePress(Window->windowHandle(), Qt::LeftButton, {}, Window->mapFromGlobal(Global));
    }
    void By(int dx, int dy)
    {
        // The screen point is mapped to window coordinates at each move. Because of this, a scroll
        // that happened mid-drag is reflected in where the move lands.
        Global += QPoint(dx, dy);
        QTest::mouseMove(Window->windowHandle(), Window->mapFromGlobal(Global));
    }
    // The release comes when the object leaves scope, so a block around a HeaderDrag ends the
    // drag.
    ~HeaderDrag() { QTest::mouseRelease(Window->windowHandle(), Qt::LeftButton, {}, Window->mapFromGlobal(Global)); }

private:
    QWidget* Window;
    QPoint Global;
};

TEST_F(ContraptionFormTest, HeaderDragMovesInWholeStepsAndKeepsTheRemainder)
{
    TestForm* f = Open();
    struct Case { std::vector<QPoint> moves; QPoint moved; QPoint remainder; };
    // Moves count in whole steps of 10, and the rest carries over, truncated toward zero. For
    // three moves of (4, 6), x runs 4, 8, 12 and moves 10, leaving 2. y runs 6, then 12, which
    // moves 10 and leaves 2, then 8. The result is moved (10, 10) with remainder (2, 8).
    const Case cases[] = {
        {{{9, 0}}, {0, 0}, {9, 0}},
        {{{23, 0}}, {20, 0}, {3, 0}},
        {{{-15, 0}}, {-10, 0}, {-5, 0}},
        {{{5, 0}, {5, 0}}, {10, 0}, {0, 0}},
        {{{4, 6}, {4, 6}, {4, 6}}, {10, 10}, {2, 8}},
        {{{0, 37}, {0, -2}}, {0, 30}, {0, 5}},
    };
    for (const Case& c : cases) {
        ScrollTo(0, 0);
        PlaceAt(f, {200, 200});
        Engine.Changed = false;
        {
            // The header panel's own area, away from the label and the buttons.
            HeaderDrag drag(Pane.get(), f->SKHeaderPanel, {90, 8});
            for (QPoint m : c.moves)
                drag.By(m.x(), m.y());
        }
        EXPECT_EQ(ContentPos(f) - QPoint(200, 200), c.moved) << c.moves.size();
        EXPECT_EQ(QPoint(f->DragRemainderX, f->DragRemainderY), c.remainder);
        EXPECT_TRUE(Engine.Changed); // the press in the header is a click in the form
    }
}

TEST_F(ContraptionFormTest, TheLabelAndTheButtonsPanelDragTheFormAsTheHeaderDoes)
{
    TestForm* f = Open();
    for (QWidget* on : {static_cast<QWidget*>(f->SKFormLabel), f->SKHeaderControlsPanel}) {
        ScrollTo(0, 0);
        PlaceAt(f, {100, 100});
        {
            // Moves of 13 and then (13, 21) total (26, 21): two steps in x and two in y, leaving
            // (6, 1).
            HeaderDrag drag(Pane.get(), on, {2, 12});
            drag.By(13, 0);
            drag.By(13, 21);
        }
        EXPECT_EQ(ContentPos(f), QPoint(120, 120)) << on->metaObject()->className();
        EXPECT_EQ(QPoint(f->DragRemainderX, f->DragRemainderY), QPoint(6, 1));
    }
    // Moves without a button held drag nothing.
    PlaceAt(f, {100, 100});
    // A press and release end any drag before the bare move is sent.
    Mouse(f->SKHeaderPanel, QEvent::MouseButtonPress, {50, 8}, Qt::LeftButton);
    Mouse(f->SKHeaderPanel, QEvent::MouseButtonRelease, {50, 8}, Qt::LeftButton);
    QMouseEvent bare(QEvent::MouseMove, QPointF(90, 8), f->SKHeaderPanel->mapToGlobal(QPointF(90, 8)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f->SKHeaderPanel, &bare);
    EXPECT_EQ(ContentPos(f), QPoint(100, 100));
}

TEST_F(ContraptionFormTest, AScrollDuringTheDragDoesNotMakeTheFormJump)
{
    TestForm* f = Open();
    delete Filler; // the form alone makes the content, so moving it left shrinks the scroll range
    Filler = nullptr;
    ScrollTo(0, 0);
    // With the filler gone, the form's right edge sets the content width, so the horizontal range
    // depends on where the form stands.
    PlaceAt(f, {700, 0});
    QCoreApplication::sendPostedEvents(); // the pane lays out its bars for the new extent
    const int h = Pane->horizontalScrollBar()->maximum();
    ScrollTo(h, 0);
    // Recorded so the check at the end can show that the form stayed put on screen.
    const int screenBefore = f->mapToGlobal(QPoint(0, 0)).x();
    {
        HeaderDrag drag(Pane.get(), f->SKHeaderPanel, {90, 8});
        // Twenty moves of -5 make -100, which is ten whole steps with nothing left over.
        for (int i = 0; i < 20; ++i)
            drag.By(-5, 0);
    }
    // The scroll followed the shrinking content, so the form moved 100 in the content while staying
    // where it was on the screen, under the mouse's grip.
    EXPECT_EQ(ContentPos(f).x(), 600);
    EXPECT_EQ(Pane->horizontalScrollBar()->value(), h - 100);
    EXPECT_EQ(f->mapToGlobal(QPoint(0, 0)).x(), screenBefore);
}

// ---- clicks, marks and raising ----

TEST_F(ContraptionFormTest, ALeftPressOnAnyChildMarksAndRaisesTheForm)
{
    TestForm* f = Open();
    // Covers the whole view; it is raised before each case so the test can see whether the press
    // lifted the form above it.
    auto* other = new QWidget(Pane->viewport());
    other->setGeometry(0, 0, 800, 800);
    other->show();
    // Added after the form was built, to show that children created later also report their
    // presses.
    QJFlatButton* late = f->AddLateButton();
    struct Case { QWidget* target; QPoint at; Qt::MouseButton button; bool marks; };
    const Case cases[] = {
        {f->LevelKnob, {20, 20}, Qt::LeftButton, true},
        {late, {2, 2}, Qt::LeftButton, true},
        {f->SKFormLabel, {2, 2}, Qt::LeftButton, true},
        {f->LevelKnob, {20, 20}, Qt::RightButton, false},
        {f, {150, 90}, Qt::LeftButton, false}, // the form's own client area
    };
    for (const Case& c : cases) {
        other->raise();
        C->CurrentPreset = 3;
        f->UpdateControls();
        Engine.Changed = false;
        // Sent straight to the target, so the covering widget does not swallow the press.
        Mouse(c.target, QEvent::MouseButtonPress, c.at, c.button);
        Mouse(c.target, QEvent::MouseButtonRelease, c.at, c.button);
        EXPECT_EQ(Engine.Changed, c.marks) << c.target->metaObject()->className() << " " << c.button;
        // CurrentPreset 3 shows as "4". Any marking press drops it to none.
        EXPECT_EQ(f->SKPresetButton->Caption(), c.marks ? "--" : "4");
        // Raised above the other child of the viewport either way (a right press raises nothing).
        const QObjectList& kids = Pane->viewport()->children();
        // A viewport child's stacking order is its order in the children list; later means higher.
        const bool onTop = kids.indexOf(f) > kids.indexOf(other);
        EXPECT_EQ(onTop, c.marks || c.target == f) << c.target->metaObject()->className() << " " << c.button;
    }
}

TEST_F(ContraptionFormTest, HelpAndCloseButtons)
{
    std::vector<int> topics;
    // Records the topic instead of opening help.
    TContraptionFactory::Instance()->ShowHelpContext = [&](int topic) { topics.push_back(topic); };
    TestForm* f = Open();
    QTest::mouseClick(f->SKHelpButton, Qt::LeftButton, {}, {7, 6});
    EXPECT_EQ(topics, std::vector<int>{1234});

    Engine.Changed = false;
    QPointer<TestForm> watch(f);
    // Closing clears the form record, marks the engine and hides the form at once, but the widget
    // is only deleted at the next deferred-delete flush.
    QTest::mouseClick(f->SKCloseButton, Qt::LeftButton, {}, {7, 6});
    EXPECT_EQ(C->FormState->Form, nullptr);
    EXPECT_TRUE(Engine.Changed);
    EXPECT_FALSE(f->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(ContraptionFormTest, AClosedFormPendingDeletionIsNeverShownAgain)
{
    TestForm* first = Open();
    QPointer<TestForm> watch(first);
    // Even Qt's own close clears the contraption's record of the form.
    first->close(); // Qt's close, as anything may call it
    EXPECT_EQ(C->FormState->Form, nullptr);
    // A new form is built rather than the one pending deletion being shown again.
    TestForm* second = Open();
    ASSERT_FALSE(watch.isNull()); // still pending
    EXPECT_NE(second, first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(Form(), second); // the old form's end left the new one's record alone
    EXPECT_TRUE(second->isVisible());
}

TEST_F(ContraptionFormTest, DeletingTheContraptionClosesItsEditor)
{
    QPointer<TestForm> f(Open());
    ASSERT_FALSE(f.isNull());
    delete C;
    C = nullptr;
    // The form is gone at once, with no deferred flush.
    EXPECT_TRUE(f.isNull());
    for (QObject* o : Pane->viewport()->children())
        EXPECT_TRUE(o == Filler || o == Pane->OriginMarker()) << o->metaObject()->className();
    // Gives TearDown a contraption to delete.
    C = Maker->CreateContraption(&Engine, nullptr);
}

// ---- position between showings ----

TEST_F(ContraptionFormTest, CloseAndReopenAtAnyScrollKeepsTheContentPosition)
{
    struct Case { QPoint closeScroll, openScroll; };
    const Case cases[] = {{{0, 0}, {0, 0}}, {{27, 13}, {0, 0}}, {{0, 0}, {140, 91}}, {{33, 7}, {500, 400}}};
    for (const Case& c : cases) {
        TestForm* f = Open();
        ScrollTo(0, 0);
        // The form is placed at zero scroll and closed at another. The stored FormLeft and FormTop
        // are content coordinates, so the scroll at closing must not change them.
        PlaceAt(f, {480, 430});
        ScrollTo(c.closeScroll.x(), c.closeScroll.y());
        CloseForm();
        EXPECT_EQ(C->FormState->FormLeft, 480);
        EXPECT_EQ(C->FormState->FormTop, 430);
        ScrollTo(c.openScroll.x(), c.openScroll.y());
        f = Open();
        EXPECT_EQ(ContentPos(f), QPoint(480, 430));
        // Shown means scrolled into view.
        EXPECT_TRUE(Pane->viewport()->rect().intersects(f->Bounds()));
        CloseForm();
    }
}

TEST_F(ContraptionFormTest, WritingTheStateOfAnOpenDraggedEditorWritesWhereItNowIs)
{
    TestForm* f = Open();
    ScrollTo(0, 0);
    PlaceAt(f, {100, 100});
    ScrollTo(27, 13);
    {
        HeaderDrag drag(Pane.get(), f->SKHeaderPanel, {90, 8});
        // At scroll (27, 13), a drag of (31, 42) moves the form by whole steps of (30, 40).
        drag.By(31, 42);
    }
    const QPoint at = ContentPos(f);
    EXPECT_NE(at, QPoint(100, 100));
    std::ostringstream os;
    WriteFormState(os, *C->FormState);
    std::ostringstream expected;
    // The written state gives the top before the left, and takes both from the form's current
    // place rather than the last saved one.
    expected << "{ 0 0 T Z Z " << at.y() << " " << at.x() << " Z Z Z Z  }";
    EXPECT_EQ(os.str(), expected.str());
}

TEST_F(ContraptionFormTest, AFormShownWithNoPaneStaysHiddenAndKeepsTheStoredPosition)
{
    // With no pane to show in, the form is built but stays hidden.
    EditorHost().PropertiesPane = nullptr;
    C->FormState->FormLeft = 70;
    C->FormState->FormTop = 90;
    TestForm* f = Open();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->isVisible());
    CloseForm();
    // Closing a form that was never placed leaves the stored position untouched.
    EXPECT_EQ(C->FormState->FormLeft, 70);
    EXPECT_EQ(C->FormState->FormTop, 90);
}

// ---- preset commands ----

TEST_F(ContraptionFormTest, RecallingCellFiveShowsFiveAndReloadsTheControls)
{
    TestForm* f = Open();
    auto& proc = f->Processor();
    proc.Level.Set(0.75);
    // Slot 4 holds level 0.75. The level is then changed, so only a recall can bring 0.75 back.
    C->StorePreset(4);
    proc.Level.Set(0.1);
    f->UpdateControls();
    const int updates = f->Updates;
    const int changes = f->KnobChanges;
    WithPresetGrid(f, Qt::LeftButton, [&](TPresetMenuForm& grid) {
        // Grid cells are one-based, so cell 5 is slot 4. Cell 6 (slot 5) has nothing stored.
        EXPECT_TRUE(grid.SlotHasData[5]);
        EXPECT_FALSE(grid.SlotHasData[6]);
        ClickCell(grid, 5);
    });
    // The press on the button was a click in the form before the grid opened.
    EXPECT_EQ(SeenCaptionInGrid, "--");
    EXPECT_EQ(C->CurrentPreset, 4);
    EXPECT_EQ(f->SKPresetButton->Caption(), "5");
    // A recall reloads the controls exactly once.
    EXPECT_EQ(f->Updates, updates + 1);
    EXPECT_DOUBLE_EQ(f->LevelKnob->Value(), 0.75);
    // The knob's pointer moved on the reload, so it raised its change outside any loading.
    EXPECT_GT(f->KnobChanges, changes);
    EXPECT_DOUBLE_EQ(proc.Level.Get(), 0.75);

    // A later press on a control is an edit again, so the caption returns to dashes.
    Mouse(f->LevelKnob, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
    Mouse(f->LevelKnob, QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton);
    EXPECT_EQ(f->SKPresetButton->Caption(), "--");
    EXPECT_EQ(C->CurrentPreset, -1);
}

TEST_F(ContraptionFormTest, ClosingTheGridWithoutAChoiceLeavesDashes)
{
    TestForm* f = Open();
    C->StorePreset(2);
    f->UpdateControls();
    ASSERT_EQ(f->SKPresetButton->Caption(), "3");
    // Cell 9 (slot 8) is empty, so the click recalls nothing. Since the press on the button
    // already cleared the preset, the dashes remain.
    WithPresetGrid(f, Qt::LeftButton, [&](TPresetMenuForm& grid) { ClickCell(grid, 9); }); // empty slot
    EXPECT_EQ(f->SKPresetButton->Caption(), "--");
    EXPECT_EQ(C->CurrentPreset, -1);
}

TEST_F(ContraptionFormTest, ClearingTheCurrentSlotShowsDashesAndAnotherKeepsTheNumber)
{
    TestForm* f = Open();
    struct Case { int cleared; const char* caption; bool dataLeft; };
    // Clearing slot 0 leaves current slot 2 showing "3". Clearing slot 2 itself empties the
    // current slot and shows dashes.
    const Case cases[] = {{0, "3", true}, {2, "--", false}};
    for (const Case& c : cases) {
        C->StorePreset(0);
        C->StorePreset(2); // current
        f->UpdateControls();
        WithPresetGrid(f, Qt::RightButton, [&](TPresetMenuForm& grid) {
            // Cells are one-based, hence cleared + 1.
            ChooseFromContextMenu(grid, c.cleared + 1, grid.ClearItem);
        });
        EXPECT_EQ(f->SKPresetButton->Caption(), c.caption) << c.cleared;
        EXPECT_FALSE(C->PresetHasData(c.cleared));
        EXPECT_EQ(C->PresetHasData(2), c.dataLeft);
    }
}

TEST_F(ContraptionFormTest, ContextCommandsReachTheContraption)
{
    TestForm* f = Open();
    auto& proc = f->Processor();
    proc.Level.Set(0.5);
    // Store into 8, copy it, paste into 11 (the current preset stays 8), cut 8 (which clears it, so
    // the current preset becomes none).
    WithPresetGrid(f, Qt::RightButton, [&](TPresetMenuForm& g) { ChooseFromContextMenu(g, 8, g.StoreItem); });
    EXPECT_TRUE(C->PresetHasData(7));
    EXPECT_EQ(f->SKPresetButton->Caption(), "8");
    // A copy writes the contraption's clipboard text for slot 7 into the engine's clipboard.
    WithPresetGrid(f, Qt::RightButton, [&](TPresetMenuForm& g) { ChooseFromContextMenu(g, 8, g.CopyItem); });
    ASSERT_TRUE(Engine.Clip.Content.has_value());
    EXPECT_EQ(*Engine.Clip.Content, C->PresetClipboardText(7));
    WithPresetGrid(f, Qt::RightButton, [&](TPresetMenuForm& g) {
        EXPECT_TRUE(g.ClipboardHasPreset);
        ChooseFromContextMenu(g, 11, g.PasteItem);
    });
    EXPECT_TRUE(C->PresetHasData(10));
    EXPECT_EQ(f->SKPresetButton->Caption(), "8");
    WithPresetGrid(f, Qt::RightButton, [&](TPresetMenuForm& g) { ChooseFromContextMenu(g, 8, g.CutItem); });
    EXPECT_FALSE(C->PresetHasData(7));
    EXPECT_EQ(f->SKPresetButton->Caption(), "--");
}

TEST_F(ContraptionFormTest, AnEmptySlotOffersOnlyStoreAndPasteForAMatchingClipboard)
{
    TestForm* f = Open();
    struct Case { std::optional<std::string> clip; bool paste; };
    // The second clipboard text matches this contraption's module name; the third names another
    // module, so paste stays disabled.
    const Case cases[] = {{std::nullopt, false}, {"preset: TestModule 0.5 16", true}, {"preset: Other 0.5 16", false}};
    for (const Case& c : cases) {
        Engine.Clip.Content = c.clip;
        bool offered[6] = {};
        WithPresetGrid(f, Qt::RightButton, [&](TPresetMenuForm& g) {
            // Queued from inside the grid's loop, this timer fires once the right press has opened
            // the context menu. It reads each item's enabled state, then closes the menu and hides
            // the grid so both loops end.
            QTimer::singleShot(0, &g, [&] {
                QAction* items[] = {g.RecalItem, g.StoreItem, g.ClearItem, g.CutItem, g.CopyItem, g.PasteItem};
                for (int i = 0; i < 6; ++i)
                    offered[i] = items[i]->isEnabled();
                g.PopupMenu->close();
                g.hide();
            });
            // Cell 6 is slot 5, which no case has stored into.
            const QPoint p = g.CellRect(6).center();
            Mouse(&g, QEvent::MouseButtonPress, p, Qt::RightButton);
        });
        EXPECT_FALSE(offered[0]);
        EXPECT_TRUE(offered[1]);
        EXPECT_FALSE(offered[2] || offered[3] || offered[4]);
        EXPECT_EQ(offered[5], c.paste);
    }
}

TEST_F(ContraptionFormTest, APressOutsideTheGridIsNoCommandAndReachesNothing)
{
    TestForm* f = Open();
    // Preset 16 is current and shows one-based as "17".
    C->StorePreset(16);
    f->UpdateControls();
    Engine.Changed = false;
    // Computed before the grid opens, in the pane's coordinates, so the press below lands where
    // the knob lies.
    const QPoint knob = f->LevelKnob->mapTo(Pane.get(), QPoint(20, 20));
    WithPresetGrid(f, Qt::RightButton, [&](TPresetMenuForm&) {
        // While the grid is open, a press outside it is taken by the grid. The knob gets nothing,
        // the engine is not marked and the preset stays.
        QTest::mousePress(Pane->windowHandle(), Qt::LeftButton, {}, knob);
        QTest::mouseRelease(Pane->windowHandle(), Qt::LeftButton, {}, knob);
    });
    EXPECT_FALSE(Engine.Changed); // the knob never heard of the press
    EXPECT_EQ(C->CurrentPreset, 16);
    EXPECT_EQ(f->SKPresetButton->Caption(), "17");
}

// ---- the header's glyphs ----

TEST_F(ContraptionFormTest, CloseAndHelpGlyphsAreDrawn)
{
    TestForm* f = Open();
    QPalette pal = controltest::LightPalette();
    // A button text color that nothing else in the header uses, so its pixels mark exactly the
    // glyphs.
    pal.setColor(QPalette::ButtonText, QColor(200, 0, 0));
    f->setPalette(pal);
    const QImage header = f->SKHeaderPanel->grab().toImage();
    // Saved for looking at by eye; nothing reads it back.
    header.save(controltest::OutputDir() + "/editorheader.png");
    auto ink = [&](QJFlatButton* b) {
        const QImage img = b->grab().toImage();
        std::vector<QPoint> points;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (controltest::At(img, x, y) == QColor(200, 0, 0))
                    points.push_back({x, y});
        return points;
    };
    const auto close = ink(f->SKCloseButton);
    const auto help = ink(f->SKHelpButton);
    ASSERT_FALSE(close.empty());
    ASSERT_FALSE(help.empty());
    // The cross meets in its middle; the question mark ends in a dot below a gap.
    const QRect cross = [&] { QRect r; for (QPoint p : close) r |= QRect(p, QSize(1, 1)); return r; }();
    EXPECT_EQ(cross.size(), QSize(8, 7));
    EXPECT_TRUE(std::count(close.begin(), close.end(), cross.topLeft()) == 1);
    EXPECT_TRUE(std::count(close.begin(), close.end(), QPoint(cross.right(), cross.bottom())) == 1);
    // The cross has exactly one pixel at its top-left corner, one at its bottom-right corner, and
    // one at its middle column three rows down, where its strokes meet.
    EXPECT_TRUE(std::count(close.begin(), close.end(), QPoint(cross.center().x(), cross.top() + 3)) == 1);
    const QRect mark = [&] { QRect r; for (QPoint p : help) r |= QRect(p, QSize(1, 1)); return r; }();
    EXPECT_EQ(mark.size(), QSize(6, 7));
    // The question mark's row five below the top holds no ink, and its bottom row holds the
    // two-pixel dot.
    const int gapRow = mark.top() + 5;
    EXPECT_EQ(std::count_if(help.begin(), help.end(), [&](QPoint p) { return p.y() == gapRow; }), 0);
    EXPECT_EQ(std::count_if(help.begin(), help.end(), [&](QPoint p) { return p.y() == mark.bottom(); }), 2);
}

} // namespace

namespace {

TEST_F(ContraptionFormTest, TheWindowHasARaisedBorderAroundTheClient)
{
    TestForm* f = Open();
    ScrollTo(0, 0);
    PlaceAt(f, {40, 30});
    QPalette shades = controltest::ShadesPalette();
    // The probe below compares against the pane's own palette roles, so this sets the color the
    // outer lit ring must show.
    shades.setColor(QPalette::Midlight, QColor(225, 225, 225));
    Pane->setPalette(shades);
    // The border is painted outside the form widget, so the grab is of the viewport rather than
    // the form.
    const QImage img = Pane->viewport()->grab().toImage();
    img.save(controltest::OutputDir() + "/editorform.png");
    const QRect b = f->Bounds();
    const QPalette& pal = Pane->palette();
    struct Probe { QPoint p; QPalette::ColorRole role; };
    const Probe probes[] = {
        {b.topLeft(), QPalette::Midlight},                        // outer ring, lit side
        {b.bottomRight(), QPalette::Shadow},                      // outer ring, dark side
        {b.topLeft() + QPoint(1, 1), QPalette::Light},            // inner ring, lit side
        {b.bottomRight() - QPoint(1, 1), QPalette::Dark},         // inner ring, shaded side
        {b.topLeft() + QPoint(2, b.height() / 2), QPalette::Button}, // the face between border and client
    };
    for (const Probe& p : probes)
        EXPECT_EQ(controltest::At(img, p.p.x(), p.p.y()), pal.color(p.role)) << p.p.x() << "," << p.p.y();
    // The client widget lies three pixels inside the bounds on each side, leaving room for the two
    // rings and the face probed above.
    EXPECT_EQ(f->geometry(), b.adjusted(3, 3, -3, -3));
}

} // namespace

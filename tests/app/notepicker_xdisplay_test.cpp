// The note picker on a real X server with a window manager, driven through the server: a click on a
// Bassline note cell or a 5Combs note panel opens it, a press on one key, a slide to another and the
// release there set that note; a window of another program activated while it is up cancels it, as
// switching away does, and so does its Cancel button, which leaves the document unmodified. The
// picker's hide on the release deactivates it on xcb; offscreen nothing does, so only here could a
// choice be undone by its own closing.
#include "app/skdocument.h"
#include "editor/notepicker_fixture.h"
#include "look/studio.h"
#include "modules/effects/combs5.h"
#include "modules/generators/bassline.h"
#include "patch/pitch.h"
#include "support/xdisplay.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

using looktest::Studio;
using pickertest::KeyCentre;
using pickertest::OpenPicker;

// The studio's window up and active, large enough for an editor beside the patcher.
struct ShownStudio : Studio
{
    ShownStudio()
    {
        Form->resize(1000, 700);
        ShownActive = xdisplay::ShowActive(*Form);
    }
    bool ShownActive = false;
};

// What the user does once the picker is up and has been activated.
using InPicker = std::function<void(TPianoNotes&)>;

// Clicks at `opener` (a point on the screen) and, once the picker it opens is up and active, does
// `inPicker` there; true when the picker came and went again. A picker still up after the timeout
// is cancelled, so that the test goes on to report it.
bool ThroughPicker(QPoint opener, const InPicker& inPicker)
{
    bool done = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TPianoNotes* p = OpenPicker();
        if (done || !p || !p->isActiveWindow())
            return;
        done = true;
        inPicker(*p);
    });
    poll.start();
    if (!xdisplay::ClickAt(opener))
        return false;
    const bool closed = xdisplay::WaitUntil([&] { return done && !OpenPicker(); }, 8000);
    if (TPianoNotes* p = OpenPicker())
        p->reject();
    return closed;
}

// The user's press on key `from`, slide to `to` and release there.
InPicker DragAcrossKeys(int from, int to)
{
    return [from, to](TPianoNotes& p) {
        const QJPianoKeyboard& kb = *p.Keyboard;
        xdisplay::MoveTo(kb.mapToGlobal(KeyCentre(kb, from)));
        xdisplay::Press();
        xdisplay::MoveTo(kb.mapToGlobal(KeyCentre(kb, to)));
        xdisplay::Release();
    };
}

// The user switches to another program's window, which the window manager activates.
InPicker SwitchToAnotherProgram()
{
    return [](TPianoNotes&) {
        xdisplay::OtherProgram other;
        EXPECT_TRUE(other.Activate()) << "no other program to switch to";
        // Its activation has reached the studio once the picker is gone.
        xdisplay::WaitUntil([] { return !OpenPicker(); }, 3000);
    };
}

class NotePickerOnTheDisplay : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(s.ShownActive) << "the window manager did not activate the studio"; }
    bool Modified() { return s.Form->Hooks.DocumentModified && s.Form->Hooks.DocumentModified(); }

    ShownStudio s;
};

TEST_F(NotePickerOnTheDisplay, PressSlideAndReleaseSetABasslineStepsNote)
{
    auto* form = dynamic_cast<TBasslineForm*>(s.Open(Studio::Maker("Bassline")));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->window()));
    const int step = 5;
    const QPoint cell = form->SequenceDrawGrid->mapToGlobal(TBasslineForm::CellRect(step, 3).center());
    const struct { int from, to; } picks[] = {{41, 45}, {52, 50}, {30, 30}};
    for (const auto& pick : picks) {
        ASSERT_NE(form->Processor->NoteAt(step), pick.to);
        ASSERT_TRUE(ThroughPicker(cell, DragAcrossKeys(pick.from, pick.to)));
        EXPECT_EQ(form->Processor->NoteAt(step), pick.to) << NoteName(pick.from) << " to " << NoteName(pick.to);
        EXPECT_TRUE(Modified());
    }

    // Switching away before choosing keeps the step's note.
    const int before = form->Processor->NoteAt(step);
    ASSERT_TRUE(ThroughPicker(cell, SwitchToAnotherProgram()));
    EXPECT_EQ(form->Processor->NoteAt(step), before);
}

TEST_F(NotePickerOnTheDisplay, PressSlideAndReleaseTuneAComb)
{
    auto* form = dynamic_cast<TCombs5Form*>(s.Open(Studio::Maker("5Combs")));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->window()));
    const QPoint panel = form->NotePanel[0]->mapToGlobal(form->NotePanel[0]->rect().center());
    ASSERT_EQ(form->NotePanel[0]->text().toStdString(), NoteName(45)) << "110 Hz";
    s.Form->Document->ClearModified();
    // Cancelled with the picker's button: nothing changed, the document neither.
    ASSERT_TRUE(ThroughPicker(panel, [](TPianoNotes& p) {
        xdisplay::ClickAt(p.Button1->mapToGlobal(p.Button1->rect().center()));
    }));
    EXPECT_DOUBLE_EQ(form->Processor->Frequency[0].Get(), 110.0);
    EXPECT_FALSE(Modified());

    ASSERT_TRUE(ThroughPicker(panel, DragAcrossKeys(55, 57)));
    EXPECT_EQ(form->NotePanel[0]->text().toStdString(), NoteName(57));
    EXPECT_EQ(form->FrequencyEdit[0]->text().toStdString(), "220.00");
    EXPECT_DOUBLE_EQ(form->Processor->Frequency[0].Get(), 220.0);
    EXPECT_TRUE(Modified());

    // Switching away before choosing keeps the comb's note.
    ASSERT_TRUE(ThroughPicker(panel, SwitchToAnotherProgram()));
    EXPECT_EQ(form->NotePanel[0]->text().toStdString(), NoteName(57));
    EXPECT_DOUBLE_EQ(form->Processor->Frequency[0].Get(), 220.0);
}

} // namespace

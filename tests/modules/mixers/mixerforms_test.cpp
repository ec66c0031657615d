/*
 * Checks the mixer and crossfader editor forms built by the registered makers: where their knobs,
 * labels and fader sit, which property a drag of each control changes, and that UpdateControls
 * copies property values back into the controls. Made builds a contraption inside a FakeEngine and
 * asks its maker for the form. The mouse helpers send synthetic Qt events straight to a control,
 * so a drag runs through the control's own event handling. OnlyThisChanges clears every property's
 * changed flag first, so the flags left after one drag single out the property that control
 * writes.
 */
#include "modules/mixers/crossfader.h"
#include "modules/mixers/monomixers.h"
#include "modules/mixers/panpotmixers.h"
#include "modules/mixers/stereomixers.h"

#include "controls/QJZRKnob.h"
#include "controls/QJZRSlider.h"
#include "mixertest.h"
#include "modules/makerlist.h"
#include "patch/maker.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace mixertest;

namespace {

// Delivers the event synchronously with sendEvent, giving both the widget-local and the global
// position; the button that caused the event is always the left one, while held lists the buttons
// still down.
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A left drag straight up by `pixels`, as a user turns a knob or slides the fader.
void DragUp(QWidget* w, int pixels)
{
    const QPoint at(w->width() / 2, w->height() / 2);
    Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(w, QEvent::MouseMove, at - QPoint(0, pixels), Qt::LeftButton);
    // The release reports no buttons held, as the left button is up once released.
    Mouse(w, QEvent::MouseButtonRelease, at - QPoint(0, pixels), Qt::NoButton);
}
void DragRight(QWidget* w, int pixels)
{
    const QPoint at(w->width() / 2, w->height() / 2);
    Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(w, QEvent::MouseMove, at + QPoint(pixels, 0), Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, at + QPoint(pixels, 0), Qt::NoButton);
}

// The labels of a form, by text.
std::vector<QLabel*> LabelsOf(QWidget* form)
{
    std::vector<QLabel*> labels;
    // Direct children only, so labels nested inside child widgets are not found.
    for (QLabel* l : form->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        labels.push_back(l);
    return labels;
}
// Matches the top-left corner exactly and returns the first such label, or nullptr when none sits
// there.
QLabel* LabelAt(QWidget* form, int left, int top)
{
    for (QLabel* l : LabelsOf(form))
        if (l->geometry().topLeft() == QPoint(left, top))
            return l;
    return nullptr;
}

// Members are destroyed in reverse order, so the form goes first, then the contraption, and the
// engine the contraption joined goes last.
struct Made
{
    FakeEngine Engine;
    std::unique_ptr<TSkellingContraption> Contraption;
    std::unique_ptr<TEditorForm> Form;

    explicit Made(const char* maker)
    {
        RegisterModuleMakers();
        Contraption = mixertest::Make(Engine, maker);
        Form.reset(Contraption->Maker->CreateForm(Contraption.get()));
    }
    // Null when the form is of another type, which lets the tests branch on the kind of mixer.
    template <class F>
    F* As()
    {
        return dynamic_cast<F*>(Form.get());
    }
};

// The property a knob sets: changed by a drag of that knob only.
::testing::AssertionResult OnlyThisChanges(KVSignalProcessor& p, QJZRKnob* knob, const char* name)
{
    // Every property of the table is read as a KVDoubleProperty below.
    KVPropertyTable* table = p.GetPropertyTable();
    // Clears all changed flags first, so any flag set afterwards came from this drag.
    for (int i = 0; i < table->Count(); ++i)
        table->PropertyAt(i).TestAndClearChanged();
    // The expected value is capped at the knob's maximum: a knob at 0.9 of 1.0 expects 1.0, and
    // one at 1.0 of 1.5 expects 1.5.
    const double want = std::min(knob->Value() + 0.4 * knob->Max(), knob->Max());
    DragUp(knob, 40); // 0.4 of the sweep
    for (int i = 0; i < table->Count(); ++i) {
        auto& prop = static_cast<KVDoubleProperty&>(table->PropertyAt(i));
        const bool mine = std::string(table->InfoAt(i)->Name) == name;
        if (prop.Changed() != mine)
            return ::testing::AssertionFailure() << table->InfoAt(i)->Name << (mine ? " not" : "") << " changed";
        if (mine && std::fabs(prop.Get() - want) > 1e-9)
            return ::testing::AssertionFailure() << name << " is " << prop.Get();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(MixerForms, ColumnsOfTwoAndTwelveChannels)
{
    struct Row
    {
        const char* Maker;
        int Columns, Width;
        int KnobLeft, KnobTop; // column 0's gain knob
        int LabelLeft;         // column 0's number label
        bool Pairs;            // labelled "1 & 2", "3 & 4", ... rather than "1", "2", ...
    };
    // Columns step 45 pixels apart, so column 11 of S12Mixer has its gain knob at left 55 + 495 =
    // 550.
    const Row rows[] = {
        {"S2Mixer", 2, 150, 55, 35, 45, true},  {"S12Mixer", 12, 600, 55, 35, 45, true},
        {"P2Mixer", 2, 170, 75, 65, 60, false}, {"P12Mixer", 12, 620, 75, 65, 60, false},
        {"M2Mixer", 2, 150, 60, 25, 45, false}, {"M12Mixer", 12, 600, 60, 25, 45, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Maker);
        Made made(row.Maker);
        auto* form = dynamic_cast<QWidget*>(made.Form.get());
        ASSERT_TRUE(form);
        EXPECT_EQ(dynamic_cast<TContraptionForm*>(form)->Bounds().width(), row.Width); // border included

        // Left empty when the form matches none of the three types, which the size check then
        // reports.
        std::vector<QJZRKnob*> gains;
        if (auto* s = made.As<TStereoMixerForm>()) {
            gains = s->Knobs;
        } else if (auto* p = made.As<TPanPotMixerForm>()) {
            gains = p->GainKnobs;
        } else if (auto* m = made.As<TMonoMixerForm>()) {
            gains = m->Knobs;
        }
        ASSERT_EQ(gains.size(), static_cast<size_t>(row.Columns));
        for (int i = 0; i < row.Columns; ++i) {
            EXPECT_EQ(gains[i]->geometry(), QRect(row.KnobLeft + 45 * i, row.KnobTop, 35, 35)) << "column " << i;
            EXPECT_EQ(gains[i]->Max(), 1.0);
            QLabel* label = LabelAt(form, row.LabelLeft + 45 * i, 21);
            ASSERT_TRUE(label) << "column " << i;
            const std::string want = row.Pairs ? std::to_string(2 * i + 1) + " & " + std::to_string(2 * i + 2)
                                               : std::to_string(i + 1);
            EXPECT_EQ(label->text().toStdString(), want); // the last pair's reads "23 & 24"
        }
        // Pan knobs sit in their own row above the gain knobs, at top 25 against 65.
        if (auto* p = made.As<TPanPotMixerForm>()) {
            ASSERT_EQ(p->PanKnobs.size(), static_cast<size_t>(row.Columns));
            for (int i = 0; i < row.Columns; ++i)
                EXPECT_EQ(p->PanKnobs[i]->geometry(), QRect(75 + 45 * i, 25, 35, 35)) << "column " << i;
        }
    }
}

TEST(MixerForms, EachKnobSetsItsOwnChannel)
{
    for (const char* maker : {"S12Mixer", "P12Mixer", "M12Mixer", "S2Mixer", "P2Mixer", "M2Mixer"}) {
        SCOPED_TRACE(maker);
        Made made(maker);
        KVSignalProcessor& p = *made.Contraption->Processor;
        QJZRKnob* master = nullptr;
        std::vector<QJZRKnob*> gains, pans;
        if (auto* s = made.As<TStereoMixerForm>()) {
            master = s->MasterKnob;
            gains = s->Knobs;
        } else if (auto* pp = made.As<TPanPotMixerForm>()) {
            master = pp->MasterKnob;
            gains = pp->GainKnobs;
            pans = pp->PanKnobs;
        } else if (auto* m = made.As<TMonoMixerForm>()) {
            master = m->MasterKnob;
            gains = m->Knobs;
        }
        ASSERT_TRUE(master);
        EXPECT_TRUE(OnlyThisChanges(p, master, "MasterGain"));
        for (size_t i = 0; i < gains.size(); ++i)
            EXPECT_TRUE(OnlyThisChanges(p, gains[i], ("Gain_" + std::to_string(i)).c_str()));
        // Only the pan-pot form fills pans; for the other forms this loop does nothing.
        for (size_t i = 0; i < pans.size(); ++i)
            EXPECT_TRUE(OnlyThisChanges(p, pans[i], ("Pan_" + std::to_string(i)).c_str()));
    }
}

TEST(MixerForms, RefreshShowsEveryChannel)
{
    Made made("P12Mixer");
    auto* form = made.As<TPanPotMixerForm>();
    // The static_cast relies on the P12Mixer maker building an SKPanPotMixer.
    auto* p = static_cast<SKPanPotMixer*>(made.Contraption->Processor);
    p->MasterGain.Set(0.9);
    for (int i = 0; i < 12; ++i) {
        // Channel i gets gain i/12 and pan 1 - i/12, so neighbouring knobs hold different values
        // and a misrouted channel shows.
        p->GetChannelGain(i).Set(i / 12.0);
        p->GetChannelPan(i).Set(1.0 - i / 12.0);
    }
    form->UpdateControls();
    EXPECT_DOUBLE_EQ(form->MasterKnob->Value(), 0.9);
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(form->GainKnobs[i]->Value(), i / 12.0, 1e-12) << i;
        EXPECT_NEAR(form->PanKnobs[i]->Value(), 1.0 - i / 12.0, 1e-12) << i;
    }

    // Only channel 11 is set and checked for the mono and stereo forms.
    Made mono("M12Mixer");
    auto* m = static_cast<SKMonoMixer*>(mono.Contraption->Processor);
    m->GetChannelGain(11).Set(0.75);
    mono.Form->UpdateControls();
    EXPECT_DOUBLE_EQ(mono.As<TMonoMixerForm>()->Knobs[11]->Value(), 0.75);

    Made stereo("S12Mixer");
    auto* s = static_cast<SKStereoMixer*>(stereo.Contraption->Processor);
    s->GetChannelGain(11).Set(0.25);
    stereo.Form->UpdateControls();
    EXPECT_DOUBLE_EQ(stereo.As<TStereoMixerForm>()->Knobs[11]->Value(), 0.25);
}

TEST(CrossfaderForm, ControlsAtTheirPlacesSetTheirProperties)
{
    Made made("Crossfader");
    auto* form = made.As<TCrossfaderForm>();
    ASSERT_TRUE(form);
    auto* p = static_cast<SKCrossfader*>(made.Contraption->Processor);
    // Master, trim 1, fader and trim 2 sit left to right on one row at top 34.
    EXPECT_EQ(form->MasterKnob->geometry(), QRect(3, 34, 35, 35));
    EXPECT_EQ(form->Knob1->geometry(), QRect(51, 34, 35, 35));
    EXPECT_EQ(form->Fader->geometry(), QRect(96, 34, 144, 35));
    EXPECT_EQ(form->Knob2->geometry(), QRect(251, 34, 35, 35));
    EXPECT_EQ(form->Fader->Orientation(), soHorizontal);
    // All three knobs share a maximum of 1.5, so the 40-pixel drag in OnlyThisChanges adds 0.6
    // before the cap.
    for (QJZRKnob* k : {form->MasterKnob, form->Knob1, form->Knob2})
        EXPECT_EQ(k->Max(), 1.5);
    ASSERT_TRUE(LabelAt(form, 41, 20));
    EXPECT_EQ(LabelAt(form, 41, 20)->text(), "1 & 2");
    ASSERT_TRUE(LabelAt(form, 241, 20));
    EXPECT_EQ(LabelAt(form, 241, 20)->text(), "3 & 4");

    EXPECT_TRUE(OnlyThisChanges(*p, form->MasterKnob, "MasterGain"));
    EXPECT_TRUE(OnlyThisChanges(*p, form->Knob1, "TrimA"));
    EXPECT_TRUE(OnlyThisChanges(*p, form->Knob2, "TrimB"));
    // Fade is not a knob, so its changed flag is cleared by hand before the fader is dragged.
    p->Fade.TestAndClearChanged();
    DragRight(form->Fader, 60);
    EXPECT_TRUE(p->Fade.Changed());
    // A 60-pixel drag to the right must move the fade past 0.1, and the property must equal the
    // fader's own value.
    EXPECT_GT(p->Fade.Get(), 0.1);
    EXPECT_DOUBLE_EQ(p->Fade.Get(), form->Fader->GetValue());

    // Sets each property directly, then UpdateControls pulls all four into the controls.
    p->Fade.Set(0.75);
    p->TrimA.Set(0.5);
    p->TrimB.Set(1.25);
    p->MasterGain.Set(1.5);
    form->UpdateControls();
    EXPECT_NEAR(form->Fader->GetValue(), 0.75, 1e-12);
    EXPECT_NEAR(form->Knob1->Value(), 0.5, 1e-12);
    EXPECT_NEAR(form->Knob2->Value(), 1.25, 1e-12);
    EXPECT_NEAR(form->MasterKnob->Value(), 1.5, 1e-12);
}

// A module's editor form as the maker makes it: a contraption from the factory by maker name, over
// a fake engine whose graph gives the tempo, and the form the maker creates for it (loaded once).
#pragma once

#include "controls/QJZRSlider.h"
#include "controls/controltest.h"
#include "editor/contraptionform.h"
#include "modules/makerlist.h"
#include "patch/contraption.h"
#include "patch/maker.h"
#include "patch/properties.h"
#include "support/fakeengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace effecttest {

using testsupport::FakeEngine;

template <class Form, class Processor>
class FormRig
{
public:
    explicit FormRig(const char* maker)
    {
        RegisterModuleMakers();
        Contraption.reset(TContraptionFactory::Instance()->CreateContraption(&Engine, maker, ""));
        if (!Contraption) {
            ADD_FAILURE() << "no maker " << maker;
            return;
        }
        P = dynamic_cast<Processor*>(Contraption->Processor);
        F = dynamic_cast<Form*>(Contraption->Maker->CreateForm(Contraption.get()));
        if (!P || !F)
            ADD_FAILURE() << maker << " made another processor or form";
    }
    ~FormRig()
    {
        delete F;
        Contraption.reset();
    }

    FakeEngine Engine;
    std::unique_ptr<TSkellingContraption> Contraption;
    Processor* P = nullptr;
    Form* F = nullptr;
};

// A left press at `from` (client coordinates), one move by `by` and the release there.
inline void Drag(QWidget* w, QPoint from, QPoint by)
{
    controltest::Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    controltest::Mouse(w, QEvent::MouseMove, from + by, Qt::LeftButton);
    controltest::Mouse(w, QEvent::MouseButtonRelease, from + by, Qt::LeftButton);
}

// A drag along a horizontal fader, from its middle.
inline void DragFader(QWidget* fader, int pixels)
{
    Drag(fader, QPoint(fader->width() / 2, fader->height() / 2), QPoint(pixels, 0));
}

// A fader of a form with the property it sets: a drag of `Pixels` on it, and a value `Loaded` that
// UpdateControls then shows.
struct FaderCase
{
    const char* Name;
    QJZRSlider* Fader;
    KVDoubleProperty& Property;
    int Pixels;
    double Loaded;
};

// Each fader, dragged by the user, sets its property to the value it shows (changed bit set); each is
// then loaded by UpdateControls from its Loaded value, raising nothing.
inline void ExpectFadersSetAndLoad(TContraptionForm& form, const std::vector<FaderCase>& cases)
{
    for (const FaderCase& c : cases) {
        c.Property.TestAndClearChanged();
        const double before = c.Property.Get();
        DragFader(c.Fader, c.Pixels);
        EXPECT_TRUE(c.Property.TestAndClearChanged()) << c.Name;
        EXPECT_EQ(c.Property.Get(), c.Fader->GetValue()) << c.Name;
        EXPECT_NE(c.Property.Get(), before) << c.Name;
    }
    for (const FaderCase& c : cases)
        c.Property.Set(c.Loaded);
    for (const FaderCase& c : cases)
        c.Property.TestAndClearChanged();
    form.UpdateControls();
    for (const FaderCase& c : cases) {
        EXPECT_NEAR(c.Fader->GetValue(), c.Loaded, 1e-9 * std::max(1.0, c.Loaded)) << c.Name;
        EXPECT_FALSE(c.Property.Changed()) << c.Name << ": loading raised its change";
    }
}

} // namespace effecttest

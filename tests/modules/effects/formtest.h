// What the effect editor tests share: a contraption and its editor form made by the module's maker on a
// small engine of the test's own, and a fader drag as the user makes it.
#pragma once

#include "controls/QJZRSlider.h"
#include "controls/controltest.h"
#include "editor/contraptionform.h"
#include "modules/makerlist.h"
#include "patch/contraption.h"
#include "patch/host.h"
#include "patch/maker.h"
#include "patch/properties.h"
#include "patch/siggraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace formtest {

class Clipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return Content; }
    void SetText(const std::string& text) override { Content = text; }
    std::optional<std::string> Content;
};

class Engine : public TEngineHost
{
public:
    void SetPatchChanged(bool changed) override { Changed = changed; }
    bool PatchChanged() const override { return Changed; }
    void LockEngine() override {}
    void UnlockEngine() override {}
    KVDynSigContext* SignalContext() override { return &Context; }
    TTextClipboard& Clipboard() override { return Clip; }

    bool Changed = false;
    KVDynSigContext Context;
    formtest::Clipboard Clip;
};

// A contraption of maker `maker` with its editor form F, made as the program makes them (the form's
// controls loaded once); the form goes before the contraption.
template <class P, class F>
class Module
{
public:
    explicit Module(const char* maker)
    {
        RegisterModuleMakers();
        Contraption = TContraptionFactory::Instance()->CreateContraption(&Host, maker, nullptr);
        if (!Contraption)
            return;
        Processor = dynamic_cast<P*>(Contraption->Processor);
        Form = dynamic_cast<F*>(Contraption->Maker->CreateForm(Contraption));
    }
    ~Module()
    {
        delete Form;
        delete Contraption;
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool Made() const { return Contraption && Processor && Form; }

    Engine Host;
    TSkellingContraption* Contraption = nullptr;
    P* Processor = nullptr;
    F* Form = nullptr;
};

// A left-button drag of a control, from `from` by (dx, dy) in single-pixel steps, released there.
inline void Drag(QWidget* w, QPoint from, int dx, int dy = 0)
{
    using controltest::Mouse;
    Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    const int steps = std::max(std::abs(dx), std::abs(dy));
    for (int k = 1; k <= steps; ++k)
        Mouse(w, QEvent::MouseMove, from + QPoint(dx * k / steps, dy * k / steps), Qt::NoButton);
    Mouse(w, QEvent::MouseButtonRelease, from + QPoint(dx, dy), Qt::LeftButton);
}

// A drag along a horizontal fader, from its middle.
inline void DragFader(QWidget* fader, int pixels)
{
    Drag(fader, QPoint(fader->width() / 2, fader->height() / 2), pixels);
}

// Each fader, dragged by the user, sets its property to the value it shows (changed bit set); each
// is then loaded by UpdateControls from a value of the table, raising nothing.
struct FaderCase
{
    const char* Name;
    QJZRSlider* Fader;
    KVDoubleProperty& Property;
    int Pixels;    // the drag
    double Loaded; // a value UpdateControls then shows
};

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

} // namespace formtest

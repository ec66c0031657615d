// A module's editor form as the maker makes it: a contraption from the factory by maker name, over
// a fake engine whose graph gives the tempo, and the form the maker creates for it (loaded once).
#pragma once

#include "controls/controltest.h"
#include "modules/makerlist.h"
#include "patch/contraption.h"
#include "patch/maker.h"
#include "support/fakeengine.h"

#include <gtest/gtest.h>

#include <memory>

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

} // namespace effecttest

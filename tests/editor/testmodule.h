// A small module for the editor tests: a processor with a level and a step count, and an editor form
// built as every module's form is (controls made inside a loading scope at design positions, client
// size set, UpdateControls loading each control and calling the base last), with a fake engine and
// clipboard (tests/support/fakeengine.h).
#pragma once

#include "controls/QJZRKnob.h"
#include "controls/controlkit.h"
#include "controls/flatbutton.h"
#include "controls/patternedscrollbox.h"
#include "editor/contraptionform.h"
#include "editor/editorhost.h"
#include "patch/contraption.h"
#include "patch/host.h"
#include "patch/maker.h"
#include "patch/processor.h"
#include "patch/siggraph.h"
#include "support/fakeengine.h"

#include <QScrollBar>

#include <optional>
#include <string>
#include <vector>

namespace editortest {

using testsupport::FakeClipboard;
using testsupport::FakeEngine;

class TestProcessor : public KVSignalProcessor
{
public:
    TestProcessor() : KVSignalProcessor(nullptr, 1, 1) { SetOutletSignal(0, &Out); }
    void Process() override { Out.Fill(static_cast<float>(Level.Get())); }
    KVPropertyTable* GetPropertyTable() override
    {
        static KVStaticPropertyTable::ClassInfo info;
        return DescribeProperties(info, {{"Level", Level}, {"Steps", Steps}});
    }

    KVDoubleProperty Level{0.25}; // 0 .. 1
    KVIntProperty Steps{16};
    KVSignal Out;
};

class TestForm : public TContraptionForm
{
public:
    TestForm(TEngineHost* engine, TSkellingContraption* contraption) : TContraptionForm(engine, contraption)
    {
        controlkit::LoadingScope loading(this);
        LevelKnob = new QJZRKnob(this);
        LevelKnob->setGeometry(20, 30, 40, 40);
        LevelKnob->OnChange = [this](QObject*, double v) {
            Processor().Level.Set(v);
            ++KnobChanges;
        };
        SetClientSize(200, 100);
    }

    TestProcessor& Processor() { return static_cast<TestProcessor&>(*Contraption->Processor); }

    void UpdateControls() override
    {
        ++Updates;
        LevelKnob->SetValue(Processor().Level.Get());
        TContraptionForm::UpdateControls();
    }

    // A control that arrives after construction, as the mixers' channel strips may.
    QJFlatButton* AddLateButton()
    {
        auto* holder = new QWidget(this);
        holder->setGeometry(100, 30, 60, 30);
        auto* b = new QJFlatButton(holder);
        b->setGeometry(5, 5, 40, 20);
        holder->show();
        b->show();
        return b;
    }

    using TContraptionForm::SKCloseButton;
    using TContraptionForm::SKFormLabel;
    using TContraptionForm::SKHeaderControlsPanel;
    using TContraptionForm::SKHeaderPanel;
    using TContraptionForm::SKHelpButton;
    using TContraptionForm::SKPresetButton;

    QJZRKnob* LevelKnob = nullptr;
    int Updates = 0;
    int KnobChanges = 0;
};

using TestMaker = TMakerTemplate<TestProcessor, TestForm>;

} // namespace editortest

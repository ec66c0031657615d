// Shared by the main window tests: the engine over an in-memory settings store and the manual wave
// devices, small module types registered with the factory, and the window built over them, with the
// message boxes recorded instead of shown.
//
// The SoundOut and SoundIn types stand on the engine's own stages and set and clear the engine's
// presence flags as the real modules do: the maker refuses a second instance with a message, sets
// the flag, and the contraption's destructor clears it.
#pragma once

#include "app/mainform.h"
#include "app/newmenu.h"
#include "audio/engine.h"
#include "controls/QJPatcherPanel.h"
#include "controls/patternedscrollbox.h"
#include "controls/controlkit.h"
#include "editor/contraptionform.h"
#include "editor/editorhost.h"
#include "patch/contraption.h"
#include "patch/maker.h"
#include "patch/processor.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"
#include "support/fakeengine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace mainformtest {

using TestClipboard = testsupport::FakeClipboard;

// A processor with fixed port counts whose outlets carry a constant level.
template <int InletTotal, int OutletTotal>
class TestProcessor : public KVSignalProcessor
{
public:
    TestProcessor() : KVSignalProcessor(nullptr, InletTotal, OutletTotal)
    {
        for (int i = 0; i < OutletTotal; ++i)
            SetOutletSignal(i, &Out[static_cast<size_t>(i)]);
    }
    void Process() override
    {
        for (KVSignal& s : Out)
            for (uint32_t i = 0; i < KVBlockSize; ++i)
                s[i] = Level;
    }
    static inline float Level = 0.5f;
    std::array<KVSignal, OutletTotal> Out;
};

// A module editor on the editor base, counting its showings and the editors alive.
class TestForm : public TContraptionForm
{
public:
    TestForm(TEngineHost* engine, TSkellingContraption* contraption) : TContraptionForm(engine, contraption)
    {
        controlkit::LoadingScope loading(this);
        SetClientSize(120, 60);
        ++Live;
    }
    ~TestForm() override { --Live; }
    // The name its header shows.
    QString Heading() const { return SKFormLabel->text(); }
    void ShowInPane() override
    {
        ++Shows;
        TContraptionForm::ShowInPane();
    }
    int Shows = 0;
    static inline int Live = 0;
};

// A contraption over one of the engine's stages, clearing the stage's presence flag when it goes.
class StageContraption : public TSkellingContraption
{
public:
    StageContraption(TEngineHost* engine, TContraptionMaker* maker, KVSignalProcessor* stage, const char* name,
                     std::atomic<bool>& present)
        : TSkellingContraption(engine, maker, stage, name, false), Present(present)
    {
    }
    ~StageContraption() override { Present = false; }
    std::atomic<bool>& Present;
};

// The SoundOut or SoundIn type: one instance at a time, over the engine's stage.
class StageMaker : public TContraptionMaker
{
public:
    explicit StageMaker(bool output)
        : TContraptionMaker(output ? "SoundOut" : "SoundIn", "Input / Output", output ? 18 : 17, true), Output(output)
    {
    }
    TSkellingContraption* CreateContraption(TEngineHost* engine, const char* name) override
    {
        auto* e = static_cast<TAudioEngineModule*>(engine);
        std::atomic<bool>& present = Output ? e->SoundOutPresent : e->SoundInPresent;
        if (present) {
            ShowMessage(nullptr,
                        QStringLiteral("Sorry, you are only permitted to create one instance of the %1 object.")
                            .arg(QString::fromUtf8(Name)),
                        QStringLiteral("Object instansiation failed!"), QMessageBox::Warning);
            return nullptr;
        }
        KVSignalProcessor* stage = Output ? static_cast<KVSignalProcessor*>(e->SoundOut.get())
                                          : static_cast<KVSignalProcessor*>(e->SoundIn.get());
        auto* c = new StageContraption(engine, this, stage, name, present);
        present = true;
        return c;
    }
    bool Output;
};

using GenProcessor = TestProcessor<0, 2>;
using FxProcessor = TestProcessor<2, 2>;

struct Message
{
    QString Text;
    QString Caption;
};

// The engine over an in-memory store and the manual devices, the small module types, and the
// message boxes recorded. Members go in reverse: the makers before the engine.
struct StudioParts
{
    TMemorySettingsStore Store;
    TManualWaveSystem Waves;
    TestClipboard Clip;
    std::unique_ptr<TAudioEngineModule> Engine;
    StageMaker SoundInMaker{false};
    TMakerTemplate<GenProcessor, TestForm> GenMaker{"Gen", "Signal Generators", 5, false};
    TMakerTemplate<FxProcessor, TestForm> FxMaker{"Fx", "Effects", 6, false};
    StageMaker SoundOutMaker{true};
    std::vector<Message> Messages;
    decltype(TEditorHost::MessageBox) SavedMessageBox;

    StudioParts()
    {
        TestForm::Live = 0;
        Engine = std::make_unique<TAudioEngineModule>(Store, &Waves, Clip);
        // The manual device hands nothing back by itself: stop without the fade that would wait for
        // it, and keep the buffers short, so a stop gives up waiting soon.
        Engine->OutStream.RampEnds = false;
        Engine->OutStream.SetBuffers(4, 4096);
        Engine->InStream.SetBuffers(4, 4096);
        SavedMessageBox = EditorHost().MessageBox;
        EditorHost().MessageBox = [this](QWidget*, const QString& text, const QString& caption,
                                         QMessageBox::StandardButtons, QMessageBox::Icon) {
            Messages.push_back({text, caption});
            return QMessageBox::Ok;
        };
    }
    ~StudioParts()
    {
        EditorHost().MessageBox = SavedMessageBox;
        Engine->AudioEngineModuleDestroy();
        Engine.reset();
    }
};

// The window over them; it goes first, deleting the contraptions before their makers go.
struct MainFormRig : StudioParts
{
    std::unique_ptr<TMainForm> Form;
    std::vector<int> HelpTopics;
    decltype(TContraptionFactory::ShowHelpContext) SavedHelp;

    explicit MainFormRig(bool show = true)
    {
        SavedHelp = TContraptionFactory::Instance()->ShowHelpContext;
        TContraptionFactory::Instance()->ShowHelpContext = [this](int topic) { HelpTopics.push_back(topic); };
        Form = std::make_unique<TMainForm>(Engine.get());
        if (show) {
            Form->show();
            QApplication::processEvents();
        }
    }
    ~MainFormRig()
    {
        Form.reset();
        TContraptionFactory::Instance()->ShowHelpContext = SavedHelp;
    }

    QJPatcherPanel* Panel() const { return Form->PatcherPanel; }
    QWidget* Viewport() const { return Form->PatcherPanel->viewport(); }

    // The generated item of a maker, searched through the submenus.
    static QAction* FindItem(QMenu* menu, const TContraptionMaker* maker)
    {
        for (QAction* a : menu->actions()) {
            if (NewMenuItemMaker(a) == maker)
                return a;
            if (a->menu())
                if (QAction* found = FindItem(a->menu(), maker))
                    return found;
        }
        return nullptr;
    }

    // A press of `button` on the patcher at p, then its release.
    void Click(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(Viewport(), button, {}, p);
        QTest::mouseRelease(Viewport(), button, {}, p);
    }
    // A double click as the desktop delivers it: press, release, the second press as a double
    // click, release.
    void DoubleClick(QPoint p)
    {
        Click(p);
        QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, p);
    }
    void MoveTo(QPoint p, Qt::MouseButtons held)
    {
        QMouseEvent e(QEvent::MouseMove, p, Viewport()->mapToGlobal(p), Qt::NoButton, held, {});
        QApplication::sendEvent(Viewport(), &e);
    }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, from);
        MoveTo((from + to) / 2, Qt::LeftButton);
        MoveTo(to, Qt::LeftButton);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, to);
    }

    // A right click at p, then the maker's item from the pop-up: a new node there.
    QJPatcherNode* Create(TContraptionMaker& maker, QPoint p)
    {
        Click(p, Qt::RightButton);
        Form->PatcherPopup->hide();
        QAction* item = FindItem(Form->NewMenuRoot, &maker);
        if (!item || !item->isEnabled())
            return nullptr;
        const int before = Panel()->NodeCount();
        item->trigger();
        return Panel()->NodeCount() > before ? Panel()->Nodes(Panel()->NodeCount() - 1) : nullptr;
    }

    // Gen -> Fx -> SoundOut drawn with the mouse, each outlet of one into the same inlet of the next.
    struct Chain
    {
        QJPatcherNode* Gen;
        QJPatcherNode* Fx;
        QJPatcherNode* Out;
    };
    Chain BuildChain()
    {
        Chain c{Create(GenMaker, QPoint(20, 20)), Create(FxMaker, QPoint(40, 110)), Create(SoundOutMaker, QPoint(60, 200))};
        for (int port = 0; port < 2; ++port) {
            Drag(Outlet(c.Gen, port), Inlet(c.Fx, port));
            Drag(Outlet(c.Fx, port), Inlet(c.Out, port));
        }
        return c;
    }

    static QPoint Body(const QJPatcherNode* n) { return {n->Box.Left + 4, (n->Box.Top + n->Box.Bottom) / 2}; }
    static QPoint Inlet(const QJPatcherNode* n, int i) { return {n->Box.Left + 12 + 20 * i, n->Box.Top + 2}; }
    static QPoint Outlet(const QJPatcherNode* n, int i) { return {n->Box.Left + 12 + 20 * i, n->Box.Bottom - 2}; }
};

// A test with the rig made before and dismantled after it, audio stopped first.
class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override { rig = std::make_unique<MainFormRig>(); }
    void TearDown() override
    {
        rig->Engine->StopOutput();
        rig->Engine->StopInput();
        rig.reset();
    }
    TMainForm& F() { return *rig->Form; }
    TAudioEngineModule& E() { return *rig->Engine; }
    KVDynSigContext& C() { return *rig->Engine->GetSignalContext(); }

    std::unique_ptr<MainFormRig> rig;
};

} // namespace mainformtest

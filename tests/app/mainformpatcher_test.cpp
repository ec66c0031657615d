// The main window's patcher: the pop-up's item states from every press, new contraptions at the
// press point, editors and help for the node on top, cords into graph connections with one cord per
// inlet, and node deletion that disconnects, deletes and stops the audio whose stage went.
#include "mainform_fixture.h"

#include "controls/patternedscrollbox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

using namespace mainformtest;

namespace {

// Adds two shortcuts to the shared main-window fixture: the contraption factory singleton, and the
// signal pipe of a patcher node, reached through the contraption the form keeps for that node.
class MainFormPatcher : public MainFormTest
{
protected:
    TContraptionFactory* Factory() { return TContraptionFactory::Instance(); }
    KVDynSigPipe* Pipe(QJPatcherNode* n) { return TMainForm::ContraptionOf(n)->Processor; }
};

// The New submenu is the same menu object the form exposes as PatcherNewItem, and its top level
// holds one submenu per category in a fixed order.
TEST_F(MainFormPatcher, TheNewSubmenuListsTheRegisteredTypesUnderTheirCategories)
{
    QMenu* root = rig->Form->NewMenuRoot;
    ASSERT_EQ(root, rig->Form->PatcherNewItem);
    QStringList captions;
    for (QAction* a : root->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{"Input / Output", "Signal Generators", "Effects", "Filters", "Mixers", "Busses"}));
    QStringList io;
    for (QAction* a : root->actions()[0]->menu()->actions())
        io << a->text();
    EXPECT_EQ(io, (QStringList{"SoundIn", "SoundOut"})) << "in registration order";
    // The form's stage items must be the very actions that carry the rig's SoundIn and SoundOut
    // makers, since the stage tests enable and disable them by those pointers.
    EXPECT_EQ(rig->Form->SoundInNewItem, MainFormRig::FindItem(root, &rig->SoundInMaker));
    EXPECT_EQ(rig->Form->SoundOutNewItem, MainFormRig::FindItem(root, &rig->SoundOutMaker));
    EXPECT_EQ(rig->Form->PatcherPopup->defaultAction(), rig->Form->PatcherEditItem);
    // With an empty patcher nothing can be selected, so the Delete item starts disabled.
    EXPECT_FALSE(rig->Form->PatcherDeleteItem->isEnabled());
}

// Every button records the press point in LastPatcherX/Y and the node index under it, where -1
// means empty space and 0 the first node created.
TEST_F(MainFormPatcher, EveryPressSetsThePointAndTheEditAndHelpItems)
{
    QJPatcherNode* gen = rig->Create(rig->GenMaker, QPoint(40, 30));
    ASSERT_NE(gen, nullptr);
    struct Case
    {
        QPoint at;
        Qt::MouseButton button;
        int node;
    } cases[] = {
        {QPoint(300, 200), Qt::RightButton, -1},
        {MainFormRig::Body(gen), Qt::RightButton, 0},
        {QPoint(5, 250), Qt::LeftButton, -1},
        {MainFormRig::Body(gen) + QPoint(2, 0), Qt::LeftButton, 0},
        {QPoint(39, 29), Qt::MiddleButton, -1},
    };
    // The last case, (39, 29), sits one pixel above and left of the node placed at (40, 30), so it
    // must find no node even though it touches the corner.
    for (const Case& c : cases) {
        rig->Click(c.at, c.button);
        // A right press shows the pop-up, so it is hidden after each case to start the next press
        // from the same state.
        rig->Form->PatcherPopup->hide();
        EXPECT_EQ(rig->Form->LastPatcherX, c.at.x());
        EXPECT_EQ(rig->Form->LastPatcherY, c.at.y());
        EXPECT_EQ(rig->Form->NodeUnderMouse, c.node) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(rig->Form->PatcherEditItem->isEnabled(), c.node != -1);
        EXPECT_EQ(rig->Form->PatcherHelpItem->isEnabled(), c.node != -1);
    }
}

// The SoundOut item is greyed whenever a SoundOut exists; the SoundIn item is greyed only for a
// live SoundIn, so a SoundIn playing its file (UseADC false) still offers it.
TEST_F(MainFormPatcher, TheStageItemsFollowWhetherTheStagesExist)
{
    TAudioEngineModule& e = *rig->Engine;
    struct Case
    {
        const char* what;
        bool soundOut, soundIn, fileMode;
        bool outItem, inItem;
    } cases[] = {
        {"neither", false, false, false, true, true},
        {"a SoundOut", true, false, false, false, true},
        {"a live SoundIn", false, true, false, true, false},
        {"a SoundIn playing its file", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        e.SoundOutPresent = c.soundOut;
        e.SoundInPresent = c.soundIn;
        e.SoundIn->UseADC.Set(!c.fileMode);
        rig->Click(QPoint(200, 200), Qt::RightButton);
        rig->Form->PatcherPopup->hide();
        EXPECT_EQ(rig->Form->SoundOutNewItem->isEnabled(), c.outItem) << c.what;
        EXPECT_EQ(rig->Form->SoundInNewItem->isEnabled(), c.inItem) << c.what;
    }
    // The cases set the engine's presence flags directly, so they are cleared again to leave no
    // stage behind.
    e.SoundOutPresent = false;
    e.SoundInPresent = false;
}

// Captions number each type on its own, giving Gen_1, Fx_1, Gen_2; only the node created last
// stays selected.
TEST_F(MainFormPatcher, ANewNodeStandsAtThePressPointAloneSelectedAndItsPipeJoinsTheGraph)
{
    QJPatcherNode* a = rig->Create(rig->GenMaker, QPoint(40, 30));
    QJPatcherNode* b = rig->Create(rig->FxMaker, QPoint(150, 90));
    QJPatcherNode* c = rig->Create(rig->GenMaker, QPoint(20, 160));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(QPoint(b->GetLeft(), b->GetTop()), QPoint(150, 90));
    EXPECT_EQ(QPoint(c->GetLeft(), c->GetTop()), QPoint(20, 160));
    EXPECT_EQ(rig->Panel()->GetSelectedNodes(), std::vector<QJPatcherNode*>{c});
    EXPECT_EQ(a->Caption, "Gen_1");
    EXPECT_EQ(b->Caption, "Fx_1");
    EXPECT_EQ(c->Caption, "Gen_2");
    // The Fx contraption has two inlets and two outlets, and a generator has no inlet at all.
    EXPECT_EQ(b->InletCount, 2);
    EXPECT_EQ(b->OutletCount, 2);
    EXPECT_EQ(a->InletCount, 0);
    // Every new pipe is tied to the engine's one signal context, which is how it joins the graph.
    for (QJPatcherNode* n : {a, b, c})
        EXPECT_EQ(Pipe(n)->Context, rig->Engine->GetSignalContext());
    EXPECT_EQ(Factory()->ContraptionCount(), 3);
}

// A SoundOut is what makes audio out startable; until one exists both the Start item and the speed
// button stay disabled.
TEST_F(MainFormPatcher, ANewSoundOutEnablesAudioOutAndASecondOneIsRefusedByItsMaker)
{
    EXPECT_FALSE(rig->Form->StartDACsItem->isEnabled());
    QJPatcherNode* out = rig->Create(rig->SoundOutMaker, QPoint(60, 200));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Caption, "SoundOut");
    EXPECT_EQ(out->InletCount, 2);
    EXPECT_TRUE(rig->Form->StartDACsItem->isEnabled());
    EXPECT_TRUE(rig->Form->DACsSpeedButton->isEnabled());
    // Its item is greyed now; chosen all the same, the maker refuses with its message.
    EXPECT_EQ(rig->Create(rig->SoundOutMaker, QPoint(90, 90)), nullptr);
    // Calling the click handler directly skips the greyed item; across both attempts only one
    // message is recorded and the panel keeps its single node.
    rig->Form->NewContraptionItemClick(&rig->SoundOutMaker);
    EXPECT_EQ(rig->Panel()->NodeCount(), 1);
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_EQ(rig->Messages[0].Caption, "Object instansiation failed!");
}

// Turning the existing SoundIn to its file re-enables the New item, yet the maker still refuses a
// second SoundIn and names it in its message.
TEST_F(MainFormPatcher, WithASoundInPlayingItsFileTheItemIsOfferedAndTheMakerRefuses)
{
    QJPatcherNode* in = rig->Create(rig->SoundInMaker, QPoint(60, 20));
    ASSERT_NE(in, nullptr);
    rig->Engine->SoundIn->UseADC.Set(false);
    EXPECT_EQ(rig->Create(rig->SoundInMaker, QPoint(150, 120)), nullptr);
    EXPECT_TRUE(rig->Form->SoundInNewItem->isEnabled());
    EXPECT_EQ(rig->Panel()->NodeCount(), 1);
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_TRUE(rig->Messages[0].Text.contains("SoundIn"));
}

// Both dirty flags are cleared after the nodes are made, so each later check sees only what a cord
// did.
TEST_F(MainFormPatcher, OneCordPerInletAndEveryCordMadeOrDeletedMarksThePatcherModified)
{
    QJPatcherNode* g1 = rig->Create(rig->GenMaker, QPoint(20, 20));
    QJPatcherNode* g2 = rig->Create(rig->GenMaker, QPoint(160, 20));
    QJPatcherNode* fx = rig->Create(rig->FxMaker, QPoint(80, 150));
    rig->Panel()->Modified = false;
    rig->Engine->SetPatchChanged(false);

    rig->Drag(MainFormRig::Outlet(g1, 0), MainFormRig::Inlet(fx, 0));
    ASSERT_EQ(rig->Panel()->ConnectionCount(), 1);
    // The cord from g1's outlet 0 to fx's inlet 0 shows up in the graph as fx's inlet 0 taking
    // g1's pipe and outlet 0 as its source.
    EXPECT_EQ(Pipe(fx)->Inlets[0].Source, Pipe(g1));
    EXPECT_EQ(Pipe(fx)->Inlets[0].SourceOutlet, 0);
    EXPECT_TRUE(rig->Panel()->Modified) << "a drawn cord is a change to save";
    rig->Panel()->Modified = false;

    // Into the occupied inlet: refused, silently; the graph keeps the first cord, nothing changed.
    rig->Drag(MainFormRig::Outlet(g2, 1), MainFormRig::Inlet(fx, 0));
    EXPECT_EQ(rig->Panel()->ConnectionCount(), 1);
    EXPECT_EQ(Pipe(fx)->Inlets[0].Source, Pipe(g1));
    EXPECT_TRUE(Pipe(g2)->Outlets[1].Targets.empty());
    EXPECT_TRUE(rig->Messages.empty());
    EXPECT_FALSE(rig->Panel()->Modified);

    // The free inlet of the same node takes it.
    rig->Drag(MainFormRig::Outlet(g2, 1), MainFormRig::Inlet(fx, 1));
    ASSERT_EQ(rig->Panel()->ConnectionCount(), 2);
    EXPECT_EQ(Pipe(fx)->Inlets[1].Source, Pipe(g2));
    EXPECT_EQ(Pipe(fx)->Inlets[1].SourceOutlet, 1);
    EXPECT_TRUE(rig->Panel()->Modified);
    // Drawing a cord marks only the panel as modified; the engine's patch-changed flag stays
    // false.
    EXPECT_FALSE(rig->Engine->PatchChanged());

    // Deleting a cord disconnects it and marks the patcher modified.
    rig->Panel()->Modified = false;
    // Connection 0 is the first cord drawn, g1 to fx inlet 0; deleting it must leave the g2 cord
    // into inlet 1 in place.
    rig->Panel()->SelectOnlyConnection(rig->Panel()->Connections(0));
    QTest::keyClick(rig->Panel(), Qt::Key_Delete);
    EXPECT_EQ(rig->Panel()->ConnectionCount(), 1);
    EXPECT_FALSE(Pipe(fx)->InletConnected(0));
    EXPECT_TRUE(Pipe(g1)->Outlets[0].Targets.empty());
    EXPECT_EQ(Pipe(fx)->Inlets[1].Source, Pipe(g2));
    EXPECT_TRUE(rig->Panel()->Modified);
}

// BuildChain gives four cords around Gen and Fx, and Fx's editor is opened so the test can see
// when it closes.
TEST_F(MainFormPatcher, ANodeWithCordsIsDisconnectedFirstThenItsContraptionAndEditorGo)
{
    const MainFormRig::Chain chain = rig->BuildChain();
    QJPatcherNode* gen = chain.Gen;
    QJPatcherNode* fx = chain.Fx;
    ASSERT_EQ(rig->Panel()->ConnectionCount(), 4);
    rig->DoubleClick(MainFormRig::Body(fx));
    ASSERT_EQ(TestForm::Live, 1);

    // What the graph holds when the node's own event arrives: its cords are gone already.
    KVDynSigPipe* fxPipe = Pipe(fx);
    int cordsLeftAtEvent = -1;
    bool formAtEvent = false;
    // The panel's handler is wrapped so the graph and the editor can be checked at the moment the
    // node's own event fires, and then the original handler is called.
    auto handler = rig->Panel()->OnDeleteNode;
    rig->Panel()->OnDeleteNode = [&](QObject* sender, QJPatcherNode* node) {
        // Counts Fx's cords still in the graph: one each for a connected inlet 0 or 1 and a
        // non-empty outlet 0 or 1, from 0 to 4.
        cordsLeftAtEvent = int(fxPipe->InletConnected(0)) + int(fxPipe->InletConnected(1)) +
                           int(!fxPipe->Outlets[0].Targets.empty()) + int(!fxPipe->Outlets[1].Targets.empty());
        formAtEvent = TestForm::Live == 1;
        handler(sender, node);
    };
    rig->Panel()->SelectOnly(fx);
    QTest::keyClick(rig->Panel(), Qt::Key_Delete);
    // The original handler is restored so that later deletions in the fixture run without the
    // recording wrapper.
    rig->Panel()->OnDeleteNode = handler;
    // The order the test expects: the cords are gone before the event, the editor is still open
    // during it, and it is closed afterwards along with the contraption.
    EXPECT_EQ(cordsLeftAtEvent, 0);
    EXPECT_TRUE(formAtEvent);
    EXPECT_EQ(TestForm::Live, 0) << "the editor closed with its contraption";
    EXPECT_EQ(rig->Panel()->NodeCount(), 2);
    EXPECT_EQ(rig->Panel()->ConnectionCount(), 0);
    EXPECT_EQ(Factory()->ContraptionCount(), 2);
    EXPECT_FALSE(rig->Engine->SoundOut->InletConnected(0));
    EXPECT_FALSE(rig->Engine->SoundOut->InletConnected(1));
    EXPECT_TRUE(Pipe(gen)->Outlets[0].Targets.empty());
    EXPECT_TRUE(Pipe(gen)->Outlets[1].Targets.empty());
}

// Ctrl+A and Delete over a chain drawn from the SoundOut back, its head on top: the deletions start
// at the head, so cord by cord each would rebuild the processing order; it is rebuilt once. Every
// contraption goes with its editor, and the audio with the SoundOut.
TEST_F(MainFormPatcher, DeletingEverySelectedNodeOfAChainRebuildsTheOrderOnce)
{
    TAudioEngineModule& e = *rig->Engine;
    // Created from the SoundOut back to the generator, so the head of the chain is the last node,
    // at index 3, and lies on top.
    QJPatcherNode* out = rig->Create(rig->SoundOutMaker, QPoint(60, 230));
    QJPatcherNode* fx2 = rig->Create(rig->FxMaker, QPoint(60, 160));
    QJPatcherNode* fx1 = rig->Create(rig->FxMaker, QPoint(60, 90));
    QJPatcherNode* gen = rig->Create(rig->GenMaker, QPoint(60, 20));
    ASSERT_TRUE(out && fx2 && fx1 && gen);
    rig->Drag(MainFormRig::Outlet(fx2, 0), MainFormRig::Inlet(out, 0));
    rig->Drag(MainFormRig::Outlet(fx1, 0), MainFormRig::Inlet(fx2, 0));
    rig->Drag(MainFormRig::Outlet(gen, 0), MainFormRig::Inlet(fx1, 0));
    ASSERT_EQ(rig->Panel()->ConnectionCount(), 3);
    ASSERT_EQ(rig->Panel()->Nodes(3), gen);
    // The generator has to be in the processing order before deletion, or a single rebuild at the
    // end would prove nothing.
    ASSERT_TRUE(e.GetSignalContext()->InOrder(Pipe(gen)));
    rig->DoubleClick(MainFormRig::Body(fx1));
    ASSERT_EQ(TestForm::Live, 1);
    rig->Form->StartDACsClick();
    ASSERT_TRUE(e.IsOutputRunning());
    rig->Panel()->Modified = false;

    // Generation counts rebuilds of the processing order; one bulk delete must raise it by exactly
    // 1.
    const int generation = e.GetSignalContext()->Generation;
    QTest::keyClick(rig->Panel(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(rig->Panel(), Qt::Key_Delete);
    EXPECT_EQ(e.GetSignalContext()->Generation, generation + 1) << "the order rebuilt once, at the end";
    EXPECT_EQ(rig->Panel()->NodeCount(), 0);
    EXPECT_EQ(Factory()->ContraptionCount(), 0);
    EXPECT_EQ(TestForm::Live, 0);
    EXPECT_FALSE(e.SoundOut->InletConnected(0));
    EXPECT_FALSE(e.IsOutputRunning());
    // After the bulk delete the output stream is unlocked, output has stopped, and the audio-out
    // button is disabled.
    EXPECT_FALSE(e.OutStream.Locked());
    EXPECT_FALSE(rig->Form->DACsSpeedButton->isEnabled());
    EXPECT_TRUE(rig->Panel()->Modified);
}

// Deleting a plain module leaves both directions running; deleting a stage stops only its own
// direction.
TEST_F(MainFormPatcher, DeletingTheStagesStopsTheirAudioAndOnlyThen)
{
    TAudioEngineModule& e = *rig->Engine;
    QJPatcherNode* gen = rig->Create(rig->GenMaker, QPoint(20, 20));
    QJPatcherNode* in = rig->Create(rig->SoundInMaker, QPoint(150, 20));
    QJPatcherNode* out = rig->Create(rig->SoundOutMaker, QPoint(60, 150));
    rig->Form->StartDACsClick();
    rig->Form->StartADCsClick();
    ASSERT_TRUE(e.IsOutputRunning());
    ASSERT_TRUE(e.IsInputRunning());

    rig->Panel()->SelectOnly(gen);
    QTest::keyClick(rig->Panel(), Qt::Key_Delete);
    EXPECT_TRUE(e.IsOutputRunning()) << "another module went: audio goes on";
    EXPECT_TRUE(e.IsInputRunning());

    rig->Panel()->SelectOnly(in);
    QTest::keyClick(rig->Panel(), Qt::Key_Delete);
    // Removing the SoundIn stops input and disables the input button, while output keeps running.
    EXPECT_FALSE(e.IsInputRunning());
    EXPECT_FALSE(e.HasSoundIn());
    EXPECT_TRUE(e.IsOutputRunning());
    EXPECT_FALSE(rig->Form->ADCsSpeedButton->isEnabled());

    rig->Panel()->SelectOnly(out);
    QTest::keyClick(rig->Panel(), Qt::Key_Delete);
    // Removing the SoundOut stops output and both refresh timers.
    EXPECT_FALSE(e.IsOutputRunning());
    EXPECT_FALSE(e.HasSoundOut());
    EXPECT_FALSE(e.OutStream.Locked()) << "the deletion leaves the engine unlocked";
    EXPECT_FALSE(rig->Form->DACsSpeedButton->isEnabled());
    EXPECT_FALSE(rig->Form->UIUpdateTimer->isActive());
    EXPECT_FALSE(rig->Form->MeterUpdateTimer->isActive());
    // The item is offered again.
    rig->Click(QPoint(200, 200), Qt::RightButton);
    rig->Form->PatcherPopup->hide();
    EXPECT_TRUE(rig->Form->SoundOutNewItem->isEnabled());
}

// Under sits at (40, 40) and over at (50, 45), so (55, 55) falls inside both, and NodeIndexAt
// picks index 1, the node created later and drawn on top.
TEST_F(MainFormPatcher, EditorsAndHelpOpenForTheNodeOnTop)
{
    QJPatcherNode* under = rig->Create(rig->GenMaker, QPoint(40, 40));
    QJPatcherNode* over = rig->Create(rig->FxMaker, QPoint(50, 45));
    ASSERT_TRUE(under && over);
    const QPoint overlap(55, 55);
    ASSERT_EQ(rig->Panel()->NodeIndexAt(overlap.x(), overlap.y()), 1);

    rig->Click(overlap, Qt::RightButton);
    rig->Form->PatcherPopup->hide();
    // Edit acts on the node found by the last press, which is the top one here.
    rig->Form->PatcherEditItem->trigger();
    TContraptionFormState* fxState = TMainForm::ContraptionOf(over)->FormState.get();
    ASSERT_TRUE(fxState->FormOpen());
    auto* form = dynamic_cast<TestForm*>(fxState->Form);
    ASSERT_NE(form, nullptr);
    // The editor is placed inside the scroll box's viewport and takes the node's caption as its
    // title.
    EXPECT_EQ(form->parentWidget(), rig->Form->ScrollBox->viewport()) << "shown in the properties pane";
    EXPECT_EQ(form->windowTitle(), "Fx_1");
    EXPECT_TRUE(form->isVisibleTo(rig->Form->ScrollBox->viewport()));
    // Shows counts how many times the editor was shown; opening it again must reuse this one
    // instance.
    EXPECT_EQ(form->Shows, 1);
    EXPECT_FALSE(TMainForm::ContraptionOf(under)->FormState->FormOpen());

    rig->Form->PatcherHelpItem->trigger();
    // Help hands the top node's help topic to the rig's hook, one call per trigger.
    EXPECT_EQ(rig->HelpTopics, std::vector<int>{6});

    // A double click opens (here: shows again) the same editor; on empty space nothing opens.
    rig->DoubleClick(overlap);
    EXPECT_EQ(form->Shows, 2);
    EXPECT_EQ(TestForm::Live, 1);
    rig->DoubleClick(QPoint(300, 250));
    EXPECT_EQ(form->Shows, 2);
    EXPECT_EQ(TestForm::Live, 1);
    // A double click on the lower node's uncovered part opens that one.
    rig->DoubleClick(QPoint(42, 60));
    EXPECT_TRUE(TMainForm::ContraptionOf(under)->FormState->FormOpen());
    EXPECT_EQ(TestForm::Live, 2);
}

TEST_F(MainFormPatcher, DestroyingTheWindowDismantlesThePatchThroughThePatcher)
{
    TAudioEngineModule& e = *rig->Engine;
    QJPatcherNode* gen = rig->Create(rig->GenMaker, QPoint(20, 20));
    QJPatcherNode* out = rig->Create(rig->SoundOutMaker, QPoint(60, 150));
    // Gen feeds SoundOut inlet 1, so the window teardown has to clear a cord into a stage as well.
    rig->Drag(MainFormRig::Outlet(gen, 0), MainFormRig::Inlet(out, 1));
    // And a chain Gen -> Fx -> SoundOut, whose deletions one by one would each rebuild the order.
    QJPatcherNode* gen2 = rig->Create(rig->GenMaker, QPoint(200, 20));
    QJPatcherNode* fx = rig->Create(rig->FxMaker, QPoint(200, 90));
    rig->Drag(MainFormRig::Outlet(gen2, 0), MainFormRig::Inlet(fx, 0));
    rig->Drag(MainFormRig::Outlet(fx, 0), MainFormRig::Inlet(out, 0));
    ASSERT_EQ(rig->Panel()->ConnectionCount(), 3);
    rig->DoubleClick(MainFormRig::Body(gen));
    rig->Form->StartDACsClick();
    ASSERT_TRUE(e.SoundOut->InletConnected(1));
    ASSERT_EQ(TestForm::Live, 1);
    ASSERT_TRUE(e.IsOutputRunning());

    const int generation = e.GetSignalContext()->Generation;
    // Resetting the form destroys the main window, which must dismantle the patch through the
    // patcher.
    rig->Form.reset();
    // Even with a chain in the patch, the whole teardown rebuilds the order once.
    EXPECT_EQ(e.GetSignalContext()->Generation, generation + 1) << "the order rebuilt once, at the end";
    EXPECT_EQ(Factory()->ContraptionCount(), 0);
    EXPECT_EQ(TestForm::Live, 0);
    EXPECT_FALSE(e.SoundOut->InletConnected(1));
    EXPECT_FALSE(e.HasSoundOut());
    EXPECT_FALSE(e.IsOutputRunning());
    // After teardown the editor host no longer points at a properties pane or a transport-update
    // callback.
    EXPECT_EQ(EditorHost().PropertiesPane, nullptr);
    EXPECT_FALSE(bool(EditorHost().UpdateTransportControls));
}

} // namespace

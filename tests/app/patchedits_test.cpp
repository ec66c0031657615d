// The patch edits on their own, with a patcher panel and no window: the graph, the factory's list
// and the panel agree after every edit, by a table of edits and by a long random sequence of them;
// a cord is made only from a port that is there into a free inlet that is there; and the panel's
// gestures and deletions reach the graph through the edits' handlers.
#include "mainform_fixture.h"

#include "app/patchedits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace mainformtest;

namespace {

using MixProcessor = TestProcessor<3, 1>;

// The engine, the module types, one more with three inlets, and a panel that is never shown, its
// events handled by the edits.
struct EditsRig : StudioParts
{
    TMakerTemplate<MixProcessor, void> MixMaker{"Mix", "Mixers", 7, false};
    std::unique_ptr<QJPatcherPanel> Panel = std::make_unique<QJPatcherPanel>();
    std::unique_ptr<PatchEdits> Edits = std::make_unique<PatchEdits>(*Engine, *Panel);

    EditsRig()
    {
        Panel->resize(400, 300);
        Edits->HandlePanelEvents();
    }
    ~EditsRig()
    {
        Engine->StopOutput();
        Edits->Clear();
    }

    QJPatcherNode* Add(TContraptionMaker& maker, int x = 10, int y = 10)
    {
        return Edits->Add(maker.CreateContraption(Engine.get(), ""), x, y);
    }
    static KVDynSigPipe* Pipe(const QJPatcherNode* n) { return PatchEdits::ContraptionOf(n)->Processor; }
};

using Cord = std::tuple<const KVDynSigPipe*, int, const KVDynSigPipe*, int>;

// Every cord the graph holds, read from its inlets; its outlets' targets must say the same.
std::vector<Cord> GraphCords(KVDynSigContext& context)
{
    std::vector<Cord> cords;
    size_t targets = 0;
    for (const KVDynSigPipe* p : context.AllPipes) {
        for (const KVDynSigPipe::Outlet& o : p->Outlets)
            targets += o.Targets.size();
        for (int i = 0; i < p->InletCount(); ++i) {
            const KVDynSigPipe::Inlet& in = p->Inlets[static_cast<size_t>(i)];
            if (!in.Source)
                continue;
            cords.emplace_back(in.Source, in.SourceOutlet, p, i);
            const auto& t = in.Source->Outlets[static_cast<size_t>(in.SourceOutlet)].Targets;
            EXPECT_NE(std::find(t.begin(), t.end(), KVDynSigPipe::Outlet::InletRef{const_cast<KVDynSigPipe*>(p), i}),
                      t.end());
        }
    }
    EXPECT_EQ(targets, cords.size()) << "an outlet's target without its inlet";
    std::sort(cords.begin(), cords.end());
    return cords;
}

std::vector<Cord> PanelCords(const QJPatcherPanel& panel)
{
    std::vector<Cord> cords;
    for (int k = 0; k < panel.ConnectionCount(); ++k) {
        const QJPatcherConnection* c = panel.Connections(k);
        cords.emplace_back(EditsRig::Pipe(c->FromNode), c->FromOutlet, EditsRig::Pipe(c->ToNode), c->ToInlet);
    }
    std::sort(cords.begin(), cords.end());
    return cords;
}

// The three stores agree: the panel's nodes carry exactly the factory's live contraptions, one node
// each; their processors, with the engine's own stages, are exactly the graph's pipes; the panel's
// cords, each between ports that are there and one per inlet, are exactly the graph's.
void ExpectAgreement(EditsRig& r, const std::string& when)
{
    SCOPED_TRACE(when);
    TContraptionFactory* f = TContraptionFactory::Instance();
    KVDynSigContext& context = *r.Engine->GetSignalContext();
    std::set<const TSkellingContraption*> onPanel;
    std::set<const KVDynSigPipe*> pipes = {r.Engine->SoundOut.get(), r.Engine->SoundIn.get()};
    for (int i = 0; i < r.Panel->NodeCount(); ++i) {
        const QJPatcherNode* n = r.Panel->Nodes(i);
        const TSkellingContraption* c = PatchEdits::ContraptionOf(n);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(onPanel.insert(c).second) << "one node each";
        ASSERT_NE(c->Processor, nullptr);
        EXPECT_EQ(c->Processor->Context, &context);
        EXPECT_EQ(n->InletCount, c->Processor->InletCount());
        EXPECT_EQ(n->OutletCount, c->Processor->OutletCount());
        pipes.insert(c->Processor);
    }
    EXPECT_EQ(onPanel, std::set<const TSkellingContraption*>(f->Contraptions.begin(), f->Contraptions.end()));
    EXPECT_EQ(pipes, std::set<const KVDynSigPipe*>(context.AllPipes.begin(), context.AllPipes.end()));
    EXPECT_EQ(context.AllPipes.size(), pipes.size()) << "each pipe once";

    std::set<std::pair<const QJPatcherNode*, int>> inlets;
    for (int k = 0; k < r.Panel->ConnectionCount(); ++k) {
        const QJPatcherConnection* c = r.Panel->Connections(k);
        EXPECT_TRUE(c->FromOutlet >= 0 && c->FromOutlet < c->FromNode->OutletCount);
        EXPECT_TRUE(c->ToInlet >= 0 && c->ToInlet < c->ToNode->InletCount);
        EXPECT_TRUE(inlets.insert({c->ToNode, c->ToInlet}).second) << "one cord per inlet";
    }
    EXPECT_EQ(PanelCords(*r.Panel), GraphCords(context));
}

class PatchEditsTest : public ::testing::Test
{
protected:
    void SetUp() override { rig = std::make_unique<EditsRig>(); }
    void TearDown() override { rig.reset(); }
    std::unique_ptr<EditsRig> rig;
};

TEST_F(PatchEditsTest, ACordIsMadeOnlyFromAPortThatIsThereIntoAFreeInletThatIsThere)
{
    PatchEdits& e = *rig->Edits;
    QJPatcherNode* gen = rig->Add(rig->GenMaker);
    QJPatcherNode* fx = rig->Add(rig->FxMaker, 100, 100);
    QJPatcherNode* mix = rig->Add(rig->MixMaker, 200, 200);
    // A node of the panel's own, carrying nothing.
    QJPatcherNode* bare = rig->Panel->AddNode(300, 10, QStringLiteral("bare"), 2, 2, nullptr);
    ASSERT_TRUE(gen && fx && mix && bare);
    struct Case
    {
        const char* what;
        QJPatcherNode* from;
        int outlet;
        QJPatcherNode* to;
        int inlet;
        bool made;
    } cases[] = {
        {"a free inlet", gen, 0, fx, 0, true},
        {"the same inlet again", gen, 1, fx, 0, false},
        {"the same outlet into another inlet", gen, 0, fx, 1, true},
        {"an outlet feeds any number", gen, 0, mix, 2, true},
        {"a loop back into the module", mix, 0, mix, 0, true},
        {"an outlet that is not there", gen, 2, mix, 1, false},
        {"a negative outlet", gen, -1, mix, 1, false},
        {"an inlet that is not there", fx, 0, mix, 3, false},
        {"a negative inlet", fx, 0, mix, -1, false},
        {"into a module without inlets", fx, 0, gen, 0, false},
        {"from a node without a module", bare, 0, mix, 1, false},
        {"into a node without a module", fx, 0, bare, 0, false},
        {"the last free inlet", fx, 1, mix, 1, true},
    };
    rig->Panel->AddConnection(bare, 0, bare, 1); // a cord of the panel's own, left out below
    const int own = 1;
    size_t made = 0;
    for (const Case& c : cases) {
        const int before = rig->Panel->ConnectionCount();
        EXPECT_EQ(e.CordAllowed(c.from, c.outlet, c.to, c.inlet), c.made) << c.what;
        QJPatcherConnection* cord = e.Connect(c.from, c.outlet, c.to, c.inlet);
        EXPECT_EQ(cord != nullptr, c.made) << c.what;
        EXPECT_EQ(rig->Panel->ConnectionCount(), before + (c.made ? 1 : 0)) << c.what;
        if (cord) {
            ++made;
            EXPECT_EQ(EditsRig::Pipe(c.to)->Inlets[static_cast<size_t>(c.inlet)].Source, EditsRig::Pipe(c.from)) << c.what;
            EXPECT_EQ(EditsRig::Pipe(c.to)->Inlets[static_cast<size_t>(c.inlet)].SourceOutlet, c.outlet) << c.what;
        }
    }
    EXPECT_EQ(rig->Panel->ConnectionCount(), static_cast<int>(made) + own);
    rig->Panel->DeleteNode(bare);
    ExpectAgreement(*rig, "after the table");
    EXPECT_TRUE(rig->Messages.empty()) << "refusals are silent";
}

TEST_F(PatchEditsTest, DeletionsTakeTheCordsOutOfTheGraphFirstThenTheContraption)
{
    PatchEdits& e = *rig->Edits;
    QJPatcherNode* gen = rig->Add(rig->GenMaker);
    QJPatcherNode* fx = rig->Add(rig->FxMaker, 100, 100);
    QJPatcherNode* out = rig->Add(rig->SoundOutMaker, 200, 200);
    ASSERT_TRUE(gen && fx && out);
    ASSERT_TRUE(e.Connect(gen, 0, fx, 0) && e.Connect(gen, 1, fx, 1) && e.Connect(fx, 0, out, 0) &&
                e.Connect(fx, 1, out, 1));
    PatchEdits::ContraptionOf(fx)->ShowForm();
    ASSERT_EQ(TestForm::Live, 1);
    KVDynSigPipe* fxPipe = EditsRig::Pipe(fx);
    KVDynSigContext& context = *rig->Engine->GetSignalContext();

    // Disconnect: one cord leaves the panel and the graph; the panel marks the change.
    rig->Panel->Modified = false;
    ASSERT_TRUE(e.Disconnect(rig->Panel->Connections(0)));
    EXPECT_FALSE(fxPipe->InletConnected(0));
    EXPECT_TRUE(rig->Panel->Modified);
    ExpectAgreement(*rig, "a cord deleted");

    // Delete: the node's event sees its cords gone from the graph, its contraption still there.
    int cordsAtEvent = -1;
    bool contraptionAtEvent = false;
    auto handler = rig->Panel->OnDeleteNode;
    rig->Panel->OnDeleteNode = [&](QObject* sender, QJPatcherNode* node) {
        cordsAtEvent = int(fxPipe->InletConnected(1)) + int(fxPipe->HasTargets());
        contraptionAtEvent = TContraptionFactory::Instance()->ContraptionCount() == 3;
        handler(sender, node);
    };
    ASSERT_TRUE(e.Delete(fx));
    rig->Panel->OnDeleteNode = handler;
    EXPECT_EQ(cordsAtEvent, 0);
    EXPECT_TRUE(contraptionAtEvent);
    EXPECT_EQ(TestForm::Live, 0) << "the editor went with its contraption";
    EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), 2);
    EXPECT_EQ(std::find(context.AllPipes.begin(), context.AllPipes.end(), fxPipe), context.AllPipes.end());
    ExpectAgreement(*rig, "a node deleted");

    // The SoundOut's deletion stops the audio it played; the other module's does not.
    rig->Engine->StartOutput();
    ASSERT_TRUE(rig->Engine->IsOutputRunning());
    QJPatcherNode* gen2 = rig->Add(rig->GenMaker, 20, 250);
    ASSERT_TRUE(e.Connect(gen2, 0, out, 1));
    ASSERT_TRUE(e.Delete(gen));
    EXPECT_TRUE(rig->Engine->IsOutputRunning());
    ASSERT_TRUE(e.Delete(out));
    EXPECT_FALSE(rig->Engine->IsOutputRunning());
    EXPECT_FALSE(rig->Engine->HasSoundOut());
    EXPECT_FALSE(rig->Engine->OutStream.Locked()) << "the lock is free again";
    ExpectAgreement(*rig, "the stage deleted");

    e.Clear();
    EXPECT_EQ(rig->Panel->NodeCount(), 0);
    ExpectAgreement(*rig, "cleared");
}

TEST_F(PatchEditsTest, DrawnCordsReachTheGraphThroughTheEditsOnePerInletAndMarkThePanel)
{
    rig->Panel->show();
    QJPatcherNode* g1 = rig->Add(rig->GenMaker, 20, 20);
    QJPatcherNode* g2 = rig->Add(rig->GenMaker, 160, 20);
    QJPatcherNode* fx = rig->Add(rig->FxMaker, 80, 150);
    QWidget* view = rig->Panel->viewport();
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    };
    struct Case
    {
        QJPatcherNode* from;
        int outlet;
        int inlet;
        bool made;
    } cases[] = {{g1, 0, 0, true}, {g2, 1, 0, false}, {g2, 1, 1, true}, {g1, 1, 1, false}};
    for (const Case& c : cases) {
        rig->Panel->Modified = false;
        const int before = rig->Panel->ConnectionCount();
        drag(MainFormRig::Outlet(c.from, c.outlet), MainFormRig::Inlet(fx, c.inlet));
        EXPECT_EQ(rig->Panel->ConnectionCount(), before + (c.made ? 1 : 0));
        EXPECT_EQ(rig->Panel->Modified, c.made) << "a drawn cord is a change; a refused one is none";
        ExpectAgreement(*rig, "a drawn cord");
    }
    EXPECT_EQ(EditsRig::Pipe(fx)->Inlets[0].Source, EditsRig::Pipe(g1));
    EXPECT_EQ(EditsRig::Pipe(fx)->Inlets[1].Source, EditsRig::Pipe(g2));
    // The Delete key on a selected node: its cords and its contraption go through the edits.
    rig->Panel->SelectOnly(fx);
    QTest::keyClick(rig->Panel.get(), Qt::Key_Delete);
    EXPECT_TRUE(EditsRig::Pipe(g1)->Outlets[0].Targets.empty());
    ExpectAgreement(*rig, "a node deleted by its key");
}

// Clear over a random patch with loops, cords from a node into itself and more than one cord from an
// outlet: the panel reports the deletions bottom first, each node's cords last attached first, then
// the node; the order that plays between them holds only live modules (under ASan a deleted one would
// be reached) and is rebuilt once, at the end.
TEST_F(PatchEditsTest, ClearReportsEveryDeletionInThePanelsOrderAndRebuildsTheOrderOnce)
{
    PatchEdits& e = *rig->Edits;
    KVDynSigContext& context = *rig->Engine->GetSignalContext();
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        TContraptionMaker* makers[] = {&rig->GenMaker, &rig->FxMaker, &rig->MixMaker};
        std::vector<QJPatcherNode*> nodes;
        for (int i = 0; i < 30; ++i)
            nodes.push_back(rig->Add(*makers[pick(3)], pick(300), pick(200)));
        nodes.push_back(rig->Add(rig->SoundOutMaker, 150, 250));
        for (int i = 0; i < 120; ++i) {
            QJPatcherNode* from = nodes[static_cast<size_t>(pick(static_cast<int>(nodes.size())))];
            QJPatcherNode* to = nodes[static_cast<size_t>(pick(static_cast<int>(nodes.size())))];
            if (from->OutletCount > 0 && to->InletCount > 0)
                e.Connect(from, pick(from->OutletCount), to, pick(to->InletCount));
        }
        // What the panel's rule gives, worked out beforehand; and a node from the middle taken away
        // first, so that the panel's lists have a gap to close.
        ASSERT_TRUE(e.Delete(nodes[10]));
        auto name = [](const QJPatcherNode* n) { return PatchEdits::ContraptionOf(n)->Name; };
        std::vector<std::string> expected;
        std::set<const QJPatcherConnection*> gone;
        for (int i = 0; i < rig->Panel->NodeCount(); ++i) {
            const QJPatcherNode* n = rig->Panel->Nodes(i);
            for (auto c = n->Cords.rbegin(); c != n->Cords.rend(); ++c)
                if (gone.insert(*c).second)
                    expected.push_back("cord " + name((*c)->FromNode) + ":" + std::to_string((*c)->FromOutlet) +
                                       ">" + name((*c)->ToNode) + ":" + std::to_string((*c)->ToInlet));
            expected.push_back("node " + name(n));
        }

        const int generation = context.Generation;
        std::vector<std::string> reported;
        auto cordGoing = rig->Panel->OnDeleteConnection;
        auto nodeGoing = rig->Panel->OnDeleteNode;
        auto playOn = [&] {
            rig->Engine->LockEngine();
            context.ProcessBlock();
            rig->Engine->UnlockEngine();
            EXPECT_EQ(context.Generation, generation) << "seed " << seed;
            // The panel, looked at meanwhile, lists what is left, in order.
            for (int i = 0; i < rig->Panel->NodeCount(); ++i)
                ASSERT_NE(rig->Panel->Nodes(i), nullptr);
            for (int k = 0; k < rig->Panel->ConnectionCount(); ++k)
                ASSERT_NE(rig->Panel->Connections(k), nullptr);
        };
        rig->Panel->OnDeleteConnection = [&](QObject* sender, QJPatcherConnection* c, bool& abort) {
            reported.push_back("cord " + name(c->FromNode) + ":" + std::to_string(c->FromOutlet) + ">" +
                               name(c->ToNode) + ":" + std::to_string(c->ToInlet));
            cordGoing(sender, c, abort);
            playOn();
        };
        rig->Panel->OnDeleteNode = [&](QObject* sender, QJPatcherNode* n) {
            reported.push_back("node " + name(n));
            nodeGoing(sender, n);
            playOn();
        };
        e.Clear();
        rig->Panel->OnDeleteConnection = cordGoing;
        rig->Panel->OnDeleteNode = nodeGoing;
        EXPECT_EQ(reported, expected) << "seed " << seed;
        EXPECT_EQ(context.Generation, generation + 1) << "seed " << seed;
        EXPECT_TRUE(context.Limiters.empty());
        ExpectAgreement(*rig, "cleared, seed " + std::to_string(seed));
    }
}

// Delete of a selection that is part of the patch: two selected cords (one between selected nodes, one
// between kept nodes), then two selected nodes with cords inside the selection, across it, and one
// from a node to itself. The reports come as the panel has always given them: the selected cords last
// selected first, then the nodes last selected first, each one's cords last attached first and then
// the node; the order that plays between them holds only live modules and stands still, and is
// rebuilt once at the end (cord by cord it was rebuilt twice here). Kept nodes keep their cords to
// each other.
TEST_F(PatchEditsTest, DeletingASelectionReportsInThePanelsOrderKeepsTheRestAndRebuildsTheOrderOnce)
{
    PatchEdits& e = *rig->Edits;
    QJPatcherPanel& panel = *rig->Panel;
    KVDynSigContext& context = *rig->Engine->GetSignalContext();
    QJPatcherNode* g1 = rig->Add(rig->GenMaker, 10, 10);
    QJPatcherNode* g2 = rig->Add(rig->GenMaker, 150, 10);
    QJPatcherNode* f1 = rig->Add(rig->FxMaker, 10, 80);
    QJPatcherNode* f2 = rig->Add(rig->FxMaker, 150, 80);
    QJPatcherNode* m = rig->Add(rig->MixMaker, 80, 150);
    QJPatcherNode* out = rig->Add(rig->SoundOutMaker, 80, 220);
    ASSERT_TRUE(g1 && g2 && f1 && f2 && m && out);
    auto name = [](const QJPatcherNode* n) { return PatchEdits::ContraptionOf(n)->Name; };
    auto text = [&](const QJPatcherConnection* c) {
        return "cord " + name(c->FromNode) + ":" + std::to_string(c->FromOutlet) + ">" + name(c->ToNode) + ":" +
               std::to_string(c->ToInlet);
    };
    ASSERT_TRUE(e.Connect(g1, 0, f1, 0));
    ASSERT_TRUE(e.Connect(f1, 1, f1, 1));
    QJPatcherConnection* inside = e.Connect(f1, 0, m, 0);
    ASSERT_TRUE(e.Connect(g2, 0, m, 1));
    ASSERT_TRUE(e.Connect(f1, 1, f2, 0));
    ASSERT_TRUE(e.Connect(f2, 0, m, 2));
    ASSERT_TRUE(e.Connect(m, 0, out, 0));
    QJPatcherConnection* betweenKept = e.Connect(g2, 1, f2, 1);
    ASSERT_TRUE(e.Connect(f2, 1, out, 1));
    ASSERT_TRUE(inside && betweenKept);
    ASSERT_EQ(context.Limiters.size(), 1u) << "the cord from F1 into itself";
    ASSERT_TRUE(context.InOrder(rig->Pipe(g2)));

    panel.ClearSelection();
    panel.AddToSelection(f1);
    panel.AddToSelection(m);
    panel.AddConnectionToSelection(betweenKept);
    panel.AddConnectionToSelection(inside);
    const std::string G1 = name(g1), G2 = name(g2), F1 = name(f1), F2 = name(f2), M = name(m), Out = name(out);
    const std::vector<std::string> expected = {
        "cord " + F1 + ":0>" + M + ":0",  "cord " + G2 + ":1>" + F2 + ":1", "cord " + M + ":0>" + Out + ":0",
        "cord " + F2 + ":0>" + M + ":2",  "cord " + G2 + ":0>" + M + ":1",  "node " + M,
        "cord " + F1 + ":1>" + F2 + ":0", "cord " + F1 + ":1>" + F1 + ":1", "cord " + G1 + ":0>" + F1 + ":0",
        "node " + F1,
    };

    const int generation = context.Generation;
    std::vector<std::string> reported;
    auto cordGoing = panel.OnDeleteConnection;
    auto nodeGoing = panel.OnDeleteNode;
    auto playOn = [&] {
        rig->Engine->LockEngine();
        context.ProcessBlock();
        rig->Engine->UnlockEngine();
        EXPECT_EQ(context.Generation, generation) << "no rebuild before the end";
    };
    panel.OnDeleteConnection = [&](QObject* sender, QJPatcherConnection* c, bool& abort) {
        reported.push_back(text(c));
        cordGoing(sender, c, abort);
        playOn();
    };
    panel.OnDeleteNode = [&](QObject* sender, QJPatcherNode* n) {
        reported.push_back("node " + name(n));
        nodeGoing(sender, n);
        playOn();
    };
    panel.DeleteSelection();
    panel.OnDeleteConnection = cordGoing;
    panel.OnDeleteNode = nodeGoing;

    EXPECT_EQ(reported, expected);
    EXPECT_EQ(context.Generation, generation + 1);
    EXPECT_TRUE(panel.GetSelectedNodes().empty());
    EXPECT_TRUE(panel.GetSelectedConnections().empty());
    EXPECT_TRUE(panel.Modified);
    ASSERT_EQ(panel.NodeCount(), 4);
    ASSERT_EQ(panel.ConnectionCount(), 1);
    EXPECT_EQ(text(panel.Connections(0)), "cord " + F2 + ":1>" + Out + ":1");
    ExpectAgreement(*rig, "after the deletion");
    // What still leads to the SoundOut, and only that, is processed; the loop went with F1.
    EXPECT_EQ(context.UpdateList, (std::vector<KVDynSigPipe*>{rig->Pipe(f2), rig->Pipe(out)}));
    EXPECT_TRUE(context.Limiters.empty());
}

// A long seeded sequence of every edit, with ports in and out of range and inlets free and taken,
// checked after each edit against a model of the cords that must exist.
TEST_F(PatchEditsTest, AnySequenceOfEditsKeepsTheGraphTheListAndThePanelAgreeing)
{
    PatchEdits& e = *rig->Edits;
    std::mt19937 random(20240611u);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    TContraptionMaker* makers[] = {&rig->GenMaker, &rig->FxMaker, &rig->MixMaker, &rig->SoundOutMaker};
    using Node = const QJPatcherNode*;
    std::set<std::tuple<Node, int, Node, int>> model;
    int made = 0, refused = 0, deleted = 0;
    for (int step = 0; step < 4000; ++step) {
        const int nodes = rig->Panel->NodeCount();
        const int what = pick(100);
        if (nodes < 2 || what < 15) {
            TContraptionMaker* m = makers[pick(4)];
            const bool refusal = m == &rig->SoundOutMaker && rig->Engine->HasSoundOut();
            QJPatcherNode* n = rig->Add(*m, pick(300), pick(200));
            EXPECT_EQ(n == nullptr, refusal);
        } else if (what < 70) {
            QJPatcherNode* from = rig->Panel->Nodes(pick(nodes));
            QJPatcherNode* to = rig->Panel->Nodes(pick(nodes));
            const int outlet = pick(from->OutletCount + 2) - 1;
            const int inlet = pick(to->InletCount + 2) - 1;
            bool taken = false;
            for (const auto& [f, o, t, i] : model)
                taken = taken || (t == to && i == inlet);
            const bool allowed =
                outlet >= 0 && outlet < from->OutletCount && inlet >= 0 && inlet < to->InletCount && !taken;
            ASSERT_EQ(e.Connect(from, outlet, to, inlet) != nullptr, allowed) << "step " << step;
            if (allowed)
                model.insert({from, outlet, to, inlet});
            (allowed ? made : refused)++;
        } else if (what < 82 && rig->Panel->ConnectionCount() > 0) {
            QJPatcherConnection* cord = rig->Panel->Connections(pick(rig->Panel->ConnectionCount()));
            model.erase({cord->FromNode, cord->FromOutlet, cord->ToNode, cord->ToInlet});
            ASSERT_TRUE(e.Disconnect(cord));
        } else if (what < 94) {
            QJPatcherNode* node = rig->Panel->Nodes(pick(nodes));
            std::erase_if(model, [&](const auto& c) { return std::get<0>(c) == node || std::get<2>(c) == node; });
            ASSERT_TRUE(e.Delete(node));
            ++deleted;
        } else if (what < 99) {
            EXPECT_EQ(e.Discard(makers[pick(3)]->CreateContraption(rig->Engine.get(), "")), "");
        } else {
            e.Clear();
            model.clear();
        }
        std::set<std::tuple<Node, int, Node, int>> panel;
        for (int k = 0; k < rig->Panel->ConnectionCount(); ++k) {
            const QJPatcherConnection* c = rig->Panel->Connections(k);
            panel.insert({c->FromNode, c->FromOutlet, c->ToNode, c->ToInlet});
        }
        ASSERT_EQ(panel, model) << "step " << step;
        ExpectAgreement(*rig, "step " + std::to_string(step));
        if (HasFatalFailure() || HasFailure())
            return;
    }
    // The sequence reached every kind of outcome.
    EXPECT_GT(made, 150) << refused << " refused, " << deleted << " deleted";
    EXPECT_GT(refused, 1000);
    EXPECT_GT(deleted, 150);
}

} // namespace

// A document without a main window: it reads and writes documents as the main window's document
// does (the same patch, cords, reports and text from the same file), keeps the layout it read for
// writing it back, and opens and saves files through its controller, with no main window made.
#include "document_fixture.h"

#include "app/standalonedocument.h"
#include "controls/QJNumberEdit.h"

#include <gtest/gtest.h>

#include <QMainWindow>

#include <string>
#include <vector>

using namespace doctest;

namespace {

using Names = std::vector<std::string>;

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// What a read left: the patch as the panel holds it, the reports, and the text written from it.
struct Outcome
{
    bool Read = false;
    Names Nodes, Cords;
    std::vector<std::string> Reports;
    std::string Text;
    bool operator==(const Outcome&) const = default;
};

Names NodeNamesOf(const QJPatcherPanel& panel)
{
    Names names;
    for (int i = 0; i < panel.NodeCount(); ++i)
        names.push_back(PatchEdits::ContraptionOf(panel.Nodes(i))->Name);
    return names;
}

Names CordsOf(const QJPatcherPanel& panel)
{
    Names cords;
    for (int i = 0; i < panel.ConnectionCount(); ++i) {
        const QJPatcherConnection* c = panel.Connections(i);
        cords.push_back(PatchEdits::ContraptionOf(c->FromNode)->Name + ":" + std::to_string(c->FromOutlet) + ">" +
                        PatchEdits::ContraptionOf(c->ToNode)->Name + ":" + std::to_string(c->ToInlet));
    }
    return cords;
}

Outcome ReadInto(SKDocument& doc, const QJPatcherPanel& panel, std::vector<Message>& messages, const std::string& text)
{
    messages.clear();
    std::istringstream in(text);
    Outcome o;
    o.Read = doc.ReadFrom(in);
    o.Nodes = NodeNamesOf(panel);
    o.Cords = CordsOf(panel);
    for (const Message& m : messages)
        o.Reports.push_back(m.Caption.toStdString() + ": " + m.Text.toStdString());
    o.Text = doc.Text();
    return o;
}

// Nothing left on the engine's graph but its own two stages, without cords.
bool GraphIsEmpty(TAudioEngineModule& engine)
{
    return engine.GetSignalContext()->AllPipes.size() == 2 && !engine.SoundOut->HasCords() &&
           !engine.SoundIn->HasCords();
}

// A patch of real modules made through the main window and written by its document: presets, an
// open editor, cords of every kind the reader knows.
std::string WindowPatch(DocumentRig& rig)
{
    QJPatcherNode* ring = rig.Add("RingAM", 20, 20);
    QJPatcherNode* delay = rig.Add("SDelay", 40, 140);
    QJPatcherNode* harmonics = rig.Add("10Harmonics", 200, 30);
    QJPatcherNode* bass = rig.Add("Bassline", 220, 150);
    rig.Cord(harmonics, 0, ring, 0);
    rig.Cord(bass, 0, ring, 1);
    rig.Cord(ring, 0, delay, 0);
    rig.Cord(ring, 0, delay, 1);
    DocumentRig::Of(ring)->StorePreset(4);
    DocumentRig::Of(bass)->ShowForm();
    rig.Form->TempoNumberEditChange(nullptr, 97.5);
    rig.Form->Panel2->resize(210, rig.Form->Panel2->height());
    rig.Form->Client->Realign();
    const std::string text = rig.Doc().Text();
    rig.Doc().New();
    return text;
}

class StandaloneDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override { rig = std::make_unique<DocumentRig>(); }
    void TearDown() override { rig.reset(); }
    std::unique_ptr<DocumentRig> rig;
};

// The same texts read by the main window's document and by one without a window, one after the
// other on the same engine: the same patch, the same reports, the same text written back.
TEST_F(StandaloneDocumentTest, ReadsAndWritesEveryTextAsTheMainWindowsDocumentDoes)
{
    const std::string full = WindowPatch(*rig);
    auto edited = [&](auto change) {
        std::string t = full;
        change(t);
        return t;
    };
    const struct
    {
        const char* what;
        std::string text;
        size_t nodes, cords, reports; // what both keep and say
    } cases[] = {
        {"a full patch", full, 4, 4, 0},
        {"line feeds only", edited([](std::string& t) { std::erase(t, '\r'); }), 4, 4, 0},
        {"a second cord into an inlet and a cord to a module not there",
         edited([](std::string& t) {
             t.insert(t.rfind("end"), "\tRingAM_1\t0\tSDelay_1\t1\r\n\tGhost\t0\tSDelay_1\t0\r\n");
         }),
         4, 4, 1},
        {"cords to ports that are not there",
         edited([](std::string& t) {
             t.insert(t.rfind("end"), "\tRingAM_1\t7\tSDelay_1\t0\r\n\tRingAM_1\t0\tSDelay_1\t-1\r\n");
         }),
         4, 4, 1},
        {"cords before their modules, in a second section",
         Join({".skh 0.5", "connections:", "\tRingAM_1\t0\tRingAM_1\t1", "contraptions:",
               "\tRingAM\tRingAM_1\t{ 220, 1 }\t{}{ }{ 10 12 F Z Z 0 0 Z Z Z Z  }\t", "connections:",
               "\tRingAM_1\t0\tRingAM_1\t1", "end"}),
         1, 1, 0},
        {"cut inside a cord, no end", full.substr(0, full.find("connections:") + 40), 4, 0, 1},
        {"a newer version", edited([](std::string& t) { t.replace(0, 8, ".skh 1.5"); }), 0, 0, 1},
        {"no document", "RIFF....WAVE", 0, 0, 1},
        {"the older layout", Join({".skh 0.3", "tempo:", "\t90", "splitter:", "\t120", "end"}), 0, 0, 0},
    };
    TAudioEngineModule& engine = *rig->Engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both start from the panes a document without a window starts from.
        const DocumentLayout start;
        rig->Form->SetPatcherShown(start.PatcherShown);
        rig->Form->SetPropertiesShown(start.PropertiesShown);
        rig->Form->SetPatcherWidth(start.PatcherWidth);
        const Outcome window = ReadInto(rig->Doc(), *rig->Panel(), rig->Messages, c.text);
        const double windowTempo = rig->Form->TempoNumberEdit->Value();
        rig->Doc().New();
        {
            StandaloneDocument alone(engine);
            const Outcome standalone = ReadInto(alone.Document, alone.Panel, rig->Messages, c.text);
            EXPECT_EQ(standalone, window);
            EXPECT_EQ(window.Nodes.size(), c.nodes);
            EXPECT_EQ(window.Cords.size(), c.cords);
            EXPECT_EQ(window.Reports.size(), c.reports);
            EXPECT_EQ(alone.Layout.Tempo, windowTempo);
            EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), alone.Panel.NodeCount());
        }
        EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), 0) << "its patch went with it";
        EXPECT_TRUE(GraphIsEmpty(engine));
    }
}

// Without any main window: a document opens, keeps the layout it read, and saves the same text.
TEST(StandaloneDocument, OpensKeepsTheLayoutAndSavesWithNoMainWindow)
{
    RealModules modules;
    TMemorySettingsStore store;
    TManualWaveSystem waves;
    TestClipboard clip;
    TAudioEngineModule engine(store, &waves, clip);
    std::vector<Message> messages;
    const auto saved = EditorHost().MessageBox;
    EditorHost().MessageBox = [&](QWidget*, const QString& text, const QString& caption, QMessageBox::StandardButtons,
                                  QMessageBox::Icon) {
        messages.push_back({text, caption});
        return QMessageBox::Ok;
    };
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/song.skh";
    // Twenty empty presets, as the writer puts them.
    std::string none = "{ ";
    for (int i = 0; i < TSkellingContraption::PresetCount; ++i)
        none += i ? ", {  }" : "{  }";
    none += " }";
    const std::string text = Join(
        {".skh 0.5", "tempo:", "\t127.5", "visual1:", "\t9999", "\t0", "\t1", "contraptions:",
         "\tRingAM\tRingAM_3\t{ 220, 1 }\t" + none + "{ }{ 10 12 T Z Z 0 0 Z Z Z Z  }\t",
         "\t10Harmonics\t10Harmonics_1\t{ 100, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }\t" + none + "{ }{ 200 30 F Z Z 0 0 Z Z Z Z  }\t",
         "connections:", "\t10Harmonics_1\t0\tRingAM_3\t1", "end"});
    PutFile(path, text);
    {
        StandaloneDocument alone(engine);
        ASSERT_TRUE(alone.Controller.OpenFile(path));
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<QMainWindow*>(w), nullptr) << "no main window was made";
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(alone.Document.GetFileName(), path);
        EXPECT_FALSE(alone.Document.Modified);
        EXPECT_EQ(NodeNamesOf(alone.Panel), (Names{"RingAM_3", "10Harmonics_1"}));
        EXPECT_EQ(CordsOf(alone.Panel), (Names{"10Harmonics_1:0>RingAM_3:1"}));
        TSkellingContraption* ring = PatchEdits::ContraptionOf(alone.Panel.Nodes(0));
        EXPECT_EQ(ring->Processor->Inlets[1].Source, PatchEdits::ContraptionOf(alone.Panel.Nodes(1))->Processor);
        EXPECT_TRUE(ring->FormState->FormOpen()) << "its editor made, with no pane to show it in";
        EXPECT_EQ(alone.Layout.Tempo, 127.5);
        EXPECT_EQ(engine.GetSignalContext()->SamplesPerTick.load(), KVSamplesPerTick(127.5));
        EXPECT_EQ(alone.Layout.Kept.PatcherWidth, 9999);
        EXPECT_FALSE(alone.Layout.Kept.PatcherShown);
        EXPECT_TRUE(alone.Layout.Kept.PropertiesShown);

        // Saved again as read: the same text, byte for byte.
        ASSERT_TRUE(alone.Controller.Save());
        EXPECT_EQ(FileText(path), text);

        // The layout's width stays within what an int holds; a new document keeps the panes.
        ASSERT_TRUE(alone.Controller.OpenFile(path));
        std::istringstream wide(Join({".skh 0.5", "splitter:", "\t-40", "visual1:", "\t99999999999", "\t1", "\t0", "end"}));
        ASSERT_TRUE(alone.Document.ReadFrom(wide));
        EXPECT_EQ(alone.Layout.Kept.PatcherWidth, INT_MAX);
        EXPECT_FALSE(alone.Layout.Kept.PropertiesShown);
        alone.Document.ClearModified();
        ASSERT_TRUE(alone.Controller.New());
        EXPECT_EQ(alone.Panel.NodeCount(), 0);
        EXPECT_EQ(alone.Layout.Tempo, SKDocument::DefaultTempo);
        EXPECT_EQ(alone.Layout.Kept.PatcherWidth, INT_MAX);
    }
    EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), 0);
    EditorHost().MessageBox = saved;
}

} // namespace

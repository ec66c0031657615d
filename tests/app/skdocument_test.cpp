// The document text: what an empty patch writes, a full patch written, read and written again byte
// for byte, and the reader's tables: the header, the sections, the tempo, and damaged or hostile
// files, which load what they can and say once what was left out, a chain of 200 000 modules among
// them.
#include "document_fixture.h"

#include "controls/QJNumberEdit.h"

#include <gtest/gtest.h>

#include <QAction>

#include <cstring>
#include <string>
#include <vector>

using namespace doctest;

namespace {

using Names = std::vector<std::string>;

// Lines joined with CR LF, as the writer ends them.
std::string Lines(std::initializer_list<std::string> lines)
{
    // Each line gets its own CR LF, so the result always ends with one, and an empty list gives an
    // empty string.
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// One inlet passed on to one outlet: a chain of them carries its head's block to its end in one
// block only when every module runs after the one that feeds it.
class PassProcessor : public KVSignalProcessor
{
public:
    // Outlet 0 is bound to Out, so whatever module is corded to this outlet reads Out's samples
    // directly.
    PassProcessor() : KVSignalProcessor(nullptr, 1, 1) { SetOutletSignal(0, &Out); }
    // Copies exactly one block from the feeding signal. The copy carries the right block only if
    // the feeder's Process already ran for this block, which is the ordering the chain test
    // depends on.
    void Process() override { std::memcpy(Out.Samples, Inlets[0].Signal->Samples, sizeof(float) * KVBlockSize); }
    KVSignal Out;
};

class DocumentText : public ::testing::Test
{
protected:
    // A fresh rig for each test, so messages, nodes and file names never carry over. TearDown
    // destroys it before the next SetUp builds another.
    void SetUp() override { rig = std::make_unique<DocumentRig>(); }
    void TearDown() override { rig.reset(); }

    TMainForm& F() { return *rig->Form; }
    SKDocument& D() { return rig->Doc(); }

    // The record a contraption of that type and name at (x, y) writes, made by the real writer.
    std::string Record(const char* maker, const char* name, int x, int y)
    {
        TSkellingContraption* c =
            TContraptionFactory::Instance()->CreateContraption(rig->Engine.get(), maker, name);
        // An unknown maker yields no contraption, and the empty text then simply leaves that
        // record out of the document.
        if (!c)
            return {};
        // Set on the form state before writing, so the written record places the node at (x, y).
        c->FormState->NodeX = x;
        c->FormState->NodeY = y;
        std::ostringstream os;
        WriteContraption(os, *c);
        // Deleted as soon as its text is taken, so this helper leaves no live contraption behind,
        // only the record.
        delete c;
        // The leading tab marks the text as a record line inside a section, as the cord lines are
        // indented too.
        return "\t" + os.str();
    }
    // A document of Gen_1 -> Fx_1 (both outlets into both inlets) -> Fx_2 (outlet 0 into inlet 1).
    std::vector<std::string> Base()
    {
        // The damaged-file cases index into this list: 0 header, 1-2 tempo, 3-6 visual1 (width,
        // patcher shown, properties shown), 7 contraptions:, 8-10 the three records, 11
        // connections:, 12-14 the cords, 15 end.
        return {".skh 0.5",
                "tempo:",
                "\t120",
                "visual1:",
                "\t200",
                "\t1",
                "\t1",
                "contraptions:",
                Record("Gen", "Gen_1", 10, 10),
                Record("Fx", "Fx_1", 10, 100),
                Record("Fx", "Fx_2", 10, 200),
                "connections:",
                "\tGen_1\t0\tFx_1\t0",
                "\tGen_1\t1\tFx_1\t1",
                "\tFx_1\t0\tFx_2\t1",
                "end"};
    }
    // The ending is chosen per call, so the same lines can be written with LF only, as the
    // line-feeds case does.
    static std::string Join(const std::vector<std::string>& lines, const char* eol = "\r\n")
    {
        std::string text;
        for (const std::string& l : lines)
            text += l + eol;
        return text;
    }
    // How many read-error reports were shown, and their text together.
    std::pair<int, QString> Reports()
    {
        int n = 0;
        QString all;
        for (const Message& m : rig->Messages)
            if (m.Caption == SKDocument::ReadErrorCaption) {
                ++n;
                all += m.Text;
            }
        // Every message is cleared, not only the counted ones, so a second call straight after
        // returns {0, empty}.
        rig->Messages.clear();
        return {n, all};
    }

    std::unique_ptr<DocumentRig> rig;
};

TEST_F(DocumentText, AnEmptyPatchWritesTheEightFixedLinesInCrLf)
{
    // The width is written from the pane as laid out, so Realign must run before Text() for 222 to
    // appear instead of 200.
    F().Panel2->resize(222, F().Panel2->height());
    F().Client->Realign();
    // An empty patch still writes every section keyword, with nothing between contraptions: and
    // connections:.
    EXPECT_EQ(D().Text(), Lines({".skh 0.5", "tempo:", "\t120", "visual1:", "\t222", "\t1", "\t1", "contraptions:",
                                 "connections:", "end"}));

    // The layout as shown, and a tempo written back from the clock in general form.
    F().PropertiesPaneItemClick();
    F().TempoNumberEditChange(nullptr, 127.5);
    const std::string text = D().Text();
    EXPECT_NE(text.find("tempo:\r\n\t127.5\r\n"), std::string::npos) << text;
    // The click hid the properties pane, so visual1's flags read patcher 1, properties 0.
    EXPECT_NE(text.find("\t1\r\n\t0\r\ncontraptions:"), std::string::npos) << text;
}

TEST_F(DocumentText, AFullPatchWrittenReadAndWrittenAgainIsTheSameByteForByte)
{
    QJPatcherNode* ring = rig->Add("RingAM", 20, 20);
    QJPatcherNode* delay = rig->Add("SDelay", 40, 140);
    QJPatcherNode* harmonics = rig->Add("10Harmonics", 200, 30);
    QJPatcherNode* bass = rig->Add("Bassline", 220, 150);
    // Add returns null for a maker it cannot build, and all four nodes are needed before any cord
    // is drawn.
    ASSERT_TRUE(ring && delay && harmonics && bass);
    rig->Cord(harmonics, 0, ring, 0);
    rig->Cord(bass, 0, ring, 1);
    rig->Cord(ring, 0, delay, 0);
    // Outlet 0 of the ring modulator feeds both delay inlets. An outlet may carry several cords,
    // while an inlet takes only one (see the occupied-inlet case).
    rig->Cord(ring, 0, delay, 1);
    ASSERT_EQ(rig->Panel()->ConnectionCount(), 4);

    // Values away from the defaults, and presets in two slots of each.
    for (QJPatcherNode* n : {ring, delay, harmonics, bass}) {
        TSkellingContraption* c = DocumentRig::Of(n);
        KVPropertyTable* table = c->Processor->GetPropertyTable();
        // Slot 2 keeps the defaults. Slot 17, stored after the change, keeps the new values, and
        // slot 3 stays empty.
        c->StorePreset(2);
        for (int i = 0; i < table->Count(); ++i)
            if (table->PropertyAt(i).TypeCodeOf() == KVProperty::DoubleType) {
                auto& d = static_cast<KVDoubleProperty&>(table->PropertyAt(i));
                // For example, 1.0 becomes 0.875 and 0 becomes 0.125. A value of exactly 0.5 maps
                // onto itself and stays.
                d.Set(d.Get() * 0.75 + 0.125);
            }
        c->StorePreset(17);
    }
    // Two editors open, one of them moved.
    DocumentRig::Of(ring)->ShowForm();
    DocumentRig::Of(bass)->ShowForm();
    // The cast yields null if the shown form is of another type, and the assertion stops the test
    // there.
    auto* form = dynamic_cast<TContraptionForm*>(DocumentRig::Of(ring)->FormState->Form);
    ASSERT_NE(form, nullptr);
    form->SetBounds(200, 250, form->Bounds().width(), form->Bounds().height());
    F().TempoNumberEdit->SetValue(97.5);
    // Both calls are made: SetValue only changes what the edit shows, and the change handler
    // passes 97.5 on.
    F().TempoNumberEditChange(nullptr, 97.5);
    F().Panel2->resize(260, F().Panel2->height());
    F().Client->Realign();

    const std::string first = D().Text();
    size_t open = 0;
    // Counts every occurrence, resuming one past the last hit. With two editors shown, the record
    // text must contain the token twice.
    for (size_t at = first.find(" T Z Z "); at != std::string::npos; at = first.find(" T Z Z ", at + 1))
        ++open;
    ASSERT_EQ(open, 2u) << "two editors written as open";
    // The nodes in their z-order (drawing the cords raised the ones pressed), and the cords in theirs.
    const Names nodes = rig->NodeNames();
    const Names cords = rig->Cords();

    F().TempoNumberEdit->SetValue(120);
    // Tempo and width are moved away from the written values, so the read has to restore 97.5 and
    // 260 rather than merely leave them.
    F().Panel2->resize(100, F().Panel2->height());
    ASSERT_TRUE(rig->ReadText(first));
    EXPECT_EQ(Reports().first, 0);
    EXPECT_EQ(rig->NodeNames(), nodes);
    EXPECT_EQ(rig->Cords(), cords);
    EXPECT_EQ(cords.size(), 4u);
    EXPECT_EQ(F().TempoNumberEdit->Value(), 97.5);
    EXPECT_EQ(F().Panel2->width(), 260);
    auto named = [&](const char* name) { return TContraptionFactory::Instance()->FindContraption(name); };
    ASSERT_TRUE(named("RingAM_1") && named("SDelay_1") && named("10Harmonics_1") && named("Bassline_1"));
    EXPECT_TRUE(named("RingAM_1")->FormState->FormOpen());
    EXPECT_TRUE(named("Bassline_1")->FormState->FormOpen());
    EXPECT_FALSE(named("SDelay_1")->FormState->FormOpen());
    EXPECT_TRUE(named("RingAM_1")->PresetHasData(17));
    EXPECT_FALSE(named("RingAM_1")->PresetHasData(3));
    // The cords reach the graph: the ring modulator's first inlet reads the oscillator's output.
    KVSignalProcessor* ringP = named("RingAM_1")->Processor;
    // The read connects the actual processors: the inlet holds the same signal object as the
    // oscillator's outlet.
    EXPECT_EQ(ringP->Inlets[0].Signal, named("10Harmonics_1")->Processor->Outlets[0].Signal);
    EXPECT_EQ(ringP->Context, rig->Engine->GetSignalContext());
    // Writing again must reproduce every byte, including node order, editor positions and presets.
    EXPECT_EQ(D().Text(), first);
}

TEST_F(DocumentText, TheHeaderDecidesWhetherTheFileIsReadAtAll)
{
    struct Case
    {
        const char* header;
        const char* refusal; // null: read
    } cases[] = {
        {".skh 0.5", nullptr},
        {".skh\t0.5", nullptr},
        {"  .skh   0.5", nullptr},
        {"\t.skh \t0.5\t", nullptr},
        {".skh 0.9", nullptr},
        {".skh 0.1", nullptr},
        {".skh 0.91", SKDocument::NewerVersion},
        {".skh 1", SKDocument::NewerVersion},
        {".skh 1e30", SKDocument::NewerVersion},
        {".SKH 0.5", SKDocument::NotADocument},
        {".skh", SKDocument::NotADocument},
        {".skh zero", SKDocument::NotADocument},
        {"skh 0.5", SKDocument::NotADocument},
        {"", SKDocument::NotADocument},
        {"RIFF\x01\x02 WAVE", SKDocument::NotADocument},
    };
    std::vector<std::string> lines = Base();
    for (const Case& c : cases) {
        lines[0] = c.header;
        // A node added before each read makes a refusal's reset to an empty patch visible as
        // NodeCount 0.
        rig->Add("Gen", 300, 300); // something to replace
        // Set each time, so a refusal must drop the name (untitled) and a successful read must
        // keep it.
        D().SetFileName(rig->Path("song.skh"));
        rig->Messages.clear();
        const bool read = rig->ReadText(Join(lines));
        EXPECT_EQ(read, c.refusal == nullptr) << c.header;
        if (c.refusal) {
            ASSERT_EQ(rig->Messages.size(), 1u) << c.header;
            EXPECT_EQ(rig->Messages[0].Text, c.refusal);
            EXPECT_EQ(rig->Messages[0].Caption, "Error Reading Document");
            EXPECT_EQ(rig->Panel()->NodeCount(), 0) << "an empty patch: " << c.header;
            EXPECT_FALSE(D().HasFileName()) << "untitled: " << c.header;
            EXPECT_FALSE(rig->Modified()) << "a new document: " << c.header;
        } else {
            EXPECT_TRUE(rig->Messages.empty()) << c.header;
            EXPECT_EQ(rig->NodeNames(), (Names{"Gen_1", "Fx_1", "Fx_2"})) << c.header;
            EXPECT_EQ(D().GetFileName(), rig->Path("song.skh")) << c.header;
        }
    }
}

TEST_F(DocumentText, TheLayoutSectionsSetThePanesAndClampTheWidth)
{
    // The splitter's maximum, which both sections clamp to.
    const int most = static_cast<int>(F().WinSplit1->MaxTargetSize());
    ASSERT_GT(most, 300);
    struct Case
    {
        const char* what;
        bool patcherBefore, propertiesBefore;
        std::vector<std::string> section;
        int width; // -1: the patcher fills the window
        bool patcher, properties;
    } cases[] = {
        {"splitter: the width only", true, true, {"splitter:", "\t300"}, 300, true, true},
        {"splitter: a hidden patcher stays hidden", false, true, {"splitter:", "\t300"}, 300, false, true},
        {"splitter: above the maximum", true, true, {"splitter:", "\t5000"}, most, true, true},
        {"splitter: negative is the maximum", true, true, {"splitter:", "\t-5"}, most, true, true},
        {"visual1: both shown", false, false, {"visual1:", "\t250", "\t1", "\t1"}, 250, true, true},
        {"visual1: patcher hidden", true, true, {"visual1:", "\t250", "\t0", "\t1"}, 250, false, true},
        {"visual1: properties hidden, the patcher fills", true, true, {"visual1:", "\t250", "\t1", "\t0"}, -1, true,
         false},
        {"visual1: above the maximum", true, true, {"visual1:", "\t99999", "\t1", "\t1"}, most, true, true},
    };
    // The menu clicks toggle the panes, so each is clicked only when its state differs from the
    // one the case starts from.
    for (const Case& c : cases) {
        if (F().PatcherPaneItem->isChecked() != c.patcherBefore)
            F().PatcherPaneItemClick();
        if (F().PropertiesPaneItem->isChecked() != c.propertiesBefore)
            F().PropertiesPaneItemClick();
        // Header, one section and end, so each section is tested alone.
        std::vector<std::string> lines = {".skh 0.5"};
        lines.insert(lines.end(), c.section.begin(), c.section.end());
        lines.push_back("end");
        ASSERT_TRUE(rig->ReadText(Join(lines))) << c.what;
        EXPECT_EQ(Reports().first, 0) << c.what;
        EXPECT_EQ(!F().Panel2->isHidden(), c.patcher) << c.what;
        EXPECT_EQ(!F().ScrollBox->isHidden(), c.properties) << c.what;
        // Width -1 stands for the whole client width. For example, the -5 and 5000 splitter cases
        // both expect most.
        EXPECT_EQ(F().Panel2->width(), c.width < 0 ? F().ClientWidth() : c.width) << c.what;
    }
}

// A read ends with the patcher's scroll range brought up to date: a node beyond the pane can be
// scrolled to at once, not only after the first click.
TEST_F(DocumentText, AfterAReadTheScrollBarsReachEveryNode)
{
    std::vector<std::string> lines = Base();
    // Inserted just before connections: as a fourth record, at (900, 700), well outside the pane.
    lines.insert(std::find(lines.begin(), lines.end(), "connections:"), Record("Fx", "Fx_3", 900, 700));
    ASSERT_TRUE(rig->ReadText(Join(lines)));
    ASSERT_EQ(F().PatcherPanel->NodeCount(), 4);
    const QJPatcherNode* far = F().PatcherPanel->Nodes(3);
    // Guards the premise: the node must really lie beyond the viewport for the scroll checks to
    // mean anything.
    ASSERT_GT(far->Box.Right, F().PatcherPanel->viewport()->width());
    EXPECT_TRUE(F().PatcherPanel->HorzBarShown());
    EXPECT_TRUE(F().PatcherPanel->VertBarShown());
    EXPECT_GE(F().PatcherPanel->ContentRect().Right, far->Box.Right);
    EXPECT_GE(F().PatcherPanel->ContentRect().Bottom, far->Box.Bottom);
}

TEST_F(DocumentText, AStoredTempoIsClampedToTheTempoRange)
{
    struct Case
    {
        const char* stored;
        double tempo;
        bool reported;
    } cases[] = {
        {"127.5", 127.5, false}, {"60", 60, false},     {"240", 240, false},      {"0", 1, false},
        {"-5", 1, false},        {"1000", 240, false},  {"1e300", 240, false},    {"0.25", 1, false},
        {"fast", 120, true},     {"nan", 120, true},    {"1e999", 120, true},
    };
    // The clamp range is 1 to 240: 0, -5 and 0.25 give 1, while 1000 and 1e300 give 240. "fast",
    // "nan" and the overflowing 1e999 give 120 with one report. A bad value gives 120 even right
    // after the case that left 240, rather than the last value.
    for (const Case& c : cases) {
        ASSERT_TRUE(rig->ReadText(Join({".skh 0.5", "tempo:", std::string("\t") + c.stored, "end"}))) << c.stored;
        EXPECT_EQ(F().TempoNumberEdit->Value(), c.tempo) << c.stored;
        // The engine's samples-per-tick follows the clamped tempo, not the stored text.
        EXPECT_EQ(rig->Engine->GetSignalContext()->SamplesPerTick.load(), KVSamplesPerTick(c.tempo)) << c.stored;
        EXPECT_EQ(Reports().first, c.reported ? 1 : 0) << c.stored;
    }
}

TEST_F(DocumentText, DamagedOrHostileFilesLoadWhatTheyCanAndSayOnceWhatWasLeftOut)
{
    const Names all = {"Gen_1", "Fx_1", "Fx_2"};
    const Names allCords = {"Gen_1:0>Fx_1:0", "Gen_1:1>Fx_1:1", "Fx_1:0>Fx_2:1"};
    const std::vector<std::string> base = Base();
    // Each case edits its own copy of the base lines.
    auto with = [&](auto change) {
        std::vector<std::string> lines = base;
        change(lines);
        return Join(lines);
    };
    struct Case
    {
        const char* what;
        std::string text;
        Names nodes;
        Names cords;
        std::vector<const char*> reported; // each in the one report; empty: no report
    } cases[] = {
        {"line feeds only", Join(base, "\n"), all, allCords, {}},
        {"no end", with([](auto& l) { l.pop_back(); }), all, allCords, {"ends before its last line"}},
        {"cut inside a record",
         Join({base[0], base[1], base[2], base[7], base[8], base[9].substr(0, base[9].size() / 2)}),
         {"Gen_1"},
         {},
         {"line 6: the Fx module \"Fx_1\"", "also ends before"}},
        {"a damaged record costs only itself and its cords",
         with([](auto& l) { l[9] = "\tFx\tFx_1\t{ 1, 2 }\tgarbage"; }),
         {"Gen_1", "Fx_2"},
         {},
         {"line 10: the Fx module \"Fx_1\""}},
        {"a 200-character line where a keyword belongs is an unknown section",
         with([](auto& l) { l.insert(l.begin() + 7, std::string(200, 'k')); }), all, allCords, {}},
        {"a 200-character record of no known type",
         with([](auto& l) { l.insert(l.begin() + 9, "\t" + std::string(199, 'x')); }), all, allCords, {}},
        {"an unknown section is skipped whole",
         with([](auto& l) { l.insert(l.begin() + 1, {"future:", "\tcontraptions:", "\tend", "\t1"}); }), all,
         allCords, {}},
        {"a module type this program lacks, and a cord to it",
         with([](auto& l) {
             l.insert(l.begin() + 9, "\tDrumsOfTomorrow\tD_1\t{ }\t{}{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t");
             l.insert(l.end() - 1, "\tD_1\t0\tFx_2\t0");
         }),
         all, allCords, {}},
        {"a cord to an instance no record made",
         with([](auto& l) { l.insert(l.begin() + 13, "\tGhost_1\t0\tFx_2\t0"); }), all, allCords, {}},
        {"a cord into an occupied inlet",
         with([](auto& l) { l.insert(l.end() - 1, "\tGen_1\t0\tFx_2\t1"); }), all, allCords,
         {"line 16: the cord from \"Gen_1\" to \"Fx_2\""}},
        {"cords to ports that are not there",
         with([](auto& l) {
             l.insert(l.end() - 1, "\tGen_1\t2\tFx_2\t0");
             l.insert(l.end() - 1, "\tGen_1\t0\tFx_2\t-1");
             l.insert(l.end() - 1, "\tGen_1\t0\tFx_2\t99999999999999999999");
         }),
         all, allCords, {"line 16: the cord", "line 17: the cord", "line 18: a cord"}},
        {"a cord line that does not parse",
         with([](auto& l) { l.insert(l.end() - 1, "\tGen_1\tzero\tFx_2\t0"); }), all, allCords, {"line 16: a cord"}},
        {"an empty record line", with([](auto& l) { l.insert(l.begin() + 8, "\t"); }), all, allCords,
         {"line 9: an empty module record"}},
        {"a missing value is not taken from the next keyword",
         with([](auto& l) { l.erase(l.begin() + 2); }), all, allCords, {"line 3: the tempo"}},
        {"garbage after the header",
         Join({".skh 0.5", "\x7f\x01\x02", "\t\xff\xfe", "{{{{ }}}", "\t\"\"\"\t9\t\"\t"}), {}, {},
         {"ends before its last line"}},
        {"values cut off at the end of the file", Join({".skh 0.5", "visual1:", "\t100"}), {}, {},
         {"whether the patcher pane is shown", "whether the properties pane is shown", "also ends before"}},
    };
    for (const Case& c : cases) {
        rig->Messages.clear();
        // Even damaged files count as read; what was left out shows in one report.
        EXPECT_TRUE(rig->ReadText(c.text)) << c.what;
        EXPECT_EQ(rig->NodeNames(), c.nodes) << c.what;
        EXPECT_EQ(rig->Cords(), c.cords) << c.what;
        const auto [count, text] = Reports();
        EXPECT_EQ(count, c.reported.empty() ? 0 : 1) << c.what << ": " << text.toStdString();
        for (const char* part : c.reported)
            EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << c.what << ": " << text.toStdString();
        // After every case, damaged or not, no override cursor is left and the form draws again.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the arrow back: " << c.what;
        EXPECT_TRUE(F().updatesEnabled()) << "drawing resumed: " << c.what;
        // What was read is whole: every node is on the graph, and nothing half-read is left alive.
        EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), rig->Panel()->NodeCount()) << c.what;
        for (int i = 0; i < rig->Panel()->NodeCount(); ++i)
            EXPECT_EQ(DocumentRig::Of(rig->Panel()->Nodes(i))->Processor->Context, rig->Engine->GetSignalContext());
    }
}

// A serial chain of 200 000 modules into the SoundOut, far beyond what anyone draws by hand, opened
// from its file as File > Open does, played through the engine's fill routine and taken apart by
// File > New, all on the test thread's own stack (8 MB by default, less to spare under ASan).
TEST_F(DocumentText, ASerialChainOf200000ModulesOpensPlaysAndClearsOnTheThreadsOwnStack)
{
    constexpr int Length = 200000;
    // Makes "Pass" known to the factory for this test, so Record and the reader can build
    // PassProcessor modules.
    TMakerTemplate<PassProcessor, void> pass("Pass", "Effects", 0, false);

    // Gen_1 -> P0 -> P1 -> ... -> P199999 -> SoundOut, left inlet.
    const std::string link = Record("Pass", "P", 20, 20);
    // Points just after "P" in "\tP\t". If the match is at 5, this gives 7, and splicing i there
    // turns the name into P0, P1 and so on.
    const size_t namedAt = link.find("\tP\t") + 2;
    // npos + 2 wraps to 1 in size_t, so this is the not-found result shifted as namedAt was.
    ASSERT_NE(namedAt, std::string::npos + 2);
    std::string text = ".skh 0.5\r\ntempo:\r\n\t120\r\nvisual1:\r\n\t180\r\n\t1\r\n\t1\r\ncontraptions:\r\n" +
                       Record("Gen", "Gen_1", 10, 10) + "\r\n";
    for (int i = 0; i < Length; ++i)
        text += link.substr(0, namedAt) + std::to_string(i) + link.substr(namedAt) + "\r\n";
    text += Record("SoundOut", "SoundOut", 10, 400) + "\r\nconnections:\r\n\tGen_1\t0\tP0\t0\r\n";
    for (int i = 0; i + 1 < Length; ++i)
        text += "\tP" + std::to_string(i) + "\t0\tP" + std::to_string(i + 1) + "\t0\r\n";
    text += "\tP" + std::to_string(Length - 1) + "\t0\tSoundOut\t0\r\nend\r\n";
    const std::string path = rig->Path("chain.skh");
    // The text goes to a real file so OpenFile reads it as File > Open would; clearing it
    // afterwards frees the large string.
    PutFile(path, text);
    text.clear();

    KVDynSigContext& graph = *rig->Engine->GetSignalContext();
    const size_t stages = graph.UpdateList.size(); // the engine's own, in the order from the start
    ASSERT_TRUE(rig->Controller().OpenFile(path));
    EXPECT_EQ(Reports().first, 0) << Reports().second.toStdString();
    // 200 002 nodes: Gen_1, 200 000 Pass modules and SoundOut. 200 001 cords: Gen_1 to P0, 199 999
    // links, and P199999 to SoundOut.
    ASSERT_EQ(rig->Panel()->NodeCount(), Length + 2);
    ASSERT_EQ(rig->Panel()->ConnectionCount(), Length + 1);
    // The update list grows by one fewer than the nodes added.
    ASSERT_EQ(graph.UpdateList.size(), stages + Length + 1);

    // Played: the generator's level reaches the device in the first block, on the left only.
    GenProcessor::Level = 0.5f;
    // Four stereo blocks, prefilled with 1 so that any sample left unwritten would show.
    std::vector<int16_t> device(2 * 4 * KVBlockSize, 1);
    ASSERT_EQ(rig->Engine->OutStreamFillBuffer(nullptr, device.data(), static_cast<int>(4 * KVBlockSize)), 4);
    for (size_t i = 0; i < device.size(); i += 2) {
        // 0.5 comes out as 16383 on every left sample of all four blocks and 0 on every right one.
        ASSERT_EQ(device[i], 16383) << i / 2;
        ASSERT_EQ(device[i + 1], 0) << i / 2;
    }

    // Cleared as File > New clears it.
    ASSERT_TRUE(rig->Controller().New());
    EXPECT_EQ(rig->Panel()->NodeCount(), 0);
    EXPECT_EQ(rig->Panel()->ConnectionCount(), 0);
    EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), 0);
    // New removes every stage the document added and leaves the engine's own.
    EXPECT_EQ(graph.UpdateList.size(), stages);
    EXPECT_FALSE(rig->Engine->HasSoundOut());
}

TEST_F(DocumentText, TitlesAreTheFileNameUpToItsFirstDot)
{
    // The title is the file name up to its first dot. Dots in folders are ignored, and a name
    // starting with a dot (".skh", ".hidden.skh") is kept whole.
    const struct
    {
        const char* path;
        const char* title;
    } cases[] = {
        {"/home/me/Live.set.skh", "Live"},
        {"/songs/Groove.skh", "Groove"},
        {"/songs/no dot here", "no dot here"},
        {"plain", "plain"},
        {"/dotted.dir/inside", "inside"},
        {"/songs/.skh", ".skh"},
        {"/songs/.hidden.skh", ".hidden.skh"},
    };
    for (const auto& c : cases) {
        D().SetFileName(c.path);
        EXPECT_EQ(D().GetTitle(), c.title) << c.path;
    }
    const std::string longName = "/songs/" + std::string(300, 'n') + ".skh";
    D().SetFileName(longName);
    // 300 characters pass through whole.
    EXPECT_EQ(D().GetTitle(), std::string(300, 'n')) << "no fixed buffer";
    D().FreeFileName();
    // Without a file name the title is "Untitled".
    EXPECT_EQ(D().GetTitle(), "Untitled");
}

} // namespace

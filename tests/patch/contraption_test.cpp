/*
 * Tests contraptions: their twenty preset slots, the clipboard text of a preset, the written
 * record and how it reads back, instance naming by maker number, factory lookups, editor form
 * state and destruction. Synth is a processor with three properties, FakeForm is an editor that
 * counts what its state asks of it, and StageMaker makes at most one contraption over a processor
 * it keeps itself. The fixture makes contraptions through makers or from record text and keeps
 * them in Made. TearDown deletes every contraption before any maker and expects the factory to
 * hold none.
 */
#include "patch/contraption.h"
#include "patch/formstate.h"
#include "patch/host.h"
#include "patch/maker.h"
#include "support/fakeengine.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::FakeClipboard;
using testsupport::FakeEngine;

// Synth fills its output with Level on each Process. It counts Reset calls and live instances, so
// tests can tell whether reading reset a processor and whether deleting a contraption deleted its
// processor.
class Synth : public KVSignalProcessor
{
public:
    Synth() : KVSignalProcessor(nullptr, 1, 1)
    {
        SetOutletSignal(0, &Out);
        // Alive is shared by every Synth, including the Stage member of each StageMaker. Tests
        // therefore compare it with a value taken just before the step being checked.
        ++Alive;
    }
    ~Synth() override { --Alive; }
    void Process() override { Out.Fill(static_cast<float>(Level.Get())); }
    void Reset() override { ++Resets; }
    KVPropertyTable* GetPropertyTable() override
    {
        // Static, so one class description serves every Synth.
        static KVStaticPropertyTable::ClassInfo info;
        // The order here is the order values take in records and preset text, e.g. "{ 0.5, 16,
        // \"\" }" for the defaults.
        return DescribeProperties(info, {{"Level", Level}, {"Steps", Steps}, {"File", File}});
    }

    KVDoubleProperty Level{0.5};
    KVIntProperty Steps{16};
    KVCStringProperty File{""};
    KVSignal Out;
    int Resets = 0;
    static inline int Alive = 0;
};

// An editor that records what its state asks of it and reports its own destruction.
class FakeForm : public TEditorForm
{
public:
    // State is taken from the contraption's FormState when the form is built, so that state must
    // already exist.
    FakeForm(TEngineHost* engine, TSkellingContraption* contraption)
        : Engine(engine), State(contraption->FormState.get())
    {
        ++Made;
    }
    // Reporting the destruction is what clears FormOpen and marks the engine changed when a user
    // closes the form.
    ~FakeForm() override { State->FormDestroyed(); }
    void UpdateControls() override { ++Updates; }
    // Copies the live position into the state. Writing a record of an open form shows LiveTop and
    // LiveLeft, not the stored values.
    void SaveFormPosition() override
    {
        State->FormTop = LiveTop;
        State->FormLeft = LiveLeft;
    }
    void SetCaption(const std::string& caption) override { Caption = caption; }
    void ShowInPane() override { ++Shows; }

    TEngineHost* Engine;
    TContraptionFormState* State;
    std::string Caption;
    int Updates = 0;
    int Shows = 0;
    // LiveTop and LiveLeft stand for where the form is on screen. They start at 0, which is why a
    // freshly read form writes "0 0".
    int LiveTop = 0;
    int LiveLeft = 0;
    static inline int Made = 0;
};

using SynthMaker = TMakerTemplate<Synth, FakeForm>;
using PlainMaker = TMakerTemplate<Synth, void>;

// A maker of one instance over a processor it does not own, as the engine's stages are.
class StageMaker : public TContraptionMaker
{
public:
    // The third argument is the help context passed to ShowHelpContext, as HelpTopics checks.
    StageMaker() : TContraptionMaker("Stage", "Input / Output", 1000, true) {}
    TSkellingContraption* CreateContraption(TEngineHost* engine, const char* name) override
    {
        // Instance is set once the first contraption exists, so a second request gets null.
        if (Instance)
            return nullptr;
        // The false flag leaves Stage alive when the contraption is deleted, as
        // SingleInstanceMaker checks through Synth::Alive.
        return new TSkellingContraption(engine, this, &Stage, name, false);
    }
    Synth Stage;
};

class ContraptionTest : public ::testing::Test
{
protected:
    // Contraptions go before the makers that made them, as at the end of the program.
    void TearDown() override
    {
        // Contraptions refer to their makers, so they go first. Each deletion must also remove the
        // contraption from the factory for the count check to hold.
        for (TSkellingContraption* c : Made)
            delete c;
        Made.clear();
        EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), 0);
        // Destroying the makers takes them out of the factory's maker list, as
        // FactoryListsAndLookups shows.
        Makers.clear();
    }
    template <class M, class... Args>
    M& NewMaker(Args... args)
    {
        Makers.push_back(std::make_unique<M>(args...));
        // The element just pushed was made as an M, so the downcast gives back the derived maker.
        return static_cast<M&>(*Makers.back());
    }
    TSkellingContraption* Make(TContraptionMaker& maker, const char* name = "")
    {
        // A maker may refuse and return null. Only real contraptions are kept for TearDown.
        TSkellingContraption* c = maker.CreateContraption(&Engine, name);
        if (c)
            Made.push_back(c);
        return c;
    }
    void Delete(TSkellingContraption* c)
    {
        // Removed from Made first, so TearDown never deletes it a second time.
        std::erase(Made, c);
        delete c;
    }
    TSkellingContraption* Read(const std::string& text)
    {
        std::istringstream is(text);
        // Reads one record. The result is null when the maker is unknown or refuses the instance.
        TSkellingContraption* c = TContraptionFactory::Instance()->ReadContraption(&Engine, is);
        if (c)
            Made.push_back(c);
        return c;
    }
    // Every maker in these tests builds a Synth, so the cast matches.
    static Synth& ProcessorOf(TSkellingContraption* c) { return static_cast<Synth&>(*c->Processor); }

    FakeEngine Engine;
    std::vector<std::unique_ptr<TContraptionMaker>> Makers;
    std::vector<TSkellingContraption*> Made;
};

// ---- presets ----

TEST_F(ContraptionTest, CurrentPresetRules)
{
    auto& maker = NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    TSkellingContraption* c = Make(maker);
    EXPECT_EQ(c->CurrentPreset, 0);

    struct Step
    {
        const char* Action;
        int Slot;
        int Current;
    };
    // Slots run 0 to 19. Store and recall set CurrentPreset, even a recall of the empty slot 7.
    // Clearing another slot (5 while 3 is current) keeps it, and clearing or cutting the current
    // slot gives -1, as does marking a change. Copy and paste keep it. Slot 20 and slot -1 are
    // ignored, so storing 20 leaves 19 current.
    const Step steps[] = {
        {"store", 3, 3},   {"clear", 5, 3},  {"clear", 3, -1}, {"recall", 7, 7}, {"mark", 0, -1},
        {"store", 19, 19}, {"copy", 19, 19}, {"paste", 2, 19}, {"store", 20, 19}, {"recall", -1, 19},
        {"clear", 20, 19}, {"store", 0, 0},  {"cut", 0, -1},   {"recall", 4, 4},
    };
    for (const Step& s : steps) {
        const std::string a = s.Action;
        if (a == "store")
            c->StorePreset(s.Slot);
        else if (a == "recall")
            c->RecallPreset(s.Slot);
        else if (a == "clear")
            c->ClearPreset(s.Slot);
        else if (a == "copy")
            c->CopyPreset(s.Slot);
        else if (a == "cut")
            c->CutPreset(s.Slot);
        else if (a == "paste")
            c->PastePreset(s.Slot);
        else
            c->MarkChanged(true);
        EXPECT_EQ(c->CurrentPreset, s.Current) << a << " " << s.Slot;
    }
    EXPECT_FALSE(c->PresetHasData(20));
    EXPECT_FALSE(c->PresetHasData(-1));
    EXPECT_EQ(c->GetPreset(20), nullptr);
    // The preset edits marked the document changed.
    EXPECT_TRUE(Engine.Changed);
}

TEST_F(ContraptionTest, StoreAndRecallMarkTheRecalledValues)
{
    auto& maker = NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    TSkellingContraption* c = Make(maker);
    Synth& p = ProcessorOf(c);
    p.Level.Set(0.25);
    p.File.Set("kick.wav");
    c->StorePreset(1);
    p.Level.Set(0.75);
    p.File.Set("snare.wav");
    // Clearing the change flags first shows that recall marks every property changed, even Steps
    // whose value it leaves at 16.
    p.Level.TestAndClearChanged();
    p.Steps.TestAndClearChanged();
    c->RecallPreset(1);
    EXPECT_EQ(p.Level.Get(), 0.25);
    EXPECT_STREQ(p.File.Get(), "kick.wav");
    EXPECT_TRUE(p.Level.Changed());
    EXPECT_TRUE(p.Steps.Changed());
}

TEST_F(ContraptionTest, ClipboardRoundTrips)
{
    auto& maker = NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    TSkellingContraption* a = Make(maker);
    TSkellingContraption* b = Make(maker);
    ProcessorOf(a).Level.Set(440.0);
    ProcessorOf(a).File.Set("a \"b\" {c}");
    a->StorePreset(2);
    a->CopyPreset(2);
    ASSERT_TRUE(Engine.Clip.Content);
    // The clipboard holds "preset: ", the maker name, then the values in braces. Quotes inside a
    // string are backslash-escaped, and braces inside it are kept as they are.
    EXPECT_EQ(*Engine.Clip.Content, "preset: Synth { 440, 16, \"a \\\"b\\\" {c}\" }");
    EXPECT_TRUE(b->ClipboardHasPreset());

    // Pasting fills slot 5 but leaves CurrentPreset at 6.
    b->CurrentPreset = 6;
    b->PastePreset(5);
    EXPECT_EQ(b->CurrentPreset, 6);
    ASSERT_TRUE(b->PresetHasData(5));
    b->RecallPreset(5);
    EXPECT_EQ(ProcessorOf(b).Level.Get(), 440.0);
    EXPECT_STREQ(ProcessorOf(b).File.Get(), "a \"b\" {c}");

    // Copying an empty slot, then pasting it, empties the slot.
    a->CopyPreset(9);
    // An empty slot copies as braces around two spaces, and pasting that clears the target slot.
    EXPECT_EQ(*Engine.Clip.Content, "preset: Synth {  }");
    b->PastePreset(5);
    EXPECT_FALSE(b->PresetHasData(5));

    // Cutting copies, then clears.
    a->CutPreset(2);
    EXPECT_FALSE(a->PresetHasData(2));
    // The cut slot's values are still on the clipboard, so pasting them fills b's slot 0.
    b->PastePreset(0);
    EXPECT_TRUE(b->PresetHasData(0));
}

TEST_F(ContraptionTest, ClipboardRefusals)
{
    auto& maker = NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    TSkellingContraption* c = Make(maker);
    c->StorePreset(0);
    struct Case
    {
        std::optional<std::string> Text;
        bool Has;
        bool Pastes;
    };
    // Has is what ClipboardHasPreset reports; Pastes is whether PastePreset(0) changed slot 0. The
    // prefix and the name are matched with case, and the name must end there ("Synthi" fails). A
    // name that passes can still paste nothing when its values are missing, cut short or in square
    // brackets.
    const Case cases[] = {
        {std::nullopt, false, false},
        {"", false, false},
        {"preset: S", false, false},             // nine characters
        {"preset: Synthi { 1 }", false, false},  // another maker
        {"preset: Other { 1 }", false, false},
        {"Preset: Synth { 1 }", false, false},
        {"preset: synth { 1 }", false, false},
        {"preset:XSynth { 1 }", true, true},     // the eighth character is not examined
        {"preset: Synth", true, false},          // a name alone: offered, but pastes nothing
        {"preset: Synth ", true, false},
        {"preset: Synth { 1, 2, \"x\" ", true, false}, // cut short: pastes nothing
        {"preset: Synth [ 1 ]", true, false},
        {"preset: Synth { 1 }", true, true},
    };
    const std::string stored = "preset: Synth { 0.5, 16, \"\" }";
    for (const Case& k : cases) {
        // Slot 0 is restored before each case, so any change comes from that case's paste alone.
        c->StorePreset(0);
        Engine.Clip.Content = k.Text;
        EXPECT_EQ(c->ClipboardHasPreset(), k.Has) << k.Text.value_or("(none)");
        c->PastePreset(0);
        // Comparing slot 0's clipboard text with its stored form tells whether the paste changed
        // it.
        EXPECT_EQ(c->PresetClipboardText(0) != stored, k.Pastes) << k.Text.value_or("(none)");
    }
    // The name is looked for only in the first 62 characters.
    Engine.Clip.Content = "preset: " + std::string(60, 'S') + " { 1 }";
    EXPECT_FALSE(c->ClipboardHasPreset());
    const std::string fits(54, 'L');  // "preset: " and the name fill the 62 exactly
    const std::string longer(55, 'L'); // its last character lies past them
    auto& fitting = NewMaker<SynthMaker>(fits.c_str(), "Effects", 0, false);
    auto& cut = NewMaker<SynthMaker>(longer.c_str(), "Effects", 0, false);
    Engine.Clip.Content = "preset: " + fits + " { 1 }";
    // Make gives a contraption of the 54-character maker, whose name just fits in the window.
    EXPECT_TRUE(Make(fitting)->ClipboardHasPreset());
    Engine.Clip.Content = "preset: " + longer + " { 1 }";
    EXPECT_FALSE(Make(cut)->ClipboardHasPreset());
}

// ---- records ----

TEST_F(ContraptionTest, RecordLayout)
{
    auto& maker = NewMaker<PlainMaker>("Plain", "Effects", 0, false);
    TSkellingContraption* c = Make(maker);
    c->FormState->NodeX = 40;
    c->FormState->NodeY = 96;
    c->FormState->FormTop = 10;
    c->FormState->FormLeft = 230;
    std::ostringstream os;
    WriteContraption(os, *c);
    // Twenty empty slots, each written as braces around two spaces and separated by ", ".
    std::string presets = "{ ";
    for (int i = 0; i < 20; ++i)
        presets += i ? ", {  }" : "{  }";
    presets += " }";
    // Tab-separated: maker name, instance name, current values, then the preset list, an empty "{
    // }" block and the form state. The form state holds NodeX NodeY, F for a closed form, then
    // FormTop FormLeft, with the letters between written as they stand.
    EXPECT_EQ(os.str(), "Plain\tPlain_1\t{ 0.5, 16, \"\" }\t" + presets + "{ }{ 40 96 F Z Z 10 230 Z Z Z Z  }\t");
}

TEST_F(ContraptionTest, RecordWrittenReadAndWrittenAgainIsIdentical)
{
    auto& maker = NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    TSkellingContraption* c = Make(maker);
    Synth& p = ProcessorOf(c);
    p.Level.Set(0.3);
    p.File.Set("loops/a b.wav");
    // Slots 0, 3, 4 and 19 hold Steps 0, 9, 12 and 57; the others stay empty.
    for (int slot : {0, 3, 4, 19}) {
        p.Steps.Set(slot * 3);
        c->StorePreset(slot);
    }
    p.Steps.Set(-7);
    c->FormState->NodeX = -12;
    c->FormState->NodeY = 300;
    c->ShowForm();
    auto* form = static_cast<FakeForm*>(c->FormState->Form);
    form->LiveTop = 55; // dragged since it opened
    form->LiveLeft = -4;

    std::ostringstream first;
    WriteContraption(first, *c);
    // The open form writes T and its live position 55 -4, not the stored FormTop and FormLeft.
    EXPECT_NE(first.str().find("{ -12 300 T Z Z 55 -4 Z Z Z Z  }"), std::string::npos);

    // Text after the record must not disturb reading it.
    TSkellingContraption* back = Read(first.str() + "\r\nnext");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Name, c->Name);
    // Reading a record resets the new processor exactly once.
    EXPECT_EQ(ProcessorOf(back).Resets, 1);
    // A record with T opens the form again on reading.
    EXPECT_TRUE(back->FormState->FormOpen());
    EXPECT_FALSE(back->PresetHasData(1));
    EXPECT_TRUE(back->PresetHasData(19));
    auto* backForm = static_cast<FakeForm*>(back->FormState->Form);
    // The newly made form starts at 0 0, so it is moved to the first form's position before the
    // second write is compared.
    backForm->LiveTop = 55;
    backForm->LiveLeft = -4;

    std::ostringstream second;
    WriteContraption(second, *back);
    EXPECT_EQ(second.str(), first.str());
}

TEST_F(ContraptionTest, RecordOfAnUnknownTypeConsumesOnlyItsNames)
{
    NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    // The maker "Unknown" does not exist. The reader takes only the two names and leaves the
    // stream at the values' opening brace.
    std::istringstream is("Unknown\tSome_1\t{ 1 }\t{}{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t");
    EXPECT_EQ(TContraptionFactory::Instance()->ReadContraption(&Engine, is), nullptr);
    std::string rest;
    ASSERT_TRUE(TContraptionFactory::ReadToken(is, rest));
    EXPECT_EQ(rest, "{");
    EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), 0);
}

TEST_F(ContraptionTest, PresetListsInRecords)
{
    NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    // Shared record tail: an empty block, then a form state with NodeX 1, NodeY 2, FormTop 3 and
    // FormLeft 4.
    const std::string tail = "{ }{ 1 2 F Z Z 3 4 Z Z Z Z  }\t";
    struct Case
    {
        std::string Presets;
        bool Fails;
        std::vector<int> Filled; // slots that hold values afterwards
    };
    // Twenty-two non-empty entries, each with a quoted "}" that must not end the list early.
    std::string twentyTwo = "{ ";
    for (int i = 0; i < 22; ++i)
        twentyTwo += i ? ", { 1, 2, \"}\" }" : "{ 1, 2, \"}\" }";
    twentyTwo += " }";
    std::vector<int> all(20);
    for (int i = 0; i < 20; ++i)
        all[static_cast<size_t>(i)] = i;
    // Empty entries leave their slot empty, and entries past the twentieth are dropped. A ";"
    // stops the list after its first entry, and a missing closing brace after the second. A failed
    // list still yields a contraption, but its form state is not checked.
    const Case cases[] = {
        {"{}", false, {}},
        {"{ {  }, { 1 } }", false, {1}},
        {"{ { 1 }, {  }, { 2, 3 } }", false, {0, 2}},
        {twentyTwo, false, all},
        {"{ { 1 }; { 2 } }", true, {0}},
        {"{ { 1 }, { 2 }", true, {0, 1}},
    };
    for (const Case& k : cases) {
        TSkellingContraption* c = Read("Synth\tS\t{ 1 }\t" + k.Presets + tail);
        ASSERT_NE(c, nullptr) << k.Presets;
        std::vector<int> filled;
        for (int i = 0; i < 20; ++i)
            if (c->PresetHasData(i))
                filled.push_back(i);
        EXPECT_EQ(filled, k.Filled) << k.Presets;
        if (!k.Fails) {
            EXPECT_EQ(c->FormState->NodeX, 1) << k.Presets;
            EXPECT_EQ(c->FormState->FormLeft, 4) << k.Presets;
        }
        // Deleted at once, so each case reads into a factory holding no earlier "S".
        Delete(c);
    }
}

TEST_F(ContraptionTest, NamesThatNeedQuotesReadBack)
{
    std::ostringstream tokens;
    WriteNameToken(tokens, "a b");
    tokens << '\t';
    WriteNameToken(tokens, "plain");
    tokens << '\t';
    WriteNameToken(tokens, "");
    // Names holding a space, and the empty name, are quoted; a plain name is written bare.
    EXPECT_EQ(tokens.str(), "\"a b\"\tplain\t\"\"");

    auto& maker = NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    // Names with a space, a tab or an inner quote all come back equal after a write and a read.
    for (const char* name : {"two words", "tab\there", "in\"side"}) {
        TSkellingContraption* c = Make(maker, name);
        std::ostringstream os;
        WriteContraption(os, *c);
        TSkellingContraption* back = Read(os.str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Name, name);
        Delete(back);
        Delete(c);
    }
}

// ---- naming ----

TEST_F(ContraptionTest, NamingByMaker)
{
    auto& ring = NewMaker<SynthMaker>("RingAM", "Effects", 1007, false);
    auto& mixer = NewMaker<SynthMaker>("S2Mixer", "Mixers", 1014, false);
    TSkellingContraption* a = Make(ring);
    TSkellingContraption* b = Make(ring);
    TSkellingContraption* c = Make(ring);
    // New names are the maker name, an underscore and the lowest free number from 1.
    EXPECT_EQ(a->Name, "RingAM_1");
    EXPECT_EQ(b->Name, "RingAM_2");
    EXPECT_EQ(c->Name, "RingAM_3");
    Delete(b);
    // Deleting RingAM_2 freed 2, so the next one takes it.
    EXPECT_EQ(Make(ring)->Name, "RingAM_2");

    // Names from a document mark their number, whatever comes before the underscore.
    Make(ring, "RingAM_7");
    Make(mixer, "Mix_3");
    EXPECT_TRUE(ring.UsedNumbers.Used(7));
    EXPECT_TRUE(mixer.UsedNumbers.Used(3));
    // None of these mark a number: no underscore, 0, a number above 1024, the zero-padded form,
    // non-digits and a hyphen.
    for (const char* unmarked : {"Mix", "Mix_0", "Mix_2000", "Mix_0000000005", "Mix_x5", "Mix-5"})
        Make(mixer, unmarked);
    Make(mixer, "_4");
    for (int n = 1; n <= 1024; ++n)
        EXPECT_EQ(mixer.UsedNumbers.Used(n), n == 3 || n == 4) << n;
    // Numbers 3 and 4 are taken, so the third new mixer gets 5.
    EXPECT_EQ(Make(mixer)->Name, "S2Mixer_1");
    EXPECT_EQ(Make(mixer)->Name, "S2Mixer_2");
    EXPECT_EQ(Make(mixer)->Name, "S2Mixer_5");
    // Ring holds 1, 2, 3 and 7, so it goes on with 4, 5, 6 and then 8.
    EXPECT_EQ(Make(ring)->Name, "RingAM_4");
    EXPECT_EQ(Make(ring)->Name, "RingAM_5");
    EXPECT_EQ(Make(ring)->Name, "RingAM_6");
    EXPECT_EQ(Make(ring)->Name, "RingAM_8");

    // A new document frees every number.
    TContraptionFactory::Instance()->ResetInstanceNumbers();
    EXPECT_FALSE(ring.UsedNumbers.Used(1));
}

TEST_F(ContraptionTest, NeverGivesANameThatIsAlreadyTaken)
{
    auto& maker = NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    // A document with the same name twice; deleting one frees the number the other still holds.
    TSkellingContraption* first = Make(maker, "Synth_1");
    Make(maker, "Synth_1");
    Delete(first);
    // Both contraptions carried number 1, and the first deletion freed it.
    EXPECT_FALSE(maker.UsedNumbers.Used(1));
    TSkellingContraption* fresh = Make(maker);
    // Number 1 is free, but the name Synth_1 is still in use, so the maker moves on to 2.
    EXPECT_EQ(fresh->Name, "Synth_2");
    EXPECT_FALSE(maker.UsedNumbers.Used(1)); // the skipped number is not kept
    EXPECT_EQ(TContraptionFactory::Instance()->FindContraption("Synth_1")->Name, "Synth_1");

    // Another maker's contraption under this maker's next name is skipped as well.
    auto& other = NewMaker<PlainMaker>("Other", "Effects", 0, false);
    Make(other, "Synth_3");
    // Synth_3 belongs to the other maker but still blocks that name, so 4 is given.
    EXPECT_EQ(Make(maker)->Name, "Synth_4");
}

TEST_F(ContraptionTest, AllNumbersInUse)
{
    auto& maker = NewMaker<PlainMaker>("Full", "Effects", 0, false);
    for (int i = 0; i < 1024; ++i)
        Make(maker);
    EXPECT_EQ(Made.back()->Name, "Full_1024");
    // With all 1024 numbers taken, the next names are Full_0, then Full_1025 and Full_1026.
    EXPECT_EQ(Make(maker)->Name, "Full_0");
    EXPECT_EQ(Make(maker)->Name, "Full_1025");
    EXPECT_EQ(Make(maker)->Name, "Full_1026");
    // TakeLowestFree gives 0 when no number is free.
    EXPECT_EQ(maker.UsedNumbers.TakeLowestFree(), 0);
    // Made[99] is the hundredth contraption, named Full_100, and deleting it frees 100 for the
    // next.
    Delete(Made[99]); // Full_100
    EXPECT_EQ(Make(maker)->Name, "Full_100");
}

TEST_F(ContraptionTest, SingleInstanceMaker)
{
    auto& maker = NewMaker<StageMaker>();
    TSkellingContraption* c = Make(maker);
    ASSERT_NE(c, nullptr);
    // A single-instance contraption takes the maker's name without a number.
    EXPECT_EQ(c->Name, "Stage");
    EXPECT_EQ(maker.Instance, c);
    EXPECT_EQ(Make(maker), nullptr);
    // A record of a second instance is refused and consumes only its two names.
    std::istringstream second("Stage\tStage\t{ 1 }\t{}{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t");
    EXPECT_EQ(TContraptionFactory::Instance()->ReadContraption(&Engine, second), nullptr);
    std::string rest;
    ASSERT_TRUE(TContraptionFactory::ReadToken(second, rest));
    EXPECT_EQ(rest, "{");
    // A new document frees numbers but keeps the single instance.
    TContraptionFactory::Instance()->ResetInstanceNumbers();
    EXPECT_EQ(maker.Instance, c);
    const int alive = Synth::Alive;
    Delete(c);
    EXPECT_EQ(maker.Instance, nullptr);
    // Stage is still usable after its contraption is gone; its property table still points at its
    // own Level.
    EXPECT_EQ(Synth::Alive, alive); // the stage was not the contraption's to delete
    EXPECT_EQ(&maker.Stage.GetPropertyTable()->PropertyAt(0), &maker.Stage.Level);
}

TEST_F(ContraptionTest, FactoryListsAndLookups)
{
    TContraptionFactory* f = TContraptionFactory::Instance();
    // Other tests' makers may be registered, so indexes are taken relative to this count.
    const int before = f->MakerCount();
    {
        SynthMaker a("A", "Effects", 1, false);
        PlainMaker b("B", "Filters", 2, false);
        SynthMaker a2("A", "Mixers", 3, false);
        ASSERT_EQ(f->MakerCount(), before + 3);
        // Makers are listed in construction order, and out-of-range indexes give null.
        EXPECT_EQ(f->Maker(before), &a);
        EXPECT_EQ(f->Maker(before + 1), &b);
        EXPECT_EQ(f->Maker(before + 2), &a2);
        EXPECT_EQ(f->Maker(-1), nullptr);
        EXPECT_EQ(f->Maker(before + 3), nullptr);

        // Creation by maker name picks the first registered maker of that name and matches case.
        // An unknown name gives null.
        TSkellingContraption* c = f->CreateContraption(&Engine, "A", "");
        ASSERT_NE(c, nullptr);
        Made.push_back(c);
        EXPECT_EQ(c->Maker, &a); // the first of that name
        EXPECT_EQ(f->CreateContraption(&Engine, "a", ""), nullptr);
        EXPECT_EQ(f->CreateContraption(&Engine, "C", ""), nullptr);
        EXPECT_EQ(f->FindContraption("A_1"), c);
        EXPECT_EQ(f->FindContraption("a_1"), nullptr);
        // The newest contraption is last in the factory's list.
        EXPECT_EQ(f->Contraption(f->ContraptionCount() - 1), c);
        EXPECT_EQ(f->Contraption(f->ContraptionCount()), nullptr);
        Delete(c);
    }
    // The three makers left the list when their scope ended.
    EXPECT_EQ(f->MakerCount(), before);
}

// Names from documents may repeat: a name finds the first of its contraptions still alive, in the
// order they were made, whatever was made or deleted in between.
TEST_F(ContraptionTest, FindContraptionGivesTheFirstLiveOneOfThatName)
{
    auto& synth = NewMaker<SynthMaker>("Synth", "Effects", 1, false);
    auto& plain = NewMaker<PlainMaker>("Plain", "Effects", 2, false);
    TContraptionFactory* f = TContraptionFactory::Instance();
    // Made in the order X, Y, X, X (two makers); xs holds the X's.
    std::vector<TSkellingContraption*> xs = {Make(synth, "X")};
    TSkellingContraption* y = Make(plain, "Y");
    xs.push_back(Make(plain, "X"));
    xs.push_back(Make(synth, "X"));
    struct Step
    {
        int deleted; // the index into xs of the one deleted; -1: a new "X" made at the end
        int firstX;  // the index of the one found; -1: none
    } steps[] = {{-1, 0}, {1, 0}, {0, 2}, {2, 3}, {3, -1}};
    for (const Step& s : steps) {
        if (s.deleted >= 0)
            Delete(xs[static_cast<size_t>(s.deleted)]);
        else
            xs.push_back(Make(synth, "X"));
        EXPECT_EQ(f->FindContraption("X"), s.firstX >= 0 ? xs[static_cast<size_t>(s.firstX)] : nullptr)
            << "after deleting " << s.deleted;
        EXPECT_EQ(f->FindContraption("Y"), y);
        EXPECT_EQ(f->FindContraption("x"), nullptr);
        EXPECT_EQ(f->FindContraption(""), nullptr);
    }
    // A contraption renamed while alive is still taken out of the lookup when it goes.
    y->Name = "Z";
    Delete(y);
    EXPECT_EQ(f->FindContraption("Y"), nullptr);
    EXPECT_EQ(f->FindContraption("Z"), nullptr);
}

TEST_F(ContraptionTest, HelpTopics)
{
    std::vector<int> shown;
    // The hook receives each maker's help context when it shows help.
    TContraptionFactory::Instance()->ShowHelpContext = [&](int context) { shown.push_back(context); };
    PlainMaker withHelp("H", "Effects", 1012, false);
    PlainMaker without("N", "Effects", 0, false);
    withHelp.ShowHelp();
    without.ShowHelp();
    TContraptionFactory::Instance()->ShowHelpContext = nullptr;
    withHelp.ShowHelp();
    // The maker with 0 shows nothing, and no call is made once the hook is null.
    EXPECT_EQ(shown, std::vector<int>{1012});
}

TEST(ContraptionTokens, ReadToken)
{
    // Whitespace of every kind is skipped. A bare token ends at whitespace, a quoted one at its
    // closing quote, and "after" follows that quote directly.
    std::istringstream is("  \t\r\nbare \"quoted name\"\"\"next\"" + std::string(150, 'q') + "\" " +
                          std::string(120, 'b') + " \"" + std::string(150, 'L') + "\"after \"unterminated");
    std::string t;
    const std::string expected[] = {
        "bare",
        "quoted name",
        "",
        "next\"" + std::string(94, 'q'), // a bare token may hold quotes; cut at 99
        std::string(99, 'b'),
        std::string(99, 'L'), // cut, and read to its closing quote
        "after",
        "unterminated", // the end of the stream ends it
    };
    for (const std::string& e : expected) {
        ASSERT_TRUE(TContraptionFactory::ReadToken(is, t)) << e;
        EXPECT_EQ(t, e);
    }
    // Past the last token, reading fails and sets the stream's fail bit.
    EXPECT_FALSE(TContraptionFactory::ReadToken(is, t));
    EXPECT_TRUE(is.fail());

    std::istringstream last("final");
    ASSERT_TRUE(TContraptionFactory::ReadToken(last, t));
    EXPECT_EQ(t, "final");
    // A bare token ended by the end of the stream reads without setting fail.
    EXPECT_FALSE(last.fail());
}

// ---- form state ----

TEST_F(ContraptionTest, FormOpensLazilyAndClosingMarksTheChange)
{
    auto& maker = NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    TSkellingContraption* c = Make(maker);
    const int made = FakeForm::Made;
    c->ShowForm();
    auto* form = static_cast<FakeForm*>(c->FormState->Form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(FakeForm::Made, made + 1);
    // The caption is the contraption's name.
    EXPECT_EQ(form->Caption, "Synth_1");
    EXPECT_EQ(form->Updates, 2); // by the maker, then by the showing
    EXPECT_EQ(form->Shows, 1);
    EXPECT_TRUE(Engine.Changed);
    // After the first showing CurrentPreset is -1, where the fresh contraption had 0.
    EXPECT_EQ(c->CurrentPreset, -1);

    Engine.Changed = false;
    c->StorePreset(2);
    // An already open form gets one more update and show, and the slot stored just before stays
    // current.
    c->ShowForm(); // already open: reloaded and shown, nothing made, nothing marked
    EXPECT_EQ(FakeForm::Made, made + 1);
    EXPECT_EQ(form->Updates, 3);
    EXPECT_EQ(form->Shows, 2);
    EXPECT_FALSE(Engine.Changed);
    EXPECT_EQ(c->CurrentPreset, 2);

    delete form; // the user closes it
    // Deleting the form reaches FormDestroyed through FakeForm's destructor.
    EXPECT_FALSE(c->FormState->FormOpen());
    EXPECT_TRUE(Engine.Changed);

    auto& plain = NewMaker<PlainMaker>("Plain", "Effects", 0, false);
    TSkellingContraption* p = Make(plain);
    Engine.Changed = false;
    // A maker with a void form builds no editor, so showing does nothing and marks nothing.
    p->ShowForm();
    EXPECT_FALSE(p->FormState->FormOpen());
    EXPECT_FALSE(Engine.Changed);
}

TEST_F(ContraptionTest, FormStateText)
{
    auto& maker = NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    TSkellingContraption* c = Make(maker);
    TContraptionFormState& s = *c->FormState;
    struct Case
    {
        const char* Text;
        bool Opens;
        int NodeX, NodeY, Top, Left;
    };
    // Any whitespace separates fields, and the fields between the letters can hold any word. Only
    // an upper-case "T" opens the form.
    const Case cases[] = {
        {"{ 40 96 F Z Z 10 230 Z Z Z Z  }", false, 40, 96, 10, 230},
        {"{ -5 -6 t Z Z -7 -8 Z Z Z Z  }", false, -5, -6, -7, -8},
        {"{\n1\t2 T a b 3 4 w x y z }", true, 1, 2, 3, 4},
    };
    for (const Case& k : cases) {
        // Closes the form a previous case opened; deleting null does nothing.
        delete s.Form;
        std::istringstream is(std::string(k.Text) + " after");
        ReadFormState(is, s);
        EXPECT_FALSE(is.fail()) << k.Text;
        EXPECT_EQ(s.FormOpen(), k.Opens) << k.Text;
        EXPECT_EQ(s.NodeX, k.NodeX);
        EXPECT_EQ(s.NodeY, k.NodeY);
        EXPECT_EQ(s.FormTop, k.Top);
        EXPECT_EQ(s.FormLeft, k.Left);
        std::string rest;
        is >> rest;
        // The reader stops right after the closing brace.
        EXPECT_EQ(rest, "after") << k.Text;
    }
    std::ostringstream os;
    WriteFormState(os, s);
    // The open form is the third case's new FakeForm, so the position written is its live 0 0, not
    // the 3 4 that was read.
    EXPECT_EQ(os.str(), "{ 1 2 T Z Z 0 0 Z Z Z Z  }"); // the open form's live position

    delete s.Form;
    std::istringstream bad("{ 1 x F");
    ReadFormState(bad, s);
    // A non-number where NodeY belongs fails the stream and leaves the form closed.
    EXPECT_TRUE(bad.fail());
    EXPECT_FALSE(s.FormOpen());

    // The reader checks nothing: a record that breaks after its "T" still opens the editor.
    std::istringstream broken("{ 5 6 T Z Z x");
    ReadFormState(broken, s);
    EXPECT_TRUE(broken.fail());
    EXPECT_EQ(s.NodeX, 5);
    EXPECT_TRUE(s.FormOpen());
}

// ---- destruction ----

TEST_F(ContraptionTest, DestructionDeletesAnOwnedProcessorAndItsCords)
{
    auto& maker = NewMaker<SynthMaker>("Synth", "Effects", 1007, false);
    const int alive = Synth::Alive;
    TSkellingContraption* source = Make(maker);
    TSkellingContraption* dest = Make(maker);
    // Every slot is filled, so the deleted contraption goes with all twenty presets in use.
    for (int slot = 0; slot < 20; ++slot)
        source->StorePreset(slot);
    ASSERT_TRUE(source->Processor->SetContext(&Engine.Context));
    ASSERT_TRUE(dest->Processor->SetContext(&Engine.Context));
    // Connects source's output 0 to dest's input 0 inside the engine context.
    ASSERT_TRUE(Engine.Context.Connect(source->Processor, 0, dest->Processor, 0, false));
    EXPECT_TRUE(dest->Processor->InletConnected(0));
    source->ShowForm();

    Engine.LockEngine();
    Delete(source);
    Engine.UnlockEngine();
    // Only dest's Synth is left of the two, so the owned processor was deleted.
    EXPECT_EQ(Synth::Alive, alive + 1);
    EXPECT_FALSE(dest->Processor->InletConnected(0));
    // Deleting the source took down its cord to dest; the context keeps one pipe.
    EXPECT_EQ(Engine.Context.AllPipes.size(), 1u);
    // A block still runs with the source's processor gone.
    Engine.Context.ProcessBlock();
}

} // namespace

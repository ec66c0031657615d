#include "modules/mixers/busses.h"

#include "mixertest.h"
#include "modules/makerlist.h"
#include "patch/maker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace mixertest;

namespace {

struct Sources
{
    KVSignal In[4] = {Ramp(1.0f, 0.25f), Ramp(-3.0f, 0.5f), Ramp(100.0f, -1.0f), Ramp(0.125f, 2.0f)};
};

// An inlet's expected contribution: the source block In[source] (-1: nothing).
struct BussCase
{
    const char* What;
    bool Stereo;
    int Size;                  // inputs (mono) or pairs (stereo)
    std::vector<int> Patched;  // inlet k is fed with source k % 4
    std::vector<int> LeftSum;  // the sources whose sum the first output carries
    std::vector<int> RightSum; // and the second
};

KVSignal SumOf(const Sources& s, const std::vector<int>& which)
{
    KVSignal sum;
    for (int k : which)
        sum += s.In[k];
    return sum;
}

} // namespace

TEST(Busses, OutputsArePlainSumsOfWhatIsPatched)
{
    const BussCase cases[] = {
        {"M4Buss inlets 1 and 3", false, 4, {1, 3}, {1, 3}, {}},
        {"M12Buss inlet 0 only", false, 12, {0}, {0}, {}},
        {"M2Buss both", false, 2, {0, 1}, {0, 1}, {}},
        {"S2Buss inlet 1 (a right side) only: on both outputs", true, 2, {1}, {1}, {1}},
        {"S2Buss pair 0 and the left of pair 1", true, 2, {0, 1, 2}, {0, 2}, {1, 2}},
        {"S2Buss the right of pair 1 only", true, 2, {3}, {3}, {3}},
        {"S3Buss pairs 0 and 1 whole", true, 3, {0, 1, 2, 3}, {0, 2}, {1, 3}},
    };
    Sources s;
    for (const BussCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::unique_ptr<KVSignalProcessor> buss;
        if (c.Stereo)
            buss = std::make_unique<SKStereoBuss>(nullptr, c.Size);
        else
            buss = std::make_unique<SKMonoBuss>(nullptr, c.Size);
        for (int k : c.Patched)
            Patch(*buss, k, &s.In[k % 4]);
        buss->Process();
        const KVSignal left = SumOf(s, c.LeftSum);
        // Added in inlet order, as the buss does, so the float sums match to the last bit.
        for (uint32_t j = 0; j < KVBlockSize; ++j)
            ASSERT_EQ(Out(*buss, 0)[j], left[j]) << "sample " << j;
        if (c.Stereo) {
            const KVSignal right = SumOf(s, c.RightSum);
            for (uint32_t j = 0; j < KVBlockSize; ++j)
                ASSERT_EQ(Out(*buss, 1)[j], right[j]) << "sample " << j;
        }
    }
}

TEST(Busses, NothingPatchedGivesSilenceAlsoAfterSound)
{
    Sources s;
    SKMonoBuss mono(nullptr, 3);
    SKStereoBuss stereo(nullptr, 3);
    Patch(mono, 2, &s.In[2]);
    Patch(stereo, 5, &s.In[2]);
    mono.Process();
    stereo.Process();
    ASSERT_FALSE(AllZero(mono.Output));
    ASSERT_FALSE(AllZero(stereo.Left));
    Unpatch(mono, 2);
    Unpatch(stereo, 5);
    mono.Process();
    stereo.Process();
    EXPECT_TRUE(AllZero(mono.Output));
    EXPECT_TRUE(AllZero(stereo.Left));
    EXPECT_TRUE(AllZero(stereo.Right));
}

TEST(Busses, ACordFromItsOwnOutletAddsWhatTheBlockHoldsSoFar)
{
    // Inlet 1 reads the buss's own output: sample j of inlet 1 is read after inlet 0 was copied there.
    Sources s;
    SKMonoBuss buss(nullptr, 2);
    Patch(buss, 0, &s.In[0]);
    Patch(buss, 1, &buss.Output);
    buss.Process();
    EXPECT_TRUE(Scaled(buss.Output, s.In[0], 2.0, 0.0));
}

TEST(Busses, MakersBuildTheBussInsideTheEnginesGraphWithoutProperties)
{
    RegisterModuleMakers();
    struct Row
    {
        const char* Name;
        int Inlets;
        int Outlets;
    };
    const Row rows[] = {{"M2Buss", 2, 1},  {"M3Buss", 3, 1},  {"M4Buss", 4, 1},  {"M6Buss", 6, 1},
                        {"M8Buss", 8, 1},  {"M12Buss", 12, 1}, {"S2Buss", 4, 2},  {"S3Buss", 6, 2},
                        {"S4Buss", 8, 2},  {"S6Buss", 12, 2},  {"S8Buss", 16, 2}, {"S12Buss", 24, 2}};
    FakeEngine engine;
    int previous = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::unique_ptr<TSkellingContraption> c = Make(engine, row.Name);
        ASSERT_TRUE(c);
        KVSignalProcessor* p = c->Processor;
        EXPECT_EQ(p->InletCount(), row.Inlets);
        EXPECT_EQ(p->OutletCount(), row.Outlets);
        // Joined while constructed: listed among all pipes, not yet in the processing order.
        EXPECT_EQ(p->Context, &engine.Context);
        ASSERT_EQ(engine.Context.AllPipes.size(), 1u);
        EXPECT_EQ(engine.Context.AllPipes[0], p);
        EXPECT_FALSE(engine.Context.InOrder(p));
        // The attachment that follows finds it there.
        EXPECT_TRUE(p->SetContext(&engine.Context));
        EXPECT_EQ(engine.Context.AllPipes.size(), 1u);

        EXPECT_EQ(Text(*p), "{  }");
        EXPECT_EQ(p->GetPropertyTable()->Count(), 0);
        EXPECT_EQ(c->Maker->CreateForm(c.get()), nullptr); // a double click opens nothing
        EXPECT_STREQ(c->Maker->Category, "Busses");
        EXPECT_EQ(c->Maker->HelpContext, 0);
        EXPECT_FALSE(c->Maker->SingleInstance);
        EXPECT_EQ(c->Name, std::string(row.Name) + "_1");

        const int index = MakerIndex(c->Maker);
        EXPECT_GT(index, previous); // registered in the order of the table
        previous = index;
        c.reset();
        EXPECT_TRUE(engine.Context.AllPipes.empty()); // and gone with its contraption
    }
}

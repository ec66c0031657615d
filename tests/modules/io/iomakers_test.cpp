// The makers of SoundIn and SoundOut: one instance each, over the engine's own stage, refused with a
// message while it exists and made again once it is gone.
#include "audio/soundin.h"
#include "audio/soundout.h"
#include "iotest.h"
#include "modules/io/soundin.h"
#include "modules/io/soundout.h"
#include "support/fakeengine.h"

namespace {

struct StageCase
{
    const char* Maker;
    int HelpContext;
    bool (TAudioEngineModule::*Exists)() const;
    KVSignalProcessor* (*Stage)(TAudioEngineModule&);
    bool (*IsItsContraption)(TSkellingContraption*);
};

const StageCase StageCases[] = {
    {"SoundIn", 1000, &TAudioEngineModule::HasSoundIn,
     [](TAudioEngineModule& e) -> KVSignalProcessor* { return e.SoundIn.get(); },
     [](TSkellingContraption* c) { return dynamic_cast<TEngineSoundIn*>(c) != nullptr; }},
    {"SoundOut", 1001, &TAudioEngineModule::HasSoundOut,
     [](TAudioEngineModule& e) -> KVSignalProcessor* { return e.SoundOut.get(); },
     [](TSkellingContraption* c) { return dynamic_cast<TEngineSoundOut*>(c) != nullptr; }},
};

class StageMakers : public iotest::IoFixture, public ::testing::WithParamInterface<StageCase>
{
};

TEST_P(StageMakers, OneInstanceOverTheEnginesStage)
{
    const StageCase& c = GetParam();
    TAudioEngineModule& e = Engine();
    KVSignalProcessor* const stage = c.Stage(e);
    EXPECT_FALSE((e.*c.Exists)());
    TSkellingContraption* one = Make(c.Maker);
    ASSERT_NE(one, nullptr);
    const TContraptionMaker& maker = *one->Maker;
    EXPECT_STREQ(maker.Category, "Input / Output");
    EXPECT_EQ(maker.HelpContext, c.HelpContext);
    EXPECT_TRUE(maker.SingleInstance);
    EXPECT_EQ(one->Name, c.Maker);
    EXPECT_EQ(one->Processor, c.Stage(e));
    EXPECT_FALSE(one->OwnsProcessor);
    EXPECT_TRUE(c.IsItsContraption(one));
    EXPECT_TRUE((e.*c.Exists)());

    EXPECT_EQ(Make(c.Maker), nullptr);
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0].toStdString(), std::string("Object instansiation failed!|Sorry, you are only permitted to "
                                                     "create one instance of the ") +
                                             c.Maker + " object.");
    EXPECT_EQ(LastIcon, QMessageBox::Warning);
    EXPECT_EQ(LastButtons, QMessageBox::Ok);
    EXPECT_TRUE((e.*c.Exists)());

    // No stage to wrap on a host that is not an engine; no message either.
    testsupport::FakeEngine fake;
    EXPECT_EQ(TContraptionFactory::Instance()->CreateContraption(&fake, c.Maker, nullptr), nullptr);
    EXPECT_EQ(Messages.size(), 1);

    Delete(one);
    EXPECT_FALSE((e.*c.Exists)());
    EXPECT_EQ(c.Stage(e), stage) << "the stage stays with the engine";
    Render(2); // and runs on (a freed stage would fail the sanitizer build here)
    TSkellingContraption* again = Make(c.Maker);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Processor, c.Stage(e));
    EXPECT_EQ(Messages.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(IoModules, StageMakers, ::testing::ValuesIn(StageCases),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.Maker); });

} // namespace

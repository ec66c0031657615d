// A patch far beyond what anyone draws by hand, as a hostile document brings it: a serial chain of
// 200 000 modules into the SoundOut, opened from its file as File > Open does, played through the
// engine's fill routine and taken apart by File > New, all on the test thread's own stack (8 MB by
// default, less to spare under AddressSanitizer).
#include "document_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace doctest;

namespace {

// One inlet passed on to one outlet: a chain of them carries its head's block to its end in one
// block only when every module runs after the one that feeds it.
class PassProcessor : public KVSignalProcessor
{
public:
    PassProcessor() : KVSignalProcessor(nullptr, 1, 1) { SetOutletSignal(0, &Out); }
    void Process() override { std::memcpy(Out.Samples, Inlets[0].Signal->Samples, sizeof(float) * KVBlockSize); }
    KVSignal Out;
};

// The record the real writer makes for a module of that type, named `name`.
std::string Record(TAudioEngineModule& engine, const char* maker, const char* name)
{
    TSkellingContraption* c = TContraptionFactory::Instance()->CreateContraption(&engine, maker, name);
    if (!c)
        return {};
    std::ostringstream os;
    WriteContraption(os, *c);
    delete c;
    return "\t" + os.str() + "\r\n";
}

TEST(BigPatch, ASerialChainOf200000ModulesOpensPlaysAndClearsOnTheThreadsOwnStack)
{
    constexpr int Length = 200000;
    DocumentRig rig;
    TMakerTemplate<PassProcessor, void> pass("Pass", "Effects", 0, false);

    // Gen_1 -> P0 -> P1 -> ... -> P199999 -> SoundOut, left inlet.
    const std::string gen = Record(*rig.Engine, "Gen", "Gen_1");
    const std::string link = Record(*rig.Engine, "Pass", "P");
    const std::string out = Record(*rig.Engine, "SoundOut", "SoundOut");
    ASSERT_FALSE(gen.empty() || link.empty() || out.empty());
    const size_t namedAt = link.find("\tP\t") + 2;
    std::string text = ".skh 0.5\r\ntempo:\r\n\t120\r\nvisual1:\r\n\t180\r\n\t1\r\n\t1\r\ncontraptions:\r\n" + gen;
    for (int i = 0; i < Length; ++i)
        text += link.substr(0, namedAt) + std::to_string(i) + link.substr(namedAt);
    text += out + "connections:\r\n\tGen_1\t0\tP0\t0\r\n";
    for (int i = 0; i + 1 < Length; ++i)
        text += "\tP" + std::to_string(i) + "\t0\tP" + std::to_string(i + 1) + "\t0\r\n";
    text += "\tP" + std::to_string(Length - 1) + "\t0\tSoundOut\t0\r\nend\r\n";
    const std::string path = rig.Path("chain.skh");
    PutFile(path, text);
    text.clear();

    KVDynSigContext& graph = *rig.Engine->GetSignalContext();
    const size_t stages = graph.UpdateList.size(); // the engine's own, in the order from the start
    ASSERT_TRUE(rig.Controller().OpenFile(path));
    EXPECT_TRUE(rig.Messages.empty()) << rig.Messages.front().Text.toStdString();
    ASSERT_EQ(rig.Panel()->NodeCount(), Length + 2);
    ASSERT_EQ(rig.Panel()->ConnectionCount(), Length + 1);
    // Every module in the order, each after the one that feeds it.
    ASSERT_EQ(graph.UpdateList.size(), stages + Length + 1);

    // Played: the generator's level reaches the device in the first block, on the left only.
    GenProcessor::Level = 0.5f;
    std::vector<int16_t> device(2 * 4 * KVBlockSize, 1);
    ASSERT_EQ(rig.Engine->OutStreamFillBuffer(nullptr, device.data(), static_cast<int>(4 * KVBlockSize)), 4);
    for (size_t i = 0; i < device.size(); i += 2) {
        ASSERT_EQ(device[i], 16383) << i / 2;
        ASSERT_EQ(device[i + 1], 0) << i / 2;
    }

    // Cleared as File > New clears it.
    ASSERT_TRUE(rig.Controller().New());
    EXPECT_EQ(rig.Panel()->NodeCount(), 0);
    EXPECT_EQ(rig.Panel()->ConnectionCount(), 0);
    EXPECT_EQ(TContraptionFactory::Instance()->ContraptionCount(), 0);
    EXPECT_EQ(graph.UpdateList.size(), stages);
    EXPECT_FALSE(rig.Engine->HasSoundOut());
}

} // namespace

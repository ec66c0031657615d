// Shared by the engine tests: small processors to patch into the sound-out stage, and an engine on
// the manual wave devices with an in-memory settings store.
#pragma once

#include "audio/engine.h"
#include "patch/processor.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"

#include <atomic>
#include <functional>
#include <memory>

// No inlets, two outlets; `Make` gives the sample for (block, frame) of each channel.
class TestSource : public KVSignalProcessor
{
public:
    explicit TestSource(KVDynSigContext* context) : KVSignalProcessor(context, 0, 2)
    {
        SetOutletSignal(0, &Left);
        SetOutletSignal(1, &Right);
    }
    void Process() override
    {
        const int block = Block.load();
        for (uint32_t i = 0; i < KVBlockSize; ++i) {
            Left[i] = MakeL(block, i);
            Right[i] = MakeR(block, i);
        }
        Block.store(block + 1);
    }
    std::function<float(int, uint32_t)> MakeL = [](int, uint32_t) { return 0.0f; };
    std::function<float(int, uint32_t)> MakeR = [](int, uint32_t) { return 0.0f; };
    std::atomic<int> Block{0}; // blocks processed; tests read it while the stream runs
    KVSignal Left, Right;
};

class TestClipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return Value; }
    void SetText(const std::string& text) override { Value = text; }
    std::optional<std::string> Value;
};

struct EngineRig
{
    TMemorySettingsStore Store;
    TManualWaveSystem Waves;
    TestClipboard Clip;
    std::unique_ptr<TAudioEngineModule> Engine;
    std::unique_ptr<TestSource> Source;

    explicit EngineRig(bool withSource = true)
    {
        Engine = std::make_unique<TAudioEngineModule>(Store, &Waves, Clip);
        if (withSource) {
            Source = std::make_unique<TestSource>(Engine->GetSignalContext());
            KVDynSigContext* c = Engine->GetSignalContext();
            c->Connect(Source.get(), 0, Engine->SoundOut.get(), 0, true);
            c->Connect(Source.get(), 1, Engine->SoundOut.get(), 1, true);
        }
    }
    ~EngineRig()
    {
        Engine->AudioEngineModuleDestroy();
        Source.reset(); // leaves the graph before the engine goes
        Engine.reset();
    }
};

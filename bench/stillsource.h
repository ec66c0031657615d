// A source that computes nothing: its outlet holds one block of a sine, made once. Benchmarks feed it
// to the sound-out stage to time what the engine and the export do around the graph.
#pragma once

#include "patch/processor.h"

#include <cmath>

class TStillSource final : public KVSignalProcessor
{
public:
    explicit TStillSource(KVDynSigContext* c) : KVSignalProcessor(c, 0, 1)
    {
        SetOutletSignal(0, &Out);
        for (uint32_t i = 0; i < KVBlockSize; ++i)
            Out[i] = 0.5f * static_cast<float>(std::sin(0.0627 * i));
    }
    void Process() override {}
    KVSignal Out;
};

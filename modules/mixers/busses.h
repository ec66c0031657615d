// The busses: plain summing points without gain or properties. A mono buss adds up to N mono inputs
// into one output; a stereo buss adds up to N left/right pairs into one stereo output, a pair with one
// side patched being heard on both sides. One processor class serves every size: the inlet count is a
// member. Their makers build them inside the engine's graph (see TBussMaker).
#pragma once

#include "patch/maker.h"
#include "patch/processor.h"

// Threads: Process runs on the audio thread and reads only the inlets' blocks and InputCount, which
// never changes after construction. Construction and destruction run on the GUI thread.
class SKMonoBuss : public KVSignalProcessor
{
public:
    // `inputs` mono inlets and one outlet; `context` may be null (the pipe then joins a graph later).
    SKMonoBuss(KVDynSigContext* context, int inputs);

    void Process() override;

    int InputCount; // inlets, 2 .. 12 as registered
    KVSignal Output; // outlet 0
};

class SKStereoBuss : public KVSignalProcessor
{
public:
    // `pairs` left/right pairs: inlet 2i is the left and 2i + 1 the right of pair i; two outlets.
    SKStereoBuss(KVDynSigContext* context, int pairs);

    void Process() override;

    int InputCount; // inlets, twice the pairs
    KVSignal Left;  // outlet 0
    KVSignal Right; // outlet 1
};

// The maker of one buss size. Unlike every other maker it builds the processor inside the engine's
// signal graph: constructing a pipe with a context registers it there at once. That happens on the GUI
// thread without the engine lock, which is safe because a pipe with outlets joins only the context's
// list of all pipes, which the audio thread never reads (patch/siggraph.h); the attachment its creator
// makes afterwards (SetContext with the same context) finds it there and changes nothing.
template <class Buss, int Size>
class TBussMaker : public TContraptionMaker
{
public:
    using TContraptionMaker::TContraptionMaker;

    TSkellingContraption* CreateContraption(TEngineHost* engine, const char* name) override
    {
        auto processor = std::make_unique<Buss>(engine ? engine->SignalContext() : nullptr, Size);
        auto* contraption = new TSkellingContraption(engine, this, processor.get(), name, true);
        processor.release();
        return contraption;
    }
    // CreateForm stays the base one: a buss has no editor.
};

using TMonoBuss_2_Maker = TBussMaker<SKMonoBuss, 2>;
using TMonoBuss_3_Maker = TBussMaker<SKMonoBuss, 3>;
using TMonoBuss_4_Maker = TBussMaker<SKMonoBuss, 4>;
using TMonoBuss_6_Maker = TBussMaker<SKMonoBuss, 6>;
using TMonoBuss_8_Maker = TBussMaker<SKMonoBuss, 8>;
using TMonoBuss_12_Maker = TBussMaker<SKMonoBuss, 12>;
using TStereoBuss_2_Maker = TBussMaker<SKStereoBuss, 2>;
using TStereoBuss_3_Maker = TBussMaker<SKStereoBuss, 3>;
using TStereoBuss_4_Maker = TBussMaker<SKStereoBuss, 4>;
using TStereoBuss_6_Maker = TBussMaker<SKStereoBuss, 6>;
using TStereoBuss_8_Maker = TBussMaker<SKStereoBuss, 8>;
using TStereoBuss_12_Maker = TBussMaker<SKStereoBuss, 12>;

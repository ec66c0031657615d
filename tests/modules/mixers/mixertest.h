// What the mixer tests share: blocks of known samples, patching a processor's inlets by hand and
// reading its outputs, and the fake engine whose graph the busses join.
#pragma once

#include "patch/maker.h"
#include "patch/processor.h"
#include "support/fakeengine.h"
#include "patch/siggraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

namespace mixertest {

using testsupport::FakeEngine;

// A new contraption of a registered maker, on the fake engine.
inline std::unique_ptr<TSkellingContraption> Make(FakeEngine& engine, const char* maker)
{
    return std::unique_ptr<TSkellingContraption>(TContraptionFactory::Instance()->CreateContraption(&engine, maker, ""));
}

// A maker's place in the factory's registration order, -1 when it is not registered.
inline int MakerIndex(const TContraptionMaker* maker)
{
    TContraptionFactory* factory = TContraptionFactory::Instance();
    for (int i = 0; i < factory->MakerCount(); ++i)
        if (factory->Maker(i) == maker)
            return i;
    return -1;
}

// A block whose sample j is base + j * step: every sample distinct, so a swapped or shifted input shows.
inline KVSignal Ramp(float base, float step)
{
    KVSignal s;
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        s[j] = base + step * static_cast<float>(j);
    return s;
}

// Patches a block into an inlet the way a cord does (the inlet reads the block in place), or unpatches.
inline void Patch(KVDynSigPipe& p, int inlet, KVSignal* s) { p.Inlets[inlet].Signal = s; }
inline void Unpatch(KVDynSigPipe& p, int inlet) { p.Inlets[inlet].Signal = &KVDynSigPipe::SilentInput; }

inline const KVSignal& Out(KVDynSigPipe& p, int outlet) { return *p.Outlets[outlet].Signal; }

// Every sample of an outlet is `factor` times the matching sample of `in`, within a relative tolerance.
inline ::testing::AssertionResult Scaled(const KVSignal& out, const KVSignal& in, double factor,
                                         double tolerance = 1e-6)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j) {
        const double want = in[j] * factor;
        if (!(std::fabs(out[j] - want) <= tolerance * (1.0 + std::fabs(want))))
            return ::testing::AssertionFailure() << "sample " << j << " is " << out[j] << ", want " << want;
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult AllZero(const KVSignal& s)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        if (s[j] != 0.0f)
            return ::testing::AssertionFailure() << "sample " << j << " is " << s[j];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult AllFinite(const KVSignal& s)
{
    for (uint32_t j = 0; j < KVBlockSize; ++j)
        if (!std::isfinite(s[j]))
            return ::testing::AssertionFailure() << "sample " << j << " is " << s[j];
    return ::testing::AssertionSuccess();
}

// A processor's parameter text, "{ v0, v1, ... }".
inline std::string Text(KVSignalProcessor& p)
{
    std::ostringstream os;
    p.WriteProperties(os);
    return os.str();
}

// The names of a processor's table, in order, separated by ", ".
inline std::string Names(KVSignalProcessor& p)
{
    KVPropertyTable* table = p.GetPropertyTable();
    std::string names;
    for (int i = 0; i < table->Count(); ++i)
        names += (i ? ", " : "") + std::string(table->InfoAt(i)->Name);
    return names;
}

} // namespace mixertest

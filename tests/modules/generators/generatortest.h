// What the generator tests share: contraptions made by maker name on the tests' stand-in engine, with
// their editor forms, and block rendering with the clock advanced as the graph advances it.
#pragma once

#include "modules/makerlist.h"
#include "patch/contraption.h"
#include "patch/host.h"
#include "patch/maker.h"
#include "patch/processor.h"
#include "patch/siggraph.h"
#include "support/fakeengine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace generatortest {

using testsupport::FakeEngine;

// A contraption of a registered maker, its processor outside any context.
inline std::unique_ptr<TSkellingContraption> Make(TEngineHost& engine, const char* makerName)
{
    RegisterModuleMakers();
    return std::unique_ptr<TSkellingContraption>(
        TContraptionFactory::Instance()->CreateContraption(&engine, makerName, nullptr));
}

// A module's contraption with its editor form open, every property's changed bit cleared. A fixture
// opens it in its SetUp: Open("10Harmonics").
template <class P, class F>
class FormFixture : public ::testing::Test
{
protected:
    void Open(const char* makerName)
    {
        Contraption = Make(Engine, makerName);
        ASSERT_TRUE(Contraption);
        Processor = static_cast<P*>(Contraption->Processor);
        Form.reset(static_cast<F*>(Contraption->Maker->CreateForm(Contraption.get())));
        ASSERT_TRUE(Form);
        Form->show();
        ClearChangedBits();
    }
    void TearDown() override
    {
        Form.reset();
        Contraption.reset();
    }
    void ClearChangedBits()
    {
        for (int i = 0; i < Processor->GetPropertyTable()->Count(); ++i)
            Processor->GetPropertyTable()->PropertyAt(i).TestAndClearChanged();
    }

    FakeEngine Engine;
    std::unique_ptr<TSkellingContraption> Contraption;
    P* Processor = nullptr;
    std::unique_ptr<F> Form;
};

// Runs `blocks` blocks of `p` and appends its outlet 0 to `out`. A running clock of `context` moves
// on after every block by the graph's own step, in the graph's own double arithmetic.
inline void Render(KVDynSigPipe& p, int blocks, std::vector<float>& out, KVDynSigContext* context = nullptr)
{
    for (int b = 0; b < blocks; ++b) {
        p.Process();
        const KVSignal& s = *p.Outlets[0].Signal;
        out.insert(out.end(), s.Samples, s.Samples + KVBlockSize);
        if (context && context->ClockRunning.load())
            context->ClockPosition.store(context->ClockPosition.load() + KVBlockSize / context->SamplesPerTick.load());
    }
}

inline bool AllFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

inline float Peak(const std::vector<float>& v, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < v.size(); ++i)
        peak = std::fmax(peak, std::fabs(v[i]));
    return peak;
}

inline double Rms(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Upward zero crossings in [from, to).
inline std::vector<size_t> RisingCrossings(const std::vector<float>& v, size_t from, size_t to)
{
    std::vector<size_t> at;
    for (size_t i = from + 1; i < to; ++i)
        if (v[i - 1] < 0.0f && v[i] >= 0.0f)
            at.push_back(i);
    return at;
}

} // namespace generatortest

// Parameter text, presets and contraption records on any bytes: reading never crashes or overruns,
// and whatever was read writes a text that reads back to the same text.
#include "fuzzfile.h"
#include "patch/contraption.h"
#include "patch/host.h"
#include "patch/maker.h"
#include "patch/preset.h"
#include "patch/processor.h"

#include <sstream>
#include <string>

namespace {

// Carries one property of each of six kinds, so one table text exercises the reader and writer of
// each.
class EveryKind : public KVSignalProcessor
{
public:
    EveryKind() : KVSignalProcessor(nullptr, 1, 1) {}
    void Process() override {}
    KVPropertyTable* GetPropertyTable() override
    {
        // Static, so the same class info serves every instance made across inputs.
        static KVStaticPropertyTable::ClassInfo info;
        return DescribeProperties(info, *this, {{"B", B}, {"I", I}, {"D", D}, {"R", R}, {"S", S}, {"E", E}});
    }
    KVBoolProperty B{true};
    KVIntProperty I{3};
    KVDoubleProperty D{440.0};
    KVRangeProperty R{0.1f, 0.5f};
    KVCStringProperty S{"x"};
    KV8CharsProperty E;
};

class NullClipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return Content; }
    void SetText(const std::string& text) override { Content = text; }
    std::optional<std::string> Content;
};

// A host with no engine: locking does nothing and there is no signal context, which is enough for
// reading and writing records.
class Host : public TEngineHost
{
public:
    void SetPatchChanged(bool changed) override { Changed = changed; }
    bool PatchChanged() const override { return Changed; }
    void LockEngine() override {}
    void UnlockEngine() override {}
    KVDynSigContext* SignalContext() override { return nullptr; }
    TTextClipboard& Clipboard() override { return Clip; }
    bool Changed = false;
    NullClipboard Clip;
};

std::string TableText(EveryKind& p)
{
    std::ostringstream os;
    os << p;
    return os.str();
}

std::string RecordText(TSkellingContraption& c)
{
    std::ostringstream os;
    WriteContraption(os, c);
    return os.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The table text.
    {
        EveryKind a;
        std::istringstream is(input);
        is >> a;
        // The first read may fail on arbitrary bytes, but whatever it left in the object must
        // write a text that reads back without failure to the same text.
        const std::string first = TableText(a);
        EveryKind b;
        std::istringstream again(first);
        again >> b;
        FUZZ_CHECK(!again.fail());
        FUZZ_CHECK(TableText(b) == first);
    }

    // A preset text, read into an empty and into a filled preset.
    {
        EveryKind p;
        for (bool filled : {false, true}) {
            KVPreset preset(p.GetPropertyTable());
            // The filled pass captures the current values first, so the input is also read over a
            // preset that already holds entries.
            if (filled)
                preset.Capture();
            std::istringstream is(input);
            is >> preset;
            std::ostringstream first;
            first << preset;
            KVPreset back(p.GetPropertyTable());
            std::istringstream again(first.str());
            again >> back;
            FUZZ_CHECK(!again.fail());
            std::ostringstream second;
            second << back;
            FUZZ_CHECK(second.str() == first.str());
        }
    }

    // A contraption record of a registered type.
    {
        // Registered once per process under the type name that the "Fuzz " prefix below puts
        // before the input.
        static TMakerTemplate<EveryKind, void> maker("Fuzz", "Effects", 0, false);
        static Host host;
        std::istringstream is("Fuzz " + input);
        TSkellingContraption* c = TContraptionFactory::Instance()->ReadContraption(&host, is);
        if (c) {
            const std::string first = RecordText(*c);
            std::istringstream again(first);
            TSkellingContraption* back = TContraptionFactory::Instance()->ReadContraption(&host, again);
            FUZZ_CHECK(back != nullptr);
            FUZZ_CHECK(!again.fail());
            FUZZ_CHECK(RecordText(*back) == first);
            delete back;
            delete c;
        }
        // Both records are deleted by now, so a zero count also shows that a failed or partial
        // read left no contraption behind.
        FUZZ_CHECK(TContraptionFactory::Instance()->ContraptionCount() == 0);
    }
    return 0;
}

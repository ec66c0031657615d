// The module test bench: its checks, and the suite that runs them over every registered maker.
#include "modulebench.h"

#include "audio/engine.h"
#include "audio/engine_fixture.h"
#include "audio/wavefile.h"
#include "benchpatches.h"
#include "editor/soundfilepaths.h"
#include "modules/makerlist.h"
#include "patch/contraption.h"
#include "patch/maker.h"
#include "patch/noise.h"
#include "patch/preset.h"
#include "patch/processor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each hostile setting renders 64 blocks, 16384 frames, every sample of which must be finite.
constexpr int HostileBlocks = 64;
// Blocks in each half of a replay; with the ResetAll between, each instance renders 32 blocks in
// all.
constexpr int ReplayBlocks = 16;
// RenderPatch refuses a patch whose Blocks lies outside 1 to this.
constexpr int MaxGoldenBlocks = 64;
// Fed to KVSamplesPerTick in Restart. GoldenText writes "120 bpm" as literal text, not from this
// constant.
constexpr double BenchTempo = 120.0;
// What KVNoise::TimeSeed gives while the bench renders: the clock's seed one second after the epoch.
constexpr int32_t BenchTimeSeed = 1 << 16;

// Renders that are compared must not take their dither from the calendar.
struct TPinnedTimeSeed
{
    // Pins the seed for the object's lifetime and unpins when it goes, so a failed check's early
    // return still unpins.
    TPinnedTimeSeed() { KVNoise::PinTimeSeed(BenchTimeSeed); }
    ~TPinnedTimeSeed() { KVNoise::UnpinTimeSeed(); }
    // Not copyable, so the unpin runs exactly once per pin.
    TPinnedTimeSeed(const TPinnedTimeSeed&) = delete;
    TPinnedTimeSeed& operator=(const TPinnedTimeSeed&) = delete;
};

// Linear search of the factory's makers by name; nullptr when none matches.
TContraptionMaker* FindMaker(const std::string& name)
{
    for (TContraptionMaker* maker : TContraptionFactory::Instance()->Makers)
        if (name == maker->Name)
            return maker;
    return nullptr;
}

// A contraption the bench made; deleted under the engine lock, as the patch model asks.
class TBenchContraption
{
public:
    // Takes ownership of the pointer as given, null included.
    TBenchContraption(TAudioEngineModule& engine, TSkellingContraption* contraption)
        : Engine(engine), Contraption(contraption)
    {
    }
    ~TBenchContraption() { Delete(); }
    TBenchContraption(const TBenchContraption&) = delete;
    TBenchContraption& operator=(const TBenchContraption&) = delete;

    // Safe to call twice: the pointer is cleared under the lock, so the destructor after an
    // explicit Delete does nothing.
    void Delete()
    {
        if (!Contraption)
            return;
        Engine.LockEngine();
        delete Contraption;
        Contraption = nullptr;
        Engine.UnlockEngine();
    }
    TSkellingContraption* get() const { return Contraption; }
    TSkellingContraption* operator->() const { return Contraption; }
    explicit operator bool() const { return Contraption != nullptr; }

private:
    TAudioEngineModule& Engine;
    TSkellingContraption* Contraption;
};

// made is set even when the factory returns null, so the caller always owns what was made; a
// contraption without a processor also fails.
testing::AssertionResult MakeContraption(TAudioEngineModule& engine, const std::string& maker,
                                         std::unique_ptr<TBenchContraption>& made)
{
    TSkellingContraption* c = TContraptionFactory::Instance()->CreateContraption(&engine, maker.c_str(), nullptr);
    made = std::make_unique<TBenchContraption>(engine, c);
    if (!c)
        return testing::AssertionFailure() << maker << ": the factory made no contraption of that maker";
    if (!c->Processor)
        return testing::AssertionFailure() << maker << ": the contraption has no processor";
    return testing::AssertionSuccess();
}

// Feeds every inlet of the module: one outlet per inlet, each its own signal of the chosen kind,
// restarted by Reset (ResetAll reaches it, as it is in the processing order).
class TBenchSource final : public KVDynSigPipe
{
public:
    // Signals is sized here and never resized, so the outlet pointers set below stay valid; Reset
    // seeds the noise before the first Process.
    TBenchSource(KVDynSigContext* context, int outlets, TBenchSignal kind)
        : KVDynSigPipe(context, 0, outlets), Kind(kind), Signals(static_cast<size_t>(outlets)),
          Noise(static_cast<size_t>(outlets))
    {
        for (int o = 0; o < outlets; ++o)
            SetOutletSignal(o, &Signals[static_cast<size_t>(o)]);
        Reset();
    }

    // Seeds noise per outlet as 1000 + 7 × outlet, so outlet 2 uses seed 1014. Frame goes back to
    // 0, so impulse and sine restart.
    void Reset() override
    {
        Frame = 0;
        for (size_t o = 0; o < Noise.size(); ++o)
            Noise[o] = KVNoise(static_cast<int32_t>(1000 + 7 * o), -1.0, 2.0);
    }

    void Process() override
    {
        for (size_t o = 0; o < Signals.size(); ++o) {
            KVSignal& s = Signals[o];
            switch (Kind) {
            case TBenchSignal::Noise: Noise[o].Generate(s); break;
            case TBenchSignal::Silence: s.Fill(0.0f); break;
            case TBenchSignal::Impulse:
                s.Fill(0.0f);
                // Frame is 0 only in the first block after Reset, so the impulse is one sample in
                // the whole render.
                if (Frame == 0)
                    s[0] = 1.0f;
                break;
            case TBenchSignal::Sine:
                // Phase comes from the absolute frame Frame + i, so the sine runs on across
                // blocks: block 1's sample 0 uses frame 256.
                for (uint32_t i = 0; i < KVBlockSize; ++i)
                    s[i] = static_cast<float>(
                        0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(Frame + i) / KVSampleRate));
                break;
            }
        }
        // Counts frames, not blocks, matching the sine's time base.
        Frame += KVBlockSize;
    }

private:
    TBenchSignal Kind;
    std::vector<KVSignal> Signals; // sized once: the outlets point into it
    std::vector<KVNoise> Noise;
    uint64_t Frame = 0;
};

// A terminal pipe on the module's outlets: it puts the module into the processing order, and its
// inlets are what the bench reads after each block. It computes nothing itself.
class TBenchProbe final : public KVDynSigPipe
{
public:
    // Has inlets but no outlets and does nothing in Process; the bench reads its inlets' signal
    // pointers after each block.
    TBenchProbe(KVDynSigContext* context, int inlets) : KVDynSigPipe(context, inlets, 0) {}
    void Process() override {}
};

// The module's place in the bench's patch: its processor in the engine's graph, a source on every
// inlet and a probe on every outlet. Removed again, under the engine lock, when it goes.
class TBenchWiring
{
public:
    // Joins the graph and makes the cords under one engine lock. Each step runs only while Error
    // is empty, and the first failure is kept for Status, not thrown. A source or probe is made
    // only when there are inlets or outlets to serve.
    TBenchWiring(TAudioEngineModule& engine, TSkellingContraption& contraption, TBenchSignal input)
        : Engine(engine), Processor(*contraption.Processor), Name(contraption.Maker->Name)
    {
        KVDynSigContext* context = Engine.GetSignalContext();
        Engine.LockEngine();
        if (!Processor.SetContext(context))
            Error = "its processor did not join the engine's graph";
        const int inlets = Processor.InletCount();
        const int outlets = Processor.OutletCount();
        if (Error.empty() && inlets > 0) {
            Source = std::make_unique<TBenchSource>(context, inlets, input);
            for (int i = 0; i < inlets && Error.empty(); ++i)
                if (!context->Connect(Source.get(), i, &Processor, i, false))
                    Error = "no cord could be made into inlet " + std::to_string(i);
        }
        if (Error.empty() && outlets > 0) {
            Probe = std::make_unique<TBenchProbe>(context, outlets);
            for (int o = 0; o < outlets && Error.empty(); ++o)
                if (!context->Connect(&Processor, o, Probe.get(), o, false))
                    Error = "no cord could be made from outlet " + std::to_string(o);
        }
        Engine.UnlockEngine();
    }

    // Cords come out under the lock before the probe and source are destroyed, so the graph is
    // left with no cord to a freed pipe.
    ~TBenchWiring()
    {
        KVDynSigContext* context = Engine.GetSignalContext();
        Engine.LockEngine();
        for (int i = 0; Source && i < Processor.InletCount(); ++i)
            context->Disconnect(Source.get(), i, &Processor, i);
        for (int o = 0; Probe && o < Processor.OutletCount(); ++o)
            context->Disconnect(&Processor, o, Probe.get(), o);
        Probe.reset();
        Source.reset();
        Engine.UnlockEngine();
    }

    TBenchWiring(const TBenchWiring&) = delete;
    TBenchWiring& operator=(const TBenchWiring&) = delete;

    // A failure names the maker with the kept error.
    testing::AssertionResult Status() const
    {
        if (Error.empty())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << Name << ": " << Error;
    }

    // A module without outlets is heard through the sound-out stage: its two signals stand for it.
    bool FromSoundOut() const { return Processor.OutletCount() == 0; }
    // A module without outlets is read as the two sound-out signals.
    int Outputs() const { return FromSoundOut() ? 2 : Processor.OutletCount(); }

    // Appends the block just rendered.
    void Collect()
    {
        // Samples go in frame-major: sample i of output o lands at first + i × outputs + o. With
        // two outputs in the second block (first = 512), sample 3 of output 1 lands at 519.
        const int outputs = Outputs();
        // Both start as the silent input and are replaced only when the module is heard through
        // sound out.
        const KVSignal* soundOut[2] = {&KVDynSigPipe::SilentInput, &KVDynSigPipe::SilentInput};
        if (FromSoundOut())
            Engine.SoundOut->GetOutputSignals(soundOut[0], soundOut[1]);
        const size_t first = Render.Samples.size();
        Render.Samples.resize(first + static_cast<size_t>(outputs) * KVBlockSize);
        for (int o = 0; o < outputs; ++o) {
            const KVSignal& s = FromSoundOut() ? *soundOut[o] : *Probe->Inlets[static_cast<size_t>(o)].Signal;
            for (uint32_t i = 0; i < KVBlockSize; ++i)
                Render.Samples[first + i * static_cast<size_t>(outputs) + static_cast<size_t>(o)] = s[i];
        }
        Render.Frames += static_cast<int>(KVBlockSize);
    }

    // Room for that many more blocks, so collecting does not reallocate block by block.
    void Reserve(int blocks)
    {
        // Grows capacity by blocks × 256 × outputs beyond what is held.
        Render.Samples.reserve(Render.Samples.size() +
                               static_cast<size_t>(blocks) * KVBlockSize * static_cast<size_t>(Outputs()));
    }

    // What was collected since the last take or clear.
    const TBenchRender& Collected()
    {
        // Outputs, inlets and source are stamped when read, since Collect records only samples and
        // frames.
        Render.Outputs = Outputs();
        Render.Inlets = Processor.InletCount();
        Render.FromSoundOut = FromSoundOut();
        return Render;
    }
    // Forgets it, keeping the room.
    void Clear()
    {
        // Keeps capacity, so the next 64-block hostile render does not reallocate.
        Render.Samples.clear();
        Render.Frames = 0;
    }

    // What was collected, handed over.
    TBenchRender Take()
    {
        // Stamps the metadata, moves the render out and leaves an empty one, so the next
        // collection starts from frame 0.
        Collected();
        TBenchRender r = std::move(Render);
        Render = TBenchRender{};
        return r;
    }

private:
    TAudioEngineModule& Engine;
    KVSignalProcessor& Processor;
    std::string Name;
    std::string Error;
    std::unique_ptr<TBenchSource> Source;
    std::unique_ptr<TBenchProbe> Probe;
    TBenchRender Render;
};

// As an export starts: the clock running (here at the bench's tempo), ResetAll, the clock at tick 0.
void Restart(TAudioEngineModule& engine)
{
    // Tempo and the running flag are set before ResetAll, and the clock position is zeroed after
    // it. These are atomic stores, done outside the lock; only ResetAll runs under it.
    KVDynSigContext* context = engine.GetSignalContext();
    context->SamplesPerTick.store(KVSamplesPerTick(BenchTempo));
    context->ClockRunning.store(true);
    engine.LockEngine();
    context->ResetAll();
    engine.UnlockEngine();
    context->ClockPosition.store(0.0);
}

// Blocks through the engine's fill routine, as an export renders them (the streams are stopped).
void RunBlocks(TAudioEngineModule& engine, int blocks, std::initializer_list<TBenchWiring*> wirings)
{
    // The device's interleaved 16-bit buffer for one block; its contents are not read, since the
    // samples come from the wirings.
    std::array<int16_t, 2 * KVBlockSize> device{};
    for (TBenchWiring* w : wirings)
        w->Reserve(blocks);
    for (int b = 0; b < blocks; ++b) {
        // One block per call; each wiring collects after every block, so all see the same block.
        engine.OutStreamFillBuffer(nullptr, device.data(), static_cast<int>(KVBlockSize));
        for (TBenchWiring* w : wirings)
            w->Collect();
    }
}

// Text over 60 characters keeps its first 40, and the count shown is its length less two. The
// 4096-character hostile string, for one, stays readable in a message.
std::string PropertyText(const KVProperty& p)
{
    std::ostringstream os;
    p.Write(os);
    std::string text = os.str();
    if (text.size() > 60)
        text = text.substr(0, 40) + "...\" (" + std::to_string(text.size() - 2) + " characters)";
    return text;
}

std::string TableText(KVSignalProcessor& processor)
{
    std::ostringstream os;
    os << processor;
    return os.str();
}

// Falls back to "?" when the table has no info or no name at that index.
const char* PropertyName(KVPropertyTable& table, int index)
{
    const KVPropertyInfo* info = table.InfoAt(index);
    return info && info->Name ? info->Name : "?";
}

// The patch's wave files in a fresh folder, which stands as the sound-file document folder while the
// object lives; the folder goes, and the document folder is restored, with it.
class TBenchFiles
{
public:
    // Does nothing for a patch without files. The folder's name is set only once it exists, and
    // the document folder is switched only after every file is written; Published records whether
    // the destructor must restore it.
    TBenchFiles(const std::string& maker, const TBenchPatch& patch)
    {
        if (patch.Files.empty())
            return;
        std::string pattern = (fs::temp_directory_path() / "sk-bench-files-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
        if (!mkdtemp(pattern.data())) {
            Error = testing::AssertionFailure() << maker << ": no folder could be made for its bench files";
            return;
        }
        Folder = pattern;
        for (const TBenchWaveFile& f : patch.Files) {
            if (!Write(Folder / f.Name, f)) {
                Error = testing::AssertionFailure() << maker << ": its bench file " << f.Name << " could not be written";
                return;
            }
        }
        PreviousDocumentFolder = SoundFilePaths().DocumentDirectory;
        // Given a document path inside the folder, not the folder itself.
        SetSoundFileDocumentDirectory((Folder / "patch.skh").string());
        Published = true;
    }
    // Restores the previous document folder before removing the files. The error_code overload
    // keeps the destructor from throwing.
    ~TBenchFiles()
    {
        if (Published)
            SetSoundFileDocumentDirectory(PreviousDocumentFolder);
        if (!Folder.empty()) {
            std::error_code ec;
            fs::remove_all(Folder, ec);
        }
    }
    TBenchFiles(const TBenchFiles&) = delete;
    TBenchFiles& operator=(const TBenchFiles&) = delete;

    testing::AssertionResult Status() const { return Error; }

private:
    // Frames are written interleaved. With Ramp, frame 0 gives channel 0 −22050 and the others
    // 22049, frame 44099 gives 22049 and −22050, and frame 44100 starts over. The range fits
    // int16.
    static bool Write(const fs::path& path, const TBenchWaveFile& f)
    {
        if (f.Channels < 1)
            return false;
        SKWaveOutFile out(path.c_str(), 44100, static_cast<uint16_t>(f.Channels), true);
        if (!out.File)
            return false;
        const size_t channels = static_cast<size_t>(f.Channels);
        std::vector<int16_t> samples(static_cast<size_t>(f.Frames) * channels);
        for (size_t i = 0; i < f.Frames; ++i) {
            const int16_t ramp = static_cast<int16_t>(static_cast<int32_t>(i % 44100) - 22050);
            for (size_t c = 0; c < channels; ++c)
                samples[i * channels + c] = !f.Ramp ? f.Value : c == 0 ? ramp : static_cast<int16_t>(-ramp - 1);
        }
        // Fails unless every frame was written and the header was updated.
        return out.Write(samples.data(), f.Frames) == f.Frames && out.UpdateHeader();
    }

    fs::path Folder;
    std::string PreviousDocumentFolder;
    bool Published = false;
    testing::AssertionResult Error = testing::AssertionSuccess();
};

// Settings apply in table order, each read from its text through the property's own Read. An
// unknown name or a text that does not read fails, naming both.
testing::AssertionResult ApplySettings(TSkellingContraption& contraption, const std::string& maker,
                                       const TBenchPatch& patch)
{
    KVPropertyTable* table = contraption.Processor->GetPropertyTable();
    for (const TBenchSetting& s : patch.Settings) {
        const int index = table->IndexOf(s.Property);
        if (index < 0)
            return testing::AssertionFailure()
                   << maker << ": its bench patch sets \"" << s.Property << "\", which it has no property of";
        std::istringstream is(s.Text);
        table->PropertyAt(index).Read(is);
        if (is.fail())
            return testing::AssertionFailure() << maker << ": its bench patch's text \"" << s.Text
                                               << "\" does not read as a value of \"" << s.Property << "\"";
    }
    return testing::AssertionSuccess();
}

// ---- hostile values ----

const int32_t HostileInts[] = {INT32_MIN, -1, 0, INT32_MAX};
// Both signs of the largest finite values, zero, −1, NaN and both infinities.
const double HostileDoubles[] = {1e300,
                                 -1e300,
                                 DBL_MAX,
                                 -DBL_MAX,
                                 0.0,
                                 -1.0,
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
constexpr float FNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float FInf = std::numeric_limits<float>::infinity();
// Ranges include equal extreme bounds, reversed bounds, mixed infinities and a NaN on either side.
const KVRangeProperty::Range HostileRanges[] = {
    {FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}, {0.0f, 0.0f},        {-1.0f, -1.0f},      {FNaN, FNaN},
    {FInf, FInf},       {-FInf, -FInf},       {-FLT_MAX, FLT_MAX}, {FLT_MAX, -FLT_MAX}, {-FInf, FInf},
    {FInf, -FInf},      {1.0f, 0.0f},         {FNaN, 1.0f},        {0.0f, FNaN},
};
// Bytes 0, 127, 128 and 255, as the signed bytes the property holds.
const int8_t HostileBytes[] = {0, 127, -128, -1};

// A name where no file is or can be made: a folder that does not exist.
const std::string& NoFileName()
{
    // Computed once: a temp-folder name with the process id, extended by "-x" until nothing exists
    // there; the folder is never made.
    static const std::string name = [] {
        fs::path dir = fs::temp_directory_path() / ("sk-bench-absent-" + std::to_string(getpid()));
        while (fs::exists(dir))
            dir += "-x";
        return (dir / "none.wav").string();
    }();
    return name;
}

// Empty, very long, and naming a file in a folder that does not exist.
const std::string HostileStrings[] = {std::string(), std::string(4096, 'x'), NoFileName()};

// The element count of a built-in array, as an int for the kind switches below.
template <class T, size_t N>
constexpr int Count(const T (&)[N])
{
    return static_cast<int>(N);
}

// How many hostile values a property kind has; 0 for a kind the bench does not know.
int HostileCount(const KVProperty& p)
{
    // Bool has two values, false and true; every other known kind has its array's length.
    switch (p.TypeCodeOf()) {
    case KVProperty::BoolType: return 2;
    case KVProperty::IntType: return Count(HostileInts);
    case KVProperty::DoubleType: return Count(HostileDoubles);
    case KVProperty::RangeType: return Count(HostileRanges);
    case KVProperty::EightCharsType: return Count(HostileBytes);
    case KVProperty::CStringType: return Count(HostileStrings);
    default: return 0;
    }
}

// The dynamic_cast checks that the property really is the class its type code names, and the
// setter runs only then.
template <class P, class Setter>
bool SetAs(KVProperty& p, Setter set)
{
    P* typed = dynamic_cast<P*>(&p);
    if (typed)
        set(*typed);
    return typed != nullptr;
}

// Sets the k-th hostile value of the property's kind; false when the property is not of the class
// its type code names.
bool SetHostile(KVProperty& p, int k)
{
    // k must be below HostileCount for the property's kind. For Bool, 0 gives false and 1 gives
    // true; eight-char properties get all bytes set to the same value.
    const size_t i = static_cast<size_t>(k);
    switch (p.TypeCodeOf()) {
    case KVProperty::BoolType: return SetAs<KVBoolProperty>(p, [&](auto& v) { v.Set(k != 0); });
    case KVProperty::IntType: return SetAs<KVIntProperty>(p, [&](auto& v) { v.Set(HostileInts[i]); });
    case KVProperty::DoubleType: return SetAs<KVDoubleProperty>(p, [&](auto& v) { v.Set(HostileDoubles[i]); });
    case KVProperty::RangeType: return SetAs<KVRangeProperty>(p, [&](auto& v) { v.Set(HostileRanges[i]); });
    case KVProperty::EightCharsType:
        return SetAs<KV8CharsProperty>(p, [&](auto& v) {
            KV8CharsProperty::Bytes bytes;
            bytes.fill(HostileBytes[i]);
            v.SetAll(bytes);
        });
    case KVProperty::CStringType:
        return SetAs<KVCStringProperty>(p, [&](auto& v) { v.SetString(HostileStrings[i].c_str()); });
    default: return false;
    }
}

// Restart, render, and look at every sample.
testing::AssertionResult RenderFinite(TAudioEngineModule& engine, TBenchWiring& wiring, const std::string& maker,
                                      const std::string& what)
{
    // Restart, then Clear, so only this setting's 64 blocks are checked. A bad sample's block is
    // frame / 256, e.g. frame 1000 is block 3.
    Restart(engine);
    wiring.Clear();
    RunBlocks(engine, HostileBlocks, {&wiring});
    const TBenchRender& r = wiring.Collected();
    for (int f = 0; f < r.Frames; ++f)
        for (int o = 0; o < r.Outputs; ++o)
            if (!std::isfinite(r.At(f, o)))
                return testing::AssertionFailure()
                       << maker << ": output " << o << (r.FromSoundOut ? " (sound out)" : "") << " is " << r.At(f, o)
                       << " at frame " << f << " (block " << f / static_cast<int>(KVBlockSize) << ") after " << what;
    return testing::AssertionSuccess();
}

// ---- golden text ----

const char* SignalDescription(TBenchSignal s)
{
    switch (s) {
    case TBenchSignal::Noise: return "deterministic noise (KVNoise seed 1000 + 7 x inlet, offset -1, amplitude 2)";
    case TBenchSignal::Silence: return "silence";
    case TBenchSignal::Impulse: return "an impulse (1 at frame 0, then 0)";
    case TBenchSignal::Sine: return "a 440 Hz sine of amplitude 0.5 from phase 0";
    }
    // Reached only for a value outside the enum's four.
    return "?";
}

// std::to_chars writes the shortest text that reads back as the same float; on error nothing is
// written.
void WriteSample(std::ostream& os, float v)
{
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    os.write(buf, ec == std::errc() ? end - buf : 0);
}

// Binary mode keeps the bytes as they are, so a text written by BlessGolden compares equal when
// read back.
bool ReadFile(const fs::path& file, std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream os;
    os << in.rdbuf();
    text = os.str();
    return !in.bad();
}

} // namespace

// ---- the table ----

const std::vector<TBenchPatch>& BenchPatches()
{
    // Built once, on first use.
    static const std::vector<TBenchPatch> patches = MakeBenchPatches();
    return patches;
}

// Entries without a maker are passed over; a maker with no entry gets a default patch whose Maker
// is null.
const TBenchPatch& BenchPatchFor(const std::string& maker)
{
    static const TBenchPatch defaultPatch;
    for (const TBenchPatch& p : BenchPatches())
        if (p.Maker && maker == p.Maker)
            return p;
    return defaultPatch;
}

// Registers first, then lists every maker the factory holds, in its order.
std::vector<std::string> RegisteredModuleMakers()
{
    RegisterModuleMakers();
    std::vector<std::string> names;
    for (TContraptionMaker* maker : TContraptionFactory::Instance()->Makers)
        names.emplace_back(maker->Name);
    return names;
}

// ---- the checks ----

testing::AssertionResult CheckRecordRoundTrip(TAudioEngineModule& engine, const std::string& maker)
{
    // Stores presets in the first and last slots, writes the record, reads it back through the
    // factory, writes it again and compares. The preset texts are then checked through the
    // clipboard and through a preset read into a new KVPreset.
    std::unique_ptr<TBenchContraption> first;
    if (auto made = MakeContraption(engine, maker, first); !made)
        return made;
    // Presets in the first and last slots, so the record carries preset texts as well.
    (*first)->StorePreset(0);
    (*first)->StorePreset(TSkellingContraption::PresetCount - 1);
    std::ostringstream written;
    WriteContraption(written, *first->get());
    const std::string record = written.str();
    (*first)->CopyPreset(0);
    const std::string clip = (*first)->PresetClipboardText(0);
    first->Delete(); // a single-instance maker makes the next one only once this one is gone

    std::istringstream is(record);
    std::unique_ptr<TBenchContraption> read =
        std::make_unique<TBenchContraption>(engine, TContraptionFactory::Instance()->ReadContraption(&engine, is));
    if (!*read)
        return testing::AssertionFailure() << maker << ": its record did not read back: " << record;
    // A read that returned a contraption but left the stream failed still counts as a failure.
    if (is.fail())
        return testing::AssertionFailure() << maker << ": reading its record failed: " << record;
    is >> std::ws;
    // After the contraption and trailing blanks, the stream must be empty; any leftover text is
    // shown whole.
    if (!is.eof()) {
        std::string rest;
        std::getline(is, rest, '\0');
        return testing::AssertionFailure() << maker << ": reading its record left \"" << rest << "\" of: " << record;
    }
    std::ostringstream rewritten;
    WriteContraption(rewritten, *read->get());
    if (rewritten.str() != record) {
        const std::string again = rewritten.str();
        // The first differing character; both texts are shown from 40 before it, e.g. a difference
        // at 100 shows from 60.
        const size_t at = static_cast<size_t>(
            std::mismatch(record.begin(), record.end(), again.begin(), again.end()).first - record.begin());
        const size_t from = at > 40 ? at - 40 : 0;
        return testing::AssertionFailure()
               << maker << ": its record written again differs from character " << at << ":\n  first: ..."
               << record.substr(from, 100) << "\n  again: ..." << again.substr(from, 100);
    }

    // The clipboard's preset text, pasted into an empty slot, copies out the same. A module without
    // properties (the busses) has presets that hold nothing: their text "{  }" reads as an empty slot.
    const int slot = 7;
    (*read)->PastePreset(slot);
    // An empty slot after the paste passes only for a module without properties, whose presets
    // hold nothing.
    const bool holds = (*read)->PresetHasData(slot) || (*read)->Processor->GetPropertyTable()->Count() == 0;
    if (!holds || (*read)->PresetClipboardText(slot) != clip)
        return testing::AssertionFailure() << maker << ": the preset text \"" << clip << "\" pasted into slot " << slot
                                           << " copies out as \"" << (*read)->PresetClipboardText(slot) << "\"";
    // A preset text read into a new preset writes the same text.
    std::ostringstream presetText;
    // Slot 0's preset is written, read into a new preset on the same table, and written again; the
    // two texts must match.
    presetText << *(*read)->GetPreset(0);
    KVPreset copy((*read)->Processor->GetPropertyTable());
    std::istringstream presetIn(presetText.str());
    presetIn >> copy;
    std::ostringstream presetAgain;
    presetAgain << copy;
    if (presetIn.fail() || presetAgain.str() != presetText.str())
        return testing::AssertionFailure()
               << maker << ": the preset text \"" << presetText.str() << "\" reads back as \"" << presetAgain.str()
               << "\"" << (presetIn.fail() ? " (the read failed)" : "");
    return testing::AssertionSuccess();
}

// Defaults are captured once and restored before each single value, so only one property is
// hostile at a time; the all-together rounds follow.
testing::AssertionResult CheckHostileValues(TAudioEngineModule& engine, const std::string& maker)
{
    TPinnedTimeSeed pin;
    std::unique_ptr<TBenchContraption> c;
    if (auto made = MakeContraption(engine, maker, c); !made)
        return made;
    TBenchWiring wiring(engine, *c->get(), TBenchSignal::Noise);
    if (auto status = wiring.Status(); !status)
        return status;
    KVPropertyTable& table = *(*c)->Processor->GetPropertyTable();
    KVPreset defaults(&table);
    defaults.Capture();

    const int count = table.Count();
    int rounds = 0;
    for (int i = 0; i < count; ++i) {
        KVProperty& p = table.PropertyAt(i);
        const int n = HostileCount(p);
        // A kind with no hostile values fails the check instead of being skipped.
        if (n == 0)
            return testing::AssertionFailure()
                   << maker << ": property \"" << PropertyName(table, i) << "\" has type code " << p.TypeCodeOf()
                   << ", which the bench has no hostile values for";
        // Rounds match the longest kind's count, e.g. 14 when any property is a range.
        rounds = std::max(rounds, n);
        for (int k = 0; k < n; ++k) {
            defaults.Restore();
            if (!SetHostile(p, k))
                return testing::AssertionFailure()
                       << maker << ": property \"" << PropertyName(table, i) << "\" is not of the class its type code "
                       << p.TypeCodeOf() << " names";
            const std::string what = "setting \"" + std::string(PropertyName(table, i)) + "\" to " + PropertyText(p) +
                                     " (the others at their defaults)";
            if (auto r = RenderFinite(engine, wiring, maker, what); !r)
                return r;
        }
    }
    // All together: round r gives every property its kind's value r (wrapping for shorter kinds).
    for (int r = 0; r < rounds; ++r) {
        std::string what = "setting every property at once:";
        for (int i = 0; i < count; ++i) {
            KVProperty& p = table.PropertyAt(i);
            // Every property is set each round, so nothing carries over from the previous one.
            // With 14 rounds, a bool at round 5 gets 5 % 2 = 1, true.
            SetHostile(p, r % HostileCount(p));
            what += std::string(i ? ", " : " ") + PropertyName(table, i) + " = " + PropertyText(p);
        }
        if (auto result = RenderFinite(engine, wiring, maker, what); !result)
            return result;
    }
    return testing::AssertionSuccess();
}

// Two instances render the same inputs and clock start; each renders 16 blocks, is reset, and
// renders 16 more. Every sample must match exactly between the two.
testing::AssertionResult CheckResetReplay(TAudioEngineModule& engine, const std::string& maker,
                                          const TBenchPatch& patch)
{
    TPinnedTimeSeed pin;
    const TContraptionMaker* m = FindMaker(maker);
    if (!m)
        return testing::AssertionFailure() << maker << ": no maker of that name is registered";
    // Files are written before any contraption is made, so the settings can name them.
    const TBenchFiles files(maker, patch);
    if (auto status = files.Status(); !status)
        return status;

    // N blocks, ResetAll with the clock back at tick 0, N blocks again.
    auto play = [&engine](std::initializer_list<TBenchWiring*> wirings) {
        Restart(engine);
        RunBlocks(engine, ReplayBlocks, wirings);
        Restart(engine);
        RunBlocks(engine, ReplayBlocks, wirings);
    };
    TBenchRender renders[2];
    std::unique_ptr<TBenchContraption> c[2];
    // A single-instance maker gets its wiring torn down at the end of each pass, before Delete, so
    // the second contraption can be made.
    if (m->SingleInstance) {
        // One after the other: the maker makes no second while the first lives.
        for (int t = 0; t < 2; ++t) {
            if (auto made = MakeContraption(engine, maker, c[t]); !made)
                return made;
            if (auto set = ApplySettings(*c[t]->get(), maker, patch); !set)
                return set;
            TBenchWiring w(engine, *c[t]->get(), patch.Input);
            if (auto status = w.Status(); !status)
                return status;
            play({&w});
            renders[t] = w.Take();
            c[t]->Delete();
        }
    } else {
        // Side by side in one graph, each run in turn within every block.
        for (int t = 0; t < 2; ++t) {
            if (auto made = MakeContraption(engine, maker, c[t]); !made)
                return made;
            if (auto set = ApplySettings(*c[t]->get(), maker, patch); !set)
                return set;
        }
        // Both wirings join one graph, so each block runs both instances.
        TBenchWiring w0(engine, *c[0]->get(), patch.Input);
        TBenchWiring w1(engine, *c[1]->get(), patch.Input);
        if (auto status = w0.Status(); !status)
            return status;
        if (auto status = w1.Status(); !status)
            return status;
        play({&w0, &w1});
        renders[0] = w0.Take();
        renders[1] = w1.Take();
    }

    const TBenchRender& a = renders[0];
    const TBenchRender& b = renders[1];
    // 16 × 256 = 4096 frames per half: frame 5000 is reported as frame 904 after ResetAll.
    const int segment = ReplayBlocks * static_cast<int>(KVBlockSize);
    for (int f = 0; f < a.Frames; ++f) {
        for (int o = 0; o < a.Outputs; ++o) {
            const float x = a.At(f, o);
            const float y = b.At(f, o);
            // Exact equality, with NaN matching NaN.
            if (x == y || (std::isnan(x) && std::isnan(y)))
                continue;
            return testing::AssertionFailure()
                   << maker
                   << ": two instances in the same patch, from the same inputs and clock start, differ at frame "
                   << f % segment << (f < segment ? " before" : " after") << " ResetAll, output " << o << ": " << x
                   << " and " << y
                   << ". A module keeps its state in itself, and takes randomness from the time only through "
                      "KVNoise::TimeSeed (which the bench pins); one that cannot opts out in "
                      "tests/modules/benchpatches.h";
        }
    }
    return testing::AssertionSuccess();
}

// ---- golden renders ----

testing::AssertionResult RenderPatch(TAudioEngineModule& engine, const std::string& maker, const TBenchPatch& patch,
                                     TBenchRender& render)
{
    // Checked first, before the time seed is pinned or any file is written.
    if (patch.Blocks < 1 || patch.Blocks > MaxGoldenBlocks)
        return testing::AssertionFailure() << maker << ": its bench patch asks for " << patch.Blocks
                                           << " blocks; a golden render is 1 to " << MaxGoldenBlocks;
    TPinnedTimeSeed pin;
    const TBenchFiles files(maker, patch);
    if (auto status = files.Status(); !status)
        return status;
    std::unique_ptr<TBenchContraption> c;
    if (auto made = MakeContraption(engine, maker, c); !made)
        return made;
    if (auto set = ApplySettings(*c->get(), maker, patch); !set)
        return set;
    // Taken after the settings and before wiring, so the header shows what the module started
    // from.
    const std::string properties = TableText(*(*c)->Processor);
    TBenchWiring wiring(engine, *c->get(), patch.Input);
    if (auto status = wiring.Status(); !status)
        return status;
    Restart(engine);
    RunBlocks(engine, patch.Blocks, {&wiring});
    render = wiring.Take();
    render.Properties = properties;
    return testing::AssertionSuccess();
}

// The maker's name plus .txt, inside dir.
fs::path GoldenPath(const fs::path& dir, const std::string& maker) { return dir / (maker + ".txt"); }

fs::path GoldenDir()
{
    // A non-empty environment value wins; otherwise the path built into the program via
    // SK_GOLDEN_DIR.
    if (const char* dir = std::getenv("SK_GOLDEN_DIR"); dir && *dir)
        return dir;
    return SK_GOLDEN_DIR;
}

// Header lines start with '#', which CompareGolden skips. Then comes the "outputs N frames M"
// line, then one line per frame: its index and each output's sample, separated by spaces.
std::string GoldenText(const std::string& maker, const TBenchPatch& patch, const TBenchRender& render)
{
    std::ostringstream os;
    os << "# Golden render of the module \"" << maker << "\" in the module bench (tests/modules/README.md).\n";
    os << "# Patch: a new " << maker << " contraption with its defaults";
    for (const TBenchSetting& s : patch.Settings)
        os << ", " << s.Property << " = " << s.Text;
    os << ".\n";
    for (const TBenchWaveFile& f : patch.Files) {
        os << "# File " << f.Name << ": 16-bit 44100 Hz, " << f.Channels << " channel" << (f.Channels == 1 ? "" : "s")
           << ", " << f.Frames << " frames, ";
        if (f.Ramp)
            os << "channel 0 at frame i (i mod 44100) - 22050, the others its negation less 1.\n";
        else
            os << "every sample " << f.Value << ".\n";
    }
    if (render.Inlets == 0)
        os << "# Inputs: none (the module has no inlets).\n";
    else
        os << "# Inputs: " << SignalDescription(patch.Input) << " into every inlet (" << render.Inlets << ").\n";
    os << "# Render: clock running at 120 bpm from tick 0 after ResetAll, "
       << render.Frames / static_cast<int>(KVBlockSize)
       << " blocks of 256 frames through the engine's fill routine, time seeds pinned to " << BenchTimeSeed << ".\n";
    os << "# Properties: " << render.Properties << "\n";
    if (render.FromSoundOut)
        os << "# Columns: frame, then the sound-out stage's left and right signals (the module has no outlets).\n";
    else
        os << "# Columns: frame, then outlet"
           << (render.Outputs == 1 ? " 0" : "s 0 to " + std::to_string(render.Outputs - 1)) << ".\n";
    os << "# A sample matches when |rendered - golden| <= " << GoldenTolerance << " x max(1, |golden|).\n";
    os << "# After an intended change: ./scripts/bless " << maker << ", then read the diff.\n";
    os << "outputs " << render.Outputs << " frames " << render.Frames << "\n";
    for (int f = 0; f < render.Frames; ++f) {
        os << f;
        for (int o = 0; o < render.Outputs; ++o) {
            os << ' ';
            WriteSample(os, render.At(f, o));
        }
        os << '\n';
    }
    return os.str();
}

testing::AssertionResult CompareGolden(const std::string& maker, const std::string& text, const TBenchRender& render,
                                       const fs::path& file)
{
    // Appended to every mismatch message, unlike malformed, which asks for a new bless.
    const std::string bless = "; if the change is intended, ./scripts/bless " + maker + " and read the diff";
    std::istringstream is(text);
    std::string line;
    int lineNumber = 0;
    auto malformed = [&](const std::string& why) {
        return testing::AssertionFailure() << maker << ": golden file " << file.string() << " line " << lineNumber
                                           << ": " << why << "; bless it again with ./scripts/bless " << maker;
    };
    // −1 marks that no header line has been read yet.
    int outputs = -1, frames = -1;
    // The first line that is neither empty nor a '#' comment must be the header; the loop stops
    // after it.
    while (std::getline(is, line)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream head(line);
        std::string w1, w2;
        if (!(head >> w1 >> outputs >> w2 >> frames) || w1 != "outputs" || w2 != "frames" || outputs < 0 || frames < 0)
            return malformed("expected \"outputs N frames M\"");
        break;
    }
    if (outputs < 0)
        return malformed("no \"outputs N frames M\" line");
    // A shape mismatch fails before any sample is read.
    if (outputs != render.Outputs || frames != render.Frames)
        return testing::AssertionFailure()
               << maker << ": golden file " << file.string() << " holds " << outputs << " outputs x " << frames
               << " frames, the render " << render.Outputs << " x " << render.Frames << bless;
    int differing = 0, firstFrame = -1, firstOutput = -1;
    float firstRendered = 0.0f, firstGolden = 0.0f;
    double worst = 0.0;
    for (int f = 0; f < frames; ++f) {
        if (!std::getline(is, line)) {
            ++lineNumber;
            return malformed("the file ends before frame " + std::to_string(f));
        }
        ++lineNumber;
        const char* p = line.data();
        const char* end = line.data() + line.size();
        int frame = -1;
        // Each line must start with its own frame index, so a dropped or repeated line is caught
        // where it happens.
        auto [q, ec] = std::from_chars(p, end, frame);
        if (ec != std::errc() || frame != f)
            return malformed("expected frame " + std::to_string(f));
        p = q;
        for (int o = 0; o < outputs; ++o) {
            while (p < end && *p == ' ')
                ++p;
            float golden = 0.0f;
            // from_chars also reads "inf" and "nan", which the finiteness test below turns into a
            // difference.
            auto [r, ec2] = std::from_chars(p, end, golden);
            if (ec2 != std::errc())
                return malformed("output " + std::to_string(o) + " of frame " + std::to_string(f) + " is not a number");
            p = r;
            const float rendered = render.At(f, o);
            const double allowed = GoldenTolerance * std::max(1.0, std::fabs(static_cast<double>(golden)));
            const double off = std::fabs(static_cast<double>(rendered) - static_cast<double>(golden));
            // A golden file holds finite samples only; an infinite one would allow any difference.
            if (std::isfinite(golden) && off <= allowed)
                continue;
            // Only the first difference is kept in detail; the rest are counted.
            if (differing++ == 0) {
                firstFrame = f;
                firstOutput = o;
                firstRendered = rendered;
                firstGolden = golden;
            }
            // Once a NaN difference is met, worst stays NaN, since std::max returns its first
            // argument when a comparison with NaN is false.
            worst = std::isnan(off) ? off : std::max(worst, off);
        }
        // Trailing spaces and a carriage return are allowed, so files with CRLF line ends still
        // read.
        while (p < end && (*p == ' ' || *p == '\r'))
            ++p;
        if (p != end)
            return malformed("frame " + std::to_string(f) + " holds more than " + std::to_string(outputs) + " outputs");
    }
    if (differing == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << maker << ": " << differing << " of " << outputs * frames
                                       << " samples differ from golden file " << file.string()
                                       << " beyond the tolerance; the first at frame " << firstFrame << ", output "
                                       << firstOutput << ": rendered " << firstRendered << ", golden " << firstGolden
                                       << "; the largest difference " << worst << bless;
}

// The file is read before rendering, so a missing one fails without a render.
testing::AssertionResult CheckGolden(TAudioEngineModule& engine, const std::string& maker, const TBenchPatch& patch,
                                     const fs::path& dir)
{
    const fs::path file = GoldenPath(dir, maker);
    std::string text;
    if (!fs::exists(file) || !ReadFile(file, text))
        return testing::AssertionFailure()
               << maker << ": no golden file " << file.string() << "; make it with ./scripts/bless " << maker
               << ", read it, and commit it with the module";
    TBenchRender render;
    if (auto r = RenderPatch(engine, maker, patch, render); !r)
        return r;
    return CompareGolden(maker, text, render, file);
}

// Refuses to bless a render with any non-finite sample. An existing file with the same text is
// left untouched and reported unchanged.
testing::AssertionResult BlessGolden(TAudioEngineModule& engine, const std::string& maker, const TBenchPatch& patch,
                                     const fs::path& dir)
{
    TBenchRender render;
    if (auto r = RenderPatch(engine, maker, patch, render); !r)
        return r;
    for (int f = 0; f < render.Frames; ++f)
        for (int o = 0; o < render.Outputs; ++o)
            if (!std::isfinite(render.At(f, o)))
                return testing::AssertionFailure()
                       << maker << ": not blessed: output " << o << " is " << render.At(f, o) << " at frame " << f;
    const std::string text = GoldenText(maker, patch, render);
    const fs::path file = GoldenPath(dir, maker);
    std::string old;
    const bool existed = fs::exists(file) && ReadFile(file, old);
    if (existed && old == text)
        return testing::AssertionSuccess() << "golden unchanged: " << file.string();
    std::error_code ec;
    // Errors are ignored here; a folder that could not be made shows up as the write failing
    // below.
    fs::create_directories(dir, ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        return testing::AssertionFailure() << maker << ": could not write " << file.string();
    return testing::AssertionSuccess() << (existed ? "golden changed: " : "golden new: ") << file.string();
}

// Splits SK_BLESS on commas, blanks, tabs and newlines and drops empty pieces: "a,,b c" gives a, b
// and c. Unset gives no names.
std::vector<std::string> BlessNames()
{
    std::vector<std::string> names;
    const char* env = std::getenv("SK_BLESS");
    if (!env)
        return names;
    std::string name;
    for (const char* p = env;; ++p) {
        if (*p == '\0' || *p == ',' || *p == ' ' || *p == '\t' || *p == '\n') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
            if (*p == '\0')
                break;
        } else {
            name.push_back(*p);
        }
    }
    return names;
}

// A variable holding only separators yields no names, so it does not count as bless mode.
bool BlessMode() { return !BlessNames().empty(); }

// "*" matches every maker.
bool BlessRequested(const std::string& maker)
{
    for (const std::string& n : BlessNames())
        if (n == "*" || n == maker)
            return true;
    return false;
}

// ---- the suite over every registered maker ----

namespace {

class ModuleBench : public testing::TestWithParam<std::string>
{
protected:
    TAudioEngineModule& Engine() { return *Rig.Engine; }
    EngineRig Rig{false};
};

TEST_P(ModuleBench, RecordAndPresetRoundTrip) { EXPECT_TRUE(CheckRecordRoundTrip(Engine(), GetParam())); }

TEST_P(ModuleBench, HostileValuesGiveFiniteOutput) { EXPECT_TRUE(CheckHostileValues(Engine(), GetParam())); }

// A patch with an opt-out is skipped and shows its reason.
TEST_P(ModuleBench, ResetAndReplayRepeat)
{
    const TBenchPatch& patch = BenchPatchFor(GetParam());
    if (patch.ReplayOptOut)
        GTEST_SKIP() << GetParam() << " opts out of the replay check: " << patch.ReplayOptOut;
    EXPECT_TRUE(CheckResetReplay(Engine(), GetParam(), patch));
}

// In bless mode only the named makers run, and they write files instead of comparing; the message
// says whether each file is new, changed or unchanged.
TEST_P(ModuleBench, GoldenRender)
{
    const std::string& maker = GetParam();
    if (BlessMode() && !BlessRequested(maker))
        GTEST_SKIP() << "blessing other module types";
    if (BlessMode()) {
        const testing::AssertionResult blessed = BlessGolden(Engine(), maker, BenchPatchFor(maker), GoldenDir());
        ASSERT_TRUE(blessed);
        std::cout << blessed.message() << std::endl;
        return;
    }
    EXPECT_TRUE(CheckGolden(Engine(), maker, BenchPatchFor(maker), GoldenDir()));
}

// Every character that is not a letter or digit becomes '_', so each maker name gives a valid test
// name.
std::string ParamName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Registered, ModuleBench, testing::ValuesIn(RegisteredModuleMakers()), ParamName);
// Until the first module type is in the table, the suite has nothing to run over.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModuleBench);

// Each table entry must name a maker, name one that is registered, and name it only once.
TEST(ModuleBenchTable, EveryEntryNamesOneRegisteredMaker)
{
    const std::vector<std::string> registered = RegisteredModuleMakers();
    std::vector<std::string> seen;
    for (const TBenchPatch& p : BenchPatches()) {
        ASSERT_NE(p.Maker, nullptr) << "an entry of tests/modules/benchpatches.h names no maker";
        EXPECT_NE(std::find(registered.begin(), registered.end(), p.Maker), registered.end())
            << p.Maker << " has a bench patch but no maker of that name is registered";
        EXPECT_EQ(std::find(seen.begin(), seen.end(), p.Maker), seen.end()) << p.Maker << " has two bench patches";
        seen.emplace_back(p.Maker);
    }
}

// Runs only in bless mode; every name in SK_BLESS must be "*" or a registered maker, so a misspelt
// name does not silently bless nothing.
TEST(ModuleBenchBless, NamesRegisteredMakers)
{
    if (!BlessMode())
        GTEST_SKIP() << "not blessing (SK_BLESS is not set)";
    const std::vector<std::string> registered = RegisteredModuleMakers();
    for (const std::string& name : BlessNames())
        EXPECT_TRUE(name == "*" || std::find(registered.begin(), registered.end(), name) != registered.end())
            << "SK_BLESS names " << name << ", which RegisterModuleMakers (modules/makerlist.cpp) does not register";
}

} // namespace

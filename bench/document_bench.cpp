// Reading a document as the studio opens one, without a window, clearing it again as File > New
// does, and deleting a selection as the patcher's Delete key does: each cost should follow the
// number of records. Chains of ring modulators, each outlet 0
// feeding both inlets of the next (N cords over N / 2 + 1 modules); the same chain ending in the
// SoundOut with its cords listed from the SoundOut back, so that every cord reaches the processing
// order; modules without cords; twelve-inlet mixers, each inlet fed by another mixer; and a serial
// chain of N modules into the SoundOut. A read iteration reads the text into an empty patch; a clear
// iteration clears a patch read untimed, and a deletion iteration deletes every node of one selected
// with Select All.
#include "app/standalonedocument.h"
#include "audio/engine.h"
#include "editor/editorhost.h"
#include "modules/makerlist.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

class NoClipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return std::nullopt; }
    void SetText(const std::string&) override {}
};

// The offscreen application, once for the whole run: the patcher panel is a widget.
void NeedApplication()
{
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "sk_bench";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        RegisterModuleMakers();
        EditorHost().MessageBox = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                     QMessageBox::Icon) { return QMessageBox::Ok; };
        return a;
    }();
    (void)app;
}

enum class Shape { Chain, ChainIntoSoundOut, Modules, Mixers, SerialChainIntoSoundOut };

constexpr const char* SoundOutRecord = "\tSoundOut\tSoundOut\t{ \"\", 0, 0, 0, 300 }\t{}{ }{ 20 20 F Z Z 0 0 Z Z Z Z  }\t\r\n";
constexpr const char* Header = ".skh 0.5\r\ntempo:\r\n\t120\r\nvisual1:\r\n\t180\r\n\t1\r\n\t1\r\ncontraptions:\r\n";

// `count` mixers, inlet j of mixer k fed by mixer k + 1 + j (around the end) and the last inlet by
// one test generator: 12 cords each.
std::string MixerDocument(int count)
{
    std::ostringstream os;
    os << Header << "\tTestGen\tG\t{ 1, 55, 1 }\t{}{ }{ 20 20 F Z Z 0 0 Z Z Z Z  }\t\r\n";
    for (int i = 0; i < count; ++i)
        os << "\tM12Mixer\tM" << i << "\t{ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }\t{}{ }{ " << 20 + 110 * (i % 64)
           << ' ' << 20 + 60 * (i / 64) << " F Z Z 0 0 Z Z Z Z  }\t\r\n";
    os << "connections:\r\n";
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < 12; ++j)
            os << '\t' << (j < 11 ? "M" + std::to_string((i + 1 + j) % count) : std::string("G")) << "\t0\tM" << i
               << '\t' << j << "\r\n";
    os << "end\r\n";
    return os.str();
}

// `count` ring modulators in a row, outlet 0 into inlet 0 of the next, the last into the SoundOut.
// With the head on top the records run from the SoundOut back to the head, so that the panel lists
// the head last.
std::string SerialChainDocument(int count, bool headOnTop = false)
{
    std::ostringstream os;
    os << Header;
    auto record = [&](int i) {
        os << "\tRingAM\tR" << i << "\t{ 440, 0 }\t{}{ }{ " << 20 + 110 * (i % 64) << ' ' << 20 + 60 * (i / 64)
           << " F Z Z 0 0 Z Z Z Z  }\t\r\n";
    };
    if (headOnTop) {
        os << SoundOutRecord;
        for (int i = count - 1; i >= 0; --i)
            record(i);
    } else {
        for (int i = 0; i < count; ++i)
            record(i);
        os << SoundOutRecord;
    }
    os << "connections:\r\n";
    for (int i = 0; i + 1 < count; ++i)
        os << "\tR" << i << "\t0\tR" << i + 1 << "\t0\r\n";
    os << "\tR" << count - 1 << "\t0\tSoundOut\t0\r\n";
    os << "end\r\n";
    return os.str();
}

// The document's text: `count` cords (for the chains) or modules.
std::string Document(Shape shape, int count)
{
    if (shape == Shape::Mixers)
        return MixerDocument(count);
    if (shape == Shape::SerialChainIntoSoundOut)
        return SerialChainDocument(count);
    const int modules = shape == Shape::Modules ? count : count / 2 + 1;
    std::ostringstream os;
    os << Header;
    for (int i = 0; i < modules; ++i)
        os << "\tRingAM\tR" << i << "\t{ 440, 0 }\t{}{ }{ " << 20 + 110 * (i % 64) << ' ' << 20 + 60 * (i / 64)
           << " F Z Z 0 0 Z Z Z Z  }\t\r\n";
    std::vector<std::pair<std::string, std::string>> cords; // "from outlet", "to inlet", in the chain's order
    if (shape != Shape::Modules)
        for (int i = 0; i < count; ++i)
            cords.emplace_back("R" + std::to_string(i / 2) + "\t0", "R" + std::to_string(i / 2 + 1) + "\t" +
                                                                       std::to_string(i % 2));
    if (shape == Shape::ChainIntoSoundOut) {
        os << SoundOutRecord;
        cords.emplace_back("R" + std::to_string(modules - 1) + "\t0", "SoundOut\t0");
        cords.emplace_back("R" + std::to_string(modules - 1) + "\t0", "SoundOut\t1");
    }
    os << "connections:\r\n";
    auto line = [&](const std::pair<std::string, std::string>& c) { os << '\t' << c.first << '\t' << c.second << "\r\n"; };
    if (shape == Shape::ChainIntoSoundOut)
        for (auto c = cords.rbegin(); c != cords.rend(); ++c)
            line(*c);
    else
        for (const auto& c : cords)
            line(c);
    os << "end\r\n";
    return os.str();
}

int CordsOf(Shape shape, int count)
{
    switch (shape) {
    case Shape::Chain: return count;
    case Shape::ChainIntoSoundOut: return count + 2;
    case Shape::Modules: return 0;
    case Shape::Mixers: return 12 * count;
    case Shape::SerialChainIntoSoundOut: return count;
    }
    return 0;
}

// The engine over in-memory settings and the manual devices, for one benchmark.
struct BenchEngine
{
    bool App = (NeedApplication(), true);
    TMemorySettingsStore Store;
    TManualWaveSystem Waves;
    NoClipboard Clip;
    TAudioEngineModule Engine{Store, &Waves, Clip};

    BenchEngine() { Engine.AudioEngineModuleCreate(); }
    ~BenchEngine() { Engine.AudioEngineModuleDestroy(); }
};

void ReadDocument(benchmark::State& state, Shape shape)
{
    BenchEngine bench;
    const int count = static_cast<int>(state.range(0));
    const std::string text = Document(shape, count);
    StandaloneDocument doc(bench.Engine);
    for (auto _ : state) {
        std::istringstream in(text);
        doc.Document.ReadFrom(in);
        state.PauseTiming();
        if (doc.Panel.ConnectionCount() != CordsOf(shape, count))
            state.SkipWithError("not every cord was read");
        doc.Edits.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Clearing a patch read untimed, the way File > New, Open and Revert and the way down at Exit take
// it apart: every cord and module through the patcher panel's events.
void ClearPatch(benchmark::State& state, Shape shape)
{
    BenchEngine bench;
    TAudioEngineModule& engine = bench.Engine;
    const int count = static_cast<int>(state.range(0));
    const std::string text = Document(shape, count);
    const size_t stages = engine.GetSignalContext()->UpdateList.size(); // the engine's own
    {
        StandaloneDocument doc(engine);
        for (auto _ : state) {
            state.PauseTiming();
            std::istringstream in(text);
            doc.Document.ReadFrom(in);
            if (doc.Panel.ConnectionCount() != CordsOf(shape, count))
                state.SkipWithError("not every cord was read");
            state.ResumeTiming();
            doc.Edits.Clear();
        }
        if (doc.Panel.NodeCount() != 0 || engine.GetSignalContext()->UpdateList.size() != stages)
            state.SkipWithError("the patch was not cleared");
        state.counters["cords"] = CordsOf(shape, count);
        state.SetItemsProcessed(state.iterations() * count);
    }
}

// Delete in the patcher over a serial chain into the SoundOut, read untimed, of `count` selected
// modules. The selection goes from its last node: with the SoundOut on top and Select All the chain
// is cut from the order at its first cord; with the head on top every cord taken away is one that
// reached the order. The head half: a chain of twice `count`, head on top, the `count` nodes nearest
// the head selected in the panel's order, as a rubber band selects them; the rest stays in the order.
enum class Selection { AllSoundOutOnTop, AllHeadOnTop, HeadHalf };

void DeleteSelection(benchmark::State& state, Selection selection)
{
    BenchEngine bench;
    TAudioEngineModule& engine = bench.Engine;
    const int count = static_cast<int>(state.range(0));
    const int chain = selection == Selection::HeadHalf ? 2 * count : count;
    const std::string text = SerialChainDocument(chain, selection != Selection::AllSoundOutOnTop);
    // What stays: the tail of the chain and the SoundOut, with their cords and in the order.
    const int kept = selection == Selection::HeadHalf ? chain - count : 0;
    const std::vector<KVDynSigPipe*>& order = engine.GetSignalContext()->UpdateList;
    const size_t stages = order.size(); // the engine's own
    {
        StandaloneDocument doc(engine);
        QJPatcherPanel& panel = doc.Panel;
        for (auto _ : state) {
            state.PauseTiming();
            std::istringstream in(text);
            doc.Document.ReadFrom(in);
            if (panel.ConnectionCount() != chain || order.size() != stages + static_cast<size_t>(chain)) {
                state.SkipWithError("the chain was not read into the order");
                break;
            }
            if (selection == Selection::HeadHalf) {
                panel.ClearSelection();
                for (int i = panel.NodeCount() - count; i < panel.NodeCount(); ++i)
                    panel.AddToSelection(panel.Nodes(i));
            } else {
                panel.SelectAll();
            }
            state.ResumeTiming();
            panel.DeleteSelection();
            state.PauseTiming();
            if (panel.NodeCount() != (kept ? kept + 1 : 0) || panel.ConnectionCount() != kept ||
                order.size() != stages + static_cast<size_t>(kept)) {
                state.SkipWithError("the selection was not deleted, or more went");
                break;
            }
            doc.Edits.Clear();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * count);
    }
}

} // namespace

BENCHMARK_CAPTURE(ReadDocument, cords, Shape::Chain)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadDocument, cords_into_soundout, Shape::ChainIntoSoundOut)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadDocument, modules, Shape::Modules)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(ClearPatch, cords, Shape::Chain)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ClearPatch, modules, Shape::Modules)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ClearPatch, mixers, Shape::Mixers)->Arg(16667)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ClearPatch, serial_chain_into_soundout, Shape::SerialChainIntoSoundOut)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(DeleteSelection, all_soundout_on_top, Selection::AllSoundOutOnTop)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeleteSelection, all_head_on_top, Selection::AllHeadOnTop)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeleteSelection, head_half, Selection::HeadHalf)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);

// Reading a document as the studio opens one, without a window: the cost should follow the number
// of records. Chains of ring modulators, each outlet 0 feeding both inlets of the next (N cords over
// N / 2 + 1 modules); the same chain ending in the SoundOut with its cords listed from the SoundOut
// back, so that every cord reaches the processing order; and modules without cords. Each iteration
// reads the text into an empty patch.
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

enum class Shape { Chain, ChainIntoSoundOut, Modules };

// The document's text: `count` cords (for the chains) or modules.
std::string Document(Shape shape, int count)
{
    const int modules = shape == Shape::Modules ? count : count / 2 + 1;
    std::ostringstream os;
    os << ".skh 0.5\r\ntempo:\r\n\t120\r\nvisual1:\r\n\t180\r\n\t1\r\n\t1\r\ncontraptions:\r\n";
    for (int i = 0; i < modules; ++i)
        os << "\tRingAM\tR" << i << "\t{ 440, 0 }\t{}{ }{ " << 20 + 110 * (i % 64) << ' ' << 20 + 60 * (i / 64)
           << " F Z Z 0 0 Z Z Z Z  }\t\r\n";
    std::vector<std::pair<std::string, std::string>> cords; // "from outlet", "to inlet", in the chain's order
    if (shape != Shape::Modules)
        for (int i = 0; i < count; ++i)
            cords.emplace_back("R" + std::to_string(i / 2) + "\t0", "R" + std::to_string(i / 2 + 1) + "\t" +
                                                                       std::to_string(i % 2));
    if (shape == Shape::ChainIntoSoundOut) {
        os << "\tSoundOut\tSoundOut\t{ \"\", 0, 0, 0, 300 }\t{}{ }{ 20 20 F Z Z 0 0 Z Z Z Z  }\t\r\n";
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

void ReadDocument(benchmark::State& state, Shape shape)
{
    NeedApplication();
    TMemorySettingsStore store;
    TManualWaveSystem waves;
    NoClipboard clip;
    TAudioEngineModule engine(store, &waves, clip);
    engine.AudioEngineModuleCreate();
    const int count = static_cast<int>(state.range(0));
    const std::string text = Document(shape, count);
    {
        StandaloneDocument doc(engine);
        for (auto _ : state) {
            std::istringstream in(text);
            doc.Document.ReadFrom(in);
            state.PauseTiming();
            const int cords = doc.Panel.ConnectionCount();
            const int expected = shape == Shape::Modules ? 0 : shape == Shape::Chain ? count : count + 2;
            if (cords != expected)
                state.SkipWithError("not every cord was read");
            doc.Edits.Clear();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * count);
    }
    engine.AudioEngineModuleDestroy();
}

} // namespace

BENCHMARK_CAPTURE(ReadDocument, cords, Shape::Chain)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
// Smaller: clearing such a chain between iterations rebuilds the order at every module deleted.
BENCHMARK_CAPTURE(ReadDocument, cords_into_soundout, Shape::ChainIntoSoundOut)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadDocument, modules, Shape::Modules)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

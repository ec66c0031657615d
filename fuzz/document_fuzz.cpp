// The document reader on any bytes, in a document without a main window on the offscreen platform:
// it never crashes, hangs or overruns; everything it keeps is whole (every live contraption is a
// node of the patcher, with its processor on the engine's graph, and every inlet has a cord on the
// patcher exactly when it has one in the graph, never two); and what it read writes a text that reads
// back to the same text. Before the first input, a serial chain of 200 000 modules into the SoundOut
// takes the same way: its processing order is found and run, and it is taken apart again.
#include "fuzzfile.h"

#include "app/standalonedocument.h"
#include "audio/engine.h"
#include "editor/editorhost.h"
#include "patch/maker.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"

#include <QApplication>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

void RegisterRingAMMaker();
void RegisterSDelayMaker();
void RegisterAdditive10Maker();
void RegisterBasslineMaker();
void RegisterM2MixerMaker();
void RegisterSoundOutMaker();

namespace {

class NullClipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return Content; }
    void SetText(const std::string& text) override { Content = text; }
    std::optional<std::string> Content;
};

// One document for the whole run; every read starts by clearing its patch.
struct World
{
    World()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        App = std::make_unique<QApplication>(Argc, Argv);
        RegisterRingAMMaker();
        RegisterSDelayMaker();
        RegisterAdditive10Maker();
        RegisterBasslineMaker();
        RegisterM2MixerMaker();
        RegisterSoundOutMaker();
        EditorHost().MessageBox = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                     QMessageBox::Icon) { return QMessageBox::Ok; };
        Engine = std::make_unique<TAudioEngineModule>(Store, &Waves, Clipboard);
        Document = std::make_unique<StandaloneDocument>(*Engine);
    }

    inline static int Argc = 1;
    inline static char Name[] = "document_fuzz";
    inline static char* Argv[] = {Name, nullptr};
    std::unique_ptr<QApplication> App;
    TMemorySettingsStore Store;
    TManualWaveSystem Waves;
    NullClipboard Clipboard;
    std::unique_ptr<TAudioEngineModule> Engine;
    std::unique_ptr<StandaloneDocument> Document;
};

void CheckWhole(World& w)
{
    const QJPatcherPanel& panel = w.Document->Panel;
    FUZZ_CHECK(TContraptionFactory::Instance()->ContraptionCount() == panel.NodeCount());
    // Cords into each node's inlets, counted in one pass over the cords.
    std::unordered_map<const QJPatcherNode*, std::vector<int>> into;
    for (int k = 0; k < panel.ConnectionCount(); ++k) {
        const QJPatcherConnection* cord = panel.Connections(k);
        FUZZ_CHECK(cord->ToInlet >= 0 && cord->ToInlet < cord->ToNode->InletCount);
        FUZZ_CHECK(cord->FromOutlet >= 0 && cord->FromOutlet < cord->FromNode->OutletCount);
        std::vector<int>& counts = into[cord->ToNode];
        counts.resize(static_cast<size_t>(cord->ToNode->InletCount));
        ++counts[static_cast<size_t>(cord->ToInlet)];
    }
    for (int i = 0; i < panel.NodeCount(); ++i) {
        const QJPatcherNode* node = panel.Nodes(i);
        const TSkellingContraption* c = PatchEdits::ContraptionOf(node);
        FUZZ_CHECK(c && c->Processor && c->Processor->Context == w.Engine->GetSignalContext());
        const auto counts = into.find(node);
        for (int inlet = 0; inlet < node->InletCount; ++inlet) {
            const int n = counts == into.end() ? 0 : counts->second[static_cast<size_t>(inlet)];
            FUZZ_CHECK(n <= 1);
            FUZZ_CHECK((n == 1) == c->Processor->InletConnected(inlet));
        }
    }
}

// `played` runs on what was read, before it is written.
void ReadCheckAndClear(World& w, const std::string& bytes, const std::function<void()>& played = {})
{
    SKDocument& doc = w.Document->Document;
    std::istringstream in(bytes);
    const bool read = doc.ReadFrom(in);
    CheckWhole(w);
    if (played)
        played();
    if (read) {
        const std::string first = doc.Text();
        std::istringstream again(first);
        FUZZ_CHECK(doc.ReadFrom(again));
        CheckWhole(w);
        FUZZ_CHECK(doc.Text() == first);
    }
    // Each input ends with an empty patch and its editors gone, so what it allocated and did not free
    // is a leak of its own.
    doc.New();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Mixers (the lightest module with an inlet and an outlet), each outlet into the next one's first
// inlet, the last into the SoundOut: the walk that orders them goes 200 000 pipes deep.
std::string SerialChain(int length)
{
    std::string text = ".skh 0.5\r\ntempo:\r\n\t120\r\nvisual1:\r\n\t180\r\n\t1\r\n\t1\r\ncontraptions:\r\n";
    for (int i = 0; i < length; ++i)
        text += "\tM2Mixer\tM" + std::to_string(i) + "\t{ 1, 1, 1 }\t{}{ }{ 20 20 F Z Z 0 0 Z Z Z Z  }\t\r\n";
    text += "\tSoundOut\tSoundOut\t{ \"\", 0, 0, 0, 300 }\t{}{ }{ 20 20 F Z Z 0 0 Z Z Z Z  }\t\r\nconnections:\r\n";
    for (int i = 0; i + 1 < length; ++i)
        text += "\tM" + std::to_string(i) + "\t0\tM" + std::to_string(i + 1) + "\t0\r\n";
    text += "\tM" + std::to_string(length - 1) + "\t0\tSoundOut\t0\r\nend\r\n";
    return text;
}

World* TheWorld()
{
    static World* world = new World;
    return world;
}

} // namespace

// What the desktop libraries keep for the life of the process, first allocated while an input runs
// (the first font, the first window), is not the reader's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libQt6\nleak:libdbus\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    World& world = *TheWorld();
    constexpr int Length = 200000;
    ReadCheckAndClear(world, SerialChain(Length), [&world] {
        FUZZ_CHECK(world.Document->Panel.NodeCount() == Length + 1);
        FUZZ_CHECK(world.Engine->GetSignalContext()->UpdateList.size() >= static_cast<size_t>(Length) + 1);
        // A few blocks through the engine's fill routine.
        std::vector<int16_t> device(2 * 3 * KVBlockSize);
        FUZZ_CHECK(world.Engine->OutStreamFillBuffer(nullptr, device.data(), static_cast<int>(3 * KVBlockSize)) == 3);
    });
    FUZZ_CHECK(TContraptionFactory::Instance()->ContraptionCount() == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadCheckAndClear(*TheWorld(), std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

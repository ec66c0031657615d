// The document reader on any bytes, in a document without a main window on the offscreen platform:
// it never crashes, hangs or overruns; everything it keeps is whole (every live contraption is a
// node of the patcher, with its processor on the engine's graph, and every inlet has a cord on the
// patcher exactly when it has one in the graph, never two); and what it read writes a text that reads
// back to the same text.
#include "fuzzfile.h"

#include "app/standalonedocument.h"
#include "audio/engine.h"
#include "editor/editorhost.h"
#include "patch/maker.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"

#include <QApplication>

#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

void RegisterRingAMMaker();
void RegisterSDelayMaker();
void RegisterAdditive10Maker();
void RegisterBasslineMaker();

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

} // namespace

// What the desktop libraries keep for the life of the process, first allocated while an input runs
// (the first font, the first window), is not the reader's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libQt6\nleak:libdbus\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    SKDocument& doc = world->Document->Document;

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const bool read = doc.ReadFrom(in);
    CheckWhole(*world);
    if (read) {
        const std::string first = doc.Text();
        std::istringstream again(first);
        FUZZ_CHECK(doc.ReadFrom(again));
        CheckWhole(*world);
        FUZZ_CHECK(doc.Text() == first);
    }
    // Each input ends with an empty patch and its editors gone, so what it allocated and did not free
    // is a leak of its own.
    doc.New();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

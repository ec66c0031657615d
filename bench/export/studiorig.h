// The studio without a screen or a sound card, for the command-line benchmark tools: every module
// type, the engine over in-memory settings and the manual wave devices (never started), and either a
// document with no window (the export benchmark) or the main window with its documents, made
// offscreen and never shown (the chain writer, which lays out the window's panes). Message boxes go
// to stderr.
#pragma once

#include "app/document.h"
#include "app/mainform.h"
#include "app/skdocument.h"
#include "app/standalonedocument.h"
#include "audio/engine.h"
#include "editor/editorhost.h"
#include "modules/makerlist.h"
#include "patch/host.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"

#include <QApplication>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace benchrig {

class TNoClipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return Content; }
    void SetText(const std::string& text) override { Content = text; }
    std::optional<std::string> Content;
};

// Before the QApplication: the offscreen platform and the fonts of fonts.conf, unless the caller
// chose others.
inline void UseOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", SK_BENCH_FONTS_CONF);
}

// A length in seconds from the command line: a finite number above 0 and nothing after it.
inline bool ParseSeconds(const char* text, double& seconds)
{
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(seconds) && seconds > 0.0;
}

// A tool's command line: one document and options that each take a value, read by the option's
// reader (false for a value it refuses). False for anything else, a missing value or no document.
using OptionReader = std::function<bool(const char* value)>;
inline bool ReadCommandLine(int argc, char** argv, std::string& document,
                            const std::map<std::string, OptionReader>& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (const auto o = options.find(a); o != options.end()) {
            if (i + 1 >= argc || !o->second(argv[++i]))
                return false;
        } else if (!a.empty() && a[0] != '-' && document.empty()) {
            document = a;
        } else {
            return false;
        }
    }
    return !document.empty();
}

// The engine and every module type.
struct EngineRig
{
    TMemorySettingsStore Store;
    TManualWaveSystem Waves;
    TNoClipboard Clip;
    std::unique_ptr<TAudioEngineModule> Engine;

    // After the QApplication, whose platform is loaded by then.
    EngineRig()
    {
        std::setlocale(LC_NUMERIC, "C");
        // Every picture the window shows is built into Qt or into the program: no plugin folder is
        // searched for image formats the first time an icon is made.
        QCoreApplication::setLibraryPaths({});
        EditorHost().MessageBox = [](QWidget*, const QString& text, const QString& caption,
                                     QMessageBox::StandardButtons, QMessageBox::Icon) {
            std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
            return QMessageBox::Ok;
        };
        RegisterModuleMakers();
        Engine = std::make_unique<TAudioEngineModule>(Store, &Waves, Clip);
        Engine->AudioEngineModuleCreate();
    }
};

// A document read and written as the studio does, with no window.
struct DocumentRig : EngineRig
{
    std::unique_ptr<StandaloneDocument> Document = std::make_unique<StandaloneDocument>(*Engine);
};

// The main window with its documents.
struct TStudioRig : EngineRig
{
    std::unique_ptr<TMainForm> Form;

    TStudioRig()
    {
        Form = std::make_unique<TMainForm>(Engine.get());
        Form->InstallDocuments(Store);
    }
    ~TStudioRig() { Form.reset(); }
};

} // namespace benchrig

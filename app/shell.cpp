/*
 * Connects the main window to the rest of the application. ConnectShell fills the window's hooks
 * with closures over the form, the store and the engine, and StartMainForm runs the start-up steps
 * in order, ending with FormCreate. The Ending and Destroying hooks share one flag, so the
 * placement is saved once whichever way the window goes.
 */
#include "app/shell.h"

#include "app/aboutform.h"
#include "app/commandline.h"
#include "app/help.h"
#include "app/mainform.h"
#include "app/reloadmanager.h"
#include "app/settingsform.h"
#include "app/windowplacement.h"
#include "editor/soundfilepaths.h"
#include "audio/engine.h"
#include "patch/maker.h"
#include "platform/desktop/mixerprogram.h"
#include "resources/pictures.h"

#include <QCoreApplication>

#include <memory>

void ConnectShell(TMainForm& form, TSettingsStore& store)
{
    TMainFormHooks& h = form.Hooks;
    TAudioEngineModule* engine = form.Engine;
    // exec blocks until the dialog closes.
    h.ShowSettingsDialog = [engine] { MakeSettingsForm(engine)->exec(); };
    // Looked for at every opening of the View menu: a mixer installed meanwhile is found.
    h.HasVolumeControl = [] { return !FindMixerProgram().isEmpty(); };
    h.StartVolumeControl = [] { StartMixerProgram(FindMixerProgram()); };
    h.ShowHelpContents = [] { ShowHelpContents(); };
    h.ShowAboutBox = [] { MakeAboutForm()->exec(); };
    h.Shown = [&form, &store] { RestoreMainWindowPlacement(form, store); };
    h.Framed = [&form] { KeepMainWindowOnScreen(form); };
    // The placement is saved at the close; a window that goes without one saves it as it goes.
    auto placed = std::make_shared<bool>(false);
    // Each hook holds its own copy of the shared flag, so it lives as long as either hook. Setting
    // it here keeps Destroying from saving the placement again after a normal close.
    h.Ending = [&form, &store, engine, placed] {
        if (form.ReloadManager)
            form.ReloadManager->Save();
        SaveSoundFilePaths(store);
        SaveMainWindowPlacement(form, store);
        *placed = true;
        engine->WriteDeviceSettings(); // flushes the store
    };
    h.Destroying = [&form, &store, placed] {
        if (!*placed)
            SaveMainWindowPlacement(form, store);
    };
    TContraptionFactory::Instance()->ShowHelpContext = [](int context) { ShowHelpContext(context); };
    form.UpdateCommandStates();
}

void StartMainForm(TMainForm& form, TSettingsStore& store, const QStringList& arguments, bool registerType)
{
    ParseCommandLine(form.CommandLine, arguments);
    form.InstallDocuments(store);
    if (registerType)
        RegisterDocumentType();
    SetHelpFile();
    // Loaded before FormCreate, which opens the command line's document, so that document's sound
    // files are searched for in the stored folders.
    LoadSoundFilePaths(store);
    ConnectShell(form, store);
    form.FormCreate();
}

void RegisterDocumentType(const QString& dataHome, const QString& program, const TDesktopToolRunner& runTool)
{
    // An empty `program` means the running executable.
    const QString path = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    // With no program path or no data home there is nowhere to write, and nothing is reported.
    if (path.isEmpty() || dataHome.isEmpty())
        return;
    WriteAssociation(dataHome, AssociationFiles(path, ProgramIcon, DocumentIcon), runTool);
}

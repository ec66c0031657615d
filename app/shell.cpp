#include "app/shell.h"

#include "app/aboutform.h"
#include "app/help.h"
#include "app/mainform.h"
#include "app/settingsform.h"
#include "app/windowplacement.h"
#include "patch/maker.h"
#include "platform/desktop/mixerprogram.h"
#include "resources/pictures.h"

#include <QCoreApplication>

void ConnectShell(TMainForm& form, TSettingsStore& store)
{
    TMainFormHooks& h = form.Hooks;
    TAudioEngineModule* engine = form.Engine;
    h.ShowSettingsDialog = [engine] { MakeSettingsForm(engine)->exec(); };
    // Looked for at every opening of the View menu: a mixer installed meanwhile is found.
    h.HasVolumeControl = [] { return !FindMixerProgram().isEmpty(); };
    h.StartVolumeControl = [] { StartMixerProgram(FindMixerProgram()); };
    h.ShowHelpContents = [] { ShowHelpContents(); };
    h.ShowAboutBox = [] { MakeAboutForm()->exec(); };
    h.Shown = [&form, &store] { RestoreMainWindowPlacement(form, store); };
    h.Destroying = [&form, &store] { SaveMainWindowPlacement(form, store); };
    TContraptionFactory::Instance()->ShowHelpContext = [](int context) { ShowHelpContext(context); };
    form.UpdateCommandStates();
}

void RegisterDocumentType(const QString& dataHome, const QString& program, const TDesktopToolRunner& runTool)
{
    const QString path = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    if (path.isEmpty() || dataHome.isEmpty())
        return;
    WriteAssociation(dataHome, AssociationFiles(path, ProgramIcon, DocumentIcon), runTool);
}

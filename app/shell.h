// The application shell around the main window: the settings dialog, the help, the about box, the
// system's volume control and the window's placement between runs, reached through the window's
// hooks; the help topics of the module types, through the factory; and the document type's
// registration with the desktop.
//
// GUI thread only.
#pragma once

#include "platform/desktop/association.h"

#include <QString>

class TMainForm;
class TSettingsStore;

// Fills in the window's ShowSettingsDialog, HasVolumeControl, StartVolumeControl, ShowHelpContents,
// ShowAboutBox, Shown (restores the placement from `store`) and Destroying (saves it) hooks, and the
// factory's ShowHelpContext; then updates the window's commands. `store` outlives the window.
void ConnectShell(TMainForm& form, TSettingsStore& store);

// Writes the association of ".skh" documents with `program` (the running executable by default)
// into `dataHome`, with the program's icons. Failures are ignored: the program runs without it.
void RegisterDocumentType(const QString& dataHome = UserDataHome(), const QString& program = QString(),
                          const TDesktopToolRunner& runTool = RunDesktopTool);

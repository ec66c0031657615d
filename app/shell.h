// The application shell around the main window: the settings dialog, the help, the about box, the
// system's volume control and the window's placement between runs, reached through the window's
// hooks; the help topics of the module types, through the factory; and the document type's
// registration with the desktop.
//
// GUI thread only.
#pragma once

#include "platform/desktop/association.h"

#include <QString>
#include <QStringList>

class TMainForm;
class TSettingsStore;

// Fills in the window's ShowSettingsDialog, HasVolumeControl, StartVolumeControl, ShowHelpContents,
// ShowAboutBox, Shown (restores the placement from `store`), Framed (keeps the framed window wholly
// on its screen), Ending (writes the recent list, the sound-file search paths, the placement and the
// engine's device settings there, and flushes it) and Destroying (saves the placement of a window
// that goes without a close) hooks, and the factory's ShowHelpContext; then updates the window's
// commands. `store` outlives the window.
void ConnectShell(TMainForm& form, TSettingsStore& store);

// The main window's construction after its widgets, then its creation, in the start-up order: the
// command line `arguments` (a bad one is reported and start-up goes on), the document with its
// controller and the recent list (from `store`), the document type's registration with the desktop
// (unless `registerType` is false), the help file, the sound-file search paths (from `store`), the
// shell's hooks; then TMainForm::FormCreate, which opens the command line's document and starts the
// audio it asks for. `store` outlives the window.
void StartMainForm(TMainForm& form, TSettingsStore& store, const QStringList& arguments, bool registerType = true);

// Writes the association of ".skh" documents with `program` (the running executable by default)
// into `dataHome`, with the program's icons. Failures are ignored: the program runs without it.
void RegisterDocumentType(const QString& dataHome = UserDataHome(), const QString& program = QString(),
                          const TDesktopToolRunner& runTool = RunDesktopTool);

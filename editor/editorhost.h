// What the editors need of the program around them: the main window's properties pane, its transport
// controls, and the message boxes and file dialogs. The main window fills in the hooks when it is made;
// tests replace the dialogs with recorders. Module units and the editor base reach the main window
// only through this table, since the application links them, not the other way round.
//
// GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;
class TPatternedScrollBox;

struct TEditorHost
{
    // The properties pane that editor forms live in; null while there is no main window.
    TPatternedScrollBox* PropertiesPane = nullptr;
    // Brings the main window's transport menu items and buttons up to date with the engine; nothing
    // while there is no main window.
    std::function<void()> UpdateTransportControls;

    // A modal message box: text, caption, buttons and icon; returns the button chosen. The default
    // shows a QMessageBox over `parent` (the active window when null), its text as plain text.
    std::function<QMessageBox::StandardButton(QWidget* parent, const QString& text, const QString& caption,
                                              QMessageBox::StandardButtons buttons, QMessageBox::Icon icon)>
        MessageBox;
    // File dialogs: caption, folder to open in, filter ("Wave file (*.wav)", filters separated by
    // ";;"); the chosen path, or an empty string when cancelled. The defaults are Qt's dialogs.
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>
        OpenFileName;
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>
        SaveFileName;
    // The same save dialog, asking nothing when the name chosen exists: the caller decides.
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>
        SaveFileNameUnasked;
    // The directory dialog: opens in `start` (where it was last when empty or no folder); the chosen
    // folder without trailing "/", or an empty string when cancelled. The default shows the shared
    // TDirectorySelectionForm (editor/directorydialog.h).
    std::function<QString(QWidget* parent, const QString& start)> SelectDirectory;
};

// The one table, with the Qt defaults filled in on first use.
TEditorHost& EditorHost();

// Shorthands for the common boxes, through EditorHost().MessageBox.
void ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                 QMessageBox::Icon icon = QMessageBox::Information);
// Before a chosen file is replaced: true when there is no file at `path`, or the user answers Yes to
// "... already exists. Do you want to replace it?".
bool ConfirmReplace(QWidget* parent, const QString& path, const QString& caption);

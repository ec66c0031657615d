#include "editor/editorhost.h"

#include "editor/directorydialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace {

QWidget* DialogParent(QWidget* parent) { return parent ? parent : QApplication::activeWindow(); }

TEditorHost MakeDefaultHost()
{
    TEditorHost host;
    host.MessageBox = [](QWidget* parent, const QString& text, const QString& caption,
                         QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
        QMessageBox box(icon, caption, text, buttons, DialogParent(parent));
        // Texts carry file names, arguments and device errors: never read as markup.
        box.setTextFormat(Qt::PlainText);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    host.OpenFileName = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(DialogParent(parent), caption, folder, filter);
    };
    host.SaveFileName = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getSaveFileName(DialogParent(parent), caption, folder, filter);
    };
    host.SaveFileNameUnasked = [](QWidget* parent, const QString& caption, const QString& folder,
                                  const QString& filter) {
        return QFileDialog::getSaveFileName(DialogParent(parent), caption, folder, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    host.SelectDirectory = [](QWidget*, const QString& start) {
        TDirectorySelectionForm* dialog = MakeDirectorySelectionForm();
        if (!start.isEmpty())
            dialog->SetDirectory(start);
        return dialog->exec() == QDialog::Accepted ? dialog->Directory() : QString();
    };
    return host;
}

} // namespace

TEditorHost& EditorHost()
{
    static TEditorHost host = MakeDefaultHost();
    return host;
}

void ShowMessage(QWidget* parent, const QString& text, const QString& caption, QMessageBox::Icon icon)
{
    EditorHost().MessageBox(parent, text, caption, QMessageBox::Ok, icon);
}

bool ConfirmReplace(QWidget* parent, const QString& path, const QString& caption)
{
    if (!QFileInfo::exists(path))
        return true;
    const QString ask = QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(path);
    return EditorHost().MessageBox(parent, ask, caption, QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning) ==
           QMessageBox::Yes;
}

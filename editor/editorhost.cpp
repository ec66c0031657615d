#include "editor/editorhost.h"

#include "editor/directorydialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace {

bool IsSplash(const QWidget* w) { return w && w->window()->windowType() == Qt::SplashScreen; }

bool SplashUp()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWidget* w) { return w->isVisible() && IsSplash(w); });
}

// The caller's window, else the active one; never a splash. A splash lets itself go on its own timer,
// which fires inside the box's exec, and would take the box, its child, with it.
QWidget* DialogParent(QWidget* parent)
{
    QWidget* owner = parent ? parent : QApplication::activeWindow();
    return IsSplash(owner) ? nullptr : owner;
}

TEditorHost MakeDefaultHost()
{
    TEditorHost host;
    host.MessageBox = [](QWidget* parent, const QString& text, const QString& caption,
                         QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
        QMessageBox box(icon, caption, text, buttons, DialogParent(parent));
        // A start-up message (a damaged settings entry) is not hidden behind the splash that stays on top
        // (which a window manager need not make the active window).
        if (SplashUp())
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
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

/*
 * Opens help pages in the user's browser through a replaceable opener, taking pages from a folder
 * kept in a function-local static that the first lookup fills with the default. Failures are
 * reported in a message box.
 */
#include "app/help.h"

#include "editor/editorhost.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

QString& Folder()
{
    static QString folder;
    return folder;
}

} // namespace

std::function<bool(const QUrl&)>& HelpUrlOpener()
{
    static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

void SetHelpFile(const QString& folder)
{
    // An empty argument picks the default folder beside the executable.
    Folder() = folder.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/help") : folder;
}

QString HelpFolder()
{
    // The first lookup sets the default when no folder has been set.
    if (Folder().isEmpty())
        SetHelpFile();
    return Folder();
}

QString HelpPagePath(int context)
{
    // For example, context 42 gives "42.html", and 0 gives "index.html".
    const QString page = context == 0 ? QStringLiteral("index.html") : QString::number(context) + QStringLiteral(".html");
    return QDir(HelpFolder()).filePath(page);
}

bool ShowHelpPage(int context, QWidget* parent)
{
    const QString path = HelpPagePath(context);
    QString problem;
    // A missing file is reported before the opener is tried; a null opener counts as a failure to
    // open.
    if (!QFileInfo(path).isFile())
        problem = QStringLiteral("The help page \"%1\" could not be found.");
    else if (!HelpUrlOpener() || !HelpUrlOpener()(QUrl::fromLocalFile(path)))
        problem = QStringLiteral("The help page \"%1\" could not be opened: no program to show it was found.");
    if (problem.isEmpty())
        return true;
    EditorHost().MessageBox(parent, problem.arg(QDir::toNativeSeparators(path)), QStringLiteral("Skellidorn"),
                            QMessageBox::Ok, QMessageBox::Warning);
    return false;
}

void ShowHelpContents() { ShowHelpPage(0); }

void ShowHelpContext(int context)
{
    // Context 0 shows nothing here, since it means the contents.
    if (context != 0)
        ShowHelpPage(context);
}

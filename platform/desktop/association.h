// The ".skh" document type on the freedesktop desktop: a desktop entry that opens a document with
// the program, a shared-mime-info package that names "*.skh" files "application/x-skellidorn", and
// the program and document icons, all in the user's XDG data folder. The program writes them at every
// start, so the entry always names the executable as it is now, also after the program was moved.
//
// Threads: the user-interface thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

inline constexpr const char* DocumentMimeType = "application/x-skellidorn";
inline constexpr const char* DesktopEntryName = "skellidorn.desktop";

// One file of the association: its path below the data folder and its content.
struct TAssociationFile
{
    QString RelativePath;
    QByteArray Content;
};

// One argument of a desktop entry's Exec key, as the Desktop Entry rules write it: in double quotes,
// with '"', '`', '$' and '\' escaped by a backslash and '%' doubled. The Exec value then takes the
// string escapes of every desktop-entry value, which DesktopEntry adds.
QString DesktopExecArgument(const QString& argument);
// The desktop entry: Exec runs the program, quoted, with the document path as one argument (%f).
QByteArray DesktopEntry(const QString& programPath);
// The shared-mime-info package of the document type.
QByteArray MimePackage();
// Everything that makes the association: the entry, the package, and each icon at 48 and 128 pixels
// (images of any size, scaled). Icons come from the caller, which owns the program's pictures.
std::vector<TAssociationFile> AssociationFiles(const QString& programPath, const std::function<QImage(int)>& programIcon,
                                               const std::function<QImage(int)>& documentIcon);

// Runs one database tool with its arguments; the default finds it on PATH and starts it detached,
// doing nothing when it is not installed.
using TDesktopToolRunner = std::function<void(const QString& tool, const QStringList& arguments)>;
void RunDesktopTool(const QString& tool, const QStringList& arguments);

// Writes each file whose content differs from what `dataHome` holds (atomically, folders made as
// needed), then has the desktop's databases rebuilt where a file changed or a database lacks the
// type: update-mime-database, update-desktop-database, and the icon cache when the user's icon theme
// folder has one. False when a file could not be written; the others are still written.
bool WriteAssociation(const QString& dataHome, const std::vector<TAssociationFile>& files,
                      const TDesktopToolRunner& runTool = RunDesktopTool);

// The user's XDG data folder ($XDG_DATA_HOME, else ~/.local/share).
QString UserDataHome();

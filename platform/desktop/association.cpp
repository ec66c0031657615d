/*
 * Builds the files of the ".skh" association in memory and writes them below a data folder.
 * AssociationFiles collects the desktop entry, the mime package and the icons as relative paths
 * with their bytes. WriteAssociation compares each one with the file on disk and rewrites only
 * those that differ, through a save file. From the folder of each changed file it then decides
 * which desktop database tools to run. Exec text is escaped twice, in order: DesktopExecArgument
 * quotes the argument, then EscapeEntryValue applies the escapes every entry value takes.
 * UserDataHome gives the XDG data folder.
 */
#include "platform/desktop/association.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The "mime/" prefix is what WriteAssociation matches to learn that the package changed; icon
// paths begin "icons/" and the entry "applications/".
const QString MimePackagePath = QStringLiteral("mime/packages/skellidorn.xml");
const QString IconName = QStringLiteral("skellidorn");
const QString DocumentIconName = QStringLiteral("application-x-skellidorn");
// Each size gives one program icon and one document icon, in hicolor's "NxN" folders.
constexpr int IconSizes[] = {48, 128};

// The escapes every string value of a desktop entry takes.
QString EscapeEntryValue(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (QChar c : value) {
        // The backslash must become two, so that a backslash added by DesktopExecArgument
        // survives: the path a"b is quoted as "a\"b" and then written as "a\\"b".
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// WriteAssociation compares these bytes with the file on disk, so the icon file is rewritten
// whenever the encoded bytes differ from it.
QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage Sized(const QImage& image, int size)
{
    // A null image, or one already size by size, passes unchanged; otherwise it is scaled to fit,
    // keeping its shape, so a 256 by 128 picture at 48 becomes 48 by 24.
    if (image.isNull() || (image.width() == size && image.height() == size))
        return image;
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QString IconPath(int size, const char* context, const QString& name)
{
    // For example, 48, "apps" and "skellidorn" give "icons/hicolor/48x48/apps/skellidorn.png".
    return QStringLiteral("icons/hicolor/%1x%1/%2/%3.png").arg(size).arg(QLatin1String(context), name);
}

bool SameContent(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The size test spares reading a file of another length; a missing or unreadable file counts
    // as different, so it gets written.
    return f.size() == content.size() && f.readAll() == content;
}

bool WriteFile(const QString& path, const QByteArray& content)
{
    // Parent folders are made first; QSaveFile keeps the old file whole until commit replaces it,
    // and a short write cancels, leaving the old content.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(content) != content.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool FileHolds(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // A plain byte search of the whole file; false when it cannot be opened.
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
}

} // namespace

// For example, /opt/a b%/run becomes "/opt/a b%%/run", and a path holding $ becomes "...\$...".
QString DesktopExecArgument(const QString& argument)
{
    QString out(QLatin1Char('"'));
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        // A lone "%" would begin a field code.
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QByteArray DesktopEntry(const QString& programPath)
{
    // " %f" is added after the quoting, so it stays a field code and the desktop passes one file
    // path in its place.
    const QString exec = DesktopExecArgument(programPath) + QStringLiteral(" %f");
    // The three placeholders are filled in one arg call, which substitutes in a single pass, so a
    // "%" in the escaped Exec is never read as a placeholder.
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Version=1.4\n"
                                   "Name=Skellidorn\n"
                                   "GenericName=Modular Music Studio\n"
                                   "Comment=Build, play and record patches of sound modules\n"
                                   "Icon=%1\n"
                                   "Exec=%2\n"
                                   "Terminal=false\n"
                                   "Categories=AudioVideo;Audio;\n"
                                   "MimeType=%3;\n")
                        .arg(IconName, EscapeEntryValue(exec), QLatin1String(DocumentMimeType));
    return entry.toUtf8();
}

QByteArray MimePackage()
{
    // The type, icon name and glob here are written out by hand and must match DocumentMimeType,
    // DocumentIconName and the document extension.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                             "  <mime-type type=\"application/x-skellidorn\">\n"
                             "    <comment>Skellidorn Document</comment>\n"
                             "    <sub-class-of type=\"text/plain\"/>\n"
                             "    <icon name=\"application-x-skellidorn\"/>\n"
                             "    <glob pattern=\"*.skh\"/>\n"
                             "  </mime-type>\n"
                             "</mime-info>\n");
}

std::vector<TAssociationFile> AssociationFiles(const QString& programPath, const std::function<QImage(int)>& programIcon,
                                               const std::function<QImage(int)>& documentIcon)
{
    std::vector<TAssociationFile> files;
    // Files come in this order: entry, package, then for each size the program icon and the
    // document icon; a null icon function leaves its icons out, so with both null there are two
    // files.
    files.push_back({QStringLiteral("applications/") + QLatin1String(DesktopEntryName), DesktopEntry(programPath)});
    files.push_back({MimePackagePath, MimePackage()});
    for (int size : IconSizes) {
        if (programIcon)
            files.push_back({IconPath(size, "apps", IconName), Png(Sized(programIcon(size), size))});
        if (documentIcon)
            files.push_back({IconPath(size, "mimetypes", DocumentIconName), Png(Sized(documentIcon(size), size))});
    }
    return files;
}

void RunDesktopTool(const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return;
    // Not waited for: the program comes up at once, and a tool that hangs holds nothing of ours.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Output and errors go to the null device, so a tool's messages never reach our terminal.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
}

bool WriteAssociation(const QString& dataHome, const std::vector<TAssociationFile>& files,
                      const TDesktopToolRunner& runTool)
{
    const QDir home(dataHome);
    bool ok = true;
    bool mimeChanged = false, entryChanged = false, iconsChanged = false;
    // A file that fails does not stop the later ones, and its failure sets no changed flag.
    for (const TAssociationFile& f : files) {
        const QString path = home.filePath(f.RelativePath);
        // Unchanged files are skipped, so on an unchanged association a tool runs only when its
        // database lacks the type.
        if (SameContent(path, f.Content))
            continue;
        if (!WriteFile(path, f.Content)) {
            ok = false;
            continue;
        }
        if (f.RelativePath.startsWith(QLatin1String("mime/")))
            mimeChanged = true;
        else if (f.RelativePath.startsWith(QLatin1String("applications/")))
            entryChanged = true;
        else if (f.RelativePath.startsWith(QLatin1String("icons/")))
            iconsChanged = true;
    }
    // Without a runner, only the files are written.
    if (!runTool)
        return ok;
    // A database also lacks the type when its tool was missing or failed at an earlier start.
    const QByteArray type(DocumentMimeType);
    // The type "application/x-skellidorn" is looked for as mime/application/x-skellidorn.xml, the
    // file the database tool makes for each type.
    if (mimeChanged || !QFileInfo::exists(home.filePath(QStringLiteral("mime/") + QLatin1String(type) + ".xml")))
        runTool(QStringLiteral("update-mime-database"), {home.filePath(QStringLiteral("mime"))});
    // The cache holds a line per type beginning "type=", so its absence means the entry was never
    // indexed.
    if (entryChanged || !FileHolds(home.filePath(QStringLiteral("applications/mimeinfo.cache")), type + '='))
        runTool(QStringLiteral("update-desktop-database"), {home.filePath(QStringLiteral("applications"))});
    const QString theme = home.filePath(QStringLiteral("icons/hicolor"));
    // Only a cache that already exists is refreshed; -f forces the rebuild and -t does without the
    // theme's index file.
    if (iconsChanged && QFileInfo::exists(theme + QStringLiteral("/icon-theme.cache")))
        runTool(QStringLiteral("gtk-update-icon-cache"), {QStringLiteral("-f"), QStringLiteral("-t"), theme});
    return ok;
}

QString UserDataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // The base directory rules ignore a relative path.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

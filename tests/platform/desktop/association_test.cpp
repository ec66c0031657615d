/*
 * Tests how the program registers as the desktop's handler for its document type. DesktopEntry and
 * DesktopExecArgument build the entry's Exec line, which LaunchArguments parses back under the
 * Desktop Entry rules to check that awkward program paths survive. AssociationFiles builds the
 * files from a program path and two icon painters. WriteAssociation writes them under a data
 * folder and calls a tool runner to rebuild the type and entry databases. Several tests run the
 * real tools, or gio, against a temporary folder and fail with the package to install when a tool
 * is missing.
 */
#include "platform/desktop/association.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

namespace {

// The program paths that need every rule: blanks, quotes of both kinds, "$", "`", "\", "%", a tab.
const QStringList AwkwardPrograms = {
    "/usr/bin/skellidorn",
    "/opt/My Studio/skellidorn",
    "/home/me/\"quoted\" 'and' $HOME/`cmd`/skellidorn",
    "/home/me/back\\slash/100% sure/skellidorn",
    "/home/me/tab\there/skellidorn",
};
// Blanks, both kinds of quote, "$" and "%": each one needs a different rule to come back whole as
// a single argument.
const QString AwkwardDocument = "/home/me/my songs/\"best\" $1 'live' 50%.skh";

// Returns the text after "name=" on the first line that starts with it, untrimmed and whatever its
// section; returns empty when no line has the key.
QString Key(const QByteArray& entry, const QString& name)
{
    for (const QString& line : QString::fromUtf8(entry).split('\n'))
        if (line.startsWith(name + '='))
            return line.mid(name.size() + 1);
    return {};
}

// The Desktop Entry rules as a launcher applies them to an Exec value: the string escapes of every
// value, then the quoting of arguments, then the field codes, %f becoming the one file. Nullopt for
// a value the rules reject.
std::optional<QStringList> LaunchArguments(const QString& value, const QString& file)
{
    // First pass, the string escapes: "\s", "\n", "\t", "\r" and "\\"; any other escape, or a
    // backslash at the very end, rejects the value. For example, "a\sb" becomes "a b".
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        const QChar c = value[i];
        if (c == 's')
            unescaped += ' ';
        else if (c == 'n')
            unescaped += '\n';
        else if (c == 't')
            unescaped += '\t';
        else if (c == 'r')
            unescaped += '\r';
        else if (c == '\\')
            unescaped += '\\';
        else
            return std::nullopt;
    }
    QStringList args;
    QString arg;
    bool inArg = false, quoted = false;
    // Second pass: spaces split the arguments, and double quotes group them. Inside quotes a
    // backslash escapes only ", `, $ or \; a bare one of those rejects the value.
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < unescaped.size() && QString("\"`$\\").contains(unescaped[i + 1])) {
                arg += unescaped[++i];
            } else if (c == '"' || c == '`' || c == '$' || c == '\\') {
                return std::nullopt;
            } else {
                arg += c;
            }
        } else if (c == ' ') {
            if (inArg)
                args << arg;
            arg.clear();
            inArg = false;
        } else if (c == '"') {
            // An opening quote starts an argument even if nothing follows, so "" yields one empty
            // argument.
            quoted = inArg = true;
        } else if (QString("\t\n'\\><~|&;$*?#()`").contains(c)) {
            return std::nullopt; // reserved outside quotes
        } else {
            arg += c;
            inArg = true;
        }
    }
    // A quote left open at the end rejects the value.
    if (quoted)
        return std::nullopt;
    if (inArg)
        args << arg;
    // Third pass: an argument that is exactly "%f" becomes the file, "%%" becomes "%", and any
    // other "%" rejects, "%f" inside a longer argument included.
    QStringList out;
    for (const QString& a : args) {
        if (a == "%f") {
            out << file;
            continue;
        }
        QString expanded;
        for (int i = 0; i < a.size(); ++i) {
            if (a[i] != '%') {
                expanded += a[i];
            } else if (i + 1 < a.size() && a[i + 1] == '%') {
                expanded += '%';
                ++i;
            } else {
                return std::nullopt; // a field code inside an argument
            }
        }
        out << expanded;
    }
    return out;
}

QImage Square(int size, QRgb colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

std::vector<TAssociationFile> Files(const QString& program)
{
    // The second painter returns an image twice the size asked for; the icon checks below still
    // expect each written file at its folder's size.
    return AssociationFiles(
        program, [](int size) { return Square(size, 0xff3050a0); }, [](int size) { return Square(size * 2, 0xffe0a040); });
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so the contains checks on it fail instead of
    // stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a desktop tool and waits for it, recording what ran.
struct ToolRecorder
{
    QStringList Runs;
    TDesktopToolRunner Runner()
    {
        // Captures this, so the recorder must outlive every call to the runner. A tool is recorded
        // even when it is not on the PATH, and execute waits for it to finish.
        return [this](const QString& tool, const QStringList& args) {
            Runs << tool;
            const QString program = QStandardPaths::findExecutable(tool);
            if (!program.isEmpty())
                QProcess::execute(program, args);
        };
    }
};

void RequireTool(const char* tool, const char* package)
{
    // Fails the test, naming the package to install, instead of skipping it.
    ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
        << tool << " is missing: install the Debian package " << package << " (scripts/common.sh lists it)";
}

TEST(DesktopAssociation, TheExecLineGivesTheProgramAndTheDocumentAsOneArgumentEach)
{
    for (const QString& program : AwkwardPrograms) {
        const QByteArray entry = DesktopEntry(program);
        const QString exec = Key(entry, "Exec");
        ASSERT_FALSE(exec.isEmpty()) << entry.toStdString();
        const std::optional<QStringList> args = LaunchArguments(exec, AwkwardDocument);
        ASSERT_TRUE(args.has_value()) << exec.toStdString();
        EXPECT_EQ(*args, QStringList({program, AwkwardDocument})) << exec.toStdString();
    }
    EXPECT_EQ(DesktopExecArgument("/a b/c"), "\"/a b/c\"");
    EXPECT_EQ(DesktopExecArgument("/x\"$`\\%"), "\"/x\\\"\\$\\`\\\\%%\"");
}

TEST(DesktopAssociation, TheEntryAndThePackagePassTheDesktopsOwnTools)
{
    RequireTool("desktop-file-validate", "desktop-file-utils");
    RequireTool("update-mime-database", "shared-mime-info");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const QString& program : AwkwardPrograms) {
        // No runner, so no database is rebuilt here; the mime database is built once below. Each
        // program rewrites the same home, and each entry is validated in turn.
        ASSERT_TRUE(WriteAssociation(home.path(), Files(program), nullptr));
        QProcess validate;
        validate.start(QStandardPaths::findExecutable("desktop-file-validate"),
                       {home.filePath(QString("applications/") + DesktopEntryName)});
        ASSERT_TRUE(validate.waitForFinished(30000));
        const QByteArray said = validate.readAllStandardOutput() + validate.readAllStandardError();
        EXPECT_EQ(validate.exitCode(), 0) << program.toStdString() << ": " << said.toStdString();
        // An exit code of 0 is not enough: the output must not mention an error either.
        EXPECT_FALSE(said.contains("error")) << program.toStdString() << ": " << said.toStdString();
    }

    ASSERT_EQ(QProcess::execute(QStandardPaths::findExecutable("update-mime-database"), {home.filePath("mime")}), 0);
    const QByteArray type = Read(home.filePath("mime/application/x-skellidorn.xml"));
    EXPECT_TRUE(type.contains("Skellidorn Document")) << type.toStdString();
    EXPECT_TRUE(Read(home.filePath("mime/globs2")).contains("application/x-skellidorn:*.skh"));

    const QByteArray entry = Read(home.filePath(QString("applications/") + DesktopEntryName));
    EXPECT_EQ(Key(entry, "MimeType"), "application/x-skellidorn;");
    EXPECT_EQ(Key(entry, "Icon"), "skellidorn");
    EXPECT_EQ(Key(entry, "Name"), "Skellidorn");
    for (const QString icon : {"icons/hicolor/48x48/apps/skellidorn.png",
                                "icons/hicolor/128x128/apps/skellidorn.png",
                                "icons/hicolor/48x48/mimetypes/application-x-skellidorn.png",
                                "icons/hicolor/128x128/mimetypes/application-x-skellidorn.png"}) {
        const QImage image(home.filePath(icon));
        const int size = icon.contains("128") ? 128 : 48;
        EXPECT_EQ(image.size(), QSize(size, size)) << icon.toStdString();
    }
}

TEST(DesktopAssociation, FilesAreWrittenOnlyWhenTheyDifferAndMovingTheProgramRewritesTheEntry)
{
    RequireTool("update-mime-database", "shared-mime-info");
    RequireTool("update-desktop-database", "desktop-file-utils");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString entryPath = home.filePath(QString("applications/") + DesktopEntryName);
    ToolRecorder tools;

    // The first write runs both tools in this order, and the real update-desktop-database records
    // the type against the entry in mimeinfo.cache.
    EXPECT_TRUE(WriteAssociation(home.path(), Files("/opt/old place/skellidorn"), tools.Runner()));
    EXPECT_EQ(tools.Runs, QStringList({"update-mime-database", "update-desktop-database"}));
    EXPECT_TRUE(Read(home.filePath("applications/mimeinfo.cache")).contains("application/x-skellidorn=skellidorn.desktop"));
    const QDateTime written = QFileInfo(entryPath).lastModified();

    // The next start finds everything in place: nothing is written, no database is rebuilt.
    tools.Runs.clear();
    // Sleeps so that any rewrite would show a later modification time.
    QThread::msleep(20);
    EXPECT_TRUE(WriteAssociation(home.path(), Files("/opt/old place/skellidorn"), tools.Runner()));
    EXPECT_TRUE(tools.Runs.isEmpty()) << tools.Runs.join(", ").toStdString();
    EXPECT_EQ(QFileInfo(entryPath).lastModified(), written);

    // Moved: the entry names the new place; the type itself has not changed.
    EXPECT_TRUE(WriteAssociation(home.path(), Files("/home/me/apps/skellidorn"), tools.Runner()));
    // Only the entry changed, so only the desktop database is rebuilt.
    EXPECT_EQ(tools.Runs, QStringList({"update-desktop-database"}));
    const QString exec = Key(Read(entryPath), "Exec");
    EXPECT_EQ(LaunchArguments(exec, "/x.skh").value_or(QStringList()), QStringList({"/home/me/apps/skellidorn", "/x.skh"}));

    // A database lost since (or never built, its tool missing at the time) is rebuilt.
    tools.Runs.clear();
    // Deleting the generated type file from the database makes the next write rebuild only the
    // mime database.
    ASSERT_TRUE(QFile::remove(home.filePath("mime/application/x-skellidorn.xml")));
    EXPECT_TRUE(WriteAssociation(home.path(), Files("/home/me/apps/skellidorn"), tools.Runner()));
    EXPECT_EQ(tools.Runs, QStringList({"update-mime-database"}));
}

TEST(DesktopAssociation, AFolderThatCannotBeWrittenIsReportedAndNothingBreaks)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A file where the folders should go.
    QFile blocker(home.filePath("applications"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList runs;
    EXPECT_FALSE(WriteAssociation(home.path(), Files("/usr/bin/skellidorn"),
                                  [&](const QString& tool, const QStringList&) { runs << tool; }));
    EXPECT_TRUE(QFileInfo(home.filePath("mime/packages/skellidorn.xml")).isFile()) << "the other files still go in";
    EXPECT_TRUE(runs.contains("update-mime-database"));
}

TEST(DesktopAssociation, TheDesktopOpensADocumentWithTheProgramWhereverBothAre)
{
    // gio opens files as the file managers do: by the type database and the desktop entries.
    RequireTool("gio", "libglib2.0-bin");
    RequireTool("update-mime-database", "shared-mime-info");
    RequireTool("update-desktop-database", "desktop-file-utils");
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // No "%": the desktop's launcher looks for the program before it undoes the doubled "%" of the
    // rules, so it would not find it (the rules themselves are checked above).
    const QString folder = root.filePath("my apps/\"new\" $HOME back\\slash `x`");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + "/skellidorn";
    const QString argsFile = root.filePath("args.txt");
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes $0 and its arguments one per line to a temporary file, then moves it
        // into place, so the args file appears complete or not at all.
        script.write("#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$SK_ARGS_FILE.tmp\"\n"
                     "mv \"$SK_ARGS_FILE.tmp\" \"$SK_ARGS_FILE\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString document = root.filePath("my songs/\"best\" $1 'live'.skh");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(document).absolutePath()));
    {
        QFile doc(document);
        ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
        doc.write("a document\r\n");
    }
    const QString data = root.filePath("data");
    ToolRecorder tools;
    ASSERT_TRUE(WriteAssociation(data, Files(program), tools.Runner()));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points gio at the written data and at a config folder under the temporary root; SK_ARGS_FILE
    // tells the script where to record its arguments.
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    env.insert("SK_ARGS_FILE", argsFile);
    QProcess gio;
    gio.setProcessEnvironment(env);
    gio.start(QStandardPaths::findExecutable("gio"), {"open", document});
    ASSERT_TRUE(gio.waitForFinished(30000));
    EXPECT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().toStdString();
    // The launched program runs on its own; wait for its record.
    QElapsedTimer waited;
    waited.start();
    // Polls every 20 ms for up to 20 seconds.
    while (!QFileInfo::exists(argsFile) && waited.elapsed() < 20000)
        QThread::msleep(20);
    // Expects $0 to be the program path and the document to arrive as one argument.
    EXPECT_EQ(QString::fromUtf8(Read(argsFile)), program + '\n' + document + '\n');
}

TEST(DesktopAssociation, TheUsersDataFolderFollowsXdgDataHome)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // A trailing slash is dropped; a relative value and an unset variable both fall back to
    // .local/share in the home folder.
    qputenv("XDG_DATA_HOME", "/tmp/somewhere/data/");
    EXPECT_EQ(UserDataHome(), "/tmp/somewhere/data");
    qputenv("XDG_DATA_HOME", "relative/data"); // ignored, as the base directory rules say
    EXPECT_EQ(UserDataHome(), QDir::homePath() + "/.local/share");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserDataHome(), QDir::homePath() + "/.local/share");
    // Restores the saved value; a variable unset at the start stays unset after the unset call
    // above.
    if (!saved.isNull())
        qputenv("XDG_DATA_HOME", saved);
}

} // namespace

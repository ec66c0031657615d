/*
 * Sorts each argument after the program into a document path, one of the three switches or an
 * unknown switch, and fills the options in one pass. The switches are collected first and copied
 * into the options only when /STARTDACS was among them. A second document or an unknown switch is
 * reported by its position and stops the pass.
 */
#include "app/commandline.h"

#include "editor/editorhost.h"

#include <QDir>
#include <QFileInfo>

namespace {

enum class TArgumentKind
{
    Document,
    StartDACs,
    StartADCs,
    StartClock,
    Unknown,
};

TArgumentKind KindOf(const QString& argument)
{
    // Anything not starting with "/" is taken as a document path, relative or not.
    if (!argument.startsWith(QLatin1Char('/')))
        return TArgumentKind::Document;
    // The whole text is compared, whatever its length: no copy into a buffer.
    const QString name = argument.mid(1).toUpper();
    if (name == QLatin1String("STARTDACS"))
        return TArgumentKind::StartDACs;
    if (name == QLatin1String("STARTADCS"))
        return TArgumentKind::StartADCs;
    if (name == QLatin1String("STARTCLOCK"))
        return TArgumentKind::StartClock;
    // An absolute path: a file that exists, or one whose path has folders (it may be missing).
    if (name.contains(QLatin1Char('/')) || QFileInfo(argument).isFile())
        return TArgumentKind::Document;
    return TArgumentKind::Unknown;
}

} // namespace

std::string ExpandLongFileName(const std::string& path)
{
    if (path.empty())
        return {};
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isFile())
        return {};
    // cleanPath removes "." and ".." segments: "./a/../b" run from /w gives "/w/b".
    return QDir::cleanPath(info.absoluteFilePath()).toStdString();
}

QString CommandLineErrorText(int number, const QString& argument)
{
    return QStringLiteral("Bad command line parameter number %1: \"%2\"").arg(number).arg(argument);
}

void ShowCommandLineError(int number, const QString& argument)
{
    // A plain box, without an icon.
    ShowMessage(nullptr, CommandLineErrorText(number, argument), QStringLiteral("Skellidorn Command Line Error"),
                QMessageBox::NoIcon);
}

void ParseCommandLine(TCommandLineOptions& options, const QStringList& arguments)
{
    ParseCommandLine(options, arguments, ShowCommandLineError);
}

void ParseCommandLine(TCommandLineOptions& options, const QStringList& arguments,
                      const TCommandLineErrorReport& report)
{
    // Starts from defaults, so nothing of an earlier parse stays.
    options = TCommandLineOptions{};
    bool documentTaken = false;
    bool dacs = false;
    bool adcs = false;
    bool clock = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const int number = static_cast<int>(i);
        bool stop = false;
        switch (KindOf(argument)) {
        case TArgumentKind::Document:
            // A missing file leaves the name empty, so a later document is taken instead.
            if (documentTaken) {
                report(number, argument);
                stop = true;
                break;
            }
            options.DocumentName = ExpandLongFileName(argument.toStdString());
            documentTaken = !options.DocumentName.empty();
            break;
        case TArgumentKind::StartDACs:
            dacs = true;
            break;
        case TArgumentKind::StartADCs:
            adcs = true;
            break;
        case TArgumentKind::StartClock:
            clock = true;
            break;
        case TArgumentKind::Unknown:
            report(number, argument);
            stop = true;
            break;
        }
        // The break inside the switch only leaves the switch; this one ends the loop.
        if (stop)
            break;
    }
    // With "/STARTCLOCK" alone all three stay false; with "/STARTDACS /STARTCLOCK" output and
    // clock are set and input stays false.
    if (dacs) {
        options.StartDACs = true;
        options.StartADCs = adcs;
        options.StartClock = clock;
    }
}

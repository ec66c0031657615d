// The program's command line: at most one document path and the switches "/STARTDACS",
// "/STARTADCS" and "/STARTCLOCK" (any letter case). The main window parses it when it is built and
// acts on it when it is created: it opens the document, then starts output, input and the clock as
// the switches ask.
//
// On Linux a document path may itself begin with "/": an argument beginning with "/" is a switch when
// the rest of it is one of the three names; otherwise it is a document when it names an existing file
// or holds a further "/"; anything else beginning with "/" is an unknown switch. Qt's own options are
// taken out by QApplication before the program sees the list.
//
// GUI thread only.
#pragma once

#include <QStringList>

#include <functional>
#include <string>

struct TCommandLineOptions
{
    // The document's absolute path; empty when none was given or the file was not found.
    std::string DocumentName;
    bool StartDACs = false;  // "STARTDACS" was given
    bool StartADCs = false;  // "STARTADCS" was given, kept only together with "STARTDACS"
    bool StartClock = false; // "STARTCLOCK" was given, kept only together with "STARTDACS"
};

// Reports a bad argument: its number (1 for the first after the program) and its text.
using TCommandLineErrorReport = std::function<void(int number, const QString& argument)>;

// Fills `options` from `arguments`, whose first entry (the program) is skipped. A second document
// or an unknown switch is reported and ends the parsing; what was found before it stays.
void ParseCommandLine(TCommandLineOptions& options, const QStringList& arguments,
                      const TCommandLineErrorReport& report);
// The same, reporting through ShowCommandLineError.
void ParseCommandLine(TCommandLineOptions& options, const QStringList& arguments);

// The absolute path of an existing regular file (a relative path taken from the working folder);
// empty when there is none. The shell has already expanded any wildcards.
std::string ExpandLongFileName(const std::string& path);

// The message box without owner: "Bad command line parameter number " + number + ": " + the
// argument in double quotes, caption "Skellidorn Command Line Error".
void ShowCommandLineError(int number, const QString& argument);
// That message's text.
QString CommandLineErrorText(int number, const QString& argument);

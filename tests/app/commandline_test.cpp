// The command line: one document and the three switches, read case-insensitively; a second document
// or an unknown switch is reported with its number and ends the parsing, keeping what came before;
// the input and clock switches count only with the output switch; a missing document is no error.
#include "app/commandline.h"
#include "editor/editorhost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <string>
#include <vector>

namespace {

// One error the parser reported, as its callback gives it: the argument's number and its text. The
// defaulted == lets EXPECT_EQ compare whole lists.
struct Report
{
    int Number;
    QString Argument;
    bool operator==(const Report&) const = default;
};

// gtest calls this to print a Report in a failure message, rather than raw bytes.
void PrintTo(const Report& r, std::ostream* os) { *os << r.Number << ": " << r.Argument.toStdString(); }

class CommandLine : public ::testing::Test
{
protected:
    // Two empty files are made so that both names are existing documents; each QFile closes its
    // file as it leaves scope.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Doc = Dir.filePath(QStringLiteral("x.skh"));
        Other = Dir.filePath(QStringLiteral("y.skh"));
        for (const QString& path : {Doc, Other}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    TCommandLineOptions Parse(QStringList arguments)
    {
        // A program path is put first because the parser skips argument 0; the numbers in the
        // reports count from the argument after it.
        arguments.prepend(QStringLiteral("/usr/bin/skellidorn"));
        Reports.clear();
        TCommandLineOptions o;
        // Each call starts with no reports, and errors go to the list rather than to a message
        // box.
        ParseCommandLine(o, arguments, [this](int n, const QString& a) { Reports.push_back({n, a}); });
        return o;
    }
    QTemporaryDir Dir;
    QString Doc, Other;
    std::vector<Report> Reports;
};

TEST_F(CommandLine, ArgumentTable)
{
    const std::string doc = Doc.toStdString(), other = Other.toStdString();
    const QString missing = Dir.filePath(QStringLiteral("gone.skh"));
    // A slash followed by 5000 letters, 5001 characters in all.
    const QString longSwitch = QStringLiteral("/") + QString(5000, QLatin1Char('A'));
    struct Case
    {
        const char* what;
        QStringList args;
        std::string document;
        bool dacs, adcs, clock;
        std::vector<Report> reports;
    } cases[] = {
        {"nothing", {}, "", false, false, false, {}},
        {"a document alone", {Doc}, doc, false, false, false, {}},
        {"the switch in small letters", {Doc, "/startdacs"}, doc, true, false, false, {}},
        {"mixed case, before the document", {"/StartDacs", Doc}, doc, true, false, false, {}},
        {"STARTADCS alone sets nothing", {Doc, "/STARTADCS"}, doc, false, false, false, {}},
        {"STARTCLOCK alone sets nothing", {Doc, "/STARTCLOCK"}, doc, false, false, false, {}},
        {"all three", {Doc, "/STARTCLOCK", "/STARTADCS", "/STARTDACS"}, doc, true, true, true, {}},
        {"a second document is reported and stops", {Doc, Other, "/STARTDACS"}, doc, false, false, false, {{2, Other}}},
        {"an unknown switch keeps the one before", {Doc, "/STARTDACS", "/BOGUS", "/STARTCLOCK"}, doc, true, false, false,
         {{3, "/BOGUS"}}},
        {"a switch with a trailing blank is unknown", {"/STARTDACS ", Doc}, "", false, false, false, {{1, "/STARTDACS "}}},
        {"a missing document is no error", {missing, "/STARTDACS"}, "", true, false, false, {}},
        {"a later document after a missing one is taken", {missing, Doc}, doc, false, false, false, {}},
        {"a folder is no document, and no error", {Dir.path() + "/", "/STARTDACS"}, "", true, false, false, {}},
        {"a 5000-character switch is unknown", {Doc, "/STARTDACS", longSwitch}, doc, true, false, false, {{3, longSwitch}}},
        {"a bare slash is unknown", {"/"}, "", false, false, false, {{1, "/"}}},
    };
    // Each row is parsed afresh, and a mismatch names its row by `what`. A second document or an
    // unknown switch stops the parsing but keeps what came before it, so "/STARTCLOCK" after
    // "/BOGUS" is not set. A missing path or a folder leaves the document empty without a report,
    // and a trailing blank makes a switch unknown.
    for (const Case& c : cases) {
        const TCommandLineOptions o = Parse(c.args);
        EXPECT_EQ(o.DocumentName, c.document) << c.what;
        EXPECT_EQ(o.StartDACs, c.dacs) << c.what;
        EXPECT_EQ(o.StartADCs, c.adcs) << c.what;
        EXPECT_EQ(o.StartClock, c.clock) << c.what;
        EXPECT_EQ(Reports, c.reports) << c.what;
    }
}

TEST_F(CommandLine, ParsingStartsFromZeroAndDocumentsComeBackAbsoluteAndClean)
{
    TCommandLineOptions o;
    // Every field is filled first, to show that parsing resets them all; the callback fails the
    // test if any error is reported.
    o.DocumentName = "stale";
    o.StartDACs = o.StartADCs = o.StartClock = true;
    ParseCommandLine(o, {QStringLiteral("skellidorn")}, [](int, const QString&) { FAIL() << "no error expected"; });
    EXPECT_EQ(o.DocumentName, "");
    EXPECT_FALSE(o.StartDACs || o.StartADCs || o.StartClock);

    // A path relative to the working folder, with a detour through "..".
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    // "sub" is made so that the detour passes through a real folder.
    QDir().mkdir(QStringLiteral("sub"));
    const std::string expected = QDir::currentPath().toStdString() + "/x.skh";
    const TCommandLineOptions rel = Parse({QStringLiteral("sub/../x.skh")});
    // A different spelling of the same path must expand to the same absolute name the parser gave.
    const std::string relName = ExpandLongFileName("./x.skh");
    QDir::setCurrent(before);
    EXPECT_EQ(rel.DocumentName, expected);
    EXPECT_EQ(relName, rel.DocumentName);
    // An empty name, a folder and a missing file all expand to an empty name.
    EXPECT_EQ(ExpandLongFileName(""), "");
    EXPECT_EQ(ExpandLongFileName(Dir.path().toStdString()), "") << "a folder";
    EXPECT_EQ(ExpandLongFileName(Dir.filePath("nope").toStdString()), "");
}

TEST(CommandLineError, TheMessageBoxHasNoOwnerAndNamesTheArgumentInQuotes)
{
    TEditorHost& host = EditorHost();
    // The host's message box hook is swapped for one that records each call, and it is put back
    // before the checks.
    const auto saved = host.MessageBox;
    struct Shown
    {
        QWidget* parent;
        QString text, caption;
        QMessageBox::StandardButtons buttons;
    };
    std::vector<Shown> shown;
    QMessageBox::Icon icon = QMessageBox::Warning;
    host.MessageBox = [&](QWidget* parent, const QString& text, const QString& caption,
                          QMessageBox::StandardButtons buttons, QMessageBox::Icon i) {
        shown.push_back({parent, text, caption, buttons});
        icon = i;
        return QMessageBox::Ok;
    };
    TCommandLineOptions o;
    // Without a callback, the parser reports through the host's box; "/x" is number 2 because
    // "/STARTDACS" is number 1.
    ParseCommandLine(o, {QStringLiteral("skellidorn"), QStringLiteral("/STARTDACS"), QStringLiteral("/x")});
    host.MessageBox = saved;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].parent, nullptr);
    EXPECT_EQ(shown[0].text, "Bad command line parameter number 2: \"/x\"");
    EXPECT_EQ(shown[0].caption, "Skellidorn Command Line Error");
    EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(icon, QMessageBox::NoIcon) << "a plain box";
    // The switch before the bad argument still counts.
    EXPECT_TRUE(o.StartDACs);
}

// The box as it is shown: an argument that looks like markup is shown as it was typed.
TEST(CommandLineError, TheArgumentIsShownAsPlainText)
{
    // The defaults differ from the expected values, so a box that is never seen, or is seen with
    // rich text or an icon, fails.
    struct Seen
    {
        bool Shown = false;
        QString Text, Caption;
        Qt::TextFormat Format = Qt::AutoText, LabelFormat = Qt::AutoText;
        QMessageBox::Icon Icon = QMessageBox::Warning;
    } seen;
    // Looks for the box once the parser has opened it, notes what it shows and answers it.
    QTimer answer;
    // The parser's box runs its own modal loop, in which this timer still fires every 5 ms; each
    // time it looks for a visible box, notes what it shows and clicks OK so that the parser goes
    // on.
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            // This is the label Qt's message box shows its text in, found by its object name; its
            // format is checked as well as the box's.
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            seen = {true, box->text(), box->windowTitle(), box->textFormat(),
                    label ? label->textFormat() : Qt::AutoText, box->icon()};
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start();
    TCommandLineOptions o;
    ParseCommandLine(o, {QStringLiteral("skellidorn"), QStringLiteral("/<i>x")});
    answer.stop();
    ASSERT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Text, "Bad command line parameter number 1: \"/<i>x\"");
    EXPECT_EQ(seen.Caption, "Skellidorn Command Line Error");
    // "<i>" would be taken as markup in rich or automatic text; plain text shows it as typed.
    EXPECT_EQ(seen.Format, Qt::PlainText);
    EXPECT_EQ(seen.LabelFormat, Qt::PlainText);
    EXPECT_EQ(seen.Icon, QMessageBox::NoIcon);
}

} // namespace

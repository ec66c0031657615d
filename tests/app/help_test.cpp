/*
 * Checks the help pages the build puts in SK_HELP_DIR, and the window's help, mixer and file-type
 * commands. The two HelpPages tests read the HTML files directly: each topic in the table, and
 * each registered module type with a nonzero help context, must have a page whose heading names
 * it, and every relative link must lead to a file. The HelpTest fixture connects the shell to a
 * rig and replaces the help URL opener with a recorder, so opening a page only appends its URL to
 * Opened and returns OpenerWorks.
 */
#include "app/help.h"

#include "app/shell.h"
#include "mainform_fixture.h"
#include "modules/makerlist.h"
#include "platform/desktop/association.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace {

using namespace mainformtest;

// The help contexts of the registration table, with the module names each page must speak of.
const struct
{
    // Also the page's file name: context 1013 is read from 1013.html.
    int context;
    // Space-separated, and each word must appear in the page's h1 heading, so "MParaEQ SParaEQ"
    // requires both names.
    const char* names;
} Topics[] = {
    {1000, "SoundIn"},      {1001, "SoundOut"},     {1002, "TestGen"},     {1003, "LoopPlayer"},
    {1004, "Drums"},        {1005, "10Harmonics"},  {1006, "Bassline"},    {1007, "RingAM"},
    {1008, "SDelay"},       {1009, "NastyReverb"},  {1010, "Flanger"},     {1011, "DLGranulator"},
    {1012, "5Combs"},       {1013, "MParaEQ SParaEQ"}, {1014, "S2Mixer S12Mixer"}, {1015, "P2Mixer P12Mixer"},
    {1016, "M2Mixer M12Mixer"}, {1017, "Crossfader"}, {1020, "SSpat"},
};

// An absent or unreadable file gives an empty string, which callers take as a missing page; an
// empty file looks the same.
QString Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The shell over a main window, the help folder where the build puts it, and the opener recording.
class HelpTest : public ::testing::Test
{
protected:
    // The rig is made unshown and shown only after ConnectShell has hooked it up. The current
    // opener is saved before the recorder replaces it.
    void SetUp() override
    {
        rig = std::make_unique<MainFormRig>(false);
        ConnectShell(*rig->Form, rig->Store);
        rig->Form->show();
        QApplication::processEvents();
        SetHelpFile(SK_HELP_DIR);
        SavedOpener = HelpUrlOpener();
        // The recorder captures this, so TearDown must put the saved opener back before the
        // fixture goes.
        HelpUrlOpener() = [this](const QUrl& url) {
            Opened << url;
            return OpenerWorks;
        };
    }
    // Undoes SetUp: the saved opener goes back, SetHelpFile is called with no folder, and only
    // then is the rig destroyed.
    void TearDown() override
    {
        HelpUrlOpener() = SavedOpener;
        SetHelpFile();
        rig.reset();
    }
    // The URL the recorder should have seen: Page("1007.html") is the local-file URL of 1007.html
    // inside SK_HELP_DIR.
    QUrl Page(const char* name) const { return QUrl::fromLocalFile(QDir(SK_HELP_DIR).filePath(name)); }

    std::unique_ptr<MainFormRig> rig;
    // Each URL handed to the opener, in call order.
    QList<QUrl> Opened;
    // What the recorder returns; false makes opening fail, as it would with no browser.
    bool OpenerWorks = true;
    std::function<bool(const QUrl&)> SavedOpener;
};

TEST(HelpPages, EveryModuleTopicHasItsPageBesideTheProgramAndTheContentsReachEachOne)
{
    const QDir help(SK_HELP_DIR);
    const QString index = Read(help.filePath("index.html"));
    ASSERT_FALSE(index.isEmpty()) << "no index.html in " << SK_HELP_DIR;
    for (const auto& t : Topics) {
        const QString name = QString::number(t.context) + ".html";
        const QString page = Read(help.filePath(name));
        ASSERT_FALSE(page.isEmpty()) << name.toStdString();
        // Without the dot-matches-newline option, the heading must sit on one line.
        const QRegularExpressionMatch title = QRegularExpression("<h1>(.+)</h1>").match(page);
        ASSERT_TRUE(title.hasMatch()) << name.toStdString();
        for (const QString& module : QString(t.names).split(' '))
            EXPECT_TRUE(title.captured(1).contains(module)) << name.toStdString() << ": " << module.toStdString();
        EXPECT_TRUE(page.contains("href=\"index.html\"")) << name.toStdString();
        // Counts every "<p" substring, so a page needs at least two.
        EXPECT_GT(page.count("<p"), 1) << name.toStdString() << " says something";
        EXPECT_TRUE(index.contains("href=\"" + name + "\"")) << "the contents link " << name.toStdString();
    }
    // Every page a page links to is there.
    const QRegularExpression link("href=\"([^\"#:]+)\"");
    // The pattern skips any href containing '#' or ':', so external and anchored links go
    // unchecked; the rest resolve against the help folder, and isFile makes a link to a folder
    // fail.
    for (const QString& file : help.entryList({"*.html"})) {
        auto links = link.globalMatch(Read(help.filePath(file)));
        while (links.hasNext()) {
            const QString target = links.next().captured(1);
            EXPECT_TRUE(QFileInfo(help.filePath(target)).isFile()) << file.toStdString() << " -> " << target.toStdString();
        }
    }
}

TEST(HelpPages, EveryRegisteredModuleTypeWithATopicHasItsPage)
{
    // Makers is saved, filled by RegisterModuleMakers, copied, then restored, so the loop examines
    // the list as registration left it.
    TContraptionFactory& factory = *TContraptionFactory::Instance();
    const std::vector<TContraptionMaker*> before = factory.Makers;
    RegisterModuleMakers();
    const std::vector<TContraptionMaker*> registered = factory.Makers;
    // The other tests of this program see the factory as they found it.
    factory.Makers = before;

    const QDir help(SK_HELP_DIR);
    int withTopic = 0;
    for (const TContraptionMaker* maker : registered) {
        // Context 0 means no topic, as with BussLike below, whose help opens nothing.
        if (maker->HelpContext == 0)
            continue;
        ++withTopic;
        const std::string name = maker->Name;
        const QString page = Read(help.filePath(QString::number(maker->HelpContext) + ".html"));
        ASSERT_FALSE(page.isEmpty()) << name << ": no page " << maker->HelpContext;
        // A family's page names its first and last member ("S2Mixer to S12Mixer"): compared without
        // the digits, every member is named.
        const QRegularExpression digits("[0-9]");
        const QRegularExpressionMatch title = QRegularExpression("<h1>(.+)</h1>").match(page);
        // hasMatch is tested first so nothing is read from a failed match. Digits go on both
        // sides: "S12Mixer" becomes "SMixer", which is found in "SMixer to SMixer".
        EXPECT_TRUE(title.hasMatch() &&
                    title.captured(1).remove(digits).contains(QString::fromLatin1(maker->Name).remove(digits)))
            << name << " is not the subject of page " << maker->HelpContext;
    }
    // Without this, a registration that added no topics would pass vacuously.
    EXPECT_GT(withTopic, 10) << "the module types were not registered";
}

TEST_F(HelpTest, HelpTopicsAndF1OpenTheContents)
{
    rig->Form->HelpTopicsItem->trigger();
    rig->Form->activateWindow();
    // F1 reaches the window's shortcut only in the active window; if activation never comes, the
    // test stops here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig->Form.get()));
    QTest::keyClick(rig->Form->PatcherPanel, Qt::Key_F1);
    EXPECT_EQ(Opened, QList<QUrl>({Page("index.html"), Page("index.html")}));
    EXPECT_TRUE(rig->Messages.empty());
}

TEST_F(HelpTest, AModuleTypesHelpOpensItsTopicAndATypeWithoutOneOpensNothing)
{
    // The third argument is the help context: 1007 maps to 1007.html, and 0 gives no page.
    TMakerTemplate<GenProcessor, TestForm> ring{"RingAMLike", "Effects", 1007, false};
    TMakerTemplate<GenProcessor, TestForm> buss{"BussLike", "Busses", 0, false};
    ring.ShowHelp();
    buss.ShowHelp();
    EXPECT_EQ(Opened, QList<QUrl>({Page("1007.html")}));
}

TEST_F(HelpTest, AMissingPageOrNoBrowserIsReported)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // The empty folder has no index.html, so the page is reported missing before the opener is
    // asked: Opened stays empty.
    SetHelpFile(empty.path());
    rig->Form->HelpTopicsItem->trigger();
    EXPECT_TRUE(Opened.isEmpty());
    ASSERT_EQ(rig->Messages.size(), 1u);
    EXPECT_EQ(rig->Messages[0].Text, "The help page \"" + empty.filePath("index.html") + "\" could not be found.");
    EXPECT_EQ(rig->Messages[0].Caption, "Skellidorn");

    SetHelpFile(SK_HELP_DIR);
    // The page exists now but the recorder returns false: its URL is still recorded, and a second
    // message follows.
    OpenerWorks = false;
    ShowHelpContext(1003);
    EXPECT_EQ(Opened, QList<QUrl>({Page("1003.html")}));
    ASSERT_EQ(rig->Messages.size(), 2u);
    EXPECT_TRUE(rig->Messages[1].Text.contains("could not be opened")) << rig->Messages[1].Text.toStdString();
}

// PATH for one test, with a folder of our own first.
class PathScope
{
public:
    // Replaces PATH whole with the given string; callers that need system tools add /usr/bin:/bin
    // themselves. The destructor writes the saved value back.
    explicit PathScope(const QString& path) : Saved(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~PathScope() { qputenv("PATH", Saved); }

private:
    QByteArray Saved;
};

TEST_F(HelpTest, TheVolumeControlStartsTheMixerFoundOnThePathAndIsGreyedWithoutOne)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    {
        PathScope path(bin.path());
        // PATH holds only the still-empty folder, so the item is greyed, and triggering it must
        // start nothing.
        rig->Form->ViewMenuClick();
        EXPECT_FALSE(rig->Form->VolumeControlItem->isEnabled());
        rig->Form->VolumeControlItem->trigger();
    }

    const QString marker = bin.filePath("started");
    QFile mixer(bin.filePath("pwvucontrol"));
    ASSERT_TRUE(mixer.open(QIODevice::WriteOnly));
    // Single quotes keep a temporary path with spaces intact.
    mixer.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
    mixer.close();
    mixer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "nothing ran while there was no mixer";

    // The folder comes first, and /usr/bin:/bin let the script find touch.
    PathScope path(bin.path() + ":/usr/bin:/bin");
    rig->Form->ViewMenuClick();
    EXPECT_TRUE(rig->Form->VolumeControlItem->isEnabled());
    rig->Form->VolumeControlItem->trigger();
    QElapsedTimer waited;
    waited.start();
    // The mixer is not waited for, so the marker is polled every 20 ms for at most 20 seconds; a
    // mixer that never starts fails rather than hangs.
    while (!QFileInfo::exists(marker) && waited.elapsed() < 20000)
        QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_TRUE(rig->Messages.empty());
}

TEST(DocumentType, TheProgramRegistersItsDocumentsWithItsIcons)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QStringList tools;
    // The callback records each tool name instead of running the tool.
    RegisterDocumentType(home.path(), "/opt/skellidorn/skellidorn",
                         [&](const QString& tool, const QStringList&) { tools << tool; });
    QFile entry(home.filePath("applications/skellidorn.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The newlines on both sides require Exec to be a whole line, with the path quoted and %f as
    // the file argument.
    EXPECT_TRUE(entry.readAll().contains("\nExec=\"/opt/skellidorn/skellidorn\" %f\n"));
    for (const char* icon : {"icons/hicolor/48x48/apps/skellidorn.png",
                             "icons/hicolor/128x128/mimetypes/application-x-skellidorn.png"}) {
        const QImage image(home.filePath(icon));
        ASSERT_FALSE(image.isNull()) << icon;
        // Drawn, not blank: some pixel is opaque.
        bool opaque = false;
        // Both loops stop at the first pixel with alpha 255; a fully transparent image fails.
        for (int y = 0; y < image.height() && !opaque; ++y)
            for (int x = 0; x < image.width() && !opaque; ++x)
                opaque = qAlpha(image.pixel(x, y)) == 255;
        EXPECT_TRUE(opaque) << icon;
    }
    EXPECT_TRUE(tools.contains("update-mime-database"));
    EXPECT_TRUE(tools.contains("update-desktop-database"));
}

} // namespace

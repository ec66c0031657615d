// The application object as the program makes it, here under a German locale (comma as decimal
// separator): numbers still read and written with ".", Qt's own locale left as the user has it; and
// an exception escaping an event handler is shown and the message loop goes on.
//
// These tests build their own application, so they run in their own executable.
#include "app/application.h"

#include "app/document_fixture.h"
#include "app/exportwaveform.h"
#include "app/progressform.h"
#include "controls/QJNumberEdit.h"
#include "editor/editorhost.h"
#include "support/childprocess.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr const char* CommaLocale = "de_DE.UTF-8";
bool HaveCommaLocale = false;

// Made before any test, with the user's locale set to the comma locale where the system has it.
class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        HaveCommaLocale = std::setlocale(LC_ALL, CommaLocale) != nullptr;
        std::setlocale(LC_ALL, "C");
        if (HaveCommaLocale)
            setenv("LC_ALL", CommaLocale, 1);
        App = std::make_unique<TApplication>(Argc, Argv);
    }
    void TearDown() override { App.reset(); }
    static inline std::unique_ptr<TApplication> App;

private:
    int Argc = 1;
    char Name[12] = "skellidorn";
    char* Argv[2] = {Name, nullptr};
};

const auto* const Environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

struct Recorded
{
    QString Text, Caption;
};

// Records the message boxes instead of showing them.
class MessageRecorder
{
public:
    MessageRecorder() : Saved(EditorHost().MessageBox)
    {
        EditorHost().MessageBox = [this](QWidget*, const QString& text, const QString& caption,
                                         QMessageBox::StandardButtons, QMessageBox::Icon) {
            Shown.push_back({text, caption});
            return QMessageBox::Ok;
        };
    }
    ~MessageRecorder() { EditorHost().MessageBox = Saved; }
    std::vector<Recorded> Shown;

private:
    decltype(TEditorHost::MessageBox) Saved;
};

// Throws from its press handler on the first press; counts every press that got through.
class ThrowingWidget : public QWidget
{
public:
    int Presses = 0;
    bool Throw = true;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        if (Throw) {
            Throw = false;
            throw std::runtime_error("Device busy: the output could not be opened");
        }
        ++Presses;
    }
};

class ThrowingObject : public QObject
{
public:
    explicit ThrowingObject(QEventLoop& loop) : Loop(loop) {}
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::out_of_range("index 7 outside the table");
        if (e->type() == QEvent::Type(QEvent::User + 1)) {
            Loop.quit();
            return true;
        }
        return QObject::event(e);
    }
    QEventLoop& Loop;
};

TEST(Application, AnExceptionFromAnEventHandlerIsShownAndTheLoopGoesOn)
{
    MessageRecorder boxes;
    ThrowingWidget w;
    w.resize(50, 50);
    w.show();
    QTest::mouseClick(&w, Qt::LeftButton);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Device busy: the output could not be opened");
    EXPECT_EQ(boxes.Shown[0].Caption, "Skellidorn");
    QTest::mouseClick(&w, Qt::LeftButton);
    EXPECT_EQ(w.Presses, 1) << "the next press is delivered";

    // In a running loop: the loop keeps turning and reaches the event after the one that threw.
    QEventLoop loop;
    ThrowingObject o(loop);
    QCoreApplication::postEvent(&o, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&o, new QEvent(QEvent::Type(QEvent::User + 1)));
    EXPECT_EQ(loop.exec(), 0);
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[1].Text, "index 7 outside the table");
}

TEST(Application, AnExceptionEscapingTheWholeRunIsShownAndTheProgramEndsWithZero)
{
    MessageRecorder boxes;
    TApplication& app = *ApplicationEnvironment::App;
    EXPECT_EQ(app.Guard([]() -> int { throw std::runtime_error("The settings store went away"); }), 0);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "The settings store went away");
    EXPECT_EQ(app.Guard([] { return 3; }), 3) << "a run that ends by itself keeps its result";
    EXPECT_EQ(boxes.Shown.size(), 1u);
}

// The file-size limit plays a disk that refuses more: the export says so and the program goes on,
// with its patch, where the limit's signal would have ended it.
TEST(Application, AnExportBeyondTheFileSizeLimitIsReportedAndTheProgramGoesOn)
{
    struct sigaction now{};
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    doctest::DocumentRig rig;
    rig.Cord(rig.Add("Gen", 20, 20), 0, rig.Add("SoundOut", 20, 150), 0);
    TExportAsWaveForm dialog(rig.Engine.get());
    MakeProgressForm(rig.Form.get());
    dialog.RecordNumberEdit->SetValue(10.0); // 10 bars: 3.5 MB
    const std::string path = rig.Path("limited.wav");
    rig.SaveChoices = {QString::fromStdString(path)};
    const int status = testsupport::StatusOfChild([&] {
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        dialog.ExportButtonClick();
        const bool told = rig.Messages.size() == 1 &&
                          rig.Messages[0].Text == QStringLiteral("An error occurred while saving the file.\n");
        const bool patchKept = rig.Panel()->NodeCount() == 2;
        std::error_code ec;
        const bool nothingLeft = std::filesystem::is_empty(rig.Dir.path().toStdString(), ec);
        return told && patchKept && nothingLeft ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the message, the patch and no partial file";
    FreeProgressForm();
}

// The terminal that started the studio is gone (its output a pipe nobody reads): the next message the
// program or Qt prints fails, where the pipe's signal would have ended the program, an export with it.
TEST(Application, AWriteIntoAPipeNobodyReadsFailsAndTheProgramGoesOn)
{
    const int status = testsupport::StatusOfChild([] {
        int ends[2];
        if (pipe(ends) != 0)
            return 2;
        ::close(ends[0]);
        dup2(ends[1], STDERR_FILENO);
        qWarning("a message for a terminal that is gone");
        const ssize_t n = ::write(STDERR_FILENO, "x", 1);
        return n == -1 && errno == EPIPE ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Application, TheProgramIsNamedAndNumbersUseAPointUnderACommaLocale)
{
    EXPECT_EQ(QCoreApplication::applicationName(), "Skellidorn");
    EXPECT_EQ(QCoreApplication::organizationName(), "Fallowmere");
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2.5");
    if (!HaveCommaLocale)
        GTEST_SKIP() << CommaLocale << " is not installed (scripts/test generates it)";
    // Only the numbers went back: the rest of the locale, and Qt's, are the user's.
    EXPECT_NE(std::strstr(std::setlocale(LC_CTYPE, nullptr), "de_DE"), nullptr);
    EXPECT_EQ(QLocale().decimalPoint(), ",");
}

TEST(Application, UnderACommaLocaleTheTempoTypedAndReadIsOneAndAHalf)
{
    if (!HaveCommaLocale)
        GTEST_SKIP() << CommaLocale << " is not installed (scripts/test generates it)";
    doctest::DocumentRig rig;
    KVDynSigContext& context = *rig.Engine->GetSignalContext();

    QLineEdit* edit = rig.Form->TempoNumberEdit->Edit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "1.5");
    EXPECT_EQ(rig.Form->TempoNumberEdit->Value(), 1.5);
    EXPECT_EQ(context.SamplesPerTick.load(), KVSamplesPerTick(1.5));
    EXPECT_NE(rig.Doc().Text().find("\t1.5"), std::string::npos) << "written with a point";

    // A document's tempo, read back.
    rig.Form->TempoNumberEdit->SetValue(120.0);
    std::string text = rig.Doc().Text();
    const std::size_t at = text.find("tempo:");
    ASSERT_NE(at, std::string::npos);
    const std::size_t from = text.find('\t', at) + 1;
    text.replace(from, text.find_first_of("\r\n", from) - from, "1.5");
    ASSERT_TRUE(rig.ReadText(text)) << text;
    EXPECT_EQ(rig.Form->TempoNumberEdit->Value(), 1.5);
    EXPECT_EQ(context.SamplesPerTick.load(), KVSamplesPerTick(1.5));
}

} // namespace

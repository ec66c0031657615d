/*
 * Tests the about box, the splash and the welcome dialog. Each is built, its fixed size, texts and
 * flags are checked, it is ended in every way a user can end it, and what remains afterwards is
 * checked. Modal dialogs are driven through RunModal, and pictures of the about box and the splash
 * are saved to the test output folder.
 */
#include "app/aboutform.h"

#include "app/initialhelpform.h"
#include "app/splashform.h"
#include "editor/editorhost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <functional>

namespace {

void SavePicture(QWidget* w, const char* name)
{
    // The folder is made first, since saving into a folder that does not exist fails.
    QDir().mkpath(SK_TEST_OUTPUT_DIR);
    w->grab().save(QDir(SK_TEST_OUTPUT_DIR).filePath(name));
}

// Runs the dialog modally and ends it with `end` once it is up; returns exec's result.
int RunModal(QDialog& dialog, const std::function<void()>& end)
{
    // A zero timer runs `end` inside the event loop that exec starts, so the dialog is already up
    // when it is ended; with the dialog as context, the call is dropped if the dialog is gone.
    QTimer::singleShot(0, &dialog, end);
    return dialog.exec();
}

TEST(AboutBox, NamesTheProgramAndItsVersionOnceHoweverOftenItIsShown)
{
    TAboutForm about;
    EXPECT_EQ(about.windowTitle(), "About Skellidorn");
    EXPECT_EQ(about.size(), QSize(338, 293));
    EXPECT_EQ(about.Button1->text(), "OK");
    EXPECT_EQ(about.IconImage->geometry(), QRect(8, 9, 32, 32));
    // The text is kept before any showing, to prove at the end that showing the box adds nothing
    // to it.
    const QString text = about.Memo1->toPlainText();
    // The close box and Escape are expected to accept, as OK does; OK comes twice to show the box
    // can be shown again after closing.
    const std::vector<std::function<void()>> ends = {
        [&] { about.Button1->click(); },
        [&] { about.close(); }, // the close box
        [&] { QTest::keyClick(&about, Qt::Key_Escape); },
        [&] { about.Button1->click(); },
    };
    for (const auto& end : ends) {
        EXPECT_EQ(RunModal(about, end), QDialog::Accepted);
        EXPECT_FALSE(about.isVisible());
    }
    const QStringList lines = about.Memo1->toPlainText().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "Skellidorn");
    EXPECT_TRUE(lines[1].endsWith("Version 0.7b5")) << lines[1].toStdString();
    EXPECT_EQ(about.Memo1->toPlainText().count("Version 0.7b5"), 1);
    EXPECT_EQ(about.Memo1->toPlainText(), text);
    EXPECT_TRUE(about.Memo1->isReadOnly());
    SavePicture(&about, "aboutbox.png");
}

TEST(AboutBox, TheTextHandsTheFocusToOk)
{
    TAboutForm about;
    about.show();
    about.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    // The click lands inside the read-only text, which must pass the focus on to OK rather than
    // keep it.
    QTest::mouseClick(about.Memo1->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_TRUE(about.Button1->hasFocus());
    about.hide();
}

TEST(Splash, ShowsTheVersionOnTopAndGoesWhenItsTimerFires)
{
    ShowSplash();
    ASSERT_NE(SplashForm, nullptr);
    QPointer<TSplashForm> splash = SplashForm;
    // A second call while the splash is up must reuse it; the QPointer turns null only when the
    // form is deleted.
    ShowSplash();
    EXPECT_EQ(SplashForm, splash.data()) << "one splash";
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash->size(), QSize(565, 297));
    EXPECT_EQ(splash->VersionLabel->text(), "Version 0.7b5");
    EXPECT_EQ(splash->VersionLabel->pos(), QPoint(10, 260));
    EXPECT_TRUE(splash->HideSplashTimer->isActive());
    EXPECT_EQ(splash->HideSplashTimer->interval(), 2000);
    const QRect picture = splash->Image1->geometry();
    // The picture's centre may be at most 2 pixels, counted across plus down, from the form's
    // centre.
    EXPECT_LE((picture.center() - splash->rect().center()).manhattanLength(), 2) << "the picture is centred";
    SavePicture(splash, "splash.png");

    // The timer's tick, delivered now.
    QTimerEvent tick(splash->HideSplashTimer->timerId());
    // Sending a QTimerEvent with the timer's own id makes the QTimer emit timeout now, rather than
    // after its 2000 ms.
    QCoreApplication::sendEvent(splash->HideSplashTimer, &tick);
    EXPECT_EQ(SplashForm, nullptr);
    // The form is hidden and forgotten at once but deleted later: it is still there until deferred
    // deletes are delivered.
    ASSERT_FALSE(splash.isNull());
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(splash->HideSplashTimer->isActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull()) << "freed";
    // With SplashForm already null, this must do nothing.
    HideSplash(); // nothing left to hide
}

// A warning at start-up (a damaged settings entry) comes while the splash is the active window, and
// the splash's two seconds may end while it is up: the splash then goes, and the box must not go with
// it (as its child it was freed twice, and the program ended). Nor may the splash cover it.
TEST(Splash, AMessageShownWhileItIsUpOutlivesItAndStaysAboveIt)
{
    ShowSplash();
    QPointer<TSplashForm> splash = SplashForm;
    ASSERT_FALSE(splash.isNull());
    // The splash is made the active window, as at start-up, before the box comes up.
    splash->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(splash));
    ASSERT_EQ(QApplication::activeWindow(), splash.data());

    bool boxUp = false;
    bool parentless = false;
    bool onTop = false;
    bool outlivedSplash = false;
    // This runs inside ShowMessage's modal loop, where the box is the active modal widget;
    // anything else leaves boxUp false, and the assertion below fails.
    QTimer::singleShot(0, [&] {
        QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box.isNull())
            return;
        boxUp = true;
        parentless = box->parentWidget() == nullptr;
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // The splash's timer, inside the box's loop; its deferred deletion runs there too.
        QTimerEvent tick(splash->HideSplashTimer->timerId());
        QCoreApplication::sendEvent(splash->HideSplashTimer, &tick);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        outlivedSplash = splash.isNull() && !box.isNull();
        // Ending the box ends its loop, so ShowMessage returns; this is skipped if the box went
        // with the splash.
        if (!box.isNull())
            box->done(QMessageBox::Ok);
    });
    ShowMessage(nullptr, QStringLiteral("The settings entry \"BufferSize\" is missing."), QStringLiteral("Skellidorn"),
                QMessageBox::Warning);
    ASSERT_TRUE(boxUp) << "the box was shown";
    EXPECT_TRUE(parentless) << "not the splash's child";
    EXPECT_TRUE(onTop) << "above the splash that stays on top";
    EXPECT_TRUE(outlivedSplash);
    EXPECT_EQ(SplashForm, nullptr);
}

TEST(WelcomeDialog, IsMadeHiddenAndAnswersYesOrNo)
{
    TInitialHelpForm* welcome = MakeInitialHelpForm();
    // A second call hands back the same form, and it stays hidden until shown.
    EXPECT_EQ(MakeInitialHelpForm(), welcome);
    EXPECT_FALSE(welcome->isVisible());
    EXPECT_EQ(welcome->windowTitle(), "Welcome to Skellidorn");
    EXPECT_EQ(welcome->size(), QSize(434, 141));
    EXPECT_EQ(welcome->NoFutureCheckBox->text(), "Don't display this message in the future");
    EXPECT_EQ(welcome->Button1->text(), "&Yes");
    EXPECT_EQ(welcome->Button2->text(), "&No");
    EXPECT_TRUE(welcome->Button1->isDefault());
    // The form has no close box, yet close() from code must still answer No.
    EXPECT_FALSE(welcome->windowFlags() & Qt::WindowCloseButtonHint);
    const struct
    {
        std::function<void()> end;
        int result;
    } cases[] = {
        {[&] { welcome->Button1->click(); }, TInitialHelpForm::ResultYes},
        {[&] { welcome->Button2->click(); }, TInitialHelpForm::ResultNo},
        {[&] { welcome->close(); }, TInitialHelpForm::ResultNo},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunModal(*welcome, c.end), c.result);
        EXPECT_FALSE(welcome->isVisible());
    }
    // Freeing the form clears the global pointer, so later code cannot reach a deleted form.
    FreeInitialHelpForm();
    EXPECT_EQ(InitialHelpForm, nullptr);
}

} // namespace

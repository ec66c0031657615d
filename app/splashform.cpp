/*
 * Builds the start-up splash window and manages its one global instance. ShowSplash makes a form
 * only while SplashForm is null and paints it at once, before any event loop runs. The form's
 * timer, started in its constructor, calls HideSplash. HideSplash clears SplashForm before hiding,
 * so a repeated call does nothing, and it defers the deletion.
 */
#include "app/splashform.h"

#include "app/dialogparts.h"
#include "app/version.h"
#include "resources/pictures.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

TSplashForm* SplashForm = nullptr;

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    UseDesignFont(this);
    setFixedSize(DesignWidth, DesignHeight);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(0, 0, DesignWidth, DesignHeight);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAutoFillBackground(true);
    QPalette p = Panel1->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, QColor(60, 66, 74));
    Panel1->setPalette(p);

    const QPixmap picture = QPixmap::fromImage(SplashPicture());
    Image1 = new QLabel(Panel1);
    Image1->setPixmap(picture);
    // The picture is centred on the panel; one larger than the design gets a negative offset and
    // is clipped on both sides.
    Image1->setGeometry((DesignWidth - picture.width()) / 2, (DesignHeight - picture.height()) / 2, picture.width(),
                        picture.height());

    VersionLabel = new QLabel(Panel1);
    // Translucent, so the white panel and the picture show through around the text.
    VersionLabel->setAttribute(Qt::WA_TranslucentBackground);
    VersionLabel->setText(QString::fromLatin1(SkellidornVersionText));
    VersionLabel->move(10, 260);
    VersionLabel->adjustSize();
    VersionLabel->raise();

    HideSplashTimer = new QTimer(this);
    HideSplashTimer->setInterval(HideAfterMs);
    connect(HideSplashTimer, &QTimer::timeout, this, [this] { HideSplashTimerTimer(); });
    HideSplashTimer->start();

    CentreOnScreen(this);
}

void TSplashForm::HideSplashTimerTimer()
{
    // Stopped first, so it cannot fire again while the form waits for its deferred deletion.
    HideSplashTimer->stop();
    HideSplash();
}

void ShowSplash()
{
    // One splash at a time: a call while one is up does nothing.
    if (SplashForm)
        return;
    SplashForm = new TSplashForm;
    SplashForm->show();
    SplashForm->raise();
    // No event loop yet: map and paint it now.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    SplashForm->repaint();
}

void HideSplash()
{
    if (!SplashForm)
        return;
    TSplashForm* splash = SplashForm;
    // Cleared before anything else, so a nested or repeated HideSplash finds nothing to do.
    SplashForm = nullptr;
    splash->hide();
    // Its own timer may be the caller: deleting it here would pull the timer out from under itself.
    splash->deleteLater();
}

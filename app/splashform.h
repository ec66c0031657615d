// TSplashForm: the start-up picture with the version, shown before any other window is made and on
// top of them. Its own 2000 ms timer hides it once the event loop runs, so it stays up while the
// program builds its windows and about two seconds beyond.
//
// GUI thread only.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QTimer;

class TSplashForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DesignWidth = 565;
    static constexpr int DesignHeight = 297;
    static constexpr int HideAfterMs = 2000;

    explicit TSplashForm(QWidget* parent = nullptr);

    // Stops the timer and hides the splash for good (HideSplash).
    void HideSplashTimerTimer();

    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* VersionLabel = nullptr;
    QTimer* HideSplashTimer = nullptr;
};

// The splash of this start, or null once it was hidden.
extern TSplashForm* SplashForm;
// Makes the splash, shows it and paints it at once (the event loop is not running yet).
void ShowSplash();
// Hides the splash when there is one and lets it go (it is deleted from the event loop, or by the
// next DeferredDelete pass).
void HideSplash();

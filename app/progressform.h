// TProgressForm: the window that shows how far a long operation (the export) has come: a caption and
// two lines set by the caller, an animation, a bar of blocks and a Cancel button. It never ends the
// operation: Cancel, Escape and the close box only raise Cancelled, which the operation polls between
// its steps, and the window stays until Finish. It is application-modal while shown, so that nothing
// else in the program (the transport, the patch, the documents) can be used while the operation runs
// the engine between its steps.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>

class QFrame;
class QLabel;
class QPainter;
class QPushButton;
class QTimer;

class TProgressForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int AnimationFrames = 28; // frames 0 .. 27; a stopped animation shows the last

    explicit TProgressForm(QWidget* parent = nullptr);

    // Progress := 0, Cancelled := false; shows the window, draws it at once and starts the animation.
    void Start();
    // Progress := value (0 .. 1); a visible window draws its bar now; at 1 the animation stops.
    void SetProgress(float value);
    // Stops the animation, hides the window and gives the focus back to MainWindow.
    void Finish();
    void Button1Click(); // Cancelled := true
    // Blocks 6 pixels wide at an 8-pixel pitch: one for every 1 / (width / 8) of the progress.
    void PaintBox1Paint(QPainter& canvas);

    float Progress = 0.0f;  // the part done, 0 .. 1
    bool Cancelled = false; // the user asked to cancel; stays set until the next Start
    QPointer<QWidget> MainWindow; // shown and focused by Finish; may be null

    // The animation's current frame, and whether it plays.
    int AnimationFrame() const { return Frame; }
    bool Animating() const;

    QWidget* Animate1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QFrame* ProgressBarPanel = nullptr;
    QWidget* PaintBox1 = nullptr;
    QPushButton* Button1 = nullptr;

public slots:
    void reject() override; // Escape: a cancel, never a close

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void PaintAnimation(QPainter& canvas);
    QTimer* AnimationTimer = nullptr;
    int Frame = AnimationFrames - 1;
};

// The one progress window, made at start-up.
extern TProgressForm* ProgressForm;
TProgressForm* MakeProgressForm(QWidget* mainWindow = nullptr);
void FreeProgressForm();

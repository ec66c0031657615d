/*
 * Manages the single progress window and draws its two painted parts. MakeProgressForm creates the
 * window once, and FreeProgressForm deletes it. Start resets the state and shows the window,
 * SetProgress redraws the bar of blocks at once and stops the animation at 1, and Finish hides the
 * window. A 70 ms timer steps the animation frame in between. Cancel, Escape and the close box
 * only set Cancelled for the running operation to read.
 */
#include "app/progressform.h"

#include "app/dialogparts.h"
#include "editor/dialogfocus.h"
#include "platform/desktop/syscolors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <cmath>

TProgressForm* ProgressForm = nullptr;

TProgressForm* MakeProgressForm(QWidget* mainWindow)
{
    // A later call returns the same window; a null mainWindow keeps any main window set earlier.
    if (!ProgressForm)
        ProgressForm = new TProgressForm;
    if (mainWindow)
        ProgressForm->MainWindow = mainWindow;
    return ProgressForm;
}

void FreeProgressForm()
{
    // Deleting null does nothing, so this may run when no form was ever made.
    delete ProgressForm;
    ProgressForm = nullptr;
}

namespace {

// A widget that hands its painting to a function.
class TPaintBox : public QWidget
{
public:
    TPaintBox(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), Paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Each paint event opens a painter on the widget and passes it to the stored function,
        // which draws the whole contents.
        QPainter p(this);
        Paint(p);
    }

private:
    std::function<void(QPainter&)> Paint;
};

} // namespace

TProgressForm::TProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    UseDesignFont(this);
    setFixedSize(374, 136);
    // Shown with show(), not exec(): the operation runs in the caller's handler and lets messages
    // through between its steps, while the rest of the program stays blocked.
    setWindowModality(Qt::ApplicationModal);

    Animate1 = new TPaintBox(this, [this](QPainter& p) { PaintAnimation(p); });
    // PaintAnimation's coordinates fit this 256 by 32 box: the sheet spans x 96.5 to 159.5, and
    // the incoming wave spans x 2 to 92.
    Animate1->setGeometry(15, 15, 256, 32);

    Label1 = new QLabel(this);
    Label1->setGeometry(15, 56, 344, 14);
    Label2 = new QLabel(this);
    Label2->setGeometry(15, 72, 344, 14);
    Label2->setTextFormat(Qt::PlainText);
    Label1->setTextFormat(Qt::PlainText);

    ProgressBarPanel = new QFrame(this);
    ProgressBarPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ProgressBarPanel->setLineWidth(1);
    ProgressBarPanel->setGeometry(15, 101, 285, 13);
    PaintBox1 = new TPaintBox(ProgressBarPanel, [this](QPainter& p) { PaintBox1Paint(p); });
    // The bar sits inside the frame's 1-pixel border, so its 283 pixels hold 35 block slots of 8
    // pixels each.
    PaintBox1->setGeometry(1, 1, 283, 11);

    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setGeometry(308, 96, 57, 23);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    AnimationTimer = new QTimer(this);
    AnimationTimer->setInterval(70);
    connect(AnimationTimer, &QTimer::timeout, this, [this] {
        // The frame wraps from 27 back to 0, so the animation loops until the timer stops.
        Frame = (Frame + 1) % AnimationFrames;
        Animate1->update();
    });

    KeepFirstFocus(this, [this] { return static_cast<QWidget*>(Button1); });
    CentreOnScreen(this);
}

bool TProgressForm::Animating() const { return AnimationTimer->isActive(); }

void TProgressForm::Start()
{
    Progress = 0.0f;
    Cancelled = false;
    Frame = 0;
    show();
    raise();
    activateWindow();
    // repaint draws now rather than at the next pass of the event loop, so the window is seen
    // before the operation's first step.
    repaint();
    AnimationTimer->start();
}

void TProgressForm::SetProgress(float value)
{
    Progress = value;
    // A hidden window skips the repaint; the bar is drawn from Progress whenever it next shows.
    if (isVisible())
        PaintBox1->repaint();
    // At 1 the last frame, a fully written sheet, is left showing. Later values do not restart the
    // timer.
    if (Progress >= 1.0f && AnimationTimer->isActive()) {
        AnimationTimer->stop();
        Frame = AnimationFrames - 1;
        Animate1->update();
    }
}

void TProgressForm::Finish()
{
    // The timer is stopped here too, since a cancelled operation may never bring Progress to 1.
    AnimationTimer->stop();
    Frame = AnimationFrames - 1;
    hide();
    if (MainWindow) {
        MainWindow->show();
        MainWindow->activateWindow();
    }
}

void TProgressForm::Button1Click() { Cancelled = true; }

// Not calling the base class keeps Escape from hiding the dialog.
void TProgressForm::reject() { Cancelled = true; }

void TProgressForm::closeEvent(QCloseEvent* e)
{
    Cancelled = true;
    // Ignoring the event keeps the window open; only Finish hides it.
    e->ignore();
}

void TProgressForm::PaintBox1Paint(QPainter& canvas)
{
    // n counts whole 8-pixel slots: at width 283, n is 35. A Progress of 0.5 draws blocks 0 to 17,
    // since i < 17.5. The bound i < n stops a value over 1 from drawing past the bar.
    const int n = PaintBox1->width() / 8;
    const int h = PaintBox1->height();
    const QColor colour = SysColor(clHighlight, PaintBox1);
    for (int i = 0; i < n * Progress && i < n; ++i)
        canvas.fillRect(QRect(QPoint(1 + 8 * i, 1), QPoint(6 + 8 * i, h - 2)), colour);
}

void TProgressForm::PaintAnimation(QPainter& canvas)
{
    // A sheet that a wave is written onto from the left, one stretch a frame: the file being made.
    canvas.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink = SysColor(clBtnText, Animate1);
    const QColor paper = SysColor(clWindow, Animate1);
    const QRectF sheet(96.5, 1.5, 63, 29);
    canvas.setPen(QPen(ink, 1));
    canvas.setBrush(paper);
    canvas.drawRect(sheet);
    // The stream of sound coming in from the left edge, moving with the frames.
    const double phase = Frame * (2.0 * M_PI / AnimationFrames);
    QPainterPath in;
    for (int x = 0; x <= 90; ++x) {
        // The amplitude grows with x/90, from flat at the left edge to 9 pixels at x 90, around a
        // mid-line at y 16.
        const double y = 16.0 + 9.0 * std::sin(x * 0.21 - phase * 3.0) * (x / 90.0);
        x == 0 ? in.moveTo(x + 2, y) : in.lineTo(x + 2, y);
    }
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(SysColor(clHighlight, Animate1), 1.5));
    canvas.drawPath(in);
    // What has reached the sheet so far.
    const double filled = (sheet.width() - 6) * (Frame + 1) / AnimationFrames;
    QPainterPath on;
    for (int x = 0; x <= static_cast<int>(filled); ++x) {
        // The written shape is fixed, a sine damped by exp(-x/60). The frames only reveal more of
        // it from the sheet's inner left edge.
        const double y = 16.0 + 9.0 * std::sin(x * 0.35) * std::exp(-x / 60.0);
        x == 0 ? on.moveTo(sheet.left() + 3 + x, y) : on.lineTo(sheet.left() + 3 + x, y);
    }
    canvas.setPen(QPen(ink, 1.2));
    canvas.drawPath(on);
}

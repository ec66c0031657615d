// Flat push button of the editors' title strips: plain text until the pointer is over it, then a raised
// one-pixel edge, sunken while pressed or while its owner holds it down (the preset pop-up).
#pragma once

#include "controls/controlkit.h"

#include <QString>
#include <QWidget>

namespace flatbutton {

enum : unsigned char { Idle = 0, Hot = 1, Pressed = 2, PressedOutside = 3 };

// The pointer counts as over the button for 1 <= x <= width and 1 <= y <= height.
bool Inside(int x, int y, int width, int height);
// The state after a pointer move, from the state before it.
unsigned char NextState(unsigned char state, bool inside);

} // namespace flatbutton

class QJFlatButton : public QWidget {
    Q_OBJECT
public:
    explicit QJFlatButton(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& c);
    bool HeldDown() const { return FHeldDown; }
    void SetHeldDown(bool held);
    unsigned char State() const { return FState; }

    QJNotifyEvent OnClick;
    QJNotifyEvent OnDblClick;
    QJMouseEvent OnMouseDown;
    QJMouseEvent OnMouseMove;
    QJMouseEvent OnMouseUp;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Press(QMouseEvent* e);
    void TrackPointer(int x, int y);
    void Cancel();

    QString FCaption;
    unsigned char FState = flatbutton::Idle;
    bool FHeldDown = false;
    bool LeftDown = false; // a left press began on the button: its release may click
};

// A thin bar beside a target control that resizes the target when the user drags it. During the drag
// only an inverted line on the parent moves; the target is resized once, at the release.
//
// Qt widgets carry no alignment of their own, so the owner names the target's side with it. The
// target's new width (or height) is set as its fixed width (height), which a layout keeps.
#pragma once

#include "controls/scrollingcanvas.h" // TBorderStyle

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TBevelCut { bvNone, bvLowered, bvRaised };

class TWinSplit : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TWinSplit(QWidget* parent = nullptr);
    ~TWinSplit() override;

    QWidget* TargetControl() const { return TargetControl_; }
    // `align` is the target's side in its parent. None, the bar itself, or an alignment other than
    // left, right, top or bottom leaves the bar without a target.
    void SetTargetControl(QWidget* control, TAlign align);
    TAlign Align() const { return Align_; } // the bar's alignment: the target's
    bool MovesHorizontally() const { return MovesHorizontally_; }
    bool Splitting() const { return Splitting_; }
    QPoint SplitPoint() const { return SplitPoint_; }

    unsigned MinTargetSize() const { return MinTargetSize_; }
    void SetMinTargetSize(unsigned v);
    unsigned MaxTargetSize() const { return MaxTargetSize_; } // 0: no maximum
    void SetMaxTargetSize(unsigned v);

    TBevelCut BevelInner() const { return BevelInner_; }
    void SetBevelInner(TBevelCut cut);
    TBevelCut BevelOuter() const { return BevelOuter_; }
    void SetBevelOuter(TBevelCut cut);
    int BevelWidth() const { return BevelWidth_; }
    void SetBevelWidth(int width);
    // The ring of face colour between the outer and the inner bevel, in pixels.
    int BorderWidth() const { return BorderWidth_; }
    void SetBorderWidth(int width);
    // bsSingle: a sunken edge around everything else.
    TBorderStyle BorderStyle() const { return BorderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    // The face: the parent's background while ParentColor is on, else the colour set (clBtnFace
    // until one is). Setting a colour turns ParentColor off.
    QColor Color() const;
    void SetColor(const QColor& c);
    bool ParentColor() const { return ParentColor_; }
    void SetParentColor(bool on);

    TNotifyEvent OnBeginSplit;
    TNotifyEvent OnEndSplit;
    TNotifyEvent OnMoveSplit;

    // The target's size for the current split point; `clamped` tells whether a limit applied.
    virtual int NewTargetSize(bool& clamped) const;
    // Where the moving line stands, in the parent's coordinates (empty outside a drag).
    QRect SplitLineRect() const;

    QSize sizeHint() const override;

protected:
    virtual void BeginSplit();
    virtual void MoveSplit(int x, int y);
    virtual void EndSplit();
    void DrawSplitLine();

    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    class LineOverlay;
    void TargetDestroyed();

    QPointer<QWidget> TargetControl_;
    QMetaObject::Connection TargetWatch_;
    TAlign Align_ = alNone;
    bool MovesHorizontally_ = true;
    bool Splitting_ = false;
    QPoint SplitPoint_;
    unsigned MinTargetSize_ = 0;
    unsigned MaxTargetSize_ = 0;
    TBevelCut BevelInner_ = bvNone;
    TBevelCut BevelOuter_ = bvRaised;
    int BevelWidth_ = 1;
    int BorderWidth_ = 0;
    TBorderStyle BorderStyle_ = bsNone;
    QColor Color_; // invalid: clBtnFace of the running style
    bool ParentColor_ = true;
    LineOverlay* Overlay_ = nullptr;
};

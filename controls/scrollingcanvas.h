// A control that shows a virtual content area larger than itself through its own two scroll bars.
// It keeps no content and no scroll offset of its own: it keeps the content rectangle in view
// coordinates, and the scroll position is the negated left and top edge of that rectangle. A subclass
// moves its content in ScrollBy, reports its extent in UpdateExtent and draws in Paint.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>

class QJScrollingCanvas;
class QMenu;
class QPainter;
class QScrollBar;

enum TBorderStyle { bsNone, bsSingle };

// What a bar asks of the canvas, in the classic scroll-message terms.
enum QJScrollCode {
    sbLineUp,        // line left / up
    sbLineDown,      // line right / down
    sbPageUp,
    sbPageDown,
    sbThumbPosition, // thumb released at a position
    sbThumbTrack,    // thumb dragged to a position
    sbTop,           // left / top edge
    sbBottom,        // right / bottom edge
    sbEndScroll,     // the user let go of the bar
};

// The settings of one of the canvas's two bars.
class QJScrollingCanvasScrollBar {
public:
    QJScrollingCanvasScrollBar(QJScrollingCanvas* owner, Qt::Orientation kind);
    QJScrollingCanvasScrollBar(const QJScrollingCanvasScrollBar&) = delete;
    QJScrollingCanvasScrollBar& operator=(const QJScrollingCanvasScrollBar&) = delete;

    // Copies the line step only.
    void Assign(const QJScrollingCanvasScrollBar& source);

    int Increment() const { return Increment_; } // pixels per line step
    void SetIncrement(int pixels);
    int Margin() const { return Margin_; } // kept for the owner; nothing reads it
    void SetMargin(int pixels) { Margin_ = pixels; }
    bool Tracking() const { return Tracking_; } // content follows the thumb while it is dragged
    void SetTracking(bool on);
    Qt::Orientation Kind() const { return Kind_; }

    // The view length along this bar. `raw`: the viewport as it is now. Otherwise the length it will
    // have when the other bar is shown (`otherShown`) or hidden.
    int ViewSize(bool raw, bool otherShown) const;

private:
    QScrollBar* Bar() const;

    QJScrollingCanvas* Owner_;
    Qt::Orientation Kind_;
    int Increment_ = 8;
    int Margin_ = 0;
    bool Tracking_ = false;
};

// Edges of the content in view coordinates.
struct QJContentRect {
    int Top = 0;
    int Left = 0;
    int Bottom = 0;
    int Right = 0;
};

class QJScrollingCanvas : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit QJScrollingCanvas(QWidget* parent = nullptr);
    ~QJScrollingCanvas() override;

    TBorderStyle BorderStyle() const { return BorderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    QJScrollingCanvasScrollBar& HorzScrollBar() { return HorzScrollBar_; }
    QJScrollingCanvasScrollBar& VertScrollBar() { return VertScrollBar_; }
    const QJScrollingCanvasScrollBar& HorzScrollBar() const { return HorzScrollBar_; }
    const QJScrollingCanvasScrollBar& VertScrollBar() const { return VertScrollBar_; }
    QColor Color() const { return Color_; }
    void SetColor(const QColor& c);
    QMenu* PopupMenu() const { return PopupMenu_; }
    void SetPopupMenu(QMenu* menu) { PopupMenu_ = menu; }

    const QJContentRect& ContentRect() const { return ContentRect_; }
    int ContentWidth() const { return ContentWidth_; }
    int ContentHeight() const { return ContentHeight_; }

    // Installs a new content rectangle: grown to cover the view, with left and top never above 0.
    void SetExtent(int left, int top, int right, int bottom);
    void SetContentLeft(int left);
    void SetContentTop(int top);
    void SetContentRight(int right);
    void SetContentBottom(int bottom);

    // The scroll-message handlers; the bars call them, tests may too. `pos` is the thumb position
    // for sbThumbPosition and sbThumbTrack.
    virtual void WMHScroll(QJScrollCode code, int pos = 0);
    virtual void WMVScroll(QJScrollCode code, int pos = 0);

    // Whether the bar is shown by the last SetExtent.
    bool HorzBarShown() const { return HShown_; }
    bool VertBarShown() const { return VShown_; }

protected:
    // Scrolls so that no gap opens beyond the content's far edge, then UpdateExtent.
    virtual void KeepContentInView();
    virtual void Paint(QPainter& canvas);
    // Moves the content by (dx, dy) and calls SetExtent with the shifted rectangle.
    virtual void ScrollBy(int dx, int dy);
    virtual void UpdateExtent();

    void UpdateScrollInfo(Qt::Orientation kind, bool otherShown);

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class QJScrollingCanvasScrollBar;

    void BarAction(Qt::Orientation kind, int action);
    void Scroll(Qt::Orientation kind, QJScrollCode code, int pos);
    void SyncBars();
    int OtherBarThickness(Qt::Orientation kind) const;

    TBorderStyle BorderStyle_ = bsNone;
    QJScrollingCanvasScrollBar HorzScrollBar_;
    QJScrollingCanvasScrollBar VertScrollBar_;
    QJContentRect ContentRect_;
    int ContentWidth_ = 0;
    int ContentHeight_ = 0;
    QColor Color_ = QColor(0xFF, 0xFF, 0xFF);
    QMenu* PopupMenu_ = nullptr;
    bool HShown_ = false;
    bool VShown_ = false;
    int Updating_ = 0;    // our own writes to the bars: not user scrolling
    int ExtentDepth_ = 0; // showing a bar resizes the view, which comes back through SetExtent
};

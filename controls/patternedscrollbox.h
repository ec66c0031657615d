// A scroll box with a tiled bitmap behind its children. Children are placed on viewport() in view
// coordinates; scrolling moves them, as it moves the invisible origin marker, and the scroll range
// follows their extent. The scroll position is the bars' values, so a child's content position is
// its position plus (horizontalScrollBar()->value(), verticalScrollBar()->value()). Alternate rows of tiles are shifted sideways, giving a brick pattern that is
// anchored to the content.
#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPointer>

#include <vector>

class QPainter;
class QPalette;

class TPatternedScrollBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TPatternedScrollBox(QWidget* parent = nullptr);
    ~TPatternedScrollBox() override;

    const QPixmap& Tile() const { return Tile_; }
    void SetTile(const QPixmap& tile); // copies it; an empty one paints the plain background
    float TileShiftPercent() const { return TileShiftPercent_; }
    void SetTileShiftPercent(float percent);

    QWidget* OriginMarker() const { return OriginMarker_; }
    // The view position of the content origin: the marker's position + 10.
    QPoint ContentOrigin() const;
    // Scrolls so that a child of the viewport is in view. Asked before the pane's window has its
    // place and size on the screen, the pane has not the size it will show with: WindowPlaced asks
    // again.
    void ScrollInView(QWidget* child);
    // The pane's window has its place and size on the screen: the children scrolled into view
    // before that are scrolled into view again, in their order, from where the pane stood before
    // the first of them, so that they end where they would have in the window shown. Once.
    void WindowPlaced();

    // The x of the first tile of row `row` (row 0 stands at the content origin, row 1 below it, row -1
    // above): row k is shifted k times by the tile shift, folded into (-w, 0] so the row covers x = 0.
    static int RowStart(int originX, int row, int tileWidth, double shiftPercent);
    // The index of the row that covers the view's top line.
    static int FirstRow(int originY, int tileHeight);

protected:
    virtual void PaintTiles(QPainter& canvas);

    void paintEvent(QPaintEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void UpdateRange();

    QWidget* OriginMarker_ = nullptr; // set in the constructor, after the viewport already sees events
    QPixmap Tile_;
    float TileShiftPercent_ = 23.0f;
    bool Scrolling_ = false;
    bool InRange_ = false;
    bool WindowPlaced_ = false;
    // Scrolled into view before WindowPlaced, and the bars' values before the first of them.
    std::vector<QPointer<QWidget>> EarlyInView_;
    QPoint EarlyStart_;
};

// The properties pane's tile, made in code in the palette's colours: a faint brick of 40 x 20 pixels
// meant for a shift of 50 percent.
QPixmap MakeBrickTile(const QPalette& palette);

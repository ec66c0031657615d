// The patterned scroll box: tile rows, a pattern that stays with the content, and the scroll range.
#include "controls/patternedscrollbox.h"
#include "controltest.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

namespace {

TEST(PatternedScrollBoxRows, RowStartsFollowTheShift)
{
    struct Case {
        int originX;
        double percent;
        std::vector<int> starts; // rows 0, 1, 2, 3
    } cases[] = {
        {0, 50.0, {0, -20, 0, -20}},
        {0, 0.0, {0, 0, 0, 0}},
        {0, 23.0, {0, -31, -22, -13}}, // trunc(40 x 0.23) = 9
        {-15, 50.0, {-15, -35, -15, -35}},
        {-15, 0.0, {-15, -15, -15, -15}},
        {0, 150.0, {0, -20, 0, -20}},   // more than a tile folds back
        {0, -25.0, {0, -10, -20, -30}},
    };
    for (const Case& c : cases)
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(TPatternedScrollBox::RowStart(c.originX, row, 40, c.percent), c.starts[size_t(row)])
                << "origin " << c.originX << " shift " << c.percent << " row " << row;
    for (double wild : {1e300, -1e300, 1e12, std::nan("")}) {
        const int x = TPatternedScrollBox::RowStart(0, 7, 40, wild);
        EXPECT_TRUE(x > -40 && x <= 0) << wild << " gives " << x;
    }
}

TEST(PatternedScrollBoxRows, FirstRowCoversTheTopLine)
{
    EXPECT_EQ(TPatternedScrollBox::FirstRow(0, 20), 0);
    EXPECT_EQ(TPatternedScrollBox::FirstRow(-20, 20), 1);
    EXPECT_EQ(TPatternedScrollBox::FirstRow(-25, 20), 1);
    EXPECT_EQ(TPatternedScrollBox::FirstRow(-1000000, 20), 50000);
    EXPECT_EQ(TPatternedScrollBox::FirstRow(5, 20), -1);
}

// A tile whose every pixel tells where in the tile it lies.
QPixmap CodedTile()
{
    QImage img(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            img.setPixel(x, y, qRgb(x * 6, y * 12, 90));
    return QPixmap::fromImage(img);
}

class PatternedScrollBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box = std::make_unique<TPatternedScrollBox>();
        box->resize(300, 200);
        box->SetTile(CodedTile());
        box->SetTileShiftPercent(50.0f);
        form = new QWidget(box->viewport());
        form->setAutoFillBackground(true);
        form->setGeometry(40, 30, 100, 60);
        far = new QWidget(box->viewport());
        far->setGeometry(500, 700, 100, 50);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    }
    QImage Shot() { return box->viewport()->grab().toImage(); }

    std::unique_ptr<TPatternedScrollBox> box;
    QWidget* form = nullptr;
    QWidget* far = nullptr;
};

TEST_F(PatternedScrollBoxTest, RangeFollowsTheChildren)
{
    const QSize view = box->viewport()->size();
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 600 - view.width());
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 750 - view.height());
    far->hide();
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << "hidden children do not count";
    far->show();
    box->ScrollInView(far);
    EXPECT_EQ(far->geometry().right() + 1, box->viewport()->width());
    EXPECT_EQ(far->geometry().bottom() + 1, box->viewport()->height());
    EXPECT_EQ(box->ContentOrigin(), QPoint(-box->horizontalScrollBar()->value(), -box->verticalScrollBar()->value()));
    box->ScrollInView(form); // the least scrolling that shows it: it comes to the near edges
    EXPECT_EQ(form->pos(), QPoint(0, 0));
    EXPECT_EQ(box->horizontalScrollBar()->value(), 40);
}

TEST(PatternedScrollBoxHidden, ScrolledBeforeItIsShownItsChildrenKeepTheirContentPlaces)
{
    // As the properties pane of a window that reads a document before it is first shown.
    TPatternedScrollBox box;
    auto* near = new QWidget(box.viewport());
    near->setGeometry(20, 10, 100, 60);
    near->show();
    auto* far = new QWidget(box.viewport());
    far->setGeometry(700, 520, 100, 50); // beyond the 640 x 480 a widget never shown takes
    far->show();
    ASSERT_FALSE(box.isVisible());
    box.ScrollInView(far);
    const QPoint scroll(box.horizontalScrollBar()->value(), box.verticalScrollBar()->value());
    ASSERT_NE(scroll, QPoint(0, 0));
    EXPECT_EQ(far->pos() + scroll, QPoint(700, 520));
    EXPECT_EQ(near->pos() + scroll, QPoint(20, 10));
    EXPECT_EQ(box.ContentOrigin() + scroll, QPoint(0, 0));

    // Shown large enough for all of it: back at the origin, everything where the content has it.
    box.resize(900, 700);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(box.verticalScrollBar()->value(), 0);
    EXPECT_EQ(far->pos(), QPoint(700, 520));
    EXPECT_EQ(near->pos(), QPoint(20, 10));
}

TEST_F(PatternedScrollBoxTest, UnscrolledRowsAlternateByHalfATile)
{
    const QImage img = Shot();
    const qreal dpr = img.devicePixelRatio();
    // Row 0 starts at x = 0, row 1 at x = -20: the pixel at x = 0 of row 1 is tile column 20.
    EXPECT_EQ(qRed(img.pixel(QPoint(0, 5) * dpr)), 0);
    EXPECT_EQ(qRed(img.pixel(QPoint(0, 25) * dpr)), 20 * 6);
    EXPECT_EQ(qRed(img.pixel(QPoint(0, 45) * dpr)), 0);
    EXPECT_EQ(qGreen(img.pixel(QPoint(0, 25) * dpr)), 5 * 12);
}

TEST_F(PatternedScrollBoxTest, PatternMovesWithTheContentWhicheverWayItScrolls)
{
    const QImage before = Shot();
    const qreal dpr = before.devicePixelRatio();
    struct Case {
        int dx, dy;
    } cases[] = {{15, 0}, {0, 20}, {0, 37}, {23, 61}};
    for (const Case& c : cases) {
        box->horizontalScrollBar()->setValue(c.dx);
        box->verticalScrollBar()->setValue(c.dy);
        EXPECT_EQ(form->pos(), QPoint(40 - c.dx, 30 - c.dy));
        const QImage after = Shot();
        // Content pixel (x, y) shows at (x - dx, y - dy); away from the forms the tiles must agree.
        for (QPoint p : {QPoint(250, 150), QPoint(200, 120), QPoint(160, 100), QPoint(280, 130)}) {
            const QPoint seen = p - QPoint(c.dx, c.dy);
            EXPECT_EQ(after.pixel(seen * dpr), before.pixel(p * dpr)) << "scrolled " << c.dx << "," << c.dy << " at " << p.x() << "," << p.y();
        }
        box->horizontalScrollBar()->setValue(0);
        box->verticalScrollBar()->setValue(0);
    }
}

TEST_F(PatternedScrollBoxTest, EmptyTilePaintsThePlainBackground)
{
    box->SetTile(QPixmap());
    const QImage img = Shot();
    EXPECT_EQ(img.pixelColor(QPoint(250, 150) * img.devicePixelRatio()), box->viewport()->palette().color(QPalette::Base));
}

TEST_F(PatternedScrollBoxTest, WritesPicture)
{
    box->SetTile(MakeBrickTile(box->palette()));
    const QString dir = controltest::OutputDir();
    box->verticalScrollBar()->setValue(7);
    EXPECT_TRUE(box->grab().save(dir + "/patterned_scroll_box.png"));
}

} // namespace

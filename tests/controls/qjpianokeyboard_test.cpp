#include "controls/qjpianokeyboard.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <vector>

using namespace piano;

TEST(QJPianoKeyboardGeometry, KeySizesFromTheHeight)
{
    const Metrics m = MetricsFor(65);
    EXPECT_EQ(m.WhiteKeyWidth, 10);
    EXPECT_EQ(m.BlackKeyWidth, 7); // 7.5 truncated, already odd
    EXPECT_EQ(m.BlackKeyHeight, 37);
    EXPECT_EQ(m.KeyLeft, (std::array<int, 12>{0, 6, 10, 18, 20, 30, 36, 40, 47, 50, 58, 60}));
    EXPECT_EQ(MetricsFor(50).BlackKeyWidth, 7); // 6 is even: made odd
    EXPECT_EQ(MetricsFor(2).WhiteKeyWidth, 0);

    EXPECT_EQ(ScrollOffsetFor(12, m), 70);
    EXPECT_EQ(ScrollOffsetFor(23, m), 130); // a B: the first white key shown is that B
    EXPECT_EQ(ScrollOffsetFor(13, m), 70);  // a black bottom key starts at the white key below it
    EXPECT_EQ(WhiteKeyRect(23, m, 130, 65), QRect(1, 1, 11, 64));
    EXPECT_EQ(BlackKeyRect(13, m, 70), QRect(7, 1, 7, 36));
}

TEST(QJPianoKeyboardGeometry, AutoSizeEndsOnAWhiteKeyAndMakesRoomForIt)
{
    const Metrics m = MetricsFor(65);
    struct Case { int bottom, range, newRange, whites; };
    const Case cases[] = {
        {12, 84, 84, 50},  // C1 to C8: 7 octaves and the top C
        {12, 65, 65, 39},  // C1 to F6
        {12, 80, 79, 47},  // G#7 is black: the range ends on G7
        {23, 10, 10, 7},   // B1 to A2
        {100, 64, 27, 17}, // capped at key 127 (G10)
        {1, 2147483647, 126, 75}, // from the slot of C0 (no key) under C#0 up to G10
    };
    for (const Case& c : cases) {
        const AutoSize a = AutoSizeFor(c.bottom, c.range, m);
        EXPECT_EQ(a.KeyRange, c.newRange) << c.bottom << "+" << c.range;
        EXPECT_EQ(a.Width, c.whites * 10 + 3) << c.bottom << "+" << c.range;
    }
}

TEST(QJPianoKeyboardGeometry, KeyAtWhiteAndBlackEdges)
{
    const Metrics m = MetricsFor(65);
    const int width = 503; // C1 .. C8
    struct Case { int x, y; int key; };
    const Case cases[] = {
        {1, 50, 0},    {2, 50, 12},    {5, 10, 12},   {6, 10, 13},   {13, 10, 13},  {14, 10, 14},
        {6, 36, 13},   {6, 37, 12},    {17, 10, 14},  {18, 10, 15},  {25, 10, 15},  {26, 10, 16},
        {36, 10, 18},  {43, 10, 18},   {44, 10, 19},  {47, 10, 20},  {54, 10, 20},  {55, 10, 21},
        {495, 50, 96}, {497, 10, 96},  // C#8 is not shown: its corner belongs to the C
        {499, 50, 96}, {500, 50, 0},   // the frame on the right
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyAt(c.x, c.y, width, m, 70, 12, 96), c.key) << c.x << "," << c.y;

    // At the top of the key range nothing beyond key 127 can be hit.
    const int scroll = ScrollOffsetFor(120, m);
    EXPECT_EQ(KeyAt(45, 50, 400, m, scroll, 120, 127), 127);
    EXPECT_EQ(KeyAt(48, 10, 400, m, scroll, 120, 127), 127); // G#10 would be 128
    EXPECT_EQ(KeyAt(55, 50, 400, m, scroll, 120, 127), 0);   // A10 would be 129
    EXPECT_EQ(KeyAt(300, 50, 400, m, scroll, 120, 127), 0);
    // Keys above the shown range, and a keyboard too small for keys, give none.
    EXPECT_EQ(KeyAt(60, 50, 400, m, 70, 12, 20), 0);
    EXPECT_EQ(KeyAt(30, 50, 400, MetricsFor(3), 0, 12, 96), 0);
}

class PianoFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        kb.resize(503, 65);
        kb.SetBottomKey(12);
        kb.SetKeyRange(84);
        kb.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&kb));
        kb.OnChange = [this](QObject* s) {
            EXPECT_EQ(s, &kb);
            ++changes;
        };
        kb.OnMouseDown = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
    }
    std::vector<int> Selection() const
    {
        std::vector<int> keys;
        for (int i = 0; i < kb.SelectedKeysCount(); ++i)
            keys.push_back(kb.SelectedKeys(i));
        return keys;
    }
    static QPoint White(int offset) { return QPoint(5 + 10 * offset, 50); }

    QJPianoKeyboard kb;
    int changes = 0, downs = 0;
};

TEST_F(PianoFixture, SelectionListStaysSortedAndBoundsAreKept)
{
    EXPECT_EQ(kb.WhiteKeyWidth(), 10);
    EXPECT_EQ(Selection(), std::vector<int>{12}); // key 1 fell below the new bottom key
    kb.SetInputMode(kbMultiple);
    for (int k : {40, 20, 30, 20, 0, 128})
        kb.AddKey(k);
    EXPECT_EQ(Selection(), (std::vector<int>{12, 20, 30, 40}));
    EXPECT_EQ(kb.SelectedKey(), 0);
    EXPECT_EQ(kb.SelectedKeys(4), 0);
    EXPECT_EQ(kb.SelectedKeys(-1), 0);
    kb.SetSelectedKey(50); // ignored with several selected
    EXPECT_EQ(kb.SelectedKeysCount(), 4);
    kb.RemoveKey(20);
    EXPECT_EQ(Selection(), (std::vector<int>{12, 30, 40}));
    kb.SetBottomKey(0);
    kb.SetBottomKey(128);
    EXPECT_EQ(kb.BottomKey(), 12);
    kb.SetBottomKey(35);
    EXPECT_EQ(Selection(), std::vector<int>{40});
    kb.SetInputMode(kbSingle);
    EXPECT_EQ(Selection(), std::vector<int>{40});
    kb.SetInputMode(kbMomentary);
    EXPECT_EQ(kb.SelectedKeysCount(), 0);
    kb.SetInputMode(kbSingle);
    EXPECT_EQ(Selection(), std::vector<int>{35});
    EXPECT_EQ(changes, 0); // only the mouse raises OnChange
}

TEST_F(PianoFixture, SingleModeClickAndDragCarryTheSelection)
{
    QTest::mousePress(&kb, Qt::LeftButton, {}, White(2)); // E1
    EXPECT_EQ(kb.SelectedKey(), 16);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(downs, 1);
    QTest::mouseMove(&kb, White(2) + QPoint(2, 0)); // same key: nothing
    EXPECT_EQ(changes, 1);
    QTest::mouseMove(&kb, White(3));
    QTest::mouseMove(&kb, QPoint(37, 10)); // F#1, a black key
    EXPECT_EQ(kb.SelectedKey(), 18);
    EXPECT_EQ(changes, 3);
    QTest::mouseMove(&kb, QPoint(1, 50)); // over the frame: nothing
    QTest::mouseRelease(&kb, Qt::LeftButton, {}, QPoint(1, 50));
    EXPECT_EQ(Selection(), std::vector<int>{18});
    EXPECT_EQ(changes, 3);
}

TEST_F(PianoFixture, MultipleModeTogglesAndMomentaryHoldsWhilePressed)
{
    kb.SetInputMode(kbMultiple);
    kb.ClearSelection();
    QTest::mouseClick(&kb, Qt::LeftButton, {}, White(4)); // G1
    EXPECT_EQ(Selection(), std::vector<int>{19});
    QTest::mouseClick(&kb, Qt::LeftButton, {}, White(4));
    EXPECT_EQ(kb.SelectedKeysCount(), 0);
    EXPECT_EQ(changes, 2);

    kb.SetInputMode(kbMomentary);
    changes = 0;
    QTest::mousePress(&kb, Qt::LeftButton, {}, White(7)); // C2
    EXPECT_EQ(Selection(), std::vector<int>{24});
    QTest::mouseRelease(&kb, Qt::LeftButton, {}, White(7));
    EXPECT_EQ(kb.SelectedKeysCount(), 0);
    EXPECT_EQ(changes, 2);
}

TEST_F(PianoFixture, PressOnTheFrameDoesNothing)
{
    QTest::mousePress(&kb, Qt::LeftButton, {}, QPoint(1, 30));
    QTest::mouseRelease(&kb, Qt::LeftButton, {}, QPoint(1, 30));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(Selection(), std::vector<int>{12});
}

TEST_F(PianoFixture, AutoSizeMakesTheTopKeyPickable)
{
    kb.SetAutoSize(true);
    EXPECT_EQ(kb.width(), 50 * 10 + 3);
    EXPECT_EQ(kb.LastKey(), 96);
    // The middle of the top white key, C8.
    QTest::mousePress(&kb, Qt::LeftButton, {}, QPoint(1 + 49 * 10 + 5, 50));
    EXPECT_EQ(kb.SelectedKey(), 96);
    QTest::mouseRelease(&kb, Qt::LeftButton, {}, QPoint(1 + 49 * 10 + 5, 50));
    kb.SetKeyRange(65);
    EXPECT_EQ(kb.LastKey(), 77);
    EXPECT_EQ(kb.width(), 39 * 10 + 3);
    EXPECT_EQ(kb.KeyAt(1 + 38 * 10 + 5, 50), 77);
    kb.SetBottomKey(17); // the width follows the bottom key as well: F1 to A6
    EXPECT_EQ(kb.LastKey(), 81);
    EXPECT_EQ(kb.width(), 38 * 10 + 3);
    kb.SetAutoSize(false);
    kb.resize(200, 65);
    EXPECT_EQ(kb.width(), 200);
}

TEST_F(PianoFixture, SelectedKeysPaintInTheHighlightColour)
{
    kb.SetSelectedKey(14); // D1
    const QImage img = kb.grab().toImage();
    EXPECT_EQ(img.pixel(White(1)), SysColor(clHighlight, &kb).rgb());
    EXPECT_EQ(img.pixel(White(2)), QColor(Qt::white).rgb());
    EXPECT_EQ(img.pixel(QPoint(9, 10)), QColor(Qt::black).rgb()); // C#1
}

TEST_F(PianoFixture, BlackBottomKeyKeepsWhiteKeysUnderTheirBlackNeighbours)
{
    kb.SetBottomKey(13); // C#1: the C below it is shown, where the hit test finds it
    kb.SetSelectedKey(14);
    EXPECT_EQ(kb.KeyAt(5, 50), 12);
    EXPECT_EQ(kb.KeyAt(9, 10), 13);
    EXPECT_EQ(kb.KeyAt(16, 50), 14);
    const QImage img = kb.grab().toImage();
    EXPECT_EQ(img.pixel(QPoint(16, 50)), SysColor(clHighlight, &kb).rgb()); // D1 is the second white key
    EXPECT_EQ(img.pixel(QPoint(5, 50)), QColor(Qt::white).rgb());
    EXPECT_EQ(img.pixel(QPoint(9, 10)), QColor(Qt::black).rgb());
}

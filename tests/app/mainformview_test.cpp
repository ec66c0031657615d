// The main window's layout: the pane toggles with the half-width rule, the proportional narrowing
// of the patcher pane with its single-precision ratio and the splitter's maximum, a splitter drag
// that the narrowing can still undo, the tool bar and status bar toggles, and pictures of the window
// and of the button pictures.
#include "mainform_fixture.h"

#include "app/alignpanel.h"
#include "app/statusbar.h"
#include "resources/glyphs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPainter>

#include <functional>

using namespace mainformtest;

namespace {

// Both picture tests write their files here; mkpath also succeeds when the folder already exists,
// so repeated runs reuse it.
QString OutputDir()
{
    const QString dir = QStringLiteral(SK_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

class MainFormView : public MainFormTest
{
protected:
    // The panes' arithmetic at any client width: the minimum that keeps a real window wide enough
    // for its transport row is lifted here (the row's own tests keep it).
    void SetUp() override
    {
        MainFormTest::SetUp();
        // Without this the form could not shrink to the 20-, 40- and 100-pixel client widths that
        // the narrowing cases need.
        F().setMinimumWidth(0);
    }

public:
    // The panes as shown, left and width each: patcher, splitter, properties.
    struct Panes
    {
        // The defaulted == compares all eight fields, so one EXPECT_EQ checks the whole layout,
        // and the operator<< below prints it when a step fails.
        bool patcher;
        int patcherLeft, patcherWidth;
        bool split;
        int splitLeft;
        bool props;
        int propsLeft, propsWidth;
        bool operator==(const Panes&) const = default;
    };

protected:
    void Width(int w)
    {
        // Only the width changes. processEvents lets the resize and the layout it triggers run
        // before the panes' geometry is read.
        F().resize(w, F().height());
        QApplication::processEvents();
    }
    Panes Now()
    {
        // isHidden reads the widget's own flag, not its ancestors' visibility. A hidden pane still
        // reports its last x and width, which is why the steps expect old numbers for hidden
        // panes.
        auto shown = [](QWidget* w) { return !w->isHidden(); };
        return {shown(F().Panel2),    F().Panel2->x(),   F().Panel2->width(),   shown(F().WinSplit1),
                F().WinSplit1->x(),   shown(F().ScrollBox), F().ScrollBox->x(), F().ScrollBox->width()};
    }
};

std::ostream& operator<<(std::ostream& os, const MainFormView::Panes& p)
{
    return os << "patcher " << p.patcher << " " << p.patcherLeft << "+" << p.patcherWidth << ", split " << p.split
              << " " << p.splitLeft << ", properties " << p.props << " " << p.propsLeft << "+" << p.propsWidth;
}

TEST_F(MainFormView, PaneTogglesHalveAPatcherPaneThatNearlyFillsTheWindow)
{
    // An odd width makes halving visible: 681 / 2 truncates to 340, and the properties pane gets
    // 681 - 340 - 3 = 338 beside the 3-pixel splitter.
    Width(681);
    ASSERT_EQ(F().ClientWidth(), 681);
    struct Step
    {
        const char* what;
        std::function<void(TMainForm&)> act;
        Panes expect;
    } steps[] = {
        {"as designed", [](TMainForm&) {}, {true, 0, 180, true, 180, true, 183, 498}},
        {"properties hidden: the patcher fills the window", [](TMainForm& f) { f.PropertiesPaneItemClick(); },
         {true, 0, 681, false, 180, false, 183, 498}},
        {"properties back: half of an odd width, truncated", [](TMainForm& f) { f.PropertiesPaneItemClick(); },
         {true, 0, 340, true, 340, true, 343, 338}},
        {"patcher hidden: the properties fill the window", [](TMainForm& f) { f.PatcherPaneItemClick(); },
         {false, 0, 340, false, 340, true, 0, 681}},
        {"patcher back at its width", [](TMainForm& f) { f.PatcherPaneItemClick(); },
         {true, 0, 340, true, 340, true, 343, 338}},
        {"a patcher width of client - 30 is halved when shown again",
         [](TMainForm& f) {
             // 651 is 681 - 30. Hiding and showing the patcher again applies the half-width rule,
             // which puts it back at 340.
             f.Panel2->resize(651, f.Panel2->height());
             f.PatcherPaneItemClick();
             f.PatcherPaneItemClick();
         },
         {true, 0, 340, true, 340, true, 343, 338}},
        {"one pixel less is kept",
         [](TMainForm& f) {
             // 650 stays as it is, leaving the properties pane 681 - 653 = 28 pixels.
             f.Panel2->resize(650, f.Panel2->height());
             f.PatcherPaneItemClick();
             f.PatcherPaneItemClick();
         },
         {true, 0, 650, true, 650, true, 653, 28}},
        {"both hidden, then the patcher alone fills the window",
         [](TMainForm& f) {
             // Both panes end hidden before the patcher returns. The properties pane's stale
             // 653+28 shows that its geometry is not touched while it is hidden.
             f.PropertiesPaneItemClick();
             f.PatcherPaneItemClick();
             f.PatcherPaneItemClick();
         },
         {true, 0, 681, false, 650, false, 653, 28}},
        {"and the properties beside it take the other half", [](TMainForm& f) { f.PropertiesPaneItemClick(); },
         {true, 0, 340, true, 340, true, 343, 338}},
    };
    // Each step acts on the layout the previous one left, so the order of the steps is part of the
    // test.
    for (const Step& s : steps) {
        s.act(F());
        EXPECT_EQ(Now(), s.expect) << s.what;
        // The check marks are compared only after ViewMenuClick. Each must then equal its pane's
        // shown flag.
        F().ViewMenuClick();
        EXPECT_EQ(F().PatcherPaneItem->isChecked(), s.expect.patcher) << s.what;
        EXPECT_EQ(F().PropertiesPaneItem->isChecked(), s.expect.props) << s.what;
    }
}

TEST_F(MainFormView, NarrowingKeepsThePatcherPanesShareAndTheSplitterWithinTheWindow)
{
    struct Case
    {
        const char* what;
        int patcher; // the patcher pane's width in the 680-pixel window
        int width;   // the new client width
        int expect;  // the patcher pane's width after it
        // Unsigned because MaxTargetSize is compared as unsigned. The maximum is client - 30, but
        // never below 30, as the 40- and 20-pixel cases show.
        unsigned max;
    } cases[] = {
        {"its share of the old width", 180, 600, 158, 570},
        {"widening leaves it", 180, 800, 180, 770},
        {"at most client - 30", 600, 100, 70, 70},
        {"the ratio in single precision: 136 x (95 / 680) gives 18, not 19", 95, 136, 18, 106},
        {"a narrow window keeps a maximum of 30", 180, 40, 10, 30},
        {"narrower than the margin: nothing left", 180, 20, 0, 30},
    };
    for (const Case& c : cases) {
        // Each case starts again from the design width, so the scaling ratio is always patcher /
        // DesignWidth.
        Width(TMainForm::DesignWidth);
        F().Panel2->resize(c.patcher, F().Panel2->height());
        // The properties pane takes what the patcher and the 3-pixel splitter leave. This confirms
        // the starting layout before narrowing.
        ASSERT_EQ(F().ScrollBox->width(), TMainForm::DesignWidth - c.patcher - 3) << c.what;
        Width(c.width);
        ASSERT_EQ(F().ClientWidth(), c.width) << c.what;
        EXPECT_EQ(F().Panel2->width(), c.expect) << c.what;
        EXPECT_EQ(F().WinSplit1->x(), c.expect) << c.what;
        // At 20 pixels the share 20 x 180 / 680 = 5 exceeds client - 30, so the patcher is clamped
        // to 0 and the properties pane gets 17.
        EXPECT_EQ(F().ScrollBox->width(), std::max(0, c.width - c.expect - 3)) << c.what;
        EXPECT_EQ(F().WinSplit1->MaxTargetSize(), c.max) << c.what;
    }
    // With one pane hidden nothing is scaled; the maximum follows all the same.
    Width(TMainForm::DesignWidth);
    // With the properties pane hidden, the 180-pixel patcher is not scaled to 500 x 180 / 680. It
    // fills the client instead, and the maximum is 500 - 30.
    F().Panel2->resize(180, F().Panel2->height());
    F().PropertiesPaneItemClick();
    Width(500);
    EXPECT_EQ(F().Panel2->width(), 500);
    EXPECT_EQ(F().WinSplit1->MaxTargetSize(), 470u);
}

TEST_F(MainFormView, ASplitterDragSetsThePatcherWidthThatNarrowingMayStillChange)
{
    Width(TMainForm::DesignWidth);
    TWinSplit* bar = F().WinSplit1;
    auto drag = [&](int dx) {
        // The press, move and release all happen at y = 10 inside the bar. The move carries
        // LeftButton as a held button with NoButton as its trigger, as Qt move events do, and
        // sendEvent delivers it synchronously.
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(1, 10));
        QMouseEvent move(QEvent::MouseMove, QPointF(1 + dx, 10), bar->mapToGlobal(QPointF(1 + dx, 10)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(1 + dx, 10));
    };
    drag(50);
    // 231 is the width the later narrowing scales. The properties pane then starts at 231 + 3.
    EXPECT_EQ(F().Panel2->width(), 180 + 51);
    EXPECT_EQ(F().ScrollBox->x(), 234);
    Width(340);
    // 340 x 231 / 680 = 115.5, truncated to 115.
    EXPECT_EQ(F().Panel2->width(), 115) << "340 x (231 / 680): the splitter's fixed width does not hold it";
    // Beyond the window's maximum the drag stops at it.
    drag(1000);
    // The drag is clamped to the maximum of 340 - 30 = 310, leaving 340 - 310 - 3 = 27 for the
    // properties pane.
    EXPECT_EQ(F().Panel2->width(), 310);
    EXPECT_EQ(F().ScrollBox->width(), 27);
}

TEST_F(MainFormView, TheToolBarAndStatusBarToggleAndThePanesTakeTheRoom)
{
    const int top = F().Panel2->y();
    const int height = F().Panel2->height();
    F().ToolbarItem->trigger();
    EXPECT_TRUE(F().SpeedPanel->isHidden());
    EXPECT_FALSE(F().ToolbarItem->isChecked());
    // The panes move up by the 28 pixels the tool bar took.
    EXPECT_EQ(F().Panel2->y(), top - 28);
    F().StatusBarItem->trigger();
    EXPECT_TRUE(F().StatusBar->isHidden());
    // The panes grow by both bars' heights, and the properties pane keeps the patcher's height.
    EXPECT_EQ(F().Panel2->height(), height + 28 + TStatusBar::DefaultHeight);
    EXPECT_EQ(F().ScrollBox->height(), F().Panel2->height());
    F().ViewMenuClick();
    EXPECT_FALSE(F().ToolbarItem->isChecked());
    EXPECT_FALSE(F().StatusBarItem->isChecked());
    // Showing both bars again must restore the original top and height exactly.
    F().ToolbarItem->trigger();
    F().StatusBarItem->trigger();
    EXPECT_EQ(F().Panel2->y(), top);
    EXPECT_EQ(F().Panel2->height(), height);
    EXPECT_TRUE(F().ToolbarItem->isChecked());
}

TEST(Glyphs, EachNamedPictureIsSixteenSquareWithATransparentBackground)
{
    const char* names[] = {"PLAY", "PAUSE", "RECORD", "REC_PAUSED", "STOP",  "NEW",      "OPEN",
                           "SAVE", "CUT",   "COPY",   "PASTE",      "UNDO",  "AUDIO_IN", "AUDIO_OUT"};
    std::vector<QImage> pictures;
    for (const char* name : names) {
        const QImage img = LoadGlyph(name).toImage().convertToFormat(QImage::Format_ARGB32);
        // Converting to ARGB32 lets qAlpha read each pixel whatever format the glyph was loaded
        // in.
        ASSERT_EQ(img.size(), QSize(16, 16)) << name;
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(img.pixel(x, y)) == 255;
        // More than 20 opaque pixels out of 256 rules out an empty or nearly empty picture.
        EXPECT_GT(opaque, 20) << name;
        EXPECT_EQ(qAlpha(img.pixel(0, 15)), 0) << name << ": a corner shows the button";
        EXPECT_FALSE(LoadGlyphIcon(name).isNull()) << name;
        pictures.push_back(img);
    }
    // Every picture is its own.
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << names[i] << " and " << names[j];
    // Names are matched exactly: a wrong case, a trailing space, an unknown name, an empty name
    // and nullptr all give a null picture.
    for (const char* unknown : {"", "play", "FOO", "PLAY "})
        EXPECT_TRUE(LoadGlyph(unknown).isNull()) << '"' << unknown << '"';
    EXPECT_TRUE(LoadGlyph(nullptr).isNull());

    // An enlarged sheet to look at.
    QImage sheet(int(pictures.size()) * 72, 72, QImage::Format_RGB32);
    // Each 16-pixel picture is drawn at 64 x 64 with a 4-pixel margin inside its own 72-pixel cell
    // on a grey ground.
    sheet.fill(QColor(212, 208, 200));
    QPainter p(&sheet);
    for (size_t i = 0; i < pictures.size(); ++i)
        p.drawImage(QRect(int(i) * 72 + 4, 4, 64, 64), pictures[i]);
    p.end();
    EXPECT_TRUE(sheet.save(OutputDir() + "/glyphs.png"));
}

TEST_F(MainFormView, APictureOfTheWindowWithAPatch)
{
    const MainFormRig::Chain chain = rig->BuildChain();
    // The chain is expected to make four connections before the effect's editor is opened by a
    // double click on its body.
    ASSERT_EQ(rig->Panel()->ConnectionCount(), 4);
    rig->DoubleClick(MainFormRig::Body(chain.Fx));
    F().StartDACsClick();
    // The timer handlers are called once directly, so the meters, timecode and status bar are
    // filled before the grab.
    F().MeterUpdateTimerTimer();
    F().UIUpdateTimerTimer();
    const QImage img = F().grab().toImage();
    EXPECT_TRUE(img.save(OutputDir() + "/mainwindow.png"));
    // grab returns the window in device pixels, so its size is the window's size times the pixel
    // ratio.
    EXPECT_EQ(img.size(), F().size() * F().devicePixelRatio());
    EXPECT_EQ(F().windowTitle(), "Untitled - Skellidorn");
    EXPECT_EQ(F().TimecodePanel->text(), "0:1");
    EXPECT_TRUE(F().StatusBar->PanelText(0).startsWith("CPU Load: "));
    // Output is stopped so the started DACs do not outlive the test.
    F().StopDACsClick();
}

} // namespace

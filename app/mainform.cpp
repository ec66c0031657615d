#include "app/mainform.h"

#include "app/alignpanel.h"
#include "app/dialogparts.h"
#include "app/document.h"
#include "app/reloadmanager.h"
#include "app/skdocument.h"
#include "app/statusbar.h"
#include "audio/engine.h"
#include "controls/QJNumberEdit.h"
#include "controls/QJPatcherPanel.h"
#include "controls/patternedscrollbox.h"
#include "controls/qjzrmeter.h"
#include "editor/editorhost.h"
#include "patch/siggraph.h"
#include "platform/desktop/syscolors.h"
#include "resources/glyphs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QWindow>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

constexpr int SpeedButtonSize = 22;

QToolButton* MakeSpeedButton(QWidget* parent, int x, const char* glyph, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setGeometry(x, 3, SpeedButtonSize, SpeedButtonSize);
    b->setIcon(LoadGlyphIcon(glyph));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus); // speed buttons never take the keyboard from the patch
    return b;
}

// A right-justified caption of the transport row; LayoutTransportRow gives it its place.
QLabel* MakeMeterLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QJZRMeter* MakeMeter(QWidget* parent, const QString& hint)
{
    auto* m = new QJZRMeter(parent);
    m->SetOrientation(trHorizontal);
    m->SetSegmentCount(13);
    m->SetChannelCount(2);
    m->resize(80, 19);
    m->setToolTip(hint);
    return m;
}

// What stands in for a stored device that was missing at start-up (or whose sound server did not
// answer then), for the status bar's tooltip; empty when the stored devices were found (or the user
// has chosen others since).
QString StandInText(const TAudioEngineModule& engine)
{
    const QString state = engine.DeviceListPending() ? QStringLiteral("does not answer") : QStringLiteral("is missing");
    QString text;
    const auto add = [&](const char* direction, const std::string& missing, const std::string& used) {
        if (missing.empty())
            return;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QStringLiteral("The stored %1 device \"%2\" %3; \"%4\" is used instead.")
                    .arg(QLatin1String(direction), QString::fromStdString(missing), state,
                         QString::fromStdString(used));
    };
    add("output", engine.MissingOutDevice, engine.OutStream.DeviceName());
    add("input", engine.MissingInDevice, engine.InStream.DeviceName());
    return text;
}

// The same, short enough for the status bar's panel of `width` pixels in `metrics`, both directions
// named: a sentence where it fits, else a terser form, its names shortened in the middle where even
// that is too wide.
QString ShortStandInText(const TAudioEngineModule& engine, const QFontMetrics& metrics, int width)
{
    const bool pending = engine.DeviceListPending();
    const QString out = QString::fromStdString(engine.MissingOutDevice);
    const QString in = QString::fromStdString(engine.MissingInDevice);
    if (out.isEmpty() && in.isEmpty())
        return {};
    const bool same = out == in;
    const auto sentence = [&] {
        if (!out.isEmpty() && !in.isEmpty() && same)
            return QStringLiteral("Output and input device \"%1\" %2")
                .arg(out, pending ? QStringLiteral("does not answer") : QStringLiteral("is missing"));
        if (!out.isEmpty() && !in.isEmpty())
            return QStringLiteral("Output device \"%1\" and input device \"%2\" %3")
                .arg(out, in, pending ? QStringLiteral("do not answer") : QStringLiteral("are missing"));
        return QStringLiteral("%1 device \"%2\" %3")
            .arg(out.isEmpty() ? QStringLiteral("Input") : QStringLiteral("Output"), out.isEmpty() ? in : out,
                 pending ? QStringLiteral("does not answer") : QStringLiteral("is missing"));
    };
    const auto terse = [&](const QString& o, const QString& i) {
        const QString head = pending ? QStringLiteral("Not answering: ") : QStringLiteral("Missing: ");
        if (!out.isEmpty() && !in.isEmpty() && same)
            return head + QStringLiteral("\"%1\" (output and input)").arg(o);
        if (!out.isEmpty() && !in.isEmpty())
            return head + QStringLiteral("output \"%1\", input \"%2\"").arg(o, i);
        return head + QStringLiteral("%1 \"%2\"").arg(out.isEmpty() ? QStringLiteral("input") : QStringLiteral("output"),
                                                         out.isEmpty() ? i : o);
    };
    for (const QString& text : {sentence(), terse(out, in)})
        if (metrics.horizontalAdvance(text) <= width)
            return text;
    // What the names may take: the panel less the rest of the terse form, shared between them.
    const int names = !out.isEmpty() && !in.isEmpty() && !same ? 2 : 1;
    const int each = (width - metrics.horizontalAdvance(terse(QString(), QString()))) / names;
    const QString text =
        terse(metrics.elidedText(out, Qt::ElideMiddle, each), metrics.elidedText(in, Qt::ElideMiddle, each));
    return metrics.elidedText(text, Qt::ElideRight, width);
}

void SetTimerEnabled(QTimer* timer, bool on)
{
    // Enabling a running timer must not restart its interval.
    if (on && !timer->isActive())
        timer->start();
    else if (!on)
        timer->stop();
}

} // namespace

TMainForm::TMainForm(TAudioEngineModule* engine, QWidget* parent) : QMainWindow(parent), Engine(engine)
{
    resize(DesignWidth, DesignHeight);
    BuildMenus();
    Client = new TAlignPanel(this);
    setCentralWidget(Client);
    BuildToolBar();
    BuildPanes();
    WirePatcher();

    UIUpdateTimer = new QTimer(this);
    UIUpdateTimer->setInterval(1000);
    connect(UIUpdateTimer, &QTimer::timeout, this, [this] { UIUpdateTimerTimer(); });
    MeterUpdateTimer = new QTimer(this);
    MeterUpdateTimer->setInterval(50);
    connect(MeterUpdateTimer, &QTimer::timeout, this, [this] { MeterUpdateTimerTimer(); });
    DeviceAnswerTimer = new QTimer(this);
    DeviceAnswerTimer->setInterval(50);
    connect(DeviceAnswerTimer, &QTimer::timeout, this, [this] { DeviceAnswerTimerTimer(); });

    // F1 anywhere in the window opens the help contents.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { HelpTopicsItemClick(); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { UpdateMenuItems(); });

    // The design size, so the first resize sees the panes where the design puts them.
    Client->resize(DesignWidth, DesignHeight - menuBar()->sizeHint().height());
    Client->Realign();

    TEditorHost& host = EditorHost();
    host.PropertiesPane = ScrollBox;
    host.UpdateTransportControls = [this] { UpdateTransportControls(); };

    UpdateCaption();
    BuildNewSubmenu();
    UpdateTransportControls();
    UpdateCommandStates();
}

void TMainForm::ShowStandIns()
{
    const QString text = ShortStandInText(*Engine, StatusBar->fontMetrics(), StatusBar->PanelRect(1).width() - 4);
    if (StatusBar->PanelText(1) != text)
        StatusBar->SetPanelText(1, text);
    const QString whole = StandInText(*Engine);
    if (StatusBar->toolTip() != whole)
        StatusBar->setToolTip(whole);
}

TMainForm::~TMainForm()
{
    UIUpdateTimer->stop();
    MeterUpdateTimer->stop();
    DeviceAnswerTimer->stop();
    StopAudio();
    // Every cord and node goes through the panel's events, so the graph and the contraptions
    // (with their editors) are dismantled before Qt deletes the panes.
    Edits->Clear();
    if (Hooks.Destroying)
        Hooks.Destroying();
    TEditorHost& host = EditorHost();
    if (host.PropertiesPane == ScrollBox) {
        host.PropertiesPane = nullptr;
        host.UpdateTransportControls = nullptr;
    }
}

void TMainForm::FormCreate()
{
    if (CommandLine.DocumentName.empty() || !Hooks.OpenDocumentFile)
        return;
    // A document that cannot be read has reported itself; nothing of it is started.
    const bool opened = Hooks.OpenDocumentFile(QString::fromStdString(CommandLine.DocumentName));
    UpdateCaption();
    // The patch read has its own stages: the transport follows them whether or not a switch starts one.
    UpdateTransportControls();
    if (!opened)
        return;
    if (CommandLine.StartDACs && Engine->HasSoundOut())
        StartDACsClick();
    if (CommandLine.StartADCs && Engine->HasLiveSoundIn())
        StartADCsClick();
    // Start, never pause: the button's command toggles a running clock.
    if (CommandLine.StartClock && !Engine->GetSignalContext()->ClockRunning.load())
        StartClockClick();
}

// ---- building ----

void TMainForm::BuildMenus()
{
    QMenuBar* bar = menuBar();

    FileMenu = bar->addMenu(QStringLiteral("&File"));
    FileNewItem = FileMenu->addAction(QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N));
    FileOpenItem = FileMenu->addAction(QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O));
    FileReopenItem = FileMenu->addMenu(QStringLiteral("&Reopen"));
    FileRevertItem = FileMenu->addAction(QStringLiteral("Revert"));
    FileMenu->addSeparator();
    FileSaveItem = FileMenu->addAction(QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
    FileSaveAsItem = FileMenu->addAction(QStringLiteral("Save &As..."));
    FileMenu->addSeparator();
    ExportAsWaveItem =
        FileMenu->addAction(QStringLiteral("&Export as Wave File..."), QKeySequence(Qt::CTRL | Qt::Key_E));
    FileMenu->addSeparator();
    FileExitItem = FileMenu->addAction(QStringLiteral("E&xit"));
    connect(FileMenu, &QMenu::aboutToShow, this, [this] { FileMenuClick(); });
    connect(FileMenu, &QMenu::aboutToHide, this, [this] { ReleaseFileMenuStates(); });
    connect(FileNewItem, &QAction::triggered, this, [this] { FileNewItemClick(); });
    connect(FileOpenItem, &QAction::triggered, this, [this] { FileOpenItemClick(); });
    connect(FileRevertItem, &QAction::triggered, this, [this] { FileRevertItemClick(); });
    connect(FileSaveItem, &QAction::triggered, this, [this] { FileSaveItemClick(); });
    connect(FileSaveAsItem, &QAction::triggered, this, [this] { FileSaveAsItemClick(); });
    connect(ExportAsWaveItem, &QAction::triggered, this, [this] { ExportAsWaveItemClick(); });
    connect(FileExitItem, &QAction::triggered, this, [this] { close(); });

    // The edit commands have nothing to act on yet: they stay disabled.
    EditMenu = bar->addMenu(QStringLiteral("&Edit"));
    CutItem = EditMenu->addAction(QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    CopyItem = EditMenu->addAction(QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    PasteItem = EditMenu->addAction(QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    EditMenu->addSeparator();
    Delete1 = EditMenu->addAction(QStringLiteral("Cle&ar"));
    SelectAll1 = EditMenu->addAction(QStringLiteral("Select A&ll"), QKeySequence(Qt::CTRL | Qt::Key_A));
    for (QAction* a : {CutItem, CopyItem, PasteItem, Delete1, SelectAll1})
        a->setEnabled(false);
    EditMenu->addSeparator();
    SettingsItem = EditMenu->addAction(QStringLiteral("&Settings..."), QKeySequence(Qt::Key_F4));
    connect(SettingsItem, &QAction::triggered, this, [this] { SettingsItemClick(); });

    ViewMenu = bar->addMenu(QStringLiteral("&View"));
    ToolbarItem = ViewMenu->addAction(QStringLiteral("&Toolbar"));
    StatusBarItem = ViewMenu->addAction(QStringLiteral("&Status Bar"));
    ViewMenu->addSeparator();
    PatcherPaneItem = ViewMenu->addAction(QStringLiteral("&Patcher Pane"));
    PropertiesPaneItem = ViewMenu->addAction(QStringLiteral("P&roperties Pane"));
    ViewMenu->addSeparator();
    VolumeControlItem = ViewMenu->addAction(QStringLiteral("&Volume Control"));
    for (QAction* a : {ToolbarItem, StatusBarItem, PatcherPaneItem, PropertiesPaneItem}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    connect(ViewMenu, &QMenu::aboutToShow, this, [this] { ViewMenuClick(); });
    connect(ToolbarItem, &QAction::triggered, this, [this] { ToolbarItemClick(); });
    connect(StatusBarItem, &QAction::triggered, this, [this] { StatusBarItemClick(); });
    // Qt has already inverted the check of a checkable item when it reports the choice.
    connect(PatcherPaneItem, &QAction::triggered, this, [this] { ApplyPatcherPaneCheck(); });
    connect(PropertiesPaneItem, &QAction::triggered, this, [this] { ApplyPropertiesPaneCheck(); });
    connect(VolumeControlItem, &QAction::triggered, this, [this] { VolumeControlItemClick(); });

    ControlMenu = bar->addMenu(QStringLiteral("&Control"));
    StartClockItem = ControlMenu->addAction(QStringLiteral("Start &Clock"));
    StopClockItem = ControlMenu->addAction(QStringLiteral("Stop C&lock"));
    ControlMenu->addSeparator();
    StartDACsItem = ControlMenu->addAction(QStringLiteral("Start Audio &Out"));
    StopDACsItem = ControlMenu->addAction(QStringLiteral("Stop Audio O&ut"));
    ControlMenu->addSeparator();
    StartADCsItem = ControlMenu->addAction(QStringLiteral("Start Audio &In"));
    StopADCsItem = ControlMenu->addAction(QStringLiteral("Stop Audio I&n"));
    UseInputFileItem = ControlMenu->addAction(QStringLiteral("Use Input &File"));
    UseInputFileItem->setCheckable(true);
    for (QAction* a : {StopClockItem, StartDACsItem, StopDACsItem, StartADCsItem, StopADCsItem, UseInputFileItem})
        a->setEnabled(false);
    connect(StartClockItem, &QAction::triggered, this, [this] { StartClockClick(); });
    connect(StopClockItem, &QAction::triggered, this, [this] { StopClockClick(); });
    connect(StartDACsItem, &QAction::triggered, this, [this] { StartDACsClick(); });
    connect(StopDACsItem, &QAction::triggered, this, [this] { StopDACsClick(); });
    connect(StartADCsItem, &QAction::triggered, this, [this] { StartADCsClick(); });
    connect(StopADCsItem, &QAction::triggered, this, [this] { StopADCsClick(); });
    connect(UseInputFileItem, &QAction::triggered, this, [this] {
        // Undo Qt's own toggle: the command toggles the check itself.
        UseInputFileItem->setChecked(!UseInputFileItem->isChecked());
        UseInputFileItemClick();
    });

    HelpMenu = bar->addMenu(QStringLiteral("&Help"));
    HelpTopicsItem = HelpMenu->addAction(QStringLiteral("&Help Topics"));
    HelpMenu->addSeparator();
    HelpAboutItem = HelpMenu->addAction(QStringLiteral("&About Skellidorn"));
    connect(HelpTopicsItem, &QAction::triggered, this, [this] { HelpTopicsItemClick(); });
    connect(HelpAboutItem, &QAction::triggered, this, [this] { HelpAboutItemClick(); });
}

void TMainForm::BuildToolBar()
{
    SpeedPanel = new TAlignPanel(Client);
    SpeedPanel->resize(DesignWidth, 28);
    Client->AddAligned(SpeedPanel, alTop);
    auto* line = new QFrame(Client);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->resize(DesignWidth, 2);
    Bevel2 = line;
    Client->AddAligned(Bevel2, alTop);

    SpeedButton1 = MakeSpeedButton(SpeedPanel, 4, "NEW", QStringLiteral("New"));
    SpeedButton2 = MakeSpeedButton(SpeedPanel, 26, "OPEN", QStringLiteral("Open"));
    SpeedButton3 = MakeSpeedButton(SpeedPanel, 48, "SAVE", QStringLiteral("Save"));
    SpeedButton6 = MakeSpeedButton(SpeedPanel, 78, "CUT", QStringLiteral("Cut"));
    SpeedButton5 = MakeSpeedButton(SpeedPanel, 100, "COPY", QStringLiteral("Copy"));
    SpeedButton4 = MakeSpeedButton(SpeedPanel, 122, "PASTE", QStringLiteral("Paste"));
    SpeedButton7 = MakeSpeedButton(SpeedPanel, 152, "UNDO", QStringLiteral("Undo"));
    for (QToolButton* b : {SpeedButton6, SpeedButton5, SpeedButton4, SpeedButton7})
        b->setEnabled(false);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { FileNewItemClick(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { FileOpenItemClick(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { FileSaveItemClick(); });

    // At the tool bar's right end; PlaceTransportBlock puts it there.
    Panel1 = new QWidget(SpeedPanel);
    Panel1->resize(484, 28);
    SpeedPanel->OnResize = [this](QSize size) { PlaceTransportBlock(size.width()); };

    StartClockButton = MakeSpeedButton(Panel1, 4, "PLAY", QStringLiteral("Start Clock"));
    StopClockButton = MakeSpeedButton(Panel1, 27, "STOP", QStringLiteral("Stop Clock"));
    StopClockButton->setEnabled(false);
    connect(StartClockButton, &QToolButton::clicked, this, [this] { StartClockClick(); });
    connect(StopClockButton, &QToolButton::clicked, this, [this] { StopClockClick(); });

    TimecodePanel = new QLabel(QStringLiteral("000:0"), Panel1);
    TimecodePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    TimecodePanel->setAlignment(Qt::AlignCenter);
    QFont bold = TimecodePanel->font();
    bold.setBold(true);
    TimecodePanel->setFont(bold);
    TimecodePanel->setToolTip(QStringLiteral("Bar Number : Beat"));

    TempoNumberEdit = new QJNumberEdit(Panel1);
    TempoNumberEdit->SetMin(1);
    TempoNumberEdit->SetMax(240);
    TempoNumberEdit->SetIncrement(1);
    TempoNumberEdit->SetAutoIncrement(false);
    // A tenth of a beat, as the box shows the tempo: more would widen the transport row beyond the
    // window's design width.
    TempoNumberEdit->SetKeptDecimals(1);
    TempoNumberEdit->SetValue(120);
    TempoNumberEdit->SetEditTabStop(true);
    TempoNumberEdit->OnChange = [this](QObject* sender, double value) { TempoNumberEditChange(sender, value); };

    ADCsSpeedButton = MakeSpeedButton(Panel1, 180, "AUDIO_IN", QStringLiteral("Start Audio In"));
    DACsSpeedButton = MakeSpeedButton(Panel1, 203, "AUDIO_OUT", QStringLiteral("Start Audio Out"));
    for (QToolButton* b : {ADCsSpeedButton, DACsSpeedButton}) {
        b->setCheckable(true);
        b->setEnabled(false);
    }
    // Down starts, up stops; UpdateTransportControls puts the button where the engine really is.
    connect(ADCsSpeedButton, &QToolButton::clicked, this, [this](bool down) { down ? StartADCsClick() : StopADCsClick(); });
    connect(DACsSpeedButton, &QToolButton::clicked, this, [this](bool down) { down ? StartDACsClick() : StopDACsClick(); });

    InputMeterLabel = MakeMeterLabel(Panel1, QStringLiteral("Input:"));
    InputMeter = MakeMeter(Panel1, QStringLiteral("Input VU Meters"));
    OutputMeterLabel = MakeMeterLabel(Panel1, QStringLiteral("Output:"));
    OutputMeter = MakeMeter(Panel1, QStringLiteral("Output VU Meters"));
    LayoutTransportRow();
}

void TMainForm::LayoutTransportRow()
{
    // Left to right, each part where the design puts it unless the font needs more room for what
    // comes before it: the captions, the bar:beat display and the tempo box take the width and
    // height their text needs, and the parts after them move on.
    const QFontMetrics text(Panel1->font());
    const QFontMetrics bold(TimecodePanel->font());
    const int frame = 2 * TimecodePanel->frameWidth();
    const QSize timecode(std::max(54, bold.horizontalAdvance(QStringLiteral("000:0")) + frame + 6),
                         std::max(19, bold.height() + frame));
    const int labelHeight = std::max(21, text.height());
    const int rowHeight = std::max(28, std::max(timecode.height(), labelHeight) + 6);
    const auto place = [rowHeight](QWidget* w, int x, QSize size) {
        w->setGeometry(x, (rowHeight - size.height()) / 2, size.width(), size.height());
        return x + size.width();
    };
    const QSize button(SpeedButtonSize, SpeedButtonSize);
    for (QToolButton* b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton6, SpeedButton5, SpeedButton4, SpeedButton7})
        place(b, b->x(), button);
    place(StartClockButton, 4, button);
    int x = place(StopClockButton, 27, button);
    x = place(TimecodePanel, std::max(54, x + 5), timecode);
    const int tempoWidth =
        std::max(61, numberedit::BoxWidthFor(QFontMetrics(TempoNumberEdit->font()), TempoNumberEdit->WidestText()));
    x = place(TempoNumberEdit, std::max(112, x + 4), QSize(tempoWidth, QJNumberEdit::kHeight));
    x = place(ADCsSpeedButton, std::max(180, x + 7), button);
    x = place(DACsSpeedButton, x + 1, button);
    const auto meter = [&](QLabel* label, int designWidth, QJZRMeter* m, int at) {
        const int w = std::max(designWidth, text.horizontalAdvance(label->text()) + 2);
        const int end = place(label, at, QSize(w, labelHeight));
        return place(m, end + 4, m->size());
    };
    x = meter(InputMeterLabel, 36, InputMeter, x + 3);
    x = meter(OutputMeterLabel, 44, OutputMeter, x + 4);
    Panel1->resize(x + 4, rowHeight);
    // The document buttons and the transport block side by side, never one over the other: the
    // window keeps that width, as far as its screen has room for it.
    int least = OneRowWidth();
    if (const QScreen* s = screen())
        least = std::min(least, s->availableGeometry().width() - (frameGeometry().width() - width()));
    setMinimumWidth(least);
    FitToolBar(Client->width());
    Client->Realign();
    PlaceTransportBlock(SpeedPanel->width());
}

int TMainForm::OneRowWidth() const { return SpeedButton7->geometry().right() + 1 + 4 + Panel1->width(); }

void TMainForm::FitToolBar(int clientWidth)
{
    // A screen narrower than the row (a high scale factor on a small one) leaves the window narrower
    // than the row: the transport block then takes a line of its own below the document buttons.
    const int rows = clientWidth < OneRowWidth() ? 2 : 1;
    const QSize size(clientWidth, rows * Panel1->height());
    if (SpeedPanel->size() != size)
        SpeedPanel->resize(size);
    else
        PlaceTransportBlock(clientWidth);
}

void TMainForm::PlaceTransportBlock(int toolBarWidth)
{
    const bool below = SpeedPanel->height() > Panel1->height();
    Panel1->move(std::max(0, toolBarWidth - Panel1->width()), below ? Panel1->height() : 0);
}

void TMainForm::BuildPanes()
{
    StatusBar = new TStatusBar(Client);
    StatusBar->AddPanel(110, true);
    StatusBar->AddPanel(500);
    StatusBar->OnDrawPanel = [this](TStatusBar* sender, int panel, QPainter& canvas, const QRect& rect) {
        StatusBarDrawPanel(sender, panel, canvas, rect);
    };
    Client->AddAligned(StatusBar, alBottom);

    Panel2 = new TAlignPanel(Client);
    Panel2->resize(180, 300);
    PatcherPanel = new QJPatcherPanel(Panel2);
    PatcherPanel->SetBorderStyle(bsSingle);
    PatcherPanel->HorzScrollBar().SetTracking(true);
    PatcherPanel->VertScrollBar().SetTracking(true);
    Panel2->AddAligned(PatcherPanel, alClient);
    Client->AddAligned(Panel2, alLeft);

    WinSplit1 = new TWinSplit(Client);
    WinSplit1->setCursor(Qt::SplitHCursor);
    WinSplit1->SetBevelOuter(bvNone);
    WinSplit1->SetParentColor(true);
    Client->AddAligned(WinSplit1, alLeft);
    WinSplit1->SetTargetControl(Panel2, alLeft);
    WinSplit1->SetMinTargetSize(30);
    WinSplit1->SetMaxTargetSize(5000);

    ScrollBox = new TPatternedScrollBox(Client);
    ScrollBox->horizontalScrollBar()->setSingleStep(10);
    ScrollBox->verticalScrollBar()->setSingleStep(10);
    ScrollBox->horizontalScrollBar()->setTracking(true);
    ScrollBox->verticalScrollBar()->setTracking(true);
    ScrollBox->SetTileShiftPercent(50.0f);
    ScrollBox->SetTile(MakeBrickTile(ScrollBox->palette()));
    Client->AddAligned(ScrollBox, alClient);

    // The panes are narrowed from where the old size put them, then the tool bar takes its rows.
    Client->OnResize = [this](QSize size) {
        FormResize(size.width());
        FitToolBar(size.width());
    };
}

void TMainForm::UpdateCommandStates()
{
    const bool canNew = bool(Hooks.NewDocument);
    const bool canOpen = bool(Hooks.OpenDocument);
    const bool canSave = bool(Hooks.SaveDocument);
    FileNewItem->setEnabled(canNew);
    SpeedButton1->setEnabled(canNew);
    FileOpenItem->setEnabled(canOpen);
    SpeedButton2->setEnabled(canOpen);
    SpeedButton3->setEnabled(canSave);
    FileReopenItem->menuAction()->setEnabled(bool(Hooks.FillReopenMenu) && bool(Hooks.OpenDocumentFile));
    FileSaveAsItem->setEnabled(bool(Hooks.SaveDocumentAs));
    SettingsItem->setEnabled(bool(Hooks.ShowSettingsDialog));
    HelpTopicsItem->setEnabled(bool(Hooks.ShowHelpContents));
    HelpAboutItem->setEnabled(bool(Hooks.ShowAboutBox));
    VolumeControlItem->setEnabled(bool(Hooks.StartVolumeControl) && Hooks.HasVolumeControl &&
                                  Hooks.HasVolumeControl());
    ReleaseFileMenuStates();
}

void TMainForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (ShownOnce)
        return;
    ShownOnce = true;
    // The least width follows the screen the window stands on; its frame, where the window manager
    // has not framed it yet, once it is exposed.
    LayoutTransportRow();
    if (QWindow* w = windowHandle()) {
        connect(w, &QWindow::screenChanged, this, [this] { LayoutTransportRow(); });
        w->installEventFilter(this);
    }
    UpdateCommandStates();
    if (Hooks.Shown)
        Hooks.Shown();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e)
{
    // Before the window paints its first exposure.
    if (!ExposedOnce && e->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
        ExposedOnce = true;
        watched->removeEventFilter(this);
        FirstExposed();
    }
    return QMainWindow::eventFilter(watched, e);
}

void TMainForm::FirstExposed()
{
    LayoutTransportRow();
    if (Hooks.Framed)
        Hooks.Framed();
    ScrollBox->WindowPlaced();
}

void TMainForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::FontChange && Panel1) {
        LayoutTransportRow();
        ShowStandIns(); // shortened to the panel at the new font
    }
    // The brick tile is drawn in the palette's colours: a theme change redraws it.
    if (e->type() == QEvent::PaletteChange && ScrollBox)
        ScrollBox->SetTile(MakeBrickTile(ScrollBox->palette()));
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    if (!SkipSaveQuestion && Hooks.CanClose && !Hooks.CanClose()) {
        e->ignore();
        return;
    }
    AddRecent(DocumentPath());
    if (Hooks.Ending)
        Hooks.Ending();
    StopAudio(ExitPatience);
    UpdateTransportControls();
    if (Hooks.Closing)
        Hooks.Closing();
    e->accept();
}

// ---- engine calls ----

void TMainForm::ShowEngineError(const char* text)
{
    EditorHost().MessageBox(this, QString::fromUtf8(text), QStringLiteral("Skellidorn"), QMessageBox::Ok,
                            QMessageBox::Critical);
}

bool TMainForm::EngineCall(const std::function<void()>& call)
{
    try {
        call();
        // A start that waits for its device is carried on by the timer.
        SetTimerEnabled(DeviceAnswerTimer, Engine->DevicesPending());
        return true;
    } catch (const std::exception& e) {
        // Callers hold no engine lock here, so the modal box cannot stall the audio thread.
        ShowEngineError(e.what());
        return false;
    }
}

TMainForm::TAudioRun TMainForm::StopAudio(std::chrono::milliseconds patience)
{
    // A start that waits for its device counts as running: it is given up, and made again after.
    TAudioRun ran{Engine->IsOutputRunning() || Engine->IsOutputStarting(),
                  Engine->IsInputRunning() || Engine->IsInputStarting()};
    if (ran.Output)
        EngineCall([this, patience] { Engine->StopOutput(patience); });
    if (ran.Input)
        EngineCall([this] { Engine->StopInput(); });
    return ran;
}

void TMainForm::RestartAudio(TAudioRun ran)
{
    if (ran.Input && Engine->HasLiveSoundIn())
        EngineCall([this] { Engine->StartInput(); });
    if (ran.Output && Engine->HasSoundOut())
        EngineCall([this] { Engine->StartOutput(); });
}

// ---- transport ----

void TMainForm::SetClockGlyph(const char* glyph)
{
    if (std::strcmp(StartClockGlyph, glyph) == 0)
        return;
    StartClockGlyph = glyph;
    StartClockButton->setIcon(LoadGlyphIcon(glyph));
}

void TMainForm::UpdateTransportControls()
{
    const bool out = Engine->IsOutputRunning();
    const bool in = Engine->IsInputRunning();
    // A start that waits for its device shows as started: Stop gives it up.
    const bool outOn = out || Engine->IsOutputStarting();
    const bool inOn = in || Engine->IsInputStarting();
    if (Engine->HasSoundOut()) {
        StartDACsItem->setEnabled(!outOn);
        StopDACsItem->setEnabled(outOn);
        DACsSpeedButton->setEnabled(true);
        DACsSpeedButton->setChecked(outOn);
        DACsSpeedButton->setToolTip(outOn ? QStringLiteral("Stop Audio Out") : QStringLiteral("Start Audio Out"));
        SetTimerEnabled(UIUpdateTimer, out);
        if (!out)
            OutputMeter->Reset();
    } else {
        StartDACsItem->setEnabled(false);
        StopDACsItem->setEnabled(false);
        DACsSpeedButton->setEnabled(false);
        DACsSpeedButton->setChecked(false);
        SetTimerEnabled(UIUpdateTimer, false);
        OutputMeter->Reset();
    }

    if (Engine->HasSoundIn()) {
        UseInputFileItem->setEnabled(true);
        UseInputFileItem->setChecked(Engine->IsSoundInFileMode());
    } else {
        UseInputFileItem->setEnabled(false);
        UseInputFileItem->setChecked(false);
    }

    // The meters run while output runs or live input does.
    const bool meters = out || (Engine->HasLiveSoundIn() && in);
    if (Engine->HasLiveSoundIn()) {
        StartADCsItem->setEnabled(!inOn);
        StopADCsItem->setEnabled(inOn);
        ADCsSpeedButton->setEnabled(true);
        ADCsSpeedButton->setChecked(inOn);
        ADCsSpeedButton->setToolTip(inOn ? QStringLiteral("Stop Audio In") : QStringLiteral("Start Audio In"));
        if (!in)
            InputMeter->Reset();
    } else {
        StartADCsItem->setEnabled(false);
        StopADCsItem->setEnabled(false);
        ADCsSpeedButton->setEnabled(false);
        ADCsSpeedButton->setChecked(false);
        InputMeter->Reset();
    }
    SetTimerEnabled(MeterUpdateTimer, meters);
    SetTimerEnabled(DeviceAnswerTimer, Engine->DevicesPending());

    // The settings dialog, which may have taken a device for good, has the transport follow.
    ShowStandIns();

    const bool clock = Engine->GetSignalContext()->ClockRunning.load();
    SetClockGlyph(clock ? "PAUSE" : "PLAY");
    StartClockButton->setToolTip(clock ? QStringLiteral("Pause Clock") : QStringLiteral("Start Clock"));
    StopClockButton->setEnabled(clock);
    StopClockItem->setEnabled(clock);
    StartClockItem->setEnabled(!clock);
}

void TMainForm::StartClockClick()
{
    KVDynSigContext* c = Engine->GetSignalContext();
    if (c->ClockRunning.load()) {
        c->ClockRunning.store(false); // paused where it is
    } else {
        c->ClockRunning.store(true);
        if (Engine->HasSoundOut() && !Engine->IsOutputRunning() && !Engine->IsOutputStarting())
            EngineCall([this] { Engine->StartOutput(); });
    }
    UpdateTransportControls();
}

void TMainForm::StopClockClick()
{
    // Under the lock: a block in flight would otherwise advance the clock past 0 after the reset.
    KVDynSigContext* c = Engine->GetSignalContext();
    Engine->LockEngine();
    c->ClockRunning.store(false);
    c->ClockPosition.store(0.0);
    Engine->UnlockEngine();
    TimecodePanel->setText(QStringLiteral("000:0"));
    UpdateTransportControls();
}

void TMainForm::StartDACsClick()
{
    EngineCall([this] { Engine->StartOutput(); });
    UpdateTransportControls();
}

void TMainForm::StopDACsClick()
{
    EngineCall([this] { Engine->StopOutput(); });
    UpdateTransportControls();
    if (!Engine->IsInputRunning())
        InputMeter->Reset();
    OutputMeter->Reset();
    StatusBar->SetPanelText(0, QString());
    LoadLate = false;
}

void TMainForm::StartADCsClick()
{
    if (Engine->HasLiveSoundIn())
        EngineCall([this] { Engine->StartInput(); });
    UpdateTransportControls();
}

void TMainForm::StopADCsClick()
{
    if (Engine->IsInputRunning() || Engine->IsInputStarting())
        EngineCall([this] { Engine->StopInput(); });
    UpdateTransportControls();
    InputMeter->Reset();
}

void TMainForm::UseInputFileItemClick()
{
    UseInputFileItem->setChecked(!UseInputFileItem->isChecked());
    Engine->SetUseInputFile(UseInputFileItem->isChecked());
    UpdateTransportControls();
}

void TMainForm::TempoNumberEditChange(QObject*, double value)
{
    Engine->GetSignalContext()->SamplesPerTick.store(KVSamplesPerTick(value));
    if (Hooks.SetDocumentModified)
        Hooks.SetDocumentModified();
}

// ---- timers and the status bar ----

void TMainForm::UIUpdateTimerTimer()
{
    // The underrun is taken here, not when the panel paints: Qt may paint at any time, and the red
    // must mark the one reading that followed the underrun.
    LoadLate = Engine->TakeLateFlag();
    StatusBar->SetPanelText(0, QString::asprintf("CPU Load: %3.2f", Engine->OutStream.GetCPULoad() * 100.0));
    StatusBar->InvalidatePanel(0);
}

void TMainForm::MeterUpdateTimerTimer()
{
    if (StopFailedDevices())
        return;
    float inL = 0, inR = 0, outL = 0, outR = 0;
    uint32_t ticks = 0;
    Engine->GetMeterValues(inL, inR, outL, outR, ticks);
    InputMeter->SetValues(0, inL);
    InputMeter->SetValues(1, inR);
    if (!Engine->IsOutputRunning())
        return;
    OutputMeter->SetValues(0, outL);
    OutputMeter->SetValues(1, outR);
    TimecodePanel->setText(QString::number(ticks / 96) + QLatin1Char(':') + QString::number((ticks / 24) % 4 + 1));
}

void TMainForm::DeviceAnswerTimerTimer()
{
    if (FollowingDevices)
        return;
    FollowingDevices = true;
    const std::vector<std::string> failures = Engine->FollowDevices();
    UpdateTransportControls();
    for (const std::string& text : failures)
        ShowEngineError(text.c_str());
    FollowingDevices = false;
    UpdateTransportControls();
}

bool TMainForm::StopFailedDevices()
{
    const std::vector<std::string> failures = Engine->StopFailedStreams();
    if (failures.empty())
        return false;
    // The transport shows what stopped before the message holds the user's attention.
    UpdateTransportControls();
    if (!Engine->IsOutputRunning()) {
        OutputMeter->Reset();
        StatusBar->SetPanelText(0, QString());
        LoadLate = false;
    }
    if (!Engine->IsInputRunning())
        InputMeter->Reset();
    for (const std::string& text : failures)
        ShowEngineError(text.c_str());
    return true;
}

void TMainForm::CloseWithoutSaving()
{
    // The open dialogs first: the nested loops they run return, the save question's with "Cancel".
    RejectModalDialogs();
    // Queued, so that it runs in the main loop once those nested loops have ended; during start-up,
    // once the window is shown (closed before, it would be shown again afterwards).
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) {
            QTimer::singleShot(50, this, [this] { CloseWithoutSaving(); });
            return;
        }
        SkipSaveQuestion = true;
        close();
    });
}

void TMainForm::StatusBarDrawPanel(TStatusBar* sender, int panel, QPainter& canvas, const QRect& rect)
{
    if (panel != 0 || !Engine->IsOutputRunning())
        return;
    canvas.fillRect(rect, SysColor(clBtnFace, sender));
    canvas.setPen(LoadLate ? QColor(255, 0, 0) : SysColor(clBtnText, sender));
    canvas.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, sender->PanelText(0));
}

// ---- caption and menus ----

void TMainForm::UpdateCaption()
{
    QString title = Hooks.DocumentTitle ? Hooks.DocumentTitle() : QString();
    if (title.isEmpty())
        title = QStringLiteral("Untitled");
    setWindowTitle(title + QStringLiteral(" - Skellidorn"));
}

void TMainForm::UpdateMenuItems()
{
    CutItem->setEnabled(false);
    CopyItem->setEnabled(false);
    PasteItem->setEnabled(false);
}

QString TMainForm::DocumentPath() const { return Hooks.DocumentFileName ? Hooks.DocumentFileName() : QString(); }

void TMainForm::AddRecent(const QString& path)
{
    if (!path.isEmpty() && Hooks.AddRecentDocument)
        Hooks.AddRecentDocument(path);
}

bool TMainForm::SaveAllowed() { return Hooks.SaveDocument && Hooks.DocumentModified && Hooks.DocumentModified(); }

bool TMainForm::RevertAllowed()
{
    return Hooks.RevertDocument && Hooks.DocumentModified && Hooks.DocumentModified() && !DocumentPath().isEmpty();
}

bool TMainForm::ExportAllowed() const { return Hooks.ShowExportDialog && Engine->HasSoundOut(); }

void TMainForm::FileMenuClick()
{
    FileSaveItem->setEnabled(SaveAllowed());
    FileRevertItem->setEnabled(RevertAllowed());
    if (Hooks.FillReopenMenu && Hooks.OpenDocumentFile)
        Hooks.FillReopenMenu(FileReopenItem);
    ExportAsWaveItem->setEnabled(ExportAllowed());
}

void TMainForm::ReleaseFileMenuStates()
{
    // The menu hides before the chosen item runs: an item greyed here would not run at all.
    FileSaveItem->setEnabled(bool(Hooks.SaveDocument));
    FileRevertItem->setEnabled(bool(Hooks.RevertDocument));
    ExportAsWaveItem->setEnabled(bool(Hooks.ShowExportDialog));
}

void TMainForm::FileNewItemClick()
{
    if (!Hooks.NewDocument)
        return;
    StopAudio();
    KVDynSigContext* c = Engine->GetSignalContext();
    Engine->LockEngine();
    c->ClockRunning.store(false);
    c->ClockPosition.store(0.0);
    Engine->UnlockEngine();
    const QString path = DocumentPath();
    if (Hooks.NewDocument())
        AddRecent(path);
    UpdateCaption();
    UpdateTransportControls();
}

void TMainForm::FileOpenItemClick()
{
    if (!Hooks.OpenDocument)
        return;
    const TAudioRun ran = StopAudio();
    const QString path = DocumentPath();
    // A file refused as no document (or a newer one) has left the current document all the same.
    if (Hooks.OpenDocument() || DocumentPath() != path)
        AddRecent(path);
    UpdateCaption();
    RestartAudio(ran);
    UpdateTransportControls();
}

void TMainForm::ReopenItemClick(const QString& path)
{
    if (!Hooks.OpenDocumentFile)
        return;
    const TAudioRun ran = StopAudio();
    const QString current = DocumentPath();
    if (Hooks.OpenDocumentFile(path) || DocumentPath() != current)
        AddRecent(current);
    UpdateCaption();
    RestartAudio(ran);
    UpdateTransportControls();
}

void TMainForm::FileRevertItemClick()
{
    if (!RevertAllowed())
        return;
    const TAudioRun ran = StopAudio();
    Hooks.RevertDocument();
    UpdateCaption();
    RestartAudio(ran);
    UpdateTransportControls();
}

void TMainForm::FileSaveItemClick()
{
    // Ctrl+S and the tool bar save whether or not anything changed; only the menu item is greyed.
    if (Hooks.SaveDocument)
        Hooks.SaveDocument();
}

void TMainForm::FileSaveAsItemClick()
{
    if (Hooks.SaveDocumentAs)
        Hooks.SaveDocumentAs();
}

void TMainForm::ExportAsWaveItemClick()
{
    if (!ExportAllowed())
        return;
    const TAudioRun ran = StopAudio();
    UpdateTransportControls();
    Hooks.ShowExportDialog();
    RestartAudio(ran);
    UpdateTransportControls();
}

void TMainForm::SettingsItemClick()
{
    if (!Hooks.ShowSettingsDialog)
        return;
    // A list that comes while the dialog shows the old one waits for it to close.
    Engine->DeviceListsHeld = true;
    Hooks.ShowSettingsDialog();
    Engine->DeviceListsHeld = false;
    UpdateTransportControls();
}

void TMainForm::HelpTopicsItemClick()
{
    if (Hooks.ShowHelpContents)
        Hooks.ShowHelpContents();
}

void TMainForm::HelpAboutItemClick()
{
    if (Hooks.ShowAboutBox)
        Hooks.ShowAboutBox();
}

// ---- view ----

void TMainForm::ViewMenuClick()
{
    ToolbarItem->setChecked(!SpeedPanel->isHidden());
    StatusBarItem->setChecked(!StatusBar->isHidden());
    PatcherPaneItem->setChecked(!Panel2->isHidden());
    PropertiesPaneItem->setChecked(!ScrollBox->isHidden());
    VolumeControlItem->setEnabled(bool(Hooks.StartVolumeControl) && Hooks.HasVolumeControl &&
                                  Hooks.HasVolumeControl());
}

void TMainForm::ToolbarItemClick()
{
    SpeedPanel->setVisible(SpeedPanel->isHidden());
    ToolbarItem->setChecked(!SpeedPanel->isHidden());
}

void TMainForm::StatusBarItemClick()
{
    StatusBar->setVisible(StatusBar->isHidden());
    StatusBarItem->setChecked(!StatusBar->isHidden());
}

int TMainForm::ClientWidth() const { return Client->width(); }

void TMainForm::AlignPatcherLeft()
{
    Client->SetAlign(Panel2, alLeft);
    const int cw = ClientWidth();
    if (Panel2->width() >= cw - PaneMargin)
        Panel2->resize(std::max(0, cw / 2), Panel2->height());
}

void TMainForm::PatcherPaneItemClick()
{
    PatcherPaneItem->setChecked(!PatcherPaneItem->isChecked());
    ApplyPatcherPaneCheck();
}

void TMainForm::ApplyPatcherPaneCheck()
{
    if (!PatcherPaneItem->isChecked()) {
        WinSplit1->hide();
        Panel2->hide();
    } else if (!ScrollBox->isHidden()) {
        AlignPatcherLeft();
        Panel2->show();
        WinSplit1->show(); // the alignment order puts it at Panel2's right edge
    } else {
        Client->SetAlign(Panel2, alClient);
        Panel2->show();
    }
}

void TMainForm::PropertiesPaneItemClick()
{
    PropertiesPaneItem->setChecked(!PropertiesPaneItem->isChecked());
    ApplyPropertiesPaneCheck();
}

void TMainForm::ApplyPropertiesPaneCheck()
{
    if (PropertiesPaneItem->isChecked()) {
        if (!Panel2->isHidden()) {
            AlignPatcherLeft();
            WinSplit1->show();
        }
        ScrollBox->show();
    } else if (!ScrollBox->isHidden()) {
        ScrollBox->hide();
        WinSplit1->hide();
        Client->SetAlign(Panel2, alClient);
    }
}

void TMainForm::VolumeControlItemClick()
{
    if (Hooks.StartVolumeControl && Hooks.HasVolumeControl && Hooks.HasVolumeControl())
        Hooks.StartVolumeControl();
}

void TMainForm::FormResize(int clientWidth)
{
    if (!Panel2->isHidden() && !ScrollBox->isHidden() && Client->AlignOf(Panel2) == alLeft) {
        const int sum = Panel2->width() + WinSplit1->width() + ScrollBox->width();
        if (clientWidth < sum) {
            // The patcher pane keeps its share of the width it had.
            const float ratio = static_cast<float>(Panel2->width()) / static_cast<float>(sum);
            int w = static_cast<int>(clientWidth * static_cast<double>(ratio));
            w = std::max(0, std::min(w, clientWidth - PaneMargin));
            Panel2->resize(w, Panel2->height());
        }
    }
    // Unsigned, and 0 would mean no maximum: a narrow window keeps the minimum as its maximum.
    WinSplit1->SetMaxTargetSize(static_cast<unsigned>(std::max(clientWidth - PaneMargin, 30)));
}

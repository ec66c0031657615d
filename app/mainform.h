// TMainForm: the studio's main window. Its tool bar holds the document buttons and the transport
// (clock, audio in and out, tempo, bar:beat display, level meters); the patcher pane on the left
// holds the patch, the properties pane on the right the module editors; the status bar shows the
// output stream's load. The window mirrors the engine's transport state in its controls
// (UpdateTransportControls) and turns the patcher's gestures into changes of the patch: new
// contraptions from the pop-up's "New" submenu, cords into graph connections, node deletions into
// contraption deletions.
//
// The document, export, settings, help and about commands are here with their captions, shortcuts
// and the audio handling around them; what they do to documents and dialogs is reached through
// Hooks, which the parts of the program that own those filled in. A command whose hook is empty is
// greyed out.
//
// The patch changes only through Edits (patchedits.h), which the panel's event handlers below pass
// the gestures to; the document reaches the window only through Edits and the DocumentWindow the
// window is (documentwindow.h): the tempo field, the panes, the caption and the transport.
//
// GUI thread only. Every structural change of the graph (a pipe joining the context, a cord, a
// contraption deleted) takes the engine lock; the lock is not counted and stopping output releases
// it, so no scoped guard holds it, and no message box is shown while it is held.
#pragma once

#include "app/commandline.h"
#include "app/documentwindow.h"
#include "app/patchedits.h"
#include "controls/WinSplit.h"

#include <QMainWindow>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPainter;
class QTimer;
class QToolButton;
class QJDocumentController;
class QJNumberEdit;
class QJReloadManager;
class QJPatcherConnection;
class QJPatcherNode;
class QJPatcherPanel;
class QJZRMeter;
class SKDocument;
class SKDocumentQueries;
class TAlignPanel;
class TAudioEngineModule;
class TContraptionMaker;
class TPatternedScrollBox;
class TSettingsStore;
class TSkellingContraption;
class TStatusBar;

// What the main window asks of the parts of the program that own documents, the recent list, the
// export, the settings dialog, the help and the about box. Empty hooks leave their commands greyed;
// call TMainForm::UpdateCommandStates after filling them in (showing the window does it too).
struct TMainFormHooks
{
    // Documents. Each command returns whether it went ahead (false when cancelled or failed).
    std::function<bool()> NewDocument;                  // File > New: the controller's New
    std::function<bool()> OpenDocument;                 // File > Open: asks for a file and reads it
    std::function<bool(const QString& path)> OpenDocumentFile; // a Reopen item: reads that file
    std::function<bool()> RevertDocument;               // File > Revert
    std::function<bool()> SaveDocument;                 // File > Save
    std::function<bool()> SaveDocumentAs;               // File > Save As
    std::function<bool()> DocumentModified;             // refreshes and answers the modified flag
    std::function<QString()> DocumentFileName;          // the document's path; empty while untitled
    std::function<QString()> DocumentTitle;             // the caption's first part ("Untitled" when empty)
    std::function<void()> SetDocumentModified;          // a user change of the tempo
    std::function<void(const QString& path)> AddRecentDocument; // to the front of the recent list
    // Rebuilds the Reopen submenu; each of its items calls TMainForm::ReopenItemClick with its path.
    std::function<void(QMenu* reopen)> FillReopenMenu;
    // Closing: the save-changes question (false keeps the window open, audio untouched); then, once
    // accepted, Ending, before audio stops and long before the patch is taken apart: every setting the
    // program keeps is written there (the recent list, the sound-file search paths, the window
    // placement, the device settings), so that a session manager that ends the program soon after
    // still finds them; then, with audio stopped, Closing.
    std::function<bool()> CanClose;
    std::function<void()> Ending;
    std::function<void()> Closing;
    // Start-up and shut-down: at the first showing (window placement restored), once the window is
    // first on the screen, framed by the window manager (the placement checked against the frame),
    // and in the destruction after the patch is dismantled.
    std::function<void()> Shown;
    std::function<void()> Framed;
    std::function<void()> Destroying;

    // Export, settings and the desktop.
    std::function<void()> ShowExportDialog;   // modal; audio is stopped around it
    std::function<void()> ShowSettingsDialog; // modal
    std::function<bool()> HasVolumeControl;   // a mixer program exists
    std::function<void()> StartVolumeControl;
    std::function<void()> ShowHelpContents;   // Help > Help Topics and F1
    std::function<void()> ShowAboutBox;       // modal
};

class TMainForm : public QMainWindow, public DocumentWindow
{
    Q_OBJECT
public:
    static constexpr int DesignWidth = 680;
    static constexpr int DesignHeight = 405;
    static constexpr int PaneMargin = 30; // the patcher pane leaves at least this much of the width
    // How long the close lets output fade and play out what the device holds: the program ends within
    // a second of an Exit or a SIGTERM, whatever its sound server does.
    static constexpr std::chrono::milliseconds ExitPatience{500};

    // engine: the running engine, which outlives the window. Fills in the editor host's properties
    // pane and transport hook, builds the "New" submenu from the factory's makers (so the makers are
    // registered first) and sets the caption.
    explicit TMainForm(TAudioEngineModule* engine, QWidget* parent = nullptr);
    // Stops audio, dismantles the patch through the patcher's events (every cord leaves the graph,
    // every contraption and its editor goes) and clears the editor host's hooks.
    ~TMainForm() override;

    TMainFormHooks Hooks;
    // What the program's command line asked for (ParseCommandLine fills it in as the window is built).
    TCommandLineOptions CommandLine;
    // The last step of the window's creation, once the documents are installed: only when the
    // command line named a document, it is opened; then output starts when asked and the patch has
    // a SoundOut, input when asked and it has a live SoundIn, and the clock when asked. A start that
    // fails is shown; the document stays open. Without a document the switches do nothing.
    void FormCreate();
    // Enables the commands whose hooks are filled in.
    void UpdateCommandStates();

    // ---- the document ----
    // Makes the document, its questions, its controller and the recent list (read from `settings`,
    // which must outlive the window, and written back when the window goes) and fills in the
    // document hooks with them.
    void InstallDocuments(TSettingsStore& settings);
    std::unique_ptr<SKDocumentQueries> DocumentQueries;
    std::unique_ptr<SKDocument> Document;
    std::unique_ptr<QJDocumentController> DocumentController;
    std::unique_ptr<QJReloadManager> ReloadManager;

    // ---- what the document asks of the window ----
    DocumentLayout Layout() const override;
    void ShowTempo(double bpm) override;           // the tempo field's value, without its change event
    void SetPatcherWidth(long long width) override; // clamped to the splitter's maximum; negative: the maximum
    void SetPatcherShown(bool shown) override;     // as View > Patcher Pane with its check set so
    void SetPropertiesShown(bool shown) override;  // as View > Properties Pane with its check set so
    QWidget* Widget() override { return this; }

    // ---- transport, caption, menus ----
    // Brings every transport control and both timers into line with the engine; the status bar's
    // second panel says which devices stand in for stored ones missing at start-up (ShowStandIns).
    void UpdateTransportControls() override;
    void ShowStandIns();
    // Caption := the document's title + " - Skellidorn".
    void UpdateCaption() override;
    // Cut, Copy and Paste are disabled again (at every change of the active window).
    void UpdateMenuItems();

    void StartClockClick(); // pauses a running clock; else starts it, and output when there is a SoundOut
    void StopClockClick();  // clock stopped at 0, "000:0"
    void StartDACsClick();
    void StopDACsClick();
    void StartADCsClick();
    void StopADCsClick();
    void UseInputFileItemClick(); // toggles the check, then the sound-in stage's file mode follows it
    void TempoNumberEditChange(QObject* sender, double value);

    void FileMenuClick(); // the File menu opens: Save, Revert and Export enabled as they apply
    void FileNewItemClick();
    void FileOpenItemClick();
    void ReopenItemClick(const QString& path);
    void FileRevertItemClick();
    void FileSaveItemClick();
    void FileSaveAsItemClick();
    void ExportAsWaveItemClick();
    void SettingsItemClick();

    void ViewMenuClick(); // the View menu opens: the toggles follow what is shown
    void ToolbarItemClick();
    void StatusBarItemClick();
    void PatcherPaneItemClick();    // inverts the check; the document reader calls it too
    void PropertiesPaneItemClick(); // inverts the check; the document reader calls it too
    void VolumeControlItemClick();
    void HelpTopicsItemClick();
    void HelpAboutItemClick();

    void UIUpdateTimerTimer();    // the output load, every 1000 ms while output runs
    // Meters and bar:beat, every 50 ms while audio runs; first, a device that stopped working is
    // stopped and the user told (StopFailedDevices).
    void MeterUpdateTimerTimer();
    // Every 50 ms while a start or the device list waits for a sound server: carries them on
    // (TAudioEngineModule::FollowDevices) and tells the user of a start that failed.
    void DeviceAnswerTimerTimer();
    // Stops the audio of a device that stopped working, as Control > Stop Audio Out (or In) would,
    // brings the transport into line and tells the user which device it was. False when none did.
    bool StopFailedDevices();
    // Ends the program as File > Exit does when the save question is answered "No": modal dialogs
    // and message boxes are closed (their "Cancel"), the document is not saved, takes end, and the
    // settings and the recent list are written as the window goes. What SIGTERM and SIGHUP do.
    void CloseWithoutSaving();
    void StatusBarDrawPanel(TStatusBar* sender, int panel, QPainter& canvas, const QRect& rect);
    // The window's client area takes a new width (the panes still where the old one put them).
    void FormResize(int clientWidth);
    int ClientWidth() const;

    // ---- the patcher ----
    void BuildNewSubmenu();
    void PatcherPanelMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PatcherPanelDblClick(QObject* sender);
    void PatcherPanelCreateConnection(QObject* sender, QJPatcherConnection* cord, bool& abort);
    void PatcherPanelDeleteConnection(QObject* sender, QJPatcherConnection* cord, bool& abort);
    void PatcherPanelDeleteNode(QObject* sender, QJPatcherNode* node);
    void PatcherEditItemClick();
    void PatcherHelpItemClick();
    void NewContraptionItemClick(TContraptionMaker* maker);
    // The contraption a node of the patcher carries, or null.
    static TSkellingContraption* ContraptionOf(const QJPatcherNode* node);

    TAudioEngineModule* Engine;
    // Every change of the patch: the gestures' and the document's.
    std::unique_ptr<PatchEdits> Edits;

    // The point of the last press on the patcher (its client coordinates) and the index of the node
    // under it in the panel's node list, -1 for none.
    int LastPatcherX = 0;
    int LastPatcherY = 0;
    int NodeUnderMouse = -1;

    // The window's parts, by their design names.
    TAlignPanel* Client = nullptr; // the client area: tool bar, panes, status bar
    QWidget* Bevel2 = nullptr;
    TAlignPanel* SpeedPanel = nullptr;
    QToolButton* SpeedButton1 = nullptr; // New
    QToolButton* SpeedButton2 = nullptr; // Open
    QToolButton* SpeedButton3 = nullptr; // Save
    QToolButton* SpeedButton6 = nullptr; // Cut
    QToolButton* SpeedButton5 = nullptr; // Copy
    QToolButton* SpeedButton4 = nullptr; // Paste
    QToolButton* SpeedButton7 = nullptr; // Undo
    QWidget* Panel1 = nullptr;
    QToolButton* StartClockButton = nullptr;
    QToolButton* StopClockButton = nullptr;
    QLabel* TimecodePanel = nullptr;
    QJNumberEdit* TempoNumberEdit = nullptr;
    QToolButton* ADCsSpeedButton = nullptr;
    QToolButton* DACsSpeedButton = nullptr;
    QLabel* InputMeterLabel = nullptr;
    QLabel* OutputMeterLabel = nullptr;
    QJZRMeter* InputMeter = nullptr;
    QJZRMeter* OutputMeter = nullptr;
    TStatusBar* StatusBar = nullptr;
    TAlignPanel* Panel2 = nullptr;
    QJPatcherPanel* PatcherPanel = nullptr;
    TWinSplit* WinSplit1 = nullptr;
    TPatternedScrollBox* ScrollBox = nullptr;
    QTimer* UIUpdateTimer = nullptr;
    QTimer* MeterUpdateTimer = nullptr;
    QTimer* DeviceAnswerTimer = nullptr;
    bool FollowingDevices = false; // DeviceAnswerTimerTimer runs (its message boxes run the timers)

    QMenu* FileMenu = nullptr;
    QAction* FileNewItem = nullptr;
    QAction* FileOpenItem = nullptr;
    QMenu* FileReopenItem = nullptr;
    QAction* FileRevertItem = nullptr;
    QAction* FileSaveItem = nullptr;
    QAction* FileSaveAsItem = nullptr;
    QAction* ExportAsWaveItem = nullptr;
    QAction* FileExitItem = nullptr;
    QMenu* EditMenu = nullptr;
    QAction* CutItem = nullptr;
    QAction* CopyItem = nullptr;
    QAction* PasteItem = nullptr;
    QAction* Delete1 = nullptr;
    QAction* SelectAll1 = nullptr;
    QAction* SettingsItem = nullptr;
    QMenu* ViewMenu = nullptr;
    QAction* ToolbarItem = nullptr;
    QAction* StatusBarItem = nullptr;
    QAction* PatcherPaneItem = nullptr;
    QAction* PropertiesPaneItem = nullptr;
    QAction* VolumeControlItem = nullptr;
    QMenu* ControlMenu = nullptr;
    QAction* StartClockItem = nullptr;
    QAction* StopClockItem = nullptr;
    QAction* StartDACsItem = nullptr;
    QAction* StopDACsItem = nullptr;
    QAction* StartADCsItem = nullptr;
    QAction* StopADCsItem = nullptr;
    QAction* UseInputFileItem = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* HelpTopicsItem = nullptr;
    QAction* HelpAboutItem = nullptr;

    QMenu* PatcherPopup = nullptr;
    QAction* PatcherEditItem = nullptr;
    QAction* PatcherHelpItem = nullptr;
    QAction* PatcherDeleteItem = nullptr;
    QMenu* PatcherNewItem = nullptr;
    QMenu* NewMenuRoot = nullptr;       // PatcherNewItem
    QAction* SoundInNewItem = nullptr;  // null when no maker is captioned "SoundIn"
    QAction* SoundOutNewItem = nullptr; // null when no maker is captioned "SoundOut"

    // The load text is drawn red: an underrun was reported at the last reading.
    bool LoadLate = false;
    // The glyph the clock button shows, "PLAY" or "PAUSE".
    const char* StartClockGlyph = "PLAY";

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildMenus();
    void BuildToolBar();
    // Places the transport block's parts from the font's metrics, sizes the tool bar to them and
    // keeps the window wide enough for the whole row; again at every change of the window's font or
    // screen, and once the window manager has framed it.
    void LayoutTransportRow();
    // The document buttons and the transport block side by side.
    int OneRowWidth() const;
    // The tool bar one row high, or two when the client is narrower than the row.
    void FitToolBar(int clientWidth);
    // The transport block at the tool bar's right end, on the second row when there are two.
    void PlaceTransportBlock(int toolBarWidth);
    void BuildPanes();
    void WirePatcher();
    // Panel2 aligned left beside the properties pane, half the client width when it (nearly) fills it.
    void AlignPatcherLeft();
    void ApplyPatcherPaneCheck();
    void ApplyPropertiesPaneCheck();
    // The File items whose state the File menu sets when it opens go back to their hooks' state when
    // it closes, so that their shortcuts reach the commands, which check again.
    void ReleaseFileMenuStates();
    bool SaveAllowed();
    bool RevertAllowed();
    bool ExportAllowed() const;
    QString DocumentPath() const;
    void AddRecent(const QString& path);
    // Stops output and input, noting which ran; RestartAudio restarts them as far as the patch still
    // has a SoundOut and a live SoundIn.
    struct TAudioRun
    {
        bool Output = false;
        bool Input = false;
    };
    // At the close the fade and the drain of output may take ExitPatience at most.
    TAudioRun StopAudio(std::chrono::milliseconds patience = std::chrono::milliseconds::max());
    void RestartAudio(TAudioRun ran);
    // Runs an engine call; a device error is shown in a message box (after the lock is free).
    bool EngineCall(const std::function<void()>& call);
    void ShowEngineError(const char* text);
    void SetClockGlyph(const char* glyph);
    TSkellingContraption* ContraptionAt(int index) const;

    // The window's first exposure: the frame is known now. The least width is reckoned with it, the
    // placement checked (Hooks.Framed), and the editors the command line's document scrolled into
    // view while the window was not shown yet are scrolled into the pane as it now is.
    void FirstExposed();

    bool ShownOnce = false;
    bool ExposedOnce = false;
    bool SkipSaveQuestion = false; // CloseWithoutSaving: the close asks nothing
};
